/*
 * Checks pixel formats that are described by their names, and the converters between pairs of
 * them. A name is looked up to a shared format object, and a pair of such objects to a converter
 * that turns a run of pixels from one layout into the other. The table of cases drives one
 * parameterised test, which compares both the converted bytes and the class of converter chosen.
 * Formats and converters live in tables shared by all tests of the process, so a converter
 * registered in one test stays for the others.
 */
#include "imaging/SysPixelFormat.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// Runs one line of pixels through the converter for the pair and returns the bytes, or an empty
// vector when there is no converter. The count is the source size divided by the source's bytes
// per pixel, so a trailing partial pixel would be dropped.
Bytes Convert(const char* src, const char* dst, const Bytes& pixels) {
    TCommonPixelFormat* from = PixelFormatHook(src);
    TCommonPixelFormat* to = PixelFormatHook(dst);
    // The destination comes first here, the reverse of this function's own parameters.
    TConvertOperator* converter = ConverterHook(to, from);
    if (!converter)
        return {};
    int32_t count = int32_t(pixels.size()) / from->BytesPerPixel;
    // The 0xEE filling makes bytes that the converter leaves unwritten show up in the comparison.
    Bytes out(size_t(count * to->BytesPerPixel), 0xEE);
    converter->ConvertLine(out.data(), pixels.data(), count);
    return out;
}

struct ConvertCase {
    const char* Src;
    const char* Dst;
    Bytes Pixels;
    Bytes Expected;
    const char* Class;
};

class Converters : public testing::TestWithParam<ConvertCase> {};

TEST_P(Converters, ConvertPixels) {
    const ConvertCase& c = GetParam();
    EXPECT_EQ(Convert(c.Src, c.Dst, c.Pixels), c.Expected);
    std::string name = ConverterHook(PixelFormatHook(c.Dst), PixelFormatHook(c.Src))->ClassName();
    // Only the start of the class name is compared, so a name that goes on after Class still
    // matches.
    EXPECT_EQ(name.substr(0, std::string(c.Class).size()), c.Class);
}

// Bytes stand in memory order, lowest first, while names run from the high bits down: in A8R8G8B8
// blue is byte 0. Grey 0x80 to R5G6B5 gives 16 << 11 | 32 << 5 | 16 = 0x8410, stored as 0x10,
// 0x84. Premultiplying rounds down, 255 at alpha 128 giving 127, but alpha 255 leaves colours
// unchanged. A five-bit 1 becomes 15 through TBitConvertor, where a plain shift would give 8. A
// channel the source lacks is filled with 255 for alpha and 0 for X.
const ConvertCase kConvertCases[] = {
    // Registered at start.
    {"A8", "B8G8R8", {0x40, 0x90}, {0x40, 0x40, 0x40, 0x90, 0x90, 0x90}, "TAYtoRGBConvertor"},
    {"A8", "R8G8B8", {0x40}, {0x40, 0x40, 0x40}, "TAYtoRGBConvertor"},
    {"Y8", "B8G8R8", {0x41}, {0x41, 0x41, 0x41}, "TAYtoRGBConvertor"},
    {"Y8", "R8G8B8", {0xFF}, {0xFF, 0xFF, 0xFF}, "TAYtoRGBConvertor"},
    {"A8", "R5G6B5", {0x80, 0xFF}, {0x10, 0x84, 0xFF, 0xFF}, "TAYto16Convertor"},
    {"Y8", "R5G6B5", {0x08}, {0x41, 0x08}, "TAYto16Convertor"},
    {"A8", "X1R5G5B5", {0xFF}, {0xFF, 0x7F}, "TAYto16Convertor"},
    {"Y8", "X1R5G5B5", {0x80}, {0x10, 0x42}, "TAYto16Convertor"},
    {"B8G8R8", "A8B8G8R8", {1, 2, 3}, {1, 2, 3, 255}, "TRGBToRGBA"},
    {"R8G8B8", "A8R8G8B8", {1, 2, 3, 4, 5, 6}, {1, 2, 3, 255, 4, 5, 6, 255}, "TRGBToRGBA"},
    {"A8B8G8R8", "B8G8R8", {1, 2, 3, 4}, {1, 2, 3}, "TRGBAToRGB"},
    {"A8R8G8B8", "R8G8B8", {1, 2, 3, 4}, {1, 2, 3}, "TRGBAToRGB"},
    {"R5G6B5", "R8G8B8", {0x00, 0xF8, 0xFF, 0xFF}, {0, 0, 248, 248, 252, 248}, "T16ToBGR8"},
    {"X1R5G5B5", "R8G8B8", {0x00, 0x7C, 0xE0, 0x03, 0x01, 0x80}, {0, 0, 248, 0, 248, 0, 8, 0, 0}, "T16ToBGR8"},
    {"R8G8B8", "A8r8g8b8", {7, 8, 9}, {7, 8, 9, 255}, "TRGBToRGBA"},
    {"B8G8R8", "A8b8g8r8", {7, 8, 9}, {7, 8, 9, 255}, "TRGBToRGBA"},
    {"A8R8G8B8",
     "A8r8g8b8",
     {10, 20, 30, 0, 10, 20, 30, 255, 0, 0, 255, 128},
     {0, 0, 0, 0, 10, 20, 30, 255, 0, 0, 127, 128},
     "TBGRAToPremulBGRA"},
    {"A8B8G8R8", "A8b8g8r8", {255, 0, 100, 128}, {127, 0, 50, 128}, "TBGRAToPremulBGRA"},
    // Generic converters made on first use.
    {"R5G6B5", "A8R8G8B8", {0x00, 0xF8, 0x00, 0x08}, {0, 0, 255, 255, 0, 0, 15, 255}, "TBitConvertor"},
    {"R5G6B5", "R8G8B8", {0x00, 0xF8}, {0, 0, 248}, "T16ToBGR8"}, // the shift, not the table
    {"A8R8G8B8", "X1R5G5B5", {0xFF, 0, 0xFF, 0x80}, {0x1F, 0x7C}, "TBitConvertor"},
    {"A8R8G8B8", "R5G6B5", {0x08, 0x04, 0x08, 0}, {0x21, 0x08}, "TBitConvertor"},
    {"X1R5G5B5", "A8R8G8B8", {0xFF, 0xFF}, {255, 255, 255, 255}, "TBitConvertor"},
    {"R10G10B10A2", "A8R8G8B8", {0x03, 0x00, 0xC0, 0xFF}, {0, 0, 255, 255}, "TBitConvertor"},
    {"X8B8G8R8", "R8G8B8", {1, 2, 3, 9}, {3, 2, 1}, "TByteConvertor"},
    {"Y8", "A8R8G8B8", {0x40}, {0, 0, 0, 0x40}, "TByteConvertor"},
    {"R8G8B8", "A8", {1, 2, 3}, {255}, "TByteConvertor"},
    {"A8r8g8b8", "A8R8G8B8", {10, 20, 30, 40}, {10, 20, 30, 40}, "TByteConvertor"},
    {"R8G8B8", "X8B8G8R8", {1, 2, 3}, {3, 2, 1, 0}, "TByteConvertor"},
    {"A8R8G8B8", "A8R8G8B8", {1, 2, 3, 4}, {1, 2, 3, 4}, "TDirectConvertor"},
};

INSTANTIATE_TEST_SUITE_P(AllPairs, Converters, testing::ValuesIn(kConvertCases),
                         [](const testing::TestParamInfo<ConvertCase>& info) {
                             std::string name = std::string(info.param.Src) + "_to_" + info.param.Dst;
                             // The index keeps test names unique, because R5G6B5 to R8G8B8 stands
                             // in the table twice.
                             return name + "_" + std::to_string(info.index);
                         });

TEST(PixelFormats, NamesGiveSharedObjects) {
    EXPECT_EQ(PixelFormatHook("A8R8G8B8"), PixelFormatA8R8G8B8);
    // Lower-case colour letters mean premultiplied, so the lookup has to respect case.
    EXPECT_NE(PixelFormatA8r8g8b8, PixelFormatA8R8G8B8);
    EXPECT_TRUE(PixelFormatA8r8g8b8->Premultiplied);
    EXPECT_FALSE(PixelFormatA8R8G8B8->Premultiplied);
    EXPECT_NE(PixelFormatY8, PixelFormatA8);
}

TEST(PixelFormats, NameIsReadIntoParts) {
    TCommonPixelFormat* f = PixelFormatHook("X1R5G5B5");
    ASSERT_EQ(f->Parts.Count, 4);
    // Parts are listed from the lowest bits up, the reverse of the name: B is first and X last.
    EXPECT_EQ(f->Parts.Parts[0].Channel, kChannelB);
    EXPECT_EQ(f->Parts.Parts[3].Channel, kChannelX);
    EXPECT_EQ(f->Parts.Parts[3].Width, 1);
    EXPECT_EQ(f->BitsPerPixel, 16);
    EXPECT_EQ(f->BytesPerPixel, 2);
    EXPECT_TRUE(f->BitPacked);
    EXPECT_FALSE(f->HasAlpha);
    EXPECT_TRUE(PixelFormatY8->HasAlpha); // grey and alpha share a code
    TCommonPixelFormat* none = PixelFormatHook("--");
    EXPECT_EQ(none->Parts.Count, 0);
    // Even a name without channels counts one byte per pixel, so a division by it, as in Convert,
    // stays defined.
    EXPECT_EQ(none->BytesPerPixel, 1);
}

TEST(PixelFormats, BitConversionGivesTheSameResultForOddAndEvenRuns) {
    Bytes odd = Convert("R5G6B5", "A8R8G8B8", {0x1F, 0x00, 0xE0, 0x07, 0x00, 0xF8});
    // The fourth pixel repeats the first, so its output must equal the first four bytes of the odd
    // run.
    Bytes even = Convert("R5G6B5", "A8R8G8B8", {0x1F, 0x00, 0xE0, 0x07, 0x00, 0xF8, 0x1F, 0x00});
    ASSERT_EQ(odd.size(), 12u);
    EXPECT_EQ(Bytes(even.begin(), even.begin() + 12), odd);
    EXPECT_EQ(Bytes(even.begin() + 12, even.end()), Bytes(odd.begin(), odd.begin() + 4));
}

TEST(PixelFormats, ChannelsWiderThanTheConvertersAreRefused) {
    TCommonPixelFormat* wide = PixelFormatHook("A16R16G16B16");
    EXPECT_EQ(wide->BytesPerPixel, 8);
    EXPECT_EQ(ConverterHook(PixelFormatA8R8G8B8, wide), nullptr);
    EXPECT_EQ(ConverterHook(wide, PixelFormatR8G8B8), nullptr);
    // The whole pixel has only 32 bits; the 31-bit channel alone is the reason for the refusal.
    EXPECT_EQ(ConverterHook(PixelFormatA8R8G8B8, PixelFormatHook("R31G1")), nullptr);
    // A format converted to itself needs no channel arithmetic, so the width limit does not apply.
    EXPECT_NE(ConverterHook(wide, wide), nullptr);
}

TEST(PixelFormats, RegisterConverterReplacesTheStoredOne) {
    // No other test here uses the G8 and B8 pair, so the converter left behind disturbs none of
    // them.
    TCommonPixelFormat* a = PixelFormatHook("G8");
    TCommonPixelFormat* b = PixelFormatHook("B8");
    RegisterConverter(b, a, New<TDirectConvertor>(1));
    EXPECT_EQ(Convert("G8", "B8", {7}), Bytes{7});
    RegisterConverter(b, a, New<TAYtoRGBConvertor>());
    // Only the name is asked for: this converter writes three bytes per pixel, and running it
    // through Convert would overrun the one-byte B8 output.
    EXPECT_EQ(ConverterHook(b, a)->ClassName(), "TAYtoRGBConvertor");
}

} // namespace
