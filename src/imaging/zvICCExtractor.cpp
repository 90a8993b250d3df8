/*
 * Walks the marker segments of a JPEG stream from its start and returns the ICC profile bytes held
 * in the first APP2 segment. ExtractJpegIccProfile drives the loop, while the helpers read one
 * byte, one marker or one payload and leave the stream just past what they read. Malformed or
 * truncated data ends the scan with an empty result.
 */
#include "imaging/zvICCExtractor.h"

#include "base/zvFileStream.h"
#include "base/zvLog.h"

namespace {

constexpr uint8_t kSOI = 0xD8, kSOS = 0xDA, kAPP2 = 0xE2;
constexpr int32_t kIccChunkHeader = 14;

bool NextByte(TStream* stream, uint8_t& value) {
    return stream->Read(&value, 1, 1, 0) == 1;
}

bool HasLength(uint8_t marker) {
    return (marker >= 0xC0 && marker <= 0xCF) || (marker >= 0xDA && marker <= 0xDD) ||
           (marker >= 0xE0 && marker <= 0xEF) || marker == 0xFE;
}

// The payload size after a marker with a length field; a length below 2 is refused (-1).
int64_t PayloadSize(TStream* stream) {
    uint8_t bytes[2];
    if (stream->Read(bytes, 2, 2, 0) != 2)
        return 0;
    // The length is big-endian and counts its own two bytes: 00 10 gives 16, so 14 payload bytes
    // remain.
    const int32_t length = bytes[0] << 8 | bytes[1];
    return length < 2 ? -1 : length - 2;
}

TByteString ReadIccPayload(TStream* stream, int64_t size) {
    // At least one profile byte must follow the chunk header, so the smallest size accepted is 15.
    if (size < kIccChunkHeader + 1 || size > stream->GetRemaining())
        return {};
    TDynByteArray bytes(static_cast<size_t>(size));
    if (stream->Read(bytes.data(), int32_t(size), int32_t(size), 0) != size)
        return {};
    bytes.erase(bytes.begin(), bytes.begin() + kIccChunkHeader);
    return TByteString(std::move(bytes));
}

// The marker after 0xFF; repeated 0xFF bytes are logged and skipped. False at the stream's end.
bool ReadMarker(TStream* stream, uint8_t& marker) {
    if (!NextByte(stream, marker))
        return false;
    while (marker == 0xFF) {
        GetLog()->Write(u"Error: duplicate $FF encountered at " + IntToStr(int32_t(stream->GetPosition() - 1)));
        if (!NextByte(stream, marker))
            return false;
    }
    return true;
}

} // namespace

TByteString ExtractJpegIccProfile(TStream* stream) {
    if (stream->GetSize() > kMaxIccScanSize)
        return {};
    stream->SetPosition(0);
    bool started = false;
    for (;;) {
        uint8_t lead, marker;
        if (!NextByte(stream, lead)) {
            GetLog()->Write(u"Jpeg Marker expected");
            return {};
        }
        if (lead != 0xFF) {
            GetLog()->Write(u"Error: marker expected at " + IntToStr(int32_t(stream->GetPosition() - 1)));
            return {};
        }
        if (!ReadMarker(stream, marker) || marker == 0)
            return {};
        // The first marker must be SOI, which has no length field, so the loop goes straight on to
        // the next marker.
        if (!started) {
            if (marker != kSOI)
                return {};
            started = true;
            continue;
        }
        const int64_t size = HasLength(marker) ? PayloadSize(stream) : 0;
        if (size < 0)
            return {};
        if (marker == kAPP2)
            return ReadIccPayload(stream, size);
        // Compressed image data follows the scan header, so the walk from marker to marker cannot
        // go on past it.
        if (marker == kSOS)
            return {};
        // PayloadSize has already consumed the length bytes, so adding the payload size lands on
        // the next segment's 0xFF.
        stream->SetPosition(stream->GetPosition() + size);
    }
}

TByteString ReadJpegIccProfile(TStream* stream, const WideString& fileName) {
    if (stream)
        return ExtractJpegIccProfile(stream);
    TRef<TFileStream> file(OpenFileRead(fileName));
    return file ? ExtractJpegIccProfile(file.get()) : TByteString();
}
