// Builders of WAVE and MPEG bytes, memory streams over them, and the files made at build time.
#pragma once

#include "base/zvStream.h"
#include "media/MusicTypes.h"

#include <cstdint>
#include <fstream>
#include <initializer_list>
#include <string>
#include <vector>

namespace media_test {

// VRX_MEDIA_FIXTURES must be defined by the build as the directory's path, without a closing
// slash.
inline std::string Fixture(const std::string& name) {
    return std::string(VRX_MEDIA_FIXTURES) + "/" + name;
}

inline WideString FixtureName(const std::string& name) {
    return OSTextToWide(Fixture(name));
}

// Binary mode keeps line ends as they are. A file that cannot be opened gives an empty string, not
// an error.
inline std::string ReadFileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Low byte first whatever the host's byte order: 0x1234 becomes 34 12.
inline std::string U16(uint16_t v) {
    return std::string{char(v & 0xFF), char(v >> 8)};
}
inline std::string U32(uint32_t v) {
    return U16(uint16_t(v)) + U16(uint16_t(v >> 16));
}
inline std::string U32BE(uint32_t v) {
    return std::string{char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
}

// A chunk with its pad byte when the size is odd.
inline std::string Chunk(const std::string& id, const std::string& body) {
    // The size field leaves the pad byte out: a body of 3 bytes says 3 but takes 4. The pad is not
    // zero, so reading it as part of the next chunk id shows up.
    return id + U32(uint32_t(body.size())) + body + (body.size() % 2 ? std::string(1, '\x7F') : "");
}

inline std::string Riff(std::initializer_list<std::string> chunks) {
    std::string body = "WAVE";
    for (const std::string& chunk : chunks)
        body += chunk;
    // The size counts "WAVE" and the chunks but not the first 8 bytes, so it is the file length
    // less 8.
    return "RIFF" + U32(uint32_t(body.size())) + body;
}

inline std::string Fmt(uint16_t tag, uint16_t channels, uint32_t rate, uint16_t bits, const std::string& extra = "") {
    uint16_t align = uint16_t(channels * bits / 8);
    std::string body = U16(tag) + U16(channels) + U32(rate) + U32(rate * align) + U16(align) + U16(bits);
    // Without extra data the body stays at 16 bytes and has no extra-size field.
    if (!extra.empty())
        body += U16(uint16_t(extra.size())) + extra;
    return Chunk("fmt ", body);
}

// Four header bytes: versionBits 3 MPEG-1, 2 MPEG-2; layerBits 1 Layer III; mode 3 mono.
inline std::string MpegHeader(int versionBits, int layerBits, int bitRateIndex, int rateIndex, int padding = 0,
                              int mode = 0) {
    // For 3, 1, 9, 0 the bytes are FF FB 90 00; the lowest bit of the second says that no checksum
    // follows.
    return std::string{char(0xFF), char(0xE0 | versionBits << 3 | layerBits << 1 | 1),
                       char(bitRateIndex << 4 | rateIndex << 2 | padding << 1), char(mode << 6)};
}

// MPEG-1 Layer III, 128 kbit/s, 44100 Hz, stereo: 417 bytes, 418 with padding.
inline std::string Mpeg1Frame128(int padding = 0) {
    std::string frame = MpegHeader(3, 1, 9, 0, padding);
    frame.resize(size_t(417 + padding), '\0');
    return frame;
}

inline std::string Frames128(int count) {
    std::string bytes;
    for (int i = 0; i < count; ++i)
        bytes += Mpeg1Frame128();
    return bytes;
}

inline std::string Id3v2(uint32_t size) {
    std::string tag = "ID3";
    // The list form keeps the two zero bytes, which would end a plain string literal.
    tag += std::string{4, 0, 0};
    // Seven bits go into each byte, highest first, so 4096 becomes 00 00 20 00.
    for (int shift = 21; shift >= 0; shift -= 7)
        tag += char((size >> shift) & 0x7F);
    return tag + std::string(size, '\0');
}

inline TRef<TMemoryStream> MemoryStream(const std::string& bytes) {
    TRef<TMemoryStream> stream = MakeRef<TMemoryStream>();
    stream->WriteData(bytes.data(), int32_t(bytes.size()));
    // Writing leaves the position at the end, where a reader would find nothing.
    stream->SetPosition(0);
    return stream;
}

inline std::vector<int16_t> Samples(const uint8_t* bytes, size_t count) {
    // The count is in bytes; an odd last byte is dropped.
    std::vector<int16_t> samples(count / 2);
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = int16_t(uint16_t(bytes[2 * i] | bytes[2 * i + 1] << 8));
    return samples;
}

} // namespace media_test
