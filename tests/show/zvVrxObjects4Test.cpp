/*
 * Checks the layout, visibility, hit testing and drawing order of show objects, along with the
 * projection and matrix helpers beneath them. The fixture installs a factory hook, so the children
 * of a test slide are objects that take their size from their block. Slide builds the tree and
 * lays it out at one moment; tests then read corners and frames, ask which object lies at a point,
 * or run a recording drawer over the root. Screen coordinates have their origin in the centre,
 * with Y growing downwards, and the default slide is shown at twice its design size.
 */
#include "show/zvVrxObjects4.h"
#include "tests/show/ObjectTreeFixture.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// An object whose size is its "Size" key.
class SizedObject : public TVrxObject {
public:
    // The base class reads its own properties first. A missing width or height becomes 0.
    void ReadProperties() override {
        TVrxObject::ReadProperties();
        TCommaList size;
        TIniItem::GetCommaList(Props()->Block()->FindItem(u"Size"), ',', size);
        SetSize(float(size.GetFloat(0, 0)), float(size.GetFloat(1, 0)));
    }
    // Counts the notifications after the drawing passes, then passes them on.
    void AfterDraw(TDeviceDrawer* drawer) override {
        ++AfterDraws;
        TVrxObject::AfterDraw(drawer);
    }
    int AfterDraws = 0;
};

// Ignores the kind, so any block type becomes a SizedObject; the casts in the drawing test rely on
// this.
TVrxObject* MakeSized(uint8_t, TVrxObject* parent, TVrxObjectProps* props) {
    return New<SizedObject>(parent, props);
}

void ExpectPoint(const TVector3& p, float x, float y, float z = 0) {
    EXPECT_NEAR(p.X, x, 0.01) << "x";
    EXPECT_NEAR(p.Y, y, 0.01) << "y";
    EXPECT_NEAR(p.Z, z, 0.01) << "z";
}

class ShowObjectTest : public ObjectTreeTest {
protected:
    // The hook has to be set before a slide is built, because the children are created through it.
    ShowObjectTest() { VrxObjectFactoryHook = &MakeSized; }

    // The slide with the given children blocks, laid out at 12000 ms.
    TestSlide* Slide(const std::string& children, float designWidth = 800, float designHeight = 450) {
        TestSlide* slide =
            Build(Block("Container", "Root", KeyPoint("Time=0\n") + children), designWidth, designHeight);
        // The slide begins at 10000 ms, so this is 2000 ms into it, after the key frames at 0.
        At(12000);
        return slide;
    }
    TVrxObject* Child(int i) { return Root->Child(i); }
};

// The keys belong to the object's block, keyPoint to its single key frame; both must end with a
// newline when given.
std::string Sized(const std::string& name, const std::string& size, const std::string& keys = "",
                  const std::string& keyPoint = "") {
    return Block(name, "Frame", "Size=" + size + "\n" + keys + KeyPoint("Time=0\n" + keyPoint));
}

TEST(ProjectionTest, ScreenPointsMeetPlanesBehindTheScreen) {
    const TVector3 camera{0, 0, -1000};
    // A plane 1000 behind the screen: the ray through (100, 50) meets it twice as far out.
    ExpectPoint(ScreenPointToPlane({100, 50}, {0, 0, 1000}, {1, 0, 0}, {0, 1, 0}, camera), 200, 100, 1000);
    ExpectPoint(ScreenPointToPlane({100, 50}, {0, 0, 0}, {1, 0, 0}, {0, 1, 0}, camera), 100, 50, 0);
    // Projection undoes the step above: 200 x 1000 / 2000 = 100.
    const TFloatPoint back = ProjectToScreenPlane({200, 100, 1000}, camera);
    EXPECT_NEAR(back.X, 100, 0.001);
    EXPECT_NEAR(back.Y, 50, 0.001);
    // With the camera at the screen point itself there is no ray to follow, which must throw
    // rather than divide by zero.
    EXPECT_ANY_THROW(ScreenPointToPlane({0, 0}, {}, {1, 0, 0}, {0, 1, 0}, {0, 0, 0}));
}

TEST(ProjectionTest, TinyDivisorsKeepTheirSign) {
    // A point just in front of the camera's depth projects to its own side, far out.
    const TFloatPoint p = ProjectToScreenPlane({1, 0, -1000.0f + 0.00006f}, {0, 0, -1000});
    EXPECT_GT(p.X, 1e6);
    const TFloatPoint q = ProjectToScreenPlane({1, 0, -1000.0f - 0.00006f}, {0, 0, -1000});
    EXPECT_LT(q.X, -1e6);
}

// 800 / 100 = 8 and 450 / 100 = 4.5, so the height limits the scale; the integer version cuts it
// to 4. An object with a zero side gets scale 0 instead of a division by zero.
TEST(FitScaleTest, SmallerRatioAndZeroSides) {
    EXPECT_FLOAT_EQ(FitScale({800, 450}, {100, 100}), 4.5f);
    EXPECT_FLOAT_EQ(FitScale({800, 450}, {0, 100}), 0);
    EXPECT_EQ(FitScaleInt({800, 450}, {100, 100}), 4);
    const TMatrix3 scale2{2, 0, 0, 0, 2, 0, 0, 0, 2};
    const TMatrix3 swap{0, 1, 0, 1, 0, 0, 0, 0, 1};
    const TMatrix3 product = MultiplyMatrix3(swap, scale2);
    EXPECT_EQ(product, (TMatrix3{0, 2, 0, 2, 0, 0, 0, 0, 2}));
    ExpectPoint(VectorTimesMatrix3({1, 2, 3}, swap), 2, 1, 3);
}

TEST_F(ShowObjectTest, FitCoversAParentOfTheSameAspectAtTheOutputScale) {
    // Design 800 x 450 shown at 1600 x 900: the output scale applies once, through the slide.
    Slide(Sized("A", "400,225"));
    const auto corners = Child(0)->CornerPoints();
    ExpectPoint(corners[0], -800, -450);
    ExpectPoint(corners[1], 800, -450);
    ExpectPoint(corners[2], 800, 450);
    ExpectPoint(corners[3], -800, 450);
}

TEST_F(ShowObjectTest, PercentPositionOfOneHundredIsTheLowerRightCorner) {
    // Percentages count from the centre in halves of the parent, so 100 is half of 1600 x 900. An
    // absolute position is in design units and is merely doubled: 100, 50 becomes 200, 100.
    Slide(Sized("A", "400,225", "", "Position=100,100\n"));
    ExpectPoint(Child(0)->Frame().Origin, 800, 450);
    Slide(Sized("A", "400,225", "PosMode=Absolute\n", "Position=100,50\nCenterPos=100,100\n"));
    ExpectPoint(Child(0)->Frame().Origin, 200, 100);
    // Centre (100, 100) puts the pivot at the object's lower right corner.
    ExpectPoint(Child(0)->CornerPoints()[2], 200, 100);
}

TEST_F(ShowObjectTest, CoverScalesByTheWidthRatioPlaceIntoByTheHeight) {
    Slide(Sized("A", "100,100") + Sized("B", "100,100", "FitMode=cover\n"));
    // Slide scale 2; PlaceInto 450 / 100, Cover 800 / 100.
    EXPECT_NEAR(Child(0)->Frame().AxisX.X, 9, 1e-4);
    EXPECT_NEAR(Child(1)->Frame().AxisX.X, 16, 1e-4);
    // Unsupported modes fall back instead of aborting the slide.
    Slide(Sized("A", "100,100", "FitMode=None\nCenterMode=Absolute\n", "CenterPos=100,0\n"));
    // CenterPos is still read as a percentage after the fallback: 100 puts the pivot on the right
    // edge, so an object 100 wide begins at -100.
    EXPECT_EQ(Child(0)->FitMode(), kFitPlaceInto);
    EXPECT_NEAR(Child(0)->LocalOrigin().X, -100, 1e-4);
}

TEST_F(ShowObjectTest, HideModeHidesFrontBackOrBoth) {
    // Unturned, the object's normal points away from the camera (its back faces it).
    struct Case {
        int Mode;
        bool Unturned, Turned;
    };
    // The mode works as two bits: 1 hides the turned object, 2 the unturned one, and 3 both.
    for (Case c : {Case{0, true, true}, Case{1, true, false}, Case{2, false, true}, Case{3, false, false}}) {
        const std::string mode = "HideMode=" + std::to_string(c.Mode) + "\n";
        Slide(Sized("A", "100,100", mode) + Sized("B", "100,100", mode, "AngleY=180\n"));
        EXPECT_EQ(Child(0)->WouldDraw(), c.Unturned) << "mode " << c.Mode;
        EXPECT_EQ(Child(1)->WouldDraw(), c.Turned) << "mode " << c.Mode;
    }
}

TEST_F(ShowObjectTest, ChildInvisHidesTheDescendantsOfAHiddenFace) {
    const std::string grandChild = Sized("G", "10,10");
    // Both parents have a hidden face; the difference is ChildInvis, without which a hidden parent
    // still lets its children be drawn.
    Slide(Block("A", "Frame", "Size=100,100\nHideMode=2\nChildInvis=1\n" + KeyPoint("Time=0\n") + grandChild) +
          Block("B", "Frame", "Size=100,100\nHideMode=2\n" + KeyPoint("Time=0\n") + grandChild));
    EXPECT_TRUE(Child(0)->Child(0)->HiddenByAncestor());
    EXPECT_FALSE(Child(1)->Child(0)->HiddenByAncestor());
    EXPECT_TRUE(Child(1)->Child(0)->WouldDraw());
}

TEST_F(ShowObjectTest, DeltaTimeOneDelaysVisibility) {
    // The slide begins at 10000 ms, so the object appears at 10500 ms, that moment included.
    Slide(Sized("A", "100,100", "DeltaTime1=500\n"));
    At(10499.99);
    EXPECT_FALSE(Child(0)->Visible());
    At(10500);
    EXPECT_TRUE(Child(0)->Visible());
    // Becoming visible has to count as a layout change as well.
    EXPECT_TRUE(Child(0)->LayoutChanged());
}

TEST_F(ShowObjectTest, OpacityIsTheObjectsOwn) {
    Slide(Block("A", "Frame",
                "Size=100,100\n" + KeyPoint("Time=0\nOpacity=50\n") + Sized("B", "10,10", "", "Opacity=40\n")));
    // The parent's 50 is not multiplied in, which would give 20.
    EXPECT_DOUBLE_EQ(Child(0)->Child(0)->GetOpacity(), 40);
}

TEST_F(ShowObjectTest, TopmostDrawnSiblingTakesTheClick) {
    Slide(Sized("Below", "100,100") + Sized("Above", "100,100") + Sized("Glass", "100,100", "TranspForClick=1\n") +
          Sized("Later", "100,100", "DeltaTime1=5000\n"));
    TFloatPoint local;
    // "Glass" lets the click through and "Later" is not shown yet.
    EXPECT_EQ(Root->FindObjectAt({10, 10}, {}, local), Child(1));
    // A rejected object does not end the search; the next one below it gets its chance.
    EXPECT_EQ(Root->FindObjectAt(
                  {10, 10}, [this](TVrxObject* o) { return o != Child(1); }, local),
              Child(0));
    // The objects are 100 x 4.5 x 2 = 900 wide, so they end at 450.
    EXPECT_EQ(Root->FindObjectAt({500, 10}, {}, local), nullptr);
    // The local point is in the object's frame, relative to its pivot.
    ASSERT_EQ(Child(0)->HitTest({45, -90}, false, local), Child(0));
    // The point is divided by the total scale of 9: 45 / 9 = 5 and -90 / 9 = -10.
    EXPECT_NEAR(local.X, 5, 1e-3);
    EXPECT_NEAR(local.Y, -10, 1e-3);
}

TEST_F(ShowObjectTest, ChildrenOfAnUndrawnParentAreDrawnAndHit) {
    // B fills its parent's 900 x 900 and is then scaled to 10 percent, so it reaches 45 from the
    // centre. The point (80, 80) lies within A but outside B, and A cannot be hit while its face
    // is hidden.
    Slide(
        Block("A", "Frame",
              "Size=100,100\nHideMode=3\n" + KeyPoint("Time=0\n") + Sized("B", "10,10", "", "ScaleX=10\nScaleY=10\n")));
    TFloatPoint local;
    EXPECT_EQ(Root->FindObjectAt({0, 0}, {}, local), Child(0)->Child(0));
    EXPECT_EQ(Root->FindObjectAt({80, 80}, {}, local), nullptr);
    RecordingDrawer drawer;
    drawer.DrawItem(Root.get());
    // The hidden parent is still visited, before its child, since the drawer reaches B through it.
    // The finished pass also clears the changed state.
    EXPECT_EQ(drawer.Items, (std::vector<TDrawItem*>{Root.get(), Child(0), Child(0)->Child(0)}));
    EXPECT_FALSE(Root->IsChanged());
}

TEST_F(ShowObjectTest, EveryObjectOfTheTreeHearsOfEachPassOnceAfterIt) {
    // B's face is hidden and C lies beyond the slide's time: neither is drawn, both hear.
    Slide(Sized("A", "10,10", "", "") +
          Block("B", "Frame",
                "Size=100,100\nHideMode=3\n" + KeyPoint("Time=0\n") + Sized("B1", "10,10") + Sized("B2", "10,10")) +
          Sized("C", "10,10", "DeltaTime1=60000\n"));
    const std::vector<SizedObject*> objects{static_cast<SizedObject*>(Child(0)), static_cast<SizedObject*>(Child(1)),
                                            static_cast<SizedObject*>(Child(1)->Child(0)),
                                            static_cast<SizedObject*>(Child(1)->Child(1)),
                                            static_cast<SizedObject*>(Child(2))};
    RecordingDrawer drawer;
    // A second pass tells one notification per pass from one that is sent just the first time.
    for (int pass = 1; pass <= 2; ++pass) {
        drawer.DrawItem(Root.get());
        for (size_t i = 0; i < objects.size(); ++i)
            EXPECT_EQ(objects[i]->AfterDraws, pass) << "object " << i << " after pass " << pass;
    }
}

TEST_F(ShowObjectTest, ScreenCornersFollowThePerspective) {
    Slide(Sized("A", "400,225", "", "ZPos=200\n"));
    // Depth 200 % of half the design height, doubled by the output scale: 900 behind the screen.
    const auto corners = Child(0)->ScreenCornerPoints();
    // With the camera 1000 before the screen, the plane is 1900 away from it: 800 shrinks to about
    // 421 and 450 to about 237.
    EXPECT_NEAR(corners[2].X, 800 * 1000 / 1900.0, 0.05);
    EXPECT_NEAR(corners[2].Y, 450 * 1000 / 1900.0, 0.05);
}

TEST_F(ShowObjectTest, RebuildKeepsObjectsOfUnchangedBlocks) {
    Slide(Sized("A", "100,100"));
    TVrxObject* first = Child(0);
    // Building again from the same blocks must keep the child objects, because other code may hold
    // pointers to them; parent and index have to be right afterwards too.
    Root->BuildChildren();
    EXPECT_EQ(Child(0), first);
    EXPECT_EQ(first->Parent(), Root.get());
    EXPECT_EQ(first->IndexInParent(), 0);
}

} // namespace
