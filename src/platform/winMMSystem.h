// The wave format record of the multimedia services: how PCM and coded sound is laid out.
#pragma once

#include <cstdint>

namespace win {

constexpr uint16_t WAVE_FORMAT_PCM = 1;

// 18 bytes on file: tag, channels, rate, bytes per second, block align, bits per sample, extra size.
#pragma pack(push, 2)
struct WAVEFORMATEX {
    uint16_t wFormatTag = 0;
    uint16_t nChannels = 0;
    uint32_t nSamplesPerSec = 0;
    uint32_t nAvgBytesPerSec = 0;
    uint16_t nBlockAlign = 0;
    uint16_t wBitsPerSample = 0;
    uint16_t cbSize = 0;
};
#pragma pack(pop)
static_assert(sizeof(WAVEFORMATEX) == 18);

// A PCM format with its block align and bytes per second derived.
constexpr WAVEFORMATEX PcmFormat(uint32_t rate, uint16_t channels, uint16_t bits) {
    uint16_t blockAlign = uint16_t(channels * bits / 8);
    return {WAVE_FORMAT_PCM, channels, rate, rate * blockAlign, blockAlign, bits, 0};
}

} // namespace win
