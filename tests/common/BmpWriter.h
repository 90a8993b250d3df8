// A 24-bit bottom-up BMP file of a picture given as a pixel function, for picture fixtures.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

struct BmpPixel {
    uint8_t R = 0, G = 0, B = 0;
};

inline std::string MakeBmp24(int32_t width, int32_t height,
                             const std::function<BmpPixel(int32_t x, int32_t y)>& pixel) {
    // Rows in a BMP file are padded to a multiple of four bytes: a width of 3 gives 9 bytes,
    // rounded up to 12.
    const int32_t stride = (width * 3 + 3) & ~3;
    const uint32_t imageSize = uint32_t(stride * height);
    std::string out;
    // Writes the low byte first, as BMP headers require on any host.
    auto put = [&out](uint32_t value, int bytes) {
        for (int i = 0; i < bytes; ++i)
            out.push_back(char((value >> (8 * i)) & 0xFF));
    };
    out += "BM";
    // 54 is the 14-byte file header plus the 40-byte info header; pixel data starts right after
    // them.
    put(54 + imageSize, 4);
    put(0, 4);
    put(54, 4);
    put(40, 4);
    put(uint32_t(width), 4);
    put(uint32_t(height), 4);
    put(1, 2);
    put(24, 2);
    put(0, 4);
    put(imageSize, 4);
    put(2835, 4);
    put(2835, 4);
    put(0, 4);
    put(0, 4);
    // A positive height in the header means the bottom row comes first.
    for (int32_t y = height - 1; y >= 0; --y) {
        for (int32_t x = 0; x < width; ++x) {
            const BmpPixel p = pixel(x, y);
            out.push_back(char(p.B));
            out.push_back(char(p.G));
            out.push_back(char(p.R));
        }
        out.append(size_t(stride - width * 3), '\0');
    }
    return out;
}
