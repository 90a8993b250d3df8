/*
 * Checks how a text object expands its macros, sizes and aligns its raster, draws itself with its
 * shadow and answers clicks. Text() writes a small project, loads its properties, builds a slide
 * with one text in it and moves the slide to a time. The tests then read the text's state directly
 * or draw the slide into a recorder and look at the calls. The tree reads the properties it was
 * built from, so it has to be released before they are replaced.
 */
#include "show/zvVrxText.h"
#include "tests/show/ObjectTreeFixture.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// Other kinds than text become images, so the factory answers any kind the project names.
TVrxObject* MakeObject(uint8_t kind, TVrxObject* parent, TVrxObjectProps* props) {
    if (kind == kObjectText)
        return New<TVrxText>(parent, props);
    return New<TVrxImage>(parent, props);
}

// A slide of a show of twelve slides, the fifth of them, measured at its output size.
class NumberedSlide : public TestSlide {
public:
    // The index counts from 0, so the macro shows this slide as number 5.
    int32_t GetSlideIndex() override { return 4; }
};

class TextObjectTest : public ObjectTreeTest {
protected:
    // The hook has to be in place before a tree is loaded, and the host's count is what
    // <%SlidesCount%> shows.
    TextObjectTest() {
        VrxObjectFactoryHook = &MakeObject;
        Host->SlideCount = 12;
    }
    // The tree goes before the properties it reads.
    ~TextObjectTest() override { Root.Reset(); }
    // The old tree is dropped first, since it reads the properties replaced below. The result
    // belongs to the new tree and is valid until the next call or the end of the test. The extra
    // keys in keyPoint join the text's key point at time 0.
    TVrxText* Text(const std::string& keys, const std::string& keyPoint = "") {
        Root.Reset();
        FProject.Reload(Block("Container", "Root",
                              KeyPoint("Time=0\n") + Block("T", "Text", keys + KeyPoint("Time=0\n" + keyPoint))));
        FProps = MakeRef<TVrxObjectProps>();
        FProps->Load(FProject.Root(), kTiming);
        Root.Reset(New<NumberedSlide>(nullptr, FProps.get()));
        Root->Host = Host.get();
        Root->SetSize(800, 450);
        // The largest output is twice the slide's size of 800 by 450, and the raster is measured
        // against these 900 pixels of height.
        Root->LargestPixelSize = {1600, 900};
        Root->Load(false);
        At(10000);
        return static_cast<TVrxText*>(Root->Child(0));
    }

    TestProject FProject{""};
    TRef<TVrxObjectProps> FProps;
};

TEST(RasterScaleTest, HalvedUntilTheRasterFits) {
    struct Case {
        double Scale, Width, Height, Expected;
    };
    // For 100 by 100 the scale goes 1000, 500, 250, 125, 62.5, 31.25. A raster of 1000 by 10000 is
    // accepted while a square of 6250 is not, so the longer side alone does not decide. Scales
    // that are not finite or not positive become 1.
    for (Case c : {Case{2, 100, 50, 2}, Case{1000, 100, 100, 31.25}, Case{400, 10, 100, 100}, Case{NAN, 10, 10, 1},
                   Case{0, 10, 10, 1}, Case{-3, 10, 10, 1}, Case{INFINITY, 10, 10, 1}})
        EXPECT_DOUBLE_EQ(LimitRasterScale(c.Scale, c.Width, c.Height), c.Expected) << c.Scale;
}

TEST_F(TextObjectTest, MacrosAreExpandedIntoTheKey) {
    TVrxText* text = Text("Text=\"Slide <%SlideIndex%> of <%SlidesCount%>\"\n");
    // Index 4 is shown as 5, and the 12 comes from the host.
    EXPECT_NE(text->TextKey().find(u"lide 5 of 12"), WideString::npos);
    EXPECT_EQ(text->TextKey().substr(0, 6), u"Text: ");
}

TEST_F(TextObjectTest, EmptyLinesRenderOneBlankLine) {
    TVrxText* text = Text("Text=\"\\n\"\n");
    // A text made only of a line break comes down to one line with a space in it, not to an empty
    // list.
    ASSERT_EQ(text->Lines()->Count(), 1);
    EXPECT_EQ(text->Lines()->Get(0), u" ");
}

TEST_F(TextObjectTest, RasterFollowsTheOnScreenHeightAndScaleYIsPercentOfTheParent) {
    TVrxText* text = Text("Text=Hello\n", "ScaleX=50\nScaleY=50\n");
    ASSERT_TRUE(text->Picture());
    const TFloatPoint keySize = text->KeyTextSize();
    ASSERT_GT(keySize.Y, 0);
    // The key frame's largest scale (50) of the parent's 900 pixels.
    EXPECT_NEAR(text->RasterScale() * keySize.Y, 450, 1);
    // The object's own height is that of its laid-out text; the 50 percent is applied by the scale
    // and shows in the corners.
    EXPECT_FLOAT_EQ(text->Size().Y, FloatRectHeight(text->TextBounds()));
    // Half the slide's height in world units (450 design units at twice the size).
    const auto corners = text->CornerPoints();
    EXPECT_NEAR(corners[3].Y - corners[0].Y, 450, 0.5);
}

TEST_F(TextObjectTest, ARenderAlignsTheTextCornerWithWholePixels) {
    TVrxText* text = Text("Text=Hello\n", "Position=13.37,7.77\n");
    EXPECT_EQ(text->AlignOffset().X, 0) << "nothing is laid out before the first render";
    // The offset is worked out during a render, so the text is marked and the same time is set
    // once more.
    text->MarkForRender();
    At(10000);
    const TVector3 corner = text->CornerPoints()[0];
    // The offset is the corner's fraction of a pixel: a corner at 20.25 would give 0.25.
    EXPECT_NEAR(text->AlignOffset().X, corner.X - std::floor(corner.X), 1e-4);
    EXPECT_NEAR(text->AlignOffset().Y, corner.Y - std::floor(corner.Y), 1e-4);
    // With a corner already on whole pixels the checks above would pass with offsets of 0, so one
    // of them must be above 0.
    EXPECT_GT(text->AlignOffset().X + text->AlignOffset().Y, 0);
    // The offset is part of the key, so texts that differ only in it have different keys.
    EXPECT_NE(text->TextKey().find(u":" + FloatToStr(6, text->AlignOffset().X) + u":"), WideString::npos);
}

TEST_F(TextObjectTest, ATextCastsItsShadowUnderItsRaster) {
    TVrxText* text = Text("Text=Hi\nShadowColor=#203040\n");
    ASSERT_NE(text->ShadowPicture(), nullptr) << "texts have their shadow on";
    RecordingDrawer drawer;
    drawer.DrawItem(Root.get());
    const auto draws = drawer.Of("DrawImage3D");
    // The shadow comes first in the list, so the text is drawn over it.
    ASSERT_EQ(draws.size(), 2u);
    EXPECT_EQ(draws[0].Image, text->ShadowPicture()->Image());
    EXPECT_EQ(draws[0].Record.TintColor, 0x203040u);
    EXPECT_FLOAT_EQ(draws[0].Record.Opacity, 59);
    EXPECT_EQ(draws[1].Image, text->Picture());
    // The shadow's distance is measured in three line heights.
    EXPECT_FLOAT_EQ(text->ShadowPicture()->SizeMeasure, float(std::lround(text->LineHeight() * 3)));
}

TEST_F(TextObjectTest, StateColoursTintTheRaster) {
    TVrxText* text = Text("Text=Hi\nTextColor=#102030\nTextColorHover=#405060\nShadowEnable=0\n");
    RecordingDrawer drawer;
    drawer.DrawItem(Root.get());
    text->SetState(kTextHover);
    // The recorder keeps the calls of both passes, so the first is the normal state and the second
    // the hover state. With the shadow on, each pass would add a call of its own for it.
    drawer.DrawItem(Root.get());
    const auto draws = drawer.Of("DrawImage3D");
    ASSERT_EQ(draws.size(), 2u);
    EXPECT_EQ(draws[0].Record.TintColor, 0x102030u);
    EXPECT_EQ(draws[1].Record.TintColor, 0x405060u);
    EXPECT_FALSE(draws[0].Record.Filtering);
}

TEST_F(TextObjectTest, ClicksOutsideTheInkedLinesMissOnceTheRasterIsMade) {
    // A shadow would make the raster at once.
    TVrxText* text = Text("Text=\"MMMMMMMM\\nM\"\nTextAlign=Left\nShadowEnable=0\n");
    ASSERT_TRUE(text->Picture());
    const TFloatPoint origin = text->LocalOrigin(), size = text->Size();
    // Turns fractions of the text's rectangle into a point in the world: 0, 0 is its origin and 1,
    // 1 the opposite corner.
    auto screen = [&](float u, float v) {
        const TVector3 p = Frame3DToWorld(text->Frame(), Vector3(origin.X + u * size.X, origin.Y + v * size.Y, 0));
        return FloatPoint(p.X, p.Y);
    };
    TFloatPoint local;
    // Before the raster exists only the rectangle counts.
    EXPECT_EQ(text->HitTest(screen(0.9f, 0.9f), false, local), text);
    // Asking for the bitmap makes the raster, and from here on the same point is tested against
    // the lines. This check must therefore come after the one above.
    ASSERT_TRUE(text->Picture()->GetBitmap());
    EXPECT_EQ(text->HitTest(screen(0.3f, 0.25f), false, local), text);
    // The point lies in the second line, far to the right of its single M, so it is inside the
    // rectangle but beside the ink.
    EXPECT_EQ(text->HitTest(screen(0.9f, 0.9f), false, local), nullptr);
}

TEST_F(TextObjectTest, OnlyOneTextOfASlideIsItsComment) {
    // The tree is built by hand because Text() makes one text only. Both texts ask to be the
    // comment, and the later one keeps the role.
    FProject.Reload(Block("Container", "Root",
                          KeyPoint("Time=0\n") + Block("A", "Text", "Text=a\nIsComment=1\n" + KeyPoint("Time=0\n")) +
                              Block("B", "Text", "Text=b\nIsComment=1\n" + KeyPoint("Time=0\n"))));
    FProps = MakeRef<TVrxObjectProps>();
    FProps->Load(FProject.Root(), kTiming);
    Root.Reset(New<NumberedSlide>(nullptr, FProps.get()));
    Root->Host = Host.get();
    Root->Load(false);
    EXPECT_FALSE(static_cast<TVrxText*>(Root->Child(0))->IsComment());
    EXPECT_TRUE(static_cast<TVrxText*>(Root->Child(1))->IsComment());
}

} // namespace
