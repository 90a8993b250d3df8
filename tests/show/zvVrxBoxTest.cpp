/*
 * Builds small object trees from slide text and checks the quads that boxes and frames ask the
 * drawer to fill. Fills wraps the given blocks in a root container, moves to a fixed time, draws
 * the tree and keeps only the DrawFilledQuad3D calls. The factory hook must be in place before the
 * tree is built, since it decides which class each block becomes.
 */
#include "show/zvVrxBox.h"
#include "tests/show/ObjectTreeFixture.h"

#include <gtest/gtest.h>

namespace {

// Any kind other than kObjectFrame becomes a plain box.
TVrxObject* MakeBox(uint8_t kind, TVrxObject* parent, TVrxObjectProps* props) {
    if (kind == kObjectFrame)
        return New<TVrxFrame>(parent, props);
    return New<TVrxBox>(parent, props);
}

class BoxObjectTest : public ObjectTreeTest {
protected:
    BoxObjectTest() { VrxObjectFactoryHook = &MakeBox; }
    // The fills drawn for the slide's children blocks.
    std::vector<TRecordedDraw> Fills(const std::string& children) {
        Build(Block("Container", "Root", KeyPoint("Time=0\n") + children));
        At(10000);
        RecordingDrawer drawer;
        drawer.DrawItem(Root.get());
        return drawer.Of("DrawFilledQuad3D");
    }
};

// The block's own keys come before its key point, and nested blocks come last. The key point's
// opacity of 80 is what the fill is expected to carry.
std::string Box(const std::string& keys, const std::string& type = "Box", const std::string& children = "") {
    return Block("B", type, keys + KeyPoint("Time=0\nOpacity=80\n") + children);
}

TEST_F(BoxObjectTest, FillRecordPerMode) {
    struct Case {
        std::string Mode;
        uint8_t Kind;
        uint32_t Color2;
    };
    // Each alpha becomes the top byte of its colour: 128 is 0x80 and 64 is 0x40. A solid fill
    // repeats the first colour and ignores Color2. The lower-case hgradient shows that the mode's
    // case does not matter.
    const Case cases[] = {{"Solid", kFillSolid, 0x80102030},
                          {"hgradient", kFillHGradient, 0x40405060},
                          {"VGradient", kFillVGradient, 0x40405060},
                          {"TLBRGradient", kFillTLBRGradient, 0x40405060},
                          {"TRBLGradient", kFillTRBLGradient, 0x40405060}};
    for (const Case& c : cases) {
        const auto fills = Fills(Box("Size=400,225\nFillMode=" + c.Mode +
                                     "\nColor1=#102030\nAlpha1=128\nColor2=#405060\nAlpha2=64\nAntialiased=1\n"));
        ASSERT_EQ(fills.size(), 1u) << c.Mode;
        const TQuadFill& f = fills[0].Fill;
        EXPECT_EQ(f.Kind, c.Kind) << c.Mode;
        EXPECT_EQ(f.Color1, 0x80102030u) << c.Mode;
        EXPECT_EQ(f.Color2, c.Color2) << c.Mode;
        EXPECT_FLOAT_EQ(f.Opacity, 80);
        EXPECT_TRUE(f.EdgeAntialias[0] && f.EdgeAntialias[3]);
    }
}

TEST_F(BoxObjectTest, QuadSpansTheBoxFromItsFirstCorner) {
    const auto fills = Fills(Box("Size=400,225\n"));
    ASSERT_EQ(fills.size(), 1u);
    // A size of 400 x 225 becomes 1600 x 900 when drawn, four times as large. The box is centred
    // on zero, so its first corner lies at minus half of that, -800 and -450.
    EXPECT_FLOAT_EQ(fills[0].Origin.X, -800);
    EXPECT_FLOAT_EQ(fills[0].Origin.Y, -450);
    EXPECT_FLOAT_EQ(fills[0].AxisX.X, 1600);
    EXPECT_FLOAT_EQ(fills[0].AxisY.Y, 900);
    // Opaque black unless the keys say otherwise.
    EXPECT_EQ(fills[0].Fill.Color1, 0xFF000000u);
    EXPECT_FALSE(fills[0].Fill.EdgeAntialias[0]);
}

TEST_F(BoxObjectTest, TransparentFillsDrawNothing) {
    // An enabled shadow does not bring a fill back for a box that is itself transparent.
    EXPECT_TRUE(Fills(Box("Size=10,10\nAlpha1=0\nShadowEnable=1\n")).empty());
    EXPECT_TRUE(Fills(Box("Size=10,10\nFillMode=HGradient\nAlpha1=0\nAlpha2=0\n")).empty());
    // A gradient is skipped only when both ends are transparent; here the second still has its
    // default opacity.
    EXPECT_EQ(Fills(Box("Size=10,10\nFillMode=HGradient\nAlpha1=0\n")).size(), 1u);
}

TEST_F(BoxObjectTest, FrameDrawsLikeABoxThenItsChildren) {
    const std::string child = Block("C", "Box", "Size=10,10\nColor1=#FF0000\n" + KeyPoint("Time=0\n"));
    auto fills = Fills(Box("Size=400,225\n", "Frame", child));
    // The order matters: the frame's own fill comes first, so that its children appear on top of
    // it.
    ASSERT_EQ(fills.size(), 2u);
    EXPECT_EQ(fills[0].Fill.Color1, 0xFF000000u);
    EXPECT_EQ(fills[1].Fill.Color1, 0xFFFF0000u);
    // Without a size the frame shows nothing of itself.
    fills = Fills(Box("", "Frame", child));
    ASSERT_EQ(fills.size(), 1u);
    EXPECT_EQ(fills[0].Fill.Color1, 0xFFFF0000u);
}

} // namespace
