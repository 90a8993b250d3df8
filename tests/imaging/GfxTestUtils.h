// Containers of the own picture format made in the tests: BMP files from the DIB writer, raw
// deflate through zlib, the key/value header.
#pragma once

#include "imaging/winDib.h"
#include "tests/imaging/LoaderTestUtils.h"

#include <zlib.h>

#include <string>
#include <utility>

inline std::vector<uint8_t> RawDeflate(const std::vector<uint8_t>& data) {
    z_stream z{};
    EXPECT_EQ(deflateInit2(&z, Z_BEST_SPEED, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY), Z_OK);
    std::vector<uint8_t> out(deflateBound(&z, uLong(data.size())));
    z.next_in = const_cast<Bytef*>(data.data());
    z.avail_in = uInt(data.size());
    z.next_out = out.data();
    z.avail_out = uInt(out.size());
    EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

// The BMP file of a 32-bit DIB whose top-down pixel (x, y) is f(x, y) (A R G B).
template <class F> std::vector<uint8_t> Bmp32(int32_t w, int32_t h, F f) {
    TRef<TDibBitmap> bitmap(CreateDibBitmap(w, h, 32));
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) {
            uint32_t c = f(x, y);
            bitmap->Line32(y)[x] = {uint8_t(c), uint8_t(c >> 8), uint8_t(c >> 16), uint8_t(c >> 24)};
        }
    TRef<TMemoryStream> stream = MakeRef<TMemoryStream>();
    bitmap->DIB->SaveToStream(stream.get());
    return BytesOf(stream.get());
}

using GfxFields = std::vector<std::pair<std::string, std::string>>;

inline void PutGfxString(std::vector<uint8_t>& out, const std::string& s) {
    out.push_back(uint8_t(s.size()));
    out.push_back(uint8_t(s.size() >> 8));
    out.insert(out.end(), s.begin(), s.end());
}

inline GfxFields GfxHeader(int32_t w, int32_t h) {
    return {{"File", "C:\\pics\\p.png"},
            {"Width", std::to_string(w)},
            {"Height", std::to_string(h)},
            {"OriginalSize", "1234"}};
}

inline std::vector<uint8_t> GfxContainer(const GfxFields& fields, const std::vector<uint8_t>& payload) {
    std::vector<uint8_t> out = {'Z', 'V', 'G', 'F', uint8_t(fields.size()), uint8_t(fields.size() >> 8)};
    for (const auto& [key, value] : fields) {
        PutGfxString(out, key);
        PutGfxString(out, value);
    }
    out.insert(out.end(), payload.begin(), payload.end());
    return out;
}
