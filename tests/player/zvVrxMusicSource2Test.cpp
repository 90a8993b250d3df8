/*
 * Turns small project texts into music sources and checks the play list and the comment length of
 * each slide that come out. ShowText joins the [Main] entries, the slide end times and the slide
 * bodies, with Music and Comment supplying the objects to embed. Source then parses the text into
 * a project, wraps it in a show and builds the music source from that show. The play list is also
 * checked directly, without any project.
 */
#include "player/zvVrxMusicSource2.h"

#include "show/zvVrxFileAccessor2.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace {

// Slides ending at the given times, no transitions; bodies holds the text of some slide sections.
std::string ShowText(const std::vector<int>& ends, const std::string& main,
                     const std::map<int, std::string>& bodies = {}) {
    // The text in main must be empty or end with a newline, or [Times] would be glued to its last
    // line. Ends of {5000, 10000} give opt_slidescount=2, opt_synchpos1=5000 and
    // opt_synchpos2=10000.
    std::string text = "[Main]\n" + main + "[Times]\nopt_slidescount=" + std::to_string(ends.size()) + "\n";
    for (size_t i = 0; i < ends.size(); ++i)
        text += "opt_synchpos" + std::to_string(i + 1) + "=" + std::to_string(ends[i]) + "\n";
    // Slide sections and the keys of bodies count from 1, while SlideInfo counts from 0: body 2 is
    // read back as SlideInfo(1).
    for (int i = 1; i <= int(ends.size()); ++i)
        text += "[Slide" + std::to_string(i) + "]\n" + (bodies.contains(i) ? bodies.at(i) : "");
    return text;
}

std::string Music(int duration, bool repeat) {
    return "object Music:Music\n"
           "  object i:TMusicItem\n"
           "    FileName=song.mp3\n"
           "    Duration=" +
           std::to_string(duration) + "\n  end\n  object o:TMusicOptions\n    IsRepeat=" + (repeat ? "1" : "0") +
           "\n  end\nend\n";
}

std::string Comment(int duration) {
    return "object Music:Music\n  object c:TSoundComment\n    FileName=talk.mp3\n    Duration=" +
           std::to_string(duration) + "\n  end\nend\n";
}

class MusicSourceTest : public testing::Test {
protected:
    TRef<TVrxMusicSource> Source(const std::string& text) {
        // The members keep the project and the show referenced after the return. A second call
        // replaces both, so a test finishes with one result before it builds the next.
        FProject = MakeRef<TIniFile>();
        FProject->LoadFromText(TByteString(text));
        FShow = MakeRef<TVrxSource>(GlobalFileAccessor(), FProject.get());
        return MakeRef<TVrxMusicSource>(FShow.get());
    }

    TRef<TIniFile> FProject;
    TRef<TVrxSource> FShow;
};

TEST(PlayListTest, RepeatsEndToEnd) {
    TPlayList list;
    EXPECT_EQ(list.GetItem(3).FileName, u"");
    list.Append(u"a", 1000);
    list.Append(u"b", 2000);
    EXPECT_EQ(list.End, 3000);
    const TMusicItemInfo third = list.GetItem(2);
    EXPECT_EQ(third.FileName, u"a");
    EXPECT_EQ(third.Start, 3000);
    // Index 5 is the second item of the third round: two rounds of 3000 plus the 1000 of the first
    // item give 7000.
    const TMusicItemInfo sixth = list.GetItem(5);
    EXPECT_EQ(sixth.FileName, u"b");
    EXPECT_EQ(sixth.Start, 7000);
    EXPECT_EQ(sixth.Duration, 2000);
}

TEST_F(MusicSourceTest, SyncModeRepeatsOnlyMusicThatFitsTheShow) {
    struct Case {
        int Duration;
        std::string Sync;
        bool Repeat;
    };
    // In a show of 60000, music of 30000 keeps its repeat under sync mode, but 59900 loses it.
    // With sync mode off the same 59900 repeats.
    for (const Case& c : {Case{30000, "1", true}, Case{59900, "1", false}, Case{59900, "0", true}}) {
        TRef<TVrxMusicSource> source =
            Source(ShowText({60000}, "opt_syncmode=" + c.Sync + "\n" + Music(c.Duration, true)));
        EXPECT_EQ(source->Repeat, c.Repeat) << c.Duration << " sync " << c.Sync;
        EXPECT_EQ(source->PlayList->Repeat, c.Repeat);
        ASSERT_EQ(source->PlayList->Count(), 1);
        EXPECT_EQ(source->PlayList->End, c.Duration);
    }
}

TEST_F(MusicSourceTest, CommentLimitFollowsFullyPlaySound) {
    const std::map<int, std::string> slides{{2, Comment(30000)}, {5, Comment(1000)}};
    const std::vector<int> ends{5000, 10000, 15000, 20000, 25000};
    TRef<TVrxMusicSource> cut = Source(ShowText(ends, "", slides));
    ASSERT_EQ(cut->SlideInfoCount(), 5);
    // Slide 2 lasts from 5000 to 10000, so its comment of 30000 is cut to 5000. The comment of
    // 1000 on slide 5 is shorter than its slide and keeps its length.
    EXPECT_EQ(cut->SlideInfo(1)->CommentLength, 5000);
    EXPECT_TRUE(cut->SlideInfo(0)->Comment.empty());
    EXPECT_EQ(cut->SlideInfo(4)->CommentLength, 1000);

    TRef<TVrxMusicSource> full = Source(ShowText(ends, "opt_fullyplaysound=1\n", slides));
    // The next comment belongs to slide 5, which starts at 20000, so 20000 - 5000 = 15000 remain.
    EXPECT_EQ(full->SlideInfo(1)->CommentLength, 15000); // until the end of slide 4
    EXPECT_EQ(full->SlideInfo(1)->Timing.Start, 5000);
}

TEST_F(MusicSourceTest, DisabledMusicBuildsNothing) {
    TRef<TVrxMusicSource> source =
        Source(ShowText({5000}, "object Music:Music\n  music_disable=1\nend\n", {{1, Comment(3000)}}));
    EXPECT_FALSE(source->Enabled);
    EXPECT_EQ(source->SlideInfoCount(), 0);
    EXPECT_EQ(source->PlayList->Count(), 0);
}

} // namespace
