// Tiny files that claim huge pictures: each is refused, or gives a small failure picture, before
// the claimed size is allocated.
#include "imaging/SysGfxLoader.h"
#include "imaging/winJpeg.h"
#include "imaging/zvPixelFormat.h"
#include "tests/imaging/GfxTestUtils.h"
#include "tests/imaging/ImagingTestUtils.h"
#include "tests/imaging/JpegTestUtils.h"

#include <zlib.h>

#include <string>

namespace {

void Put16(std::vector<uint8_t>& b, uint32_t v) {
    b.push_back(uint8_t(v));
    b.push_back(uint8_t(v >> 8));
}
void Put32(std::vector<uint8_t>& b, uint32_t v) {
    Put16(b, v & 0xFFFF);
    Put16(b, v >> 16);
}

// A BMP file of that size whose headers (and palette) are followed by the given bytes only.
std::vector<uint8_t> ClaimingBmp(int32_t width, int32_t height, uint16_t bits, uint32_t compression,
                                 const std::vector<uint8_t>& pixels) {
    const uint32_t palette = bits <= 8 ? 4 : 0;
    const uint32_t offset = 14 + 40 + palette * 4;
    std::vector<uint8_t> b;
    Put16(b, 0x4D42);
    Put32(b, uint32_t(offset + pixels.size()));
    Put32(b, 0);
    Put32(b, offset);
    for (uint32_t v : {40u, uint32_t(width), uint32_t(height)})
        Put32(b, v);
    Put16(b, 1);
    Put16(b, bits);
    for (uint32_t v : {compression, 0u, 0u, 0u, palette, 0u})
        Put32(b, v);
    for (uint32_t i = 0; i < palette; ++i)
        Put32(b, 0x102030 * i);
    b.insert(b.end(), pixels.begin(), pixels.end());
    return b;
}

// A small JPEG whose frame header is changed to claim side x side.
std::vector<uint8_t> ClaimingJpeg(bool progressive, int side = 16384) {
    JpegFixture fixture;
    fixture.Width = fixture.Height = 16;
    fixture.Progressive = progressive;
    std::vector<uint8_t> bytes = MakeJpeg(fixture);
    const long frame = FindMarker(bytes, progressive ? 0xC2 : 0xC0);
    EXPECT_GT(frame, 0);
    for (size_t at : {size_t(frame) + 5, size_t(frame) + 7}) {
        bytes[at] = uint8_t(side >> 8);
        bytes[at + 1] = uint8_t(side);
    }
    return bytes;
}

// Raw deflate of a BMP file of 16384 x 16384 at 32 bits whose pixels are all zero, made a piece
// at a time: about 1 MB standing for 1 GiB.
std::vector<uint8_t> DeflatedGiantBmp() {
    const int32_t side = 16384;
    std::vector<uint8_t> header = ClaimingBmp(side, side, 32, 0, {});
    const uint64_t pixelBytes = uint64_t(side) * side * 4;
    z_stream z{};
    EXPECT_EQ(deflateInit2(&z, Z_BEST_SPEED, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY), Z_OK);
    std::vector<uint8_t> out, chunk(1 << 20), buffer(1 << 16);
    auto feed = [&](uint8_t* data, size_t size, int flush) {
        z.next_in = data;
        z.avail_in = uInt(size);
        do {
            z.next_out = buffer.data();
            z.avail_out = uInt(buffer.size());
            deflate(&z, flush);
            out.insert(out.end(), buffer.data(), buffer.data() + (buffer.size() - z.avail_out));
        } while (z.avail_out == 0);
    };
    feed(header.data(), header.size(), Z_NO_FLUSH);
    for (uint64_t done = 0; done < pixelBytes; done += chunk.size())
        feed(chunk.data(), chunk.size(), done + chunk.size() < pixelBytes ? Z_NO_FLUSH : Z_FINISH);
    deflateEnd(&z);
    return out;
}

TEST(PictureBudgetTest, TinyFilesClaimingHugePicturesAreRefused) {
    struct Row {
        const char* Label;
        std::vector<uint8_t> Bytes;
        const char16_t* Name;
    };
    const Row rows[] = {
        {"BMP 32-bit 15000x13000", ClaimingBmp(15000, 13000, 32, 0, std::vector<uint8_t>(33)), u"a.bmp"},
        {"BMP 24-bit 15000x13000", ClaimingBmp(15000, 13000, 24, 0, std::vector<uint8_t>(33)), u"a.bmp"},
        {"BMP 8-bit 15000x13000, truncated", ClaimingBmp(15000, 13000, 8, 0, std::vector<uint8_t>(17)), u"a.bmp"},
        {"RLE8 15000x13000, end marker only", ClaimingBmp(15000, 13000, 8, 1, {0, 1}), u"a.bmp"},
        {"RLE8 11525x11267 of 218 bytes", ClaimingBmp(11525, 11267, 8, 1, std::vector<uint8_t>(146, 0)), u"a.bmp"},
        {"BMP 32-bit 16384x16384", ClaimingBmp(16384, 16384, 32, 0, {}), u"a.bmp"},
        {"JPEG baseline 16384x16384", ClaimingJpeg(false), u"a.jpg"},
        {"JPEG progressive 16384x16384", ClaimingJpeg(true), u"a.jpg"},
    };
    for (const Row& row : rows) {
        TRef<TMemoryStream> stream = StreamOf(row.Bytes);
        EXPECT_EQ(LoadImageFromStream(stream.get(), row.Name), nullptr) << row.Label;
    }
}

// A progressive picture whose output fits the floor but whose coefficients (two bytes for each of
// three samples a pixel) do not: the library's own limit stops it, and the level request raises.
TEST(PictureBudgetTest, ProgressiveJpegCoefficientsKeepToTheBudget) {
    TRef<TMemoryStream> stream = StreamOf(ClaimingJpeg(true, 4096));
    TRef<TImage> image(LoadImageFromStream(stream.get(), u"a.jpg"));
    ASSERT_TRUE(image);
    EXPECT_THROW(image->Store->GetLevelBitmap(0), EJPEG);
}

// A truncated 32-bit file that holds one complete row still decodes, the rest blank.
TEST(PictureBudgetTest, UncompressedFileWithOneCompleteRowDecodes) {
    std::vector<uint8_t> row(3000 * 4, 0x7F);
    TRef<TMemoryStream> stream = StreamOf(ClaimingBmp(3000, 2000, 32, 0, row));
    TRef<TImage> image(LoadImageFromStream(stream.get(), u"a.bmp"));
    ASSERT_TRUE(image);
    auto* level0 =
        static_cast<TSysBitmap*>(image->Store->GetLevelBitmap(0, PixelFormatA8R8G8B8, &TSysBitmap::ClassInfo));
    EXPECT_EQ(level0->Size(), (TSize{3000, 2000}));
    EXPECT_EQ(Pixel32(level0, 5, 1999), 0x7F7F7F7Fu);
    EXPECT_EQ(Pixel32(level0, 5, 0), 0u);
}

// The container's level 0, its store's size and the failure picture all agree, and a payload
// that cannot decode within its budget gives a small green picture.
TEST(PictureBudgetTest, ContainerPayloadsBeyondTheirBudgetGiveASmallFailurePicture) {
    struct Row {
        const char* Label;
        std::vector<uint8_t> Bytes;
        TSize Level;
    };
    const Row rows[] = {
        {"16384x16384, bad payload", GfxContainer(GfxHeader(16384, 16384), {0xFF, 0xFF}), {256, 256}},
        {"payload a full 1 GiB BMP", GfxContainer(GfxHeader(16384, 16384), DeflatedGiantBmp()), {256, 256}},
        {"3x2 claimed, 300x200 inside",
         GfxContainer(GfxHeader(3, 2), RawDeflate(ClaimingBmp(300, 200, 32, 0, std::vector<uint8_t>(240000, 9)))),
         {300, 200}},
    };
    for (const Row& row : rows) {
        TRef<TMemoryStream> stream = StreamOf(row.Bytes);
        TRef<TBitmapStore> store(LoadGfxStore(stream.get(), u"a.zvgfx", false, nullptr, nullptr));
        ASSERT_TRUE(store) << row.Label;
        EXPECT_EQ((TSize{store->Params.Width, store->Params.Height}), row.Level) << row.Label;
        auto* level0 = static_cast<TSysBitmap*>(store->GetLevelBitmap(0, PixelFormatA8R8G8B8, &TSysBitmap::ClassInfo));
        ASSERT_EQ(level0->Size(), row.Level) << row.Label;
        const bool failed = row.Level == TSize{256, 256};
        EXPECT_EQ(Pixel32(level0, 1, 1), failed ? 0xFF00FF00u : 0x09090909u) << row.Label;
    }
}

} // namespace
