// The stream gateway: every byte of a sound file that the audio subsystem or an outside decoder
// reads passes through the one process-wide gateway, which serialises stream operations under one
// lock and offers outside decoders a table of C functions over stream handles. Also the record
// that describes a sound file.
#pragma once

#include "base/SysObj2.h"
#include "base/zpThreads2.h"
#include "base/zvStream.h"
#include "platform/winMMSystem.h"
#include "platform/winStreamCallbacks.h"

#include <cfenv>
#include <cstdint>

enum TMediaKind : uint8_t {
    mkNone = 0,
    mkPCM = 1,
    mkADPCM = 2,
    mkFloat = 3,
    mkMPEG = 4,
    mkWMA = 5,
    mkOGG = 6,
    mkComposite = 9,
    mkFFMpeg = 10,
};

// What a sound file is: where its audio data lies, how it is coded and how long it plays.
struct TMediaInfo {
    uint32_t DataOffset = 0;
    uint32_t DataSize = 0;
    uint32_t Duration = 0;     // ms
    uint32_t FileDuration = 0; // MPEG: the whole stream at the header bit rate
    uint32_t LargestFrame = 0; // MPEG: bytes
    double MsPerFrame = 0;     // MPEG only
    uint8_t RiffMpeg = 0;      // 1 when the MPEG audio lies inside a RIFF/WAVE file
    TMediaKind Kind = mkNone;
    // The source format for PCM, ADPCM and float; the decoded PCM format for the others.
    win::WAVEFORMATEX Format;
    uint8_t ExtraFormat[34] = {}; // ADPCM: the 32 extra bytes of the format (coefficients)
    int32_t Vbr = 0;              // MPEG: -1 when a Xing or VBRI header was found
};

// PCM, 2 channels, 44100 Hz, 16 bits.
constexpr win::WAVEFORMATEX kDefaultWaveFormat = win::PcmFormat(2, 44100, 16);

// Callbacks that the soundtrack installs to open and release the show's streams.
struct TOpenStreamHook {
    TStream* (*Code)(void* data, TRefObject* sender, const WideString& fileName) = nullptr;
    void* Data = nullptr;
};
struct TReleaseStreamHook {
    void (*Code)(void* data, TRefObject* sender, TStream* stream) = nullptr;
    void* Data = nullptr;
};

class TStreamWrapperClass : public TRefObject {
public:
    // The hook's stream, or without a hook the file opened for shared reading; nullptr when none.
    [[nodiscard]] TStream* Open(TRefObject* sender, const WideString& fileName, const TOpenStreamHook& hook);
    // Open, and the stream seen from offset on as if it began there.
    [[nodiscard]] TStream* OpenAt(TRefObject* sender, const WideString& fileName, int64_t offset,
                                  const TOpenStreamHook& hook);
    // Hands a stream back: to the hook, or freed without one. A shifted view is unwrapped first.
    void Release(TRefObject* sender, TStream* stream, const TReleaseStreamHook& hook);

    int64_t Tell(TStream* stream);
    int64_t Size(TStream* stream);
    // Origin 0 from the start, 1 from the position, 2 counted back from the end; any other origin
    // is reported and moves to 0. Returns the position after the move.
    int64_t Seek(TStream* stream, int32_t origin, int64_t offset);
    // The bytes actually read; a short read raises nothing.
    int64_t Read(TStream* stream, void* buffer, int64_t count);

    TRef<TSafeCriticalSection> Lock = MakeRef<TSafeCriticalSection>();
};

// The global gateway; exists while the unit runs.
TStreamWrapperClass* StreamWrapper();
// The C table over the global gateway; the handle is a TStream*.
const win::TStreamCallbacks* GatewayCallbacks();

// Around a call into a decoder: rounding to nearest for the call, then the caller's floating-point
// environment back with no exception left pending.
class TFloatStateGuard {
public:
    TFloatStateGuard() {
        std::fegetenv(&FSaved);
        std::fesetround(FE_TONEAREST);
    }
    ~TFloatStateGuard() {
        std::fesetenv(&FSaved);
        std::feclearexcept(FE_ALL_EXCEPT);
    }
    TFloatStateGuard(const TFloatStateGuard&) = delete;
    TFloatStateGuard& operator=(const TFloatStateGuard&) = delete;

private:
    std::fenv_t FSaved;
};

// "clip.avi?2" names audio stream 2 of clip.avi.
WideString StripStreamSuffix(const WideString& fileName);
int32_t StreamSuffixNumber(const WideString& fileName);

void InitMusicTypes();
void DoneMusicTypes();
