/*
 * Checks the producer that turns a project into slides and dialogs, and the cache that holds the
 * slides around the current time. Each test writes a small show as text, from which the fixture
 * builds a source, a producer set up for a window and, where needed, a cache on top of it. Cache
 * tests call Update with show times and compare the slide numbers held. Number -1 is the empty
 * slide before the show, and numbers run on past the last slide when the show repeats.
 */
#include "show/zvVrxSlideUtils3.h"

#include "base/zvIni.h"
#include "show/zvVrxFileAccessor2.h"
#include "tests/common/BmpWriter.h"
#include "tests/common/TempDir.h"
#include "tests/show/RecordingDrawer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The name also serves as the GUID, so objects of the same name share one. Nested blocks such as
// key frames are passed in the body, ahead of the closing end.
std::string Object(const std::string& name, const std::string& type, const std::string& body) {
    return "object " + name + ":" + type + "\nGUID={" + name + "}\n" + body + "end\n";
}

// Slides ending at the given times, every transition 1000 ms, each slide holding the objects.
std::string Show(const std::vector<int>& ends, const std::string& objects = "", const std::string& main = "") {
    // The extra main keys go in before the transition block, so that they belong to the section
    // and not to a block inside it.
    std::string text = "[Main]\nopt_repeat=repeat\nopt_scr_width=800\nopt_scr_height=450\n" + main +
                       "object TheEffect:AnEffect\n  time=1000\n  object d:dissolve\n    stdidx=2\n    checked=1\n"
                       "  end\nend\n[Times]\nopt_slidescount=" +
                       std::to_string(ends.size()) + "\n";
    // Position 1 is the end of slide 0 and the start of slide 1. Position 0 is left out because
    // the first slide starts at 0 anyway.
    for (size_t i = 0; i < ends.size(); ++i)
        text += "opt_synchpos" + std::to_string(i + 1) + "=" + std::to_string(ends[i]) + "\n";
    // Sections are numbered from 1 while slides are counted from 0, so slide 0 is read from
    // [Slide1].
    for (size_t i = 0; i < ends.size(); ++i)
        text += "[Slide" + std::to_string(i + 1) + "]\n" +
                Object("Container", "Root", "object :KeyPoint\nTime=0\nend\n" + objects);
    return text;
}

class SlideProducerTest : public testing::Test {
protected:
    // Each call replaces the project, the source and the producer, so a pointer from an earlier
    // call must not be used afterwards. The producer shares the fixture's Timing, through which a
    // test sets the current time.
    TSlideProducer* Producer(const std::string& text, TSize window = {1600, 900}) {
        FProject = MakeRef<TIniFile>();
        FProject->LoadFromText(TByteString(text));
        FSource = MakeRef<TVrxSource>(CreateDiskFileAccessor().get(), FProject.get());
        FProducer = MakeRef<TSlideProducer>(FSource.get(), TVrxSlideHost::TEffectResourceProc{}, nullptr);
        FProducer->CurrentTiming = Timing;
        FProducer->Configure(window, false, 100, 100);
        return FProducer.get();
    }
    TSlideCache* Cache(const std::string& text) {
        FCache = MakeRef<TSlideCache>(Producer(text), 3);
        return FCache.get();
    }
    std::vector<int32_t> Held() const {
        std::vector<int32_t> result;
        for (int32_t i = 0; i < FCache->Count(); ++i)
            result.push_back(FCache->Container(i)->SlideIndex);
        return result;
    }
    // Updates until nothing more is built.
    void Fill(double t) {
        // Update returns true while it still has something to build. Three slides and the call
        // that returns false make four; the limit keeps a cache that never settles from hanging
        // the test.
        for (int i = 0; i < 4 && FCache->Update(t); ++i) {
        }
    }

    TRef<TTiming> Timing = MakeRef<TTiming>();
    TempDir Dir;

private:
    TRef<TIniFile> FProject;
    TRef<TVrxSource> FSource;
    TRef<TSlideProducer> FProducer;
    TRef<TSlideCache> FCache;
};

TEST_F(SlideProducerTest, SlideSizeInTheWindow) {
    struct Case {
        TSize Window, Design;
        bool Cover, Fixed;
        TSize Expected;
    };
    // Without Cover the design is fitted into the window, with Cover it fills it: 1920 x 1080 in
    // 1920 x 1200 is scaled by 1200 / 1080, giving 2133 x 1200. Fixed only allows shrinking: 1280
    // / 1920 turns 1080 into 720.
    const Case cases[] = {
        {{1920, 1080}, {1920, 1080}, false, false, {1920, 1080}},
        {{1920, 1200}, {1920, 1080}, false, false, {1920, 1080}},
        {{1920, 1200}, {1920, 1080}, true, false, {2133, 1200}}, // odd and wider than the window: kept
        {{1280, 720}, {1001, 720}, false, false, {1002, 720}},   // odd sides smaller than the window grow
        {{1280, 720}, {1280, 601}, false, false, {1280, 602}},
        {{1001, 720}, {1001, 720}, false, false, {1001, 720}}, // as wide as the window: kept
        {{1280, 1024}, {1920, 1080}, false, true, {1280, 720}},
        {{2560, 1440}, {1920, 1080}, false, true, {1920, 1080}}, // never enlarged
        {{0, 0}, {1920, 1080}, false, false, {0, 0}},
    };
    for (const Case& c : cases) {
        const std::string main = "opt_scr_width=" + std::to_string(c.Design.Width) +
                                 "\nopt_scr_height=" + std::to_string(c.Design.Height) +
                                 "\nopt_scr_fullfixedsize=" + (c.Fixed ? "1" : "0") + "\n";
        TSlideProducer* producer = Producer("[Main]\n" + main + "[Times]\nopt_slidescount=1\nopt_synchpos1=1000\n");
        // The fixture has already configured its default window; this second call has to replace
        // the size worked out for it.
        producer->Configure(c.Window, c.Cover, 100, 100);
        EXPECT_EQ(producer->SlideSize().Width, c.Expected.Width) << c.Window.Width << "x" << c.Window.Height;
        EXPECT_EQ(producer->SlideSize().Height, c.Expected.Height) << c.Window.Width << "x" << c.Window.Height;
    }
}

TEST_F(SlideProducerTest, CacheBuildsAroundTheTimeOneSlidePerUpdate) {
    TSlideCache* cache = Cache(Show({4000, 9000, 12000, 20000}));
    // The empty slide is built first, since at time 0 the first slide is still coming in over it.
    EXPECT_TRUE(cache->Update(0));
    EXPECT_EQ(Held(), (std::vector<int32_t>{-1}));
    EXPECT_TRUE(cache->Update(0));
    EXPECT_TRUE(cache->Update(0));
    EXPECT_EQ(Held(), (std::vector<int32_t>{-1, 0, 1}));
    EXPECT_FALSE(cache->Update(0));
    // Past the first transition the empty slide goes.
    EXPECT_TRUE(cache->Update(1500));
    EXPECT_EQ(Held(), (std::vector<int32_t>{0, 1, 2}));
    EXPECT_LT(cache->Container(0)->Slide->Background().Color1, 0x1000000u);
}

TEST_F(SlideProducerTest, MovingOnDropsTheSlideBehindAndBuildsTheNext) {
    // Slide i shows from 2000 i to 2000 (i + 1) and until 1000 ms later.
    TSlideCache* cache = Cache(Show({2000, 4000, 6000, 8000, 10000, 12000, 14000, 16000, 18000, 20000}));
    // 11500 lies in slide 5, which runs from 10000 to 12000. Slide 4 was visible until 11000 and
    // is no longer held.
    Fill(11500);
    ASSERT_EQ(Held(), (std::vector<int32_t>{5, 6, 7}));
    // Slide 5 was visible until 13000, so one Update both drops it and builds slide 8.
    EXPECT_TRUE(cache->Update(13500));
    EXPECT_EQ(Held(), (std::vector<int32_t>{6, 7, 8}));
    // Looping: past the end come the slides of the next pass, offset by the show length.
    Fill(21500);
    EXPECT_EQ(Held(), (std::vector<int32_t>{10, 11, 12}));
    // Slide 10 is slide 0 of the second pass: the container's number runs on, while the slide
    // itself keeps its index in the project.
    EXPECT_EQ(cache->Container(0)->LoopOffset, 20000);
    EXPECT_EQ(cache->Container(0)->Slide->GetSlideIndex(), 0);
}

TEST_F(SlideProducerTest, ShowWithoutLengthEndsTheSearch) {
    // Without positions the show has no length, so no further pass would ever reach 5000. The
    // cache has to stop looking and settle with at least one slide.
    TSlideCache* cache = Cache("[Main]\n[Times]\nopt_slidescount=2\n[Slide1]\n[Slide2]\n");
    Fill(5000);
    EXPECT_FALSE(cache->Update(5000));
    EXPECT_GE(cache->Count(), 1);
}

TEST_F(SlideProducerTest, ShowWithoutSlidesIsRefused) {
    TSlideProducer* producer = Producer("[Main]\n[Times]\nopt_slidescount=0\n");
    EXPECT_ANY_THROW(producer->MakeContainer(0));
    // The empty slide before the show needs no slide.
    TRef<TDrawContainer> before = producer->MakeContainer(-1);
    ASSERT_TRUE(before->Slide);
    EXPECT_LT(before->Slide->GetSlideTime(kSlideStart), 0);
}

TEST_F(SlideProducerTest, DialogsAreFoundByHelpFlagAndName) {
    const std::string root = Object("Container", "Root", "object :KeyPoint\nTime=0\nend\n");
    // "help" is found through the flag help=1, which only the second dialog has. "Intro" and
    // "Quiz" go through the custom_dialog keys to the section of the same number, and "Other" is
    // matched with the section name itself.
    TSlideProducer* producer =
        Producer("[Main]\nopt_customdialogscount=2\ncustom_dialog1=Quiz\ncustom_dialog2=Intro\n[Times]\n"
                 "opt_slidescount=1\nopt_synchpos1=1000\n[Slide1]\n[dialog_1_]\nhelp=0\n" +
                 root + "[dialog_2_]\nhelp=1\nDialogPause=0\n" + root + "[dialog_Other]\n" + root);
    struct Case {
        const char16_t* Name;
        const char* Section; // nil: no dialog
    };
    for (const Case& c : {Case{u"help", "dialog_2_"}, Case{u"Intro", "dialog_2_"}, Case{u"Quiz", "dialog_1_"},
                          Case{u"Other", "dialog_Other"}, Case{u"Missing", nullptr}}) {
        TRef<TVrxDialog> dialog = producer->MakeDialog(c.Name);
        if (!c.Section) {
            EXPECT_FALSE(dialog);
            continue;
        }
        ASSERT_TRUE(dialog) << c.Section;
        EXPECT_EQ(dialog->Name().View(), c.Section);
        // A new dialog starts fully transparent.
        EXPECT_EQ(dialog->GetOpacityScale(), 0);
    }
    EXPECT_FALSE(producer->MakeDialog(u"Intro")->Pause);
}

TEST_F(SlideProducerTest, ProducedSlidesDrawTheirObjects) {
    Dir.write("pic.bmp", MakeBmp24(64, 36, [](int32_t, int32_t) { return BmpPixel{200, 100, 50}; }));
    const std::string objects =
        Object("P", "Image", "ImageName=" + Dir.path("pic.bmp") + "\nobject :KeyPoint\nTime=0\nend\n") +
        Object("B", "Box", "Size=100,50\nobject :KeyPoint\nTime=0\nend\n") +
        Object("T", "Text", "Text=Slide <%SlideIndex%>\nShadowEnable=0\nobject :KeyPoint\nTime=0\nend\n");
    TSlideCache* cache = Cache(Show({4000, 9000, 12000}, objects));
    int drawn = 0;
    for (double t : {2000.0, 6000.0, 10500.0}) {
        // Set before Fill, so that slides built now already find the current time in the shared
        // timing.
        Timing->Time = t;
        Fill(t);
        for (int32_t i = 0; i < cache->Count(); ++i) {
            TDrawContainer* container = cache->Container(i);
            // The empty slide before the show has none of the objects checked below.
            if (container->SlideIndex < 0)
                continue;
            ASSERT_TRUE(container->Slide) << container->SlideIndex;
            container->SetTime(t);
            RecordingDrawer drawer;
            container->Slide->PrepareDevice(&drawer);
            drawer.DrawItem(container->Slide.get());
            // Each slide held is prepared and drawn, but its calls are checked only between its
            // start and the end of its outgoing transition.
            if (t < container->SlideTiming.Start || t > container->SlideTiming.VisibleUntil)
                continue;
            ++drawn;
            // The picture and the text, numbered by its slide.
            const auto pictures = drawer.Of("DrawImage3D");
            // One is the image and one the text; ShadowEnable=0 keeps a shadow picture from
            // joining them.
            ASSERT_EQ(pictures.size(), 2u) << t << " " << container->SlideIndex;
            const WideString key = pictures[1].Image->Params.Name;
            EXPECT_NE(key.find(u"lide " + IntToStr(container->SlideIndex + 1)), WideString::npos) << t; // case marked
            // The background and the box.
            EXPECT_EQ(drawer.Of("DrawFilledQuad3D").size(), 2u) << t << " " << container->SlideIndex;
        }
    }
    // 2000, 6000 and 10500 fall in slides 0, 1 and 2. One visible slide at each time is the least,
    // or the checks above would have been skipped.
    EXPECT_GE(drawn, 3);
}

} // namespace
