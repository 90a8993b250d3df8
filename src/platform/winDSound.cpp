/*
 * Implements the device and buffer objects as a thin layer over the shared software mixer. A
 * device checks the description and creates buffers; each buffer owns one voice, which the mixer
 * knows from the buffer's construction until its disposal. Buffer methods read or change that
 * voice under the mixer's lock, so they never see it half updated. Calls that go through Enter can
 * be made to answer a prepared result, which tests set up by call name.
 */
#include "platform/winDSound.h"

#include "platform/private/winDSoundMixer.h"
#include "platform/winSoundBackend.h"

#include <algorithm>
#include <atomic>
#include <map>
#include <string>

namespace win::ds {

namespace {

// Prepared results by call name, each with the number of calls it still covers. Any mirrors
// whether Pending has entries, so Enter can skip the mutex in the usual case.
struct TFaults {
    std::mutex Lock;
    std::map<std::string, std::pair<HRESULT, int32_t>, std::less<>> Pending;
    std::atomic<bool> Any{false};
};

TFaults& Faults() {
    static TFaults faults;
    return faults;
}

// An injected result for the call, or DS_OK.
HRESULT Enter(const char* call) {
    TFaults& faults = Faults();
    if (!faults.Any)
        return DS_OK;
    // Any was read without the mutex, so the entry may be gone by now; the lookup under the lock
    // decides.
    std::lock_guard lock(faults.Lock);
    auto it = faults.Pending.find(call);
    if (it == faults.Pending.end())
        return DS_OK;
    HRESULT result = it->second.first;
    // The count drops on each use: with 2, the first call leaves 1 and the second erases the
    // entry. A count of zero or less still covers one call.
    if (--it->second.second <= 0)
        faults.Pending.erase(it);
    faults.Any = !faults.Pending.empty();
    return result;
}

// The derived fields must agree with the basic ones: 16-bit stereo at 44100 needs a block align of
// 2 * 16 / 8 = 4 and 44100 * 4 = 176400 bytes per second. Passing also means nBlockAlign is not
// zero, which the divisions by it rely on.
bool ValidFormat(const WAVEFORMATEX* format) {
    return format && format->wFormatTag == WAVE_FORMAT_PCM && (format->nChannels == 1 || format->nChannels == 2) &&
           (format->wBitsPerSample == 8 || format->wBitsPerSample == 16) &&
           format->nSamplesPerSec >= DSBFREQUENCY_MIN && format->nSamplesPerSec <= DSBFREQUENCY_MAX &&
           format->nBlockAlign == format->nChannels * format->wBitsPerSample / 8 &&
           format->nAvgBytesPerSec == format->nSamplesPerSec * format->nBlockAlign;
}

class TSoundBuffer : public IDirectSoundBuffer {
public:
    // Expects a description that CreateSoundBuffer has checked. The voice gets whole frames only:
    // 1023 bytes at 4 bytes per frame become 255 * 4 = 1020.
    TSoundBuffer(IDirectSound* device, const DSBUFFERDESC& desc)
        : FDevice(TRef<IDirectSound>::Share(device)), FFlags(desc.dwFlags),
          FVoice(*desc.lpwfxFormat,
                 desc.dwBufferBytes / desc.lpwfxFormat->nBlockAlign * desc.lpwfxFormat->nBlockAlign) {
        SoundMixer().Add(&FVoice);
    }

    void Dispose() override {
        // The mixer holds a pointer to a member of this object, so it must let go before the
        // teardown goes on.
        SoundMixer().Remove(&FVoice);
        FDevice.Reset();
        IDirectSoundBuffer::Dispose();
    }

    HRESULT GetCurrentPosition(uint32_t* playCursor, uint32_t* writeCursor) override {
        if (HRESULT hr = Enter("GetCurrentPosition"); Failed(hr))
            return hr;
        std::lock_guard lock(SoundMixer().Lock);
        const uint32_t blockAlign = FVoice.Format.nBlockAlign;
        // The upper 32 bits of Position count whole frames and the lower ones the fraction, which
        // is dropped. Frame 5 at 4 bytes per frame gives byte 20. Both cursors are optional and
        // come from the same locked moment.
        if (playCursor)
            *playCursor = uint32_t(FVoice.Position >> 32) * blockAlign;
        if (writeCursor)
            *writeCursor = FVoice.ReadEnd * blockAlign;
        return DS_OK;
    }

    // Looping is reported only while playing, so a stopped buffer answers 0 even if its last Play
    // asked for a loop.
    HRESULT GetStatus(uint32_t* status) override {
        if (!status)
            return DSERR_INVALIDPARAM;
        std::lock_guard lock(SoundMixer().Lock);
        *status = (FVoice.Playing ? DSBSTATUS_PLAYING : 0) | (FVoice.Playing && FVoice.Looping ? DSBSTATUS_LOOPING : 0);
        return DS_OK;
    }

    HRESULT GetVolume(int32_t* volume) override {
        if (!(FFlags & DSBCAPS_CTRLVOLUME))
            return DSERR_CONTROLUNAVAIL;
        if (!volume)
            return DSERR_INVALIDPARAM;
        std::lock_guard lock(SoundMixer().Lock);
        *volume = FVoice.Volume;
        return DS_OK;
    }

    HRESULT Lock(uint32_t offset, uint32_t bytes, void** data1, uint32_t* bytes1, void** data2, uint32_t* bytes2,
                 uint32_t) override {
        // Bad arguments are turned away before Enter, so they do not use up a prepared result.
        if (!data1 || !bytes1 || offset >= FVoice.Bytes || bytes == 0 || bytes > FVoice.Bytes)
            return DSERR_INVALIDPARAM;
        if (HRESULT hr = Enter("Lock"); Failed(hr))
            return hr;
        // Taking the mixer's lock orders what it read before against what the caller writes now.
        std::lock_guard lock(SoundMixer().Lock);
        // In a ring of 1000 bytes, 300 bytes from offset 900 split into 100 up to the end and 200
        // from the start.
        uint32_t first = std::min(bytes, FVoice.Bytes - offset);
        *data1 = FVoice.Data.get() + offset;
        *bytes1 = first;
        // The second region's outputs are optional; a caller that omits them sees a wrap only as
        // bytes1 being smaller than bytes.
        if (data2)
            *data2 = first < bytes ? FVoice.Data.get() : nullptr;
        if (bytes2)
            *bytes2 = bytes - first;
        return DS_OK;
    }

    HRESULT Play(uint32_t, uint32_t, uint32_t flags) override {
        if (HRESULT hr = Enter("Play"); Failed(hr))
            return hr;
        std::lock_guard lock(SoundMixer().Lock);
        // The position is left alone, so playing after Stop resumes where it was, and playing
        // again while running only updates the loop flag.
        FVoice.Playing = true;
        FVoice.Looping = flags & DSBPLAY_LOOPING;
        return DS_OK;
    }

    HRESULT Restore() override { return Enter("Restore"); }

    HRESULT SetCurrentPosition(uint32_t position) override {
        if (position >= FVoice.Bytes)
            return DSERR_INVALIDPARAM;
        std::lock_guard lock(SoundMixer().Lock);
        // Rounds down to a whole frame: byte 10 at 4 bytes per frame seeks to frame 2, which is
        // byte 8.
        FVoice.Seek(position / FVoice.Format.nBlockAlign);
        return DS_OK;
    }

    HRESULT SetVolume(int32_t volume) override {
        if (!(FFlags & DSBCAPS_CTRLVOLUME))
            return DSERR_CONTROLUNAVAIL;
        if (volume < DSBVOLUME_MIN || volume > DSBVOLUME_MAX)
            return DSERR_INVALIDPARAM;
        if (HRESULT hr = Enter("SetVolume"); Failed(hr))
            return hr;
        std::lock_guard lock(SoundMixer().Lock);
        FVoice.SetVolume(volume);
        return DS_OK;
    }

    HRESULT Stop() override {
        std::lock_guard lock(SoundMixer().Lock);
        FVoice.Playing = false;
        return DS_OK;
    }

    HRESULT Unlock(void* data1, uint32_t bytes1, void* data2, uint32_t bytes2) override {
        uint8_t* begin = FVoice.Data.get();
        auto inside = [&](void* data, uint32_t bytes) {
            // A null region passes because Lock answers null for the second one when the range
            // does not wrap; the first is required separately.
            return !data || (data >= begin && bytes <= FVoice.Bytes - uint32_t(static_cast<uint8_t*>(data) - begin));
        };
        if (!data1 || !inside(data1, bytes1) || !inside(data2, bytes2))
            return DSERR_INVALIDPARAM;
        // Publishes the caller's writes to the mixer.
        std::lock_guard lock(SoundMixer().Lock);
        return DS_OK;
    }

private:
    TRef<IDirectSound> FDevice;
    uint32_t FFlags;
    TVoice FVoice;
};

class TDirectSound : public IDirectSound8 {
public:
    HRESULT CreateSoundBuffer(const DSBUFFERDESC* desc, IDirectSoundBuffer** buffer, void* outer) override {
        if (!buffer)
            return DSERR_INVALIDPARAM;
        *buffer = nullptr;
        if (!desc || outer || desc->dwSize != sizeof(DSBUFFERDESC))
            return DSERR_INVALIDPARAM;
        if (!ValidFormat(desc->lpwfxFormat))
            return DSERR_BADFORMAT;
        // At least one whole frame must fit, or the size rounded down in TSoundBuffer would be
        // zero.
        if (desc->dwBufferBytes < DSBSIZE_MIN || desc->dwBufferBytes > DSBSIZE_MAX ||
            desc->dwBufferBytes < desc->lpwfxFormat->nBlockAlign)
            return DSERR_INVALIDPARAM;
        if (HRESULT hr = Enter("CreateSoundBuffer"); Failed(hr))
            return hr;
        *buffer = New<TSoundBuffer>(this, *desc);
        return DS_OK;
    }

    HRESULT SetCooperativeLevel(HWND window, uint32_t level) override {
        if (!IsWindow(window) || (level != DSSCL_NORMAL && level != DSSCL_PRIORITY))
            return DSERR_INVALIDPARAM;
        return Enter("SetCooperativeLevel");
    }
};

// One body serves both entry points, since TDirectSound converts to either interface. The output
// is nulled before the later checks, so a failure after that point leaves no stale pointer. Both
// entry points share the fault name DirectSoundCreate.
template <class I> HRESULT CreateDevice(const TGUID* device, I** sound, void* outer) {
    if (!sound)
        return DSERR_INVALIDPARAM;
    *sound = nullptr;
    if (device || outer)
        return DSERR_INVALIDPARAM;
    if (!SoundDeviceOpen())
        return DSERR_NODRIVER;
    if (HRESULT hr = Enter("DirectSoundCreate"); Failed(hr))
        return hr;
    *sound = New<TDirectSound>();
    return DS_OK;
}

} // namespace

HRESULT DirectSoundCreate8(const TGUID* device, IDirectSound8** sound, void* outer) {
    return CreateDevice(device, sound, outer);
}

HRESULT DirectSoundCreate(const TGUID* device, IDirectSound** sound, void* outer) {
    return CreateDevice(device, sound, outer);
}

void InjectSoundFault(const char* call, HRESULT result, int32_t count) {
    TFaults& faults = Faults();
    std::lock_guard lock(faults.Lock);
    // A new result for the same call replaces the pending one and its count. Any is set only after
    // the entry is in place.
    faults.Pending[call] = {result, count};
    faults.Any = true;
}

void ClearSoundFaults() {
    TFaults& faults = Faults();
    std::lock_guard lock(faults.Lock);
    faults.Pending.clear();
    faults.Any = false;
}

} // namespace win::ds
