#include "show/VrxEffManager.h"

#include <gtest/gtest.h>

#include <string>

namespace {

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
    EXPECT_EQ(GetClipStartTime(project.get(), u"{C1}"), 9000.5);
    EXPECT_EQ(GetClipStartTime(project.get(), u"{C9}"), -1);
    // Slide 4 lies beyond the slide count.
    EXPECT_EQ(GetClipStartTime(project.get(), u"{C4}"), -1);
    // An empty GUID matches any video outside key points.
    EXPECT_EQ(GetClipStartTime(project.get(), u""), 9000.5);
}

TEST(ClipStartTimeTest, ClipOnTheFirstSlideStartsAtZero) {
    TRef<TIniFile> project =
        Project("[Main]\n[Times]\nopt_slidescount=2000000000\n[Slide1]\nobject v:Video\nClipGUID=x\nend\n");
    EXPECT_EQ(GetClipStartTime(project.get(), u"X"), 0);
}

TEST(ClipStartTimeTest, MissingSectionsGiveMinusOne) {
    const std::string slide = "[Slide1]\nobject v:Video\nend\n";
    EXPECT_EQ(GetClipStartTime(Project("[Times]\nopt_slidescount=1\n" + slide).get(), u""), -1);
    EXPECT_EQ(GetClipStartTime(Project("[Main]\n" + slide).get(), u""), -1);
    EXPECT_EQ(GetClipStartTime(nullptr, u""), -1);
}

TEST(ProjectTreeTest, ContainsVideoClipSkipsKeyPointsAndSearchesOtherObjects) {
    TRef<TIniFile> project = Project(kClipProject);
    EXPECT_FALSE(ContainsVideoClip(project->FindSection(u"Slide2"), u"{C1}"));
    EXPECT_FALSE(ContainsVideoClip(project->FindSection(u"Slide2"), u""));
    EXPECT_TRUE(ContainsVideoClip(project->FindSection(u"Slide3"), u"{C1}"));
    EXPECT_FALSE(ContainsVideoClip(project->FindSection(u"Slide3"), u"{C2}"));
    EXPECT_FALSE(ContainsVideoClip(nullptr, u""));
}

TEST(ProjectTreeTest, FindVideoClipLooksAtDirectChildrenOfTypeVideoClip) {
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
    EXPECT_EQ(TIniItem::GetName(GetRootContainer(first)), u"Stage");

    TIniSection* second = project->FindSection(u"S2");
    TIniObject* made = GetRootContainer(second);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(TIniItem::GetName(made), u"Container");
    EXPECT_EQ(made->Value().View(), "Root");
    EXPECT_EQ(GetRootContainer(second), made);
}

TEST(ProjectTreeTest, TextHelpers) {
    EXPECT_EQ(TextAfterFirstColon(u"a:b:c"), u"b:c");
    EXPECT_EQ(TextAfterFirstColon(u"abc"), u"");
    EXPECT_EQ(TextAfterFirstColon(u":"), u"");
    EXPECT_EQ(MakeObjectPathKey(u"{G}", 12), u"12:{G}");
    EXPECT_EQ(TextAfterFirstColon(MakeObjectPathKey(u"{G}", 3)), u"{G}");

    TCommaList fields;
    fields.ParseWide(u"name:first;id:slide_x:y;id:second;plain", ';');
    EXPECT_EQ(FindFieldValue(fields, u"id"), u"slide_x:y");
    EXPECT_EQ(FindFieldValue(fields, u"name"), u"first");
    EXPECT_EQ(FindFieldValue(fields, u"plain"), u"");
    EXPECT_EQ(FindFieldValue(fields, u"ID"), u"");
}

} // namespace
