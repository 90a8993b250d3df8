/*
 * Decodes MS-ADPCM blocks into interleaved 16-bit PCM behind stream handles. acmStreamOpen checks
 * both formats and copies the block size and coefficient pairs into a TAcmStream, which the size
 * and convert calls only read and acmStreamClose frees. A header has to be prepared before
 * acmStreamConvert accepts it; the conversion then walks the source block by block, counting
 * output with the same SamplesIn as acmStreamSize. Each block's header restores the whole decoder
 * state, so nothing carries over between blocks or calls.
 */
#include "platform/winAcm.h"

#include <algorithm>
#include <cstring>

namespace win {

namespace {

// Step factors in 1/256, indexed by the raw nibble: 230 shrinks the step to about 0.9 of itself,
// while 768, for nibble 8 (signed -8), triples it.
constexpr int kAdaptation[16] = {230, 230, 230, 230, 307, 409, 512, 614, 768, 614, 512, 409, 307, 230, 230, 230};
constexpr int kMaxCoefficients = 7;
// 768 is the largest factor above, so a step within this bound can be multiplied by any of them
// without overflowing int.
constexpr int kMaxDelta = INT32_MAX / 768;

struct TChannelState {
    int Coef1 = 0;
    int Coef2 = 0;
    int Delta = 0;
    int Sample1 = 0;
    int Sample2 = 0;

    // Adds the signed nibble times the step to a prediction from the last two samples, weighted in
    // 1/256. With Coef1 256, Coef2 0, Sample1 1000, Delta 16 and nibble 15 (-1) the result is 1000
    // - 16 = 984; the step would become 230 * 16 >> 8 = 14 and is raised to 16.
    int16_t Next(int nibble) {
        int signedNibble = nibble >= 8 ? nibble - 16 : nibble;
        // 64 bits are needed: two products of 16-bit extremes can add up to 2^31.
        int64_t predictor = (int64_t(Sample1) * Coef1 + int64_t(Sample2) * Coef2) >> 8;
        int sample = int(std::clamp<int64_t>(predictor + int64_t(signedNibble) * Delta, -32768, 32767));
        Sample2 = Sample1;
        Sample1 = sample;
        // A damaged block must not let the step size grow past what the arithmetic holds.
        Delta = std::clamp((kAdaptation[nibble] * Delta) >> 8, 16, kMaxDelta);
        return int16_t(sample);
    }
};

// Reads a little-endian value byte by byte, so p may have any alignment.
int16_t ReadInt16(const uint8_t* p) {
    return int16_t(uint16_t(p[0] | p[1] << 8));
}

} // namespace

struct TAcmStream {
    int Channels = 0;
    int BlockAlign = 0;
    int Coefficients[kMaxCoefficients][2] = {};
    int CoefficientCount = 0;

    // Per channel: one predictor byte, then the step and two starting samples of two bytes each.
    int HeaderBytes() const { return 7 * Channels; }
    // Samples per channel of a block of these bytes (0 when it is shorter than its header).
    int SamplesIn(int bytes) const { return bytes < HeaderBytes() ? 0 : 2 + (bytes - HeaderBytes()) * 2 / Channels; }
    int WholeBlocks(uint32_t bytes) const { return int(bytes / uint32_t(BlockAlign)); }

    // Decodes one block into 16-bit interleaved samples; false for a bad predictor.
    bool DecodeBlock(const uint8_t* block, int bytes, int16_t* out) const {
        // Two entries are enough because acmStreamOpen accepts only one or two channels. The
        // caller must pass at least HeaderBytes() bytes.
        TChannelState state[2];
        const uint8_t* p = block;
        for (int c = 0; c < Channels; ++c, ++p) {
            if (*p >= CoefficientCount)
                return false;
            state[c].Coef1 = Coefficients[*p][0];
            state[c].Coef2 = Coefficients[*p][1];
        }
        for (int c = 0; c < Channels; ++c, p += 2)
            state[c].Delta = ReadInt16(p);
        for (int c = 0; c < Channels; ++c, p += 2)
            state[c].Sample1 = ReadInt16(p);
        for (int c = 0; c < Channels; ++c, p += 2)
            state[c].Sample2 = ReadInt16(p);
        // The header holds the newer sample first, but output runs in time order, so the older one
        // goes out first.
        for (int c = 0; c < Channels; ++c)
            *out++ = int16_t(state[c].Sample2);
        for (int c = 0; c < Channels; ++c)
            *out++ = int16_t(state[c].Sample1);
        // Each byte holds two samples, high nibble first; in stereo the high nibble is the left.
        const uint8_t* end = block + bytes;
        // In mono c stays 0, as (0 + 1) % 1 is 0, and both nibbles follow each other in one
        // channel.
        for (int c = 0; p < end; ++p) {
            *out++ = state[c].Next(*p >> 4);
            c = (c + 1) % Channels;
            *out++ = state[c].Next(*p & 15);
            c = (c + 1) % Channels;
        }
        return true;
    }
};

MMRESULT acmStreamOpen(HACMSTREAM* stream, const WAVEFORMATEX* source, const WAVEFORMATEX* target) {
    if (!stream || !source || !target)
        return MMSYSERR_INVALPARAM;
    *stream = nullptr;
    bool channelsFit = source->nChannels == 1 || source->nChannels == 2;
    // Four extra bytes are the least that hold the coefficient count read below, and the block
    // minimum also keeps BlockAlign from being zero, by which WholeBlocks divides.
    if (source->wFormatTag != WAVE_FORMAT_ADPCM || target->wFormatTag != WAVE_FORMAT_PCM || !channelsFit ||
        target->wBitsPerSample != 16 || target->nChannels != source->nChannels ||
        target->nSamplesPerSec != source->nSamplesPerSec || source->cbSize < 4 ||
        source->nBlockAlign < 7 * source->nChannels)
        return ACMERR_NOTPOSSIBLE;
    const auto* extra = reinterpret_cast<const uint8_t*>(source + 1);
    auto* opened = new TAcmStream;
    opened->Channels = source->nChannels;
    opened->BlockAlign = source->nBlockAlign;
    int count = ReadInt16(extra + 2);
    // Limits the count to the pairs the extra bytes hold: a cbSize of 32 allows (32 - 4) / 4 = 7.
    // Blocks naming a predictor past it fail in DecodeBlock.
    opened->CoefficientCount = std::clamp(count, 0, std::min(kMaxCoefficients, (source->cbSize - 4) / 4));
    for (int i = 0; i < opened->CoefficientCount; ++i) {
        opened->Coefficients[i][0] = ReadInt16(extra + 4 + 4 * i);
        opened->Coefficients[i][1] = ReadInt16(extra + 6 + 4 * i);
    }
    *stream = opened;
    return MMSYSERR_NOERROR;
}

MMRESULT acmStreamClose(HACMSTREAM stream) {
    if (!stream)
        return MMSYSERR_INVALHANDLE;
    delete stream;
    return MMSYSERR_NOERROR;
}

MMRESULT acmStreamSize(HACMSTREAM stream, uint32_t sourceBytes, uint32_t* targetBytes, uint32_t flags) {
    if (!stream)
        return MMSYSERR_INVALHANDLE;
    if (!targetBytes || flags != ACM_STREAMSIZEF_SOURCE)
        return MMSYSERR_INVALPARAM;
    // For mono with 256-byte blocks, 600 bytes are 2 blocks of 500 samples and a rest of 88 bytes
    // giving 164, so 1164 samples or 2328 bytes. A rest shorter than a block header adds nothing.
    int blocks = stream->WholeBlocks(sourceBytes);
    int rest = int(sourceBytes - uint32_t(blocks * stream->BlockAlign));
    int samples = blocks * stream->SamplesIn(stream->BlockAlign) + stream->SamplesIn(rest);
    *targetBytes = uint32_t(samples * stream->Channels * 2);
    return MMSYSERR_NOERROR;
}

MMRESULT acmStreamPrepareHeader(HACMSTREAM stream, ACMSTREAMHEADER* header) {
    if (!stream)
        return MMSYSERR_INVALHANDLE;
    if (!header || header->cbStruct != sizeof(ACMSTREAMHEADER) || (!header->pbSrc && header->cbSrcLength) ||
        (!header->pbDst && header->cbDstLength))
        return MMSYSERR_INVALPARAM;
    // Assigns the whole status, so preparing a header again also clears its done flag.
    header->fdwStatus = ACMSTREAMHEADER_STATUSF_PREPARED;
    return MMSYSERR_NOERROR;
}

MMRESULT acmStreamUnprepareHeader(HACMSTREAM stream, ACMSTREAMHEADER* header) {
    if (!stream)
        return MMSYSERR_INVALHANDLE;
    if (!header || !(header->fdwStatus & ACMSTREAMHEADER_STATUSF_PREPARED))
        return ACMERR_UNPREPARED;
    header->fdwStatus &= ~ACMSTREAMHEADER_STATUSF_PREPARED;
    return MMSYSERR_NOERROR;
}

MMRESULT acmStreamConvert(HACMSTREAM stream, ACMSTREAMHEADER* header, uint32_t flags) {
    if (!stream)
        return MMSYSERR_INVALHANDLE;
    if (!header || !(header->fdwStatus & ACMSTREAMHEADER_STATUSF_PREPARED))
        return ACMERR_UNPREPARED;
    header->cbSrcLengthUsed = 0;
    header->cbDstLengthUsed = 0;
    uint32_t blockBytes = uint32_t(stream->BlockAlign);
    while (header->cbSrcLengthUsed < header->cbSrcLength) {
        uint32_t left = header->cbSrcLength - header->cbSrcLengthUsed;
        uint32_t bytes = std::min(left, blockBytes);
        if (bytes < blockBytes && (flags & ACM_STREAMCONVERTF_BLOCKALIGN))
            break;
        uint32_t outBytes = uint32_t(stream->SamplesIn(int(bytes)) * stream->Channels * 2);
        // Zero output means the rest is shorter than a block header; breaking here also keeps such
        // a rest from DecodeBlock. Blocks are never split to fill a small target.
        if (outBytes == 0 || header->cbDstLength - header->cbDstLengthUsed < outBytes)
            break;
        auto* out = reinterpret_cast<int16_t*>(header->pbDst + header->cbDstLengthUsed);
        // On a bad predictor the lengths used still count the blocks decoded before it, and the
        // done flag is not set by this call.
        if (!stream->DecodeBlock(header->pbSrc + header->cbSrcLengthUsed, int(bytes), out))
            return ACMERR_NOTPOSSIBLE;
        header->cbSrcLengthUsed += bytes;
        header->cbDstLengthUsed += outBytes;
    }
    // Also reached when source bytes remain, so callers compare cbSrcLengthUsed with cbSrcLength.
    header->fdwStatus |= ACMSTREAMHEADER_STATUSF_DONE;
    return MMSYSERR_NOERROR;
}

} // namespace win
