// Picture loading through the loader registry against the plainest work on the same data in the
// same run:
// - a 6000 x 4000 JPEG loaded and asked for level 0 (full size) and level 2 (1/4 scale), against
//   libjpeg decoding the same bytes directly at that scale into a buffer;
// - a 5120 x 2880 JPEG at level 0 against libjpeg decoding into a buffer reused between runs
//   (aim at most 1.1);
// - a 4000 x 3000 own-container picture loaded and asked for level 0, against zlib inflating its
//   payload into a buffer plus a memcpy of the pixels.
// The "ratio" counter is our time divided by the reference's; the aim for the JPEG is at most
// 1.053 (at least 0.95 of libjpeg's own speed).
#include "base/zpUnits.h"
#include "bench/BenchRatio.h"
#include "imaging/ImagingUnits.h"
#include "imaging/winDib.h"
#include "imaging/zvImage.h"
#include "platform/PlatformUnits.h"
#include "tests/imaging/JpegTestUtils.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include <jpeglib.h>
#include <zlib.h>

namespace {

// A smooth picture with grain, compressed about as well as a photograph.
std::vector<uint8_t> PhotoPixels(int w, int h) {
    std::vector<uint8_t> pixels(size_t(w) * size_t(h) * 3);
    std::minstd_rand rng(7);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            uint8_t* p = &pixels[(size_t(y) * size_t(w) + size_t(x)) * 3];
            const int grain = int(rng() % 24);
            p[0] = uint8_t((x * 255 / w + grain) & 0xFF);
            p[1] = uint8_t((y * 255 / h + grain) & 0xFF);
            p[2] = uint8_t(((x + y) * 127 / (w + h) + grain) & 0xFF);
        }
    return pixels;
}

std::vector<uint8_t> PhotoJpeg(int w, int h) {
    const std::vector<uint8_t> pixels = PhotoPixels(w, h);
    JpegFixture fixture;
    fixture.Width = w;
    fixture.Height = h;
    fixture.Quality = 90;
    fixture.Pixel = [&](int x, int y, uint8_t* p) {
        std::memcpy(p, &pixels[(size_t(y) * size_t(w) + size_t(x)) * 3], 3);
    };
    return MakeJpeg(fixture);
}

// libjpeg on its own: the same output colour space and scale, rows into the buffer (grown as needed).
void DecodeInto(const std::vector<uint8_t>& jpeg, int scale, std::vector<uint8_t>& out) {
    jpeg_decompress_struct info{};
    jpeg_error_mgr error{};
    info.err = jpeg_std_error(&error);
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, jpeg.data(), static_cast<unsigned long>(jpeg.size()));
    jpeg_read_header(&info, TRUE);
    info.scale_num = 1;
    info.scale_denom = 1u << scale;
    info.out_color_space = JCS_EXT_BGR;
    info.dct_method = JDCT_ISLOW;
    jpeg_start_decompress(&info);
    const size_t stride = (size_t(info.output_width) * 3 + 3) / 4 * 4;
    out.resize(std::max(out.size(), stride * info.output_height));
    std::vector<JSAMPROW> rows(info.output_height);
    for (size_t y = 0; y < rows.size(); ++y)
        rows[y] = out.data() + y * stride;
    while (info.output_scanline < info.output_height)
        jpeg_read_scanlines(&info, rows.data() + info.output_scanline, info.output_height - info.output_scanline);
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    benchmark::DoNotOptimize(out.data());
}

// A fresh buffer per decode.
void DecodeDirect(const std::vector<uint8_t>& jpeg, int scale) {
    std::vector<uint8_t> out;
    DecodeInto(jpeg, scale, out);
}

TRef<TMemoryStream> StreamOf(const std::vector<uint8_t>& bytes) {
    TRef<TMemoryStream> stream = MakeRef<TMemoryStream>();
    stream->WriteData(bytes.data(), int32_t(bytes.size()));
    return stream;
}

// Loads the picture and asks for the level, freeing everything afterwards.
void LoadLevel(TMemoryStream* stream, const WideString& name, int32_t level) {
    stream->SetPosition(0);
    TRef<TImage> image(LoadImageFromStream(stream, name));
    if (!image)
        std::abort();
    benchmark::DoNotOptimize(image->Store->GetLevelBitmap(level));
}

void BM_JpegLevel(benchmark::State& state) {
    static const std::vector<uint8_t> jpeg = PhotoJpeg(6000, 4000);
    const int32_t level = int32_t(state.range(0));
    TRef<TMemoryStream> stream = StreamOf(jpeg);
    RunAgainst(
        state, [&] { LoadLevel(stream.get(), u"photo.jpg", level); }, [&] { DecodeDirect(jpeg, level); });
}

// A wallpaper at full size against libjpeg decoding into one buffer kept between runs.
void BM_JpegWallpaperLevel0(benchmark::State& state) {
    static const std::vector<uint8_t> jpeg = PhotoJpeg(5120, 2880);
    TRef<TMemoryStream> stream = StreamOf(jpeg);
    std::vector<uint8_t> reused;
    RunAgainst(
        state, [&] { LoadLevel(stream.get(), u"wallpaper.jpg", 0); }, [&] { DecodeInto(jpeg, 0, reused); });
}

std::vector<uint8_t> RawDeflate(const std::vector<uint8_t>& data) {
    z_stream z{};
    deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
    std::vector<uint8_t> out(deflateBound(&z, uLong(data.size())));
    z.next_in = const_cast<Bytef*>(data.data());
    z.avail_in = uInt(data.size());
    z.next_out = out.data();
    z.avail_out = uInt(out.size());
    deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

void PutText(std::vector<uint8_t>& out, const std::string& text) {
    out.push_back(uint8_t(text.size()));
    out.push_back(uint8_t(text.size() >> 8));
    out.insert(out.end(), text.begin(), text.end());
}

struct TContainer {
    std::vector<uint8_t> Bytes;
    size_t PayloadAt = 0;
    size_t BmpSize = 0;
};

// The container of a w x h 32-bit picture.
TContainer MakeContainer(int w, int h) {
    std::vector<uint8_t> rgb = PhotoPixels(w, h);
    TRef<TDibBitmap> bitmap(CreateDibBitmap(w, h, 32));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const uint8_t* p = &rgb[(size_t(y) * size_t(w) + size_t(x)) * 3];
            bitmap->Line32(y)[x] = {p[0], p[1], p[2], 255};
        }
    TRef<TMemoryStream> bmp = MakeRef<TMemoryStream>();
    bitmap->DIB->SaveToStream(bmp.get());
    TContainer c;
    c.BmpSize = size_t(bmp->GetSize());
    c.Bytes = {'Z', 'V', 'G', 'F', 4, 0};
    for (const std::string& text :
         {std::string("File"), std::string("photo.png"), std::string("Width"), std::to_string(w), std::string("Height"),
          std::to_string(h), std::string("OriginalSize"), std::to_string(c.BmpSize)})
        PutText(c.Bytes, text);
    c.PayloadAt = c.Bytes.size();
    std::vector<uint8_t> payload = RawDeflate({bmp->Memory(), bmp->Memory() + bmp->GetSize()});
    c.Bytes.insert(c.Bytes.end(), payload.begin(), payload.end());
    return c;
}

// zlib inflating the payload into a buffer of the BMP's size, then a copy of the pixels.
void InflateAndCopy(const TContainer& container, size_t pixels) {
    std::vector<uint8_t> bmp(container.BmpSize), copy(pixels);
    z_stream z{};
    inflateInit2(&z, -MAX_WBITS);
    z.next_in = const_cast<Bytef*>(container.Bytes.data() + container.PayloadAt);
    z.avail_in = uInt(container.Bytes.size() - container.PayloadAt);
    z.next_out = bmp.data();
    z.avail_out = uInt(bmp.size());
    inflate(&z, Z_FINISH);
    inflateEnd(&z);
    std::memcpy(copy.data(), bmp.data() + (bmp.size() - pixels), pixels);
    benchmark::DoNotOptimize(copy.data());
}

void BM_GfxContainerLevel0(benchmark::State& state) {
    constexpr int kWidth = 4000, kHeight = 3000;
    static const TContainer container = MakeContainer(kWidth, kHeight);
    TRef<TMemoryStream> stream = StreamOf(container.Bytes);
    RunAgainst(
        state, [&] { LoadLevel(stream.get(), u"photo.png", 0); },
        [&] { InflateAndCopy(container, size_t(kWidth) * kHeight * 4); });
}

BENCHMARK(BM_JpegLevel)->Arg(0)->Arg(2)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_JpegWallpaperLevel0)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GfxContainerLevel0)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    return RunBenchmarks(argc, argv, {BaseUnits(), PlatformUnits(), ImagingUnits()});
}
