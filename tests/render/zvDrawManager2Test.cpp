/*
 * Checks the frame logic of TDeviceDrawer through a fake drawer that logs device calls in place of
 * doing them. A test hands an item to DrawItem, which runs the OnDraw callback, the item and its
 * children, and then compares the shared log with the exact sequence expected. The fake also
 * records rectangles and quads for the fill and quad checks, while corner colours are tested
 * without a drawer.
 */
#include "render/zvDrawManager2.h"
#include "imaging/zvBitmap.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace {

// A drawer whose device operations only write what they are asked into a log.
class TFakeDrawer : public TDeviceDrawer {
public:
    bool Ready = true;
    bool FailPresent = false;
    bool PixelsRead = false;
    TRect Output{0, 0, 64, 32};
    // Items append to this same vector, so the order between callbacks, item draws and device
    // calls can be compared in one go.
    std::vector<std::string> Log;
    std::vector<TRect> Filled;
    std::vector<TQuadFill> Quads;
    std::vector<TVector3> QuadEdges;

    TFakeDrawer() {
        // Code 0 opens a frame and 3 closes it, both without an item; 1 and 2 stand before and
        // after an item's Draw that completes.
        OnDraw = [this](TDeviceDrawer*, TDrawItem* item, int32_t code) {
            Log.push_back("callback " + std::to_string(code) + (item ? " item" : ""));
        };
    }
    bool Present() override {
        Log.push_back("present");
        if (FailPresent)
            throw std::runtime_error("present failed");
        return true;
    }
    bool IsReady() override { return Ready; }
    TRect GetOutputRect() override { return Output; }
    void InitDeviceObjects(TDrawDevice*) override {}
    void Close() override {}
    void PrepareImage(TImage*, const TImageDrawParams&) override {}
    void ReleaseImage(TImage*) override {}
    void SetFixedSize(const TSize&) override {}
    void DrawFlushQuad() override {}
    void Clear(uint32_t, int32_t) override {}
    // The colour is checked here in the fake, so a filling test must pass 0x10, 0x20, 0x30: the
    // first lands in the low byte, and alpha is full.
    void FillRect(uint32_t colour, const TRect& rect) override {
        EXPECT_EQ(colour, 0xFF302010u);
        Filled.push_back(rect);
    }
    void DrawTransition(TDrawItem*, TDrawItem*, TFilterParams*) override {}
    void DrawImage3D(TImage*, const TVector3&, const TFloatPoint&, const TVector3&, const TVector3&, const TFloatRect&,
                     const TImageDrawParams&) override {}
    void DrawFilledQuad3D(const TVector3& corner, const TFloatPoint&, const TVector3& edge1, const TVector3& edge2,
                          const TQuadFill& fill) override {
        Quads.push_back(fill);
        QuadEdges.insert(QuadEdges.end(), {corner, edge1, edge2});
    }
    void DrawBorder3D(const TVector3&, const TFloatPoint&, const TFloatPoint&, const TFloatPoint&, uint32_t, float,
                      bool) override {}
    void DrawLine3D(const TFloatPoint&, const TFloatPoint&, uint32_t) override {}
    bool ReadPixels(TBitmap*) override { return PixelsRead; }

protected:
    void AbortDraw() override { Log.push_back("abort"); }
};

// An item that logs its calls and draws its children through the drawer.
class TLogItem : public TDrawItem {
public:
    TLogItem(std::vector<std::string>& log, std::string name) : FLog(log), FName(std::move(name)) {}
    std::vector<TDrawItem*> Children;
    bool Throw = false;
    std::vector<bool> ChildResults;

    void Draw(TDeviceDrawer* drawer) override {
        FLog.push_back("draw " + FName + " at " + std::to_string(drawer->NestingLevel()));
        for (TDrawItem* child : Children)
            ChildResults.push_back(drawer->DrawItem(child));
        if (Throw)
            throw std::runtime_error("draw failed");
    }
    void AfterDraw(TDeviceDrawer*) override { FLog.push_back("after " + FName); }

private:
    std::vector<std::string>& FLog;
    std::string FName;
};

struct DrawerFixture : testing::Test {
    // Must be declared before the items: they keep a reference to its Log, and members are
    // destroyed in reverse order.
    TRef<TFakeDrawer> Drawer{New<TFakeDrawer>()};
    TRef<TLogItem> Root{New<TLogItem>(Drawer->Log, "root")};
    TRef<TLogItem> Child{New<TLogItem>(Drawer->Log, "child")};
    DrawerFixture() { Root->Children.push_back(Child.get()); }
    using TLog = std::vector<std::string>;
};

TEST_F(DrawerFixture, TopLevelDrawPresentsOneFrameAndNestedDrawsOnlyDraw) {
    EXPECT_TRUE(Drawer->DrawItem(Root.get()));
    // The inner draw adds only its own 1 and 2 pair inside the root's; codes 0 and 3, the present
    // and AfterDraw occur once, for the outermost item.
    EXPECT_EQ(Drawer->Log,
              (TLog{"callback 0", "callback 1 item", "draw root at 1", "callback 1 item", "draw child at 2",
                    "callback 2 item", "callback 2 item", "callback 3", "present", "after root"}));
    EXPECT_EQ(Drawer->NestingLevel(), 0);
}

TEST_F(DrawerFixture, NotReadyDrawsNothingButStillEndsAndPresents) {
    Drawer->Ready = false;
    EXPECT_TRUE(Drawer->DrawItem(Root.get()));
    EXPECT_EQ(Drawer->Log, (TLog{"callback 0", "callback 3", "present", "after root"}));
    // A nested draw while not ready reports false and calls nothing.
    Drawer->Log.clear();
    Drawer->Ready = true;
    struct TToggle : TDrawItem {
        TFakeDrawer* D;
        bool Result = true;
        void Draw(TDeviceDrawer* drawer) override {
            D->Ready = false;
            // The item passes itself and Ready stays false, so the drawer's refusal is what stops
            // the recursion.
            Result = drawer->DrawItem(this);
        }
    };
    TRef<TToggle> toggle(New<TToggle>());
    toggle->D = Drawer.get();
    Drawer->DrawItem(toggle.get());
    EXPECT_FALSE(toggle->Result);
    // Readiness lost inside Draw does not cut the frame short: codes 2 and 3 and the present still
    // follow. TToggle logs nothing itself, so no AfterDraw entry appears.
    EXPECT_EQ(Drawer->Log, (TLog{"callback 0", "callback 1 item", "callback 2 item", "callback 3", "present"}));
}

TEST_F(DrawerFixture, ExceptionInADrawRestoresStateAndSkipsEndPresentAndAfterDraw) {
    Child->Throw = true;
    EXPECT_THROW(Drawer->DrawItem(Root.get()), std::runtime_error);
    // The exception passes through two nesting levels, yet abort appears once, and neither item
    // gets its code 2.
    EXPECT_EQ(Drawer->Log,
              (TLog{"callback 0", "callback 1 item", "draw root at 1", "callback 1 item", "draw child at 2", "abort"}));
    // A level left above 0 would make the next DrawItem count as nested, and it would not present.
    EXPECT_EQ(Drawer->NestingLevel(), 0);
    // The next frame draws normally.
    Child->Throw = false;
    Drawer->Log.clear();
    EXPECT_TRUE(Drawer->DrawItem(Root.get()));
    EXPECT_EQ(Drawer->Log.back(), "after root");
}

TEST_F(DrawerFixture, FailingPresentStillCallsAfterDraw) {
    // Present throws once the item is drawn; AfterDraw must still run before the exception reaches
    // the caller.
    Drawer->FailPresent = true;
    EXPECT_THROW(Drawer->DrawItem(Child.get()), std::runtime_error);
    EXPECT_EQ(Drawer->Log.back(), "after child");
    EXPECT_EQ(Drawer->NestingLevel(), 0);
}

TEST_F(DrawerFixture, DrawWithoutCallbackIsAnAssertionFailure) {
    Drawer->OnDraw = nullptr;
    EXPECT_ANY_THROW(Drawer->DrawItem(Root.get()));
    EXPECT_EQ(Drawer->NestingLevel(), 0);
}

TEST_F(DrawerFixture, ClipViewAndShift) {
    EXPECT_EQ(Drawer->GetClipRect(), Drawer->Output);
    Drawer->SetClipRect({4, 2, 60, 30});
    EXPECT_EQ(Drawer->GetClipRect(), (TRect{4, 2, 60, 30}));
    // The view starts as the whole output and ignores the clip: Right is 64, not the clip's 60.
    EXPECT_FLOAT_EQ(Drawer->GetViewRect().Right, 64);
    EXPECT_FLOAT_EQ(Drawer->GetViewSize().Y, 32);
    Drawer->SetView({1, 2, 3, 4}, {10, 0}, {5, 6, -7}, false);
    EXPECT_FLOAT_EQ(Drawer->GetViewRect().Left, 1);
    EXPECT_FLOAT_EQ(Drawer->GetViewSize().X, 64); // one component 0: the output size
    EXPECT_FLOAT_EQ(Drawer->CameraPosition().Z, -7);
    Drawer->SetShift({0, -0.5f});
    EXPECT_TRUE(Drawer->Shifted());
    Drawer->SetShift({0, 0});
    EXPECT_FALSE(Drawer->Shifted());
}

TEST_F(DrawerFixture, FillOutsideClipPaintsTheBarsUpToTheGrownOutput) {
    struct TCase {
        TRect Clip;
        std::vector<TRect> Strips;
    };
    // The output grown by one pixel on each side is -1,-1,65,33, and the strips come in the order
    // top, left, right, bottom. An empty clip gives the strips around the full output, a clip
    // equal to the grown rectangle leaves none, and a clip from 10 to 54 widens the side bars to
    // 11 pixels.
    const TCase cases[] = {
        {{}, {{-1, -1, 65, 0}, {-1, 0, 0, 32}, {64, 0, 65, 32}, {-1, 32, 65, 33}}},
        {{-1, -1, 65, 33}, {}},
        {{10, 0, 54, 32}, {{-1, -1, 65, 0}, {-1, 0, 10, 32}, {54, 0, 65, 32}, {-1, 32, 65, 33}}},
    };
    for (const TCase& c : cases) {
        Drawer->Filled.clear();
        Drawer->SetClipRect(c.Clip);
        Drawer->FillOutsideClip(0x10, 0x20, 0x30);
        EXPECT_EQ(Drawer->Filled, c.Strips) << c.Clip.Left;
    }
}

TEST_F(DrawerFixture, ScreenshotIsNilWhenPixelsCannotBeRead) {
    EXPECT_EQ(Drawer->GetScreenshot(), nullptr); // the bitmap is freed (the leak check would see it)
    Drawer->PixelsRead = true;
    TImage* shot = Drawer->GetScreenshot();
    ASSERT_NE(shot, nullptr);
    EXPECT_EQ(shot->GetBitmap()->Width, 64);
    EXPECT_EQ(shot->GetBitmap()->Height, 32);
    Free(shot);
}

TEST(QuadFill, CornerColoursPerKindWithOpacityScaledAlpha) {
    // m is the mean of a and b per channel, rounded down: alpha (255 + 128) / 2 gives 191 or 0xBF,
    // and 255 / 2 gives 127 or 0x7F.
    const uint32_t a = 0xFF0000FF, b = 0x8000FF00, m = 0xBF007F7F;
    const std::array<uint32_t, 4> expected[] = {{a, m, b, m}, {m, a, m, b}, {b, m, a, m}, {m, b, m, a}, {b, b, a, a},
                                                {a, a, b, b}, {a, b, b, a}, {b, a, a, b}, {a, a, a, a}};
    // Kinds 0 to 3 put the mean on alternate entries, 4 to 7 give each colour two entries that are
    // neighbours around the quad, and 8 uses Color1 alone.
    for (uint8_t kind = 0; kind <= 8; ++kind) {
        TQuadFill fill;
        fill.Kind = kind;
        fill.Color1 = a;
        fill.Color2 = b;
        EXPECT_EQ(QuadCornerColours(fill), expected[kind]) << int(kind);
    }
    TQuadFill half;
    half.Color1 = 0xFF123456;
    half.Opacity = 50;
    // Half of alpha 255 is 127.5, cut to 127 or 0x7F; the colour bytes do not change.
    EXPECT_EQ(QuadCornerColours(half)[0], 0x7F123456u);
    half.Kind = 9;
    EXPECT_ANY_THROW(QuadCornerColours(half));
    const TQuadFill plain;
    EXPECT_EQ(plain.Color1, 0xFF000000u);
    EXPECT_EQ(plain.ScaleX, 1.0f);
}

TEST_F(DrawerFixture, SolidQuadSpansTheCornerAndItsNeighbours) {
    DrawSolidQuad(Drawer.get(), {10, 20}, {30, 20}, 0x80FFFFFF, {10, 50});
    ASSERT_EQ(Drawer->Quads.size(), 1u);
    // The colour's alpha becomes a percentage, 128 / 255 * 100 or about 50.2, while Color1 keeps
    // its alpha byte.
    EXPECT_NEAR(Drawer->Quads[0].Opacity, 128.0f / 255 * 100, 1e-4f);
    EXPECT_EQ(Drawer->Quads[0].Color1, 0x80FFFFFFu);
    EXPECT_EQ(Drawer->Quads[0].Kind, kFillSolid);
    // Index 0 is the corner. The edges are differences from it: 30 - 10 = 20 along X and 50 - 20 =
    // 30 along Y.
    EXPECT_FLOAT_EQ(Drawer->QuadEdges[1].X, 20);
    EXPECT_FLOAT_EQ(Drawer->QuadEdges[2].Y, 30);
}

} // namespace
