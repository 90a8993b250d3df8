/*
 * Encodes small JPEGs in memory, loads them into a store that records which mip levels were
 * decoded from the compressed data, and checks the bitmaps that come back. A typical test goes
 * from a JpegFixture through MakeJpeg and RecordingStore to Level. Decoded keeps growing across
 * the requests of a test, so it also shows which levels were served from memory. Other tests cover
 * refused files, damaged scans and decodes stopped halfway.
 */
#include "imaging/winJpegLoader.h"
#include "imaging/zvPixelFormat.h"
#include "tests/imaging/JpegTestUtils.h"
#include "tests/imaging/LoaderTestUtils.h"

#include <string>

namespace {

// Notes every level decoded straight from the compressed data.
class TRecordingJpegStore : public TJpegBitmapStore {
public:
    std::vector<int32_t> Decoded;
    void LoadMipLevel(int32_t level, TMipLevelResult& result) override {
        // The base runs first, because only its result tells whether this level came from the
        // data. A level it leaves without a bitmap is not noted, which is why a request for level
        // 5 can appear as 3 alone.
        TJpegBitmapStore::LoadMipLevel(level, result);
        if (result.Bitmap)
            Decoded.push_back(level);
    }
};

TRef<TRecordingJpegStore> RecordingStore(const std::vector<uint8_t>& jpeg) {
    TRef<TMemoryStream> stream = StreamOf(jpeg);
    TRef<TJpegImage> image = MakeRef<TJpegImage>();
    image->LoadFromStream(stream.get());
    return MakeRef<TRecordingJpegStore>(u"pic.jpg", nullptr, nullptr, image.get());
}

TSysBitmap* Level(TBitmapStore* store, int32_t level) {
    return static_cast<TSysBitmap*>(store->GetLevelBitmap(level, nullptr, &TSysBitmap::ClassInfo));
}

TEST(JpegLoaderTest, ScaledLevelsComeStraightFromTheData) {
    for (bool progressive : {false, true}) {
        JpegFixture fixture;
        fixture.Width = 400;
        fixture.Height = 300;
        fixture.Progressive = progressive;
        TRef<TRecordingJpegStore> store = RecordingStore(MakeJpeg(fixture));
        EXPECT_EQ(store->Image->Progressive, progressive);
        EXPECT_EQ(store->Params.PixelFormat, PixelFormatR8G8B8);
        EXPECT_EQ(Level(store.get(), 2)->Size(), (TSize{100, 75}));
        EXPECT_EQ(store->Decoded, std::vector<int32_t>{2});
        // Level 5 is reduced from level 3, which is the one decoded from the data. Sizes round up:
        // 400 / 32 = 12.5 gives 13 and 300 / 32 = 9.4 gives 10.
        EXPECT_EQ(Level(store.get(), 5)->Size(), (TSize{13, 10}));
        EXPECT_EQ(store->Decoded, (std::vector<int32_t>{2, 3}));
        const TSize sizes[] = {{400, 300}, {200, 150}, {100, 75}, {50, 38}};
        for (int32_t level = 0; level <= 3; ++level) {
            TSysBitmap* b = Level(store.get(), level);
            EXPECT_EQ(b->Size(), sizes[level]) << level;
            EXPECT_EQ(b->Format, PixelFormatR8G8B8);
        }
        EXPECT_EQ(store->Decoded, (std::vector<int32_t>{2, 3, 0, 1}));
    }
}

TEST(JpegLoaderTest, ColoursSurviveAndGreyExpandsToEqualChannels) {
    JpegFixture colour;
    colour.Pixel = [](int, int, uint8_t* p) { p[0] = 30, p[1] = 120, p[2] = 220; };
    TRef<TRecordingJpegStore> store = RecordingStore(MakeJpeg(colour));
    TFColor c = Level(store.get(), 0)->Line24(10)[10];
    EXPECT_NEAR(c.B, 30, 3);
    EXPECT_NEAR(c.G, 120, 3);
    EXPECT_NEAR(c.R, 220, 3);

    JpegFixture grey;
    grey.Grey = true;
    // A grey picture has one byte per pixel. At 64 x 48 the largest value is 63 * 3 + 47 = 236, so
    // the ramp does not wrap.
    grey.Pixel = [](int x, int y, uint8_t* p) { p[0] = uint8_t(x * 3 + y); };
    TRef<TRecordingJpegStore> greyStore = RecordingStore(MakeJpeg(grey));
    EXPECT_TRUE(greyStore->Image->Data->Grayscale);
    for (int32_t level = 0; level <= 3; ++level) {
        TSysBitmap* b = Level(greyStore.get(), level);
        EXPECT_EQ(b->Format, PixelFormatR8G8B8);
        for (int32_t y = 0; y < b->Height; ++y)
            for (int32_t x = 0; x < b->Width; ++x) {
                TFColor p = b->Line24(y)[x];
                ASSERT_TRUE(p.R == p.G && p.G == p.B) << level << ": " << x << "," << y;
            }
    }
}

TEST(JpegLoaderTest, RefusesWhatIsNoUsableJpeg) {
    std::vector<uint8_t> good = MakeJpeg({});
    const long sof = FindMarker(good, 0xC0);
    ASSERT_GT(sof, 0);
    std::vector<uint8_t> zeroWidth = good, huge = good;
    // From the marker's 0xFF on come two marker bytes, two length bytes, one precision byte and
    // two height bytes, so the width sits at offsets 7 and 8, high byte first.
    zeroWidth[size_t(sof + 7)] = zeroWidth[size_t(sof + 8)] = 0;
    huge[size_t(sof + 7)] = 0x4E; // 20000 pixels wide
    huge[size_t(sof + 8)] = 0x20;
    const std::vector<uint8_t> cases[] = {{}, {0xFF, 0xD8, 0xFF}, {'B', 'M', 0, 0}, zeroWidth, huge};
    for (const auto& bytes : cases) {
        TRef<TMemoryStream> stream = StreamOf(bytes);
        EXPECT_EQ(LoadJpegStore(stream.get(), u"x.jpg", false, nullptr, nullptr), nullptr);
        EXPECT_EQ(stream->GetPosition(), 0);
    }
    TRef<TMemoryStream> stream = StreamOf(good);
    // The last argument of LoadImage hands over one reference, which AddRef supplies. The count of
    // 1 afterwards shows that it was released and only the local TRef remains.
    stream->AddRef();
    TRef<TImage> image(LoadImage(stream.get(), u"x.JFIF", true));
    ASSERT_TRUE(image);
    EXPECT_EQ(image->Params.Width, 64);
    EXPECT_EQ(stream->RefCount(), 1);
}

TEST(JpegLoaderTest, CorruptScanDataRaisesFromTheLevelRequest) {
    JpegFixture fixture;
    fixture.Progressive = true;
    std::vector<uint8_t> bytes = MakeJpeg(fixture);
    const long first = FindMarker(bytes, 0xDA);
    const long second = FindMarker(bytes, 0xDA, size_t(first + 2));
    ASSERT_GT(second, 0);
    // Offset 5 follows the marker, two length bytes and the component count. Loading the image
    // still succeeds; the error surfaces once a level is requested.
    bytes[size_t(second + 5)] = 0x77; // a component id the frame does not have
    TRef<TRecordingJpegStore> store = RecordingStore(bytes);
    try {
        store->GetLevelBitmap(0);
        ADD_FAILURE() << "no EJPEG";
    } catch (const EJPEG& e) {
        EXPECT_EQ(std::string(e.Message()).rfind("JPEG error #", 0), 0u) << e.Message();
    }
    // Damaged entropy data only warns: the picture still decodes.
    std::vector<uint8_t> noisy = MakeJpeg({});
    // Overwrites 38 bytes of scan data but keeps the final two, the end-of-image marker.
    for (size_t i = noisy.size() - 40; i < noisy.size() - 2; ++i)
        noisy[i] = 0x55;
    EXPECT_EQ(Level(RecordingStore(noisy).get(), 0)->Size(), (TSize{64, 48}));
}

TEST(JpegLoaderTest, StoppedDecodeGivesThePartialPictureAndIsNotKept) {
    JpegFixture fixture;
    fixture.Width = 256;
    fixture.Height = 256;
    TRef<TRecordingJpegStore> store = RecordingStore(MakeJpeg(fixture));
    bool stop = true;
    // Returning false stops the decode. stop is captured by reference, so clearing it lets the
    // same store finish later.
    store->SetProgress([&](float f) { return !(stop && f > 0.2f); });
    TSysBitmap* partial = Level(store.get(), 0);
    EXPECT_EQ(partial->Size(), (TSize{256, 256}));
    stop = false;
    TSysBitmap* full = Level(store.get(), 0);
    EXPECT_NE(partial, full);
    EXPECT_EQ(store->Decoded, (std::vector<int32_t>{0, 0}));
    EXPECT_EQ(Level(store.get(), 0), full);
}

TEST(JpegLoaderTest, RowsAStoppedDecodeLeavesShortAreBlankInReusedMemory) {
    // Large enough for pooled pixel memory: the second decode lands in the first one's pixels.
    JpegFixture fixture;
    fixture.Width = 1280;
    fixture.Height = 1024;
    fixture.Pixel = [](int, int, uint8_t* p) { p[0] = p[1] = p[2] = 255; };
    const std::vector<uint8_t> jpeg = MakeJpeg(fixture);
    // The temporary store dies at the end of this statement and leaves white pixels behind.
    // Without blanking, the rows a stopped decode misses would then read 255 instead of 0.
    Level(RecordingStore(jpeg).get(), 0);
    TRef<TRecordingJpegStore> store = RecordingStore(jpeg);
    store->SetProgress([](float f) { return !(f > 0.2f); });
    TSysBitmap* partial = Level(store.get(), 0);
    ASSERT_EQ(partial->Size(), (TSize{1280, 1024}));
    EXPECT_EQ(partial->Line24(0)[7].R, 255);
    for (int32_t y : {1000, 1023})
        for (int32_t x : {0, 640, 1279})
            EXPECT_EQ(partial->Line24(y)[x].R | partial->Line24(y)[x].G | partial->Line24(y)[x].B, 0) << x << "," << y;
}

} // namespace
