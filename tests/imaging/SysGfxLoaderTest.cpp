/*
 * Checks how a container of named text fields followed by a deflated BMP is loaded. The helpers
 * build each file in memory and wrap it in a stream; the fields are read at load time, the picture
 * behind them only when a level is asked for. That split shapes the tests: missing or malformed
 * required fields make the loader return null with the stream back where it stood, while damage
 * behind them still gives a store, whose picture is green and has the announced size.
 */
#include "imaging/SysGfxLoader.h"
#include "imaging/zvPixelFormat.h"
#include "tests/imaging/GfxTestUtils.h"
#include "tests/imaging/ImagingTestUtils.h"

namespace {

// Gives each pixel its own colour, so a shifted or swapped picture shows: Pattern(5, 3) is
// 0x80645A11, from 5 * 20 = 0x64 and 3 * 30 = 0x5A. Keep x at most 12 and y at most 8, or a
// product spills into the next channel.
uint32_t Pattern(int32_t x, int32_t y) {
    return 0x80000000u | uint32_t(x * 20) << 16 | uint32_t(y * 30) << 8 | 0x11;
}

TEST(GfxContainerTest, LoadsHeaderAndDecodesPayloadOnFirstUse) {
    const std::vector<uint8_t> file = GfxContainer(GfxHeader(6, 4), RawDeflate(Bmp32(6, 4, Pattern)));
    TRef<TMemoryStream> stream = StreamOf(file);
    // The name ends in .png although the bytes are a container, so the content decides which
    // loader takes it.
    TRef<TImage> image(LoadImageFromStream(stream.get(), u"prepared.png"));
    ASSERT_TRUE(image);
    auto* store = dynamic_cast<TGfxBitmapStore*>(image->Store);
    ASSERT_NE(store, nullptr);
    EXPECT_EQ(store->Params.PixelFormat, PixelFormatA8R8G8B8);
    EXPECT_EQ(store->Image->File, u"C:\\pics\\p.png");
    EXPECT_EQ(store->Image->OriginalSize, 1234);
    // The payload is held until GetLevelBitmap decodes it, so this check has to stay before that
    // call and its counterpart after it.
    EXPECT_TRUE(store->Image->Payload);
    auto* level0 = static_cast<TSysBitmap*>(image->Store->GetLevelBitmap(0, nullptr, &TSysBitmap::ClassInfo));
    EXPECT_FALSE(store->Image->Payload);
    ASSERT_EQ(level0->Size(), (TSize{6, 4}));
    EXPECT_EQ(Pixel32(level0, 5, 3), Pattern(5, 3));
    EXPECT_EQ(Pixel32(level0, 0, 0), Pattern(0, 0));
    EXPECT_EQ(image->Store->GetLevelBitmap(1)->Size(), (TSize{3, 2}));
}

TEST(GfxContainerTest, RefusedContainersRewind) {
    const std::vector<uint8_t> payload = RawDeflate(Bmp32(2, 2, Pattern));
    auto without = [](const std::string& key) {
        GfxFields f = GfxHeader(2, 2);
        std::erase_if(f, [&](const auto& kv) { return kv.first == key; });
        return f;
    };
    auto with = [](const std::string& key, const std::string& value) {
        GfxFields f = GfxHeader(2, 2);
        for (auto& kv : f)
            if (kv.first == key)
                kv.second = value;
        return f;
    };
    std::vector<uint8_t> badUtf8 = GfxContainer({{"Fi\xC3", "x"}}, payload);
    struct Case {
        const char* Label;
        std::vector<uint8_t> Bytes;
    } cases[] = {
        {"no entries", GfxContainer({}, payload)},
        {"no File", GfxContainer(without("File"), payload)},
        {"no OriginalSize", GfxContainer(without("OriginalSize"), payload)},
        {"Width not a number", GfxContainer(with("Width", "12px"), payload)},
        {"Width 0", GfxContainer(with("Width", "0"), payload)},
        {"Height beyond the cap", GfxContainer(with("Height", "20000"), payload)},
        {"key not UTF-8", badUtf8},
        {"count cut off", {'Z', 'V', 'G', 'F', 1}},
        {"PNG", {0x89, 'P', 'N', 'G', 13, 10, 26, 10}},
    };
    for (const Case& c : cases) {
        // Two leading bytes put the start at position 2, so a loader that rewinds to 0 instead of
        // to where it began fails.
        std::vector<uint8_t> bytes = {7, 7};
        bytes.insert(bytes.end(), c.Bytes.begin(), c.Bytes.end());
        TRef<TMemoryStream> stream = StreamOf(bytes);
        stream->SetPosition(2);
        EXPECT_EQ(LoadGfxStore(stream.get(), u"a.zvgfx", false, nullptr, nullptr), nullptr) << c.Label;
        EXPECT_EQ(stream->GetPosition(), 2) << c.Label;
    }
}

TEST(GfxContainerTest, UndecodablePayloadGivesTheGreenFailurePicture) {
    std::vector<uint8_t> cutValue = GfxContainer(GfxHeader(3, 2), {});
    PutGfxString(cutValue, "Note");
    cutValue.insert(cutValue.end(), {50, 0, 'a'}); // announces 50 bytes, holds 1
    // Byte 4, right after the four-letter tag, is the low byte of the entry count; raising it
    // takes in the Note entry, which would otherwise be read as payload.
    cutValue[4] = 5;
    struct Case {
        const char* Label;
        std::vector<uint8_t> Bytes;
    } cases[] = {
        {"payload is no BMP", GfxContainer(GfxHeader(3, 2), RawDeflate(std::vector<uint8_t>(100, 'x')))},
        {"payload is no deflate stream", GfxContainer(GfxHeader(3, 2), {0xFF, 0xFF, 0xFF, 0xFF})},
        {"last value cut short", cutValue},
    };
    for (const Case& c : cases) {
        TRef<TMemoryStream> stream = StreamOf(c.Bytes);
        TRef<TBitmapStore> store(LoadGfxStore(stream.get(), u"a.bmp", false, nullptr, nullptr));
        ASSERT_TRUE(store) << c.Label;
        auto* level0 = static_cast<TSysBitmap*>(store->GetLevelBitmap(0, PixelFormatA8R8G8B8, &TSysBitmap::ClassInfo));
        // The size can only come from the Width and Height fields, since no picture was decoded.
        ASSERT_EQ(level0->Size(), (TSize{3, 2})) << c.Label;
        EXPECT_EQ(Pixel32(level0, 2, 1), 0xFF00FF00u) << c.Label;
    }
}

TEST(GfxContainerTest, PngThatIsNoContainerFindsNoLoaderWithoutThePlugIn) {
    const std::vector<uint8_t> png = {0x89, 'P', 'N', 'G', 13, 10, 26, 10, 0, 0, 0, 13};
    for (const WideString& name : {WideString(u"pic.png"), WideString(u"pic.bmp")}) {
        TRef<TMemoryStream> stream = StreamOf(png);
        EXPECT_EQ(LoadImageFromStream(stream.get(), name), nullptr);
        EXPECT_EQ(stream->GetPosition(), 0);
    }
}

TEST(GfxContainerTest, FirstOfDuplicatedKeysCounts) {
    GfxFields fields = GfxHeader(2, 2);
    // Stands behind the header's own Width of 2, so reading 9 would mean that the last entry wins.
    fields.push_back({"Width", "9"});
    TRef<TMemoryStream> stream = StreamOf(GfxContainer(fields, RawDeflate(Bmp32(2, 2, Pattern))));
    TRef<TGfxImage> image = MakeRef<TGfxImage>();
    ASSERT_TRUE(image->Load(stream.get(), u"x", false));
    EXPECT_EQ(image->Width, 2);
    int32_t value = 0;
    // The field exists but holds a path, so it is the conversion to a number that reports false.
    EXPECT_FALSE(image->GetInteger(u"File", value));
    EXPECT_EQ(image->FindField(u"missing"), nullptr);
}

} // namespace
