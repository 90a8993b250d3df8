// Converts PCM (8, 16, 24 or 32 bits, integer or float, any channel count) to 8- or 16-bit PCM with
// one or two channels at another rate, by quadratic interpolation. The position and the last two
// frames carry over from block to block, so that a stream is resampled without seams.
#pragma once

#include "platform/winMMSystem.h"

#include <cstdint>

class TPcmResampler {
public:
    // Whether the resampler reads this source format (rates from 1000 Hz to 4 MHz).
    static bool Reads(const win::WAVEFORMATEX& source);
    // Sets the formats for a block of inputBytes; returns the output bytes it gives.
    int32_t SetFormats(const win::WAVEFORMATEX& source, const win::WAVEFORMATEX& target, int32_t inputBytes);
    // Converts the block set last; output has room for the bytes SetFormats answered.
    void Convert(const uint8_t* input, uint8_t* output);

    int32_t SourceRate = 0;
    int32_t SourceChannels = 0;
    int32_t SourceBits = 0;
    int32_t InputBytes = 0;
    int32_t TargetRate = 0;
    int32_t TargetChannels = 0;
    int32_t TargetBits = 0;
    int32_t OutputBytes = 0;
    double History[2][2] = {}; // per output value: the frame before the last, the last
    double Position = 0;

private:
    int32_t SourceFrameBytes() const { return SourceChannels * (SourceBits / 8); }
    double Step() const { return double(SourceRate) / TargetRate; }
    void ReadFrame(const uint8_t* frame, double& first, double& second) const;
    double ReadSample(const uint8_t* sample) const;

    bool FFloatSource = false;
};
