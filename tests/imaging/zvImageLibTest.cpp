/*
 * Tests loading pictures through plug-in libraries that are registered by module name and file
 * extension. Real PNG data is decoded through the PNG plug-in and compared pixel by pixel with
 * libpng's own result. A fake plug-in, registered as a built-in module, counts reads and closes to
 * check when the library calls it. Refusals are covered too: a missing module, damaged data, an
 * unsupported bit count and an incomplete function table must each yield no image.
 */
#include "imaging/zvImageLib.h"

#include "base/zvFileStream.h"
#include "imaging/SysBitmap.h"
#include "imaging/zvPixelFormat.h"
#include "tests/imaging/LoaderTestUtils.h"

#include <gtest/gtest.h>
#include <png.h>

#include <filesystem>
#include <fstream>

namespace {

const char* const kSamplePng = "/usr/share/doc/libpng-dev/examples/pngtest.png";

// Reads the whole file; if it cannot be opened, the result is an empty vector.
std::vector<uint8_t> FileBytes(const char* path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// libpng's own decode of the picture in BGRA.
std::vector<uint8_t> ReferenceBgra(const std::vector<uint8_t>& png, int& width, int& height) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    EXPECT_TRUE(png_image_begin_read_from_memory(&image, png.data(), png.size()));
    // The format is set after the header is read, because reading the header fills this field in.
    // Setting it now asks libpng to convert to BGRA, and PNG_IMAGE_SIZE below depends on it.
    image.format = PNG_FORMAT_BGRA;
    std::vector<uint8_t> pixels(PNG_IMAGE_SIZE(image));
    EXPECT_TRUE(png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr));
    width = int(image.width);
    height = int(image.height);
    return pixels;
}

std::vector<uint8_t> WritePng(int width, int height, png_uint_32 format, const std::vector<uint8_t>& pixels,
                              const std::vector<uint8_t>& colormap = {}) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = png_uint_32(width);
    image.height = png_uint_32(height);
    image.format = format;
    // Colormap entries take four bytes each, so 12 bytes make 3 entries. An empty colormap gives
    // 0, as the formats without a palette need.
    image.colormap_entries = png_uint_32(colormap.size() / 4);
    png_alloc_size_t size = 0;
    // This first pass just measures. The second call writes into the buffer and updates size, and
    // the resize trims the vector to what was written.
    EXPECT_TRUE(png_image_write_get_memory_size(image, size, 0, pixels.data(), 0, colormap.data()));
    std::vector<uint8_t> out(size);
    EXPECT_TRUE(png_image_write_to_memory(&image, out.data(), &size, 0, pixels.data(), 0, colormap.data()));
    out.resize(size);
    return out;
}

class ImageLibTest : public LoaderRegistryTest {
protected:
    // A derived destructor runs before that of its base, so the library is shut down while the
    // loader registry fixture still exists.
    ~ImageLibTest() override { DoneImageLib(); }
};

// Every pixel of level 0 against libpng's decode; pictures without alpha are opaque.
void ExpectSamePixels(TImage* image, const std::vector<uint8_t>& png) {
    int width = 0, height = 0;
    const std::vector<uint8_t> ref = ReferenceBgra(png, width, height);
    // A failed ASSERT leaves this helper but not the calling test. Checking the size first keeps
    // the loops below within the reference buffer.
    ASSERT_EQ(image->Params.Width, width);
    ASSERT_EQ(image->Params.Height, height);
    // Asking for 32-bit pixels makes one comparison serve gray, RGB, RGBA and palette sources
    // alike.
    auto* level = BitmapAs<TSysBitmap>(image->Store->GetLevelBitmap(0, PixelFormatA8R8G8B8, &TSysBitmap::ClassInfo));
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            // Reference rows are packed without padding, four bytes per pixel: in a picture 7
            // wide, pixel (2, 1) starts at (1 * 7 + 2) * 4 = 36.
            const uint8_t* r = &ref[size_t((y * width + x) * 4)];
            const TFColorA p = level->Line32(y)[x];
            ASSERT_EQ((TFColorA{r[0], r[1], r[2], r[3]}), p) << x << "," << y;
        }
}

TEST_F(ImageLibTest, MissingPluginRegistersNothing) {
    EXPECT_FALSE(RegisterImageLibrary(u"..\\Common\\NoSuchLib.dll", {u".png"}));
    // The data is a valid PNG, so the failed load shows that the refused registration left no
    // loader behind for the extension.
    TRef<TMemoryStream> stream = StreamOf(FileBytes(kSamplePng));
    EXPECT_FALSE(LoadImage(stream.get(), u"a.png", false));
}

TEST_F(ImageLibTest, PngPicturesDecodeLikeLibpng) {
    ASSERT_TRUE(RegisterImageLibrary(u"..\\Common\\zvPngLib.dll", {u".png"}));
    // Each buffer holds width * height * channels bytes. An RGB row of 9 pixels takes 27 bytes,
    // which is not a multiple of four, so a wrong assumption about row padding would shift the
    // pixels.
    std::vector<uint8_t> gray(6 * 5), rgba(7 * 3 * 4), rgb(9 * 4 * 3), indices(8 * 2);
    for (size_t i = 0; i < gray.size(); ++i)
        gray[i] = uint8_t(i * 40);
    for (size_t i = 0; i < rgba.size(); ++i)
        rgba[i] = uint8_t(i * 13);
    for (size_t i = 0; i < rgb.size(); ++i)
        rgb[i] = uint8_t(255 - i * 7);
    for (size_t i = 0; i < indices.size(); ++i)
        indices[i] = uint8_t(i % 3);
    // Three RGBA entries: opaque red, green with alpha 128 and blue with alpha 0, so palette
    // transparency is compared as well.
    const std::vector<uint8_t> colormap = {255, 0, 0, 255, 0, 255, 0, 128, 0, 0, 255, 0};
    const std::vector<std::vector<uint8_t>> pictures = {
        FileBytes(kSamplePng),
        WritePng(6, 5, PNG_FORMAT_GRAY, gray),
        WritePng(7, 3, PNG_FORMAT_RGBA, rgba),
        WritePng(9, 4, PNG_FORMAT_RGB, rgb),
        WritePng(8, 2, PNG_FORMAT_RGBA_COLORMAP, indices, colormap),
    };
    for (size_t i = 0; i < pictures.size(); ++i) {
        SCOPED_TRACE(i);
        TRef<TMemoryStream> stream = StreamOf(pictures[i]);
        // The mixed-case extension must still find the loader registered for .png.
        TRef<TImage> image(LoadImage(stream.get(), u"Pic.PnG", false));
        ASSERT_TRUE(image);
        ExpectSamePixels(image.get(), pictures[i]);
    }
}

TEST_F(ImageLibTest, RefusedPictureRewindsTheStream) {
    ASSERT_TRUE(RegisterImageLibrary(u"..\\Common\\zvPngLib.dll", {u".png"}));
    std::vector<uint8_t> truncated = WritePng(4, 4, PNG_FORMAT_GRAY, std::vector<uint8_t>(16, 7));
    // Twenty bytes hold the 8-byte signature, the length and type of the first chunk and its width
    // field, so the header itself is cut short.
    truncated.resize(20);
    for (const auto& bytes : {std::vector<uint8_t>{1, 2, 3, 4, 5, 6, 7, 8, 9}, truncated}) {
        TRef<TMemoryStream> stream = StreamOf(bytes);
        // Starting at 3 tells a return to the starting position apart from a plain seek to 0.
        stream->SetPosition(3);
        EXPECT_FALSE(LoadImageLibStore(stream.get(), u"x.png", false, nullptr, nullptr));
        EXPECT_EQ(stream->GetPosition(), 3);
    }
}

// A plug-in whose answers a test sets.
struct FakePlugin {
    // The state is static because the plug-in table takes plain functions, which have no object to
    // keep it in. It outlives a test, so each test sets the values it relies on.
    static inline int32_t Bits = 32;
    static inline int Reads = 0, Closes = 0;
    static inline std::vector<uint8_t> Pixels;
    static inline std::vector<uint8_t*> Rows;

    // Returns 0 to refuse and 1 to accept. The extension is compared in upper case with its dot,
    // and names such as a.Fake are expected to arrive that way. The scan lines stay null until
    // Read supplies them.
    static int32_t Open(TImageData* image, const TImageStream* stream) {
        if (std::string(stream->Extension) != ".FAKE")
            return 0;
        *image = {&Pixels, Bits, 8, 8, nullptr};
        return 1;
    }
    static int32_t OpenFile(TImageData*, const char*) { return 0; }
    static void Read(TImageData* image) {
        ++Reads;
        // The pixels are assigned before the row pointers are taken, since assign may move the
        // buffer. Each row is 8 pixels * 4 bytes = 32 bytes long.
        Pixels.assign(8 * 8 * 4, 0xFF);
        Rows.clear();
        for (int y = 0; y < 8; ++y)
            Rows.push_back(Pixels.data() + y * 32);
        image->ScanLines = Rows.data();
    }
    static void Close(TImageData* image) {
        ++Closes;
        image->Handle = nullptr;
    }
};

// The plug-in's functions are looked up by these names. Casting to void pointers lets functions
// with different signatures share one table.
const TProcEntry kFakeEntries[] = {
    {"OpenImage", reinterpret_cast<void*>(&FakePlugin::Open)},
    {"OpenImageFile", reinterpret_cast<void*>(&FakePlugin::OpenFile)},
    {"ReadImage", reinterpret_cast<void*>(&FakePlugin::Read)},
    {"CloseImage", reinterpret_cast<void*>(&FakePlugin::Close)},
};

TEST_F(ImageLibTest, UnsupportedBitCountIsClosedAndRefused) {
    RegisterBuiltinModule(u"fake.dll", kFakeEntries);
    ASSERT_TRUE(RegisterImageLibrary(u"fake.dll", {u"*.fake"}));
    // Open succeeds with 8 bits per pixel and the refusal comes afterwards, so the opened image
    // must still be closed, exactly once.
    FakePlugin::Bits = 8;
    FakePlugin::Closes = 0;
    TRef<TMemoryStream> stream = StreamOf({0});
    EXPECT_FALSE(LoadImage(stream.get(), u"a.Fake", false));
    EXPECT_EQ(FakePlugin::Closes, 1);
    UnregisterModule(u"fake.dll");
}

TEST_F(ImageLibTest, DerivedLevelsReadThePluginOnce) {
    RegisterBuiltinModule(u"fake.dll", kFakeEntries);
    ASSERT_TRUE(RegisterImageLibrary(u"fake.dll", {u".fake"}));
    FakePlugin::Bits = 32;
    FakePlugin::Reads = FakePlugin::Closes = 0;
    {
        // The inner block releases the image and its store before Closes is checked, because the
        // plug-in image stays open while the store lives.
        TRef<TMemoryStream> stream = StreamOf({0});
        TRef<TImage> image(LoadImage(stream.get(), u"a.FAKE", false));
        ASSERT_TRUE(image);
        // Level 2 is asked for first and needs level 0 as its source: 8 halves to 4 and then 2.
        // The later request for level 0 must reuse those pixels, so Reads stays at 1.
        TBitmap* level2 = image->Store->GetLevelBitmap(2);
        ASSERT_TRUE(level2);
        EXPECT_EQ(level2->Width, 2);
        image->Store->GetLevelBitmap(0);
        EXPECT_EQ(FakePlugin::Reads, 1);
    }
    EXPECT_EQ(FakePlugin::Closes, 1);
    UnregisterModule(u"fake.dll");
}

TEST_F(ImageLibTest, PluginWithoutAllFunctionsIsNeverUsed) {
    // Entry 1, OpenImageFile, is left out. Registration still succeeds, and the gap shows when an
    // image is loaded.
    const TProcEntry partial[] = {kFakeEntries[0], kFakeEntries[2], kFakeEntries[3]};
    RegisterBuiltinModule(u"partial.dll", partial);
    ASSERT_TRUE(RegisterImageLibrary(u"partial.dll", {u".fake"}));
    TRef<TMemoryStream> stream = StreamOf({0});
    EXPECT_FALSE(LoadImage(stream.get(), u"a.fake", false));
    UnregisterModule(u"partial.dll");
}

} // namespace
