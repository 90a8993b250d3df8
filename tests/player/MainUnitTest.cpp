/*
 * Checks the functions that turn a time or slide number into a seek target, and those that read
 * the command line and complete addresses and paths. The slide tests get their data from Show,
 * which writes a project as text, parses it and wraps it in a source, so a case is just a list of
 * slide ends and transition lengths. The command-line tests parse a line into words and a switch
 * store and query those. No form or viewer is created.
 */
#include "player/MainUnit.h"

#include "base/zvCommandLine.h"
#include "show/zvVrxFileAccessor2.h"
#include "show/zvVrxSource2.h"
#include "tests/common/TempDir.h"
#include "tests/player/ProjectText.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

// Slides end at the given times; a non-zero transition is a crossfade into that slide.
TRef<TVrxSource> Show(const std::string& repeat, std::initializer_list<std::pair<int, int>> slides) {
    std::string text = "[Main]\nopt_repeat=" + repeat +
                       "\nobject TheEffect:AnEffect\n  time=2000\n  object dissolve:dissolve\n    key=checked\n"
                       "    checked=1\n    stdidx=2\n  end\nend\n[Times]\nopt_slidescount=" +
                       std::to_string(slides.size()) + "\n";
    // Slide sections are collected apart because text is still inside [Times], where the loop adds
    // the slide ends; they are appended once that section is complete.
    std::string sections;
    int n = 0;
    // The pair {10000, 1000} in second place gives opt_synchpos2=10000 and a [Slide2] with the id
    // s2, whose effect refers to dissolve with time 1000. A zero refers to quick instead.
    for (const auto& [end, transition] : slides) {
        ++n;
        text += "opt_synchpos" + std::to_string(n) + "=" + std::to_string(end) + "\n";
        sections += "[Slide" + std::to_string(n) + "]\nslideid=s" + std::to_string(n) + "\n" +
                    "object TheEffect:AnEffect\n  ref=" + (transition ? "dissolve" : "quick") +
                    "\n  time=" + std::to_string(transition) + "\nend\n";
    }
    TRef<TFileAccessor> accessor = CreateDiskFileAccessor();
    return MakeRef<TVrxSource>(accessor.get(), ProjectFromText(text + sections).get());
}

// 0..5000 cut, 5000..10000 and 10000..15000 crossfaded in for 1 s, 15000..20000 cut.
TRef<TVrxSource> FourSlides(const std::string& repeat = "stop") {
    return Show(repeat, {{5000, 0}, {10000, 1000}, {15000, 1000}, {20000, 0}});
}

TEST(SlideArithmetic, SlideStartsAreOneMillisecondLateWithoutATransition) {
    TRef<TVrxSource> show = FourSlides();
    // An index below 0 counts as the first slide. Slide 3 (index 2) is crossfaded and starts at
    // 10000 sharp; slide 4 is a cut and starts at 15000 + 1. Index 4 lies behind the last slide
    // and gives the show's length.
    const std::pair<int32_t, int32_t> cases[] = {{-3, 1}, {0, 1}, {1, 5000}, {2, 10000}, {3, 15001}, {4, 20000}};
    for (const auto& [index, start] : cases)
        EXPECT_EQ(SlideStartTime(show.get(), index), start) << index;
    EXPECT_TRUE(IsEndIndex(show.get(), 4));
    // In a repeating show the same index means the first slide of the next round, a cut, hence
    // 20000 + 1.
    EXPECT_FALSE(IsEndIndex(FourSlides("repeat").get(), 4));
    EXPECT_EQ(SlideStartTime(FourSlides("repeat").get(), 4), 20001) << "the End key in a repeating show";
}

TEST(SlideArithmetic, NextSlideTime) {
    TRef<TVrxSource> show = FourSlides();
    struct Case {
        double T;
        bool Paused;
        int32_t Expected;
    };
    // From 0 the next slide begins at 5000; when paused the 1000 of its crossfade is added. From
    // 12000 the target is a cut, so 15001. In the last slide both states lead to the end at 20000.
    const Case cases[] = {
        {0, false, 5000},      {0, true, 6000},       {5000, false, 10000}, {7000, false, 10000},
        {12000, false, 15001}, {16000, false, 20000}, {16000, true, 20000},
    };
    for (const Case& c : cases)
        EXPECT_EQ(NextSlideTime(show.get(), c.T, c.Paused), c.Expected) << c.T << (c.Paused ? " paused" : "");
    EXPECT_EQ(NextSlideTime(FourSlides("repeat").get(), 16000, false), 20001) << "round to the first slide";
}

TEST(SlideArithmetic, PrevSlideTimeGoesToThePreviousSlideAfterItsTransition) {
    TRef<TVrxSource> show = FourSlides();
    // From 10300, in slide 3, the way back leads to slide 2 behind its crossfade, 5000 + 1000.
    // Exactly 15000 already counts as slide 4, so it goes to 10000 + 1000. The first slide has
    // nothing before it and goes to 0.
    const std::pair<double, int32_t> cases[] = {
        {10300, 6000}, {14000, 6000}, {15300, 11000}, {2000, 0}, {6200, 0}, {15000, 11000},
    };
    for (const auto& [t, expected] : cases)
        EXPECT_EQ(PrevSlideTime(show.get(), t), expected) << t;

    // 10400 lies in slide 4. Slide 3 began only 400 ms earlier, at 10000, so the step goes on to
    // slide 2 at 5000.
    TRef<TVrxSource> shortThird = Show("stop", {{5000, 0}, {10000, 0}, {10300, 0}, {15000, 0}});
    EXPECT_EQ(PrevSlideTime(shortThird.get(), 10400), 5000) << "the slide entered 400 ms ago is skipped";
}

TEST(SlideArithmetic, SlidesAreFoundByTheirExactId) {
    TRef<TVrxSource> show = FourSlides();
    // The result counts from 0, letter case matters, and an empty name finds nothing.
    EXPECT_EQ(FindSlideByName(show.get(), u"s3"), 2);
    EXPECT_EQ(FindSlideByName(show.get(), u"S3"), -1);
    EXPECT_EQ(FindSlideByName(show.get(), u""), -1);
}

TEST(CommandLineHelpers, StartPositionFromSlideOrTime) {
    struct Case {
        const char16_t* Line;
        int32_t Start;
        bool IsTime;
    };
    // -slide counts from 1, so 3 becomes index 2; 0 or a word that is no number gives 0. -time is
    // reduced by one, 1500 to 1499, but not below 0. With both given, the slide wins, and the
    // switch name may be in capitals.
    const Case cases[] = {
        {u"show.bin -slide 3", 2, false}, {u"show.bin -time 1500", 1499, true},     {u"show.bin -slide x", 0, false},
        {u"show.bin -slide 0", 0, false}, {u"show.bin -SLIDE 2 -time 9", 1, false}, {u"show.bin", 0, false},
        {u"show.bin -time 0", 0, true},
    };
    for (const Case& c : cases) {
        TRef<TStringList> words = MakeRef<TStringList>();
        TRef<TCommandsStorage> store = MakeRef<TCommandsStorage>();
        ParseCommandLine(c.Line, words.get(), store.get());
        // Set anew for each case, so a true from the previous line cannot carry over.
        bool isTime = false;
        EXPECT_EQ(GetStartPosition(store.get(), isTime), c.Start) << WideToOSText(c.Line);
        EXPECT_EQ(isTime, c.IsTime) << WideToOSText(c.Line);
    }
}

TEST(CommandLineHelpers, RawArgumentsAndSwitchValues) {
    TRef<TStringList> words = MakeRef<TStringList>();
    TRef<TCommandsStorage> store = MakeRef<TCommandsStorage>();
    // Words after a switch are its values, numbered from 0: the quoted name is value 0 and 77 is
    // value 1. Raw arguments are compared with their dash and exact case, whereas switch names
    // ignore case.
    ParseCommandLine(u"player -startup -exename \"my show.bin\" 77", words.get(), store.get());
    EXPECT_TRUE(HasRawArgument(words.get(), u"-startup"));
    EXPECT_FALSE(HasRawArgument(words.get(), u"-STARTUP"));
    WideString value;
    EXPECT_TRUE(GetSwitchValue(store.get(), u"ExeName", 0, value));
    EXPECT_EQ(value, u"my show.bin");
    EXPECT_TRUE(GetSwitchValue(store.get(), u"exename", 1, value));
    EXPECT_EQ(value, u"77");
    EXPECT_FALSE(GetSwitchValue(store.get(), u"exename", 2, value));
    EXPECT_FALSE(GetSwitchValue(store.get(), u"filename", 0, value));
}

TEST(CommandLineHelpers, EnsurePrefix) {
    // The first prefix in the list is added only if the text begins with none of them. The
    // comparison ignores case and leaves the text as typed; an empty text becomes the bare prefix.
    const std::pair<const char16_t*, const char16_t*> web[] = {
        {u"example.org", u"http://example.org"},
        {u"HTTPS://example.org", u"HTTPS://example.org"},
        {u"http://example.org", u"http://example.org"},
        {u"", u"http://"},
    };
    for (const auto& [text, expected] : web)
        EXPECT_EQ(EnsurePrefix({u"http://", u"https://"}, text), expected);
    EXPECT_EQ(EnsurePrefix({u"mailto:"}, u"me@example.org"), u"mailto:me@example.org");
    EXPECT_EQ(EnsurePrefix({u"mailto:"}, u"MailTo:me@example.org"), u"MailTo:me@example.org");
}

TEST(CommandLineHelpers, ResolveShowPath) {
    TempDir dir;
    std::filesystem::create_directories(dir.path("Show.app/Contents/Resources"));
    dir.write("Show.app/Contents/Resources/slideshow.dat", "x");
    std::filesystem::create_directories(dir.path("Empty.app"));
    EXPECT_EQ(ResolveShowPath(dir.wide("Show.app")), dir.wide("Show.app/Contents/Resources/slideshow.dat"));
    // A bundle without slideshow.dat resolves to a .vxshow file beside it, and that file need not
    // exist: the test never creates it. The extension is recognised in capitals too.
    EXPECT_EQ(ResolveShowPath(dir.wide("Empty.APP")), dir.wide("Empty.vxshow"));
    EXPECT_EQ(ResolveShowPath(dir.wide("Show.exe")), dir.wide("Show.exe"));
    EXPECT_EQ(ResolveShowPath(dir.wide("demo.vxshow")), dir.wide("demo.vxshow"));
    EXPECT_EQ(NormalizePathDelimiters(u"shows\\second\\Show.bin"), u"shows/second/Show.bin");
    EXPECT_TRUE(SameFileName(u"/A/Show.BIN", u"/a/show.bin"));
}

} // namespace
