// The Audio Compression Manager's stream calls, over our own MS-ADPCM block decoder: the one
// conversion offered is MS-ADPCM to 16-bit PCM with the same channels and rate.
#pragma once

#include "platform/winMMSystem.h"

#include <cstdint>

namespace win {

using MMRESULT = uint32_t;
constexpr MMRESULT MMSYSERR_NOERROR = 0;
constexpr MMRESULT MMSYSERR_INVALHANDLE = 5;
constexpr MMRESULT MMSYSERR_INVALPARAM = 11;
constexpr MMRESULT ACMERR_NOTPOSSIBLE = 512;
constexpr MMRESULT ACMERR_UNPREPARED = 514;

constexpr uint32_t ACM_STREAMSIZEF_SOURCE = 0;
// Converts whole blocks only; without it a last short block is converted too.
constexpr uint32_t ACM_STREAMCONVERTF_BLOCKALIGN = 4;
constexpr uint32_t ACMSTREAMHEADER_STATUSF_DONE = 0x00010000;
constexpr uint32_t ACMSTREAMHEADER_STATUSF_PREPARED = 0x00020000;

struct TAcmStream;
using HACMSTREAM = TAcmStream*;

struct ACMSTREAMHEADER {
    uint32_t cbStruct = sizeof(ACMSTREAMHEADER);
    uint32_t fdwStatus = 0;
    const uint8_t* pbSrc = nullptr;
    uint32_t cbSrcLength = 0;
    uint32_t cbSrcLengthUsed = 0;
    uint8_t* pbDst = nullptr;
    uint32_t cbDstLength = 0;
    uint32_t cbDstLengthUsed = 0;
};

// source points at the format followed by its cbSize extra bytes (for MS-ADPCM the samples per
// block, the coefficient count and the coefficient pairs).
MMRESULT acmStreamOpen(HACMSTREAM* stream, const WAVEFORMATEX* source, const WAVEFORMATEX* target);
MMRESULT acmStreamClose(HACMSTREAM stream);
// The output bytes that converting sourceBytes gives.
MMRESULT acmStreamSize(HACMSTREAM stream, uint32_t sourceBytes, uint32_t* targetBytes, uint32_t flags);
MMRESULT acmStreamPrepareHeader(HACMSTREAM stream, ACMSTREAMHEADER* header);
MMRESULT acmStreamUnprepareHeader(HACMSTREAM stream, ACMSTREAMHEADER* header);
// Decodes as many blocks as fit into the target; the lengths used are set in the header.
MMRESULT acmStreamConvert(HACMSTREAM stream, ACMSTREAMHEADER* header, uint32_t flags);

} // namespace win
