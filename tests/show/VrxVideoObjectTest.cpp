/*
 * Tests video objects on a slide without real video files or a graphics device. The fixture swaps
 * in a frame source whose frames carry their own number, and a drawer that notes which number each
 * drawn image held, so the tests can tell exactly what was shown. It also replaces the hooks for
 * making objects and placeholder pictures. The slide starts at show time 10000, so a test lays it
 * out with At(10000 + t) for slide-local time t. Clips shared between slides are read from the
 * project text, which has to be loaded before the slide is built.
 */
#include "show/VrxVideoObject.h"
#include "imaging/SysBitmap.h"
#include "imaging/SysImage.h"
#include "imaging/zvPixelFormat.h"
#include "show/zvVrxObjectFactory.h"
#include "tests/common/TempDir.h"
#include "tests/common/VideoTestKit.h"
#include "tests/show/ObjectTreeFixture.h"

#include <gtest/gtest.h>

#include <fstream>

using namespace media_test;

namespace {

// "*.num" files play as numbered frames at 25 fps: "wide" ones as 720 x 576 of a 16:9 picture,
// "fields" ones interlaced with the bottom field first, every other one as 4 x 2 square pixels.
TFrameSource* NumberFactory(TStream* stream, bool ownsStream, const WideString& fileName) {
    // The length test keeps the subtraction from wrapping round on names shorter than the
    // extension.
    const bool number = fileName.size() > 4 && fileName.substr(fileName.size() - 4) == u".num";
    // The frames are generated and not read from the file, so an owned stream is given up at once,
    // even when no source results. The test below it looks only at the pointer.
    if (ownsStream)
        Free(stream);
    if (!stream || !number)
        return nullptr;
    const bool wide = fileName.find(u"wide") != WideString::npos;
    TNumberSource* source = New<TNumberSource>(250, wide ? 720 : 4, wide ? 576 : 2);
    source->Params.AspectKind = wide ? 2 : 0;
    // One word in the file name sets both flags, so an interlaced source here has its bottom field
    // first.
    source->Params.Interlaced = source->Params.BottomFieldFirst = fileName.find(u"fields") != WideString::npos;
    return source;
}

// Records the frames drawn and makes frame images in memory.
class VideoDrawer : public RecordingDrawer {
public:
    bool Capture = false;
    std::vector<TVideoDrawRecord> Records;
    // The three lists grow together, one entry for each video draw. The pointers are borrowed and
    // an image can be filled again for a later frame, which is why the number is copied at the
    // time of drawing.
    std::vector<TMemoryYUVImage*> Frames;
    std::vector<int> Shown; // the frame number each drawn image held when it was drawn

    TYUVImage* CreateVideoImage(int32_t width, int32_t height, bool) override {
        // Detaching passes the reference on to the caller, who must release the image.
        return MakeImage(width, height).Detach();
    }
    void DrawVideo3D(TYUVImage* image, const TVector3&, const TFloatPoint&, const TVector3&, const TVector3&,
                     const TVideoDrawRecord& record) override {
        // The cast relies on CreateVideoImage() above being the maker of the images that come back
        // here.
        Frames.push_back(static_cast<TMemoryYUVImage*>(image));
        Shown.push_back(Frames.back()->Planes[TYUVImage::kPlaneY][0]);
        Records.push_back(record);
    }
    bool IsCapture() override { return Capture; }
};

class VideoObjectTest : public ObjectTreeTest {
protected:
    VideoObjectTest() {
        // The old values have to be read before the next lines overwrite them; the destructor
        // needs them.
        FSavedFrameFactory = FrameSourceFactory;
        FSavedNameTest = FrameSourceNameTest;
        FrameSourceFactory = NumberFactory;
        FrameSourceNameTest = nullptr;
        VrxObjectFactoryHook = CreateVideoObject;
        // The content is a dummy, but the files must exist. "missing.num" is left out on purpose
        // for the placeholder test.
        for (const char* name : {"clip.num", "wide.num", "fields.num"})
            std::ofstream(Dir.path(name)) << "frames";
        // The callbacks read the fixture's members when they are called, so a test may change the
        // project or the slide size after this point.
        Host = MakeRef<TVrxSlideHost>(
            CreateDiskFileAccessor().get(), true, u"", [this] { return SlideSize; },
            [this](TViewRecord& view) { view.Camera = Camera; },
            [this](const WideString& name) { return Project->FindSection(name); },
            TVrxSlideHost::TEffectResourceProc{});
        // Joins the two text lines with a bar for the tests to search, and returns a picture of 30
        // x 20, a size that no source here has.
        PlaceholderPictureHook = [](const TPlaceholderText& text) -> TImage* {
            gPlaceholderLines.push_back(text.Lines[0] + u"|" + text.Lines[1]);
            return BitmapToImage(CreateSysBitmap(30, 20, PixelFormatA8R8G8B8), true, u"placeholder");
        };
    }
    ~VideoObjectTest() override {
        // The slide goes first, while the hooks its videos were made with are still in place.
        Root.Reset();
        PlaceholderPictureHook = nullptr;
        FrameSourceFactory = FSavedFrameFactory;
        FrameSourceNameTest = FSavedNameTest;
    }

    // Video objects on the slide, laid out at slide-local time 0.
    TestSlide* Slide(const std::string& videos) {
        Build(Block("Container", "Root", KeyPoint("Time=0\n") + videos));
        At(10000);
        return Root.get();
    }
    // The object is named V, so its GUID is {V}. The pointer belongs to the slide and is lost when
    // the next one is built, so a test that calls this twice has to take the new result.
    TVrxVideo* Video(const std::string& keys) {
        Slide(Block("V", "Video", keys + KeyPoint("Time=0\n")));
        return static_cast<TVrxVideo*>(Root->Child(0));
    }
    std::string File(const std::string& name) { return "FileName=" + Dir.path(name) + "\n"; }
    // One drawing pass at slide-local time t; the pass ends with the drawer's notification.
    void Pass(VideoDrawer& drawer, double t) {
        // The layout for the time comes before the time message and the drawing. The layout takes
        // show time and the message slide-local time: t = 400 gives 10400 and 400.
        At(10000 + t);
        Root->SendTimeMessage(&drawer, t);
        drawer.DrawItem(Root.get());
    }

    TempDir Dir;
    TRef<TIniFile> Project = MakeRef<TIniFile>();
    // Static because the hook has no capture to reach the fixture with. It therefore keeps its
    // lines from test to test, and a test that counts them clears it first.
    static inline std::vector<WideString> gPlaceholderLines;

private:
    TFrameSourceFactory FSavedFrameFactory;
    TFrameSourceNameTest FSavedNameTest;
};

TEST_F(VideoObjectTest, AFreeStandingVideoWaitsRunsAtItsSpeedAndHoldsItsLastFrame) {
    TVrxVideo* video =
        Video(File("clip.num") + "StartVRXTime=2000\nFPSMultiplier=2\nStartVideoTime=1000\nDuration=4000\n");
    // Playing starts 2000 ms into the slide at double speed, from video time 1000. At 2500 that
    // gives 1000 + 500 * 2 = 2000, and at 4000 it gives 5000. The duration of 4000 counts in video
    // time, so 1000 + 4000 = 5000 is also where it stops.
    const struct {
        double Slide, Video;
    } cases[] = {{0, 1000}, {1000, 1000}, {2500, 2000}, {4000, 5000}, {6000, 5000}, {60000, 5000}};
    for (const auto& row : cases)
        EXPECT_DOUBLE_EQ(video->VideoTimeAt(row.Slide), row.Video) << row.Slide;
}

TEST_F(VideoObjectTest, TimesOutsideTheFileAreClampedToIt) {
    TVrxVideo* video = Video(File("clip.num") + "Duration=99999\nStartVideoTime=-5\n");
    EXPECT_EQ(video->Duration(), 10000) << "250 frames at 25 fps";
    EXPECT_EQ(video->StartVideoTime(), 0);
    // Values inside the 10000 ms of the file are kept as given.
    video = Video(File("clip.num") + "Duration=3000\nStartVideoTime=700\n");
    EXPECT_EQ(video->Duration(), 3000);
    EXPECT_EQ(video->StartVideoTime(), 700);
}

TEST_F(VideoObjectTest, ASpeedFactorThatCannotBeDividedByIsOne) {
    // "nan" needs its own case because every ordered comparison with it is false, so a test for
    // zero or less would let it through.
    for (const char* factor : {"0", "-2", "nan"}) {
        TVrxVideo* video = Video(File("clip.num") + "Duration=4000\nFPSMultiplier=" + factor + "\n");
        EXPECT_EQ(video->FPSMultiplier(), 1) << factor;
        EXPECT_DOUBLE_EQ(video->VideoTimeAt(1500), 1500) << factor;
    }
}

TEST_F(VideoObjectTest, AClipStartedOnAnEarlierSlideRunsOnFromWhereItIs) {
    Project->LoadFromText(TByteString("[Times]\nopt_synchpos3=4000\n[Tracks]\nobject c:VideoClip\nClipGUID={C1}\n" +
                                      File("clip.num") + "Duration=10000\nStartVideoTime=500\nStartSlideIdx=3\nend\n"));
    // The slide starts at 10000 ms, 6000 ms after the clip's first slide.
    TVrxVideo* video = Video("ClipGUID={C1}\n");
    ASSERT_NE(video->Clip(), nullptr);
    // The clip starts at the third sync point, 4000, so 10000 - 4000 = 6000 ms have passed; its
    // start time of 500 is added to that.
    EXPECT_DOUBLE_EQ(video->VideoTimeAt(0), 6500);
    EXPECT_EQ(video->GetFileName(), Dir.wide("clip.num"));
}

TEST_F(VideoObjectTest, AClipGuidWithoutItsBlockMakesTheVideoFreeStanding) {
    TVrxVideo* video = Video("ClipGUID={Gone}\n" + File("clip.num"));
    // The GUID is cleared when the project has no block for it. The video then uses its own file,
    // and its wrapper is keyed by the object's GUID instead of the clip's.
    EXPECT_TRUE(video->ClipGUID().empty());
    EXPECT_EQ(video->Clip(), nullptr);
    EXPECT_EQ(video->Wrapper()->Key(), u"{V}");
}

TEST_F(VideoObjectTest, AWidePictureIsStretchedToItsDisplayAspect) {
    TVrxVideo* video = Video(File("wide.num"));
    // 16:9 divided by the stored 720:576 is 1.7778 / 1.25 = 1.4222. Only the width is stretched,
    // 720 * 1.4222 = 1024, and the height stays 576.
    EXPECT_FLOAT_EQ(float(video->AspectFactor()), 1.4222224f);
    EXPECT_FLOAT_EQ(video->DrawnSize().X, 1024.0001f);
    EXPECT_FLOAT_EQ(video->DrawnSize().Y, 576);
    EXPECT_FLOAT_EQ(video->Size().X, 1024.0001f);
}

TEST_F(VideoObjectTest, DeinterlaceTypesChooseTheFieldOfEachHalfFrame) {
    // "Auto" follows the source: 0 for both halves of a progressive frame, 2 then 1 when the
    // bottom field comes first. The type is matched without regard to case, and an unknown one
    // gives the same fields as "Auto".
    const struct {
        const char* File;
        const char* Type;
        uint8_t First, Second;
    } cases[] = {{"clip.num", "Auto", 0, 0},    {"fields.num", "Auto", 2, 1}, {"fields.num", "bobodd", 2, 1},
                 {"clip.num", "BobEven", 1, 2}, {"clip.num", "Wave", 0, 0},   {"fields.num", "Sideways", 2, 1}};
    for (const auto& row : cases) {
        TVrxVideo* video = Video(File(row.File) + "DeinterlaceType=" + row.Type + "\n");
        EXPECT_EQ(video->DeinterlaceMode(true), row.First) << row.File << " " << row.Type;
        EXPECT_EQ(video->DeinterlaceMode(false), row.Second) << row.File << " " << row.Type;
    }
}

TEST_F(VideoObjectTest, AFrameLaggingByMoreThanOneRefreshDrawsAgain) {
    // A frame lasts 40 ms, so frame 10 is due at 400 ms. A pooled frame 8 is two behind and asks
    // for another draw; frame 9 is one behind and is accepted.
    for (const auto& [pooled, redraw] : {std::pair{8, true}, std::pair{9, false}}) {
        TVrxVideo* video = Video(File("clip.num") + "Duration=4000\n");
        VideoDrawer drawer;
        // The pool needs its buffers before the extractor can put a frame into one.
        video->Wrapper()->AddBuffers(
            [&](int32_t w, int32_t h, bool rgb) { return drawer.CreateVideoImage(w, h, rgb); });
        video->Wrapper()->Extractor()->RequestFrame(true, pooled * 40);
        At(10000 + 400); // frame 10 is due
        drawer.DrawItem(Root.get());
        ASSERT_EQ(drawer.Shown, std::vector<int>{pooled});
        EXPECT_EQ(video->LayoutChanged(), redraw) << pooled;
        // The frame is handed back once the pass is over, so the video no longer holds it.
        EXPECT_EQ(video->HeldFrame().Image, nullptr);
    }
}

TEST_F(VideoObjectTest, AMissingFileShowsThePlaceholderAtItsOwnSize) {
    gPlaceholderLines.clear();
    TVrxVideo* video = Video(File("missing.num") + "ImageIndex=1\n");
    ASSERT_NE(video->Placeholder(), nullptr);
    ASSERT_EQ(gPlaceholderLines.size(), 1u);
    EXPECT_NE(gPlaceholderLines[0].find(u"Video not found"), WideString::npos);
    // With no source to give a size, the object takes that of the picture made by the hook.
    EXPECT_FLOAT_EQ(video->Size().X, 30);
    EXPECT_FLOAT_EQ(video->Size().Y, 20);
    EXPECT_EQ(video->GetFileName(), Dir.wide("missing.num"));
    VideoDrawer drawer;
    drawer.DrawItem(Root.get());
    // The placeholder goes through the ordinary picture call, and no video frame is drawn.
    EXPECT_EQ(drawer.Of("DrawImage3D").size(), 1u);
    EXPECT_TRUE(drawer.Frames.empty());
}

TEST_F(VideoObjectTest, TwoVideosOfOneClipShareAWrapperAndOneFramePerPass) {
    Project->LoadFromText(TByteString("[Tracks]\nobject c:VideoClip\nClipGUID={C1}\n" + File("clip.num") + "end\n"));
    Slide(Block("A", "Video", "ClipGUID={C1}\n" + KeyPoint("Time=0\n")) +
          Block("B", "Video", "ClipGUID={C1}\n" + KeyPoint("Time=0\n")));
    auto* a = static_cast<TVrxVideo*>(Root->Child(0));
    auto* b = static_cast<TVrxVideo*>(Root->Child(1));
    // The wrapper belongs to the clip and not to the object, so two objects with the same ClipGUID
    // get the same one and draw the same image.
    EXPECT_EQ(a->Wrapper(), b->Wrapper());
    EXPECT_EQ(a->Clip(), b->Clip());
    VideoDrawer drawer;
    drawer.Capture = true;
    At(10000 + 200);
    drawer.DrawItem(Root.get());
    ASSERT_EQ(drawer.Frames.size(), 2u);
    EXPECT_EQ(drawer.Frames[0], drawer.Frames[1]);
    EXPECT_EQ(a->Wrapper()->HoldCount(), 0) << "both give the frame back after the pass";
}

TEST_F(VideoObjectTest, ASlideDrawsItsFramesInStepWithTheSlideTime) {
    Slide(Block("V", "Video", File("clip.num") + "Duration=9000\n" + KeyPoint("Time=0\n")));
    VideoDrawer drawer;
    drawer.Capture = true; // a capture shows the exact frame of each pass
    for (double t : {0.0, 400.0, 440.0, 2000.0})
        Pass(drawer, t);
    ASSERT_EQ(drawer.Frames.size(), 4u);
    // At 40 ms a frame, 400 ms is frame 10, 440 is 11 and 2000 is 50.
    EXPECT_EQ(drawer.Shown, (std::vector<int>{0, 10, 11, 50}));
    EXPECT_TRUE(drawer.Records[0].YuvLookup);
    EXPECT_FLOAT_EQ(drawer.Records[0].Opacity, 100);
}

TEST_F(VideoObjectTest, ShadowBorderAndColourGradeComeWithTheFrame) {
    TVrxVideo* video = Video(File("clip.num") + "ShadowEnable=1\nShadowColor=#00FF00\nEnableBorder=1\n");
    VideoDrawer drawer;
    drawer.Capture = true;
    Pass(drawer, 0);
    ASSERT_NE(video->ShadowPicture(), nullptr);
    EXPECT_TRUE(video->ShadowPicture()->Generic());
    // The shadow comes before the border. The frame itself is missing from this list because the
    // drawer's DrawVideo3D() notes it in Records instead.
    ASSERT_EQ(drawer.Calls.size(), 3u);
    EXPECT_EQ(drawer.Calls[0].Call, "DrawImage3D");
    EXPECT_EQ(drawer.Calls[0].Image, video->ShadowPicture()->Image());
    EXPECT_EQ(drawer.Calls[0].Record.TintColor, 0x00FF00u);
    EXPECT_EQ(drawer.Calls[1].Call, "DrawBorder3D");
    EXPECT_EQ(drawer.Calls[2].Call, "DrawFlushQuad");
    // YUV frames reach RGB through the device's lookup, held as the grade's volume.
    ASSERT_EQ(drawer.Records.size(), 1u);
    EXPECT_EQ(drawer.Records[0].ColorMode, 1);
    ASSERT_EQ(drawer.GradeTextures.size(), 1u);
    EXPECT_EQ(drawer.Records[0].TextureA, drawer.GradeTextures[0]);
    EXPECT_EQ(drawer.GradeTextures[0]->TextureKind, 1);
    EXPECT_EQ(drawer.GradeTextures[0]->LutSets, 1);

    // Giving up the device resources must include the shadow picture, which the video made in
    // addition to its frames.
    Root->ReleaseDeviceResources(&drawer);
    EXPECT_EQ(drawer.Of("ReleaseImage").back().Image, video->ShadowPicture()->Image());
}

TEST_F(VideoObjectTest, TheMainVideoNamesItsFileAndTheSizeOfItsSource) {
    TVrxVideo* video = Video(File("clip.num") + "ImageIndex=1\n");
    EXPECT_EQ(video->Wrapper()->Name(), u"0:{V}") << "the first pass through the show";
    WideString name;
    // An impossible size, so the test can see whether the call wrote to it. It stays -1 when there
    // is no source, although object and file name are still found.
    TSize size{-1, -1};
    EXPECT_EQ(FindMainImageOf(Root.get(), name, size), video);
    EXPECT_EQ(name, Dir.wide("clip.num"));
    EXPECT_EQ(size.Width, 4);
    EXPECT_EQ(size.Height, 2);

    Video(File("missing.num") + "ImageIndex=1\n");
    size = {-1, -1};
    ASSERT_NE(FindMainImageOf(Root.get(), name, size), nullptr);
    EXPECT_EQ(name, Dir.wide("missing.num"));
    EXPECT_EQ(size.Width, -1) << "no source, no size";

    // Without an ImageIndex key the video does not count as a main one, even though its file
    // opens.
    Video(File("clip.num"));
    EXPECT_EQ(FindMainImageOf(Root.get(), name, size), nullptr) << "no main-video index";
}

TEST_F(VideoObjectTest, ResetVideosLaysOutTheVideosOfTheIndexOrTheClip) {
    Slide(Block("A", "Video", File("clip.num") + "ImageIndex=3\n" + KeyPoint("Time=0\n")) +
          Block("B", "Video", File("clip.num") + "ImageIndex=4\n" + KeyPoint("Time=0\n")));
    auto* a = static_cast<TVrxVideo*>(Root->Child(0));
    auto* b = static_cast<TVrxVideo*>(Root->Child(1));
    // Both sizes are spoiled first, so that a return to the source's width of 4 shows which video
    // was laid out again.
    a->SetSize(1, 1);
    b->SetSize(1, 1);
    // The key matches neither video, so the index alone selects the first.
    ResetVideos(Root.get(), u"{none}", 3);
    EXPECT_FLOAT_EQ(a->Size().X, 4);
    EXPECT_FLOAT_EQ(b->Size().X, 1);
    // The other way round: no video has this index, so the second is found by its wrapper's key.
    ResetVideos(Root.get(), b->Wrapper()->Key(), -2147483647);
    EXPECT_FLOAT_EQ(b->Size().X, 4);
}

} // namespace
