/*
 * Checks shadows from their text key to the finished pixels. Parameters are written to a key and
 * read back, canvas sizes are reduced, contour curves are loaded and sampled, and TShadowGenerator
 * turns parameters into an image whose alpha the tests read through Level0. Rectangle supplies
 * parameters for a shadow without a picture; tests with a picture pass a loader that finds it by
 * name. Blur makes exact values impractical in many places, so those checks use limits or
 * tolerances, while keys, gradients and curve points are compared exactly.
 */
#include "base/zpExceptions.h"
#include "base/zvPictureLimits.h"
#include "imaging/CurvesUnit.h"
#include "imaging/ShadowGenerator2.h"
#include "imaging/SysImage.h"
#include "imaging/zvPixelFormat.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// Asking for this format and class is what makes the cast and the later Line32 calls valid. The
// tests don't release the pointer and read it while they still hold the image.
TSysBitmap* Level0(TImage* image) {
    return static_cast<TSysBitmap*>(image->Store->GetLevelBitmap(0, PixelFormatA8R8G8B8, &TSysBitmap::ClassInfo));
}

// Both alphas are 255, so no gradient weakens the shadow, and with kNoShadowImage the callers can
// pass an empty loader.
TShadowParams Rectangle(float width, float height, float margin, float blur) {
    TShadowParams p;
    p.ImageName = kNoShadowImage;
    p.SourceRect = {0, 0, width, height};
    p.MarginX = p.MarginY = margin;
    p.Blur = blur;
    p.AlphaFrom = p.AlphaTo = 255;
    return p;
}

TEST(ShadowKeyTest, KeysRoundTripWithAColonInTheNameAndGarbageGivesDefaults) {
    TShadowParams p;
    p.ImageName = u"C:\\Shows\\lake.jpg";
    p.SourceRect = {1.5f, 2, 300.25f, 200};
    p.MarginX = 12;
    p.MarginY = 0.5f;
    p.FillAlpha = 7;
    p.Blur = 3.25f;
    p.SpreadIndex = 5;
    p.GradientKind = 6;
    p.AlphaFrom = 255;
    p.AlphaTo = 10;
    p.MipLevel = 2;
    WideString key = MakeShadowKey(p);
    // The name stands last because it may contain colons: after thirteen numbers, the rest of the
    // text is the name, here with the colon of the drive.
    EXPECT_EQ(key, u"Shadow: 1.5:2:300.25:200:12:0.5:7:3.25:5:6:255:10:2:C:\\Shows\\lake.jpg");
    TShadowParams read;
    ParseShadowKey(key, read);
    EXPECT_TRUE(SameShadowParams(read, p));
    // The name needs its own check, because SameShadowParams doesn't compare it.
    EXPECT_EQ(read.ImageName, p.ImageName);

    ParseShadowKey(u"Shadow: a:b:c:d:e:f:g:h:i:j:k:l:m:", read);
    // The fields still hold the values of the first key, so the parser has to write each default:
    // 255 for FillAlpha, 8 for GradientKind and 0 or empty for the others listed.
    EXPECT_EQ(std::tuple(read.SourceRect.Right, read.MarginX, read.FillAlpha, read.Blur, read.SpreadIndex,
                         read.GradientKind, read.AlphaFrom, read.MipLevel, read.ImageName),
              std::tuple(0.0f, 0.0f, uint8_t(255), 0.0f, 0u, uint8_t(8), uint8_t(0), 0u, WideString()));
    // Beyond the range of a float: 0 as well, and so written again.
    ParseShadowKey(u"Shadow: 0:0:2E77:-1e39:0:0:255:1e300:0:8:0:0:0:", read);
    EXPECT_EQ(std::tuple(read.SourceRect.Right, read.SourceRect.Bottom, read.Blur), std::tuple(0.0f, 0.0f, 0.0f));
    EXPECT_EQ(MakeShadowKey(read), u"Shadow: 0:0:0:0:0:0:255:0:0:8:0:0:0:");
    TShadowParams near = p;
    // A blur difference of 0.0005 falls within the tolerance, and neither the name nor Shadow3D
    // counts. RectangleOnly does, so setting it below makes the two differ.
    near.Blur += 0.0005f;
    near.ImageName = u"other";
    near.Shadow3D = 1;
    EXPECT_TRUE(SameShadowParams(near, p));
    near.RectangleOnly = 1;
    EXPECT_FALSE(SameShadowParams(near, p));
}

TEST(ShadowKeyTest, GenericShadowsAndBigCanvasesAreScaled) {
    TShadowParams p = Rectangle(800, 200, 50, 4);
    NormalizeGenericShadow(p);
    // With its margins the canvas starts at 900 x 300, or 270000 pixels. Reaching about 40000
    // takes a factor near 0.385 on each side, roughly 346 x 115.
    float w = p.SourceRect.Right + 2 * p.MarginX, h = p.SourceRect.Bottom + 2 * p.MarginY;
    EXPECT_NEAR(w * h, 40000, 400);
    // The square of 836 is 698896 and that of 837 is 700569, so the area limit lies between them.
    // A canvas of 40000 x 10 has a smaller area but is still divided by 4, which shows that a long
    // side counts by itself.
    struct Case {
        float Width, Height;
        int32_t S;
    } cases[] = {{3000, 3000, 4}, {836, 836, 1}, {837, 837, 2}, {40000, 10, 4}, {1, 1, 1}};
    for (const Case& c : cases) {
        // ReduceShadowSize takes its arguments by reference, so it gets copies of the constant
        // case.
        float width = c.Width, height = c.Height;
        EXPECT_EQ(ReduceShadowSize(width, height), c.S) << c.Width << " x " << c.Height;
    }
    // Dividing infinity never makes it smaller, so a loop that waits for the size to fit would not
    // end.
    float infinite = INFINITY, one = 1;
    EXPECT_GT(ReduceShadowSize(infinite, one), 0) << "ends";
}

TEST(ContourTest, PresetsPassTheirControlPointsAndBadStreamsGiveTheIdentity) {
    const std::vector<std::vector<std::pair<int, int>>> points = {
        {{0, 0}, {255, 255}},
        {{0, 0}, {128, 255}, {255, 0}},
        {{0, 255}, {128, 0}, {255, 255}},
        {{1, 63}, {148, 110}, {192, 255}},
        {{0, 127}, {83, 174}, {128, 255}},
        {{0, 0}, {63, 11}, {113, 63}, {146, 194}, {191, 241}, {255, 255}},
        {{0, 0}, {27, 84}, {81, 178}, {173, 236}, {255, 255}},
        {{0, 0}, {86, 255}, {172, 0}, {255, 255}},
        {{0, 0}, {48, 255}, {105, 0}, {158, 253}, {214, 1}, {255, 255}},
        {{0, 0}, {64, 127}, {128, 1}, {193, 127}, {255, 0}},
    };
    TCurvesData curve;
    // The table above has one row for each preset, in index order. A new preset needs a row there,
    // or points[i] runs past the end.
    for (int32_t i = 0; i < TCurvesData::kPresetCount; ++i) {
        curve.LoadPreset(i);
        EXPECT_EQ(curve.PresetIndex, i);
        for (auto [x, y] : points[size_t(i)])
            EXPECT_EQ(curve.GetValue(uint8_t(x)), y) << curve.Name << " at " << x;
    }
    curve.LoadPreset(1);
    EXPECT_EQ(curve.Name, "Cone");
    EXPECT_GT(curve.GetValue(64), 100);
    curve.LoadPreset(0);
    for (int x = 0; x < 256; ++x)
        ASSERT_EQ(curve.GetValue(uint8_t(x)), x) << "Linear is the identity";
    // An index out of range clears the preset's number and name but keeps the curve, so the
    // identity loaded before still answers.
    curve.LoadPreset(12);
    EXPECT_EQ(curve.PresetIndex, -1);
    EXPECT_EQ(curve.Name, "");
    EXPECT_EQ(curve.GetValue(10), 10) << "the points stay";

    // The bytes are a 16-bit point count and then two 16-bit values for each point, big-endian.
    // The end point 0x0100 is 256, one too many, and the stream is refused; a middle point of
    // 0x7FFF is clamped instead. Explicit lengths keep the zero bytes.
    struct Case {
        const char* Name;
        std::string Bytes;
        bool Loads;
    } cases[] = {
        {"one point", std::string("\0\1\0\0\0\0", 6), false},
        {"end point out of range", std::string("\0\2\0\0\0\0\1\0\0\xFF", 10), false},
        {"middle point out of range, clamped", std::string("\0\3\0\0\0\0\x7F\xFF\0\x80\0\xFF\0\xFF", 14), true},
        {"short", std::string("\0\3\0\0", 4), false},
    };
    for (const Case& c : cases) {
        auto stream = MakeRef<TStringStream>(c.Bytes);
        EXPECT_EQ(curve.LoadFromStream(stream.get()), c.Loads) << c.Name;
    }
    EXPECT_EQ(curve.GetValue(255), 255);
}

TEST(ShadowTest, ARectangleShadowIsSymmetricAndFadesOutward) {
    auto generator = MakeRef<TShadowGenerator>();
    TRef<TImage> image(generator->MakeShadowImage(Rectangle(40, 20, 10, 3), {}));
    TSysBitmap* bitmap = Level0(image.get());
    const int32_t w = bitmap->Width, h = bitmap->Height;
    // The rectangle and its margins take 40 + 2 * 10 by 20 + 2 * 10; the blur has to add a border
    // beyond that.
    EXPECT_GT(w, 60);
    EXPECT_GT(h, 40);
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) {
            TFColorA p = bitmap->Line32(y)[x];
            ASSERT_EQ(std::tuple(p.R, p.G, p.B), std::tuple(255, 255, 255)) << "white, coloured when drawn";
            // The resampler samples from pixel 0 on both passes, so mirror images differ by a few levels.
            ASSERT_NEAR(p.A, bitmap->Line32(y)[w - 1 - x].A, 6) << x << "," << y;
            ASSERT_NEAR(p.A, bitmap->Line32(h - 1 - y)[x].A, 6) << x << "," << y;
        }
    const TFColorA* middle = bitmap->Line32(h / 2);
    EXPECT_GE(middle[w / 2].A, 250);
    // Going from the middle to the left edge, alpha may stay level or fall but never rise.
    for (int32_t x = w / 2; x > 0; --x)
        ASSERT_GE(middle[x].A, middle[x - 1].A) << x;
    EXPECT_LT(middle[0].A, 10);
    // The image is named by its key, the same text that MakeShadowKey gives for equal parameters.
    EXPECT_EQ(image->Params.Name, MakeShadowKey(Rectangle(40, 20, 10, 3)));
}

TEST(ShadowTest, GradientsRunInTheirDirection) {
    TRef<TSysBitmap> canvas(CreateSysBitmap(10, 4, PixelFormatA8R8G8B8));
    TShadowParams p = Rectangle(10, 4, 0, 0);
    p.AlphaFrom = 255;
    p.AlphaTo = 0;
    p.GradientKind = 6;
    FillShadowGradient(canvas.get(), p, {});
    EXPECT_EQ(canvas->Line32(2)[0].A, 255);
    // The step is divided by the width, not the width less one, so the last column stops at 255 -
    // 229 = 26 and doesn't reach AlphaTo.
    EXPECT_EQ(canvas->Line32(2)[9].A, 255 - 255 * 9 / 10);
    p.GradientKind = 5;
    FillShadowGradient(canvas.get(), p, {});
    // The first fill left 179 at column 3, so 255 here shows that a fill replaces the old alpha
    // and doesn't combine with it.
    EXPECT_EQ(canvas->Line32(0)[3].A, 255);
    EXPECT_EQ(canvas->Line32(3)[3].A, 255 - 255 * 3 / 4);
    p.GradientKind = 2;
    FillShadowGradient(canvas.get(), p, {});
    EXPECT_EQ(canvas->Line32(3)[9].A, 255);
    // This kind runs from the bottom right corner to the top left: 9 + 3 = 12 steps out of 10 + 4
    // leave 255 - 218 = 37.
    EXPECT_EQ(canvas->Line32(0)[0].A, 255 - 255 * 12 / 14);
}

TEST(ShadowTest, AConeContourMakesARing) {
    auto generator = MakeRef<TShadowGenerator>();
    TShadowParams p = Rectangle(60, 60, 10, 1);
    // Contour 1 is the cone, which takes 0 to 0, 128 to 255 and 255 back to 0. Full alpha
    // therefore vanishes, and the blurred rim of middling alpha becomes the ring.
    p.SpreadIndex = 1;
    TRef<TImage> image(generator->MakeShadowImage(p, {}));
    TSysBitmap* bitmap = Level0(image.get());
    const TFColorA* middle = bitmap->Line32(bitmap->Height / 2);
    EXPECT_LT(middle[bitmap->Width / 2].A, 20) << "the opaque interior turns transparent";
    // The sum is 10 + 5 = 15, the first column of the rectangle.
    int32_t edge = 10 + int32_t(std::ceil(2 * 2.5)); // the margin and the blur border
    EXPECT_GT(middle[edge].A, 200) << "the half-transparent edge turns opaque";
}

TEST(ShadowTest, APictureCastsItsSilhouette) {
    TRef<TSysBitmap> picture(CreateSysBitmap(20, 20, PixelFormatA8R8G8B8));
    for (int32_t y = 0; y < 20; ++y)
        for (int32_t x = 0; x < 20; ++x)
            picture->Line32(y)[x] = {10, 20, 30, uint8_t(x < 10 ? 255 : 0)};
    // Detach gives up the bitmap, so picture must not be used after this line.
    TRef<TImage> source(BitmapToImage(picture.Detach(), true, u"half.png"));
    int loads = 0;
    TShadowImageLoader loader = [&](const WideString& name) {
        ++loads;
        EXPECT_EQ(name, u"half.png");
        // Share adds a reference, so the test's own hold on the image survives when the generator
        // drops the one it was given.
        return TRef<TImage>::Share(source.get());
    };
    TShadowParams p;
    p.ImageName = u"half.png";
    p.SourceRect = {0, 0, 20, 20};
    p.MarginX = p.MarginY = 4;
    auto generator = MakeRef<TShadowGenerator>();
    TRef<TImage> image(generator->MakeShadowImage(p, loader));
    EXPECT_EQ(loads, 1);
    TSysBitmap* bitmap = Level0(image.get());
    // Without blur the border is 3, so the picture starts at column 7. Columns 10 and 23 are then
    // its columns 3 and 16, well to either side of the change at 10.
    const int32_t y = bitmap->Height / 2, border = int32_t(std::ceil(2.5)), left = border + 4;
    EXPECT_GT(bitmap->Line32(y)[left + 3].A, 200) << "the opaque half";
    EXPECT_LT(bitmap->Line32(y)[left + 16].A, 30) << "the transparent half";
}

TEST(ShadowTest, AKeyThatCannotMakeAShadowGivesOneTransparentPixel) {
    auto generator = MakeRef<TShadowGenerator>();
    // The third rectangle comes to 0.2 + 2 * 0.2 = 0.6 with its margins, less than a pixel.
    for (TShadowParams p : {Rectangle(NAN, 20, 0, 1), Rectangle(20, 20, 0, INFINITY), Rectangle(0.2f, 0.2f, 0.2f, 1),
                            Rectangle(-50, 20, 0, 1)}) {
        TRef<TImage> image(generator->MakeShadowImage(p, {}));
        TSysBitmap* bitmap = Level0(image.get());
        EXPECT_EQ(std::tuple(bitmap->Width, bitmap->Height, bitmap->Line32(0)[0].A), std::tuple(1, 1, uint8_t(0)));
    }
    // A blur that is finite but enormous raises an error, unlike the infinite one above, which
    // gives the single pixel.
    EXPECT_THROW(TRef<TImage>(generator->MakeShadowImage(Rectangle(20, 20, 0, 1e9f), {})), EPictureSizeError)
        << "a blur beyond the picture cap";
}

// A show names the picture and its rectangle: a missing picture or one far smaller than the
// rectangle (halved many times for a large canvas) still gives the canvas, without a silhouette
// where nothing was drawn.
TEST(ShadowTest, AMissingPictureOrOneBesideItsRectangleGivesAShadowWithoutSilhouette) {
    TRef<TSysBitmap> picture(CreateSysBitmap(4, 4, PixelFormatA8R8G8B8));
    TRef<TImage> tiny(BitmapToImage(picture.Detach(), true, u"tiny.png"));
    const TShadowImageLoader loader = [&](const WideString& name) {
        return name == u"tiny.png" ? TRef<TImage>::Share(tiny.get()) : TRef<TImage>();
    };
    struct Case {
        const char16_t* Name;
        TFloatRect Rect;
        float Margin;
    };
    // The second rectangle lies wholly outside the 4 x 4 picture. The 4000 x 3000 ones cover 12
    // million pixels and are reduced so far that the picture shrinks below one pixel.
    for (const Case& c : {Case{u"gone.png", {0, 0, 20, 20}, 0}, Case{u"tiny.png", {100, 100, 120, 120}, 0},
                          Case{u"tiny.png", {0, 0, 4000, 3000}, 0}, Case{u"tiny.png", {0, 0, 4000, 3000}, 500}}) {
        TShadowParams p;
        p.ImageName = c.Name;
        p.SourceRect = c.Rect;
        p.MarginX = p.MarginY = c.Margin;
        p.FillAlpha = 0;
        auto generator = MakeRef<TShadowGenerator>();
        TRef<TImage> image(generator->MakeShadowImage(p, loader));
        ASSERT_TRUE(image);
        // A width above 1 tells a real canvas from the single transparent pixel given for unusable
        // keys.
        EXPECT_GT(Level0(image.get())->Width, 1) << std::string(c.Name, c.Name + 4);
    }
}

} // namespace
