/*
 * Checks how TVrxSource turns a show's project text into slide timings, transitions, end actions
 * and options. ShowText() writes a project as text, Source() parses it into FProject and builds a
 * source over it, and the tests then ask that source by slide index or by time. For timings an
 * index may run on past the last slide: in a show of three slides, index 4 is slide 1 in its
 * second round. The fixture fixes the random seed before a test and clears it afterwards, so that
 * choices repeat from run to run. Source() replaces FProject, so a test must look at a project
 * before building the next one.
 */
#include "show/zvVrxSource2.h"

#include "base/zvFileUtils.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace {

// Slides ending at the given times; the catalogue time is the transition of every slide, with
// one checked dissolve so that "default" slides get it.
std::string ShowText(const std::vector<int>& ends, const std::string& repeat, int transition = 1000,
                     const std::string& slides = "") {
    // Lines after the object line belong to the transition, so opt_repeat has to be written before
    // it to count as a key of [Main].
    std::string text = "[Main]\nopt_repeat=" + repeat +
                       "\nobject TheEffect:AnEffect\n  time=" + std::to_string(transition) +
                       "\n  object d:dissolve\n    stdidx=2\n    checked=1\n  end\nend\n";
    // The count, the end times and the section headers are all made from ends and so agree. Their
    // numbers start at 1, while the source's indexes start at 0.
    text += "[Times]\nopt_slidescount=" + std::to_string(ends.size()) + "\n";
    for (size_t i = 0; i < ends.size(); ++i)
        text += "opt_synchpos" + std::to_string(i + 1) + "=" + std::to_string(ends[i]) + "\n";
    for (size_t i = 0; i < ends.size(); ++i)
        text += "[Slide" + std::to_string(i + 1) + "]\n";
    // The extra text follows the empty [SlideN] sections. Tests that need filled sections cut the
    // text at "[Slide1]" and append their own, so that no section appears twice.
    return text + slides;
}

class ShowSourceTest : public testing::Test {
protected:
    // The seed is process-wide state, so the destructor has to clear it again or later tests would
    // run with it too.
    ShowSourceTest() { SetFixedRandomSeed(7); }
    ~ShowSourceTest() override { SetFixedRandomSeed(std::nullopt); }

    // The source gets a plain pointer to the project, and FProject keeps that project alive while
    // the test works with it.
    TRef<TVrxSource> Source(const std::string& text) {
        FProject = MakeRef<TIniFile>();
        FProject->LoadFromText(TByteString(text));
        return MakeRef<TVrxSource>(GlobalFileAccessor(), FProject.get());
    }

    // The scan the arithmetic answer must agree with: the first index from -1 holding t.
    static int32_t ScanIndexAtTime(const TVrxSource& source, double t) {
        // The loop has no upper bound: it ends only when some slide holds t, so the show must have
        // a length and t must not lie before the start of index -1.
        for (int32_t i = -1;; ++i) {
            TSlideTiming timing;
            source.GetSlideTiming(i, timing);
            // Both ends count as inside, so a time shared by two slides goes to the earlier one,
            // which the scan meets first.
            if (timing.Start <= t && t <= timing.End)
                return i;
        }
    }

    TRef<TIniFile> FProject;
};

TEST_F(ShowSourceTest, ThreeSlidesRepeatingAndClosing) {
    TRef<TVrxSource> repeat = Source(ShowText({4000, 9000, 12000}, "repeat"));
    ASSERT_EQ(repeat->SlideCount(), 3);
    TSlideTiming timing;
    // The result is the round, not the slide: index 0 and index 2 of three slides are in round 0,
    // and index 4 is in round 1.
    EXPECT_EQ(repeat->GetSlideTiming(0, timing), 0);
    EXPECT_EQ(timing.Start, 0);
    EXPECT_EQ(timing.End, 4000);
    EXPECT_EQ(timing.TransitionIn, 1000);
    // A slide stays visible while the next one comes in: 4000 plus the next transition of 1000
    // gives 5000.
    EXPECT_EQ(timing.VisibleUntil, 5000);
    EXPECT_EQ(repeat->GetSlideTiming(4, timing), 1);
    // Index 4 is slide 1 one round later, so its times 4000 and 9000 are moved by the show's
    // length of 12000.
    EXPECT_EQ(timing.Start, 16000);
    EXPECT_EQ(timing.End, 21000);
    EXPECT_EQ(repeat->GetSlideTiming(2, timing), 0);
    // In a repeating show the first slide follows the last one, and its transition keeps the last
    // slide visible until 12000 + 1000.
    EXPECT_EQ(timing.VisibleUntil, 13000);
    // 12500 is 500 into the second round, where slide 0 has index 3.
    EXPECT_EQ(repeat->SlideIndexAtTime(12500), 3);
    EXPECT_EQ(repeat->ShowLength(), 12000);

    TRef<TVrxSource> close = Source(ShowText({4000, 9000, 12000}, "Close"));
    // The option is read without regard to letter case, and an unknown word such as "forever"
    // below falls back to repeating.
    EXPECT_EQ(close->RepeatMode(), kCloseAtEnd);
    close->GetSlideTiming(2, timing);
    // Nothing follows the last slide of a closing show, so there is no next transition and the
    // slide ends at its own end time.
    EXPECT_EQ(timing.NextTransition, 0);
    EXPECT_EQ(timing.VisibleUntil, 12000);
    EXPECT_EQ(Source(ShowText({1}, "STOP"))->RepeatMode(), kStopAtEnd);
    EXPECT_EQ(Source(ShowText({1}, "forever"))->RepeatMode(), kRepeatShow);
}

TEST_F(ShowSourceTest, SentinelsBeforeTheShowAndShortSlides) {
    TRef<TVrxSource> source = Source(ShowText({500, 3000}, "repeat"));
    TSlideTiming timing;
    source->GetSlideTiming(0, timing);
    // The slide lasts 500, so the catalogue's transition of 1000 is cut to the slide's length.
    EXPECT_EQ(timing.TransitionIn, 500);
    EXPECT_EQ(source->GetSlideTiming(-1, timing), -1);
    // Index -1 stands for the time before the show: it reaches from a far negative start up to 0,
    // and slide 0's transition runs on after its end.
    EXPECT_EQ(timing.Start, -1073741823);
    EXPECT_EQ(timing.End, 0);
    EXPECT_EQ(timing.NextTransition, 500);
    EXPECT_EQ(timing.VisibleUntil, 500);
    EXPECT_EQ(source->GetSlideTiming(-5, timing), -1);
    // Lower indexes end where index -1 starts, so they do not compete with it for a time near the
    // show.
    EXPECT_EQ(timing.End, -1073741823);
    // The slide lasts from 500 to 3000; of these 2500 the first 1000 are its transition, which
    // leaves 1500.
    EXPECT_EQ(SlideStillDuration(source->Slides()[1]), 1500);
    // Time 0 is the end of index -1 and the start of slide 0, and the earlier index wins.
    EXPECT_EQ(source->SlideIndexAtTime(0), -1);
    EXPECT_EQ(source->SlideIndexAtTime(1), 0);
    // This time lies even before the start of index -1, where the scan would find nothing, yet the
    // answer is still -1.
    EXPECT_EQ(source->SlideIndexAtTime(-2e9), -1);
}

TEST_F(ShowSourceTest, SlideIndexAtTimeAgreesWithTheScan) {
    // Slides of no length and a decreasing end time (read as the previous one) included.
    TRef<TVrxSource> source = Source(ShowText({0, 250, 250, 1000, 900, 1700}, "repeat"));
    // The fifth end time, 900, is below the 1000 before it and is raised to 1000, so that slide
    // has no length.
    EXPECT_EQ(source->Slides()[4].End, 1000);
    // The times lie on and beside slide ends, in the first round and many rounds later. 0.5 skips
    // slide 0, which starts and ends at 0, and gives index 1. 170000 is exactly 100 rounds of 1700
    // and still belongs to the last slide of the hundredth round, index 599, while 170000.5 gives
    // 601.
    for (double t : {0.0, 0.5, 250.0, 250.5, 999.0, 1000.0, 1000.001, 1700.0, 1700.5, 3400.0, 3400.25, 5099.0, 170000.0,
                     170000.5, 1e7 + 0.5})
        EXPECT_EQ(source->SlideIndexAtTime(t), ScanIndexAtTime(*source, t)) << t;
    // The steps start before the show and cover more than two rounds of 1700. The assertion stops
    // at the first mismatch instead of reporting hundreds.
    for (double t = -3; t < 4000; t += 12.5)
        ASSERT_EQ(source->SlideIndexAtTime(t), ScanIndexAtTime(*source, t)) << t;
}

TEST_F(ShowSourceTest, ShowsWithoutSlidesOrLengthAnswerWithoutIndexing) {
    // With no slides both the count and the length are 0, so neither may be used as a divisor.
    TRef<TVrxSource> empty = Source("[Main]\n[Times]\nopt_slidescount=0\n");
    TSlideTiming timing;
    empty->GetSlideTiming(-1, timing);
    EXPECT_EQ(timing.NextTransition, 0);
    EXPECT_EQ(empty->GetSlideTiming(3, timing), 0);
    EXPECT_EQ(empty->GetEffectTime(0), 0);
    // Starting from -1 shows that the call writes 0 to the time even when there is no effect.
    double time = -1;
    float smoothness = -1;
    EXPECT_FALSE(empty->GetSlideEffect(0, time, smoothness));
    EXPECT_EQ(time, 0);
    EXPECT_EQ(empty->SlideIndexAtTime(100), 0);

    // Both slides end at 0, so no slide holds a time after 0 and a scan for one would not end; the
    // answer has to be a fixed 0.
    TRef<TVrxSource> flat = Source(ShowText({0, 0}, "repeat"));
    EXPECT_EQ(flat->SlideIndexAtTime(0), -1);
    EXPECT_EQ(flat->SlideIndexAtTime(5), 0);
    // A slide count far beyond the project's sections is cut to them.
    TRef<TVrxSource> huge = Source("[Times]\nopt_slidescount=2000000000\n");
    // FProject is already the project of this last call, so the count is compared with the
    // sections of the same text.
    EXPECT_EQ(huge->SlideCount(), FProject->Sections().Count());
}

TEST_F(ShowSourceTest, AScreenSaverProgramForcesItsOptions) {
    // The program name is shared by the whole process. It is put back right after the source is
    // built, which also shows that the source reads the name while it is being constructed.
    const WideString program = ProgramFileName();
    SetProgramFileName(u"/opt/show/Holiday.SCR");
    TRef<TVrxSource> source = Source(ShowText({1000}, "close"));
    SetProgramFileName(program);
    EXPECT_TRUE(source->ScreenSaver());
    // The project asks for "close", but a program name ending in .SCR, in any letter case, makes
    // the show repeat.
    EXPECT_EQ(source->RepeatMode(), kRepeatShow);
    // The forced options are written back into the project, so code that reads them there sees
    // them too.
    for (const char16_t* key : {u"opt_ssaver", u"opt_hidecursor", u"opt_scr_full"})
        EXPECT_EQ(FProject->ReadString(u"Main", key, u""), u"1");
    EXPECT_TRUE(FProject->FindSection(u"Main")->FindItem(u"opt_scr_width"));

    TRef<TVrxSource> plain = Source(ShowText({1000}, "close"));
    EXPECT_FALSE(plain->ScreenSaver());
    // The project text has no such key, so the "0" was written by the source for an ordinary
    // program.
    EXPECT_EQ(FProject->ReadString(u"Main", u"opt_ssaver", u""), u"0");
}

// Three pooled transitions of different kinds, each with several directions.
const char kPoolCatalogue[] = "[Main]\nopt_scr_hidercolor=255\n"
                              "object TheEffect:AnEffect\n  time=800\n"
                              "  object p:push\n    stdidx=9\n    key=direction\n    direction=1111\n  end\n"
                              "  object g:gates\n    stdidx=6\n    key=direction\n    direction=11110000\n  end\n"
                              "  object s:swap\n    stdidx=13\n    key=direction\n    direction=1100\n  end\n"
                              "  object off:flip\n    stdidx=12\n    key=direction\n    direction=0000\n  end\n"
                              "end\n"
                              "[Times]\nopt_slidescount=4\nopt_synchpos1=1000\nopt_synchpos2=2000\n"
                              "opt_synchpos3=3000\nopt_synchpos4=4000\n"
                              "[Slide1]\n[Slide2]\n[Slide3]\n[Slide4]\n";

// Adding the flags counts the directions that are on, as long as a flag is either 0 or 1.
int32_t SetCount(const TVrxEffect& effect) {
    int32_t set = 0;
    for (uint8_t flag : effect.Booleans)
        set += flag;
    return set;
}

TEST_F(ShowSourceTest, RandomChoicesWalkThePoolAndAlternateDirections) {
    TRef<TVrxSource> source = Source(kPoolCatalogue);
    // The catalogue has four transitions, but the flip has all its directions off and is left out
    // of the pool.
    ASSERT_EQ(source->Pool().size(), 3u);
    EXPECT_EQ(source->HiderColor(), (TFColor{0, 0, 255}));
    std::set<int32_t> kinds;
    std::vector<int32_t> parities;
    // Three choices from a pool of three must give three different kinds, so the pool is used up
    // before an entry comes again.
    for (int i = 0; i < 3; ++i) {
        TRef<TVrxEffect> effect = source->PickPoolEffect(i);
        ASSERT_TRUE(effect);
        kinds.insert(effect->Kind);
        // A choice is narrowed to a single direction, although the push in the catalogue has four
        // of them on.
        EXPECT_EQ(SetCount(*effect), 1);
        EXPECT_EQ(effect->VariantCount, 1);
    }
    EXPECT_EQ(kinds, (std::set<int32_t>{kEffectPush, kEffectGates, kEffectSwap}));

    // The chosen variant of consecutive choices is odd, then even, then odd.
    TRef<TVrxSource> pushOnly = Source("[Main]\nobject TheEffect:AnEffect\n  time=800\n"
                                       "  object p:push\n    stdidx=9\n    key=direction\n    direction=1111\n  end\n"
                                       "end\n[Times]\nopt_slidescount=1\nopt_synchpos1=1000\n[Slide1]\n");
    const std::vector<int> variantOfFlag = {1, 0, 2, 3}; // push reads direction characters 1, 0, 2, 3
    for (int i = 0; i < 6; ++i) {
        TRef<TVrxEffect> effect = pushOnly->PickPoolEffect(0);
        int32_t flag = 0;
        // The search relies on one flag being on; the test above checks that a choice leaves
        // exactly one.
        while (!effect->Booleans[size_t(flag)])
            ++flag;
        // The index of the flag alternates: choice 0 gives flag 1 or 3, choice 1 gives flag 0 or
        // 2.
        EXPECT_EQ(flag % 2, i % 2 == 0 ? 1 : 0) << i;
    }
}

TEST_F(ShowSourceTest, RepeatableChoicesDependOnlyOnTheSlide) {
    TRef<TVrxSource> source = Source(kPoolCatalogue);
    source->RepeatableChoice = true;
    std::vector<std::vector<uint8_t>> first;
    for (int i = 0; i < 4; ++i)
        first.push_back(source->PickPoolEffect(i)->Booleans);
    // Asking in reverse order shows that a repeatable choice does not depend on the choices made
    // before it.
    for (int i = 3; i >= 0; --i)
        EXPECT_EQ(source->PickPoolEffect(i)->Booleans, first[size_t(i)]) << i;
    // Slides 4 and 1 share a kind because the slide index wraps at the pool's three entries.
    EXPECT_EQ(source->PickPoolEffect(4)->Kind, source->PickPoolEffect(1)->Kind);
}

TEST_F(ShowSourceTest, SlideTransitionsByReferenceAndTime) {
    const std::string slides = "[Slide1]\nobject TheEffect:AnEffect\n  ref=fancy\n  smoothline=0.2\nend\n"
                               "[Slide2]\nobject TheEffect:AnEffect\n  ref=Dissolve\n  time=300\nend\n"
                               "[Slide3]\nobject TheEffect:AnEffect\n  ref=nothing\n  time=300\nend\n"
                               "[Slide4]\nobject TheEffect:AnEffect\n  ref=quick\n  time=300\nend\n"
                               "[Slide5]\nobject TheEffect:AnEffect\n  ref=tiles\n  time=0\nend\n"
                               "[Slide6]\nobject TheEffect:AnEffect\n  ref=tiles\nend\n"
                               "[Slide7]\n";
    TRef<TIniFile> project = MakeRef<TIniFile>();
    std::string text = ShowText({1000, 2000, 3000, 4000, 5000, 6000, 7000}, "repeat", 900);
    // The empty slide sections are cut off here, because the filled ones are appended below.
    text.resize(text.find("[Slide1]"));
    // The search text starts at the "end" that closes TheEffect, so the two new transitions become
    // its children.
    text.insert(text.find("end\n[Times]"), "  object fancy:whatever\n    stdidx=9\n    direction=0001\n  end\n"
                                           "  object tiles:mosaic\n    stdidx=8\n  end\n");
    TRef<TVrxSource> source = Source(text + slides);
    source->RepeatableChoice = true;
    source->ChoiceSeed = 40;
    const struct {
        int32_t Index;
        int32_t Kind; // 0: a cut
        double Time;
    } cases[] = {
        {0, kEffectPush, 900},     {1, kEffectDissolve, 300},  {2, 0, 0}, {3, 0, 0}, {4, 0, 0}, {5, kEffectMosaic, 900},
        {6, kEffectDissolve, 900}, {13, kEffectDissolve, 900},
    };
    // A slide's own time replaces the catalogue's 900. An unknown reference or a time of 0 gives a
    // cut, for which no effect is returned, and a slide without a transition takes the checked
    // dissolve. Index 13 is slide 6 in the second round.
    for (const auto& c : cases) {
        double time = -1;
        float smoothness = -1;
        TRef<TVrxEffect> effect = source->GetSlideEffect(c.Index, time, smoothness);
        EXPECT_EQ(effect ? effect->Kind : 0, c.Kind) << c.Index;
        EXPECT_EQ(time, c.Time) << c.Index;
        // The timing table agrees with the drawn transition.
        EXPECT_EQ(source->GetEffectTime(c.Index % source->SlideCount()), c.Time) << c.Index;
    }
    double time = 0;
    float smoothness = 0;
    // The slide's smoothline of 0.2 comes back through the parameter, while the effect keeps a
    // smoothness of its own.
    EXPECT_FLOAT_EQ(source->GetSlideEffect(0, time, smoothness)->Smoothness, 0.001);
    EXPECT_FLOAT_EQ(smoothness, 0.2f);
    TRef<TVrxEffect> mosaic = source->GetSlideEffect(5, time, smoothness);
    // The last number is the slide index combined with the seed: 5 ^ 40 is 45, so it is the same
    // whenever this slide is asked for.
    EXPECT_EQ(mosaic->Integers, (std::vector<int32_t>{1, 1, 0, 5 ^ 40}));
}

TEST_F(ShowSourceTest, EndActionsAndProgramsOfSlides) {
    const std::string slides = "[Slide1]\nPers_EndAction=Pause\n"
                               "[Slide2]\nPers_EndAction=loop\nPers_RunApp=1\nRunAppFN=Tools\\Quiz.exe\n"
                               "[Slide3]\nPers_EndAction=\nPers_RunApp=1\n"
                               "[Slide4]\nPers_EndAction=jump\nslideid=Finale\n"
                               "[Slide5]\nPicture=C:\\Pics\\Sea View.jpg\n";
    std::string text = ShowText({1000, 5000, 6000, 7000, 8000}, "repeat");
    text.resize(text.find("[Slide1]"));
    const struct {
        bool Manual;
        // An empty action, as on the third slide, waits only in a manual show; a jump or a missing
        // key does not wait in either mode.
        bool Expected[5];
    } modes[] = {{false, {true, true, false, false, false}}, {true, {true, true, true, false, false}}};
    for (const auto& mode : modes) {
        std::string withMode = text;
        // The option goes in before the first "object", so that it is a key of [Main] and not of
        // the transition.
        withMode.insert(withMode.find("object"), std::string("opt_manualshow=") + (mode.Manual ? "1" : "0") + "\n");
        TRef<TVrxSource> source = Source(withMode + slides);
        for (int i = 0; i < 5; ++i) {
            double loop = -1;
            EXPECT_EQ(source->GetSlideEndAction(i, loop), mode.Expected[i]) << i;
            // The loop time is the slide's still part: the second slide lasts from 1000 to 5000,
            // and without its transition of 1000 this leaves 3000.
            EXPECT_EQ(loop, i == 1 ? 3000 : 0) << i;
        }
        double loop = 0;
        // Index 5 is past the five slides and is refused here, not wrapped into the next round as
        // GetSlideTiming() does.
        EXPECT_FALSE(source->GetSlideEndAction(5, loop));
        EXPECT_EQ(source->Slides()[3].SlideId, u"Finale");
        // Without a slideid key the name comes from the picture's file name, without its folder
        // and extension.
        EXPECT_EQ(source->Slides()[4].SlideId, u"Sea View");
        WideString program;
        EXPECT_TRUE(source->GetSlideRunApp(1, program));
        EXPECT_EQ(program, u"Tools\\Quiz.exe");
        // This slide has Pers_RunApp on but names no program, so there is nothing to run.
        EXPECT_FALSE(source->GetSlideRunApp(2, program));
        EXPECT_FALSE(source->GetSlideRunApp(9, program));
    }
}

TEST(ShuffleTest, ShufflesKeepEveryItemAndRepeatWithAFixedSeed) {
    SetFixedRandomSeed(3);
    std::vector<int32_t> first = {0, 1, 2, 3, 4, 5, 6, 7};
    ShuffleIntegers(first, 8);
    std::vector<int32_t> second = {0, 1, 2, 3, 4, 5, 6, 7};
    ShuffleIntegers(second, 8);
    // The seed is not set again between the two shuffles, so a fixed seed starts each of them from
    // the same point.
    EXPECT_EQ(first, second);
    // A set drops duplicates, so eight members mean that no number was lost or doubled.
    EXPECT_EQ(std::set<int32_t>(first.begin(), first.end()).size(), 8u);

    std::vector<TSlideRandomPair> pairs;
    for (int32_t i = 0; i < 20; ++i)
        pairs.push_back({i, 0});
    ShufflePairs(pairs, 20);
    // Equal neighbours are allowed, because two pairs may draw the same key.
    for (size_t i = 1; i < pairs.size(); ++i)
        EXPECT_LE(pairs[i - 1].SortKey, pairs[i].SortKey);
    std::set<int32_t> slides;
    for (const TSlideRandomPair& pair : pairs)
        slides.insert(pair.SlideIndex);
    EXPECT_EQ(slides.size(), 20u);
    const int32_t seed = RandomSeed24();
    EXPECT_GE(seed, 0);
    // 4096 * 4096 is 16777216, so the seed fits in 24 bits.
    EXPECT_LT(seed, 4096 * 4096);
    // This test does not use the fixture, so it has to clear the seed itself.
    SetFixedRandomSeed(std::nullopt);
}

} // namespace
