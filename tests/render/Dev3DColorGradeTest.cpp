/*
 * Checks the colour lookup tables and the grading textures filled from them. The tables are read
 * as plain bitmaps. The textures start from the identity or a given table, may be run through a
 * filter, and are locked to see what arrived. Their content outlasts the device texture, so one
 * lost with the renderer can be filled again.
 */
#include "render/Dev3DColorGrade.h"
#include "imaging/zvColorLut.h"
#include "tests/render/Render3DTestKit.h"

#include <gtest/gtest.h>

using namespace render3dtest;

namespace {

TFColorA Entry(TSysBitmap* table, int32_t block, int32_t row, int32_t column) {
    return table->Line32(block * kLutSize + row)[column];
}

TEST(ColorLookupTables, TheIdentityRunsFromZeroTo255) {
    TSysBitmap* table = CreateSysBitmap(kLutWidth, kLutHeight, PixelFormatA8R8G8B8);
    FillIdentityLut32(table);
    TFColorA top = Entry(table, 31, 31, 31);
    EXPECT_EQ(top, (TFColorA{255, 255, 255, 255}));
    // Step 16 of 31 is 16 x 255 / 31 = 131.6, stored as 132.
    TFColorA red16 = Entry(table, 0, 0, 16); // column = red
    EXPECT_EQ(red16, (TFColorA{0, 0, 132, 255}));
    EXPECT_EQ(Entry(table, 16, 0, 0).B, 132); // block = blue
    Free(table);
}

TEST(ColorLookupTables, YuvEntriesAreTruncatedAndLimited) {
    TSysBitmap* table = GetYuvToRgbLut();
    // Both calls return the same bitmap: the table is shared, so it is not freed here.
    EXPECT_EQ(GetYuvToRgbLut(), table);
    EXPECT_EQ(Entry(table, 2, 16, 16), (TFColorA{8, 0, 6, 255})); // Y 2, U 16, V 16: blue 8, green 0, red 6
    EXPECT_EQ(Entry(table, 31, 16, 16).G, 255);
}

TEST(ColorLookupTables, CurvesHoldTheRampInEveryRow) {
    TSysBitmap* curves = CreateSysBitmap(kCurvesWidth, kCurvesHeight, PixelFormatA8R8G8B8);
    FillIdentityCurves(curves);
    EXPECT_EQ(curves->Line32(15)[200], (TFColorA{200, 200, 200, 255}));
    Free(curves);
}

class ColorGradeTest : public ScreenFixture {};

TEST_F(ColorGradeTest, NothingIsMadeWhileTheScreenIsNotReady) {
    Open(TD3DBackend::Recording);
    Screen->ReleaseRenderer();
    auto* grade = New<TCustomColorGradeTexture>(Screen, kGradeTable3D);
    // Without a renderer GetTexture returns null, and callers have to allow for that.
    EXPECT_EQ(grade->GetTexture(), nullptr);
    Free(grade);
}

TEST_F(ColorGradeTest, AFilterRunsOverEveryEntryOfTheTableOrRowZeroOfTheCurves) {
    Open(TD3DBackend::Recording);
    ASSERT_TRUE(Screen->BeginScene());
    std::vector<std::pair<int32_t, int32_t>> shapes;
    auto invert = [&](TSysBitmap* table, int32_t width, int32_t rows) {
        shapes.emplace_back(width, rows);
        for (int32_t y = 0; y < table->Height; ++y) // per channel: every row follows row 0
            for (int32_t x = 0; x < width; ++x) {
                TFColorA& p = table->Line32(y)[x];
                p = {uint8_t(255 - p.B), uint8_t(255 - p.G), uint8_t(255 - p.R), p.A};
            }
    };
    auto* volume = New<TCustomColorGradeTexture>(Screen, kGradeTable3D);
    volume->SetFilter(invert);
    auto* curves = New<TCustomColorGradeTexture>(Screen, 0);
    curves->SetFilter(invert);
    // Both shapes are logged before GetTexture is called, so SetFilter runs the filter at once.
    // The volume passes 32 x 32 = 1024 rows, the curves one.
    EXPECT_EQ(shapes, (std::vector<std::pair<int32_t, int32_t>>{{32, 1024}, {256, 1}}));

    auto* box = static_cast<TVolumeTexture*>(volume->GetTexture());
    TSysBitmap* view = box->LockBox(0, {0, 0, 32, 32, 0, 32});
    EXPECT_EQ(Entry(view, 31, 31, 31), (TFColorA{0, 0, 0, 255}));
    box->UnlockBox(0, view);
    auto* plain = static_cast<T3DTexture*>(curves->GetTexture());
    TRefBitmap* rows = plain->GetSurface(0)->Lock({0, 0, 256, 16}, true);
    EXPECT_EQ(rows->Line32(15)[10], (TFColorA{245, 245, 245, 255}));
    plain->GetSurface(0)->Unlock(rows);
    Screen->EndScene(false);
    Free(volume);
    Free(curves);
}

TEST_F(ColorGradeTest, ASourceTableReplacesTheIdentityAndALostDeviceRefillsIt) {
    Open(TD3DBackend::Recording);
    ASSERT_TRUE(Screen->BeginScene());
    auto* grade = New<TCustomColorGradeTexture>(Screen, kGradeTable3D);
    grade->SetLutBitmap(GetYuvToRgbLut(), false);
    ASSERT_NE(grade->GetTexture(), nullptr);
    Control->InjectFault("Present", D3DERR_DEVICELOST);
    Screen->EndScene(true);
    EXPECT_EQ(grade->Texture, nullptr);
    ASSERT_TRUE(Screen->BeginScene());
    // The table is not set again after the loss; GetTexture fills the new texture from the one
    // given earlier.
    auto* box = static_cast<TVolumeTexture*>(grade->GetTexture());
    ASSERT_NE(box, nullptr);
    TSysBitmap* view = box->LockBox(0, {0, 0, 32, 32, 0, 32});
    EXPECT_EQ(Entry(view, 2, 16, 16), (TFColorA{8, 0, 6, 255}));
    box->UnlockBox(0, view);
    Screen->EndScene(false);
    Free(grade);
}

} // namespace
