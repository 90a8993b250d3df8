/*
 * Checks a slide from loading to drawing: its times, background, object tree, measured sizes,
 * transition filter, shared video wrappers and mouse handling. Most tests write a project as text,
 * load it through the fixture into a new slide, set a show time and then read the slide's state or
 * the calls a recording drawer has noted. The host asks the fixture for the slide size and the
 * camera through callbacks. Drawing and mouse input come after SetTimeAndLayout, which puts the
 * objects in place for that time.
 */
#include "show/zvVrxSlide.h"

#include "show/VrxVideoObject.h"

#include "show/zvVrxButton.h"
#include "show/zvVrxText.h"

#include "base/zvIni.h"
#include "base/zvUTF8.h"
#include "tests/common/BmpWriter.h"
#include "tests/common/TempDir.h"
#include "tests/imaging/JpegTestUtils.h"
#include "tests/show/ButtonStyle.h"
#include "tests/show/ObjectTreeFixture.h"

#include <gtest/gtest.h>

namespace {

// Slide i runs from position i to position i + 1: slide 1, which Load takes by default, runs from
// 1000 to 4000. Position 3, numbered like the count, is the end of slide 2.
const std::string kTimes = "[Times]\nopt_slidescount=3\nopt_synchpos0=500\nopt_synchpos1=1000\nopt_synchpos2=4000\n"
                           "opt_synchpos3=9000\n";

class SlideTest : public ObjectTreeTest {
protected:
    // The callbacks capture the fixture and read its members when they are called, so a test may
    // change Camera after its slide is loaded and the next layout sees the new value.
    SlideTest() {
        Host = MakeRef<TVrxSlideHost>(
            CreateDiskFileAccessor().get(), true, Dir.wide() + u"/", [this] { return SlideSize; },
            [this](TViewRecord& view) { view.Camera = Camera; }, [](const WideString&) { return nullptr; },
            TVrxSlideHost::TEffectResourceProc{});
    }
    // Loads slide index from the project text (sections "Main", "Slide" and "Times") as an
    // 800 x 450 slide at scale 100.
    TVrxSlide* Load(const std::string& project, int32_t index = 1, double in = 1000, double out = 1000,
                    bool copy = false) {
        // Each call replaces the sections of File and lets go of the previous slide, so pointers
        // to that slide or its children must not be used after it.
        File->LoadFromText(TByteString(project));
        Slide.Reset(New<TVrxSlide>(Host.get(), 0));
        Slide->SetSize(800, 450);
        // Many projects here have no [Main] section; whatever FindSection returns for it is passed
        // on unchanged.
        Slide->Load(File->FindSection(u"Main"), File->FindSection(u"Slide"), File->FindSection(u"Times"), copy, index,
                    in, out, false);
        return Slide.get();
    }
    // The keys stand before the Root block, so they belong to the section itself. The objects go
    // inside the block after its key frame at time 0.
    static std::string SlideSection(const std::string& keys, const std::string& objects = "") {
        return "[Slide]\n" + keys + Block("Container", "Root", KeyPoint("Time=0\n") + objects);
    }
    // Takes a time of the whole show, not of the slide: with kTimes, 1000 is the very start of
    // slide 1, its local time 0.
    std::vector<TRecordedDraw> DrawAt(double t) {
        Slide->SetTimeAndLayout(t, true);
        RecordingDrawer drawer;
        drawer.DrawItem(Slide.get());
        return drawer.Calls;
    }

    TRef<TIniFile> File = MakeRef<TIniFile>();
    TRef<TVrxSlide> Slide;
    TempDir Dir;
};

TEST_F(SlideTest, TimesComeFromTheSynchPositions) {
    // Index 3 equals the slide count and gets 9000 for both its start and its end. Indices further
    // out, such as 5 or -1, get 0 for both.
    struct Case {
        int32_t Index;
        double Start, End;
    };
    // Slide 0 starts at 0 whatever its key says; the last ends at the key of number count.
    for (const Case& c : {Case{0, 0, 1000}, Case{1, 1000, 4000}, Case{2, 4000, 9000}, Case{3, 9000, 9000},
                          Case{5, 0, 0}, Case{-1, 0, 0}}) {
        // The incoming 300 and outgoing 700 differ so that swapping them would show: for slide 1
        // the incoming phase ends at 1000 + 300 = 1300 and the outgoing one at 4000 + 700 = 4700.
        TVrxSlide* slide = Load(kTimes + SlideSection(""), c.Index, 300, 700);
        EXPECT_EQ(slide->GetSlideTime(kSlideStart), c.Start) << c.Index;
        EXPECT_EQ(slide->GetSlideTime(kSlideEnd), c.End) << c.Index;
        EXPECT_EQ(slide->GetSlideTime(kSlideInEnd), c.Start + 300) << c.Index;
        EXPECT_EQ(slide->GetSlideTime(kSlideOutEnd), c.End + 700) << c.Index;
    }
}

TEST_F(SlideTest, ScaleModeRescalesAuthoredKeyFrameTimes) {
    // Real length 11000 + outgoing 1000 against an authored 5000 + 1000: times double.
    const std::string times = "[Times]\nopt_slidescount=2\nopt_synchpos1=1000\nopt_synchpos2=12000\n";
    const std::string objects = Block("B", "Box", "Size=10,10\n" + KeyPoint("Time=0\n") + KeyPoint("Time=2500\n"));
    // In the first case the factor is 12000 / 6000 = 2, which takes the key frame from 2500 to
    // 5000. Mode 0 leaves it alone whatever ScaleTimes says, and so does an authored length of 0,
    // which offers nothing to divide by.
    for (const auto& [keys, expected] : {std::pair{"ScaleMode=1\nScaleTimes=5000,1000,1000\n", 5000.0},
                                         std::pair{"ScaleMode=0\nScaleTimes=5000,1000,1000\n", 2500.0},
                                         std::pair{"ScaleMode=1\nScaleTimes=0,1000,0\n", 2500.0}}) {
        TVrxSlide* slide = Load(times + SlideSection(keys, objects), 1, 1000, 1000);
        ASSERT_EQ(slide->ChildCount(), 1);
        EXPECT_EQ(slide->Child(0)->Props()->KeyFrame(1)->Time(), expected) << keys;
    }
}

TEST_F(SlideTest, BackgroundKeysAndTheShowDefault) {
    struct Case {
        std::string Project;
        uint8_t Kind;
        uint32_t Color1, Color2;
    };
    // A colour is a number, decimal or hexadecimal after $, that fills the low 24 bits of the fill
    // colour while the high byte is set to FF: 16711680 is 0xFF0000 and becomes 0xFFFF0000. A
    // gradient without bcolor2 ends in black.
    const Case cases[] = {
        {SlideSection("bstyle=1\nbcolor=16711680\n"), kFillSolid, 0xFFFF0000, 0xFFFF0000},
        {SlideSection("bstyle=3\nbcolorstyle=1\nbcolor1=$00FF00\nbcolor2=$0000FF\n"), kFillVGradient, 0xFF00FF00,
         0xFF0000FF},
        {SlideSection("bstyle=3\nbcolorstyle=2\nbcolor1=255\n"), kFillHGradient, 0xFF0000FF, 0xFF000000},
        // No style of its own: the show's default.
        {"[Main]\nopt_bstyle=1\nopt_bcolor=$123456\n" + SlideSection("bstyle=0\nbcolor=$FFFFFF\n"), kFillSolid,
         0xFF123456, 0xFF123456},
        {SlideSection(""), kFillSolid, 0xFF000000, 0xFF000000},
    };
    for (const Case& c : cases) {
        Load(kTimes + c.Project);
        const auto calls = DrawAt(1000);
        // These slides hold no objects, so the background must be the single call.
        ASSERT_EQ(calls.size(), 1u) << c.Project;
        EXPECT_EQ(calls[0].Fill.Kind, c.Kind) << c.Project;
        EXPECT_EQ(calls[0].Fill.Color1, c.Color1) << c.Project;
        EXPECT_EQ(calls[0].Fill.Color2, c.Color2) << c.Project;
        // The quad covers the slide and 2 units more on every side.
        EXPECT_NEAR(calls[0].AxisX.X, 804, 0.01) << c.Project;
    }
}

TEST_F(SlideTest, BackgroundPictureIsHalvedWhileTwiceItsDrawnSize) {
    // At size 100 the picture is drawn 800 wide: 3200 is halved to 1600 and, still twice as wide,
    // to 800, where it stops. 1599 is one short of 2 x 800 and stays whole. Size 50 draws it 400
    // wide and allows one more halving, and size 0 behaves like 100.
    struct Case {
        int32_t Width, Height;
        std::string Size;
        int32_t Expected; // width of the picture drawn
    };
    // The slide is 800 x 450: a 4:3 picture covers its width.
    for (const Case& c : {Case{3200, 2400, "100", 800}, Case{1599, 1199, "100", 1599}, Case{3200, 2400, "0", 800},
                          Case{3200, 2400, "50", 400}}) {
        // The cases share one file name, so each new slide has to take up the file as it is now
        // and not a picture left from the case before.
        Dir.write("bg.bmp", MakeBmp24(c.Width, c.Height, [](int32_t, int32_t) { return BmpPixel{10, 20, 30}; }));
        Load(kTimes + SlideSection("bstyle=2\nbfn=" + Dir.path("bg.bmp") + "\nbsize=" + c.Size + "\n"));
        EXPECT_EQ(Slide->Background().Style, kBackgroundImage);
        const auto calls = DrawAt(1000);
        ASSERT_FALSE(calls.empty());
        EXPECT_EQ(calls[0].Call, "DrawImage3D");
        EXPECT_EQ(calls[0].Image->Params.Width, c.Expected) << c.Width << " " << c.Size;
    }
}

TEST_F(SlideTest, TheObjectTreeIsTheBlockOfTypeRoot) {
    // Sections as other tools write them: the tree is found by its type, in any letter case, and
    // neither a block named "Root" nor the transition block before it is taken for it.
    const std::string box = "object B:Box\nGUID={B}\nSize=100,50\nobject :KeyPoint\nTime=0\nend\nend\n";
    const std::string cases[] = {
        "[Slide]\nobject TheEffect:AnEffect\ntime=1000\nend\nobject Container:Root\nobject :KeyPoint\nTime=0\n"
        "end\n" +
            box + "end\n",
        "[Slide]\nobject Root:Frame\nend\nobject STAGE:root\nobject :KeyPoint\nTime=0\nend\n" + box + "end\n",
    };
    for (const std::string& section : cases) {
        Load(kTimes + section);
        ASSERT_EQ(Slide->ChildCount(), 1) << section;
        const auto calls = DrawAt(1000);
        ASSERT_EQ(calls.size(), 2u) << section; // the background, then the box
        EXPECT_EQ(calls[1].Call, "DrawFilledQuad3D") << section;
    }
    // Without such a block the slide shows its background only.
    Load(kTimes + "[Slide]\nobject Root:Frame\n" + box + "end\n");
    EXPECT_EQ(Slide->ChildCount(), 0);
}

// A JPEG whose header reads but whose second scan names a component the frame lacks: it fails
// when its pixels are decoded.
TEST_F(SlideTest, ABackgroundThatFailsToDecodeShowsItsPlaceholderUntilTheSlideIsLoadedAgain) {
    JpegFixture fixture;
    // Progressive coding spreads the picture over several scans, so the header and the first scan
    // can stay intact while a later one is damaged.
    fixture.Progressive = true;
    const std::vector<uint8_t> good = MakeJpeg(fixture);
    std::vector<uint8_t> damaged = good;
    // 0xDA marks the start of a scan. The search for the second one begins two bytes on, past the
    // marker already found.
    const long second = FindMarker(damaged, 0xDA, size_t(FindMarker(damaged, 0xDA) + 2));
    ASSERT_GT(second, 0);
    // From the marker on come two bytes of marker, two of length and one with the number of
    // components, so offset 5 holds the id of the scan's first component.
    damaged[size_t(second + 5)] = 0x77;
    auto write = [&](const std::vector<uint8_t>& bytes) {
        Dir.write("bg.jpg", std::string(bytes.begin(), bytes.end()));
    };
    // Gives -1 when the first call is not a picture, so a plain background cannot be mistaken for
    // a placeholder of some width.
    auto drawnWidth = [&](double t) {
        const auto calls = DrawAt(t);
        return calls.empty() || calls[0].Call != "DrawImage3D" ? -1 : calls[0].Image->Params.Width;
    };
    write(damaged);
    const std::string project = kTimes + SlideSection("bstyle=2\nbfn=" + Dir.path("bg.jpg") + "\n");
    Load(project);
    const int32_t placeholder = drawnWidth(1000);
    EXPECT_GT(placeholder, 0);
    // The widths must differ, since the checks below tell the placeholder from the real picture by
    // width alone.
    EXPECT_NE(placeholder, fixture.Width);
    // Mended on disk, the picture stays the failed one for this slide: it is not read again.
    write(good);
    EXPECT_EQ(drawnWidth(1100), placeholder);
    Load(project);
    EXPECT_EQ(drawnWidth(1000), fixture.Width);
}

TEST_F(SlideTest, DepthFactorFollowsTheCamera) {
    Load(kTimes + SlideSection(""));
    Camera = {0, 0, -900};
    Slide->SetTimeAndLayout(1000, true);
    // With the camera 900 away the factor is about 1.1547 and grows in step with the distance. The
    // camera is changed before the layout, because the slide takes it over there.
    EXPECT_NEAR(Slide->GetDepthFactor(), 900 * 0.57735 / 450, 1e-4);
    Camera = {0, 0, 0};
    Slide->SetTimeAndLayout(1001, true);
    // At distance 0 the same formula would give 0; the default factor is used instead.
    EXPECT_FLOAT_EQ(Slide->GetDepthFactor(), kDefaultDepthFactor);
}

TEST_F(SlideTest, PreloadMeasuresTheLargestSizeOverTheKeyFrames) {
    const std::string objects =
        Block("B", "Box", "Size=100,50\n" + KeyPoint("Time=0\nScaleX=100\n") + KeyPoint("Time=2000\nScaleX=300\n"));
    Load(kTimes + SlideSection("", objects));
    Slide->SetTimeAndLayout(1000, true);
    EXPECT_TRUE(Slide->Preloaded());
    // Fitted into the slide the box is 800 x 400 at scale 100.
    TVrxObject* box = Slide->Child(0);
    // The widest moment is the second key frame: 800 x 300 % = 2400. The slide stands at its
    // start, so the preload has to visit later key frames to find it. No key frame scales the
    // height, which stays at 400.
    EXPECT_NEAR(box->LargestWidth, 2400, 0.5);
    EXPECT_NEAR(box->LargestHeight, 400, 0.5);
    EXPECT_NEAR(box->LargestPixelSize.X, 2400, 0.5);
    // The time in force before the preload is back.
    EXPECT_DOUBLE_EQ(Slide->LocalTime(), 0);
}

TEST_F(SlideTest, ACopyingLoadKeepsItsOwnSections) {
    Load(kTimes + SlideSection("", Block("B", "Box", "Size=100,50\n" + KeyPoint("Time=0\n"))), 1, 1000, 1000, true);
    File->LoadFromText(TByteString("")); // the project's sections are gone
    // BuildChildren reads the sections once more, here after the project text was emptied. It can
    // only find the box because the load, with its copy argument true, kept sections of its own.
    Slide->BuildChildren();
    ASSERT_EQ(Slide->ChildCount(), 1);
    EXPECT_EQ(Slide->Child(0)->Name().View(), "B");
    EXPECT_DOUBLE_EQ(Slide->GetSlideTime(kSlideStart), 1000);
}

TEST_F(SlideTest, ARemeasureRendersTextsAgainAtTheirNewSize) {
    Load(kTimes + SlideSection("", Block("T", "Text", "Text=Hello\n" + KeyPoint("Time=0\nScaleY=50\n"))));
    Slide->SetTimeAndLayout(1000, true);
    auto* text = static_cast<TVrxText*>(Slide->Child(0));
    const double before = text->RasterScale();
    ASSERT_GT(before, 0);
    Slide->SetSize(1600, 900);
    // The first SetTimeAndLayout has already preloaded the slide, so true is needed to have it
    // measured again. Both sides have doubled, and the raster scale of the text must double with
    // them.
    Slide->Preload(true);
    Slide->SetTimeAndLayout(1001, true);
    EXPECT_NEAR(text->RasterScale(), 2 * before, 1e-6 * before);
    // Measuring again at an unchanged size renders nothing new.
    const WideString key = text->TextKey();
    Slide->Preload(true);
    Slide->SetTimeAndLayout(1002, true);
    EXPECT_EQ(text->TextKey(), key);
}

// A slide-backed transition filter that counts what the slide asks of it.
class CountingEffectFilter : public TSlideEffFilter {
public:
    int Prepared = 0;
    TDrawItem* EffectSlide() override { return nullptr; }
    void BindEffectImages(TDrawerEffecter*) override {}
    void UnbindEffectImages() override {}
    void PrepareDevice(TDeviceDrawer*) override { ++Prepared; }
    void SetProgress(float) override {}
    void SetSlides(TDrawItem*, TDrawItem*) override {}
};

// Hands out the one filter it owns and counts how often it is asked. It keeps its own reference,
// so the filter's counter stays readable for as long as the transition lives.
class CountingTransition : public TVrxFilter {
public:
    int Made = 0;
    TRef<CountingEffectFilter> Filter = MakeRef<CountingEffectFilter>();
    TRef<TDrawFilter> MakeFilter(const TRect&, TDrawItem*, bool) override {
        ++Made;
        return TRef<TDrawFilter>::Share(Filter.get());
    }
};

TEST_F(SlideTest, PreparingASlideMakesItsCustomTransitionOnceAndPreparesItsEffectSlide) {
    Load(kTimes + SlideSection(""));
    auto transition = MakeRef<CountingTransition>();
    transition->Effect = MakeRef<TVrxEffect>(kEffectCustom);
    // Taken before the move, which leaves the local reference empty; from then on the slide keeps
    // the transition alive.
    CountingTransition* counting = transition.get();
    Slide->SetTransition(std::move(transition));
    RecordingDrawer drawer;
    Slide->PrepareDevice(&drawer);
    Slide->PrepareDevice(&drawer); // prepared on this drawer already
    EXPECT_EQ(counting->Made, 1);
    EXPECT_EQ(counting->Filter->Prepared, 1);
    // Releasing ends the prepared state for this drawer, so the next PrepareDevice reaches the
    // filter a second time, yet no second filter is made.
    Slide->ReleaseDeviceResources(&drawer);
    Slide->PrepareDevice(&drawer);
    EXPECT_EQ(counting->Made, 1) << "the filter is kept";
    EXPECT_EQ(counting->Filter->Prepared, 2);

    // Other kinds leave their filter to the drawer.
    auto dissolve = MakeRef<CountingTransition>();
    dissolve->Effect = MakeRef<TVrxEffect>(kEffectDissolve);
    CountingTransition* plain = dissolve.get();
    // The slide gives up the first transition here, so counting must not be used after this line.
    Slide->SetTransition(std::move(dissolve));
    // Without the release the slide could still count as prepared on this drawer, and a count of 0
    // would prove nothing.
    Slide->ReleaseDeviceResources(&drawer);
    Slide->PrepareDevice(&drawer);
    EXPECT_EQ(plain->Made, 0);
}

TEST_F(SlideTest, VideosShareTheirWrapperWithinOnePassThroughTheShow) {
    File->LoadFromText(TByteString(kTimes + SlideSection("", Block("V", "Video", KeyPoint("Time=0\n")))));
    // Loads the same slide from the same text for a given pass through the show; the pass number
    // is the only thing that differs.
    auto loaded = [&](int32_t loop) {
        TRef<TVrxSlide> slide(New<TVrxSlide>(Host.get(), loop));
        slide->SetSize(800, 450);
        slide->Load(File->FindSection(u"Main"), File->FindSection(u"Slide"), File->FindSection(u"Times"), false, 1,
                    1000, 1000, false);
        return slide;
    };
    // All three slides live until the end of the test, so comparing wrapper addresses cannot be
    // upset by memory freed and used again.
    TRef<TVrxSlide> first = loaded(2), again = loaded(2), later = loaded(3);
    auto* video = dynamic_cast<TVrxVideo*>(first->Child(0));
    ASSERT_NE(video, nullptr);
    // The name joins the pass number and the object's id. That is why a second slide of pass 2
    // finds the same wrapper and a slide of pass 3 gets another.
    EXPECT_EQ(video->Wrapper()->Name(), u"2:{V}");
    EXPECT_EQ(static_cast<TVrxVideo*>(again->Child(0))->Wrapper(), video->Wrapper());
    EXPECT_NE(static_cast<TVrxVideo*>(later->Child(0))->Wrapper(), video->Wrapper());
}

TEST_F(SlideTest, ClickOnAnObjectReturnsItsActionOnce) {
    Load(kTimes + SlideSection("", Block("B", "Box", "Size=100,100\nAction=pause\n" + KeyPoint("Time=0\n"))));
    Slide->SetTimeAndLayout(1500, true);
    WideString action;
    // With Ctrl held nothing reacts.
    EXPECT_EQ(Slide->MouseEvent(16 | 8, 0, 0, kMouseDown, kMouseLeft, action, true), nullptr);
    // With the last argument false the press finds nothing either, though the point lies on the
    // box.
    EXPECT_EQ(Slide->MouseEvent(kShiftLeftHeld, 0, 0, kMouseDown, kMouseLeft, action, false), nullptr);
    // The press hits the box but leaves the action empty; the action comes with the release over
    // the same object.
    TVrxObject* box = Slide->MouseEvent(kShiftLeftHeld, 0, 0, kMouseDown, kMouseLeft, action, true);
    ASSERT_EQ(box, Slide->Child(0));
    EXPECT_TRUE(action.empty());
    EXPECT_EQ(Slide->MouseEvent(0, 0, 0, kMouseUp, kMouseLeft, action, true), box);
    EXPECT_EQ(action, u"pause");
    // No press came before this release. The action is emptied as well, although the variable
    // still held the text of the last call.
    Slide->MouseEvent(0, 0, 0, kMouseUp, kMouseLeft, action, true);
    EXPECT_TRUE(action.empty());
    // Outside the box: nothing hit.
    EXPECT_EQ(Slide->MouseEvent(0, 300, 0, kMouseMove, 0, action, true), nullptr);
}

TEST_F(SlideTest, MouseSequenceThroughAButton) {
    WriteButtonStyle(Dir, "aqua");
    const std::string caption = Block("T", "Text", "Text=Go\n" + KeyPoint("Time=0\n"));
    Load(kTimes + SlideSection("", Block("B", "Button", "Action=pause\n" + KeyPoint("Time=0\n") + caption)));
    Slide->SetTimeAndLayout(1500, true);
    auto* button = dynamic_cast<TVrxButton*>(Slide->Child(0));
    ASSERT_NE(button, nullptr);
    auto* text = dynamic_cast<TVrxText*>(button->Child(0));
    ASSERT_NE(text, nullptr);
    // State is 0 for normal, 1 for hovered and 2 for pressed. The steps run in order on one
    // button, each starting from the state the last one left, so they cannot be reordered freely.
    struct Step {
        uint32_t Shift;
        int32_t Kind, Button;
        uint8_t State;
        const char16_t* Action;
    };
    const Step steps[] = {
        {0, kMouseMove, 0, 1, u""},                       // hover
        {kShiftLeftHeld, kMouseMove, 0, 2, u""},          // dragged in with the button held
        {kShiftLeftHeld, kMouseDown, kMouseLeft, 2, u""}, // pressed
        {0, kMouseUp, kMouseLeft, 1, u"pause"},           // released over it: its action
        {0, kMouseUp, kMouseLeft, 1, u""},                // only once
        {8, kMouseMove, 0, 0, u""},                       // Ctrl held: back to normal, nothing hit
    };
    for (const Step& step : steps) {
        // Starts with a leftover text, so a step that expects no action also proves that
        // MouseEvent clears the variable.
        WideString action = u"stale";
        TVrxObject* hit = Slide->MouseEvent(step.Shift, 0, 0, step.Kind, step.Button, action, true);
        EXPECT_EQ(hit, step.Shift == 8 ? nullptr : button) << step.Kind;
        EXPECT_EQ(button->State(), step.State) << step.Kind;
        // The caption has to follow its button through each state, though the event reports the
        // button as the object hit.
        EXPECT_EQ(text->State(), step.State) << step.Kind;
        EXPECT_EQ(action, step.Action) << step.Kind;
    }
}

} // namespace
