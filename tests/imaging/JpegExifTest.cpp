/*
 * Tests reading camera data from the EXIF segment of a JPEG, and reading through a block cache.
 * TiffBuilder collects directory entries and lays them out as a TIFF block in either byte order,
 * Jpeg wraps the block in a segment, and Load returns the parsed fields to compare. Damaged or
 * oversized values must end as empty fields, with those read earlier kept. The last test uses
 * TCacheStream alone, over a source whose position shows how much was fetched.
 */
#include "imaging/JpegExif.h"
#include "base/zpExceptions.h"
#include "imaging/CacheStream.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Builds a TIFF block in either byte order: IFD0 and an EXIF IFD, values after them.
class TiffBuilder {
public:
    explicit TiffBuilder(bool bigEndian) : FBigEndian(bigEndian) {}

    struct Entry {
        uint16_t Tag, Type;
        uint32_t Count;
        std::string Value; // bytes in the file's order; up to 4 stay inline
    };

    TiffBuilder& Main(uint16_t tag, uint16_t type, uint32_t count, std::string value) {
        FMain.push_back({tag, type, count, std::move(value)});
        return *this;
    }
    TiffBuilder& Exif(uint16_t tag, uint16_t type, uint32_t count, std::string value) {
        FExif.push_back({tag, type, count, std::move(value)});
        return *this;
    }
    // The closing zero belongs to the value and its count: "ABC" counts 4 and fits inline, "Maker"
    // counts 6 and goes to the data area.
    TiffBuilder& Text(uint16_t tag, const std::string& text, bool exif = false) {
        std::string value = text + '\0';
        return exif ? Exif(tag, 2, uint32_t(value.size()), value) : Main(tag, 2, uint32_t(value.size()), value);
    }
    TiffBuilder& Rational(uint16_t tag, uint32_t numerator, uint32_t denominator) {
        return Exif(tag, 5, 1, U32(numerator) + U32(denominator));
    }
    TiffBuilder& Short(uint16_t tag, uint16_t value, bool exif = true) {
        // A short sits at the start of the 4-byte field in both byte orders, so the padding
        // follows it.
        std::string field = U16(value) + std::string(2, '\0');
        return exif ? Exif(tag, 3, 1, field) : Main(tag, 3, 1, field);
    }

    std::string U16(uint16_t v) const {
        return FBigEndian ? std::string{char(v >> 8), char(v)} : std::string{char(v), char(v >> 8)};
    }
    std::string U32(uint32_t v) const {
        return FBigEndian ? U16(uint16_t(v >> 16)) + U16(uint16_t(v)) : U16(uint16_t(v)) + U16(uint16_t(v >> 16));
    }

    // The layout is 8 header bytes, IFD0, the EXIF IFD if it has entries, then the values of both;
    // offsets count from the start of the block. With a single EXIF rational, IFD0 holds just the
    // pointer: the EXIF IFD starts at 8 + 18 = 26 and the values at 26 + 18 = 44.
    std::string Build() const {
        std::vector<Entry> main = FMain;
        uint32_t mainOffset = 8;
        // The pointer entry pushed below must be counted here already, or the offset would fall 12
        // bytes short.
        uint32_t exifOffset = mainOffset + IfdSize(main.size() + (FExif.empty() ? 0 : 1));
        if (!FExif.empty())
            main.push_back({34665, 4, 1, U32(exifOffset)});
        uint32_t dataOffset = exifOffset + (FExif.empty() ? 0 : IfdSize(FExif.size()));
        std::string data;
        std::string block = (FBigEndian ? "MM" : "II") + U16(42) + U32(mainOffset);
        // Both calls append to the same data and take their offsets from its length so far, so the
        // values can be joined on only after both.
        block += Ifd(main, dataOffset, data);
        if (!FExif.empty())
            block += Ifd(FExif, dataOffset, data);
        return block + data;
    }

private:
    // Two bytes of entry count, twelve per entry, and four for the offset of a next IFD, which is
    // written as 0.
    static uint32_t IfdSize(size_t count) { return uint32_t(2 + 12 * count + 4); }
    std::string Ifd(const std::vector<Entry>& entries, uint32_t dataOffset, std::string& data) const {
        std::string ifd = U16(uint16_t(entries.size()));
        for (const Entry& e : entries) {
            ifd += U16(e.Tag) + U16(e.Type) + U32(e.Count);
            if (e.Value.size() <= 4) {
                ifd += e.Value + std::string(4 - e.Value.size(), '\0');
            } else {
                ifd += U32(dataOffset + uint32_t(data.size()));
                data += e.Value;
            }
        }
        return ifd + U32(0);
    }

    bool FBigEndian;
    std::vector<Entry> FMain, FExif;
};

std::string Segment(uint8_t marker, const std::string& payload) {
    // A JPEG segment length includes its own two bytes and is high byte first, whatever order the
    // TIFF block uses.
    size_t length = payload.size() + 2;
    return std::string{char(0xFF), char(marker), char(length >> 8), char(length)} + payload;
}

std::string Jpeg(const std::string& tiff, const std::string& before = {}) {
    // The explicit length 6 keeps the two zeros that a plain literal would lose. With nothing
    // before the segment, the TIFF block starts at byte 2 + 4 + 6 = 12.
    return "\xFF\xD8" + before + Segment(0xE1, std::string("Exif\0\0", 6) + tiff) + "\xFF\xD9";
}

TExif Load(const std::string& file) {
    TRef<TStringStream> stream(New<TStringStream>(file));
    TExif exif;
    exif.LoadFromStream(stream.get());
    return exif;
}

// The blanks after the model and around the comment are there to be trimmed. Aperture and shutter
// speed are stored as exponents: 2^(4/2) = 4.0 and 2^8 = 256. The comment's first 8 bytes name its
// character set.
TiffBuilder Camera(bool bigEndian) {
    TiffBuilder tiff(bigEndian);
    tiff.Text(271, "ABC") // four bytes with its zero: inline
        .Text(272, "Model 10 ")
        .Short(274, 6, false)
        .Text(306, "2008:05:17 14:03:22")
        .Main(282, 5, 1, tiff.U32(72) + tiff.U32(1))
        .Rational(33434, 1, 250)
        .Rational(33437, 28, 10)
        .Rational(37386, 50, 1)
        .Rational(37378, 4, 1)
        .Rational(37377, 8, 1)
        .Short(37384, 2)
        .Short(37385, 25)
        .Short(34855, 1600)
        .Exif(40962, 4, 1, tiff.U32(4000))
        .Exif(37510, 7, 13, std::string("ASCII\0\0\0  hi ", 13));
    return tiff;
}

TEST(ExifTest, TheFieldsReadInBothByteOrders) {
    for (bool bigEndian : {false, true}) {
        SCOPED_TRACE(bigEndian ? "MM" : "II");
        TExif exif = Load(Jpeg(Camera(bigEndian).Build()));
        EXPECT_TRUE(exif.HasExif);
        EXPECT_EQ(exif.BigEndian, bigEndian);
        EXPECT_EQ(exif.Make, u"ABC");
        EXPECT_EQ(exif.Model, u"Model 10");
        EXPECT_EQ(exif.Orientation, 6);
        EXPECT_EQ(exif.OrientationName(), u"Rotated 90 right");
        EXPECT_EQ(exif.DateTime, u"2008:05:17 14:03:22");
        EXPECT_EQ(exif.XResolution, 72);
        EXPECT_EQ(exif.ExposureTime, u"1/250 seconds");
        EXPECT_EQ(exif.FNumber, u"2.8");
        EXPECT_EQ(exif.Aperture, u"4.0");
        EXPECT_EQ(exif.FocalLength, u"50/1 mm");
        EXPECT_EQ(exif.ShutterSpeed, u"1/256 seconds");
        EXPECT_EQ(exif.LightSourceName(), u"Flourescent");
        EXPECT_EQ(exif.FlashName(), u"Flash (Auto)");
        EXPECT_EQ(exif.ISOSpeed, 1600);
        EXPECT_EQ(exif.PixelWidth, 4000);
        EXPECT_EQ(exif.UserComment, u"hi");
    }
}

TEST(ExifTest, TheSegmentIsFoundAfterJfifOrBySearch) {
    std::string tiff = TiffBuilder(false).Text(270, "A lake").Build();
    std::string jfif = Segment(0xE0, std::string("JFIF\0\1\1\0\0\1\0\1\0\0", 14));
    EXPECT_EQ(Load(Jpeg(tiff, jfif)).Description, u"A lake");
    // The EXIF segment now starts at byte 2 + 4 + 1500 = 1506, within the searched range; with
    // 2100 below it starts at 2106.
    std::string other = Segment(0xDB, std::string(1500, 'q'));
    EXPECT_EQ(Load(Jpeg(tiff, other)).Description, u"A lake");
    std::string far = Segment(0xDB, std::string(2100, 'q'));
    EXPECT_FALSE(Load(Jpeg(tiff, far)).HasExif) << "beyond the 2000 bytes searched";
}

TEST(ExifTest, OtherFilesAndDamagedBlocksKeepWhatWasRead) {
    EXPECT_FALSE(Load("BM\x36\0\0\0").HasExif);
    EXPECT_FALSE(Load("").HasExif);
    EXPECT_FALSE(Load("\xFF\xD8").HasExif);
    std::string tiff = TiffBuilder(true).Text(271, "Maker").Text(272, "Cut off here").Build();
    // 12 bytes precede the TIFF block. Dropping its last 6 leaves 7 of the 13 bytes of the second
    // text, while the first, stored before it, is whole.
    TExif cut = Load(Jpeg(tiff).substr(0, 12 + tiff.size() - 6));
    EXPECT_EQ(cut.Make, u"Maker");
    EXPECT_EQ(cut.Model, u"");
    TiffBuilder huge(false);
    // Count and offset both point far outside the file, and their sum does not fit in 32 bits.
    huge.Main(270, 2, 0xFFFFFFF0u, huge.U32(0x7FFFFFF0));
    EXPECT_EQ(Load(Jpeg(huge.Build())).Description, u"") << "a text over 10000 bytes is empty";
}

TEST(ExifTest, ValuesAsTheMacrosShowThem) {
    // 10/2000 is reduced to 1/200, and a zero denominator gives an empty text. Tag 37377 holds an
    // exponent: 59/10 gives 2^5.9, about 59.7, shown as 1/60.
    struct Case {
        uint16_t Tag;
        uint32_t Numerator, Denominator;
        std::u16string Expected;
        std::u16string TExif::*Field;
    } cases[] = {
        {33434, 10, 2000, u"1/200 seconds", &TExif::ExposureTime},
        {33434, 1, 1000000, u"0 seconds", &TExif::ExposureTime},
        {33437, 0, 0, u"", &TExif::FNumber},
        {37377, 70000, 1, u"1 seconds", &TExif::ShutterSpeed},
        {37377, 20000, 1, u"", &TExif::ShutterSpeed},
        {37377, 1000, 1, u"", &TExif::ShutterSpeed},
        {37377, 0xFFFFFFFFu, 0, u"", &TExif::ShutterSpeed},
        {37377, 59, 10, u"1/60 seconds", &TExif::ShutterSpeed},
    };
    for (const Case& c : cases) {
        TiffBuilder tiff(false);
        tiff.Rational(c.Tag, c.Numerator, c.Denominator);
        EXPECT_EQ(Load(Jpeg(tiff.Build())).*c.Field, c.Expected) << c.Tag << " " << c.Numerator << "/" << c.Denominator;
    }
    TiffBuilder latin(false);
    // E9 opens a three-byte UTF-8 sequence that is not completed. The expected letter needs a code
    // page that maps E9 to U+00E9, as Windows-1252 does.
    latin.Text(270, "caf\xE9");
    EXPECT_EQ(Load(Jpeg(latin.Build())).Description, u"caf\u00E9") << "not UTF-8: the ANSI code page";
}

TEST(CacheStreamTest, ReadsTheSourceOnceInBlocksAndSeeksFreely) {
    std::string bytes(10000, '\0');
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = char(i * 7);
    TRef<TStringStream> source(New<TStringStream>(bytes));
    TRef<TCacheStream> cache(New<TCacheStream>(source.get()));
    EXPECT_EQ(cache->GetSize(), 10000);
    EXPECT_EQ(source->GetPosition(), 0);
    cache->SetPosition(5000);
    // Seeking alone fills the cache up to the target, in blocks of 4096 bytes: 5000 needs two.
    EXPECT_EQ(source->GetPosition(), 8192) << "two blocks";
    char got[4];
    ASSERT_EQ(cache->Read(got, 4, 4, 0), 4);
    EXPECT_EQ(std::string(got, 4), bytes.substr(5000, 4));
    cache->SetPosition(9998);
    EXPECT_EQ(cache->Read(got, 4, 4, 0), 2) << "cut at the end";
    cache->SetPosition(3);
    ASSERT_EQ(cache->Read(got, 4, 4, 0), 4);
    EXPECT_EQ(std::string(got, 4), bytes.substr(3, 4));
    // Asking for one byte past the end throws, unlike the read above that is merely cut short.
    EXPECT_THROW(cache->EnsureCached(10001), EAbort);
}

} // namespace
