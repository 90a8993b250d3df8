/*
 * Runs object filters over a ramp of all 256 grey levels and checks the pixels, then checks how
 * filters combine in a chain and how their parameters are read and edited. LoadedFilter makes one
 * filter from a small project text and keeps that project, so a test can see what the filter
 * writes back. Chain links several filters the way a project's blocks would: the last block
 * becomes the head. Results that speak of block order therefore run against the direction of
 * Next().
 */
#include "show/zvVrxObjectFilters.h"
#include "base/zpExceptions.h"
#include "tests/common/DebugCapture.h"
#include "tests/show/ObjectTestUtils.h"

#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>

namespace {

// A filter made from one block "object <kind>:Filter" holding the given keys.
struct LoadedFilter {
    // The kind is used twice, as the block's name in the text and, widened character by character,
    // to find that block again, so it has to be plain ASCII. An unknown kind leaves Filter null.
    explicit LoadedFilter(const std::string& kind, const std::string& keys = "")
        : Project("object " + kind + ":Filter\n" + keys + "end\n"),
          Filter(TObjectFilter::CreateFromIni(Project.Object(WideString(kind.begin(), kind.end())))) {}

    // The grey ramp after the filter; the alpha it writes is checked on the way.
    TRef<TSysBitmap> Ramp(int32_t rows = 1) {
        TRef<TSysBitmap> bitmap = GreyRamp(rows);
        // One row is passed even if the bitmap has more; the test of the repeated first row relies
        // on this.
        Filter->Apply(bitmap.get(), 256, 1);
        EXPECT_EQ(bitmap->Line32(0)[0].A, 255);
        return bitmap;
    }

    // Must stay in front of Filter: members are built in the order of declaration, and Filter is
    // made from a block of this project. It also receives the filter's edits.
    TestProject Project;
    TRef<TObjectFilter> Filter;
};

uint8_t Blue(TSysBitmap* bitmap, int x) {
    return bitmap->Line32(0)[x].B;
}

struct ChannelCase {
    const char* Name;
    const char* Kind;
    const char* Keys;
    std::function<int(int)> Expected; // per grey value; -1 leaves a level unchecked
};

// GoogleTest finds this function through the argument's type and prints the name instead of the
// bytes of the struct.
void PrintTo(const ChannelCase& c, std::ostream* os) {
    *os << c.Name;
}

class ChannelFilterTest : public testing::TestWithParam<ChannelCase> {};

TEST_P(ChannelFilterTest, MapsEveryGreyLevel) {
    LoadedFilter loaded(GetParam().Kind, GetParam().Keys);
    ASSERT_TRUE(loaded.Filter);
    TRef<TSysBitmap> ramp = loaded.Ramp();
    for (int v = 0; v < 256; ++v) {
        const TFColorA p = ramp->Line32(0)[v];
        const int expected = GetParam().Expected(v);
        if (expected < 0)
            continue;
        // Blue is compared with the expected value and the other two channels with blue, so the
        // result must also still be grey.
        ASSERT_EQ(p.B, expected) << "grey " << v;
        ASSERT_EQ(p.G, p.B);
        ASSERT_EQ(p.R, p.B);
    }
}

// Expected values drop the fraction. With Med=100, level 1 gives 255 * (1/255)^0.1, about 146.5,
// listed as 146; with Med=-100, level 237 gives 255 * (237/255)^10, about 122.6, listed as 122.
// White in Colorisation2 takes one step from each level above 0: 100 becomes 25500 >> 8 = 99.
// Bright=20 lowers the full-contrast threshold from 127 to 107. The closing lambda makes the case
// names part of the test names, so they must be unique and contain only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(
    Filters, ChannelFilterTest,
    testing::Values(
        // Black point 100 with Max = Min: the scale is 1, so anything above it saturates.
        ChannelCase{"LevelsMaxEqualsMin", "Levels", "Min=100\nMax=100\n", [](int v) { return v <= 100 ? 0 : 255; }},
        // Med -100: exponent 10; Med 100: exponent clamped to 0.1.
        ChannelCase{"LevelsMedMinus100", "Levels", "Med=-100\n",
                    [](int v) { return v == 255   ? 255
                                       : v == 237 ? 122
                                       : v <= 128 ? 0
                                                  : -1; }},
        ChannelCase{"LevelsMed100", "Levels", "Med=100\n",
                    [](int v) { return v == 0     ? 0
                                       : v == 128 ? 238
                                       : v == 1   ? 146
                                                  : -1; }},
        // Max below Min: the base goes negative; an integral exponent still multiplies, the result
        // is limited to the output minimum.
        ChannelCase{"LevelsMaxBelowMin", "Levels", "Min=200\nMax=100\n", [](int) { return 0; }},
        ChannelCase{"LevelsMaxBelowMinFractional", "Levels", "Min=200\nMax=100\nMed=50\n", [](int) { return 0; }},
        ChannelCase{"ContrastFullIsAThreshold", "BrightContrast", "Contrast=100\n",
                    [](int v) { return v <= 127 ? 0 : 255; }},
        ChannelCase{"ContrastFullWithBrightness", "BrightContrast", "Contrast=100\nBright=20\n",
                    [](int v) { return v <= 107 ? 0 : 255; }},
        ChannelCase{"ContrastNoneFlattens", "BrightContrast", "Contrast=-100\nBright=50\n", [](int) { return 127; }},
        ChannelCase{"ContrastClampedToRange", "BrightContrast", "Contrast=-400\n", [](int) { return 127; }},
        ChannelCase{"Invert", "Invert", "", [](int v) { return 255 - v; }},
        ChannelCase{"ColorizationAmount0", "Colorization", "Color=#FF0000\nAmount=0\n", [](int v) { return v; }},
        // Amount 100 with mid grey: a pixel becomes its luminance (white 265, limited to 255).
        ChannelCase{"ColorizationGreyFull", "Colorization", "Color=#808080\nAmount=100\n",
                    [](int v) { return std::min(255, (v * 68275) >> 16); }},
        ChannelCase{"Colorisation3MidGreyIsIdentity", "Colorisation3", "Color=#808080\n", [](int v) { return v; }},
        ChannelCase{"Colorisation2White", "Colorisation2", "Color=#FFFFFF\n", [](int v) { return (255 * v) >> 8; }},
        ChannelCase{"HSLLightnessFull", "HSL", "Lightness=100\n", [](int) { return 255; }}),
    [](const testing::TestParamInfo<ChannelCase>& info) { return info.param.Name; });

TEST(LevelsFilterTest, DefaultsAreIdentityUpToTruncation) {
    LoadedFilter loaded("Levels");
    TRef<TSysBitmap> ramp = loaded.Ramp();
    for (int v = 0; v < 256; ++v)
        EXPECT_TRUE(Blue(ramp.get(), v) == v || Blue(ramp.get(), v) == v - 1) << v;
    // The block has no id, so loading creates one and writes it into the project. Its 38
    // characters are the usual GUID text: 32 digits, 4 hyphens and 2 braces.
    const std::string id = std::string(loaded.Filter->Id().View());
    EXPECT_EQ(id.size(), 38u);
    EXPECT_EQ(id.front(), '{');
    EXPECT_NE(loaded.Project.Text().find("id=" + id), std::string::npos);
}

TEST(LevelsFilterTest, PerChannelFiltersRepeatTheFirstRow) {
    LoadedFilter loaded("Invert");
    TRef<TSysBitmap> table = loaded.Ramp(16);
    // Level 10 inverts to 255 - 10 = 245. Apply was given only row 0, so rows 1 to 15 show whether
    // the filter copied its result down.
    for (int32_t y = 1; y < 16; ++y)
        ASSERT_EQ(table->Line32(y)[10], (TFColorA{245, 245, 245, 255})) << y;
}

TEST(ColorFilterTest, HueShiftOfHalfTurnEitherWay) {
    for (const char* hue : {"Hue=180\n", "Hue=-180\n"}) {
        LoadedFilter loaded("HSL", hue);
        TRef<TSysBitmap> bitmap = GreyRamp();
        // The fields run blue, green, red, alpha. Only pixel 0 changes; pixel 77 keeps its grey
        // and must pass through any hue shift as it was.
        bitmap->Line32(0)[0] = TFColorA{0, 0, 255, 0}; // red
        loaded.Filter->Apply(bitmap.get(), 256, 1);
        // Red turns to cyan, up to the rounding of the 0..255 hue scale.
        const TFColorA cyan = bitmap->Line32(0)[0];
        EXPECT_LE(cyan.R, 2) << hue;
        EXPECT_GE(cyan.G, 250) << hue;
        EXPECT_EQ(cyan.B, 255) << hue;
        EXPECT_EQ(bitmap->Line32(0)[77], (TFColorA{77, 77, 77, 255})) << "grey has no hue";
    }
}

TEST(ColorFilterTest, KindsOfTheFilterClasses) {
    EXPECT_EQ(LoadedFilter("Levels").Filter->GetKind(), kFilterPerChannel);
    EXPECT_EQ(LoadedFilter("Invert").Filter->GetKind(), kFilterPerChannel);
    // Written in lower case here and with a capital in the table above; both must find the class.
    EXPECT_EQ(LoadedFilter("colorisation2").Filter->GetKind(), kFilterColorMixing);
    EXPECT_EQ(LoadedFilter("HSL").Filter->GetKind(), kFilterColorMixing);
    EXPECT_FALSE(LoadedFilter("Sharpen").Filter);
}

// A value filter that answers a fixed number.
class TFixedValue : public TObjectFilter {
public:
    explicit TFixedValue(double value) : FValue(value) {}
    // There is no block behind this filter, so nothing has to be read.
    bool ReadParams() override { return true; }
    uint8_t GetKind() override { return kFilterValue; }
    double GetValue() override { return FValue; }

private:
    double FValue;
};

// A chain of the given filters in block order.
TRef<TObjectFilter> Chain(std::initializer_list<TObjectFilter*> blockOrder) {
    // Each filter is put in front of the earlier ones: values 1, 2, 3 give the chain 3, 2, 1.
    // Callers detach a loaded filter before passing it, so that its LoadedFilter no longer holds
    // it.
    TRef<TObjectFilter> head;
    for (TObjectFilter* filter : blockOrder)
        head = TObjectFilter::SetNext(TRef<TObjectFilter>(filter), std::move(head));
    return head;
}

TEST(FilterChainTest, KindOfAChain) {
    LoadedFilter levels("Levels");
    LoadedFilter hsl("HSL", "Disable=1\n");
    // A value filter may come before a colour filter in block order; the chain then has the kind
    // of the colour filter.
    TRef<TObjectFilter> valueFirst = Chain({New<TFixedValue>(1), levels.Filter.Detach()});
    EXPECT_EQ(TObjectFilter::GetChainKind(valueFirst.get()), kFilterPerChannel);

    // The disabled HSL neither counts nor makes the combination an error.
    TRef<TObjectFilter> withDisabled = Chain({hsl.Filter.Detach(), New<TFixedValue>(1)});
    EXPECT_EQ(TObjectFilter::GetChainKind(withDisabled.get()), kFilterValue);
    EXPECT_EQ(TObjectFilter::GetChainKind(nullptr), kFilterNone);

    LoadedFilter invert("Invert");
    // The same pair in the other order is an error: it throws EAbort and leaves its message in the
    // debug output.
    TRef<TObjectFilter> colourFirst = Chain({invert.Filter.Detach(), New<TFixedValue>(1)});
    // Has to exist before the call that throws, or the message would be missed.
    DebugCapture capture;
    EXPECT_THROW(TObjectFilter::GetChainKind(colourFirst.get()), EAbort);
    ASSERT_FALSE(capture.lines().empty());
    EXPECT_NE(capture.lines().back().find("Value filters can`t be combined"), std::string::npos);
}

TEST(FilterChainTest, ValuesAndRevisionsOfAChain) {
    TRef<TObjectFilter> chain = Chain({New<TFixedValue>(1), New<TFixedValue>(2)});
    double value = 0;
    EvaluateValueChain(chain.get(), value);
    EXPECT_EQ(value, 2); // the last in block order decides

    // A float this time, where the call above filled a double. An empty chain leaves the variable
    // as it was, so callers can preset a default.
    float untouched = 7;
    EvaluateValueChain(nullptr, untouched);
    EXPECT_EQ(untouched, 7);

    // Filters without a revision give an empty key and not "0".
    EXPECT_EQ(std::string(FilterChainRevisionKey(chain.get()).View()), "");
    LoadedFilter a("Levels", "$rev=4\n");
    LoadedFilter b("Invert", "$rev=3\nDisable=1\n");
    // The key is the sum of the revisions, 4 + 3 = 7. The disabled filter is included, although
    // GetChainKind passes over it.
    TRef<TObjectFilter> revised = Chain({a.Filter.Detach(), b.Filter.Detach()});
    EXPECT_EQ(std::string(FilterChainRevisionKey(revised.get()).View()), "7");
}

TEST(FilterChainTest, ReverseAndCut) {
    // Built as 3, 2, 1 from the head; after the reversal the head is 1.
    TRef<TObjectFilter> chain = Chain({New<TFixedValue>(1), New<TFixedValue>(2), New<TFixedValue>(3)});
    chain = ReverseFilterChain(std::move(chain));
    EXPECT_EQ(chain->GetValue(), 1);
    // Splits the chain after its first filter: chain keeps 1 alone, and the returned part starts
    // at 2 with 3 still linked behind it.
    TRef<TObjectFilter> rest = CutFilterChainHead(chain);
    EXPECT_EQ(chain->Next(), nullptr);
    EXPECT_EQ(rest->GetValue(), 2);
    EXPECT_EQ(rest->Next()->GetValue(), 3);
}

TEST(FilterLoadTest, AcceptsItsOwnBlockOnlyAtTheSameRevision) {
    LoadedFilter loaded("Levels", "id={A}\n$rev=2\n");
    TObjectFilter* filter = loaded.Filter.get();
    EXPECT_EQ(std::string(filter->Id().View()), "{A}");
    EXPECT_EQ(filter->Revision(), 2);
    EXPECT_TRUE(filter->Load(loaded.Project.Object(u"Levels")));

    // A newer revision, another id and no id at all are each refused, so id and revision both have
    // to match for the filter to accept a block.
    for (const char* keys : {"id={A}\n$rev=3\n", "id={B}\n$rev=2\n", "$rev=2\n"}) {
        TestProject other(std::string("object Levels:Filter\n") + keys + "end\n");
        EXPECT_FALSE(filter->Load(other.Object(u"Levels"))) << keys;
    }
}

TEST(FilterParamTest, ColorizationEditsDropThePreset) {
    LoadedFilter loaded("Colorization", "Preset=Sepia\nAmount=100\nColor=155,130,99\n");
    TObjectFilter* filter = loaded.Filter.get();
    EXPECT_EQ(filter->GetCaption(), u"Colorization: Sepia");
    EXPECT_EQ(filter->GetParamText(1), u"100");
    // The value is already 100, so the call returns 0 and changes nothing. The next call does
    // change it and returns 2, and the revision ends at 1.
    EXPECT_EQ(filter->SetParamText(1, u"100"), 0);
    EXPECT_EQ(filter->SetParamText(1, u"40"), 2);
    EXPECT_EQ(filter->Revision(), 1);
    // One edit has three effects on the text: the new amount, the raised revision and the removal
    // of Preset. The caption loses the preset's name with it.
    const std::string text = loaded.Project.Text();
    EXPECT_NE(text.find("Amount=40"), std::string::npos);
    EXPECT_NE(text.find("$rev=1"), std::string::npos);
    EXPECT_EQ(text.find("Preset"), std::string::npos);
    EXPECT_EQ(filter->GetCaption(), u"Colorization");
}

TEST(FilterParamTest, MissingKeysAreNeverCreated) {
    LoadedFilter loaded("Levels");
    EXPECT_EQ(loaded.Filter->GetParamCount(), 3);
    EXPECT_EQ(loaded.Filter->GetParamInfo()[1].Minimum, -100);
    // The block has no such key, so the edit is refused with 0 and nothing is added to the project
    // text.
    EXPECT_EQ(loaded.Filter->SetParamText(0, u"5"), 0);
    // An index outside the three parameters is tolerated: setting returns 0, reading gives an
    // empty text.
    EXPECT_EQ(loaded.Filter->SetParamText(7, u"5"), 0);
    EXPECT_EQ(loaded.Filter->GetParamText(-1), u"");
    EXPECT_EQ(loaded.Project.Text().find("Min"), std::string::npos);
}

TEST(FilterParamTest, BrightContrastDescriptions) {
    TFilterParamInfoArray info = LoadedFilter("BrightContrast").Filter->GetParamInfo();
    ASSERT_EQ(info.size(), 2u);
    // The name is the key in the project, "Bright", while the caption spells it out for display.
    EXPECT_EQ(std::string(info[0].Name.View()), "Bright");
    EXPECT_EQ(info[0].Caption, u"Brightness");
    EXPECT_EQ(info[1].Caption, u"Contrast");
}

} // namespace
