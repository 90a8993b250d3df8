/*
 * Builds BMP files byte by byte in memory, decodes them with ReadBmp and compares the result with
 * a picture computed from a formula. Index and ExpectedPixel define that picture; PackRows and
 * PackRle write it in file order, BuildBmp puts the headers in front, and ExpectPicture evaluates
 * the formula again on the decoded bitmap. A change to the formula therefore reaches both sides at
 * once. Further tests use hand-written pixel data for run-length escapes, short palettes and
 * missing rows, and check that a refused or unreadable file returns null with the stream back
 * where it started.
 */
#include "imaging/zvBitmapLoader.h"
#include "base/zpExceptions.h"
#include "imaging/SysBitmap.h"
#include "imaging/zvPixelFormat.h"
#include "tests/common/DebugCapture.h"
#include "tests/common/LogToDebugOutput.h"
#include "tests/imaging/LoaderTestUtils.h"

#include <cstring>
#include <string>

namespace {

// Low byte first, as the file format wants, whatever the byte order of the machine. Bits above the
// lower 16 are dropped.
void Put16(std::vector<uint8_t>& b, uint32_t v) {
    b.push_back(uint8_t(v));
    b.push_back(uint8_t(v >> 8));
}
void Put32(std::vector<uint8_t>& b, uint32_t v) {
    Put16(b, v & 0xFFFF);
    Put16(b, v >> 16);
}

struct BmpFixture {
    int32_t Width = 5;
    int32_t Height = 3; // negative: top-down
    uint16_t Bits = 24;
    uint32_t Compression = 0;
    // Kept apart from Palette.size() so that a test can make the header promise more colours than
    // the file holds.
    uint32_t ColorsUsed = 0;
    uint16_t Planes = 1;
    // Each entry is 0x00RRGGBB; written low byte first it becomes blue, green, red, zero in the
    // file.
    std::vector<uint32_t> Palette;
    std::vector<uint32_t> Masks;
    std::vector<uint8_t> Pixels; // file order
    int64_t FileSizeExtra = 0;   // added to the header's file size
    uint32_t HeaderSize = 40;    // from 52 on the masks are inside the header
};

std::vector<uint8_t> BuildBmp(const BmpFixture& s) {
    const bool masksInHeader = s.HeaderSize >= 52;
    // Pixels start after the 14-byte file header, the info header, the palette and any masks
    // stored outside the header. Three masks after a 40-byte header give 14 + 40 + 12 = 66; with a
    // 108-byte header they are already counted, giving 122.
    const uint32_t offset =
        uint32_t(14 + s.HeaderSize + s.Palette.size() * 4 + (masksInHeader ? 0 : s.Masks.size() * 4));
    std::vector<uint8_t> b;
    Put16(b, 0x4D42);
    Put32(b, uint32_t(offset + s.Pixels.size() + s.FileSizeExtra));
    Put32(b, 0);
    Put32(b, offset);
    for (uint32_t v : {s.HeaderSize, uint32_t(s.Width), uint32_t(s.Height)})
        Put32(b, v);
    Put16(b, s.Planes);
    Put16(b, s.Bits);
    for (uint32_t v : {s.Compression, uint32_t(s.Pixels.size()), 2835u, 2835u, s.ColorsUsed, 0u})
        Put32(b, v);
    for (uint32_t v : s.Masks)
        Put32(b, v);
    // The masks just written begin at byte 54, right after the first 40 header bytes, so they are
    // the header's next fields. The rest of the larger header is filled with zeros; at 52 bytes
    // nothing is left to fill.
    if (masksInHeader)
        b.resize(14 + s.HeaderSize);
    for (uint32_t v : s.Palette)
        Put32(b, v);
    b.insert(b.end(), s.Pixels.begin(), s.Pixels.end());
    return b;
}

const std::vector<uint32_t> kPalette = {0x000000, 0xFF0000, 0x00FF00, 0x0000FF};

// Neighbours differ in both directions, so shifted or swapped rows are noticed. With 4 colours row
// 0 reads 0, 3, 2, 1, 0 and row 1 reads 1, 0, 3, 2, 1; with 2 colours the result is a
// checkerboard.
int Index(int32_t x, int32_t y, int colors) {
    return (x * 3 + y) % colors;
}

// The picture's pixel (x, y) as the bytes of the decoded format.
std::vector<uint8_t> ExpectedPixel(uint16_t bits, int32_t x, int32_t y) {
    if (bits <= 8) {
        uint32_t c = kPalette[size_t(Index(x, y, bits == 1 ? 2 : 4))];
        return {uint8_t(c), uint8_t(c >> 8), uint8_t(c >> 16)};
    }
    std::vector<uint8_t> p;
    // Above 8 bits the decoder keeps the file's bytes, so any byte pattern will do. Pixel (1, 2)
    // at 24 bits is 55, 115, 175. Larger sums wrap at 256, identically when packing and when
    // checking.
    for (int i = 0; i < bits / 8; ++i)
        p.push_back(uint8_t(x * 40 + y * 7 + i * 60 + 1));
    return p;
}

// Uncompressed rows of the picture in file order, each padded to 4 bytes.
std::vector<uint8_t> PackRows(const BmpFixture& s) {
    // The stride rounds up to whole 32-bit units: 5 pixels of 24 bits are 120 bits, (120 + 31) /
    // 32 * 4 = 16 bytes, one of them padding. The buffer starts zeroed, which the |= below needs.
    const int32_t rows = std::abs(s.Height), stride = (s.Bits * s.Width + 31) / 32 * 4;
    std::vector<uint8_t> out(size_t(rows * stride));
    for (int32_t h = 0; h < rows; ++h) {
        // With a positive height the first row in the file is the bottom row of the picture.
        const int32_t y = s.Height > 0 ? rows - 1 - h : h;
        uint8_t* row = out.data() + h * stride;
        for (int32_t x = 0; x < s.Width; ++x) {
            if (s.Bits <= 8) {
                const int per = 8 / s.Bits;
                // The leftmost pixel takes the highest bits of its byte: at 4 bits, x = 0 is
                // shifted by 4 and x = 1 by 0; at 1 bit, x = 0 is shifted by 7.
                row[x / per] |= uint8_t(Index(x, y, s.Bits == 1 ? 2 : 4) << (8 - s.Bits * (x % per + 1)));
            } else {
                std::vector<uint8_t> p = ExpectedPixel(s.Bits, x, y);
                std::memcpy(row + x * (s.Bits / 8), p.data(), p.size());
            }
        }
    }
    return out;
}

// One encoded run per pixel, an end of line per row and the end of the bitmap.
std::vector<uint8_t> PackRle(const BmpFixture& s) {
    std::vector<uint8_t> out;
    for (int32_t h = 0; h < std::abs(s.Height); ++h) {
        const int32_t y = s.Height > 0 ? std::abs(s.Height) - 1 - h : h;
        for (int32_t x = 0; x < s.Width; ++x) {
            const uint8_t i = uint8_t(Index(x, y, 4));
            // A run is a count and a value byte. RLE4 takes the first pixel of a run from the high
            // half of the byte, hence the shift.
            out.insert(out.end(), {1, uint8_t(s.Bits == 4 ? i << 4 : i)});
        }
        out.insert(out.end(), {0, 0});
    }
    out.insert(out.end(), {0, 1});
    return out;
}

void ExpectPicture(TDirectBitmap* bitmap, const BmpFixture& s, const std::string& label) {
    // A failed ASSERT leaves only this helper, not the calling test, so callers must still check
    // for null before they use the bitmap.
    ASSERT_NE(bitmap, nullptr) << label;
    ASSERT_EQ(bitmap->Size(), (TSize{s.Width, std::abs(s.Height)})) << label;
    for (int32_t y = 0; y < bitmap->Height; ++y)
        for (int32_t x = 0; x < bitmap->Width; ++x) {
            std::vector<uint8_t> want = ExpectedPixel(s.Bits, x, y);
            ASSERT_EQ(std::memcmp(bitmap->PixelAddress(x, y), want.data(), want.size()), 0)
                << label << " at " << x << "," << y;
        }
}

TEST(BmpDecoderTest, DecodesEveryDepthBothRowOrders) {
    struct Case {
        uint16_t Bits;
        uint32_t Compression;
        std::vector<uint32_t> Masks;
        TCommonPixelFormat* Format;
        uint32_t HeaderSize = 40;
    } cases[] = {
        {1, 0, {}, PixelFormatR8G8B8},
        {4, 0, {}, PixelFormatR8G8B8},
        {8, 0, {}, PixelFormatR8G8B8},
        {16, 0, {}, PixelFormatX1R5G5B5},
        {16, 3, {0x7C00, 0x3E0, 0x1F}, PixelFormatX1R5G5B5},
        {16, 3, {0xF800, 0x7E0, 0x1F}, PixelFormatR5G6B5},
        {16, 3, {0xF800, 0x7E0, 0x1F}, PixelFormatR5G6B5, 108}, // masks inside the header
        {16, 3, {0x7C00, 0x3E0, 0x1F}, PixelFormatX1R5G5B5, 124},
        {24, 0, {}, PixelFormatR8G8B8},
        {32, 0, {}, PixelFormatA8R8G8B8},
        {32, 3, {}, PixelFormatA8R8G8B8},
        {8, 1, {}, PixelFormatR8G8B8},
        {4, 2, {}, PixelFormatR8G8B8},
    };
    for (const Case& c : cases)
        for (int32_t height : {3, -3}) {
            BmpFixture s;
            s.Bits = c.Bits;
            s.Height = height;
            s.Compression = c.Compression;
            s.Masks = c.Masks;
            s.HeaderSize = c.HeaderSize;
            if (c.Bits <= 8)
                s.Palette = c.Bits == 1 ? std::vector<uint32_t>{kPalette[0], kPalette[1]} : kPalette;
            s.ColorsUsed = uint32_t(s.Palette.size());
            s.Pixels = c.Compression == 1 || c.Compression == 2 ? PackRle(s) : PackRows(s);
            const std::string label = std::to_string(c.Bits) + " bits, compression " + std::to_string(c.Compression) +
                                      ", height " + std::to_string(height) + ", header " + std::to_string(c.HeaderSize);
            TRef<TMemoryStream> stream = StreamOf(BuildBmp(s));
            TRef<TDirectBitmap> bitmap(ReadBmp(stream.get()));
            ExpectPicture(bitmap.get(), s, label);
            if (bitmap) {
                EXPECT_EQ(bitmap->Format, c.Format) << label;
            }
        }
}

TEST(BmpDecoderTest, RunLengthEscapes) {
    // 3 x 2, bottom-up: an absolute run fills the bottom row, a delta skips to the top row's last
    // pixel, an encoded run of one sets it.
    struct Case {
        uint16_t Bits;
        uint32_t Compression;
        // In the RLE8 row, 0, 3 announces three literal pixels 1, 2, 3, and a filler byte makes
        // their length even. Then 0, 0 ends the row, 0, 2, 2, 0 moves two right and none up, 1, 3
        // sets one pixel, and 0, 1 ends the bitmap. RLE4 packs the literals into 0x12, 0x30,
        // already an even length, so it has no filler.
        std::vector<uint8_t> Data;
    } cases[] = {
        {8, 1, {0, 3, 1, 2, 3, 0, 0, 0, 0, 2, 2, 0, 1, 3, 0, 1}},
        {4, 2, {0, 3, 0x12, 0x30, 0, 0, 0, 2, 2, 0, 1, 0x30, 0, 1}},
    };
    const int expected[2][3] = {{0, 0, 3}, {1, 2, 3}};
    for (const Case& c : cases) {
        BmpFixture s;
        s.Width = 3;
        s.Height = 2;
        s.Bits = c.Bits;
        s.Compression = c.Compression;
        s.Palette = kPalette;
        s.ColorsUsed = 4;
        s.Pixels = c.Data;
        TRef<TMemoryStream> stream = StreamOf(BuildBmp(s));
        TRef<TDirectBitmap> bitmap(ReadBmp(stream.get()));
        ASSERT_TRUE(bitmap) << c.Bits;
        for (int32_t y = 0; y < 2; ++y)
            for (int32_t x = 0; x < 3; ++x) {
                const uint32_t color = kPalette[size_t(expected[y][x])];
                EXPECT_EQ(bitmap->Rows24[size_t(y)][size_t(x)],
                          (TFColor{uint8_t(color), uint8_t(color >> 8), uint8_t(color >> 16)}))
                    << c.Bits << " bits at " << x << "," << y;
            }
    }
}

TEST(BmpDecoderTest, PaletteShorterThanDepthMapsTheRestToBlack) {
    BmpFixture s;
    s.Width = 2;
    s.Height = 1;
    s.Bits = 8;
    s.Palette = std::vector<uint32_t>(16, 0xFFFFFF);
    s.ColorsUsed = 16;
    // Index 15 is the last palette entry and 16 the first one beyond it; the two zeros pad the row
    // to 4 bytes.
    s.Pixels = {15, 16, 0, 0};
    TRef<TMemoryStream> stream = StreamOf(BuildBmp(s));
    TRef<TDirectBitmap> bitmap(ReadBmp(stream.get()));
    ASSERT_TRUE(bitmap);
    EXPECT_EQ(bitmap->Rows24[0][0], (TFColor{255, 255, 255}));
    EXPECT_EQ(bitmap->Rows24[0][1], (TFColor{0, 0, 0}));
}

TEST(BmpDecoderTest, ZeroAlphaIsKeptAndTruncatedRowsStayBlank) {
    BmpFixture s;
    s.Width = 2;
    s.Height = 2;
    s.Bits = 32;
    // BuildBmp counts only these 8 bytes in the file size, so the header agrees with the stream
    // and just the second row is missing. Decoded rows run top-down, which makes the stored row
    // Rows32[1].
    s.Pixels = {10, 20, 30, 0, 10, 20, 30, 0}; // only the bottom row, alpha 0
    TRef<TMemoryStream> stream = StreamOf(BuildBmp(s));
    TRef<TDirectBitmap> bitmap(ReadBmp(stream.get()));
    ASSERT_TRUE(bitmap);
    EXPECT_EQ(bitmap->Rows32[1][0].A, 0);
    EXPECT_EQ(bitmap->Rows32[1][1].R, 30);
    EXPECT_EQ(bitmap->Rows32[0][0].R, 0);
}

TEST(BmpDecoderTest, RefusesBadFilesAndRewinds) {
    auto base = [] {
        BmpFixture s;
        s.Pixels = PackRows(s);
        return s;
    };
    struct Case {
        const char* Label;
        // Applied to a valid 5 x 3, 24-bit file after its pixels are packed. In the RLE cases, 0,
        // 2, 0, 2 first moves to the last row, where a run of 200 or nine literals backed by one
        // byte cannot fit. The short palette promises 200 colours, 800 bytes, and stores 16.
        std::function<void(BmpFixture&)> Change;
    } cases[] = {
        {"file size beyond the stream", [](BmpFixture& s) { s.FileSizeExtra = 1; }},
        {"two planes", [](BmpFixture& s) { s.Planes = 2; }},
        {"zero width", [](BmpFixture& s) { s.Width = 0; }},
        {"zero height", [](BmpFixture& s) { s.Height = 0; }},
        {"embedded JPEG", [](BmpFixture& s) { s.Bits = 0, s.Compression = 4; }},
        {"compression 6", [](BmpFixture& s) { s.Compression = 6; }},
        {"RLE8 with 4 bits", [](BmpFixture& s) { s.Bits = 4, s.Compression = 1, s.Palette = kPalette; }},
        {"RLE4 with 8 bits", [](BmpFixture& s) { s.Bits = 8, s.Compression = 2, s.Palette = kPalette; }},
        {"other green mask",
         [](BmpFixture& s) {
             // Red and blue match R5G6B5, but 0x7C0 is neither its green mask 0x7E0 nor the 0x3E0
             // of X1R5G5B5.
             s.Bits = 16, s.Compression = 3, s.Masks = {0xF800, 0x7C0, 0x1F};
         }},
        {"32 bits RLE", [](BmpFixture& s) { s.Bits = 32, s.Compression = 1; }},
        {"12 bits", [](BmpFixture& s) { s.Bits = 12; }},
        {"side beyond the cap",
         [](BmpFixture& s) { s.Width = 65535, s.Height = 65535, s.Bits = 32, s.Pixels.resize(6); }},
        {"RLE8 run past the last row",
         [](BmpFixture& s) { s.Bits = 8, s.Compression = 1, s.Palette = kPalette, s.Pixels = {0, 2, 0, 2, 200, 1}; }},
        {"RLE8 absolute run past the end",
         [](BmpFixture& s) { s.Bits = 8, s.Compression = 1, s.Palette = kPalette, s.Pixels = {0, 2, 0, 2, 0, 9, 1}; }},
        {"RLE8 without data",
         [](BmpFixture& s) { s.Bits = 8, s.Compression = 1, s.Palette = kPalette, s.Pixels = {}; }},
        {"short palette", [](BmpFixture& s) { s.Bits = 8, s.ColorsUsed = 200, s.Palette = kPalette, s.Pixels = {}; }},
    };
    for (const Case& c : cases) {
        BmpFixture s = base();
        c.Change(s);
        // The leading byte puts the BMP at position 1, so a reader that rewinds to 0 instead of
        // its starting point fails the check below.
        std::vector<uint8_t> bytes = {0xAB};
        std::vector<uint8_t> file = BuildBmp(s);
        bytes.insert(bytes.end(), file.begin(), file.end());
        TRef<TMemoryStream> stream = StreamOf(bytes);
        stream->SetPosition(1);
        EXPECT_EQ(ReadBmp(stream.get()), nullptr) << c.Label;
        EXPECT_EQ(stream->GetPosition(), 1) << c.Label;
    }
    TRef<TMemoryStream> notBmp = StreamOf({'B', 'N', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
    EXPECT_EQ(ReadBmp(notBmp.get()), nullptr);
}

// A memory stream whose reads fail from a position on, as a failing disk would.
class TFailingStream : public TMemoryStream {
public:
    int64_t FailAt = 0;
    int32_t Read(void* buffer, int32_t length, int32_t count, int32_t offset) override {
        // Throws before anything is read if the request would cross FailAt. Writing is unaffected,
        // so the stream can be filled first.
        if (GetPosition() + length > FailAt)
            throw EStreamReadError("read failed at %d", {FailAt});
        return TMemoryStream::Read(buffer, length, count, offset);
    }
};

TEST(BmpDecoderTest, AReadErrorIsQuietToTheCallerButLogged) {
    BmpFixture s;
    s.Pixels = PackRows(s);
    const std::vector<uint8_t> file = BuildBmp(s);
    auto stream = MakeRef<TFailingStream>();
    stream->Write(file.data(), int32_t(file.size()), int32_t(file.size()), 0);
    stream->SetPosition(0);
    // Equals the pixel offset, 54: the headers read normally and the failure hits the pixel data.
    stream->FailAt = int64_t(file.size() - s.Pixels.size());
    DebugCapture capture;
    LogToDebugOutput log;
    EXPECT_EQ(ReadBmp(stream.get()), nullptr);
    EXPECT_EQ(stream->GetPosition(), 0);
    EXPECT_EQ(capture.lines(), std::vector<std::string>{"ReadBmp: read failed at " + std::to_string(stream->FailAt)});
}

TEST(BmpDecoderTest, LoaderServesTheBitmapAsLevelZero) {
    BmpFixture s;
    s.Pixels = PackRows(s);
    TRef<TMemoryStream> stream = StreamOf(BuildBmp(s));
    TRef<TImage> image(LoadImageFromStream(stream.get(), u"pic.dib"));
    ASSERT_TRUE(image);
    EXPECT_EQ(image->Params.Width, 5);
    EXPECT_EQ(image->Params.PixelFormat, PixelFormatR8G8B8);
    EXPECT_TRUE(image->GetBitmap()->IsInstanceOf(&TSysDirectWrapper::ClassInfo));
    // Level 1 halves 5 x 3 and rounds up to 3 x 2.
    EXPECT_EQ(image->Store->GetLevelBitmap(1)->Size(), (TSize{3, 2}));
    TRef<TMemoryStream> bad = StreamOf({'B', 'M', 1, 2});
    EXPECT_EQ(LoadImageFromStream(bad.get(), u"pic.bmp"), nullptr);
    EXPECT_EQ(bad->GetPosition(), 0);
}

} // namespace
