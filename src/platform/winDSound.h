// A DirectSound-shaped sound output over our software mixer: a device object, secondary ring
// buffers of 8- or 16-bit PCM with one or two channels at any rate, two-region Lock and Unlock,
// play and write cursors, looping play, stop, position and volume, with DirectSound's constants
// and result codes. Objects are reference counted; a buffer holds a reference on its device.
//
// A buffer's play cursor is the bytes the mixer has consumed, modulo its size; its write cursor
// is the point up to which the mixer has read (at most two frames past the play cursor, for the
// interpolation of a rate other than the output's).
#pragma once

#include "base/SysObj2.h"
#include "platform/winMMSystem.h"
#include "platform/winUser.h"

#include <cstdint>

namespace win::ds {

using HRESULT = int32_t;

constexpr HRESULT DS_OK = 0;
constexpr HRESULT DSERR_UNSUPPORTED = int32_t(0x80004001);
constexpr HRESULT DSERR_OUTOFMEMORY = int32_t(0x8007000E);
constexpr HRESULT DSERR_INVALIDPARAM = int32_t(0x80070057);
constexpr HRESULT DSERR_CONTROLUNAVAIL = int32_t(0x8878001E);
constexpr HRESULT DSERR_INVALIDCALL = int32_t(0x88780032);
constexpr HRESULT DSERR_BADFORMAT = int32_t(0x88780064);
constexpr HRESULT DSERR_NODRIVER = int32_t(0x88780078);
constexpr HRESULT DSERR_BUFFERLOST = int32_t(0x88780096);

inline bool Failed(HRESULT hr) {
    return hr < 0;
}

constexpr uint32_t DSSCL_NORMAL = 1;
constexpr uint32_t DSSCL_PRIORITY = 2;

constexpr uint32_t DSBCAPS_LOCSOFTWARE = 0x8;
constexpr uint32_t DSBCAPS_CTRLVOLUME = 0x80;
constexpr uint32_t DSBCAPS_GLOBALFOCUS = 0x8000;
constexpr uint32_t DSBCAPS_GETCURRENTPOSITION2 = 0x10000;

constexpr uint32_t DSBPLAY_LOOPING = 0x1;

constexpr uint32_t DSBSTATUS_PLAYING = 0x1;
constexpr uint32_t DSBSTATUS_BUFFERLOST = 0x2;
constexpr uint32_t DSBSTATUS_LOOPING = 0x4;

constexpr int32_t DSBVOLUME_MIN = -10000;
constexpr int32_t DSBVOLUME_MAX = 0;

constexpr uint32_t DSBSIZE_MIN = 4;
constexpr uint32_t DSBSIZE_MAX = 0x0FFFFFFF;
constexpr uint32_t DSBFREQUENCY_MIN = 100;
constexpr uint32_t DSBFREQUENCY_MAX = 200000;

struct DSBUFFERDESC {
    uint32_t dwSize = sizeof(DSBUFFERDESC);
    uint32_t dwFlags = 0;
    uint32_t dwBufferBytes = 0;
    uint32_t dwReserved = 0;
    const WAVEFORMATEX* lpwfxFormat = nullptr;
};

class IDirectSoundBuffer : public TRefObject {
public:
    virtual HRESULT GetCurrentPosition(uint32_t* playCursor, uint32_t* writeCursor) = 0;
    virtual HRESULT GetStatus(uint32_t* status) = 0;
    virtual HRESULT GetVolume(int32_t* volume) = 0;
    // Two regions: from offset to the end of the ring, and the rest from its start.
    virtual HRESULT Lock(uint32_t offset, uint32_t bytes, void** data1, uint32_t* bytes1, void** data2,
                         uint32_t* bytes2, uint32_t flags) = 0;
    virtual HRESULT Play(uint32_t reserved, uint32_t priority, uint32_t flags) = 0;
    virtual HRESULT Restore() = 0;
    virtual HRESULT SetCurrentPosition(uint32_t position) = 0;
    // Attenuation in hundredths of a decibel, DSBVOLUME_MIN (silence) to DSBVOLUME_MAX.
    virtual HRESULT SetVolume(int32_t volume) = 0;
    virtual HRESULT Stop() = 0;
    virtual HRESULT Unlock(void* data1, uint32_t bytes1, void* data2, uint32_t bytes2) = 0;
};

class IDirectSound : public TRefObject {
public:
    virtual HRESULT CreateSoundBuffer(const DSBUFFERDESC* desc, IDirectSoundBuffer** buffer, void* outer) = 0;
    virtual HRESULT SetCooperativeLevel(HWND window, uint32_t level) = 0;
};

class IDirectSound8 : public IDirectSound {};

// The entry points of "dsound.dll". device must be nullptr (the default device); outer too.
// Without a sound device (the "none" backend) they answer DSERR_NODRIVER.
HRESULT DirectSoundCreate8(const TGUID* device, IDirectSound8** sound, void* outer);
HRESULT DirectSoundCreate(const TGUID* device, IDirectSound** sound, void* outer);

// Tests: the next count calls of that name ("CreateSoundBuffer", "Lock", "Play", ...) answer result.
void InjectSoundFault(const char* call, HRESULT result, int32_t count = 1);
void ClearSoundFaults();

} // namespace win::ds
