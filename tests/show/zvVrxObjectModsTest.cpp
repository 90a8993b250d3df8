/*
 * Checks how formula modifiers stored in a key frame change animated values and group times. Each
 * fixture test builds project text, loads its Root block into a props object that lives as long as
 * the test, evaluates a time and reads a field back. Later loads go into the same props object,
 * which lets the reload test compare modifier identity. The remaining tests inspect the modifier
 * itself: its remembered time getter, id, captions and described parameters.
 */
#include "show/zvVrxObjectMods.h"
#include "show/zvVrxObjectProps.h"
#include "tests/show/ObjectTestUtils.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace {

// The slide ends at 2000 ms and has no transitions, so a single key frame at 1000 ms has a segment
// of 1000 ms.
constexpr TObjectTiming kTiming{2000, 0, 0};

// The keys must end with a newline, otherwise the closing "end" would join the last key.
std::string Mod(const std::string& keys, const std::string& name = "Wave") {
    return "object " + name + ":Mod\n" + keys + "end\n";
}

// Two key frames at 0 and 1000 ms, opacity and position 0 to 100; the first carries mods.
std::string Animation(const std::string& mods) {
    return "object Root:Image\n"
           "object :KeyPoint\nTime=0\nOpacity=0\nPosition=0,0\n" +
           mods +
           "end\n"
           "object :KeyPoint\nTime=1000\nOpacity=100\nPosition=100,100\nend\n"
           "end\n";
}

// first followed by n times "+0".
std::string Sum(const std::string& first, int n) {
    std::string text = first;
    for (int i = 0; i < n; ++i)
        text += "+0";
    return text;
}

// Reloading the project text and loading into the same FProps keeps the earlier modifiers
// available for reuse.
class ModsTest : public testing::Test {
protected:
    TVrxObjectProps* Load(const std::string& text) {
        FProject.Reload(text);
        FProps->Load(FProject.Object(u"Root"), kTiming);
        return FProps.get();
    }
    // Value returns what the last Evaluate left behind, so the evaluation has to come first.
    float At(double t, int field) {
        FProps->Evaluate(t, false);
        return FProps->Value(field);
    }
    // The cast is unchecked: the field must have a modifier in the first key frame before the
    // result is used.
    TVrxObjectMod* FirstMod(int field) { return static_cast<TVrxObjectMod*>(FProps->KeyFrame(0)->FieldMods(field)); }

    TestProject FProject{""};
    TRef<TVrxObjectProps> FProps = MakeRef<TVrxObjectProps>();
};

struct ModCase {
    const char* Name;
    std::string Mods;
    int Field;
    double Time;
    float Expected;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of ModCase.
void PrintTo(const ModCase& c, std::ostream* os) {
    *os << c.Name;
}

class ModTableTest : public ModsTest, public testing::WithParamInterface<ModCase> {};

TEST_P(ModTableTest, ValueWhileTheKeyFrameIsActive) {
    Load(Animation(GetParam().Mods));
    EXPECT_FLOAT_EQ(At(GetParam().Time, GetParam().Field), GetParam().Expected);
}

// Without a modifier, opacity and position read 50 at 500 ms. In a chain each formula gets the
// result of the one before as its value: 1, then 1 + 2 = 3. A formula that fails to compile yields
// 0, not the interpolated 50. The length limit is pinned from both sides: "10" with 127 times "+0"
// has 256 characters and works, "1" with 128 times "+0" has 257 and gives 0.
INSTANTIATE_TEST_SUITE_P(
    Table, ModTableTest,
    testing::Values(
        // Ease-in: at half the segment the position is a quarter of the way.
        ModCase{"SquaredGroupTime", Mod("dst=Pos.T\nfn=T*T\n"), kFieldPosX, 500, 25},
        ModCase{"GroupTimeOfOtherGroup", Mod("dst=Opacity\nfn=Pos.T*10\n"), kFieldOpacity, 500, 5},
        ModCase{"HalfTheValue", Mod("dst=Opacity\nfn=value/2\n"), kFieldOpacity, 500, 25},
        ModCase{"ParameterKey", Mod("dst=Pos.X\nfn=value+add\nadd=10\n"), kFieldPosX, 500, 60},
        ModCase{"EarlierFieldIsCurrent", Mod("dst=Pos.Y\nfn=Pos.X+Opacity\n"), kFieldPosY, 250, 50},
        ModCase{"DisabledLeavesTheValue", Mod("dst=Opacity\nfn=1\nDisable=1\n"), kFieldOpacity, 500, 50},
        ModCase{"LastEnabledOfAChainWins", Mod("dst=Opacity\nfn=1\n") + Mod("dst=opacity\nfn=value+2\n", "B"),
                kFieldOpacity, 500, 3},
        ModCase{"NotCompiling", Mod("dst=Opacity\nfn=1+\n"), kFieldOpacity, 500, 0},
        ModCase{"UnknownName", Mod("dst=Opacity\nfn=nothing*2\n"), kFieldOpacity, 500, 0},
        ModCase{"TooLong", Mod("dst=Opacity\nfn=" + Sum("1", 128) + "\n"), kFieldOpacity, 500, 0},
        ModCase{"LongestExpression", Mod("dst=Opacity\nfn=" + Sum("10", 127) + "\n"), kFieldOpacity, 500, 10},
        ModCase{"EasingCurve", Mod("dst=Pos.t\nfn=QSplineGraph(T, 0, 0, 1, 1)\n"), kFieldPosX, 500, 50},
        ModCase{"InactiveAfterItsKeyFrame", Mod("dst=Opacity\nfn=7\n"), kFieldOpacity, 1500, 100}),
    [](const testing::TestParamInfo<ModCase>& info) { return info.param.Name; });

// A bad destination differs from a bad formula: no modifier is created at all, so opacity keeps
// its interpolated 50 instead of dropping to 0. A bare group such as Pos is refused too, because
// it names neither a component nor T.
TEST_F(ModsTest, DestinationsThatMakeNoModifier) {
    for (const char* dst : {"", "Pos.Q", "Color", "Pos", "Size.X"}) {
        Load(Animation(Mod(std::string("dst=") + dst + "\nfn=1\n")));
        EXPECT_FALSE(FProps->KeyFrame(0)->HasMods()) << dst;
        EXPECT_FLOAT_EQ(At(500, kFieldOpacity), 50) << dst;
    }
}

// Before its key frame the modifier is inactive and the key's own 30 holds. At 1500 ms T is (1500
// - 1000) / (2000 - 1000) = 0.5, hence 50.
TEST_F(ModsTest, OneKeyFrameAnimatesThroughItsModifiers) {
    Load("object Root:Image\nobject :KeyPoint\nTime=1000\nOpacity=30\n" + Mod("dst=Opacity\nfn=T*100\n") +
         "end\nend\n");
    EXPECT_FLOAT_EQ(At(500, kFieldOpacity), 30);
    EXPECT_FLOAT_EQ(At(1500, kFieldOpacity), 50); // T runs from the key frame to the slide's end
    // Going back in time must give 30 again, with nothing left over from the evaluation at 1500
    // ms.
    EXPECT_FLOAT_EQ(At(800, kFieldOpacity), 30);
}

TEST_F(ModsTest, ReloadKeepsTheCompiledModifierUntilItsRevisionChanges) {
    const std::string mod = Mod("id={M}\ndst=Opacity\nfn=value/2\n");
    Load(Animation(mod));
    // The extra reference keeps the old modifier alive, so a new one cannot be created at the same
    // address and spoil the pointer comparison below.
    TRef<TObjectFilter> first = TRef<TObjectFilter>::Share(FirstMod(kFieldOpacity));
    ASSERT_TRUE(first);
    Load(Animation(mod));
    EXPECT_EQ(FirstMod(kFieldOpacity), first.get());
    Load(Animation(Mod("id={M}\n$rev=1\ndst=Opacity\nfn=value/4\n")));
    EXPECT_NE(FirstMod(kFieldOpacity), first.get());
    EXPECT_FLOAT_EQ(At(500, kFieldOpacity), 12.5f);
}

TEST_F(ModsTest, TheTimeGetterOfTIsRememberedUntilTheNextCompile) {
    Load(Animation(Mod("dst=Opacity\nfn=T*100\n") + Mod("dst=Pos.X\nfn=Pos.T\n", "Other")));
    TVrxObjectMod* mod = FirstMod(kFieldOpacity);
    ASSERT_NE(mod->TimeGetter(), nullptr);
    // Evaluated for its side effect: it sets the group time that the remembered getter is compared
    // with.
    At(250, kFieldOpacity);
    EXPECT_DOUBLE_EQ(mod->TimeGetter()->GetValue(), FProps->GroupTime(mod->DestinationGroup()));
    EXPECT_EQ(FirstMod(kFieldPosX)->TimeGetter(), nullptr) << "a named group's time is not remembered";
    // Changing the block has no effect on the getter until Compile reads the formula again; the
    // new one has no T, so nothing is remembered.
    TIniItem::SetString(mod->Block()->FindItem(u"fn"), u"value");
    EXPECT_TRUE(mod->Compile());
    EXPECT_EQ(mod->TimeGetter(), nullptr);
}

// The block has no id key, so loading creates one and writes it into the project. 38 characters is
// the length of a GUID in braces.
TEST_F(ModsTest, NewModifiersGetAnId) {
    Load(Animation(Mod("dst=Opacity\nfn=1\n")));
    const std::string id(FirstMod(kFieldOpacity)->Id().View());
    EXPECT_EQ(id.size(), 38u);
    EXPECT_NE(FProject.Text().find("id=" + id), std::string::npos);
}

// A field modifier is captioned with its component and name. One on a group's T hangs on the
// group's own chain and shows its name and the part of the preset after "#".
TEST_F(ModsTest, Captions) {
    Load(Animation(Mod("dst=Pos.X\nfn=1\n") + Mod("dst=Scale.T\nfn=T\nPreset=Easing#Soft\n", "Ease")));
    EXPECT_EQ(FirstMod(kFieldPosX)->GetCaption(), u"X: Wave");
    EXPECT_EQ(FProps->KeyFrame(0)->GroupMods(kGroupScale)->GetCaption(), u"Ease: Soft");
}

// The description with the unknown type is dropped, so pcount=3 leaves two parameters and index 1
// is Label. In the range, 50 is the maximum and 10 the default; the current text "2" comes from
// the amp key instead.
TEST_F(ModsTest, ParameterDescriptionsAndEdits) {
    Load(Animation(Mod("dst=Opacity\nfn=value*amp\namp=2\npcount=3\n"
                       "pinfo0=name: Amplitude; id: amp; type: float; range: 0,50,10\n"
                       "pinfo1=name: Broken; id: x; type: Bogus\n"
                       "pinfo2=name: Label; id: label; type: String\n"
                       "Preset=Double\n")));
    TVrxObjectMod* mod = FirstMod(kFieldOpacity);
    EXPECT_EQ(mod->GetParamCount(), 2);
    TFilterParamInfoArray info = mod->GetParamInfo();
    ASSERT_EQ(info.size(), 2u);
    EXPECT_EQ(std::string(info[0].Name.View()), "amp");
    EXPECT_EQ(info[0].Caption, u"Amplitude");
    EXPECT_EQ(info[0].Kind, kParamFloat);
    EXPECT_EQ(info[0].Maximum, 50);
    EXPECT_EQ(info[0].Default, 10);
    EXPECT_EQ(info[1].Kind, kParamString);

    EXPECT_EQ(mod->GetParamText(0), u"2");
    // An edit also removes the Preset key from the project text and moves the revision to 1.
    EXPECT_EQ(mod->SetParamText(0, u"3"), 1);
    EXPECT_EQ(FProject.Text().find("Preset"), std::string::npos);
    EXPECT_EQ(mod->Revision(), 1);
}

} // namespace
