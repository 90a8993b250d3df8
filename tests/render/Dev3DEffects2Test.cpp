/*
 * Checks the plan that repeats a slide's last column and row past its edge, then the executor that
 * draws slides into pooled render targets and builds triangles from them. The plan tests are pure
 * arithmetic. The others call OpenExecutor, which opens a recording screen, begins a scene and
 * makes a 64 x 48 executor. Targets are held between Acquire and Release, and the drawing calls
 * rely on them being held.
 */
#include "render/Dev3DEffects2.h"

#include "base/zpExceptions.h"
#include "tests/render/Render3DTestKit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

using namespace render3dtest;

namespace {

TEST(EdgeCopyPlan, RepeatsTheLastColumnAndRowWithoutLeavingTheTarget) {
    // With 40 of 64 rows used, 24 are free. Each band starts again at row 39 and takes in the rows
    // just written, so its height doubles: 1, 2, 4, 8. They fill rows 40 to 54; a band of 16 from
    // row 55 would end at 71, past the target, so the plan stops there.
    const TSize target{64, 64};
    // Flush against the right edge: rows only, in bands of 1, 2, 4 and 8 (g = 24).
    EXPECT_EQ(EdgeCopyPlan(target, {0, 0, 64, 40}, true), (std::vector<TBlockCopy>{{{0, 39, 64, 40}, {0, 40}},
                                                                                   {{0, 39, 64, 41}, {0, 41}},
                                                                                   {{0, 39, 64, 43}, {0, 43}},
                                                                                   {{0, 39, 64, 47}, {0, 47}}}));
    // Three free columns: one, then two; no free rows.
    EXPECT_EQ(EdgeCopyPlan(target, {0, 0, 61, 64}, true),
              (std::vector<TBlockCopy>{{{60, 0, 61, 64}, {61, 0}}, {{60, 0, 62, 64}, {62, 0}}}));
    EXPECT_TRUE(EdgeCopyPlan(target, {0, 0, 64, 64}, false).empty());
    // Without doubling there is one column and one row. The column goes first and the row then
    // spans 62 columns, new one included, which also fills the corner.
    EXPECT_EQ(EdgeCopyPlan(target, {0, 0, 61, 40}, false),
              (std::vector<TBlockCopy>{{{60, 0, 61, 40}, {61, 0}}, {{0, 39, 62, 40}, {0, 40}}}));
    // An empty area has no last column or row to repeat, so the plan is empty although the whole
    // target is free.
    EXPECT_TRUE(EdgeCopyPlan(target, {}, true).empty());
}

TEST(EdgeCopyPlan, TheDoublingModeRepeatsIntoAtMostThirtyOneColumns) {
    const std::vector<TBlockCopy> plan = EdgeCopyPlan({256, 16}, {0, 0, 100, 16}, true);
    ASSERT_EQ(plan.size(), 5u);
    // The fifth copy is 16 wide and ends at 131, which is 100 + 31 (1 + 2 + 4 + 8 + 16), although
    // the target has room up to 256.
    EXPECT_EQ(plan.back(), (TBlockCopy{{99, 0, 115, 16}, {115, 0}}));
}

class Dev3DEffects2Test : public ScreenFixture {
protected:
    // Target 1 is taken from this pool. The executor does not own it, so the fixture frees it,
    // after the executor.
    TRenderTargetManager* FullSize = nullptr;
    TCustomD3DEffecter* Executor = nullptr;

    void OpenExecutor() {
        Open(TD3DBackend::Recording);
        ASSERT_TRUE(Screen->BeginScene());
        FullSize = New<TRenderTargetManager>(true);
        FullSize->SetSize(64, 48);
        Executor = New<TCustomD3DEffecter>(Screen, FullSize);
        Executor->SetRect({0, 0, 64, 48});
        Executor->SetClip({0, 0, 64, 48});
    }
    void TearDown() override {
        Free(Executor);
        Free(FullSize);
        // Screen is null when no screen was opened. The scene is closed before the base fixture
        // takes the screen down.
        if (Screen)
            Screen->EndScene(false);
        ScreenFixture::TearDown();
    }
    int32_t SurfaceCopies() {
        const std::vector<std::string> log = Control->TakeLog();
        // Comparing find with 0 keeps just the lines that begin with the call's name.
        return int32_t(std::count_if(log.begin(), log.end(),
                                     [](const std::string& line) { return line.find("StretchRect") == 0; }));
    }
};

TEST_F(Dev3DEffects2Test, SlideTargetsComeFromTheirPoolsAndGoBack) {
    OpenExecutor();
    // False asks for target 0 alone, true for both; a later call with true adds the missing one.
    Executor->Acquire(false);
    TRenderTargetTexture* own = Executor->GetTarget(0);
    ASSERT_NE(own, nullptr);
    EXPECT_EQ(own->Kind, kTexTarget);
    EXPECT_EQ(Executor->GetTarget(1), nullptr);
    Executor->Acquire(true);
    EXPECT_EQ(Executor->GetTarget(0), own) << "a target already held is kept";
    ASSERT_NE(Executor->GetTarget(1), nullptr);
    EXPECT_EQ(Executor->GetTarget(1)->Pool, FullSize);
    Executor->Release();
    EXPECT_EQ(Executor->GetTarget(0), nullptr);
    EXPECT_EQ(Executor->GetTarget(1), nullptr);
    EXPECT_THROW(Executor->GetTarget(2), EAbort);
}

TEST_F(Dev3DEffects2Test, RenderThroughDrawsTheVisibleAreaAndExtendsTheEdgesOnlyWhenAsked) {
    OpenExecutor();
    Executor->SetClip({0, 0, 40, 30});
    Executor->Acquire(false);
    Control->SetLogging(true);
    TRect seen{};
    int32_t calls = 0;
    auto draw = [&](TDeviceDrawer*, const TRect& area) {
        // Depth 1 is the screen's own target, and the pushed slide target makes it 2.
        EXPECT_EQ(Screen->GetTargetDepth(), 2) << "drawn into the slide target";
        seen = area;
        ++calls;
    };
    EXPECT_EQ(Executor->RenderThrough(false, draw, nullptr), Executor->Controller());
    // The drawn area is the 64 x 48 rectangle cut down to the 40 x 30 clip.
    EXPECT_EQ(seen, (TRect{0, 0, 40, 30}));
    EXPECT_EQ(SurfaceCopies(), 0);
    Executor->RenderThrough(true, draw, nullptr);
    EXPECT_EQ(calls, 2);
    EXPECT_EQ(SurfaceCopies(), 4) << "a column and a row, each there and back through the scratch target";
    Executor->Release();
}

TEST_F(Dev3DEffects2Test, EffectSlidesRenderIntoTheCurrentTarget) {
    OpenExecutor();
    Executor->Acquire(true);
    std::vector<TRect> areas;
    auto draw = [&](TDeviceDrawer*, const TRect& area) { areas.push_back(area); };
    Executor->RenderSlide(draw, nullptr);
    // Makes the other target current, so the second slide does not overwrite the first.
    Executor->SwapTargets();
    Executor->RenderSlide(draw, nullptr);
    EXPECT_EQ(areas, (std::vector<TRect>{{0, 0, 64, 48}, {0, 0, 64, 48}}));
    Executor->Release();
    Executor->Acquire(false);
    EXPECT_THROW(Executor->RenderSlide(draw, nullptr), EAbort) << "target B is not held";
    Executor->Release();
}

TEST_F(Dev3DEffects2Test, TilesOpenOneBatchAtATimeAndPullTheLeftAndTopEdgesOut) {
    OpenExecutor();
    Executor->Acquire(false);
    TEffTile* tile = Executor->Controller()->GetTile(0, 0);
    // BeginDraw and EndDraw must pair up: ending without a batch aborts, and so does beginning a
    // second one while the first is open.
    EXPECT_THROW(tile->EndDraw(), EAbort);
    tile->BeginDraw(1, 0);
    EXPECT_THROW(tile->BeginDraw(1, 0), EAbort);
    // The third number of each corner is its opacity, which ends up in the top byte of the white
    // diffuse colour: 255 gives 0xFF, 128 gives 0x80.
    tile->DrawTriangles({{{0, 30, 255}, {64, 30, 128}, {64, 48, 0}}});
    TVertexBuffer* buffer = Executor->TexturedBuffer();
    // Count is in triangles, not vertices: one triangle makes it 1 while three vertices are
    // stored.
    ASSERT_EQ(buffer->Count, 1);
    const T3DVertex& moved = buffer->Vertices[0];
    // The corner at x = 0 lies on the left edge and moves out to -2. Its y of 30 is not on the top
    // edge and stays.
    const TVector3 expected = Screen->ToClipSpace({-2, 30, 0});
    EXPECT_FLOAT_EQ(moved.X, expected.X);
    EXPECT_FLOAT_EQ(moved.Y, expected.Y);
    TRenderTargetTexture* slide = Executor->GetTarget(0);
    EXPECT_FLOAT_EQ(moved.Tex[0].U, float(-2 * slide->InvExtentWidth)) << "sampled there too";
    EXPECT_EQ(moved.Diffuse, 0xFFFFFFFFu);
    EXPECT_EQ(buffer->Vertices[1].Diffuse, 0x80FFFFFFu);
    tile->EndDraw();
    tile->BeginDraw(0, 0);
    tile->DrawColoured3D({{{0, 0, 5}, {10, 0, 5}, {0, 10, 5}}}, TEffColours{0xFF000000, 0xFF000000, 0xFF000000});
    // Coloured triangles collect in a buffer of their own, apart from the textured ones.
    EXPECT_EQ(Executor->PlainBuffer()->Count, 1);
    tile->EndDraw();
    Executor->Release();
}

} // namespace
