/*
 * Checks the transition catalogue of a project and the lookups in its object tree, on small
 * project texts parsed in memory. A manager built over the parsed project offers the catalogue's
 * children, the built-in entries and one entry per slide, and the kind readers turn an entry into
 * the effect to be played. Edits run the other way, from an entry into the project tree, which is
 * saved to text and parsed again to show that they lasted. The clip tests need no manager and
 * search the sections directly.
 */
#include "show/VrxEffManager.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Parses a project text without a file. The tests keep the returned reference while they use raw
// pointers into the tree, such as those FindSection gives.
TRef<TIniFile> Project(const std::string& text) {
    TRef<TIniFile> file = MakeRef<TIniFile>();
    file->LoadFromText(TByteString(text));
    return file;
}

// A clip "{C1}" shown on slide 3 only, inside a group; slide 2 has it only under a key point.
const char kClipProject[] = "[Main]\n"
                            "[Times]\n"
                            "opt_slidescount=3\n"
                            "opt_synchpos1=4000\n"
                            "opt_synchpos2=9000.5\n"
                            "[Slide1]\n"
                            "object Container:Root\n"
                            "  object pic:Image\n"
                            "  end\n"
                            "end\n"
                            "[Slide2]\n"
                            "object Container:Root\n"
                            "  object k:KeyPoint\n"
                            "    object v:Video\n"
                            "      ClipGUID={C1}\n"
                            "    end\n"
                            "  end\n"
                            "end\n"
                            "[slide3]\n"
                            "object Container:Root\n"
                            "  object g:Group\n"
                            "    object v:VIDEO\n"
                            "      ClipGUID={c1}\n"
                            "    end\n"
                            "  end\n"
                            "end\n"
                            "[Slide4]\n"
                            "object v:Video\n"
                            "  ClipGUID={C4}\n"
                            "end\n";

TEST(ClipStartTimeTest, FirstSlideHoldingTheClipGivesThePreviousEndTime) {
    TRef<TIniFile> project = Project(kClipProject);
    // Slide 2 holds the clip only below a key point, which is skipped, so slide 3 is the first
    // hit, and it starts where slide 2 ends: opt_synchpos2, 9000.5. The section name, the type
    // VIDEO and the GUID {c1} are all written in another case there and still match.
    EXPECT_EQ(GetClipStartTime(project.get(), u"{C1}"), 9000.5);
    EXPECT_EQ(GetClipStartTime(project.get(), u"{C9}"), -1);
    // Slide 4 lies beyond the slide count.
    EXPECT_EQ(GetClipStartTime(project.get(), u"{C4}"), -1);
    // An empty GUID matches any video outside key points.
    EXPECT_EQ(GetClipStartTime(project.get(), u""), 9000.5);
}

TEST(ClipStartTimeTest, ClipOnTheFirstSlideStartsAtZero) {
    // Nothing comes before slide 1, so the start is 0 without any opt_synchpos entry. The hit on
    // the first slide has to end the search, whatever the huge slide count says.
    TRef<TIniFile> project =
        Project("[Main]\n[Times]\nopt_slidescount=2000000000\n[Slide1]\nobject v:Video\nClipGUID=x\nend\n");
    EXPECT_EQ(GetClipStartTime(project.get(), u"X"), 0);
}

TEST(ClipStartTimeTest, MissingSectionsGiveMinusOne) {
    // An empty GUID matches this video, so it would be found if both sections were there; the -1
    // comes from the missing [Main], then the missing [Times], then the missing project.
    const std::string slide = "[Slide1]\nobject v:Video\nend\n";
    // The temporary project lives until the end of the whole statement, so the raw pointer is
    // valid during the call.
    EXPECT_EQ(GetClipStartTime(Project("[Times]\nopt_slidescount=1\n" + slide).get(), u""), -1);
    EXPECT_EQ(GetClipStartTime(Project("[Main]\n" + slide).get(), u""), -1);
    EXPECT_EQ(GetClipStartTime(nullptr, u""), -1);
}

TEST(ProjectTreeTest, ContainsVideoClipSkipsKeyPointsAndSearchesOtherObjects) {
    TRef<TIniFile> project = Project(kClipProject);
    EXPECT_FALSE(ContainsVideoClip(project->FindSection(u"Slide2"), u"{C1}"));
    // Even the empty GUID finds nothing here, which shows that the key point hides the video and
    // not a GUID that differs.
    EXPECT_FALSE(ContainsVideoClip(project->FindSection(u"Slide2"), u""));
    EXPECT_TRUE(ContainsVideoClip(project->FindSection(u"Slide3"), u"{C1}"));
    EXPECT_FALSE(ContainsVideoClip(project->FindSection(u"Slide3"), u"{C2}"));
    EXPECT_FALSE(ContainsVideoClip(nullptr, u""));
}

TEST(ProjectTreeTest, FindVideoClipLooksAtDirectChildrenOfTypeVideoClip) {
    // Object a has the right GUID but the wrong type, and d has the right type but lies inside a
    // group. Only b meets both conditions, unlike in ContainsVideoClip, which takes the type Video
    // and goes down into groups.
    TRef<TIniFile> project = Project("[Tracks]\n"
                                     "object a:Video\nClipGUID={A}\nend\n"
                                     "object b:videoclip\nClipGUID={A}\nend\n"
                                     "object c:Group\n  object d:VideoClip\n  ClipGUID={D}\n  end\nend\n");
    const TIniSection* tracks = project->FindSection(u"Tracks");
    ASSERT_NE(FindVideoClip(tracks, u"{a}"), nullptr);
    EXPECT_EQ(TIniItem::GetName(FindVideoClip(tracks, u"{a}")), u"b");
    EXPECT_EQ(FindVideoClip(tracks, u"{D}"), nullptr);
    EXPECT_EQ(FindVideoClip(nullptr, u"{A}"), nullptr);
}

TEST(ProjectTreeTest, GetRootContainerFindsOrAppendsTheRoot) {
    TRef<TIniFile> project = Project("[S1]\nobject a:Image\nend\nobject Stage:root\nend\n[S2]\nk=1\n");
    TIniSection* first = project->FindSection(u"S1");
    // The root is recognised by its type, in any letter case, and not by its name or its place
    // among the objects.
    EXPECT_EQ(TIniItem::GetName(GetRootContainer(first)), u"Stage");

    TIniSection* second = project->FindSection(u"S2");
    TIniObject* made = GetRootContainer(second);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(TIniItem::GetName(made), u"Container");
    EXPECT_EQ(made->Value().View(), "Root");
    // The second call must find the object the first one appended; a new one each time would pile
    // up roots in the section.
    EXPECT_EQ(GetRootContainer(second), made);
}

TEST(ProjectTreeTest, TextHelpers) {
    // Only the first colon divides, so later ones stay in the text. That is what lets the path key
    // "3:{G}" give back the part after its number.
    EXPECT_EQ(TextAfterFirstColon(u"a:b:c"), u"b:c");
    EXPECT_EQ(TextAfterFirstColon(u"abc"), u"");
    EXPECT_EQ(TextAfterFirstColon(u":"), u"");
    EXPECT_EQ(MakeObjectPathKey(u"{G}", 12), u"12:{G}");
    EXPECT_EQ(TextAfterFirstColon(MakeObjectPathKey(u"{G}", 3)), u"{G}");

    TCommaList fields;
    // The first of two fields with the same name wins, so id gives slide_x:y and not second. A
    // field without a colon reads as empty, just like a missing one, and field names are
    // case-sensitive, unlike GUIDs and object names.
    fields.ParseWide(u"name:first;id:slide_x:y;id:second;plain", ';');
    EXPECT_EQ(FindFieldValue(fields, u"id"), u"slide_x:y");
    EXPECT_EQ(FindFieldValue(fields, u"name"), u"first");
    EXPECT_EQ(FindFieldValue(fields, u"plain"), u"");
    EXPECT_EQ(FindFieldValue(fields, u"ID"), u"");
}

} // namespace

namespace {

// A catalogue of one child per row, named after the row.
TRef<TIniFile> Catalogue(const std::string& children, const std::string& rest = "") {
    // The last "end" closes TheEffect, so each child must bring its own, and rest may only begin
    // new sections. The time 1500 and the colour 7 belong to the catalogue itself, and later tests
    // look for them as fallback values.
    return Project("[Main]\nobject TheEffect:AnEffect\n  time=1500\n  color=7\n" + children + "end\n" + rest);
}

TEST(TransitionCatalogueTest, FlagStringsGiveCheckStates) {
    // The states are 0 for no flag set, 1 for some and 2 for all. An empty text counts as none,
    // and the odd character in "1x" does not lower the state to 1.
    const std::pair<const char16_t*, int32_t> cases[] = {
        {u"", 0}, {u"1", 2}, {u"111", 2}, {u"10", 1}, {u"0", 0}, {u"01", 1}, {u"000", 0}, {u"1x", 2},
    };
    for (const auto& [text, state] : cases)
        EXPECT_EQ(CheckFlags(text), state) << testing::PrintToString(std::u16string(text));
}

TEST(TransitionCatalogueTest, KindReadersTurnFlagStringsIntoBooleans) {
    TRef<TIniFile> project =
        Catalogue("  object push:push\n    stdidx=9\n    direction=01\n  end\n"
                  "  object gates:gates\n    stdidx=6\n    direction=01\n    smoothline=0.05\n  end\n"
                  "  object curl:curling\n    stdidx=11\n    action=10\n    direction=1\n"
                  "    color=255\n    usecolor=1\n    3dvolume=x\n  end\n"
                  "  object clock:hourhand\n    stdidx=4\n    action=11\n    direction=110\n  end\n"
                  "  object still:hourhand\n    stdidx=4\n    action=00\n    direction=111\n  end\n"
                  "  object tiles:mosaic\n    stdidx=8\n    rows=3\n  end\n"
                  "  object turn:flip\n    stdidx=12\n    direction=0001\n    3dvolume=flip\n  end\n"
                  "  object off:dissolve\n    stdidx=2\n    checked=0\n  end\n"
                  "  object on:dissolve\n    stdidx=2\n  end\n");
    TRef<TVRXEffectManager> manager = MakeRef<TVRXEffectManager>(project.get(), 0, 0);
    // The entry is not tested for null, so each name passed must be a child of the catalogue
    // above. The reader is picked by the stdidx number, not by the type name of the object.
    const auto read = [&](std::u16string_view name) {
        const TEffectProp* prop = manager->FindChild(name);
        return ReadStdEffect(prop->GetStdIndex(), prop);
    };
    using Flags = std::vector<uint8_t>;
    TRef<TVrxEffect> push = read(u"push");
    EXPECT_EQ(push->Kind, kEffectPush);
    // The flags are not copied in order for this kind: direction=01 sets the second character, yet
    // the first boolean comes out set. Gates, with the same text, keep the order and set the
    // second of eight.
    EXPECT_EQ(push->Booleans, (Flags{1, 0, 0, 0}));
    EXPECT_EQ(push->Smoothness, 0.001);
    TRef<TVrxEffect> gates = read(u"GATES");
    EXPECT_EQ(gates->Booleans, (Flags{0, 1, 0, 0, 0, 0, 0, 0}));
    // The smoothline=0.05 of the definition does not show up here; the value is the same as for
    // push, which has none.
    EXPECT_EQ(gates->Smoothness, 0.001);
    TRef<TVrxEffect> curl = read(u"curl");
    EXPECT_EQ(curl->Booleans, (Flags{1, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 0}));
    // The colour 255 is 0x0000FF in the project and 0xFF0000 in the effect, so its lowest and
    // highest of three bytes change places.
    EXPECT_EQ(curl->Integers, (std::vector<int32_t>{1, 0xFF0000}));
    EXPECT_EQ(curl->Reals, (std::vector<float>{0, 0.125f}));
    TRef<TVrxEffect> clock = read(u"clock");
    // Two allowed actions times two allowed directions, from 11 and 110, make 4 variants. With
    // action=00 the product is nothing, so "still" gives no effect at all in spite of its three
    // directions.
    EXPECT_EQ(clock->VariantCount, 4);
    EXPECT_EQ(clock->Smoothness, 0.35);
    EXPECT_FALSE(read(u"still"));
    TRef<TVrxEffect> tiles = read(u"tiles");
    EXPECT_EQ(tiles->Integers, (std::vector<int32_t>{1, 3, 0}));
    EXPECT_EQ(tiles->VariantCount, 1);
    TRef<TVrxEffect> turn = read(u"turn");
    EXPECT_EQ(turn->Booleans, (Flags{0, 0, 0, 1, 0, 0}));
    // The volume "flip" is not a number and comes out as 0.5.
    EXPECT_EQ(turn->Reals, (std::vector<float>{0.5f}));
    // An explicit checked=0 removes the effect, while a definition without that key, like "on",
    // counts as checked with a single variant.
    EXPECT_FALSE(read(u"off"));
    EXPECT_EQ(read(u"on")->VariantCount, 1);
}

TEST(TransitionCatalogueTest, BuiltInsFollowTheChildrenUnlessAChildHasTheirName) {
    TRef<TIniFile> project = Catalogue("  object a:dissolve\n  end\n  object DEFAULT:dissolve\n    stdidx=2\n  end\n");
    TRef<TVRXEffectManager> manager = MakeRef<TVRXEffectManager>(project.get(), 0, 0);
    // Two children and two built-ins make 4, since the child DEFAULT takes the place of the
    // built-in "default". Without it there would be three built-ins. Names compare in any case and
    // are given back in lower case.
    ASSERT_EQ(manager->CatalogueCount(true), 4);
    EXPECT_EQ(manager->CatalogueCount(false), 2);
    EXPECT_EQ(manager->GetCatalogueEntry(1)->GetName(), u"default");
    EXPECT_EQ(manager->GetCatalogueEntry(1)->GetStdIndex(), 2);
    EXPECT_EQ(manager->GetCatalogueEntry(2)->GetName(), u"defowntime");
    EXPECT_EQ(manager->GetCatalogueEntry(2)->GetValueText(u"group"), u"GroupFromProjectOptions");
    EXPECT_EQ(manager->GetCatalogueEntry(3)->GetName(), u"quick");
    EXPECT_EQ(manager->GetCatalogueEntry(3)->GetStdIndex(), 3);
    // An index past the last entry gives null, so 4 is already out of range for four entries.
    EXPECT_EQ(manager->GetCatalogueEntry(4), nullptr);
    EXPECT_EQ(manager->FindEntryByName(u"Quick"), manager->GetCatalogueEntry(3));
    EXPECT_EQ(manager->FindEntryByName(u"none"), nullptr);
    // The manager was made with 0 by 0 and the project stores no size, so the default applies.
    EXPECT_EQ(manager->GetWidth(), 1920);
    EXPECT_EQ(manager->GetHeight(), 1080);
}

TEST(TransitionCatalogueTest, ADamagedStoredSizeReadsAsTheDefault) {
    TRef<TIniFile> project = MakeRef<TIniFile>();
    project->LoadFromText(TByteString(std::string_view("[Main]\nopt_scr_width=0\nopt_scr_height=-5\n")));
    TRef<TVRXEffectManager> manager = MakeRef<TVRXEffectManager>(project.get(), 0, 0);
    // Zero and a negative size are both treated as missing, each side by itself.
    EXPECT_EQ(std::pair(manager->GetWidth(), manager->GetHeight()), std::pair(1920, 1080));
}

TEST(TransitionCatalogueTest, ReferencesAnswerFromThemselvesTheirDefinitionAndTheCatalogue) {
    TRef<TIniFile> project = Catalogue("  object fancy:push\n    stdidx=9\n    caption=Fancy push\n"
                                       "    direction=1111\n    key=direction\n  end\n",
                                       "[Times]\nopt_slidescount=3\n"
                                       "[Slide1]\nobject TheEffect:AnEffect\n  ref=Fancy\n  direction=0100\nend\n"
                                       "[Slide2]\nobject TheEffect:AnEffect\n  ref=quick\n  time=700\nend\n"
                                       "[Slide3]\n");
    TRef<TVRXEffectManager> manager = MakeRef<TVRXEffectManager>(project.get(), 800, 600);
    // Slide entries count from 0, so this is [Slide1]. Its ref=Fancy finds the child "fancy" in
    // spite of the capital.
    const TEffectProp* first = manager->GetSlideEntry(0);
    ASSERT_TRUE(first && first->IsReference());
    EXPECT_EQ(first->Definition(), manager->FindChild(u"fancy"));
    // The slide's own 0100 goes before the definition's 1111, while the caption, which the slide
    // lacks, comes from the definition.
    EXPECT_EQ(first->GetValueText(u"direction"), u"0100");
    EXPECT_EQ(first->GetValueText(u"caption"), u"Fancy push");
    // A key neither the slide nor its definition has stays empty; without a definition the
    // catalogue answers.
    EXPECT_EQ(first->GetValueText(u"color"), u"");
    EXPECT_EQ(first->GetStdIndex(), 9);
    EXPECT_EQ(first->GetKindName(), u"push");
    // The definition's key=direction tells which flags count, and the slide's own 0100 is the text
    // judged, so the state is "some"; the definition's 1111 alone would be "all".
    EXPECT_EQ(first->CheckState(), kCheckedSome);
    // Without a time of its own the definition's, which is the catalogue's.
    EXPECT_EQ(first->GetTime(), 1500);
    EXPECT_EQ(manager->FindChild(u"fancy")->GetValueText(u"time"), u"1500");
    // The entry "quick" has standard index 3, a cut, so the time is 0 although the slide's block
    // says 700.
    EXPECT_EQ(manager->GetSlideEffectTime(1), 0);
    // A slide without a block refers to "default": the catalogue time once an entry is checked.
    const TEffectProp* third = manager->GetSlideEntry(2);
    ASSERT_TRUE(third);
    EXPECT_EQ(third->GetName(), u"default");
    EXPECT_EQ(third->GetTime(), 1500);
    EXPECT_EQ(third->GetValueText(u"color"), u"7");
    // The slide count is 3, so index 3 is the first one outside.
    EXPECT_EQ(manager->GetSlideEntry(3), nullptr);
}

TEST(TransitionCatalogueTest, ReferencesThatComeBackOrReachANamelessEntryAreCuts) {
    // A nameless reference (its empty "ref" names itself), a loop of two, a reference to itself,
    // a chain to a nameless definition, and a sound chain of two steps to a real definition.
    TRef<TIniFile> project = Catalogue("  object :AnEffect\n  end\n"
                                       "  object a:AnEffect\n    ref=b\n  end\n"
                                       "  object b:AnEffect\n    ref=A\n  end\n"
                                       "  object self:AnEffect\n    ref=self\n  end\n"
                                       "  object toblank:AnEffect\n    ref=blank\n  end\n"
                                       "  object blank:AnEffect\n    ref=\n  end\n"
                                       "  object chain:AnEffect\n    ref=link\n  end\n"
                                       "  object link:AnEffect\n    ref=fade\n  end\n"
                                       "  object fade:dissolve\n    stdidx=2\n    checked=1\n  end\n",
                                       "[Times]\nopt_slidescount=2\n"
                                       "[Slide1]\nobject TheEffect:AnEffect\n  ref=a\n  time=900\nend\n"
                                       "[Slide2]\nobject TheEffect:AnEffect\n  ref=chain\n  time=900\nend\n");
    TRef<TVRXEffectManager> manager = MakeRef<TVRXEffectManager>(project.get(), 0, 0);
    ASSERT_EQ(manager->CatalogueCount(false), 9);
    // The first six children are the broken ones; chain, link and fade after them are sound. Each
    // broken entry answers as a cut, with index 3, time 0 and no effect, so a caller gets a usable
    // answer without walking the loop itself.
    for (int32_t i = 0; i < 6; ++i) {
        const TEffectProp* entry = manager->GetCatalogueEntry(i);
        SCOPED_TRACE(i);
        EXPECT_TRUE(entry->IsChainBroken());
        EXPECT_EQ(entry->Definition(), nullptr);
        EXPECT_EQ(entry->GetStdIndex(), 3);
        EXPECT_EQ(entry->GetTime(), 0);
        EXPECT_FALSE(ReadStdEffect(entry->GetStdIndex(), entry));
    }
    // The slide is not part of the loop but leads into it through ref=a, which is enough to break
    // its chain and void its own time of 900.
    const TEffectProp* looping = manager->GetSlideEntry(0);
    EXPECT_TRUE(looping->IsChainBroken());
    EXPECT_EQ(looping->GetTime(), 0);
    // Here the path runs from the slide over chain and link to fade. The index and kind come from
    // fade at the end, the time of 900 from the slide itself.
    const TEffectProp* sound = manager->GetSlideEntry(1);
    EXPECT_FALSE(sound->IsChainBroken());
    EXPECT_EQ(sound->GetStdIndex(), 2);
    EXPECT_EQ(sound->GetKindName(), u"dissolve");
    EXPECT_EQ(sound->GetTime(), 900);
}

TEST(TransitionCatalogueTest, CustomDefinitionsNumberTheirVariantsInMixedRadix) {
    TRef<TIniFile> project = Catalogue("  object swirl:custom\n    sectionfield=a,b\n    a=11\n    b=101\n"
                                       "    slide_01_100=swirl_left\n    userprops=2\n"
                                       "    prop1=id:speed;caption:Speed\n    prop2=id:a\n    speed=5\n"
                                       "    bstyle=3\n    bcolor2=255\n  end\n",
                                       "[effect_swirl_left]\nk=1\n");
    TRef<TVRXEffectManager> manager = MakeRef<TVRXEffectManager>(project.get(), 640, 480);
    const TEffectProp* swirl = manager->FindChild(u"swirl");
    // The count covers every flag position, set or not: two for a=11 and three for b=101 make 2 x
    // 3 = 6.
    EXPECT_EQ(swirl->VariantCount(), 6);
    // The last field turns fastest, so a variant is the digit of a times 3 plus the digit of b.
    // Variant 3 is 1 and 0, both set; variant 1 is 0 and 1, and the second flag of b=101 is 0.
    // Variant 6 is out of range and simply not checked.
    EXPECT_TRUE(swirl->IsVariantChecked(3));  // a digit 1, b digit 0
    EXPECT_FALSE(swirl->IsVariantChecked(1)); // b digit 1
    EXPECT_FALSE(swirl->IsVariantChecked(6));
    ASSERT_TRUE(swirl->GetSlideItem(3));
    // The item name spells each digit as a text with a single 1: digit 1 of two is 01 and digit 0
    // of three is 100. Variant 0 would need slide_10_100, which is not there.
    EXPECT_EQ(TIniItem::GetName(swirl->GetSlideItem(3)), u"slide_01_100");
    EXPECT_EQ(swirl->GetSlideItem(0), nullptr);

    TRef<TIniSection> section = swirl->GetCustomSection(3);
    ASSERT_TRUE(section);
    EXPECT_EQ(TIniItem::GetName(section.get()), u"effect_swirl_left");
    // The section is handed out detached from the project, so the caller's reference is what keeps
    // it alive.
    EXPECT_EQ(section->Parent(), nullptr);
    const TIniObject* container = GetRootContainer(section.get());
    // A user property arrives as its description and its value, here prop1 and speed. The second
    // one is not passed on; its id names a, one of the section fields.
    EXPECT_EQ(container->ReadString(u"prop1", u""), u"id:speed;caption:Speed");
    EXPECT_EQ(container->ReadString(u"speed", u""), u"5");
    EXPECT_EQ(container->FindItem(u"prop2"), nullptr);
    // Only k comes from the effect's section, and bstyle and bcolor2 from the definition. The
    // screen size is the one the manager was made with, and the remaining keys are filled in
    // although neither place has them.
    const struct {
        const char16_t* Key;
        const char16_t* Value;
    } background[] = {{u"k", u"1"},
                      {u"CustomEffBg", u"0"},
                      {u"bstyle", u"3"},
                      {u"bcolor1", u"16711680"},
                      {u"bcolor2", u"255"},
                      {u"bcolorStyle", u"1"},
                      {u"TransparentBg", u"0"},
                      {u"CoverMode", u"1"},
                      {u"opt_scr_width", u"640"},
                      {u"opt_scr_height", u"480"}};
    for (const auto& b : background)
        EXPECT_EQ(section->ReadString(b.Key, u"<none>"), b.Value) << testing::PrintToString(std::u16string(b.Key));
}

} // namespace

namespace {

// Counts the edits it is told of.
class TCountingManager : public TVRXEffectManager {
public:
    // Replaces the manager's own notification and only counts, so a test can tell a refused edit
    // from one that was carried out.
    void Changed() override { ++Edits; }
    int Edits = 0;
};

std::string Saved(TIniFile* file) {
    TRef<TMemoryStream> stream = MakeRef<TMemoryStream>();
    // An EXPECT is used because ASSERT macros return without a value and would not compile in a
    // function that returns a string.
    EXPECT_TRUE(file->SaveToStream(stream.get(), false));
    return std::string(reinterpret_cast<const char*>(stream->Memory()), size_t(stream->GetSize()));
}

// Two custom definitions with variant items, a kind definition and a child that overrides the
// built-in "default", as the authoring tool writes them.
const char kEditedCatalogue[] = "  object wipe:custom\n"
                                "    caption=Wipe\n"
                                "    sectionfield=dir\n"
                                "    dir=11\n"
                                "    slide_10=wipeLeft\n"
                                "    slide_01=wipeRight\n"
                                "  end\n"
                                "  object sweep:custom\n"
                                "    caption=Sweep\n"
                                "    sectionfield=dir\n"
                                "    dir=10\n"
                                "    slide_10=sweepLeft\n"
                                "  end\n"
                                "  object clock:hourhand\n"
                                "    caption=Clock\n"
                                "    key=action,direction\n"
                                "    stdidx=4\n"
                                "    action=11\n"
                                "    direction=11\n"
                                "  end\n"
                                "  object default:dissolve\n"
                                "    stdidx=2\n"
                                "  end\n";

TEST(TransitionCatalogueEditTest, EditsAreWrittenBackIntoTheProjectText) {
    TRef<TIniFile> project = Catalogue(kEditedCatalogue);
    TRef<TCountingManager> manager = MakeRef<TCountingManager>(project.get(), 0, 0);
    ASSERT_EQ(manager->CatalogueCount(true), 6) << "defowntime and quick follow the four children";

    ASSERT_TRUE(manager->FindChild(u"clock")->Rename(u"hands", u"hourhand"));
    EXPECT_EQ(manager->FindChild(u"clock"), nullptr);
    // With false, only the ordinary fields are taken over and the variant items of both sides stay
    // where they are.
    ASSERT_TRUE(manager->FindChild(u"sweep")->Assign(manager->FindChild(u"wipe"), false));
    ASSERT_TRUE(manager->RemoveEntry(manager->FindChild(u"default")));
    EXPECT_EQ(manager->Edits, 3);
    // The number is 6 as before but made up differently: four children and two built-ins then,
    // three and three now. Index 3 is therefore the first built-in.
    EXPECT_EQ(manager->CatalogueCount(true), 6) << "the built-in default is back after the three children";
    EXPECT_EQ(manager->GetCatalogueEntry(3)->GetName(), u"default");

    // Reading the saved text with a second manager shows that the edits reached the project and
    // not just the first manager's entries.
    TRef<TIniFile> reread = Project(Saved(project.get()));
    TRef<TVRXEffectManager> again = MakeRef<TVRXEffectManager>(reread.get(), 0, 0);
    ASSERT_EQ(again->CatalogueCount(false), 3);
    const TEffectProp* hands = again->FindChild(u"HANDS");
    ASSERT_NE(hands, nullptr);
    EXPECT_EQ(hands->GetKindName(), u"hourhand");
    EXPECT_EQ(hands->GetValueText(u"caption"), u"Clock");
    // The renamed entry still has action=11 and direction=11, which make 2 x 2 = 4 variants.
    EXPECT_EQ(ReadStdEffect(hands->GetStdIndex(), hands)->VariantCount, 4);
    const TEffectProp* sweep = again->FindChild(u"sweep");
    EXPECT_EQ(sweep->GetValueText(u"caption"), u"Wipe");
    EXPECT_EQ(sweep->VariantCount(), 2);
    EXPECT_EQ(TIniItem::GetString(sweep->GetSlideItem(0)), u"sweepLeft") << "its own variant items stay";
    EXPECT_EQ(sweep->GetSlideItem(1), nullptr) << "none of the other's are taken";
    EXPECT_EQ(again->FindChild(u"default"), nullptr);
    // The built-in "default" has index 0, whereas the removed child had 2, so the number tells
    // which of them answered.
    EXPECT_EQ(again->FindEntryByName(u"default")->GetStdIndex(), 0);
}

TEST(TransitionCatalogueEditTest, AssignWithVariantsTakesTheOthersVariantItemsAndKind) {
    TRef<TIniFile> project = Catalogue(kEditedCatalogue);
    TRef<TVRXEffectManager> manager = MakeRef<TVRXEffectManager>(project.get(), 0, 0);
    TEffectProp* clock = manager->FindChild(u"clock");
    // With true, the variant items and the kind come along as well, so an hourhand entry turns
    // into a custom one. Its key list goes too, because "wipe" has none.
    ASSERT_TRUE(clock->Assign(manager->FindChild(u"wipe"), true));
    EXPECT_EQ(clock->GetKindName(), u"custom");
    EXPECT_EQ(clock->GetOptionKeys().Count(), 0) << "the copy has no option keys of its own";
    EXPECT_EQ(clock->VariantCount(), 2);
    EXPECT_EQ(TIniItem::GetString(clock->GetSlideItem(1)), u"wipeRight");
    // The name is not part of what is copied; otherwise the catalogue would hold two entries
    // called "wipe".
    EXPECT_EQ(TIniItem::GetName(clock->Block()), u"clock");
    // An entry cannot be assigned to itself, and the answer is false.
    EXPECT_FALSE(clock->Assign(clock, true));
}

TEST(TransitionCatalogueEditTest, AReadOnlyCatalogueRefusesEveryEdit) {
    TRef<TIniFile> project = Catalogue(kEditedCatalogue);
    // Comparing the whole saved text catches any change, even one that was made without a
    // notification.
    const std::string before = Saved(project.get());
    TRef<TCountingManager> manager = MakeRef<TCountingManager>(project.get(), 0, 0);
    manager->SetReadOnly(true);
    TEffectProp* clock = manager->FindChild(u"clock");
    EXPECT_FALSE(clock->Rename(u"hands", u"hourhand"));
    EXPECT_FALSE(clock->Assign(manager->FindChild(u"wipe"), true));
    EXPECT_FALSE(manager->RemoveEntry(clock));
    EXPECT_EQ(manager->Edits, 0);
    EXPECT_EQ(Saved(project.get()), before);
    // Editing is allowed again first, so that the refusal can only come from "quick" being a
    // built-in.
    manager->SetReadOnly(false);
    EXPECT_FALSE(manager->RemoveEntry(manager->FindEntryByName(u"quick"))) << "a built-in is no child";
}

TEST(TransitionCatalogueEditTest, EachKindReaderServesItsOwnKinds) {
    // The child has no stdidx, so the readers are called directly. The caller names the kind,
    // which ends up in the effect.
    TRef<TIniFile> project = Catalogue("  object d:page\n    direction=01\n  end\n");
    TRef<TVRXEffectManager> manager = MakeRef<TVRXEffectManager>(project.get(), 0, 0);
    const TEffectProp* prop = manager->FindChild(u"d");
    EXPECT_EQ(ReadDirections8(prop, kEffectPage)->Booleans, (std::vector<uint8_t>{0, 1, 0, 0, 0, 0, 0, 0}));
    // The same text 01 gives another result from each reader: the one for eight directions keeps
    // the order, the one for four sets the first boolean, as for push above.
    EXPECT_EQ(ReadDirections4(prop, kEffectSlide)->Booleans, (std::vector<uint8_t>{1, 0, 0, 0}));
    EXPECT_EQ(ReadDirections4(prop, kEffectSlide)->Kind, kEffectSlide);
    // A missing action key counts like action=00: there is nothing to play, so no effect is made.
    EXPECT_FALSE(ReadHourhand(prop)) << "no action allowed";
}

} // namespace
