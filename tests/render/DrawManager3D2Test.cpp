/*
 * Draws whole frames through the drawer and checks blurs, slide transitions, shared picture
 * textures and recovery from an exception. Each test puts small draw items under Root, and Frame
 * draws that tree and answers the pixels the sink received. Transitions go through an effecter
 * that the fixture swaps in and that writes to Log, so a test can tell a slide drawn through a
 * filter from one drawn plainly. Plans, bookkeeping and the thread test run on the recording
 * backend or none, the pixel tests on OpenGL.
 */
#include "render/DrawManager3D2.h"

#include "imaging/SysBitmap.h"
#include "imaging/SysImage.h"
#include "imaging/zvPixelFormat.h"
#include "render/Dev3DExt2.h"
#include "render/DrawManager3D2Textures.h"
#include "render/zvDrawFilter.h"
#include "tests/render/RecordingEffecter.h"
#include "tests/render/Render3DTestKit.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

using namespace render3dtest;
using namespace recordingeffecter;

namespace {

// Fills the whole output in one colour; notes the shift it saw and whether it was drawn into an
// executor's slide target.
class SolidItem : public TDrawItem {
public:
    SolidItem(std::string name, uint32_t colour) : Name(std::move(name)), Colour(colour) {}
    void Draw(TDeviceDrawer* drawer) override {
        if (Throw)
            throw std::runtime_error("draw failed");
        // One entry per draw, so the length of Shifts also tells how often the slide was drawn.
        Shifts.push_back(drawer->Shift());
        const TRect r = drawer->GetOutputRect();
        const auto w = float(r.Right), h = float(r.Bottom);
        // A corner and two edge vectors: Width shortens the horizontal one, so 0.5 on a 64 wide
        // output covers columns 0 to 31.
        DrawSolidQuad(drawer, {0, 0}, {w * Width, 0}, Colour, {0, h});
    }
    double GetBlur() override { return Blur; }

    std::string Name;
    uint32_t Colour;
    float Width = 1; // share of the output width covered from the left
    // In the unit GetBlur answers; the tests below use 6000 for 6 pixels.
    double Blur = 0;
    bool Throw = false;
    std::vector<TFloatPoint> Shifts;
};

// Draws its children in order; a transition between the first two when it has one.
class RootItem : public TDrawItem {
public:
    void Draw(TDeviceDrawer* drawer) override {
        drawer->Clear(0xFF000000, kClearTarget);
        // The first item is the outgoing slide and the second the incoming one. With fewer than
        // two the items are drawn one after another.
        if (Transition && Items.size() >= 2) {
            drawer->DrawTransition(Items[0], Items[1], Transition);
            return;
        }
        for (TDrawItem* item : Items)
            drawer->DrawItem(item);
    }
    std::vector<TDrawItem*> Items;
    TFilterParams* Transition = nullptr;
};

// A transition whose filter is the one given.
class FixedTransition : public TTransitionParams {
public:
    TRef<TDrawFilter> Filter;
    int32_t Made = 0;
    TRef<TDrawFilter> MakeFilter(const TRect& frame, TDrawItem*, bool) override {
        ++Made;
        // The duration is 1000, so a LocalTime of 500 is the midpoint. Without a filter, null goes
        // back to the drawer.
        if (Filter)
            Filter->Setup(frame, 1000, 0);
        return Filter;
    }
};

// A filter with a chosen slide order that draws nothing and notes the progress it was drawn at.
class OrderFilter : public TDrawFilter {
public:
    explicit OrderFilter(TTransitionOrder order) : FOrder(order) {}
    TTransitionOrder Order() const override { return FOrder; }
    // Empty, because the tests look at which slides are drawn and in what order, not at pixels.
    void Draw(TEffController*) override {}

private:
    TTransitionOrder FOrder;
};

// Clears the output and draws one picture 1:1 at (8, 8) at a mip level.
class PictureItem : public TDrawItem {
public:
    TImage* Image = nullptr;
    int32_t Level = 0;
    void Draw(TDeviceDrawer* drawer) override {
        drawer->Clear(0xFF000000, kClearTarget);
        TImageDrawParams params;
        // Without filtering a pixel takes one texel's colour, so the picture keeps hard borders.
        params.Filtering = false;
        params.MipLevel = Level;
        drawer->DrawImage3D(Image, {8, 8, 0}, {0, 0}, {1, 0, 0}, {0, 1, 0}, {}, params);
    }
};

// The texture stores in the tags of the picture's bitmap store.
std::vector<TTextureStore2*> TextureStores(TImage* image) {
    std::vector<TTextureStore2*> stores;
    TList* tags = image->Store->GetTags();
    for (int32_t i = 0; i < tags->Count(); ++i)
        if (auto* store = dynamic_cast<TTextureStore2*>(tags->Get(i)))
            stores.push_back(store);
    return stores;
}

uint32_t Channel(uint32_t colour, int shift) {
    // Colours are 0xAARRGGBB: shift 16 is red, 8 green and 0 blue, so 0xFF800080 gives 128 at
    // shift 16.
    return (colour >> shift) & 0xFF;
}

class DrawManager3D2Test : public ScreenFixture {
protected:
    T3DDrawer* Drawer = nullptr;
    TEffecterMaker SavedMaker = nullptr;
    RootItem Root;
    std::vector<std::string> Log;

    void Start(TD3DBackend backend, bool withEffecter = true) {
        Open(backend, {0, 0, 64, 48});
        if (IsSkipped())
            return;
        // Swapped before InitDeviceObjects, since the effecter is made there and would otherwise
        // come from the old maker. A null maker leaves the drawer without an executor.
        SavedMaker = SetEffecterMaker(withEffecter ? MakeRecordingEffecter : nullptr);
        Drawer = New<T3DDrawer>();
        // Does nothing by default; the test on filter order puts its own recorder here.
        Drawer->OnDraw = [](TDeviceDrawer*, TDrawItem*, int32_t) {};
        Drawer->InitDeviceObjects(Device);
        if (withEffecter)
            gLastEffecter->Log = &Log;
    }
    void TearDown() override {
        // Drawer is still null when the backend was skipped, and then the maker was not swapped
        // either.
        if (Drawer) {
            Free(Drawer);
            SetEffecterMaker(SavedMaker);
        }
        // Keeps a later test from reaching an effecter of this drawer.
        gLastEffecter = nullptr;
        ScreenFixture::TearDown();
    }
    // Draws one frame and answers the presented pixel at (x, y).
    std::vector<uint32_t> Frame() {
        EXPECT_TRUE(Drawer->DrawItem(&Root));
        return Sink.Pixels;
    }
    uint32_t At(const std::vector<uint32_t>& pixels, int32_t x, int32_t y) const {
        // Pixels lie row by row: on a 64 wide frame (50, 20) is entry 20 x 64 + 50 = 1330. An
        // empty frame answers 0 in place of being indexed.
        return pixels.empty() ? 0 : pixels[size_t(y * Sink.Width + x)];
    }
};

void ExpectNear(uint32_t actual, uint32_t expected, uint32_t tolerance, const std::string& what) {
    for (int shift : {16, 8, 0}) {
        // Signed, so that a channel below the expected one gives a small negative difference and
        // not a huge unsigned one. Alpha is not compared.
        const auto a = int32_t(Channel(actual, shift)), e = int32_t(Channel(expected, shift));
        EXPECT_LE(std::abs(a - e), int32_t(tolerance))
            << what << ": got " << std::hex << actual << ", want " << expected;
    }
}

// ---- plans and bookkeeping ----

TEST(BlurPlan, RadiiChooseTheMixOrDoublingPasses) {
    // G is half the radius in pixels. Small values mix; larger ones double the step with each
    // pass, and the passes are Log2(G / 7) rounded up. For 15 that is 1.1, so 2 passes with a
    // final step of 4, the last at strength 0.1. Up to 7 no pass is needed and the strength is (G
    // - 1) / 6, which gives 0.5 for 4.
    struct TCase {
        double G;
        bool Mix;
        int32_t Passes, Step;
        double Strength;
    } const cases[] = {
        {0.75, true, 0, 1, 0.7499975}, // a radius of 1.5 pixels
        {15, false, 2, 4, 0.1},        // a radius of 30: Log2(15 / 7) = 1.1
        {14, false, 1, 2, 1.0},        // Log2(2) = 1 exactly: one pass less at full strength
        {4, false, 0, 1, 0.5},         // (g - 1) / 6
        {1, false, 0, 1, 0.0},         //
        {0.000004, false, 0, 1, 0.0},  // below the mix range
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.G);
        const TBlurPlan plan = PlanBlur(c.G);
        EXPECT_EQ(plan.Mix, c.Mix);
        EXPECT_EQ(plan.Passes, c.Passes);
        EXPECT_EQ(plan.FinalStep, c.Step);
        // Log2(15 / 7) is nearer to 1.0995, so the rounded 0.1 in the table needs the wider
        // tolerance.
        EXPECT_NEAR(plan.Strength, c.Strength, c.G == 15 ? 0.001 : 1e-7);
    }
}

TEST_F(DrawManager3D2Test, AFixedSizeLargerThanTheClipOverhangsItEquallyOnBothSides) {
    Start(TD3DBackend::Recording);
    Drawer->SetClipRect({10, 0, 50, 40});
    Drawer->SetFixedSize({60, 50});
    // The clip is 40 x 40 at (10, 0). Left is 10 + (40 - 60) / 2 = 0 and top is (40 - 50) / 2 =
    // -5, so the frame passes the clip by 10 on each side and by 5 above and below.
    const TRect f = Drawer->FrameRect();
    EXPECT_EQ((TRect{0, -5, 60, 45}), f);
    Drawer->SetClipRect({0, 0, 41, 40});
    Drawer->SetFixedSize({60, 50});
    EXPECT_EQ(Drawer->FrameRect().Left, -10) << "(41 - 60) / 2 = -9.5 rounds to even";
}

TEST_F(DrawManager3D2Test, PicturesShareMultiTexturesPerSettingsAndReleaseFreesThemAll) {
    Start(TD3DBackend::Recording);
    TImage* image = BitmapToImage(CreateSysBitmap(40, 30, PixelFormatA8R8G8B8), true, u"picture");
    TImageDrawParams plain, grid, premultiplied;
    grid.Atlas = true;
    grid.AtlasColumns = 2;
    grid.AtlasRows = 3;
    // This field selects premultiplied colours, which need texels of their own.
    premultiplied.Reserved = 1;
    TMultiTexture6* first = Drawer->GetMultiTexture(image, plain).Texture;
    EXPECT_EQ(Drawer->GetMultiTexture(image, plain).Texture, first);
    EXPECT_NE(Drawer->GetMultiTexture(image, grid).Texture, first);
    EXPECT_NE(Drawer->GetMultiTexture(image, premultiplied).Texture, first);
    const std::vector<TTextureStore2*> stores = TextureStores(image);
    ASSERT_EQ(stores.size(), 1u);
    TTextureStore2* store = stores[0];
    // Four requests but three entries, since the second plain one found the first.
    EXPECT_EQ(store->Items->Count(), 3);
    // The key spells out the settings: 2 columns, 3 rows, not premultiplied, atlas. The plain grid
    // of 1 x 1 with premultiplied colours makes the other key.
    EXPECT_NE(store->Find(u"MultiTexID: 0:2:3:False:True"), nullptr);
    EXPECT_NE(store->Find(u"MultiTexID: 0:1:1:True:False"), nullptr);
    Drawer->ReleaseImage(image);
    EXPECT_TRUE(TextureStores(image).empty());
    // Null has to be accepted and do nothing.
    Drawer->ReleaseImage(nullptr);
    Free(image);
}

// A picture on the current slide and again on the next one: the engine thread draws it while
// the slide loader prepares the next slide's images of it, one the same image and one a second
// image on the same bitmap store with other settings. Both find, make and upload the same
// textures; each fresh picture starts with none, so the first use races too.
TEST_F(DrawManager3D2Test, APictureDrawnOnTheEngineThreadIsPreparedOnTheLoaderMeanwhile) {
    Start(TD3DBackend::Recording);
    TImageDrawParams plain, grid;
    // Matches the parameters PictureItem draws with, so the loader and the engine thread compete
    // for the same texture.
    plain.Filtering = false;
    grid.Atlas = true;
    grid.AtlasColumns = 2;
    for (int32_t round = 0; round < 10; ++round) {
        SCOPED_TRACE(round);
        PictureItem shown;
        shown.Image = BitmapToImage(CreateSysBitmap(700, 300, PixelFormatA8R8G8B8), true, u"background");
        // The clone has the same bitmap store, and with it the same texture store.
        TImage* next = shown.Image->Clone();
        std::atomic<int32_t> prepared{0};
        std::thread loader([&] {
            // Counted up after both pictures are prepared, so a value of 3 means the loader is
            // through.
            for (int32_t i = 0; i < 3; ++i, ++prepared) {
                Drawer->PrepareImage(shown.Image, plain);
                Drawer->PrepareImage(next, grid);
            }
        });
        // Draws three frames at least and goes on until the loader has finished, so drawing and
        // preparing overlap for the whole time.
        for (int32_t frame = 0; frame < 3 || prepared < 3; ++frame)
            EXPECT_TRUE(Drawer->DrawItem(&shown));
        // From here on a single thread is left, and the tag list can be read without a lock.
        loader.join();
        const std::vector<TTextureStore2*> stores = TextureStores(shown.Image);
        ASSERT_EQ(stores.size(), 1u) << "one store shared by every image of the picture";
        EXPECT_EQ(stores[0]->Items->Count(), 2) << "one multi-texture per settings";
        {
            // The inner block ends the life of this value before ReleaseImage frees the texture it
            // points to.
            const TPictureTexture drawn = Drawer->GetMultiTexture(shown.Image, plain);
            ASSERT_NE(drawn.Texture, nullptr);
            EXPECT_EQ(drawn.Texture->Tiles->Count(), 2) << "700 x 300 takes two tiles, built once";
        }
        // One release covers the clone too, as both images share the store.
        Drawer->ReleaseImage(shown.Image);
        Free(next);
        Free(shown.Image);
    }
}

// ---- drawing on OpenGL ----

class DrawManager3D2GLTest : public DrawManager3D2Test {};

TEST_F(DrawManager3D2GLTest, ASolidItemFillsTheOutput) {
    Start(TD3DBackend::OpenGL);
    SolidItem red("red", 0xFFFF0000);
    red.Width = 0.5f;
    Root.Items = {&red};
    const auto pixels = Frame();
    ExpectNear(At(pixels, 10, 20), 0xFFFF0000, 1, "inside");
    ExpectNear(At(pixels, 50, 20), 0xFF000000, 1, "outside");
}

TEST_F(DrawManager3D2GLTest, ABlurredEdgeSpreadsAndATinyBlurDrawsPlainly) {
    Start(TD3DBackend::OpenGL);
    SolidItem white("white", 0xFFFFFFFF);
    white.Width = 0.5f;
    Root.Items = {&white};
    // Too small to count as a blur, so the edge at column 32 must stay sharp.
    white.Blur = 0.000005;
    auto pixels = Frame();
    ExpectNear(At(pixels, 30, 24), 0xFFFFFFFF, 1, "plain, left of the edge");
    ExpectNear(At(pixels, 33, 24), 0xFF000000, 1, "plain, right of the edge");
    white.Blur = 6000; // 6 pixels
    pixels = Frame();
    // The centres of pixels 30 and 33 lie 1.5 pixels either side of the edge. The blur darkens the
    // inner one and lightens the outer one, but each stays nearer to its own side.
    const uint32_t left = Channel(At(pixels, 30, 24), 8), right = Channel(At(pixels, 33, 24), 8);
    EXPECT_GT(left, 128u);
    EXPECT_LT(left, 250u);
    EXPECT_GT(right, 5u);
    EXPECT_LT(right, 128u);
    // A wider tolerance, as some of the blur may still reach this far.
    ExpectNear(At(pixels, 4, 24), 0xFFFFFFFF, 12, "far inside");
    ExpectNear(At(pixels, 60, 24), 0xFF000000, 12, "far outside");
}

TEST_F(DrawManager3D2GLTest, AnExceptionInsideABlurPassLeavesTheDrawerReadyForTheNextFrame) {
    Start(TD3DBackend::OpenGL);
    SolidItem item("item", 0xFF00FF00);
    // The blur makes the item draw into a pushed target, so the exception passes through the code
    // that has to pop it.
    item.Blur = 3000;
    item.Throw = true;
    Root.Items = {&item};
    EXPECT_THROW(Drawer->DrawItem(&Root), std::runtime_error);
    EXPECT_EQ(Drawer->NestingLevel(), 0);
    EXPECT_EQ(Drawer->Screen()->GetTargetDepth(), 1) << "the pushed targets are popped";
    item.Throw = false;
    item.Blur = 0;
    // One more frame must reach the sink afterwards; a nesting level left above 0 could keep it
    // from being presented.
    const int32_t frames = Sink.Frames;
    const auto pixels = Frame();
    EXPECT_EQ(Sink.Frames, frames + 1);
    ExpectNear(At(pixels, 32, 24), 0xFF00FF00, 1, "drawn plainly afterwards");
}

TEST_F(DrawManager3D2GLTest, ACrossfadeAtItsMidpointMixesTheTwoSlides) {
    Start(TD3DBackend::OpenGL);
    SolidItem red("red", 0xFFFF0000), blue("blue", 0xFF0000FF);
    FixedTransition transition;
    transition.Filter = MakeRef<TAlphaFilter>();
    transition.LocalTime = 500;
    Root.Items = {&red, &blue};
    Root.Transition = &transition;
    const auto pixels = Frame();
    // Half of each slide is 255 / 2, about 0x80 in red and in blue.
    ExpectNear(At(pixels, 32, 24), 0xFF800080, 3, "midpoint");
    ExpectNear(At(pixels, 1, 1), 0xFF800080, 3, "corner");
    EXPECT_EQ(transition.Made, 1);
    EXPECT_EQ(gLastEffecter->GetTarget(0), nullptr) << "the executor's targets are released after the frame";
    EXPECT_EQ(gLastEffecter->GetTarget(1), nullptr);
}

TEST_F(DrawManager3D2GLTest, APushAtHalfTimeShowsHalfOfEachSlide) {
    Start(TD3DBackend::OpenGL);
    SolidItem red("red", 0xFFFF0000), blue("blue", 0xFF0000FF);
    FixedTransition transition;
    transition.Filter = MakeRef<TPushFilter>(2);
    transition.LocalTime = 500;
    Root.Items = {&red, &blue};
    Root.Transition = &transition;
    const auto pixels = Frame();
    ExpectNear(At(pixels, 8, 24), 0xFFFF0000, 2, "the outgoing slide pushed to the left");
    ExpectNear(At(pixels, 56, 24), 0xFF0000FF, 2, "the incoming slide from the right");
    ASSERT_EQ(red.Shifts.size(), 1u);
    // At half time the outgoing slide has moved by half of the 64 pixels. The shift is given to
    // the slide while it draws, not applied to a finished picture.
    EXPECT_FLOAT_EQ(red.Shifts[0].X, -32);
    EXPECT_EQ(Drawer->Shift().X, 0) << "the shift is cleared after the outgoing slide";
}

TEST_F(DrawManager3D2GLTest, TransitionsOutsideTheirTimeOrWithoutFilterDrawOneSlidePlainly) {
    Start(TD3DBackend::OpenGL);
    SolidItem red("red", 0xFFFF0000), blue("blue", 0xFF0000FF);
    Root.Items = {&red, &blue};
    struct TCase {
        const char* Name;
        bool Transition, Filter;
        double Time;
        uint32_t Expected;
    } const cases[] = {
        {"no slide transition", false, true, 500, 0xFFFF0000},
        {"no filter for the kind", true, false, 500, 0xFF0000FF},
        {"time at the duration", true, true, 1000, 0xFF0000FF},
        {"time before the start", true, true, -1, 0xFF0000FF},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        FixedTransition transition;
        TFilterParams other;
        if (c.Filter)
            transition.Filter = MakeRef<TAlphaFilter>();
        transition.LocalTime = c.Time;
        Root.Transition = c.Transition ? static_cast<TFilterParams*>(&transition) : &other;
        Log.clear();
        ExpectNear(At(Frame(), 32, 24), c.Expected, 1, c.Name);
        EXPECT_TRUE(Log.empty()) << "nothing is drawn through a filter";
        if (c.Transition && !c.Filter) {
            // A missing filter is not remembered, so a second frame raises Made to 2.
            Frame();
            EXPECT_EQ(transition.Made, 2) << "the factory is asked again every frame";
        }
    }
    // Root outlives the loop, and its pointer would be left on a transition that is gone.
    Root.Transition = nullptr;
}

TEST_F(DrawManager3D2GLTest, TheFilterOrderDecidesWhichSlidesGoThroughTheFilter) {
    Start(TD3DBackend::OpenGL);
    SolidItem first("first", 0xFFFF0000), second("second", 0xFF0000FF);
    Root.Items = {&first, &second};
    // Overturn shows one slide and changes over at half of 1000, so 499 and 500 differ. TwoSlides
    // draws both through the filter and swaps their order at half time. Over draws one slide
    // plainly and the other through the filter on top. Reverse exchanges the two slides in each of
    // them.
    struct TCase {
        TTransitionOrder Order;
        bool Reverse;
        double Time;
        std::vector<std::string> Expected; // the slides in drawing order, "*" for through the filter
    } const cases[] = {
        {TTransitionOrder::Overturn, false, 499, {"first*"}},
        {TTransitionOrder::Overturn, false, 500, {"second*"}},
        {TTransitionOrder::Overturn, true, 499, {"second*"}},
        {TTransitionOrder::Overturn, true, 500, {"first*"}},
        {TTransitionOrder::TwoSlides, false, 200, {"second*", "first*"}},
        {TTransitionOrder::TwoSlides, false, 700, {"first*", "second*"}},
        {TTransitionOrder::TwoSlides, true, 200, {"first*", "second*"}},
        {TTransitionOrder::TwoSlides, true, 700, {"second*", "first*"}},
        {TTransitionOrder::Over, false, 200, {"first", "second*"}},
        {TTransitionOrder::Over, true, 200, {"second", "first*"}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(std::to_string(int(c.Order)) + (c.Reverse ? " reversed at " : " at ") + std::to_string(c.Time));
        std::vector<std::string> order;
        Drawer->OnDraw = [&](TDeviceDrawer*, TDrawItem* item, int32_t code) {
            // The handler is called for other items too, such as Root. The comparison comes first
            // because the cast is valid for these two slides alone.
            if (code == 1 && (item == &first || item == &second))
                order.push_back(static_cast<SolidItem*>(item)->Name + (gLastEffecter->Rendering ? "*" : ""));
        };
        FixedTransition transition;
        transition.Filter = MakeRef<OrderFilter>(c.Order);
        transition.Filter->Reverse = c.Reverse;
        transition.LocalTime = c.Time;
        Root.Transition = &transition;
        Log.clear();
        Frame();
        EXPECT_EQ(order, c.Expected);
    }
    Root.Transition = nullptr;
}

TEST_F(DrawManager3D2GLTest, AReversedPushDrawsTheIncomingSlidePlainlyWithoutShift) {
    Start(TD3DBackend::OpenGL);
    SolidItem red("red", 0xFFFF0000), blue("blue", 0xFF0000FF);
    FixedTransition transition;
    transition.Filter = MakeRef<TPushFilter>(2);
    transition.Filter->Reverse = true;
    transition.LocalTime = 500;
    Root.Items = {&red, &blue};
    Root.Transition = &transition;
    Frame();
    ASSERT_EQ(blue.Shifts.size(), 1u);
    // Reversed, the outgoing slide goes through the filter and the incoming one lies plainly
    // beneath, so neither is drawn with a shift.
    EXPECT_EQ(blue.Shifts[0].X, 0);
    ASSERT_EQ(red.Shifts.size(), 1u);
    EXPECT_EQ(red.Shifts[0].X, 0);
}

TEST_F(DrawManager3D2GLTest, WithoutExecutorATransitionShowsTheIncomingSlide) {
    Start(TD3DBackend::OpenGL, false);
    SolidItem red("red", 0xFFFF0000), blue("blue", 0xFF0000FF);
    FixedTransition transition;
    transition.Filter = MakeRef<TAlphaFilter>();
    transition.LocalTime = 500;
    Root.Items = {&red, &blue};
    Root.Transition = &transition;
    // There is nothing to run the filter with, so the drawer falls back to the slide that will be
    // left at the end.
    ExpectNear(At(Frame(), 32, 24), 0xFF0000FF, 1, "incoming");
}

TEST_F(DrawManager3D2GLTest, APictureAtLevelTwoCoversTheSameAreaAsAtLevelZero) {
    Start(TD3DBackend::OpenGL);
    TSysBitmap* bitmap = CreateSysBitmap(32, 32, PixelFormatA8R8G8B8);
    bitmap->FillRect({0, 0, 32, 32}, 0xFFFFFFFF);
    TImage* image = BitmapToImage(bitmap, true, u"white");
    PictureItem picture;
    picture.Image = image;
    std::vector<uint32_t> frames[2];
    for (int32_t level : {0, 2}) {
        picture.Level = level;
        EXPECT_TRUE(Drawer->DrawItem(&picture));
        // Levels 0 and 2 go to entries 0 and 1.
        frames[level / 2] = Sink.Pixels;
    }
    // The picture covers (8, 8) up to but not including (40, 40), so these are its first and last
    // pixels. At level 2 it has 8 x 8 texels, and each has to stretch over 4 x 4 pixels.
    for (auto [x, y] : {std::pair{8, 8}, {39, 39}, {20, 30}})
        ExpectNear(At(frames[1], x, y), 0xFFFFFFFF, 1, "inside at level 2");
    for (auto [x, y] : {std::pair{7, 20}, {40, 20}, {20, 40}}) {
        ExpectNear(At(frames[0], x, y), 0xFF000000, 1, "outside at level 0");
        ExpectNear(At(frames[1], x, y), 0xFF000000, 1, "outside at level 2");
    }
    Drawer->ReleaseImage(image);
    Free(image);
}

} // namespace
