// JPEG files made in the tests with libjpeg's compressor.
#pragma once

#include <cstddef>
#include <cstdio>

#include <jpeglib.h>

#include <cstdint>
#include <cstdlib>
#include <functional>
#include <vector>

struct JpegFixture {
    int Width = 64;
    int Height = 48;
    bool Grey = false;
    bool Progressive = false;
    int Quality = 95;
    std::vector<std::vector<uint8_t>> App2; // payloads of APP2 segments, in order
    // The blue, green, red (or grey) bytes of pixel (x, y).
    std::function<void(int x, int y, uint8_t* pixel)> Pixel = [](int x, int y, uint8_t* p) {
        p[0] = uint8_t(x * 4);
        p[1] = uint8_t(y * 5);
        p[2] = 200;
    };
};

inline std::vector<uint8_t> MakeJpeg(const JpegFixture& fixture) {
    jpeg_compress_struct info{};
    jpeg_error_mgr error{};
    // The standard handler's fatal error exit prints a message and ends the process, so the
    // libjpeg calls below return only on success and their results need no check.
    info.err = jpeg_std_error(&error);
    jpeg_create_compress(&info);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    // libjpeg allocates the output with malloc and replaces it as it grows. The two variables are
    // final only after jpeg_finish_compress, and the block is then ours to free.
    jpeg_mem_dest(&info, &buffer, &size);
    info.image_width = JDIMENSION(fixture.Width);
    info.image_height = JDIMENSION(fixture.Height);
    info.input_components = fixture.Grey ? 1 : 3;
    info.in_color_space = fixture.Grey ? JCS_GRAYSCALE : JCS_EXT_BGR;
    // The defaults depend on the input colour space and overwrite quality and scan settings, so
    // this call stands between the two groups.
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, fixture.Quality, TRUE);
    if (fixture.Progressive)
        jpeg_simple_progression(&info);
    jpeg_start_compress(&info, TRUE);
    // Extra markers are legal only after jpeg_start_compress and before the first scanline, which
    // puts them ahead of the frame header.
    for (const auto& payload : fixture.App2)
        jpeg_write_marker(&info, JPEG_APP0 + 2, payload.data(), unsigned(payload.size()));
    std::vector<uint8_t> row(size_t(fixture.Width) * size_t(info.input_components));
    while (info.next_scanline < info.image_height) {
        for (int x = 0; x < fixture.Width; ++x)
            fixture.Pixel(x, int(info.next_scanline), row.data() + x * info.input_components);
        JSAMPROW rows[1] = {row.data()};
        jpeg_write_scanlines(&info, rows, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    std::vector<uint8_t> bytes(buffer, buffer + size);
    std::free(buffer);
    return bytes;
}

// The offset of the first marker 0xFF code, or -1.
inline long FindMarker(const std::vector<uint8_t>& bytes, uint8_t code, size_t from = 2) {
    // Writing the bound as i + 1 keeps an empty vector from underflowing; the default start skips
    // the two SOI bytes.
    for (size_t i = from; i + 1 < bytes.size(); ++i)
        if (bytes[i] == 0xFF && bytes[i + 1] == code)
            return long(i);
    return -1;
}
