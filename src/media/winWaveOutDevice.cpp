/*
 * Plays sound through DirectSound from a looping two-second ring that a refill thread keeps
 * supplied by calling the owner's procs. Play copies the procs into a shared state and starts the
 * thread, which performs the initial fill and then, at each refill, rewrites queued data if
 * Invalidate asked for it, adds new data up to the play cursor and notes the play time. BufferLock
 * covers the procs and the release, and a separate lock covers the play time, so asking for the
 * time never waits for a proc. InitWaveOutDevice must run before a device is created, since it
 * loads the DirectSound functions and makes the window they need.
 */
#include "media/winWaveOutDevice.h"

#include "app/winDiagnostics.h"
#include "app/winDumbWindow.h"
#include "base/zpExceptions.h"
#include "base/zpLibrary.h"
#include "base/zpTime.h"
#include "base/zvLog.h"
#include "media/winTimerChannel.h"

#include <algorithm>
#include <cmath>
#include <mutex>
#include <string>
#include <utility>

using namespace win;
using namespace win::ds;

namespace {

// Get-current-position-2, global focus, volume control, software mixing (0x18088).
constexpr uint32_t kBufferFlags =
    DSBCAPS_GETCURRENTPOSITION2 | DSBCAPS_GLOBALFOCUS | DSBCAPS_CTRLVOLUME | DSBCAPS_LOCSOFTWARE;
constexpr const char* kUnit = "MusicClasses";

using TCreate8 = HRESULT (*)(const TGUID*, IDirectSound8**, void*);
using TCreate = HRESULT (*)(const TGUID*, IDirectSound**, void*);

HMODULE gModule = nullptr;
TCreate8 gCreate8 = nullptr;
TCreate gCreate = nullptr;
TDumbWindow* gWindow = nullptr;
// Put back by DoneWaveOutDevice.
TWaveOutDeviceFactory gPreviousFactory = nullptr;

void WriteDiagnostics(const std::string& line) {
    if (TLog* log = GetDiagnosticsLog())
        log->Write(OSTextToWide(line));
}

std::string Where(const char* unit, int line) {
    return std::string(" [") + unit + ", " + std::to_string(line) + "]";
}

void LogFailure(const char* what, HRESULT hr) {
    GetLog()->Write(OSTextToWide(FormatStr("%s failed: %08X", {what, uint32_t(hr)})));
}

} // namespace

// The first line is written before the call, so a call that never returns can still be found in
// the diagnostics. Failures also go to the ordinary log.
HRESULT TraceDS(const char* call, const char* unit, int line, const std::function<HRESULT()>& body) {
    WriteDiagnostics("-> " + std::string(call) + Where(unit, line));
    HRESULT hr = body();
    WriteDiagnostics((Failed(hr) ? "<- !!! " : "<- ") + std::string(call) + Where(unit, line));
    if (Failed(hr))
        LogFailure((call + Where(unit, line)).c_str(), hr);
    return hr;
}

void TraceDSFailure(const char* what, const char* unit, int line) {
    std::string text = "!!! " + std::string(what) + Where(unit, line);
    WriteDiagnostics(text);
    GetLog()->Write(OSTextToWide(text));
}

// Rounds down to whole frames: 1001 bytes of 16-bit stereo become 1000. A format with an empty
// frame gives 0 instead of a division by zero.
uint32_t AlignToFrame(const WAVEFORMATEX& format, uint32_t bytes) {
    uint32_t frame = uint32_t(format.wBitsPerSample / 8) * format.nChannels;
    return frame ? bytes - bytes % frame : 0;
}

int32_t VolumeToAttenuation(float volume) {
    // Written as a negated comparison so that NaN is silent too, as are zero and negative volumes.
    if (!(volume > 0.0f))
        return DSBVOLUME_MIN;
    // DirectSound counts in hundredths of a decibel, and a halving costs 600: 0.5 gives -600, 0.25
    // gives -1200. Volumes above 1 come out positive and are clamped to full.
    double attenuation = std::nearbyint(-600.0 * std::log2(1.0 / volume));
    return int32_t(std::clamp(attenuation, double(DSBVOLUME_MIN), double(DSBVOLUME_MAX)));
}

float AttenuationToVolume(int32_t attenuation) {
    if (attenuation >= DSBVOLUME_MAX)
        return 1.0f;
    // The lowest step is exact silence, not the tiny value the formula would give.
    if (attenuation <= DSBVOLUME_MIN)
        return 0.0f;
    return float(std::exp2(attenuation / 600.0));
}

// ---- the device ----

void TwinWaveOutDevice::Create() {
    // Without the library the device stays without DirectSound and not ready; nothing is thrown.
    if (!gCreate8) {
        TraceDSFailure("DirectSoundCreate8 = nil", kUnit, __LINE__);
        return;
    }
    IDirectSound8* sound8 = nullptr;
    TraceDS("DirectSoundCreate8", kUnit, __LINE__, [&] { return gCreate8(nullptr, &sound8, nullptr); });
    // If the newer interface cannot be had, the older one is tried; the device uses only what both
    // offer.
    if (sound8) {
        FDirectSound.Reset(sound8);
    } else if (gCreate) {
        IDirectSound* sound = nullptr;
        TraceDS("DirectSoundCreate", kUnit, __LINE__, [&] { return gCreate(nullptr, &sound, nullptr); });
        FDirectSound.Reset(sound);
    }
    if (!FDirectSound) {
        TraceDSFailure("FDirectSound = nil", kUnit, __LINE__);
        return;
    }
    HWND window = gWindow ? gWindow->Handle() : nullptr;
    HRESULT hr = TraceDS("FDirectSound.SetCooperativeLevel", kUnit, __LINE__,
                         [&] { return FDirectSound->SetCooperativeLevel(window, DSSCL_PRIORITY); });
    // Ready only once the cooperative level is set, not merely when the interface exists.
    FReady = !Failed(hr);
}

void TwinWaveOutDevice::Dispose() {
    FDirectSound.Reset();
    TWaveOutDevice::Dispose();
}

TRef<TWaveOutBuffer> TwinWaveOutDevice::CreateBuffer(const WAVEFORMATEX& format) {
    // Two seconds of sound, 352800 bytes for 44100 Hz 16-bit stereo. NotePlayTime relies on this
    // length when it counts 2000 ms for a lap.
    return TRef<TWaveOutBuffer>(New<TwinWaveOutBuffer>(this, 2 * format.nAvgBytesPerSec, format));
}

TRef<TTimerChannel> TwinWaveOutDevice::CreateTimerChannel() {
    return TRef<TTimerChannel>(New<TwinTimerChannel>(this));
}

// ---- the streaming buffer ----

struct TwinWaveOutBuffer::TState {
    // Empty if there is no DirectSound or the buffer could not be made.
    TRef<IDirectSoundBuffer> SoundBuffer;
    uint32_t Size = 0;
    WAVEFORMATEX Format;
    uint32_t RefillChunk = 0;
    // A plain pointer back; Released keeps it from being used once the owner is disposed.
    TWaveOutBuffer* Sender = nullptr;
    TWaveOutProc InitialFillProc;
    TWaveOutProc RewriteProc;
    TWaveOutProc DataProc;

    std::mutex BufferLock; // every call of a proc runs inside it
    // Set under BufferLock; from then on Start and Refill return without calling a proc.
    bool Released = false;
    bool Filled = false;
    // Ring offset where the next new data goes, always below Size between refills.
    uint32_t WritePosition = 0;
    // Set without BufferLock, so Invalidate need not wait for a running proc.
    std::atomic<bool> InvalidatePending{false};
    // The ring offset up to which QueuedBytes measures; Write sets it before each proc call.
    std::atomic<uint32_t> Reference{0};

    std::mutex PlayTimeLock;
    // Milliseconds of the laps already completed.
    int32_t PlayedBase = 0;
    // Play cursor at the last reading, -1 before the first.
    int64_t LastCursor = -1;
    uint32_t LastCursorTick = 0;

    // Three quarters of the ring, 1.5 seconds, which leaves half a second free for the first
    // refill.
    uint32_t InitialFill() const { return AlignToFrame(Format, Size * 3 / 4); }

    bool PlayCursor(uint32_t& cursor, uint32_t* writeCursor = nullptr) {
        HRESULT hr = SoundBuffer->GetCurrentPosition(&cursor, writeCursor);
        if (Failed(hr))
            LogFailure("IDirectSoundBuffer.GetCurrentPosition", hr);
        return !Failed(hr);
    }

    int32_t QueuedBytes() {
        uint32_t cursor = 0;
        if (!PlayCursor(cursor))
            return 0;
        // Read once, so that the comparison and the sum use the same value even if Write changes
        // it meanwhile.
        uint32_t reference = Reference;
        // The end lies in the next lap: with Size 352800, cursor 300000 and reference 10000, 62800
        // bytes are queued. Equal positions count as a full ring.
        if (cursor >= reference)
            reference += Size;
        return int32_t(reference - cursor);
    }

    // Locks bytes at offset and hands the region to proc, in two parts when it wraps; during
    // the first part Reference is firstReference, during the second 0. The second part's length,
    // or -1 when the lock failed.
    int64_t Write(uint32_t offset, uint32_t bytes, uint32_t firstReference, const TWaveOutProc& proc) {
        void* first = nullptr;
        void* second = nullptr;
        uint32_t firstBytes = 0, secondBytes = 0;
        HRESULT hr = SoundBuffer->Lock(offset, bytes, &first, &firstBytes, &second, &secondBytes, 0);
        if (Failed(hr)) {
            LogFailure("IDirectSoundBuffer.Lock", hr);
            return -1;
        }
        Reference = firstReference;
        if (proc)
            proc(Sender, static_cast<uint8_t*>(first), 0, firstBytes);
        if (second && secondBytes) {
            Reference = 0;
            if (proc)
                proc(Sender, static_cast<uint8_t*>(second), 0, secondBytes);
        }
        SoundBuffer->Unlock(first, firstBytes, second, secondBytes);
        return secondBytes;
    }

    // The refill thread's start: the initial fill once, then looping play; false while the
    // buffer is lost (restored, to be tried again).
    bool Start() {
        std::lock_guard lock(BufferLock);
        if (Released)
            return true;
        // Filled limits InitialFillProc to one call, even when Start is tried again.
        if (!Filled) {
            Filled = true;
            WritePosition = InitialFill();
            Write(0, WritePosition, 0, InitialFillProc);
        }
        HRESULT hr = SoundBuffer->Play(0, 0, DSBPLAY_LOOPING);
        if (hr == DSERR_BUFFERLOST) {
            SoundBuffer->Restore();
            return false;
        }
        // Other failures are logged and not retried.
        if (Failed(hr))
            LogFailure("IDirectSoundBuffer.Play", hr);
        return true;
    }

    void Refill() {
        std::lock_guard lock(BufferLock);
        if (Released)
            return;
        // The request is cleared before the work, so an Invalidate during the rewrite is kept for
        // the next refill. Rewriting comes before WriteNew, while WritePosition still marks the
        // end of the old data.
        if (InvalidatePending.exchange(false))
            Rewrite();
        if (WriteNew())
            NotePlayTime();
    }

    // Distance going forwards round the ring: with Size 100, from 80 to 10 is 30. Equal offsets
    // give 0, never a full lap.
    uint32_t RingDistance(uint32_t from, uint32_t to) const { return to >= from ? to - from : Size - (from - to); }

    // The queued data from 25 ms past the write cursor up to WritePosition goes through
    // RewriteProc. Data at the write cursor or before it is being played and stays: when less
    // than 25 ms is queued, nothing is rewritten.
    void Rewrite() {
        uint32_t playCursor = 0, writeCursor = 0;
        if (!PlayCursor(playCursor, &writeCursor))
            return;
        // The division comes first, so the offset is a whole number of frames: 44100 / 40 = 1102
        // frames, 4408 bytes at 4 bytes each.
        uint32_t p = writeCursor + Format.nSamplesPerSec / 40 * Format.nBlockAlign;
        if (p >= Size)
            p -= Size;
        if (p == WritePosition)
            return;
        // A full ring (WritePosition at the write cursor) holds Size queued bytes.
        uint32_t queued = writeCursor == WritePosition ? Size : RingDistance(writeCursor, WritePosition);
        if (RingDistance(writeCursor, p) >= queued)
            return;
        // WritePosition stays put, because the same stretch is only written over.
        Write(p, RingDistance(p, WritePosition), p, RewriteProc);
    }

    // New data from WritePosition up to the play cursor, at most RefillChunk; false when there
    // was no room.
    bool WriteNew() {
        uint32_t playCursor = 0;
        if (!PlayCursor(playCursor) || playCursor == WritePosition)
            return false;
        // With Size 352800, WritePosition 264600 and the cursor at 20000, there is room for 108200
        // bytes, under the half-second limit of 176400.
        uint32_t n = AlignToFrame(Format, std::min(RingDistance(WritePosition, playCursor), RefillChunk));
        if (n == 0)
            return false;
        int64_t second = Write(WritePosition, n, WritePosition + n, DataProc);
        // WritePosition has not moved, so the next refill tries the same place again.
        if (second < 0)
            return true;
        // After a wrap the second part's length is the new offset: 100000 bytes from 300000 in a
        // ring of 352800 put 52800 at the end and 47200 at the start.
        WritePosition = second > 0 ? uint32_t(second) : WritePosition + n;
        // A write that ends exactly at the ring's end returns to offset 0.
        if (WritePosition >= Size)
            WritePosition -= Size;
        return true;
    }

    void NotePlayTime() {
        uint32_t cursor = 0;
        if (!PlayCursor(cursor))
            return;
        std::lock_guard lock(PlayTimeLock);
        LastCursorTick = GetMilliseconds();
        // A cursor that moved backwards has completed a lap. Readings must come less than one lap
        // apart, or a lap goes uncounted.
        if (LastCursor != -1 && cursor < LastCursor)
            PlayedBase += 2000;
        LastCursor = cursor;
    }

    int32_t PlayTime() {
        std::lock_guard lock(PlayTimeLock);
        if (LastCursor == -1)
            return PlayedBase;
        // Carries the last reading forward by the time since then. At 176400 bytes per second,
        // base 2000, cursor 88200 and 30 ms elapsed give 2000 + 30 + 500 = 2530.
        return PlayedBase + int32_t(GetMilliseconds() - LastCursorTick) +
               int32_t(LastCursor * 10 / (Format.nAvgBytesPerSec / 100));
    }
};

void TwinWaveOutBuffer::Create(TWaveOutDevice* device, uint32_t size, const WAVEFORMATEX& format) {
    // Made before anything can fail, so that the other methods have a state to ask even without a
    // sound buffer.
    FState = std::make_shared<TState>();
    FState->Sender = this;
    FState->Size = size;
    FState->Format = format;
    FState->RefillChunk = AlignToFrame(format, format.nAvgBytesPerSec / 2);
    auto* winDevice = dynamic_cast<TwinWaveOutDevice*>(device);
    if (!winDevice)
        throw Exception("WaveOutDevice is not TwinWaveOutDevice");
    // The shared reference keeps the device alive as long as its buffer.
    FDevice = TRef<TwinWaveOutDevice>::Share(winDevice);
    if (!winDevice->DirectSound()) {
        GetLog()->Write(u"A sound buffer without a sound device: it stays silent");
        return;
    }
    DSBUFFERDESC desc;
    desc.dwFlags = kBufferFlags;
    desc.dwBufferBytes = size;
    desc.lpwfxFormat = &FState->Format;
    IDirectSoundBuffer* buffer = nullptr;
    if (HRESULT hr = winDevice->DirectSound()->CreateSoundBuffer(&desc, &buffer, nullptr); Failed(hr))
        LogFailure("IDirectSound.CreateSoundBuffer", hr);
    FState->SoundBuffer.Reset(buffer);
}

void TwinWaveOutBuffer::Dispose() {
    if (FState) {
        // Waits for a running proc to finish. The lock is let go before the thread is ended below,
        // since the thread may need it to come to its end.
        std::lock_guard lock(FState->BufferLock);
        if (FState->SoundBuffer)
            FState->SoundBuffer->Stop();
        FState->Released = true;
    }
    FRefillThread.reset();
    // The thread's functions hold references of their own, so the state outlives this reset while
    // they still exist.
    FState.reset();
    FDevice.Reset();
    TWaveOutBuffer::Dispose();
}

float TwinWaveOutBuffer::GetVolume() {
    // A volume set here comes back exactly; one read from the buffer would be rounded to its
    // attenuation steps.
    float volume = FVolume;
    if (volume >= 0.0f)
        return volume;
    int32_t attenuation = DSBVOLUME_MAX;
    if (FState->SoundBuffer)
        FState->SoundBuffer->GetVolume(&attenuation);
    return AttenuationToVolume(attenuation);
}

void TwinWaveOutBuffer::SetVolume(float volume) {
    // Kept even without a sound buffer, so GetVolume still answers with it.
    FVolume = volume;
    if (!FState->SoundBuffer)
        return;
    if (HRESULT hr = FState->SoundBuffer->SetVolume(VolumeToAttenuation(volume)); Failed(hr))
        LogFailure("IDirectSoundBuffer.SetVolume", hr);
}

void TwinWaveOutBuffer::Play() {
    // A second Play does nothing while the thread exists.
    if (!FState->SoundBuffer || FRefillThread)
        return;
    // The procs are copied here, so changing them after Play does not reach the running thread.
    FState->InitialFillProc = InitialFillProc;
    FState->RewriteProc = RewriteProc;
    FState->DataProc = DataProc;
    std::shared_ptr<TState> state = FState;
    FRefillThread = std::make_unique<TDSEventThread>([state] { return state->Start(); }, [state] { state->Refill(); });
    FRefillThread->Resume();
}

void TwinWaveOutBuffer::Invalidate() {
    // Raised before the signal, so the woken thread finds it. Without a thread it waits for the
    // first refill.
    FState->InvalidatePending = true;
    if (FRefillThread)
        FRefillThread->SignalRefill();
}

uint32_t TwinWaveOutBuffer::GetInitialFill() {
    return FState->InitialFill();
}

int32_t TwinWaveOutBuffer::GetQueuedBytes() {
    return FState->SoundBuffer ? FState->QueuedBytes() : 0;
}

int32_t TwinWaveOutBuffer::GetPlayTime() {
    return FState->SoundBuffer ? FState->PlayTime() : 0;
}

IDirectSoundBuffer* TwinWaveOutBuffer::SoundBuffer() const {
    return FState->SoundBuffer.get();
}

uint32_t TwinWaveOutBuffer::Size() const {
    return FState->Size;
}

// ---- the unit ----

TRef<TWaveOutDevice> CreateWaveOutDevice() {
    return TRef<TWaveOutDevice>(New<TwinWaveOutDevice>());
}

void InitWaveOutDevice() {
    gModule = LoadLibraryExeDir(u"dsound.dll");
    // A missing library or function leaves a null pointer, which TwinWaveOutDevice::Create checks
    // before the call.
    gCreate8 = gModule ? reinterpret_cast<TCreate8>(GetProcAddress(gModule, "DirectSoundCreate8")) : nullptr;
    gCreate = gModule ? reinterpret_cast<TCreate>(GetProcAddress(gModule, "DirectSoundCreate")) : nullptr;
    // Windows belong to the thread that makes them: the hidden window is made here, on the
    // start-up thread, rather than by the first device, which may be made on any thread.
    gWindow = New<TDumbWindow>();
    gWindow->SetBounds({-16, -16, 12, 12});
    gPreviousFactory = std::exchange(WaveOutDeviceFactory, CreateWaveOutDevice);
}

void DoneWaveOutDevice() {
    // The factory goes back first, so that no new device is asked of this unit while its window
    // and library are taken down.
    WaveOutDeviceFactory = gPreviousFactory;
    FreeAndNil(gWindow);
    if (gModule)
        FreeLibrary(gModule);
    gModule = nullptr;
    // The pointers lead into the unloaded library and must not outlast it.
    gCreate8 = nullptr;
    gCreate = nullptr;
}
