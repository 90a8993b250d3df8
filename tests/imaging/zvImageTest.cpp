/*
 * Tests the path from a stream to a bitmap: the registry that picks loaders, the stores that hand
 * out levels of decreasing size, and the images wrapped around them. Fake loaders record each
 * call, so the order of offers, the stream position and the ownership can be checked without real
 * picture data. A counting store shows how often the source is decoded while levels are derived,
 * cached and requested from two threads. The last tests cover orientation hooks and turning
 * bitmaps into images.
 */
#include "imaging/SysBitmapLoader.h"
#include "imaging/SysGfxLoader.h"
#include "imaging/SysGifLoader.h"
#include "imaging/SysImage.h"
#include "imaging/winJpegLoader.h"
#include "imaging/zvPixelFormat.h"
#include "tests/imaging/ImagingTestUtils.h"
#include "tests/imaging/LoaderTestUtils.h"

#include <atomic>
#include <string>
#include <thread>

// Kept outside the unnamed namespace so that it has external linkage and other translation units
// can call it.
void RegisterStartupImageLoaders() {
    InitGfxLoader();
    InitBitmapLoader();
    InitJpegLoader();
    InitGifLoader();
}

namespace {

// A store over one bitmap that counts how often a level is loaded from the "source".
class TCountingStore : public TSysBitmapStore {
public:
    // Atomic because one test requests levels from two threads, and a second decode there must be
    // counted correctly.
    std::atomic<int32_t> Loads{0};
    TRef<TSysBitmap> Source;

    // Keeps a reference to the source for the life of the store and takes the store's format and
    // size from it.
    void Create(TSysBitmap* source) {
        Source = TRef<TSysBitmap>::Share(source);
        TSysBitmapStore::Create(u"count", nullptr, nullptr, source->Format, source->Size());
    }
    // Supplies level 0 and leaves the result untouched for other levels, which then have to be
    // derived from it. The false flag marks the bitmap as not owned by the result, since Source
    // holds it.
    void LoadMipLevel(int32_t level, TMipLevelResult& result) override {
        if (level != 0)
            return;
        ++Loads;
        result = {Source.get(), false, 0};
    }
};

TRef<TSysBitmap> Gradient24(int32_t w, int32_t h) {
    // The casts wrap on larger pictures: at x = 29 the first channel is 261 - 256 = 5.
    return MakeSys24(w, h, [](int32_t x, int32_t y) { return TFColor{uint8_t(x * 9), uint8_t(y * 7), 0x40}; });
}

// ---- registry with fake loaders

struct FakeCall {
    int Loader;
    WideString Name;
};
// Global because loaders are registered as plain functions and have no object to record into.
std::vector<FakeCall> gCalls;
int gAccepting = -1; // the fake loader that takes the stream, -1 none

// The template argument gives each fake loader its own function and a number to log. It mimics a
// real loader: read a little, then either rewind and return null or take the stream and build a
// store.
template <int N> TBitmapStore* FakeLoad(TStream* stream, const WideString& name, bool owns, TLoadHookFactory, void*) {
    gCalls.push_back({N, name});
    uint8_t probe[4];
    const int64_t at = stream->GetPosition();
    stream->Read(probe, 4, 4, 0); // a refusal still puts the stream back
    if (gAccepting != N) {
        stream->SetPosition(at);
        return nullptr;
    }
    TRef<TSysBitmap> bitmap = Gradient24(2, 2);
    TBitmapStore* store = New<TWrapperBitmapStore>(name, nullptr, nullptr, false, bitmap.get());
    // The store is created as not owning its bitmap, so something else must keep the bitmap alive.
    // This static holds it until the same loader accepts again.
    static TRef<TSysBitmap> keep;
    keep = bitmap;
    // A loader that accepts also takes over an owned stream and releases it. On refusal it leaves
    // the stream alone, because the next loader may still need it.
    if (owns)
        Free(stream);
    return store;
}

class FakeRegistryTest : public LoaderRegistryTest {
protected:
    // Loaders 0 and 2 both claim bmp, so the tests can see the order of offers. The patterns
    // differ on purpose in stars, dots, case and leading spaces, which registration must even out.
    FakeRegistryTest() {
        gCalls.clear();
        gAccepting = -1;
        RegisterImageLoader(FakeLoad<0>, {u"*.bmp", u"dib"});
        RegisterImageLoader(FakeLoad<1>, {u"  .png"});
        RegisterImageLoader(FakeLoad<2>, {u".BMP", u"*jpg"});
    }
    std::vector<int> Called() const {
        std::vector<int> order;
        for (const FakeCall& c : gCalls)
            order.push_back(c.Loader);
        return order;
    }
};

TEST(ImageExtensionTest, NormalisesAndExtracts) {
    struct Case {
        WideString In, Out;
    } cases[] = {{u"*.jpg", u".jpg"},
                 {u"jpg", u".jpg"},
                 {u".jpg", u".jpg"},
                 {u"  *jpg", u".jpg"},
                 {u"", u""},
                 {u"*", u""},
                 {u"\t.gif|framesatlas", u".gif|framesatlas"}};
    for (const Case& c : cases)
        EXPECT_EQ(NormalizeImageExtension(c.In), c.Out) << WideToOSText(c.In);
    EXPECT_EQ(ImageNameExtension(u"a\\b.c\\pic.JPG"), u".JPG");
    // The dot belongs to a folder, so the file name itself has no extension.
    EXPECT_EQ(ImageNameExtension(u"a.b\\pic"), u"");
    EXPECT_EQ(ImageNameExtension(u"anim.gif|framesatlas"), u".gif|framesatlas");
    EXPECT_EQ(ImageNameExtension(u""), u"");
}

TEST_F(FakeRegistryTest, OffersTheStreamToMatchingLoadersInOrder) {
    const std::vector<uint8_t> data = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    struct Case {
        // A name without an extension is offered to every loader in registration order, while an
        // unknown extension reaches none.
        WideString Name;
        std::vector<int> Expected;
    } cases[] = {{u"x.bmp", {0, 2}},    {u"x.Dib", {0}},  {u"x.png", {1}},
                 {u"noext", {0, 1, 2}}, {u"", {0, 1, 2}}, {u"x.gif", {}}};
    for (const Case& c : cases) {
        gCalls.clear();
        TRef<TMemoryStream> stream = StreamOf(data);
        stream->SetPosition(3);
        EXPECT_EQ(LoadBitmapStore(stream.get(), c.Name, false, nullptr, nullptr), nullptr);
        EXPECT_EQ(Called(), c.Expected) << WideToOSText(c.Name);
        EXPECT_EQ(stream->GetPosition(), 3);
        // The stream was not handed over, so the failed load must leave its reference count as it
        // was.
        EXPECT_EQ(stream->RefCount(), 1);
    }
}

TEST_F(FakeRegistryTest, BmpNameHoldingPngGoesToPngLoaders) {
    // The content overrides the name here: a PNG signature under a .bmp name goes to the PNG
    // loader alone.
    std::vector<uint8_t> png(std::begin(kPngSignature), std::end(kPngSignature));
    png.push_back(0);
    TRef<TMemoryStream> stream = StreamOf(png);
    EXPECT_EQ(LoadBitmapStore(stream.get(), u"pic.bmp", false, nullptr, nullptr), nullptr);
    EXPECT_EQ(Called(), std::vector<int>{1});
    EXPECT_EQ(stream->GetPosition(), 0);
    gCalls.clear();
    // The same bytes under an upper-case .BMP go to the bmp loaders, so the switch to PNG depends
    // on the spelling of the extension.
    EXPECT_EQ(LoadBitmapStore(stream.get(), u"pic.BMP", false, nullptr, nullptr), nullptr);
    EXPECT_EQ(Called(), (std::vector<int>{0, 2}));
    gCalls.clear();
    // Two bytes match the start of the signature but are too few to prove it, so the name decides
    // and the stream is put back.
    TRef<TMemoryStream> shortStream = StreamOf({0x89, 0x50});
    EXPECT_EQ(LoadBitmapStore(shortStream.get(), u"pic.bmp", false, nullptr, nullptr), nullptr);
    EXPECT_EQ(Called(), (std::vector<int>{0, 2}));
    EXPECT_EQ(shortStream->GetPosition(), 0);
}

TEST_F(FakeRegistryTest, OwnedStreamIsReleasedOnAcceptanceAndRefusal) {
    // With 2, loader 0 refuses first and loader 2 then accepts. With -1 both refuse.
    for (int accepting : {2, -1}) {
        gAccepting = accepting;
        TRef<TMemoryStream> stream = StreamOf({1, 2, 3, 4});
        stream->AddRef(); // the reference handed over
        TRef<TBitmapStore> store(LoadBitmapStore(stream.get(), u"a.bmp", true, nullptr, nullptr));
        EXPECT_EQ(bool(store), accepting >= 0);
        // One of the two references was handed over, and it must be gone whether a loader took the
        // stream or none did.
        EXPECT_EQ(stream->RefCount(), 1);
    }
}

TBitmapStore* RaisingLoad(TStream*, const WideString&, bool, TLoadHookFactory, void*) {
    throw EStreamReadError("broken");
}

TEST_F(FakeRegistryTest, RaisingLoaderLeaksNoStream) {
    RegisterImageLoader(RaisingLoad, {u".bad"});
    TRef<TMemoryStream> stream = StreamOf({1});
    stream->AddRef();
    EXPECT_THROW((void)LoadBitmapStore(stream.get(), u"a.bad", true, nullptr, nullptr), EStreamReadError);
    // The reference handed over is released even though the exception leaves the load before it
    // can return.
    EXPECT_EQ(stream->RefCount(), 1);
    EXPECT_EQ(LoadImageFromFile(u"RES:none.bad"), nullptr);
}

// ---- levels

TEST(ImageStoreTest, LevelSizesAreHalvedRoundingUp) {
    TRef<TSysBitmap> source = Gradient24(7, 5);
    TRef<TCountingStore> store = MakeRef<TCountingStore>(source.get());
    // Each level halves the previous one and rounds up, never going below 1: 7, 4, 2, 1, 1 across
    // and 5, 3, 2, 1, 1 down.
    const TSize expected[] = {{7, 5}, {4, 3}, {2, 2}, {1, 1}, {1, 1}};
    // Going from the smallest level to the largest asks for derived levels before the source
    // itself, and still one decode must be enough.
    for (int32_t level = 4; level >= 0; --level) {
        TBitmap* b = store->GetLevelBitmap(level);
        EXPECT_EQ(b->Size(), expected[level]) << level;
        EXPECT_EQ(MipLevelSide(7, level), expected[level].Width);
    }
    EXPECT_EQ(store->Loads, 1);
    EXPECT_EQ(store->GetLevelBitmap(0), source.get());
}

TEST(ImageStoreTest, LevelForSize) {
    // Picks the smallest level that still covers the wanted size. Here 1000 / 2 = 500 covers 300
    // but 250 does not, so the answer is 1. In the next case the height limits it: 400 / 2 = 200
    // is too small, so level 0 stays.
    EXPECT_EQ(GetMipLevelForSize({1000, 1000}, 300, 300), 1);
    EXPECT_EQ(GetMipLevelForSize({1000, 400}, 300, 300), 0);
    EXPECT_EQ(GetMipLevelForSize({100, 100}, 300, 300), 0);
    // Level 4 divides by 16 and gives 250 by about 188. Level 5 would give a height of about 94,
    // below the wanted 100.
    EXPECT_EQ(GetMipLevelForSize({4000, 3000}, 100, 100), 4);
    ExpectAssertion([] { GetMipLevelForSize({10, 10}, 0, 5); }, "Assertion");
}

TEST(ImageStoreTest, DerivedLevelsAreCachedAndFormatsKeptApart) {
    TRef<TSysBitmap> source = Gradient24(40, 30);
    TRef<TCountingStore> store = MakeRef<TCountingStore>(source.get());
    TBitmap* level3 = store->GetLevelBitmap(3);
    // Level 2 is requested after the smaller level 3, and creating it must not replace the cached
    // level 3. Its size comes from 40, 20, 10 and 30, 15, 8.
    TBitmap* level2 = store->GetLevelBitmap(2);
    EXPECT_EQ(store->GetLevelBitmap(3), level3);
    EXPECT_EQ(level2->Size(), (TSize{10, 8}));
    // The pixel format is part of what identifies a cached level, so the 32-bit version sits
    // beside the 24-bit one. Naming the store's own format finds the bitmap returned without one.
    TBitmap* argb = store->GetLevelBitmap(2, PixelFormatA8R8G8B8);
    EXPECT_NE(argb, level2);
    EXPECT_EQ(argb->Format, PixelFormatA8R8G8B8);
    EXPECT_EQ(store->GetLevelBitmap(2, PixelFormatA8R8G8B8), argb);
    EXPECT_EQ(store->GetLevelBitmap(2, PixelFormatR8G8B8), level2);
    EXPECT_EQ(store->Loads, 1);
}

TEST(ImageStoreTest, TwoThreadsAskingTheSameLevelDecodeOnce) {
    TRef<TSysBitmap> source = Gradient24(300, 200);
    TRef<TCountingStore> store = MakeRef<TCountingStore>(source.get());
    // Each thread writes its own element, and both are joined before the results are read, so the
    // test needs no lock of its own.
    TBitmap* results[2] = {};
    std::thread a([&] { results[0] = store->GetLevelBitmap(2); });
    std::thread b([&] { results[1] = store->GetLevelBitmap(2); });
    a.join();
    b.join();
    EXPECT_EQ(results[0], results[1]);
    EXPECT_EQ(store->Loads, 1);
}

TEST(ImageStoreTest, StoppedLevelIsNotCached) {
    TRef<TSysBitmap> source = Gradient24(64, 64);
    TRef<TCountingStore> store = MakeRef<TCountingStore>(source.get());
    bool stop = true;
    // The callback returns false to stop the work. The stopped request still returns a bitmap, but
    // the store must not keep it, so the next request builds the level anew.
    store->SetProgress([&](float) { return !stop; });
    TBitmap* partial = store->GetLevelBitmap(1);
    stop = false;
    TBitmap* full = store->GetLevelBitmap(1);
    EXPECT_NE(partial, full);
    EXPECT_EQ(store->GetLevelBitmap(1), full);
}

TEST(ImageStoreTest, WrapperNotOwningNeverFreesItsBitmap) {
    TRef<TSysBitmap> source = Gradient24(4, 4);
    {
        // The false argument leaves ownership with the caller. The block ends the store's life
        // before the reference count is checked.
        TRef<TBitmapStore> store(New<TWrapperBitmapStore>(u"w", nullptr, nullptr, false, source.get()));
        EXPECT_EQ(store->GetLevelBitmap(0), source.get());
        store->GetLevelBitmap(1);
    }
    EXPECT_EQ(source->RefCount(), 1);
}

TEST(ImageStoreTest, WrongStoreResultsAreAssertions) {
    class TEmptyStore : public TSysBitmapStore {
    public:
        void LoadMipLevel(int32_t, TMipLevelResult&) override {}
        void GetMipLevel(int32_t level, TCommonPixelFormat*, TBitmapClass, TMipLevelResult& result) override {
            if (level == 1)
                result = {nullptr, false, 1};
        }
    };
    TRef<TEmptyStore> store = MakeRef<TEmptyStore>(u"e", nullptr, nullptr, PixelFormatR8G8B8, TSize{2, 2});
    // The store leaves the result empty for level 0, and the assertion text must name the actual
    // class and the level.
    ExpectAssertion([&] { store->GetLevelBitmap(0); }, "\"TEmptyStore.GetMipLevel(0)\" Not Assigned");
}

TEST(ImageStoreTest, OrientationHooksTurnLevelZero) {
    // Pixel (x, y) of the 3 x 2 source holds x + 10 y in blue.
    TRef<TSysBitmap> source = MakeSys24(3, 2, [](int32_t x, int32_t y) { return TFColor{uint8_t(x + 10 * y), 0, 0}; });
    // The expected corner follows from x + 10 y. A half turn brings (2, 1) to the top left, giving
    // 12; clockwise brings (0, 1), giving 10; counter-clockwise brings (2, 0), giving 2.
    struct Case {
        TLoadHook Hook;
        TSize Size;
        uint8_t TopLeft;
    } cases[] = {{RotateLevelHalfTurn, {3, 2}, 12},
                 {RotateLevelClockwise, {2, 3}, 10},
                 {RotateLevelCounterClockwise, {2, 3}, 2}};
    for (const Case& c : cases) {
        // Static so that the factory below can read it without a capture, since a capturing lambda
        // does not convert to a plain function pointer.
        static TLoadHook hook;
        hook = c.Hook;
        auto factory = [](void*, TImageParams& params) -> TLoadHook {
            // Quarter turns swap the sides, so the factory adjusts the announced size to match the
            // bitmap that the hook will produce.
            if (hook != RotateLevelHalfTurn)
                std::swap(params.Width, params.Height);
            return hook;
        };
        TRef<TBitmapStore> store(New<TWrapperBitmapStore>(u"o", factory, nullptr, false, source.get()));
        auto* level0 = static_cast<TSysBitmap*>(store->GetLevelBitmap(0));
        EXPECT_EQ(level0->Size(), c.Size);
        EXPECT_EQ(level0->Line24(0)[0].B, c.TopLeft);
        EXPECT_EQ(store->Params.Width, c.Size.Width);
        // The smaller level must come from the turned picture: 2 by 3 gives 1 by 2, not the 2 by 1
        // that the unturned source would give.
        EXPECT_EQ(store->GetLevelBitmap(1)->Size(), (TSize{(c.Size.Width + 1) / 2, (c.Size.Height + 1) / 2}));
        EXPECT_EQ(source->Line24(0)[0].B, 0) << "the source is never turned in place";
    }
}

TEST(ImageStoreTest, BitmapToImageKeepsOrCopies) {
    TRef<TSysBitmap> sys = Gradient24(3, 3);
    TRef<TImage> shared(BitmapToImageHook(sys.get(), false, u"s"));
    EXPECT_EQ(shared->GetBitmap(), sys.get());
    TRef<TImage> clone(shared->Clone());
    // Cloning an image shares the store and therefore its cached levels, instead of copying
    // pixels.
    EXPECT_EQ(clone->Store, shared->Store);
    EXPECT_EQ(clone->Params.Name, u"s");

    TDirectBitmap* direct = New<TDirectBitmap>(5, 4, PixelFormatA8R8G8B8);
    TRef<TImage> owned(BitmapToImageHook(direct, true, u"d"));
    // Asking for the direct bitmap class returns the very bitmap handed in, whereas GetBitmap
    // returns a system bitmap wrapper for it.
    EXPECT_EQ(owned->Store->GetLevelBitmap(0, nullptr, &TDirectBitmap::ClassInfo), direct);
    EXPECT_TRUE(owned->GetBitmap()->IsInstanceOf(&TSysDirectWrapper::ClassInfo));
    EXPECT_EQ(BitmapToImageHook(nullptr, true, u"n"), nullptr);
}

} // namespace
