// Writes small GIF files for tests: global and local colour tables, graphic controls, the
// looping extension, extra extension blocks, interlaced images and a real LZW encoder.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace gifwriter {

// Write turns a File into the bytes of a GIF: header, global table, optional looping block, the
// frames in order and the trailer. For each frame InterlaceRows reorders the rows if asked, Lzw
// compresses the indices and SubBlocks cuts the result into length-prefixed pieces. Numbers are
// cut to the width of their field and not range-checked.
struct Frame {
    int Left = 0, Top = 0, Width = 0, Height = 0;
    std::vector<uint8_t> Indices; // row by row, top row first
    bool Control = true;          // write a graphic control extension
    int Delay = 10;               // hundredths
    int Disposal = 1;
    // A negative value means no transparent index: the flag bit stays clear and the index byte is
    // written as 0.
    int Transparent = -1;
    bool Interlaced = false;
    // When empty, the frame uses the global table, which then also decides its LZW code size.
    std::vector<uint32_t> LocalPalette; // 0xRRGGBB
    std::vector<uint8_t> Before;        // raw blocks written before the frame's control
};

struct File {
    std::string Version = "89a";
    int ScreenWidth = 0, ScreenHeight = 0;
    int Background = 0;
    std::vector<uint32_t> Palette; // global, 0xRRGGBB; sizes 2, 4, ... 256
    int Loop = -1;                 // -1: no looping extension
    std::vector<Frame> Frames;
};

// Low byte first: 400 (0x0190) becomes 0x90, 0x01. Bits above the sixteenth are dropped.
inline void Word(std::vector<uint8_t>& out, int v) {
    out.push_back(uint8_t(v));
    out.push_back(uint8_t(v >> 8));
}

// The smallest exponent, at least 1, whose power of two holds count entries: 2 colours give 1, 5
// give 3, 256 give 8.
inline int TableBits(size_t count) {
    int bits = 1;
    while ((size_t(1) << bits) < count)
        ++bits;
    return bits;
}

// A GIF table can only have a power of two entries, so the rest is filled with black: 5 colours
// are written as 8 entries, 24 bytes.
inline void Table(std::vector<uint8_t>& out, const std::vector<uint32_t>& palette) {
    const size_t count = size_t(1) << TableBits(palette.size());
    for (size_t i = 0; i < count; ++i) {
        const uint32_t c = i < palette.size() ? palette[i] : 0;
        out.push_back(uint8_t(c >> 16));
        out.push_back(uint8_t(c >> 8));
        out.push_back(uint8_t(c));
    }
}

// Variable-width LZW codes as the decoder expects them, packed LSB first.
inline std::vector<uint8_t> Lzw(const std::vector<uint8_t>& indices, int minCodeSize) {
    std::vector<uint8_t> bytes;
    uint32_t acc = 0;
    int accBits = 0;
    const int clear = 1 << minCodeSize;
    int width = minCodeSize + 1;
    // The codes clear and clear + 1 (end of data) are reserved. With minCodeSize 2 they are 4 and
    // 5, the first free code is 6 and codes start 3 bits wide.
    int next = clear + 2;
    auto emit = [&](int code) {
        // New bits go above those still waiting, and whole bytes leave from the bottom. At width
        // 3, code 4 followed by code 1 makes acc 4 | 1 << 3 = 12 with 6 bits waiting, so no byte
        // is written yet.
        acc |= uint32_t(code) << accBits;
        accBits += width;
        while (accBits >= 8) {
            bytes.push_back(uint8_t(acc));
            acc >>= 8;
            accBits -= 8;
        }
    };
    std::map<std::pair<int, uint8_t>, int> table;
    emit(clear);
    // The code of the longest string matched so far; -1 until the first index is read.
    int prefix = -1;
    for (uint8_t index : indices) {
        if (prefix < 0) {
            prefix = index;
            continue;
        }
        auto it = table.find({prefix, index});
        if (it != table.end()) {
            prefix = it->second;
            continue;
        }
        emit(prefix);
        if (next < 4096) {
            table[{prefix, index}] = next++;
            // The decoder adds each entry one code later than this loop, so the width grows only
            // once next has passed the power of two: at width 3, when next becomes 9 and not 8.
            if (next > (1 << width) && width < 12)
                ++width;
        } else {
            // All 4096 codes are taken. The clear code must still go out at the old width, before
            // the width is reset, since the decoder resets only after reading it.
            emit(clear);
            table.clear();
            next = clear + 2;
            width = minCodeSize + 1;
        }
        prefix = index;
    }
    // Empty input has no pending string and gives just the clear and end codes.
    if (prefix >= 0)
        emit(prefix);
    emit(clear + 1);
    if (accBits > 0)
        bytes.push_back(uint8_t(acc));
    return bytes;
}

// A length byte counts at most 255: 300 bytes become blocks of 255 and 45, then the zero that ends
// the chain. Empty data writes only that zero.
inline void SubBlocks(std::vector<uint8_t>& out, const std::vector<uint8_t>& data) {
    for (size_t i = 0; i < data.size(); i += 255) {
        const size_t n = std::min<size_t>(255, data.size() - i);
        out.push_back(uint8_t(n));
        out.insert(out.end(), data.begin() + long(i), data.begin() + long(i + n));
    }
    out.push_back(0);
}

// Indices in row order for an interlaced image: the rows in the four-pass order.
inline std::vector<uint8_t> InterlaceRows(const std::vector<uint8_t>& indices, int width, int height) {
    std::vector<uint8_t> out;
    // For a height of 8 the rows come out as 0, 4, 2, 6, 1, 3, 5, 7.
    for (auto [start, step] : {std::pair{0, 8}, {4, 8}, {2, 4}, {1, 2}})
        for (int y = start; y < height; y += step)
            out.insert(out.end(), indices.begin() + y * width, indices.begin() + (y + 1) * width);
    return out;
}

inline std::vector<uint8_t> Write(const File& file) {
    std::vector<uint8_t> out = {'G', 'I', 'F'};
    out.insert(out.end(), file.Version.begin(), file.Version.end());
    Word(out, file.ScreenWidth);
    Word(out, file.ScreenHeight);
    // Bit 7 announces the table and the low three bits hold its exponent less one: 4 colours give
    // 0x81.
    out.push_back(file.Palette.empty() ? 0 : uint8_t(0x80 | (TableBits(file.Palette.size()) - 1)));
    out.push_back(uint8_t(file.Background));
    out.push_back(0);
    if (!file.Palette.empty())
        Table(out, file.Palette);
    if (file.Loop >= 0) {
        const std::string id = "NETSCAPE2.0";
        out.insert(out.end(), {0x21, 0xFF, 11});
        out.insert(out.end(), id.begin(), id.end());
        out.insert(out.end(), {3, 1});
        Word(out, file.Loop);
        out.push_back(0);
    }
    for (const Frame& f : file.Frames) {
        out.insert(out.end(), f.Before.begin(), f.Before.end());
        if (f.Control) {
            // Disposal starts at bit 2 and bit 0 marks transparency, so disposal 1 with a
            // transparent index gives 5.
            out.insert(out.end(), {0x21, 0xF9, 4, uint8_t((f.Disposal << 2) | (f.Transparent >= 0 ? 1 : 0))});
            Word(out, f.Delay);
            out.push_back(uint8_t(f.Transparent >= 0 ? f.Transparent : 0));
            out.push_back(0);
        }
        out.push_back(0x2C);
        Word(out, f.Left);
        Word(out, f.Top);
        Word(out, f.Width);
        Word(out, f.Height);
        uint8_t packed = f.Interlaced ? 0x40 : 0;
        if (!f.LocalPalette.empty())
            packed |= uint8_t(0x80 | (TableBits(f.LocalPalette.size()) - 1));
        out.push_back(packed);
        if (!f.LocalPalette.empty())
            Table(out, f.LocalPalette);
        const size_t colours = !f.LocalPalette.empty() ? f.LocalPalette.size() : file.Palette.size();
        // GIF does not allow a code size below 2, even for a table of two colours.
        const int minCodeSize = std::max(2, TableBits(colours));
        out.push_back(uint8_t(minCodeSize));
        // Interlacing needs Indices to hold Width * Height entries, because InterlaceRows copies
        // whole rows by offset.
        SubBlocks(out, Lzw(f.Interlaced ? InterlaceRows(f.Indices, f.Width, f.Height) : f.Indices, minCodeSize));
    }
    out.push_back(0x3B);
    return out;
}

// A frame of one colour index over a rectangle.
inline Frame Solid(int left, int top, int width, int height, uint8_t index, int disposal = 1, int delay = 10) {
    Frame f;
    f.Left = left;
    f.Top = top;
    f.Width = width;
    f.Height = height;
    f.Indices.assign(size_t(width * height), index);
    f.Disposal = disposal;
    f.Delay = delay;
    return f;
}

} // namespace gifwriter
