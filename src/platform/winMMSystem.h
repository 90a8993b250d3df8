// The wave format record shared by sound files, decoders and the sound output.
#pragma once

#include <cstdint>

namespace win {

constexpr uint16_t WAVE_FORMAT_PCM = 1;
constexpr uint16_t WAVE_FORMAT_ADPCM = 2;
constexpr uint16_t WAVE_FORMAT_IEEE_FLOAT = 3;
constexpr uint16_t WAVE_FORMAT_MPEGLAYER3 = 85;

#pragma pack(push, 1)
struct WAVEFORMATEX {
    uint16_t wFormatTag = 0;
    uint16_t nChannels = 0;
    uint32_t nSamplesPerSec = 0;
    uint32_t nAvgBytesPerSec = 0;
    uint16_t nBlockAlign = 0;
    uint16_t wBitsPerSample = 0;
    uint16_t cbSize = 0;
    friend bool operator==(const WAVEFORMATEX&, const WAVEFORMATEX&) = default;
};
#pragma pack(pop)
static_assert(sizeof(WAVEFORMATEX) == 18);

// PCM with the block align and byte rate that follow from channels, rate and bits.
constexpr WAVEFORMATEX PcmFormat(uint16_t channels, uint32_t rate, uint16_t bits) {
    WAVEFORMATEX format;
    format.wFormatTag = WAVE_FORMAT_PCM;
    format.nChannels = channels;
    format.nSamplesPerSec = rate;
    format.wBitsPerSample = bits;
    format.nBlockAlign = uint16_t(channels * bits / 8);
    format.nAvgBytesPerSec = rate * format.nBlockAlign;
    return format;
}

} // namespace win
