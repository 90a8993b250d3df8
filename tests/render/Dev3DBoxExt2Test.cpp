/*
 * Draws one box with a single smoothed edge on OpenGL and compares pixels inside it, at its
 * borders and just outside.
 */
#include "render/Dev3DBoxExt2.h"
#include "tests/render/Render3DTestKit.h"

#include <gtest/gtest.h>

using namespace render3dtest;

namespace {

class BoxAntialiaserGL : public ScreenFixture {};

TEST_F(BoxAntialiaserGL, FillsTheParallelogramInItsColourAndSmoothsOnlyTheFlaggedEdges) {
    Open(TD3DBackend::OpenGL, {0, 0, 64, 48});
    // A skip inside Open only leaves Open, so the test has to return by itself.
    if (IsSkipped())
        return;
    auto* box = New<TBoxAntialiaser>(Screen);
    ASSERT_TRUE(Screen->BeginScene());
    Screen->Clear(0xFF000000, false);
    const uint32_t red = 0xFFFF0000;
    // The box covers pixels 10 to 29 both ways; only column 9 may receive a smoothed edge.
    box->Draw({10, 10, 0}, {20, 0, 0}, kEdgeLeft, {red, red, red, red}, {0, 20, 0});
    ASSERT_TRUE(Screen->EndScene(false));
    std::vector<uint32_t> pixels = ReadBack();
    auto at = [&](int x, int y) { return pixels[size_t(y) * 64 + size_t(x)]; };
    EXPECT_EQ(at(20, 20), red);
    EXPECT_EQ(at(10, 20), red);
    EXPECT_EQ(at(29, 20), red);
    EXPECT_NE(at(9, 20), 0xFF000000u); // the smoothed left edge reaches one pixel out
    EXPECT_EQ(at(30, 20), 0xFF000000u);
    EXPECT_EQ(at(20, 30), 0xFF000000u);
    Free(box);
}

} // namespace
