/*
 * Turns one sound file into samples in a streaming output buffer. Create makes the buffer and its
 * callbacks, Open the stream and the converter, Seek converts the first block ahead of time, and
 * Start lets OnInitialData hand that block over; afterwards OnData asks the converter for each
 * further block. FGain is the running fade factor, moved one step per sample frame and carried
 * from one callback to the next. The end of the data or of a fade-out sets a release delay, after
 * which the channel killer finds the instance due.
 */
#include "media/MusicChannel.h"

#include "base/zpAssertions.h"
#include "base/zpTime.h"
#include "base/zvLog.h"
#include "media/ChannelKiller.h"
#include "media/MusicClasses.h"

#include <algorithm>
#include <cmath>
#include <cstring>

using namespace win;

TCompositeNameTest CompositeNameTest = nullptr;
TCompositeMediaInfoHook CompositeMediaInfoHook = nullptr;
TCompositeConverterFactory CompositeConverterFactory = nullptr;

namespace {

// OpenHook and ReleaseHook return references, so the empty hooks have to live as long as the
// program.
const TOpenStreamHook kNoOpenHook;
const TReleaseStreamHook kNoReleaseHook;

// A sample scaled by the gain: 8-bit samples about their middle value 128; to the nearest integer.
inline uint8_t Scale8(uint8_t sample, float gain) {
    // Both halves round the distance from 128, so equal swings up and down stay equal: at gain
    // 0.5, 200 becomes 128 + 36 = 164 and 56 becomes 128 - 36 = 92. StepGain keeps the gain within
    // 0 to 1, so the result fits a byte.
    if (sample > 128)
        return uint8_t(128 + std::nearbyint(gain * float(sample - 128)));
    return uint8_t(128 - std::nearbyint(gain * float(128 - sample)));
}

inline int16_t Scale16(int16_t sample, float gain) {
    return int16_t(std::nearbyint(gain * float(sample)));
}

} // namespace

void TMusicChannel::Create(TChannelMusic* owner, TWaveOutDevice* device, const TMediaInfo& info) {
    FOwner = owner;
    FMediaInfo = info;
    FOutputFormat = info.Format;
    // Fades are computed for 8 and 16 bits only, so anything else is played as 16-bit PCM with the
    // same channels and rate. A 24-bit stereo file gets 4 bytes per frame here, not 6.
    if (FOutputFormat.wFormatTag != WAVE_FORMAT_PCM || FOutputFormat.wBitsPerSample == 24 ||
        FOutputFormat.wBitsPerSample == 32)
        FOutputFormat = PcmFormat(FOutputFormat.nChannels, FOutputFormat.nSamplesPerSec, 16);
    FBytesPerFrame = uint32_t(FOutputFormat.wBitsPerSample / 8) * FOutputFormat.nChannels;
    FBuffer = device->CreateBuffer(FOutputFormat);
    FOutput = FBuffer.get();
    FBuffer->InitialFillProc = [this](TWaveOutBuffer*, uint8_t* data, int32_t, uint32_t bytes) {
        OnInitialData(data, bytes);
    };
    FBuffer->RewriteProc = [this](TWaveOutBuffer*, uint8_t* data, int32_t, uint32_t bytes) { OnRewrite(data, bytes); };
    FBuffer->DataProc = [this](TWaveOutBuffer*, uint8_t* data, int32_t, uint32_t bytes) { OnData(data, bytes); };
    // Set last, so that NewInstance can tell a finished Create from one that stopped halfway.
    Created = true;
}

void TMusicChannel::Dispose() {
    // The buffer goes first: that stops its refill thread, the only other user of the converter.
    FBuffer.Reset();
    // The converter holds the stream's pointer and must go before the stream is released.
    FConverter.Reset();
    FPrefetch.reset();
    if (FStream)
        StreamWrapper()->Release(this, FStream, ReleaseHook());
    FStream = nullptr;
    TRefObject::Dispose();
}

const TOpenStreamHook& TMusicChannel::OpenHook() const {
    TMusicPlayerClass* player = FOwner ? FOwner->Player() : nullptr;
    return player ? player->OpenHook() : kNoOpenHook;
}

const TReleaseStreamHook& TMusicChannel::ReleaseHook() const {
    TMusicPlayerClass* player = FOwner ? FOwner->Player() : nullptr;
    return player ? player->ReleaseHook() : kNoReleaseHook;
}

bool TMusicChannel::Open(const WideString& fileName) {
    FFileName = fileName;
    const bool composite = CompositeNameTest && CompositeNameTest(fileName);
    if (!composite) {
        const WideString name = StripStreamSuffix(fileName);
        // The offset goes into the stream and is then cleared, so that the converter, opened with
        // the same record, does not get it a second time.
        if (FMediaInfo.RiffMpeg && FMediaInfo.Kind == mkMPEG && FMediaInfo.DataOffset != 0) {
            FStream = StreamWrapper()->OpenAt(this, name, FMediaInfo.DataOffset, OpenHook());
            FMediaInfo.DataOffset = 0;
        } else {
            FStream = StreamWrapper()->Open(this, name, OpenHook());
        }
    }
    // A composite name opened no stream above and gets the composite converter when one is
    // installed. Both factories receive the full name, with the suffix that was stripped for
    // opening.
    if (FStream || !CompositeConverterFactory)
        FConverter = WavConverterFactory(FStream, fileName, FMediaInfo);
    else
        FConverter = CompositeConverterFactory(FOwner ? FOwner->Player() : nullptr, fileName, FMediaInfo);
    if (!FConverter)
        return false;
    FConverter->Stream = FStream;
    return FConverter->Open(FMediaInfo);
}

void TMusicChannel::Seek(int32_t ms) {
    // Once playing, the refill thread uses the converter too, so moving it from here would race
    // with OnData.
    if (FState != msReady) {
        ReportAssertion("Seek on a play instance that plays", __FILE__, __LINE__);
        return;
    }
    FStartPosition = ms;
    FConverter->SetPosition(ms);
    const uint32_t n = FBuffer->GetInitialFill();
    if (!FPrefetch)
        FPrefetch = std::make_unique<std::vector<uint8_t>>(n);
    FEnded = !FConverter->FillOutput(int32_t(n));
    TakeOutput(FPrefetch->data(), n);
}

void TMusicChannel::TakeOutput(uint8_t* dest, uint32_t bytes) {
    TLocalBuffer& output = *FConverter->OutputBuffer;
    // Used is clamped at 0 before the unsigned conversion; a negative count would otherwise turn
    // into a huge copy length.
    const uint32_t have = std::min(bytes, uint32_t(std::max(output.Used, 0)));
    std::memcpy(dest, output.DataStart(), have);
    // Silence is the middle value 0x80 for unsigned 8-bit samples and 0 for signed 16-bit ones.
    std::memset(dest + have, FOutputFormat.wBitsPerSample == 8 ? 0x80 : 0, bytes - have);
    output.Consume(int32_t(have));
}

void TMusicChannel::Start(int32_t fadeInMs) {
    // Must come before the state changes, because Seek refuses to work on an instance that is no
    // longer ready.
    if (!FPrefetch)
        Seek(0);
    FState = msPlaying;
    // 10 ms at 44100 Hz gives 441 frames and a step of 1/441. A fade of 0 ms becomes one frame,
    // which keeps the division below valid: the first frame is silent and the next has full gain.
    FFadeInFrames = int32_t(int64_t(fadeInMs) * FOutputFormat.nSamplesPerSec / 1000);
    if (FFadeInFrames == 0)
        FFadeInFrames = 1;
    if (FFadeInFrames > 0) {
        FFadeInActive = true;
        FGain = 0.0f;
        FStep = 1.0f / float(FFadeInFrames);
    }
    FBuffer->Play();
}

void TMusicChannel::FadeOut(int32_t ms) {
    int32_t frames = int32_t(int64_t(ms) * FOutputFormat.nSamplesPerSec / 1000);
    if (frames == 0)
        frames = 1;
    if (frames < 0)
        return;
    // FGain is left where it is, so a fade-out that interrupts a fade-in goes down from the gain
    // reached; from 0.5 it needs only half the frames. FStep serves both directions, hence the
    // fade-in is switched off before the step is replaced.
    FFadeOutFrames = frames;
    FFadeInActive = false;
    FStep = 1.0f / float(frames);
    FState = msStopping;
    // A release may already be scheduled because the data ended; this flag lets ScheduleRelease
    // compute the delay once more for the fade.
    FRearm = true;
    FBuffer->Invalidate();
}

int32_t TMusicChannel::GetPosition() {
    return (FBuffer ? FBuffer->GetPlayTime() : 0) + FStartPosition;
}

void TMusicChannel::SetGain(float gain) {
    // The volume belongs to the buffer and stays apart from FGain, which scales the samples
    // themselves.
    FBuffer->SetVolume(gain);
}

bool TMusicChannel::IsDue() {
    // A delay of -1 means that no release is scheduled. The delay is read before the tick, the
    // reverse of the order in which ScheduleRelease writes them, so a first delay is never paired
    // with an unset tick.
    const int32_t delay = FReleaseDelay;
    return delay >= 0 && int64_t(GetMilliseconds() - FReleaseTick) > delay;
}

void TMusicChannel::ScheduleRelease(uint32_t offset) {
    const bool first = FReleaseDelay == -1;
    if (first || FRearm) {
        const uint32_t bytesPerSecond = FOutputFormat.nAvgBytesPerSec ? FOutputFormat.nAvgBytesPerSec : 1;
        // With 176400 bytes per second and 17640 bytes still to play, the delay is 100 + 20 = 120
        // ms. With nothing queued and offset 0 it is 2020 ms.
        int32_t delay =
            int32_t(std::nearbyint((int64_t(FOutput->GetQueuedBytes()) + offset) * 1000.0 / bytesPerSecond));
        if (delay <= 0)
            delay += 2000;
        delay += 20;
        FReleaseTick = GetMilliseconds();
        FReleaseDelay = delay;
        // Added once only; a recomputed delay is seen through the fields the killer already reads.
        if (first)
            GetChannelKiller()->Add(this);
    }
    FRearm = false;
}

void TMusicChannel::StepGain(uint32_t offset) {
    if (FFadeInActive) {
        FGain += FStep;
        if (FGain >= 1.0f) {
            FFadeInActive = false;
            FGain = 1.0f;
        }
    }
    if (FFadeOutActive) {
        FGain -= FStep;
        if (FGain <= 0.0f) {
            // Comes here again for every frame after the gain has reached 0, but ScheduleRelease
            // does nothing then unless FRearm is set. The offset counts the bytes of this block up
            // to the frame that ended the fade.
            ScheduleRelease(offset);
            FGain = 0.0f;
        }
    }
}

void TMusicChannel::ScaleFrames(uint8_t* data, uint32_t bytes, bool stopWhenSteady) {
    const uint32_t frames = FBytesPerFrame ? bytes / FBytesPerFrame : 0;
    const uint16_t bits = FOutputFormat.wBitsPerSample;
    if (bits != 8 && bits != 16) {
        ReportAssertion("A sample width other than 8 or 16 bits", __FILE__, __LINE__);
        return;
    }
    const uint32_t samples = FOutputFormat.nChannels;
    for (uint32_t f = 0; f < frames; ++f) {
        uint8_t* frame = data + size_t(f) * FBytesPerFrame;
        for (uint32_t c = 0; c < samples; ++c) {
            if (bits == 8) {
                frame[c] = Scale8(frame[c], FGain);
            } else {
                int16_t sample;
                std::memcpy(&sample, frame + 2 * c, 2);
                sample = Scale16(sample, FGain);
                std::memcpy(frame + 2 * c, &sample, 2);
            }
        }
        StepGain((f + 1) * FBytesPerFrame);
        // Once a fade-in is complete the remaining 16-bit frames need no scaling. 8-bit frames run
        // on at gain 1, which leaves them unchanged.
        if (stopWhenSteady && bits == 16 && !FFadeInActive && !FFadeOutActive)
            return;
    }
}

void TMusicChannel::ApplyFades(uint8_t* data, uint32_t bytes) {
    // A fade-out that was asked for starts here even when no queued data was rewritten.
    if (FFadeOutFrames > 0) {
        FFadeInActive = false;
        FFadeOutActive = true;
    }
    if (FFadeInActive || FFadeOutActive)
        ScaleFrames(data, bytes, true);
}

void TMusicChannel::ApplyGainInPlace(uint8_t* data, uint32_t bytes) {
    if (FFadeOutActive)
        ScaleFrames(data, bytes, false);
}

void TMusicChannel::OnInitialData(uint8_t* data, uint32_t bytes) {
    if (FPrefetch) {
        // The prefetched block is used once and then dropped; a buffer larger than the block is
        // filled only as far as the block reaches.
        const uint32_t n = std::min<uint32_t>(bytes, uint32_t(FPrefetch->size()));
        std::memcpy(data, FPrefetch->data(), n);
        ApplyFades(data, n);
        FPrefetch.reset();
    }
}

void TMusicChannel::OnRewrite(uint8_t* data, uint32_t bytes) {
    // Set before the call, since ApplyGainInPlace scales only while a fade-out is active. The gain
    // left at the end is where the next OnData goes on.
    FFadeOutActive = true;
    FFadeInActive = false;
    ApplyGainInPlace(data, bytes);
}

void TMusicChannel::OnData(uint8_t* data, uint32_t bytes) {
    FEnded = !FConverter->FillOutput(int32_t(bytes));
    TakeOutput(data, bytes);
    ApplyFades(data, bytes);
    // Comes after the fades: if a fade-out ended within this block, its release time is already
    // set and this call leaves it alone.
    if (FEnded)
        ScheduleRelease(0);
}
