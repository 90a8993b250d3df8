/*
 * Checks how the animator blends two positioned images into one result bitmap according to a
 * phase. SetImage fills slot 0 or 1, and SetPhase, which needs both slots filled, maps the phase
 * through EffectivePhase and renders. Phase 0 shows the first image, phase 1 the second, and
 * values between mix the two. The tests also follow reference counts, since a slot may hold on to
 * the caller's picture or keep a converted copy.
 */
#include "imaging/zvImageAnimator.h"
#include "tests/imaging/ImagingTestUtils.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

TDirectBitmap* Solid(int32_t w, int32_t h, uint32_t color) {
    TDirectBitmap* b = New<TDirectBitmap>(w, h, PixelFormatA8R8G8B8);
    b->FillRect({0, 0, w, h}, color);
    return b;
}

// An image that owns the bitmap.
TImage* ImageOf(TBitmap* bitmap) {
    return BitmapToImageHook(bitmap, true, u"picture");
}

// Packs the pixel as alpha, red, green, blue from the top byte down, the same layout as the
// colours given to Solid.
uint32_t At(TDirectBitmap* b, int x, int y) {
    TFColorA p = b->Rows32[size_t(y)][size_t(x)];
    return uint32_t(p.A) << 24 | uint32_t(p.R) << 16 | uint32_t(p.G) << 8 | p.B;
}

TEST(ImageAnimator, PhaseTable) {
    struct Row {
        bool Smooth, Bounce;
        float Phase, Expected;
    };
    // Without Bounce the phase is clamped to 0..1 and NaN gives 0. Bounce takes the fraction and
    // runs there and back: 1.25 becomes 0.25, then 0.5. The Smooth rows fit 2x² in the first half
    // and its mirror in the second: 0.25 gives 0.125 and 0.75 gives 0.875. With both set, 0.125 is
    // first doubled to 0.25 and then eased to 0.125.
    const Row rows[] = {
        {false, false, -1, 0},        {false, false, NAN, 0},       {false, false, 0.3f, 0.3f},
        {false, false, 1.7f, 1},      {false, true, 0.25f, 0.5f},   {false, true, 0.75f, 0.5f},
        {false, true, 1.25f, 0.5f},   {false, true, 1.0f, 0},       {false, true, 0.5f, 1},
        {true, false, 0.5f, 0.5f},    {true, false, 0.25f, 0.125f}, {true, false, 0.75f, 0.875f},
        {true, true, 0.125f, 0.125f},
    };
    TRef<TImageAnimator> animator = MakeRef<TImageAnimator>();
    for (const Row& r : rows) {
        animator->Smooth = r.Smooth;
        animator->Bounce = r.Bounce;
        EXPECT_FLOAT_EQ(animator->EffectivePhase(r.Phase), r.Expected) << r.Smooth << r.Bounce << " phase " << r.Phase;
    }
}

TEST(ImageAnimator, EndsShowOneImageOverTransparentBlack) {
    TRef<TImageAnimator> animator = MakeRef<TImageAnimator>();
    // The result spans both images: the first covers x 0..2 and y 0..1, the second x 3..4 and y
    // 1..2, which makes 4 by 2 with its origin at (0, 0).
    animator->SetImage(0, ImageOf(Solid(2, 1, 0xFF102030)), true, {0, 0});
    animator->SetImage(1, ImageOf(Solid(1, 1, 0x80FFFFFF)), true, {3, 1});
    animator->SetPhase(0);
    TDirectBitmap* result = animator->ResultBitmap;
    ASSERT_EQ(result->Width, 4);
    ASSERT_EQ(result->Height, 2);
    EXPECT_EQ(animator->ResultOrigin, (TPoint{0, 0}));
    EXPECT_EQ(At(result, 1, 0), 0xFF102030u);
    EXPECT_EQ(At(result, 3, 1), 0u);
    animator->SetPhase(1);
    EXPECT_EQ(animator->ResultBitmap, result); // same size: reused
    EXPECT_EQ(At(result, 1, 0), 0u);
    EXPECT_EQ(At(result, 3, 1), 0x80FFFFFFu);
}

TEST(ImageAnimator, MixAddsWeightedChannels) {
    TRef<TImageAnimator> animator = MakeRef<TImageAnimator>();
    TRef<TImage> shared(ImageOf(Solid(1, 1, 0xFF0000FF)));
    TRef<TDirectBitmap> rgb = MakeRef<TDirectBitmap>(1, 1, PixelFormatR8G8B8);
    rgb->FillRect({0, 0, 1, 1}, 0xFFFF0000);
    TRef<TImage> opaque(ImageOf(rgb.get()->Clone()));
    animator->SetImage(0, shared.get(), false, {-2, 5});
    EXPECT_EQ(shared->RefCount(), 2); // the slot uses the store's bitmap, so it holds the picture
    animator->SetImage(1, opaque.get(), false, {-2, 5});
    EXPECT_EQ(opaque->RefCount(), 1); // copied into the slot's own bitmap
    EXPECT_TRUE(animator->Slots[1].OwnsBitmap);
    animator->Bounce = true;
    animator->SetPhase(1.25f); // bounces to 0.5
    EXPECT_EQ(animator->ResultOrigin, (TPoint{-2, 5}));
    // Each source is weighted by a half and truncated, so 255 becomes 127 (0x7F). Blue and red
    // come from one image each, while alpha adds up to 127 + 127 = 254 (0xFE).
    EXPECT_EQ(At(animator->ResultBitmap, 0, 0), 0xFE7F007Fu);
    ASSERT_TRUE(animator->ResultImage);
    // GetResultImage hands out a separate bitmap with the same pixels, not the animator's own
    // ResultBitmap.
    TRef<TImage> copy(animator->GetResultImage());
    auto* copied = static_cast<TSysBitmap*>(copy->GetBitmap());
    EXPECT_NE(static_cast<TBitmap*>(copied), static_cast<TBitmap*>(animator->ResultBitmap));
    EXPECT_EQ(Pixel32(copied, 0, 0), 0xFE7F007Fu);
    // A null image empties the slot and drops its reference, after which SetPhase asserts until
    // the slot is filled again.
    animator->SetImage(0, nullptr, false, {});
    EXPECT_EQ(shared->RefCount(), 1);
    ExpectAssertion([&] { animator->SetPhase(0.5f); }, "TImageAnimator.SetPhase: Images not Set");
    ExpectAssertion([&] { animator->SetImage(2, nullptr, false, {}); },
                    "TImageAnimator.SetImage: Index must be in [0,1]");
}

} // namespace
