// Animated GIFs and PNG pictures against the plainest work on the same bytes in the same run:
// - a 640 x 480 GIF of 100 frames played through the frame source, every frame composed and
//   drawn into a 24-bit bitmap, against giflib decoding all frames and composing them onto a
//   canvas (aim: ratio at most 1.3);
// - a 1920 x 1080 PNG loaded through the image-library plug-in and asked for level 0, against
//   libpng reading the same rows with the same transformations (aim: ratio at most 1.05).
#include "bench/BenchRatio.h"
#include "imaging/ImagingUnits.h"
#include "imaging/SysBitmap.h"
#include "imaging/zvImageLib.h"
#include "imaging/zvPixelFormat.h"
#include "imaging/zvVideoSource.h"
#include "platform/PlatformUnits.h"
#include "tests/common/GifWriter.h"

#include <benchmark/benchmark.h>
#include <gif_lib.h>
#include <png.h>

#include <cstring>
#include <random>
#include <vector>

namespace {

// Both inputs are generated in memory once, before anything is timed. Each benchmark then hands
// RunAgainst two callables: one goes through the program's own stream, frame source or image
// loader, the other calls giflib or libpng directly, fed by callbacks that advance a
// TMemoryReader. Every run starts from the compressed bytes with new buffers, so allocation counts
// on both sides. main must register the PNG library before the benchmarks run, because LoadOurs
// relies on it.
constexpr int kGifWidth = 640, kGifHeight = 480, kGifFrames = 100;

// A moving gradient with a changing box per frame, as a screen recording would hold.
const std::vector<uint8_t>& AnimatedGif() {
    static const std::vector<uint8_t> bytes = [] {
        gifwriter::File f;
        f.ScreenWidth = kGifWidth;
        f.ScreenHeight = kGifHeight;
        f.Loop = 0;
        // Entry 63 is 0x3F7EBD. Only entry 255 outgrows 24 bits, at 0x010100FD, and the mask cuts
        // it to 0x0100FD.
        for (uint32_t i = 0; i < 256; ++i)
            f.Palette.push_back((i * 0x010203u) & 0xFFFFFF);
        for (int k = 0; k < kGifFrames; ++k) {
            gifwriter::Frame frame = gifwriter::Solid(0, 0, kGifWidth, kGifHeight, 0, 1, 4);
            // The 8 x 8 tiles move on by one index per frame: x = 80, y = 16, k = 60 gives 10 + 2
            // + 60 = 72, masked to 8.
            for (int y = 0; y < kGifHeight; ++y)
                for (int x = 0; x < kGifWidth; ++x)
                    frame.Indices[size_t(y * kGifWidth + x)] = uint8_t((x / 8 + y / 8 + k) & 0x3F);
            // The gradient stops at index 63, so 255 is free to mean transparent. Frame 0 stays
            // opaque because nothing lies beneath it.
            if (k > 0) {
                frame.Transparent = 255;
                // Keeps the 40 x 40 cells whose column, row and frame number add up to a multiple
                // of 3, which is 64 of the 192. In frame 1 the cell at x = 80, y = 0 stays, since
                // 2 + 0 + 1 = 3.
                for (int y = 0; y < kGifHeight; ++y)
                    for (int x = 0; x < kGifWidth; ++x)
                        if ((x / 40 + y / 40 + k) % 3 != 0)
                            frame.Indices[size_t(y * kGifWidth + x)] = 255;
            }
            f.Frames.push_back(std::move(frame));
        }
        return gifwriter::Write(f);
    }();
    return bytes;
}

void PlayOurs(const std::vector<uint8_t>& gif) {
    TRef<TMemoryStream> stream = MakeRef<TMemoryStream>();
    stream->WriteData(gif.data(), int32_t(gif.size()));
    stream->SetPosition(0);
    TRef<TFrameSource> source = CreateFrameSource(stream.get(), false, u"bench.gif");
    TRef<TSysBitmap> bitmap(CreateSysBitmap(kGifWidth, kGifHeight, PixelFormatR8G8B8));
    for (int k = 0; k < kGifFrames; ++k)
        source->GetFrame24(k, bitmap.get());
    benchmark::DoNotOptimize(bitmap->Line(0)[0]);
}

// Read cursor shared by the giflib and libpng callbacks. The bytes are borrowed, so the vector
// must outlive the decoder.
struct TMemoryReader {
    const std::vector<uint8_t>* Bytes;
    size_t Position = 0;
};

int ReadGifMemory(GifFileType* gif, GifByteType* out, int count) {
    auto* reader = static_cast<TMemoryReader*>(gif->UserData);
    // With 10 bytes left and 256 wanted, 10 are copied and returned; after that the count is 0,
    // which tells giflib that the data has run out.
    const size_t n = std::min(size_t(count), reader->Bytes->size() - reader->Position);
    std::memcpy(out, reader->Bytes->data() + reader->Position, n);
    reader->Position += n;
    return int(n);
}

// giflib's decode of every frame, each composed over the canvas and copied out as 24-bit rows.
void PlayGiflib(const std::vector<uint8_t>& bytes) {
    TMemoryReader reader{&bytes};
    int error = 0;
    GifFileType* gif = DGifOpen(&reader, ReadGifMemory, &error);
    DGifSlurp(gif);
    // The canvas is not cleared between frames, so a pixel skipped as transparent keeps what
    // earlier frames drew there.
    std::vector<uint32_t> canvas(size_t(kGifWidth * kGifHeight));
    std::vector<uint8_t> out(canvas.size() * 3);
    for (int k = 0; k < gif->ImageCount; ++k) {
        const SavedImage& image = gif->SavedImages[k];
        GraphicsControlBlock gcb;
        // giflib sets TransparentColor to -1 when a frame names none. Raster indices are never
        // negative, so such a frame is copied whole.
        DGifSavedExtensionToGCB(gif, k, &gcb);
        const ColorMapObject* map = image.ImageDesc.ColorMap ? image.ImageDesc.ColorMap : gif->SColorMap;
        const GifImageDesc& d = image.ImageDesc;
        for (int y = 0; y < d.Height; ++y)
            for (int x = 0; x < d.Width; ++x) {
                const int index = image.RasterBits[y * d.Width + x];
                if (index == gcb.TransparentColor)
                    continue;
                const GifColorType c = map->Colors[index];
                // The frame's own offset is added because its raster covers only its rectangle.
                // Colour 01 02 03 becomes 0xFF010203.
                canvas[size_t((d.Top + y) * kGifWidth + d.Left + x)] =
                    0xFF000000u | c.Red << 16 | c.Green << 8 | c.Blue;
            }
        // Copying the low three bytes of a little-endian pixel drops the alpha and leaves blue,
        // green, red: 0xFF010203 gives 03 02 01.
        for (size_t i = 0; i < canvas.size(); ++i)
            std::memcpy(&out[i * 3], &canvas[i], 3);
    }
    benchmark::DoNotOptimize(out[0]);
    DGifCloseFile(gif, &error);
}

void BM_AnimatedGif(benchmark::State& state) {
    const std::vector<uint8_t>& gif = AnimatedGif();
    RunAgainst(
        state, [&] { PlayOurs(gif); }, [&] { PlayGiflib(gif); });
}
BENCHMARK(BM_AnimatedGif)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2);

constexpr int kPngWidth = 1920, kPngHeight = 1080;

const std::vector<uint8_t>& PhotoPng() {
    static const std::vector<uint8_t> bytes = [] {
        std::vector<uint8_t> pixels(size_t(kPngWidth) * kPngHeight * 3);
        std::minstd_rand rng(3);
        for (int y = 0; y < kPngHeight; ++y)
            for (int x = 0; x < kPngWidth; ++x) {
                uint8_t* p = &pixels[(size_t(y) * kPngWidth + size_t(x)) * 3];
                const int grain = int(rng() % 16);
                // The sum may pass 255 and wrap: x = 1919 gives 254, and a grain of 15 makes 269,
                // stored as 13. Blue peaks at 187 + 15 = 202 and never wraps.
                p[0] = uint8_t(x * 255 / kPngWidth + grain);
                p[1] = uint8_t(y * 255 / kPngHeight + grain);
                p[2] = uint8_t((x + y) / 16 + grain);
            }
        png_image image{};
        image.version = PNG_IMAGE_VERSION;
        image.width = kPngWidth;
        image.height = kPngHeight;
        image.format = PNG_FORMAT_RGB;
        png_alloc_size_t size = 0;
        // This macro takes size by name and does a trial write without a buffer to learn the
        // length. The real write below then stores the count it used back into size.
        png_image_write_get_memory_size(image, size, 0, pixels.data(), 0, nullptr);
        std::vector<uint8_t> out(size);
        png_image_write_to_memory(&image, out.data(), &size, 0, pixels.data(), 0, nullptr);
        out.resize(size);
        return out;
    }();
    return bytes;
}

void LoadOurs(const std::vector<uint8_t>& png) {
    TRef<TMemoryStream> stream = MakeRef<TMemoryStream>();
    stream->WriteData(png.data(), int32_t(png.size()));
    stream->SetPosition(0);
    TRef<TImage> image(LoadImage(stream.get(), u"bench.png", false));
    benchmark::DoNotOptimize(image->Store->GetLevelBitmap(0));
}

void ReadPngMemory(png_structp png, png_bytep out, png_size_t count) {
    auto* reader = static_cast<TMemoryReader*>(png_get_io_ptr(png));
    std::memcpy(out, reader->Bytes->data() + reader->Position, count);
    reader->Position += count;
}

void LoadLibpng(const std::vector<uint8_t>& bytes) {
    TMemoryReader reader{&bytes};
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_set_read_fn(png, &reader, ReadPngMemory);
    png_read_info(png, info);
    // These calls only change rows that need it. The generated picture is already 8-bit RGB, so
    // just the swap to blue, green, red has an effect.
    png_set_expand(png);
    png_set_strip_16(png);
    png_set_bgr(png);
    // Has to follow the transformation calls and precede png_get_rowbytes, which then reports the
    // width of the converted rows: 1920 * 3 = 5760 bytes.
    png_read_update_info(png, info);
    const size_t stride = png_get_rowbytes(png, info);
    std::vector<uint8_t> pixels(stride * kPngHeight);
    std::vector<png_bytep> rows(kPngHeight);
    for (int y = 0; y < kPngHeight; ++y)
        rows[size_t(y)] = pixels.data() + size_t(y) * stride;
    png_read_image(png, rows.data());
    benchmark::DoNotOptimize(pixels[0]);
    png_destroy_read_struct(&png, &info, nullptr);
}

void BM_Png(benchmark::State& state) {
    const std::vector<uint8_t>& png = PhotoPng();
    RunAgainst(
        state, [&] { LoadOurs(png); }, [&] { LoadLibpng(png); });
}
BENCHMARK(BM_Png)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2);

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    TUnitRunner runner({BaseUnits(), PlatformUnits(), ImagingUnits()});
    // Without the library there is nothing to compare for PNG, so the program ends with 1 before
    // any benchmark runs.
    if (!RegisterImageLibrary(u"..\\Common\\zvPngLib.dll", {u".png"}))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
