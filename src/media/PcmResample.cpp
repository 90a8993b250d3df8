/*
 * Turns blocks of PCM into frames at the target rate by fitting a quadratic through three
 * successive source frames. SetFormats stores the formats and dry-runs the stepping to size the
 * output; Convert repeats the same steps on the data. History and Position live on between blocks,
 * so one object serves one stream, and each block needs SetFormats before Convert.
 */
#include "media/PcmResample.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// Below the lower bound a block would grow by more than the default rate's factor of 44 when
// resampled; no real sound is that slow, nor faster than the upper bound.
constexpr uint32_t kMinSourceRate = 1000;
constexpr uint32_t kMaxSourceRate = 4000000;

} // namespace

// SetFormats divides by the frame size, so ask this first: it rules out zero channels and sample
// widths under a byte.
bool TPcmResampler::Reads(const win::WAVEFORMATEX& source) {
    int bits = source.wBitsPerSample;
    bool integer = source.wFormatTag == win::WAVE_FORMAT_PCM && (bits == 8 || bits == 16 || bits == 24 || bits == 32);
    bool floating = source.wFormatTag == win::WAVE_FORMAT_IEEE_FLOAT && bits == 32;
    return (integer || floating) && source.nChannels > 0 && source.nSamplesPerSec >= kMinSourceRate &&
           source.nSamplesPerSec <= kMaxSourceRate;
}

// Position is only copied here, and Convert adds the same step in the same order, so rounding
// cannot make the two counts differ. From 22050 to 44100 Hz the step is 0.5, so 100 frames give
// 200. An incomplete last frame is dropped, and the target must have one or two channels.
int32_t TPcmResampler::SetFormats(const win::WAVEFORMATEX& source, const win::WAVEFORMATEX& target,
                                  int32_t inputBytes) {
    SourceRate = int32_t(source.nSamplesPerSec);
    SourceChannels = source.nChannels;
    SourceBits = source.wBitsPerSample;
    FFloatSource = source.wFormatTag == win::WAVE_FORMAT_IEEE_FLOAT;
    TargetRate = int32_t(target.nSamplesPerSec);
    TargetChannels = target.nChannels;
    TargetBits = target.wBitsPerSample;
    InputBytes = inputBytes;
    int32_t frames = inputBytes / SourceFrameBytes();
    double step = Step(), position = Position;
    int64_t outFrames = 0;
    for (int32_t i = 1; i <= frames; ++i)
        for (; i > position; position += step)
            ++outFrames;
    OutputBytes = int32_t(outFrames * TargetChannels * (TargetBits == 8 ? 1 : 2));
    return OutputBytes;
}

// Samples come back in the 16-bit range: 8-bit 0 gives -32768 and 255 gives 32512, wider integers
// keep their top 16 bits, float 1.0 gives 32767 and NaN reads as silence.
double TPcmResampler::ReadSample(const uint8_t* sample) const {
    switch (SourceBits) {
    case 8:
        return (int(sample[0]) - 128) * 256;
    case 16:
        return int16_t(uint16_t(sample[0] | sample[1] << 8));
    case 24:
        return int16_t(uint16_t(sample[1] | sample[2] << 8));
    default:
        if (FFloatSource) {
            float value;
            std::memcpy(&value, sample, 4);
            return std::isnan(value) ? 0 : std::nearbyint(std::clamp(double(value) * 32767, -32768.0, 32767.0));
        }
        return int16_t(uint16_t(sample[2] | sample[3] << 8));
    }
}

void TPcmResampler::ReadFrame(const uint8_t* frame, double& first, double& second) const {
    int bytes = SourceBits / 8;
    auto channel = [&](int n) { return ReadSample(frame + (n - 1) * bytes); };
    if (SourceChannels == 1)
        first = second = channel(1);
    else if (SourceChannels == 6) {
        // The front, centre, surround and low-frequency channels of each side, scaled so that the
        // sums cannot clip.
        first = (channel(1) + channel(2) + channel(4) + channel(6)) / 4;
        second = (channel(2) + channel(3) + channel(5) + channel(6)) / 4;
    } else {
        first = channel(1);
        second = channel(2);
    }
}

namespace {

// The quadratic through (0, s0), (1, s1), (2, s2) at x, doubled, then halved towards zero.
int Interpolate(double s0, double s1, double s2, double x) {
    // At x = 1.5 the samples 0, 100, 200 give 300 doubled, so 150. A steep edge overshoots:
    // -32768, 32767, 32767 gives 40959 there, hence the clamp.
    double doubled = s0 * (x - 1) * (x - 2) + 2 * s1 * x * (2 - x) + s2 * x * (x - 1);
    return std::clamp(int(std::nearbyint(doubled)) / 2, -32768, 32767);
}

uint8_t* WriteValue(uint8_t* out, int value, int bits) {
    if (bits == 8) {
        *out = uint8_t(value / 256 + 128);
        return out + 1;
    }
    uint16_t word = uint16_t(int16_t(value));
    out[0] = uint8_t(word);
    out[1] = uint8_t(word >> 8);
    return out + 2;
}

} // namespace

void TPcmResampler::Convert(const uint8_t* input, uint8_t* output) {
    int32_t frameBytes = SourceFrameBytes();
    int32_t frames = InputBytes / frameBytes;
    double step = Step();
    uint8_t* out = output;
    for (int32_t k = 1; k <= frames; ++k) {
        double current[2];
        ReadFrame(input + int64_t(k - 1) * frameBytes, current[0], current[1]);
        for (; k > Position; Position += step) {
            // Position lies in [k - 1, k) here, so x runs from 1 up to 2: the value falls between
            // the previous frame and the current one, and the output lags one frame.
            double x = Position + 2 - k;
            int values[2];
            for (int c = 0; c < 2; ++c)
                values[c] = Interpolate(History[c][0], History[c][1], current[c], x);
            if (TargetChannels == 1)
                out = WriteValue(out, (values[0] + values[1]) / 2, TargetBits);
            else {
                out = WriteValue(out, values[0], TargetBits);
                out = WriteValue(out, values[1], TargetBits);
            }
        }
        // Needed even for a source frame that gave no output, as happens when the rate goes down.
        for (int c = 0; c < 2; ++c) {
            History[c][0] = History[c][1];
            History[c][1] = current[c];
        }
    }
    // Now counts from the next block's first frame; the loop leaves Position at or past frames, so
    // it stays non-negative.
    Position -= frames;
}
