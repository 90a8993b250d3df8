/*
 * Finds the first MPEG audio frame in a stream, works out duration and frame sizes from it, and
 * seeks by time. Parse skips a leading ID3v2 tag, scans for two chained frame headers, then reads
 * a Xing or VBRI header if the first frame holds one. Its results go into TMediaInfo, which
 * SeekTime later needs to turn milliseconds into a byte position. The block reader and
 * ReadVbrHeader move the same stream, so each seeks before it reads.
 */
#include "media/MpegInfo3.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace {

// kbit/s by [MPEG-1 or not][layer - 1][index].
constexpr int16_t kBitRates[2][3][16] = {
    {{0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256, 0},
     {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0},
     {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0}},
    {{0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448, 0},
     {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384, 0},
     {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0}},
};

// Hz by [version bits][index].
constexpr int32_t kSampleRates[4][3] = {{11025, 12000, 8000}, {0, 0, 0}, {22050, 24000, 16000}, {44100, 48000, 32000}};

constexpr int kVbrProbeBytes = 1729;
constexpr int kId3v1Length = 128;
constexpr double kDefaultMsPerFrame = 26.0;

uint32_t BigEndian32(const uint8_t* p) {
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

// Reads a stream through the gateway in blocks, so that scanning byte by byte stays cheap.
class TStreamWindow {
public:
    explicit TStreamWindow(TStream* stream) : FStream(stream), FSize(StreamWrapper()->Size(stream)) {}

    int64_t Size() const { return FSize; }

    // count bytes at position, or nullptr when the stream holds fewer.
    const uint8_t* At(int64_t position, int count) {
        if (position < 0 || position + count > FSize)
            return nullptr;
        // A request that runs past the loaded block reloads from its own position. The returned
        // pointer is therefore good only until the next call.
        if (position < FStart || position + count > FStart + int64_t(FBytes.size()))
            Load(position);
        return position + count <= FStart + int64_t(FBytes.size()) ? FBytes.data() + (position - FStart) : nullptr;
    }

    bool HeaderAt(int64_t position, TMpegHeader& header) {
        const uint8_t* bytes = At(position, 4);
        return bytes && ParseMpegHeader(bytes, header);
    }

private:
    static constexpr int64_t kBlock = 65536;

    void Load(int64_t position) {
        FStart = position;
        FBytes.resize(size_t(std::min(kBlock, FSize - position)));
        StreamWrapper()->Seek(FStream, win::kStreamSeekSet, position);
        // Shrinks to what was really read, so that At can detect a short read.
        FBytes.resize(size_t(StreamWrapper()->Read(FStream, FBytes.data(), int64_t(FBytes.size()))));
    }

    TStream* FStream;
    int64_t FSize;
    int64_t FStart = 0;
    std::vector<uint8_t> FBytes;
};

// A frame whose successor one frame length further on is a valid header too.
bool IsFrameChain(TStreamWindow& window, int64_t position, TMpegHeader& header) {
    // Sync bits also turn up by chance in other data, so one valid header is not enough. A frame
    // of 417 bytes at 0 must be followed by a header at 417.
    TMpegHeader next;
    return window.HeaderAt(position, header) && window.HeaderAt(position + header.FrameLength, next);
}

// The tag follows the 4-byte header and the side information: 32 bytes for MPEG-1 stereo, 17 for
// MPEG-1 mono or lower-rate stereo, 9 for lower-rate mono.
int XingOffset(const TMpegHeader& header) {
    bool mono = header.ChannelMode == 3;
    if (header.IsMpeg1())
        return mono ? 21 : 36;
    return mono ? 13 : 21;
}

constexpr int kVbriOffset = 36;

} // namespace

// Needs four readable bytes. The caller's header is written only on success.
bool ParseMpegHeader(const uint8_t* bytes, TMpegHeader& header) {
    if (bytes[0] != 0xFF || bytes[1] < 0xE0)
        return false;
    TMpegHeader h;
    std::memcpy(h.Bytes, bytes, 4);
    h.Version = (bytes[1] >> 3) & 3;
    int layerBits = (bytes[1] >> 1) & 3;
    h.Protection = bytes[1] & 1;
    h.BitRateIndex = bytes[2] >> 4;
    h.SampleRateIndex = (bytes[2] >> 2) & 3;
    h.Padding = (bytes[2] >> 1) & 1;
    h.Private = bytes[2] & 1;
    h.ChannelMode = bytes[3] >> 6;
    h.ModeExtension = (bytes[3] >> 4) & 3;
    h.Copyright = (bytes[3] >> 3) & 1;
    h.Original = (bytes[3] >> 2) & 1;
    h.Emphasis = bytes[3] & 3;
    // Rejects reserved values and the bit-rate indexes without a table rate. This also keeps the
    // lookups in range and the sample rate, a divisor below, above zero.
    if (h.Version == 1 || layerBits == 0 || h.BitRateIndex == 0 || h.BitRateIndex == 15 || h.SampleRateIndex == 3 ||
        h.Emphasis == 2)
        return false;
    h.Layer = 4 - layerBits;
    h.BitRate = kBitRates[h.IsMpeg1()][h.Layer - 1][h.BitRateIndex];
    h.SampleRate = kSampleRates[h.Version][h.SampleRateIndex];
    int bitsPerSecond = h.BitRate * 1000;
    if (h.Layer == 1) {
        h.FrameLength = (12 * bitsPerSecond / h.SampleRate + h.Padding) * 4;
        h.SamplesPerFrame = 384;
    } else {
        int coefficient = h.Layer == 3 && !h.IsMpeg1() ? 72 : 144;
        // MPEG-1 Layer III at 128 kbit/s and 44100 Hz: 144 * 128000 / 44100 gives 417, or 418 with
        // padding.
        h.FrameLength = coefficient * bitsPerSecond / h.SampleRate + h.Padding;
        h.SamplesPerFrame = 8 * coefficient;
    }
    header = h;
    return true;
}

int64_t Id3v2Length(const uint8_t* first10) {
    if (std::memcmp(first10, "ID3", 3) != 0 || first10[3] == 0xFF || first10[4] == 0xFF)
        return 0;
    int64_t size = 0;
    for (int i = 6; i < 10; ++i) {
        // Size bytes carry seven bits each, so 0, 0, 2, 1 means 257 and a result of 267 with the
        // tag header. A set top bit makes the size invalid, and only the ten header bytes are
        // skipped.
        if (first10[i] & 0x80)
            return 10;
        size = size << 7 | first10[i];
    }
    return size + 10;
}

// A bitRate of at least 1000 bits per second replaces the header's rate in the durations, except
// when a VBR frame count is known.
bool TMpegInfo::Parse(TStream* stream, TMediaInfo& info, uint32_t bitRate) {
    TStreamWindow window(stream);
    int64_t size = window.Size();
    const uint8_t* start = window.At(0, 10);
    int64_t position = start ? Id3v2Length(start) : 0;
    while (!IsFrameChain(window, position, Header)) {
        if (!window.At(position, 4))
            return false;
        ++position;
    }
    FirstFrame = position;
    AudioBytes = size - FirstFrame;
    // Relies on Header and FirstFrame, both settled by the scan above.
    ReadVbrHeader(stream);
    // A file shorter than 128 bytes gives a negative position, for which At returns nullptr.
    const uint8_t* tail = window.At(size - kId3v1Length, 3);
    if (tail && std::memcmp(tail, "TAG", 3) == 0)
        AudioBytes = std::max<int64_t>(AudioBytes - kId3v1Length, 0);

    bool vbrFrames = Vbr.Found && Vbr.Frames > 0;
    if (vbrFrames) {
        // 1000 frames of 1152 samples at 44100 Hz give 26122 ms.
        double ms = std::nearbyint(double(Header.SamplesPerFrame) * Vbr.Frames / Header.SampleRate * 1000);
        info.Duration = uint32_t(std::min(ms, double(UINT32_MAX)));
        info.FileDuration = info.Duration;
    } else {
        int64_t kbps = bitRate / 1000 > 0 ? bitRate / 1000 : Header.BitRate;
        // Bits divided by kbit/s are milliseconds: 1000000 bytes at 128 give 62500.
        info.Duration = uint32_t(AudioBytes * 8 / kbps);
        info.FileDuration = uint32_t(size * 8 / kbps);
    }
    info.Kind = mkMPEG;
    info.DataOffset = uint32_t(FirstFrame);
    info.DataSize = uint32_t(AudioBytes);
    info.Format = win::PcmFormat(uint16_t(Header.Channels()), uint32_t(Header.SampleRate), 16);
    info.Vbr = Vbr.Found ? -1 : 0;
    info.LargestFrame = uint32_t(Header.FrameLength);
    if (vbrFrames)
        info.MsPerFrame = double(info.Duration) / Vbr.Frames;
    else if (Vbr.Found || AudioBytes == 0)
        info.MsPerFrame = kDefaultMsPerFrame;
    else {
        TMpegHeader frame;
        int64_t at = FirstFrame;
        // Padding makes frames differ by a byte, so up to three are measured to find the longer
        // length.
        for (int i = 0; i < 3 && window.HeaderAt(at, frame); ++i, at += frame.FrameLength)
            info.LargestFrame = std::max(info.LargestFrame, uint32_t(frame.FrameLength));
        info.MsPerFrame = double(info.Duration) / double(AudioBytes) * info.LargestFrame;
    }
    return true;
}

void TMpegInfo::ReadVbrHeader(TStream* stream) {
    uint8_t bytes[kVbrProbeBytes];
    StreamWrapper()->Seek(stream, win::kStreamSeekSet, FirstFrame);
    int length = int(StreamWrapper()->Read(stream, bytes, kVbrProbeBytes));
    Vbr = TVbrHeader();
    // Checks offsets against the bytes actually read, as the file may end inside the probe.
    auto has = [&](int offset, int count) { return offset + count <= length; };
    int xing = XingOffset(Header);
    if (has(xing, 8) && std::memcmp(bytes + xing, "Xing", 4) == 0) {
        uint32_t flags = BigEndian32(bytes + xing + 4);
        int at = xing + 8;
        // Optional fields are stored back to back, so the calls must keep this order. With all
        // four flags and the tag at 36, they start at 44, 48, 52 and 152, and the encoder name at
        // 156.
        auto field = [&](uint32_t flag, int width) {
            int offset = at;
            if (flags & flag)
                at += width;
            return (flags & flag) && has(offset, width) ? offset : -1;
        };
        int frames = field(1, 4), count = field(2, 4);
        // The result is not needed, but the call steps over the 100-byte table.
        field(4, 100);
        int quality = field(8, 4);
        Vbr.Frames = frames >= 0 ? BigEndian32(bytes + frames) : 0;
        Vbr.Bytes = count >= 0 ? BigEndian32(bytes + count) : 0;
        Vbr.Quality = quality >= 0 ? bytes[quality + 3] : 0;
        if (has(at, 8))
            std::memcpy(Vbr.Encoder, bytes + at, 8);
        std::memcpy(Vbr.Tag, "Xing", 4);
        Vbr.Found = true;
    } else if (has(kVbriOffset, 18) && std::memcmp(bytes + kVbriOffset, "VBRI", 4) == 0) {
        const uint8_t* vbri = bytes + kVbriOffset;
        Vbr.Quality = vbri[9];
        Vbr.Bytes = BigEndian32(vbri + 10);
        Vbr.Frames = BigEndian32(vbri + 14);
        std::memcpy(Vbr.Tag, "VBRI", 4);
        Vbr.Found = true;
    }
}

// Leaves the stream at a frame near ms and returns the requested time minus the time reached,
// usually zero or negative.
int32_t TMpegInfo::SeekTime(TStream* stream, int32_t ms, const TMediaInfo& info) {
    TStreamWindow window(stream);
    int64_t position = info.DataOffset;
    double remaining = 0;
    TMpegHeader header;
    if (info.Vbr) {
        if (ms >= info.MsPerFrame) {
            remaining = ms;
            // Walks frame by frame from the start of the data. For 100 ms at 26 ms a frame it
            // passes four frames and returns -4.
            while (remaining > 0 && window.At(position, 4)) {
                if (window.HeaderAt(position, header)) {
                    position += header.FrameLength;
                    remaining -= info.MsPerFrame;
                } else
                    ++position;
            }
        }
    } else if (info.Duration > 0 && info.LargestFrame > 0) {
        // Constant bit rate allows a direct jump: 1000000 bytes over 62500 ms put 1000 ms at byte
        // 16000 of the data.
        position += int64_t(std::nearbyint(double(info.DataSize) / info.Duration * ms));
        int64_t target = position;
        int largest = int(info.LargestFrame);
        // Accepting just the two lengths that padding produces filters out chance headers.
        while (window.At(position, 4) && !(IsFrameChain(window, position, header) &&
                                           (header.FrameLength == largest || header.FrameLength == largest - 1)))
            ++position;
        remaining = -(double(position - target) / largest * info.MsPerFrame);
    }
    StreamWrapper()->Seek(stream, win::kStreamSeekSet, std::min(position, window.Size()));
    return int32_t(std::nearbyint(remaining));
}
