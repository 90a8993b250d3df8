/*
 * Pins down how shadows are keyed, cached and placed on screen, without rendering a real one.
 * Creating a shadow asks the accessor for a picture by name. The fixture's image hook answers that
 * request and records the name, and ParseShadowKey turns the name back into the parameters that
 * were asked for. The drawing tests pass the shadow a RecordingDrawer and compare the recorded
 * origin, axes and offset with hand-worked numbers. The picture is requested during creation, so a
 * test has to set Width and Height before it creates its shadow.
 */
#include "show/zvShadow.h"

#include "imaging/SysBitmap.h"
#include "imaging/SysImage.h"
#include "imaging/zvPixelFormat.h"
#include "tests/show/RecordingDrawer.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// Answers every "Shadow: " name with a blank picture of the chosen size and notes the names.
class ShadowTest : public testing::Test {
protected:
    // Passing this as the hook's data lets the static Answer reach the fixture. Hook is declared
    // after Accessor, so it is released before the accessor it was registered with.
    ShadowTest() {
        Accessor = CreateDiskFileAccessor();
        Hook = Accessor->Source()->AddImageHook(&ShadowTest::Answer, this);
    }

    // The size comes from the fixture and not from the name, so a test decides how much larger
    // than its canvas the picture is. That difference is the blur border the shadow has to centre.
    static TImage* Answer(void* data, TFileSource*, const WideString& name) {
        auto* self = static_cast<ShadowTest*>(data);
        self->Names.push_back(name);
        return BitmapToImage(CreateSysBitmap(self->Width, self->Height, PixelFormatA8R8G8B8), true, name);
    }

    static TRef<TImage> Picture(TCommonPixelFormat* format) {
        return TRef<TImage>(BitmapToImage(CreateSysBitmap(4, 4, format), true, u"pic"));
    }

    TRef<TFileAccessor> Accessor;
    TRef<TCallbackHandle> Hook;
    // Names are kept in the order of the requests. A test that creates several shadows clears the
    // list in between, so that Names[0] is the latest request.
    std::vector<WideString> Names;
    // The default fits a 100 x 50 source with a margin of 10: the canvas is 120 x 70, and a border
    // of 10 on each side makes 140 x 90.
    int32_t Width = 140, Height = 90;
};

TShadowParams Rect(float w, float h, float margin, float blur) {
    TShadowParams p;
    p.SourceRect = {0, 0, w, h};
    p.MarginX = p.MarginY = margin;
    p.Blur = blur;
    return p;
}

void ExpectNear(const TVector3& v, float x, float y, float z) {
    EXPECT_NEAR(v.X, x, 1e-4);
    EXPECT_NEAR(v.Y, y, 1e-4);
    EXPECT_NEAR(v.Z, z, 1e-4);
}

TEST_F(ShadowTest, ImageShadowCastsTheSilhouetteOnlyOfAPictureWithAlpha) {
    struct Case {
        const char* Label;
        TCommonPixelFormat* Format;
        std::u16string Name;
        bool RectangleOnly;
        std::u16string Expected;
    };
    // The first row meets all the conditions for a silhouette, and each later row breaks just one
    // of them. The request then carries N\A in place of the picture's name.
    const Case cases[] = {
        {"alpha picture", PixelFormatA8R8G8B8, u"C:\\pics\\a.png", false, u"C:\\pics\\a.png"},
        {"no alpha", PixelFormatR8G8B8, u"a.jpg", false, u"N\\A"},
        {"no name", PixelFormatA8R8G8B8, u"", false, u"N\\A"},
        {"rectangle asked for", PixelFormatA8R8G8B8, u"a.png", true, u"N\\A"},
    };
    for (const Case& c : cases) {
        Names.clear();
        TShadowParams p = Rect(100, 50, 10, 3);
        p.RectangleOnly = c.RectangleOnly;
        TRef<TShadow> shadow = CreateImageShadow(Picture(c.Format).get(), c.Name, p, Accessor.get(), 2);
        // Stops the test before Names[0] is read from an empty list, and shows that one creation
        // makes one request.
        ASSERT_EQ(Names.size(), 1u) << c.Label;
        TShadowParams key;
        ParseShadowKey(Names[0], key);
        EXPECT_EQ(key.ImageName, c.Expected) << c.Label;
        // The scale of 2 passed to CreateImageShadow goes into the requested key, 3 * 2 = 6, while
        // the shadow's own parameters keep the unscaled blur of 3.
        EXPECT_FLOAT_EQ(key.Blur, 6) << c.Label;
        EXPECT_FLOAT_EQ(shadow->Params().Blur, 3) << c.Label;
        EXPECT_TRUE(shadow->Params().ImageName.empty()) << c.Label;
        EXPECT_FALSE(shadow->Generic()) << c.Label;
        EXPECT_TRUE(shadow->Image()) << c.Label;
    }
}

TEST_F(ShadowTest, GenericShadowIsMadeAtAbout40000PixelsAndComparesNormalised) {
    const TShadowParams p = Rect(800, 200, 0, 10);
    TRef<TShadow> shadow = CreateGenericShadow(p, Accessor.get());
    ASSERT_EQ(Names.size(), 1u);
    TShadowParams key;
    ParseShadowKey(Names[0], key);
    EXPECT_EQ(key.ImageName, u"N\\A");
    // 800 x 200 is 160000 pixels, four times the target, so both sides are halved: 400 x 100 =
    // 40000. The 4:1 proportion stays.
    EXPECT_FLOAT_EQ(key.SourceRect.Right, 400);
    EXPECT_FLOAT_EQ(key.SourceRect.Bottom, 100);
    // The blur of a generic shadow is relative to its size: sqrt(400 * 100) = 200, and 10 * 200 /
    // 400 = 5.
    EXPECT_NEAR(key.Blur, 10 * std::sqrt(400.0 * 100) / 400, 1e-6); // 5
    EXPECT_TRUE(shadow->Generic());
    EXPECT_FLOAT_EQ(shadow->Params().Blur, 10);

    // The comparison takes the caller's original parameters, not the reduced ones found in the
    // key.
    EXPECT_TRUE(shadow->SameParams(p));
    TShadowParams nearBlur = p, otherBlur = p, otherSize = p;
    // A blur difference of 0.0005 still counts as equal and 0.01 does not, so the tolerance lies
    // between them. A width of 820 changes the proportion from 4 to 4.1, which makes it another
    // shadow.
    nearBlur.Blur += 0.0005f;
    otherBlur.Blur += 0.01f;
    otherSize.SourceRect.Right = 820;
    EXPECT_TRUE(shadow->SameParams(nearBlur));
    EXPECT_FALSE(shadow->SameParams(otherBlur));
    EXPECT_FALSE(shadow->SameParams(otherSize));
}

TEST_F(ShadowTest, PreloadAndUnloadGoToTheDrawer) {
    TRef<TShadow> shadow = CreateGenericShadow(Rect(200, 200, 0, 1), Accessor.get());
    RecordingDrawer drawer;
    shadow->Preload(&drawer);
    shadow->Unload(&drawer);
    ASSERT_EQ(drawer.Calls.size(), 2u);
    EXPECT_EQ(drawer.Calls[0].Call, "PrepareImage");
    EXPECT_EQ(drawer.Calls[0].Image, shadow->Image());
    // Preloading hands over default draw parameters, since no opacity has been chosen at that
    // point.
    EXPECT_FLOAT_EQ(drawer.Calls[0].Record.Opacity, TImageDrawParams{}.Opacity);
    EXPECT_EQ(drawer.Calls[1].Call, "ReleaseImage");
    EXPECT_EQ(drawer.Calls[1].Image, shadow->Image());
}

TEST_F(ShadowTest, DrawShiftsByDistanceAndAngleAndCentresTheBlurBorder) {
    // Canvas 120 x 70; the picture adds a border of 10 on every side.
    TRef<TShadow> shadow = CreateImageShadow(nullptr, u"", Rect(100, 50, 10, 3), Accessor.get(), 1);
    // The shift grows with SizeMeasure, so it is set before Draw to give round numbers.
    shadow->SizeMeasure = 50;
    RecordingDrawer drawer;
    shadow->Draw(&drawer, Vector3(0, 0, 5), FloatPoint(20, 30), Vector3(1, 0, 0), Vector3(0, 1, 0), 2, 90, 40,
                 0xFF123456);
    ASSERT_EQ(drawer.Calls.size(), 1u);
    const TRecordedDraw& d = drawer.Calls[0];
    EXPECT_EQ(d.Call, "DrawImage3D");
    // Shift 1 * 2 * 50 / 100 = 1 downwards, then back by the border.
    ExpectNear(d.Origin, -10, -9, 5);
    EXPECT_FLOAT_EQ(d.Offset.X, 20);
    EXPECT_FLOAT_EQ(d.Offset.Y, 30);
    ExpectNear(d.AxisX, 1, 0, 0);
    EXPECT_FLOAT_EQ(d.Source.Right, 140);
    EXPECT_FLOAT_EQ(d.Source.Bottom, 90);
    EXPECT_FLOAT_EQ(d.Record.Opacity, 40);
    // The alpha byte 0xFF of the colour is dropped from the tint; the opacity travels separately,
    // as the 40 checked above.
    EXPECT_EQ(d.Record.TintColor, 0x123456u);
    EXPECT_EQ(d.Record.Flag, 1);

    drawer.Calls.clear();
    // With an opacity of 0 nothing may reach the drawer, not even a fully transparent draw.
    shadow->Draw(&drawer, Vector3(0, 0, 5), FloatPoint(20, 30), Vector3(1, 0, 0), Vector3(0, 1, 0), 2, 90, 0, 0);
    EXPECT_TRUE(drawer.Calls.empty());
}

TEST_F(ShadowTest, ShadowIn3DMovesAlongTheObjectsAxes) {
    TShadowParams p = Rect(100, 50, 10, 3);
    p.Shadow3D = 1;
    TRef<TShadow> shadow = CreateImageShadow(nullptr, u"", p, Accessor.get(), 1);
    shadow->SizeMeasure = 50;
    RecordingDrawer drawer;
    // Axes of length 2 in the screen plane, the x axis leaning into depth: shift 2 * 2 * 50 / 100 = 2.
    shadow->Draw(&drawer, Vector3(0, 0, 0), FloatPoint(0, 0), Vector3(0, 2, 1), Vector3(-2, 0, 0), 2, 0, 100, 0);
    ASSERT_EQ(drawer.Calls.size(), 1u);
    // (0, 2, 1) * 2 along the x axis, then back by 10 steps of each axis.
    ExpectNear(drawer.Calls[0].Origin, 20, -16, -8);
}

TEST_F(ShadowTest, ReducedAndMipMappedShadowsScaleTheirPixelSteps) {
    // 2000 x 1000 at mip level 1 is made at 1000 x 500 (s = 2); one picture pixel spans 4 steps.
    TShadowParams p = Rect(2000, 1000, 0, 3);
    p.MipLevel = 1;
    // The picture is 10 pixels larger than the 1000 x 500 canvas, so the border is 5 pixels per
    // side. At 4 steps per pixel this moves the origin by -20.
    Width = 1010, Height = 510;
    TRef<TShadow> shadow = CreateImageShadow(nullptr, u"", p, Accessor.get(), 1);
    RecordingDrawer drawer;
    shadow->Draw(&drawer, Vector3(0, 0, 0), FloatPoint(40, 8), Vector3(1, 0, 0), Vector3(0, 1, 0), 0, 0, 100, 0);
    ASSERT_EQ(drawer.Calls.size(), 1u);
    const TRecordedDraw& d = drawer.Calls[0];
    ExpectNear(d.Origin, -20, -20, 0);
    ExpectNear(d.AxisX, 4, 0, 0);
    ExpectNear(d.AxisY, 0, 4, 0);
    // The offset is counted in picture pixels, so it is divided by the same 4: 40 / 4 = 10 and 8 /
    // 4 = 2.
    EXPECT_FLOAT_EQ(d.Offset.X, 10);
    EXPECT_FLOAT_EQ(d.Offset.Y, 2);
}

TEST_F(ShadowTest, GenericShadowSpansTheObjectsAxes) {
    Width = 420, Height = 120; // canvas 400 x 100 plus a border of 10
    TRef<TShadow> shadow = CreateGenericShadow(Rect(800, 200, 0, 10), Accessor.get());
    RecordingDrawer drawer;
    // Here the axes span the whole object instead of one pixel. Dividing them by the canvas gives
    // the pixel steps, 800 / 400 = 2 and 200 / 100 = 2, and the border of 10 pixels becomes 20.
    shadow->Draw(&drawer, Vector3(0, 0, 0), FloatPoint(0, 0), Vector3(800, 0, 0), Vector3(0, 200, 0), 0, 0, 100, 0);
    ASSERT_EQ(drawer.Calls.size(), 1u);
    const TRecordedDraw& d = drawer.Calls[0];
    ExpectNear(d.AxisX, 2, 0, 0);
    ExpectNear(d.AxisY, 0, 2, 0);
    ExpectNear(d.Origin, -20, -20, 0);
}

} // namespace
