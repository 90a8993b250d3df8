/*
 * Tests how a viewport combines a stencil child with a content child, in drawing and in hit
 * testing. A test builds a one-viewport tree from text blocks and draws it from the root through a
 * recording drawer. It then checks the recorded calls, or asks the root which object lies at a
 * point.
 */
#include "show/zvVrxViewPort.h"

#include "tests/show/ObjectTreeFixture.h"

#include <gtest/gtest.h>

namespace {

class ViewPortTest : public ObjectTreeTest {
protected:
    // A viewport of 400 x 200 in the middle of the slide holding the given children.
    TVrxViewPort* View(const std::string& children) {
        Build(Block("Container", "Root",
                    KeyPoint("Time=0\n") + Block("V", "Viewport", "Size=400,200\n" + KeyPoint("Time=0\n") + children)));
        At(10000);
        // The cast relies on the viewport being the root's first child in the text above.
        return static_cast<TVrxViewPort*>(Root->Child(0));
    }
    static std::string Box(const std::string& name, const std::string& keys = "") {
        return Block(name, "Box", "Size=100,100\nColor1=$FF0000\n" + keys + KeyPoint("Time=0\n"));
    }
    static std::string Part(const std::string& name, const std::string& type, const std::string& children) {
        return Block(name, type, KeyPoint("Time=0\n") + children);
    }
};

TEST_F(ViewPortTest, ComposesTheLastStencilWithTheContent) {
    TVrxViewPort* view = View(Part("S1", "MaskStencil", Box("A")) + Part("C", "MaskContent", Box("B")) +
                              Part("S2", "MaskStencil", Box("D")));
    RecordingDrawer drawer;
    drawer.DrawItem(Root.get());
    const auto masked = drawer.Of("DrawMasked");
    // Stops the test here on a wrong count, since masked[0] is read next.
    ASSERT_EQ(masked.size(), 1u);
    EXPECT_EQ(static_cast<TVrxObject*>(masked[0].Stencil)->Name().View(), "S2");
    EXPECT_EQ(static_cast<TVrxObject*>(masked[0].Content)->Name().View(), "C");
    EXPECT_FLOAT_EQ(masked[0].Opacity, float(view->GetOpacity()));
    // The drawer drew the two children (a box each); the viewport handed no child on its own.
    EXPECT_EQ(drawer.Of("DrawFilledQuad3D").size(), 2u);
    // Part writes no Size, so the 400 and 200 come from the viewport.
    EXPECT_EQ(view->Stencil()->Size().X, 400);
    EXPECT_EQ(view->Content()->Size().Y, 200);
}

TEST_F(ViewPortTest, WithoutContentNothingIsDrawn) {
    // Other is a plain box, neither stencil nor content, and it too stays undrawn.
    View(Part("S", "MaskStencil", Box("A")) + Box("Other"));
    RecordingDrawer drawer;
    drawer.DrawItem(Root.get());
    EXPECT_TRUE(drawer.Of("DrawMasked").empty());
    EXPECT_TRUE(drawer.Of("DrawFilledQuad3D").empty());
}

TEST_F(ViewPortTest, ClicksPassThroughStencilAndContent) {
    // A differs from B in its click key, so a hit in the middle goes on to B.
    View(Part("S", "MaskStencil", Box("A", "TranspForClick=1\n")) + Part("C", "MaskContent", Box("B")));
    RecordingDrawer drawer;
    drawer.DrawItem(Root.get());
    TFloatPoint local;
    // The slide's middle, inside the content's box, which takes the click.
    TVrxObject* hit = Root->FindObjectAt({0, 0}, {}, local);
    ASSERT_NE(hit, nullptr);
    EXPECT_EQ(hit->Name().View(), "B");
}

} // namespace
