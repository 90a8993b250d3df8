/*
 * Checks how an object's block becomes animated values: key frames are read, timed, sorted and
 * interpolated per field group. Most tests write a Root block as text, load it into one long-lived
 * props object, evaluate a time and compare the current values. Since that object survives a
 * second load, the reload tests can tell reused children, key frames and filters from new ones.
 * Other tests edit fields or scale times and look at the project text or at the next evaluation.
 * The last ones resolve names to getters that read and write the current values.
 */
#include "show/zvVrxObjectProps.h"
#include "tests/common/DebugCapture.h"
#include "tests/common/LogToDebugOutput.h"
#include "tests/show/ObjectTestUtils.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace {

// In order: the end of the slide, the length of the incoming transition and the length of the
// outgoing one.
constexpr TObjectTiming kTiming{10000, 1000, 2000};

// The keys must end with a newline so that "end" starts its own line; the same holds for the body
// given to Root.
std::string KeyPoint(const std::string& keys) {
    return "object :KeyPoint\n" + keys + "end\n";
}

std::string Root(const std::string& body, const std::string& type = "Image") {
    return "object Root:" + type + "\n" + body + "end\n";
}

// The props of the block "Root" of a project text.
class PropsTest : public testing::Test {
protected:
    // Replaces the text but not FProps, so a second call is a reload that may reuse what the first
    // one made.
    TVrxObjectProps* Load(const std::string& text, TObjectTiming timing = kTiming) {
        FProject.Reload(text);
        FProps->Load(FProject.Object(u"Root"), timing);
        return FProps.get();
    }
    // One evaluation updates all fields, so a test may call At once and read further fields of the
    // same moment through Value.
    float At(double t, int field) {
        FProps->Evaluate(t, false);
        return FProps->Value(field);
    }

    TestProject FProject{""};
    TRef<TVrxObjectProps> FProps = MakeRef<TVrxObjectProps>();
};

TEST_F(PropsTest, WithoutKeyFramesTheDefaultsHold) {
    Load(Root(""));
    // The times include one before the slide and one beyond its 10000 ms.
    for (double t : {-5.0, 0.0, 4000.0, 20000.0}) {
        FProps->Evaluate(t, false);
        for (int i = 0; i < kAnimatedFieldCount; ++i)
            EXPECT_EQ(FProps->Value(i), AnimatedFieldDesk[size_t(i)].Default) << i << " at " << t;
    }
    // The loop compares with the table itself and would accept a wrong default there; these lines
    // pin the 100 of three fields.
    EXPECT_EQ(FProps->Value(kFieldOpacity), 100);
    EXPECT_EQ(FProps->Value(kFieldScaleX), 100);
    EXPECT_EQ(FProps->Value(kFieldFrameS), 100);
}

TEST_F(PropsTest, InterpolatesAndClampsToTheSlide) {
    // Outside the two key frames the nearest value holds: 0 at -300 ms, 100 at 5000 ms although
    // the slide ends at 1500 ms.
    Load(Root(KeyPoint("Time=0\nOpacity=0\n") + KeyPoint("Time=1000\nOpacity=100\n")), {1500, 0, 0});
    EXPECT_FLOAT_EQ(At(250, kFieldOpacity), 25);
    EXPECT_FLOAT_EQ(At(-300, kFieldOpacity), 0);
    EXPECT_FLOAT_EQ(At(1000, kFieldOpacity), 100);
    EXPECT_FLOAT_EQ(At(5000, kFieldOpacity), 100);
    EXPECT_FLOAT_EQ(At(500, kFieldOpacity), 50); // and back again
    // The group time belongs to the last evaluation: 500 of 1000 ms.
    EXPECT_DOUBLE_EQ(FProps->GroupTime(kGroupOpacity), 0.5);
}

// grps is a bit mask in which 1 stands for opacity alone, so the position 999 of the middle key
// frame is ignored. Position runs straight from 0 to 1000 ms, giving X = 25 at 250 ms and 75 at
// 750 ms, while opacity starts its own segment at 500 ms and reaches 50 at 750 ms.
TEST_F(PropsTest, KeyFramesWithoutAGroupDoNotTakePartInIt) {
    Load(Root(KeyPoint("Time=0\nPosition=0,0\n") + KeyPoint("Time=500\ngrps=1\nPosition=999,999\nOpacity=0\n") +
              KeyPoint("Time=1000\nPosition=100,40\nOpacity=100\n")));
    EXPECT_FLOAT_EQ(At(250, kFieldPosX), 25);
    EXPECT_FLOAT_EQ(FProps->Value(kFieldPosY), 10);
    EXPECT_FLOAT_EQ(At(750, kFieldPosX), 75);
    EXPECT_FLOAT_EQ(FProps->Value(kFieldOpacity), 50);
    // First and Last are key frame indices; index 1 is skipped, not renumbered.
    EXPECT_EQ(FProps->Group(kGroupPos).First, 0);
    EXPECT_EQ(FProps->Group(kGroupPos).Last, 2);
}

// A missing or unreadable element gives the field's default without shifting its neighbour: ",7"
// leaves X at 0 and sets Y. The values are read without Evaluate, because Load already leaves them
// current.
TEST_F(PropsTest, PairedKeysAndMissingElements) {
    Load(Root(KeyPoint("Position=12\nCenterPos=,7\nZPos=bad\n")));
    EXPECT_EQ(FProps->Value(kFieldPosX), 12);
    EXPECT_EQ(FProps->Value(kFieldPosY), 0);
    EXPECT_EQ(FProps->Value(kFieldCenterX), 0);
    EXPECT_EQ(FProps->Value(kFieldCenterY), 7);
    EXPECT_EQ(FProps->Value(kFieldPosZ), 0);
}

struct TimeCase {
    // Also used as the test's name suffix, so it may hold only characters that GoogleTest allows
    // there.
    const char* Name;
    const char* Keys;
    double Time;
};

void PrintTo(const TimeCase& c, std::ostream* os) {
    *os << c.Name;
}

class KeyFrameTimeTest : public PropsTest, public testing::WithParamInterface<TimeCase> {};

// Time is added to the moment the origin names: PrevEffectEnd gives 1000 + 100 = 1100,
// NextEffectBegin 10000 - 2000 + 100 = 8100, SlideEnd 10000 - 500 = 9500. Origins match without
// regard to case, and an unknown one counts from the slide's begin. The result may be negative.
TEST_P(KeyFrameTimeTest, TimeFromOriginAndTime) {
    Load(Root(KeyPoint(GetParam().Keys)));
    EXPECT_EQ(FProps->KeyFrame(0)->Time(), GetParam().Time);
}

// The slide is 10000 ms to the end of its outgoing transition; transitions of 1000 and 2000 ms.
INSTANTIATE_TEST_SUITE_P(Origins, KeyFrameTimeTest,
                         testing::Values(TimeCase{"DigitsBeforeThePoint", "Time=1500.9\n", 1500},
                                         TimeCase{"BadTime", "Time=abc\n", 0},
                                         TimeCase{"SlideBegin", "Time=-20\nOrigin=slidebegin\n", -20},
                                         TimeCase{"PrevEffectEnd", "Time=100\nOrigin=PrevEffectEnd\n", 1100},
                                         TimeCase{"NextEffectBegin", "Time=100\nOrigin=NextEffectBegin\n", 8100},
                                         TimeCase{"SlideEnd", "Time=-500\nOrigin=SlideEnd\n", 9500},
                                         TimeCase{"UnknownOrigin", "Time=300\nOrigin=Later\n", 300}),
                         [](const testing::TestParamInfo<TimeCase>& info) { return info.param.Name; });

// The sort must be stable: 500, 100, 500 ms with opacities 1, 2, 3 becomes 2, 1, 3, and the
// indices follow the sorted order. At exactly 500 ms the later of the two equal key frames
// decides.
TEST_F(PropsTest, SortingKeepsTheBlockOrderOfEqualTimes) {
    Load(Root(KeyPoint("Time=500\nOpacity=1\n") + KeyPoint("Time=100\nOpacity=2\n") +
              KeyPoint("Time=500\nOpacity=3\n")));
    ASSERT_EQ(FProps->KeyFrameCount(), 3);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(FProps->KeyFrame(i)->Index(), i);
    EXPECT_EQ(FProps->KeyFrame(0)->Value(kFieldOpacity), 2);
    EXPECT_EQ(FProps->KeyFrame(1)->Value(kFieldOpacity), 1);
    EXPECT_EQ(FProps->KeyFrame(2)->Value(kFieldOpacity), 3);
    EXPECT_FLOAT_EQ(At(500, kFieldOpacity), 3);
}

TEST_F(PropsTest, ScaleTimes) {
    Load(Root(KeyPoint("Time=0\nOpacity=0\n") + KeyPoint("Time=333\nOpacity=100\n") + "DeltaTime1=250\n"));
    // The same moment is evaluated again after scaling, so a segment kept from before would still
    // show 100 there.
    EXPECT_FLOAT_EQ(At(333, kFieldOpacity), 100);
    // A factor of 0 is ignored; otherwise the key frames would all fall on one moment.
    FProps->ScaleTimes(kTiming, 0);
    EXPECT_EQ(FProps->KeyFrame(1)->Time(), 333);
    FProps->ScaleTimes(kTiming, 2);
    EXPECT_EQ(FProps->KeyFrame(1)->Time(), 666);
    EXPECT_EQ(FProps->DeltaTime1(), 500);
    // The segments follow the new times.
    EXPECT_FLOAT_EQ(At(333, kFieldOpacity), 50);
}

TEST_F(PropsTest, ScaleTimesScalesTheChildren) {
    // The child needs a GUID, because one without it is not loaded.
    Load(Root("object Child:Text\nGUID={C}\n" + KeyPoint("Time=250\n") + "end\n"));
    FProps->ScaleTimes(kTiming, 3);
    EXPECT_EQ(FProps->Child(0)->KeyFrame(0)->Time(), 750);
}

// A mask keeps the defaults whatever its key frames say, and setting a field of such a key frame
// has no effect on the value read back either: opacity stays 100, not 3.
TEST_F(PropsTest, MasksAreNeverAnimated) {
    for (const char* type : {"MaskStencil", "MaskContent"}) {
        Load(Root(KeyPoint("Time=0\nOpacity=10\nPosition=5,5\n") + KeyPoint("Time=1000\nOpacity=50\n"), type));
        EXPECT_EQ(At(500, kFieldOpacity), 100) << type;
        EXPECT_EQ(FProps->Value(kFieldPosX), 0) << type;
        FProps->SetFieldValue(FProps->KeyFrame(0), kFieldOpacity, 3);
        EXPECT_EQ(FProps->KeyFrame(0)->Value(kFieldOpacity), 100) << type;
    }
}

// Type texts match without regard to case; unknown and empty ones give kObjectNone.
TEST(ObjectKindTest, TypeTexts) {
    const std::pair<const char16_t*, uint8_t> cases[] = {
        {u"Frame", kObjectFrame},
        {u"box", kObjectBox},
        {u"Image", kObjectImage},
        {u"ANIIMAGE", kObjectAniImage},
        {u"Text", kObjectText},
        {u"Button", kObjectButton},
        {u"Video", kObjectVideo},
        {u"Viewport", kObjectViewport},
        {u"ViewPort", kObjectViewport},
        {u"MaskStencil", kObjectMaskStencil},
        {u"maskcontent", kObjectMaskContent},
        {u"Root", kObjectNone},
        {u"", kObjectNone},
    };
    for (auto [type, kind] : cases)
        EXPECT_EQ(ParseObjectKind(type), kind) << std::string(type, type + std::char_traits<char16_t>::length(type));
}

// The type text is Image both times; the AnimEnable key alone decides, and each load decides
// afresh.
TEST_F(PropsTest, AnimatedImagesAreTheirOwnKind) {
    Load(Root("AnimEnable=1\n"));
    EXPECT_EQ(FProps->Kind(), kObjectAniImage);
    Load(Root("AnimEnable=0\n"));
    EXPECT_EQ(FProps->Kind(), kObjectImage);
}

// Children are matched by GUID, not by position or name, so reordering the blocks moves the
// existing objects. The matched ones get new indices, and the new one is linked to its parent.
TEST_F(PropsTest, ReloadReusesChildrenByGuid) {
    auto child = [](const char* name, const char* guid) {
        return std::string("object ") + name + ":Box\nGUID=" + guid + "\nend\n";
    };
    Load(Root(child("A", "{1}") + child("B", "{2}") + child("C", "{3}") + child("D", "{4}") + child("E", "{5}")));
    ASSERT_EQ(FProps->ChildCount(), 5);
    // These references keep the three objects alive across the reload, so equal pointers below
    // mean reuse and not a recycled address.
    TRef<TVrxObjectProps> b = TRef<TVrxObjectProps>::Share(FProps->Child(1));
    TRef<TVrxObjectProps> c = TRef<TVrxObjectProps>::Share(FProps->Child(2));
    TRef<TVrxObjectProps> e = TRef<TVrxObjectProps>::Share(FProps->Child(4));
    // Nothing but the parent's list holds A, so leaving that list is enough to release it.
    const int32_t dropped = FProps->Child(0)->RefCount();
    EXPECT_EQ(dropped, 1);

    Load(Root(child("E", "{5}") + child("B", "{2}") + child("New", "{9}") + child("C", "{3}")));
    ASSERT_EQ(FProps->ChildCount(), 4);
    EXPECT_EQ(FProps->Child(0), e.get());
    EXPECT_EQ(FProps->Child(1), b.get());
    EXPECT_EQ(FProps->Child(3), c.get());
    EXPECT_EQ(FProps->Child(2)->Parent(), FProps.get());
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(FProps->Child(i)->IndexInParent(), i);
    EXPECT_EQ(b->RefCount(), 2); // the new list and this test; A and D went
}

TEST_F(PropsTest, ChildWithoutGuidIsSkipped) {
    // Both helpers must be in place before Load, since the message is logged while the block is
    // being read.
    LogToDebugOutput toDebug;
    DebugCapture capture;
    // Skipping the child must not end the reading: the sibling and the key frame after it are
    // still loaded.
    Load(Root("object Lost:Box\nend\nobject Kept:Box\nGUID={K}\nend\n" + KeyPoint("Opacity=40\n")));
    ASSERT_EQ(FProps->ChildCount(), 1);
    EXPECT_EQ(std::string(FProps->Child(0)->Name().View()), "Kept");
    EXPECT_EQ(FProps->Value(kFieldOpacity), 40);
    bool logged = false;
    for (const std::string& line : capture.lines())
        logged = logged || line.find("VrxObject GUID not Assigned") != std::string::npos;
    EXPECT_TRUE(logged);
}

// The first key frame object stays although its time changes from 0 to 10, and the surplus one is
// dropped. The change counter has to rise even so, because the pointer alone does not reveal the
// new content.
TEST_F(PropsTest, ReloadReusesKeyFramesInPlace) {
    Load(Root(KeyPoint("Time=0\n") + KeyPoint("Time=900\n")));
    TRef<TVrxKeyFrame> first = TRef<TVrxKeyFrame>::Share(FProps->KeyFrame(0));
    const int32_t changes = FProps->KeyFrameChanges();
    Load(Root(KeyPoint("Time=10\n")));
    EXPECT_EQ(FProps->KeyFrame(0), first.get());
    EXPECT_EQ(FProps->KeyFrameCount(), 1);
    EXPECT_GT(FProps->KeyFrameChanges(), changes);
}

TEST_F(PropsTest, FramePanHoldsStillWhileZooming) {
    // At the first key the factor (1 - 1) cancels the offset, at the second it is (2 - 1) x 50 =
    // 50. Interpolating the offset itself would give 25 at half time and make the picture drift.
    Load(Root(KeyPoint("Time=0\nZoom=100\nOffsX=0\nOffsY=0\n") + KeyPoint("Time=1000\nZoom=200\nOffsX=50\nOffsY=0\n")));
    EXPECT_FLOAT_EQ(At(500, kFieldFrameS), 150);
    // (zoom x aspect - 1) x offset moves linearly: (0 + (50 - 0) x 0.5) / 0.5.
    EXPECT_FLOAT_EQ(FProps->Value(kFieldFrameX), 50);
    EXPECT_FLOAT_EQ(FProps->Value(kFieldFrameY), 0);
}

// Writing one component keeps the other as it was: Position keeps its 12, and CenterPos keeps its
// missing X as an empty element. Each write also adds the field's group to the mask, so grps goes
// from 1 to 1 + 2 + 4 + 16 = 23, and raises the change counter by one.
TEST_F(PropsTest, SetFieldValueWritesTheKeys) {
    Load(Root(KeyPoint("grps=1\nPosition=12\n") + KeyPoint("Time=100\n")));
    TVrxKeyFrame* keyFrame = FProps->KeyFrame(0);
    const int32_t changes = FProps->KeyFrameChanges();
    FProps->SetFieldValue(keyFrame, kFieldPosY, 3.25);
    FProps->SetFieldValue(keyFrame, kFieldScaleX, 100.0 / 3);
    FProps->SetFieldValue(keyFrame, kFieldCenterY, 0.1);
    const std::string text = FProject.Text();
    EXPECT_NE(text.find("Position=12,3.25"), std::string::npos) << text;
    EXPECT_NE(text.find("ScaleX=33.3333"), std::string::npos) << text;
    EXPECT_NE(text.find("CenterPos=,0.1"), std::string::npos) << text;
    EXPECT_NE(text.find("grps=23"), std::string::npos) << text;
    EXPECT_EQ(keyFrame->Value(kFieldPosX), 12);
    EXPECT_EQ(keyFrame->Value(kFieldPosY), 3.25f);
    EXPECT_EQ(FProps->KeyFrameChanges(), changes + 3);
    EXPECT_FLOAT_EQ(At(0, kFieldPosY), 3.25f);
}

// The new key frame goes to the end with the time of the last one and an empty group mask, so it
// has no influence until a field is set. Setting opacity adds that group, and as the later of two
// key frames at 400 ms it then decides the value.
TEST_F(PropsTest, AddedKeyFrameDefinesNothingAndReloadsAlike) {
    Load(Root(KeyPoint("Time=400\nOpacity=20\n")));
    TVrxKeyFrame* added = FProps->AddKeyFrame();
    EXPECT_EQ(added->Index(), 1);
    EXPECT_EQ(added->Time(), 400);
    EXPECT_EQ(added->Groups(), 0);
    FProps->SetFieldValue(added, kFieldOpacity, 80);
    EXPECT_FLOAT_EQ(At(400, kFieldOpacity), 80);

    // Loads the live block without replacing the text, which shows that the added key frame and
    // its value were written into the project.
    FProps->Load(FProject.Object(u"Root"), kTiming);
    ASSERT_EQ(FProps->KeyFrameCount(), 2);
    EXPECT_EQ(FProps->KeyFrame(1)->Groups(), 1);
    EXPECT_EQ(FProps->KeyFrame(1)->Value(kFieldOpacity), 80);
}

TEST_F(PropsTest, KeyFrameFiltersRunInBlockOrderAndSurviveReloads) {
    const std::string threshold = "object Levels:Filter\nid={L}\nMin=100\nMax=100\nend\n";
    const std::string invert = "object Invert:Filter\nid={I}\nend\n";
    auto filtered = [this](int grey) {
        // The chain changes the bitmap in place, so each call needs a fresh ramp. One channel of
        // the pixel at column grey is enough to read the result.
        TRef<TSysBitmap> ramp = GreyRamp();
        ApplyFilterChain(FProps->KeyFrame(0)->Filters(), ramp.get(), 256, 1);
        return ramp->Line32(0)[grey].B;
    };
    Load(Root(KeyPoint(threshold + invert + "object Unknown:Filter\nend\n")));
    // 50 is below the threshold and becomes 0, then 255 after inverting; 120 takes the opposite
    // way.
    EXPECT_EQ(filtered(50), 255); // threshold, then invert
    EXPECT_EQ(filtered(120), 0);
    // The head of the chain is the last filter of the block and Next leads to the one before it.
    // The unknown filter takes no place in the chain, so Levels is second.
    TRef<TObjectFilter> levels = TRef<TObjectFilter>::Share(FProps->KeyFrame(0)->Filters()->Next());

    Load(Root(KeyPoint(threshold + invert)));
    EXPECT_EQ(FProps->KeyFrame(0)->Filters()->Next(), levels.get());
    EXPECT_EQ(std::string(FilterChainRevisionKey(FProps->KeyFrame(0)->Filters()).View()), "");

    Load(Root(KeyPoint(invert + threshold)));
    // The swapped order shows at 120: inverted to 135, it passes the threshold of 100 and ends at
    // 255 instead of 0. 200 becomes 55 and ends at 0.
    EXPECT_EQ(filtered(50), 255); // invert, then threshold
    EXPECT_EQ(filtered(120), 255);
    EXPECT_EQ(filtered(200), 0);

    Load(Root(KeyPoint(threshold)));
    levels = TRef<TObjectFilter>::Share(FProps->KeyFrame(0)->Filters());

    // The id is the same but the revision is not, so the filter is built anew with its limit at
    // 200, and 150 now turns black.
    const std::string revised = "object Levels:Filter\nid={L}\n$rev=2\nMin=200\nMax=200\nend\n";
    Load(Root(KeyPoint(revised)));
    EXPECT_NE(FProps->KeyFrame(0)->Filters(), levels.get());
    EXPECT_EQ(filtered(150), 0);
    EXPECT_EQ(std::string(FilterChainRevisionKey(FProps->KeyFrame(0)->Filters()).View()), "2");
}

struct IdentifierCase {
    const char16_t* Text;
    bool IsTime;
    const char* Name; // of the getter; nullptr when nothing resolves
};

// The group and the wish for its time are passed separately: "Pos" with the time flag gives Pos.T,
// while the text "Pos.T" resolves to nothing. A field needs its component if the group has
// several. Getters carry the canonical spelling, whatever the case of the request. No block has to
// be loaded for this.
TEST(ResolveObjectIdentifierTest, GroupsAndFields) {
    TRef<TVrxObjectProps> props = MakeRef<TVrxObjectProps>();
    const IdentifierCase cases[] = {
        {u"Opacity", false, "Opacity"}, {u"pos.x", false, "Pos.X"}, {u"Frame.S", false, "Frame.S"},
        {u"Angle", false, "Angle"},     {u"Pos", false, nullptr},   {u"Pos.T", false, nullptr},
        {u"Blur.X", false, nullptr},    {u"Pos", true, "Pos.T"},    {u"color", true, "Color.T"},
        {u"Pos.X", true, nullptr},
    };
    for (const IdentifierCase& c : cases) {
        TRef<TParamGetter> getter = ResolveObjectIdentifier(props.get(), c.Text, c.IsTime);
        const std::string text(c.Text, c.Text + std::char_traits<char16_t>::length(c.Text));
        if (!c.Name) {
            EXPECT_FALSE(getter) << text;
            continue;
        }
        ASSERT_TRUE(getter) << text;
        EXPECT_EQ(std::string(getter->Name().View()), c.Name);
    }
}

TEST(ResolveObjectIdentifierTest, GettersReadAndWriteTheCurrentValues) {
    TRef<TVrxObjectProps> props = MakeRef<TVrxObjectProps>();
    // Loading without a block is allowed and leaves the defaults, hence the opacity of 100.
    props->Load(nullptr, kTiming);
    TRef<TParamGetter> opacity = ResolveObjectIdentifier(props.get(), u"Opacity", false);
    TRef<TParamGetter> time = ResolveObjectIdentifier(props.get(), u"Scale", true);
    EXPECT_EQ(opacity->GetValue(), 100);
    // Writing through a getter changes the current value in the props at once, with no evaluation
    // in between.
    opacity->SetValue(12);
    time->SetValue(0.75);
    EXPECT_EQ(props->Value(kFieldOpacity), 12);
    EXPECT_EQ(props->GroupTime(kGroupScale), 0.75);
}

} // namespace
