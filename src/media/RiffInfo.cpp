/*
 * Fills a TMediaInfo from the chunks of a WAVE stream. Parse checks the form type, has ReadFormat
 * read the format chunk and then looks for the data chunk behind it, so the two must come in that
 * order. MPEG audio is handed to TMpegInfo, and the data chunk is then not looked for. The
 * stream's position is moved along the way and not restored.
 */
#include "media/RiffInfo.h"

#include "media/MpegInfo3.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// A walk ends after this many chunks, however the sizes read.
constexpr int kMaxChunks = 65536;
constexpr int kAdpcmExtraBytes = 32;

int64_t ReadAt(TStream* stream, int64_t position, void* buffer, int64_t count) {
    StreamWrapper()->Seek(stream, win::kStreamSeekSet, position);
    return StreamWrapper()->Read(stream, buffer, count);
}

} // namespace

bool TRiffInfo::Parse(TStream* stream, TMediaInfo& info) {
    FStream = stream;
    FSize = StreamWrapper()->Size(stream);
    char form[4];
    if (ReadAt(stream, 8, form, 4) < 4 || std::memcmp(form, "WAVE", 4) != 0)
        return false;
    int64_t position = 12, body = 0;
    uint32_t size = 0;
    if (!FindChunk("fmt ", position, body, size) || !ReadFormat(body, size, info))
        return false;
    if (info.Kind == mkMPEG)
        return true;
    if (!FindChunk("data", position, body, size))
        return false;
    info.DataOffset = uint32_t(body);
    // A size reaching past the end of the stream is cut to what is there. ReadFormat has ruled out
    // a byte rate of zero, by which the duration is divided; 352800 bytes at 176400 a second give
    // 2000 ms.
    info.DataSize = uint32_t(std::min<int64_t>(size, FSize - body));
    info.Duration = uint32_t(std::nearbyint(double(info.DataSize) / info.Format.nAvgBytesPerSec * 1000));
    return true;
}

bool TRiffInfo::FindChunk(const char* id, int64_t& position, int64_t& body, uint32_t& size) {
    for (int i = 0; i < kMaxChunks && position < FSize; ++i) {
        uint8_t header[8];
        if (ReadAt(FStream, position, header, 8) < 8)
            return false;
        uint32_t chunkSize;
        std::memcpy(&chunkSize, header + 4, 4);
        // position moves behind the chunk even on a match, so the next search goes on from there:
        // a chunk at 12 with 17 bytes has its body at 20 and its successor at 38.
        body = position + 8;
        // Chunks are word aligned: an odd size is followed by a pad byte.
        position = body + chunkSize + (chunkSize & 1);
        if (std::memcmp(header, id, 4) == 0) {
            size = chunkSize;
            return true;
        }
    }
    return false;
}

bool TRiffInfo::ReadFormat(int64_t body, uint32_t size, TMediaInfo& info) {
    win::WAVEFORMATEX format;
    if (size < 16 || ReadAt(FStream, body, &format, 16) < 16)
        return false;
    format.cbSize = 0;
    if (format.nAvgBytesPerSec == 0 || format.nBlockAlign == 0 || format.nChannels == 0)
        return false;
    switch (format.wFormatTag) {
    case win::WAVE_FORMAT_PCM:
    case win::WAVE_FORMAT_IEEE_FLOAT:
        break;
    case win::WAVE_FORMAT_ADPCM:
        format.cbSize = kAdpcmExtraBytes;
        // The coefficients follow the 16 fixed bytes and the 2-byte cbSize, so the chunk needs at
        // least 50 bytes.
        if (size < 18 + kAdpcmExtraBytes ||
            ReadAt(FStream, body + 18, info.ExtraFormat, kAdpcmExtraBytes) < kAdpcmExtraBytes)
            return false;
        break;
    case win::WAVE_FORMAT_MPEGLAYER3: {
        TMpegInfo mpeg;
        if (!mpeg.Parse(FStream, info, format.nAvgBytesPerSec * 8))
            return false;
        info.RiffMpeg = 1;
        return true;
    }
    default:
        return false;
    }
    // The PCM, ADPCM and float tags 1, 2 and 3 equal their TMediaKind values, so the cast holds
    // for the tags that get here.
    info.Kind = TMediaKind(format.wFormatTag);
    info.Format = format;
    return true;
}
