// Video objects on OpenGL, drawn by the engine's root item: a clip made by ffmpeg plays on as
// slide time goes on and holds its last frame, and its frames fill the object's rectangle from
// their first row to their last.
#include "base/zvIni.h"
#include "imaging/SysBitmap.h"
#include "imaging/zvPixelFormat.h"
#include "player/RootItem.h"
#include "player/VrxStartup.h"
#include "show/zvVrxFileAccessor2.h"
#include "show/zvVrxLoader2.h"
#include "show/zvVrxSlideUtils3.h"
#include "tests/render/DrawerTestKit.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <limits>
#include <string>
#include <vector>

using namespace render3dtest;

namespace {

const std::string kFixtures = VRX_VIDEO_FIXTURES;

// One slide of the given size holding one video of the file, fitted into it and centred.
std::string Show(int32_t width, int32_t height, const std::string& file) {
    const std::string keyPoint = "object :KeyPoint\nTime=0\nend\n";
    return "[Main]\nopt_scr_width=" + std::to_string(width) + "\nopt_scr_height=" + std::to_string(height) +
           "\n[Times]\nopt_slidescount=1\nopt_synchpos1=10000\n[Slide1]\nobject Container:Root\nGUID={Container}\n" +
           keyPoint + "object clip:Video\nGUID={clip}\nFileName=" + kFixtures + "/" + file + "\nDuration=2000\n" +
           keyPoint + "end\nend\n";
}

class VideoSlideGLTest : public DrawerFixture {
protected:
    int32_t Width = 0, Height = 0;
    TRef<TVrxShowLocator> Demo;
    TRef<TVrxSource> Source;
    TRef<TSlideProducer> Producer;
    TRef<TVrxSlide> Slide;
    TRef<TRootItem> Root = MakeRef<TRootItem>(false);

    void TearDown() override {
        Root.Reset();
        Slide.Reset();
        Producer.Reset();
        Source.Reset();
        Demo.Reset();
        DrawerFixture::TearDown();
    }
    void OpenShow(int32_t width, int32_t height, const std::string& file) {
        Width = width;
        Height = height;
        OpenDrawer({0, 0, width, height});
        if (IsSkipped())
            return;
        auto project = MakeRef<TIniFile>();
        project->LoadFromText(TByteString(Show(width, height, file)));
        Source = MakeRef<TVrxSource>(CreateDiskFileAccessor().get(), project.get());
        OpenSlide(0);
        Slide->SetBackgroundColor(0x0000FF);
    }
    // The slide of the source at the output size, as the engine's only item.
    void OpenSlide(int32_t index) {
        Producer = MakeRef<TSlideProducer>(Source.get(), TVrxSlideHost::TEffectResourceProc{}, nullptr);
        Producer->Configure({Width, Height}, false, 100, 100);
        Slide = Producer->MakeSlide(index, 0);
        Root->SetItem(0, Slide.get());
    }
    // One pass of the engine at slide-local time t, read back as the engine's capture reads it:
    // the captured pass waits for the frame due at t.
    std::vector<uint32_t> Pass(double t) {
        Slide->SetTimeAndLayout(Slide->GetSlideTime(0) + t, true);
        Slide->SendTimeMessage(Drawer, t);
        Drawer->CaptureMode = true;
        EXPECT_TRUE(Drawer->DrawItem(Root.get()));
        TSysBitmap* bitmap = CreateSysBitmap(Width, Height, PixelFormatA8R8G8B8);
        EXPECT_TRUE(Drawer->ReadPixels(bitmap));
        Drawer->CaptureMode = false;
        std::vector<uint32_t> pixels;
        for (int32_t y = 0; y < Height; ++y) {
            const auto* row = reinterpret_cast<const uint32_t*>(bitmap->Line(y));
            pixels.insert(pixels.end(), row, row + Width);
        }
        Free(bitmap);
        return pixels;
    }
};

// The frames ffmpeg decodes from the clip, as 24-bit RGB.
std::vector<std::vector<uint8_t>> ReferenceFrames(const std::string& file, size_t frameBytes) {
    std::ifstream in(file, std::ios::binary);
    const std::vector<uint8_t> all{std::istreambuf_iterator<char>(in), {}};
    std::vector<std::vector<uint8_t>> frames;
    for (size_t at = 0; at + frameBytes <= all.size(); at += frameBytes)
        frames.emplace_back(all.begin() + ptrdiff_t(at), all.begin() + ptrdiff_t(at + frameBytes));
    return frames;
}

// The reference frame closest to the picture, and its mean difference per channel.
std::pair<int32_t, double> ClosestFrame(const std::vector<uint32_t>& picture,
                                        const std::vector<std::vector<uint8_t>>& frames) {
    std::pair<int32_t, double> best{-1, std::numeric_limits<double>::max()};
    for (size_t i = 0; i < frames.size(); ++i) {
        double sum = 0;
        for (size_t p = 0; p < picture.size(); ++p)
            for (int c = 0; c < 3; ++c)
                sum += std::abs(int32_t(picture[p] >> (16 - 8 * c) & 0xFF) - int32_t(frames[i][3 * p + size_t(c)]));
        const double mean = sum / double(picture.size() * 3);
        if (mean < best.second)
            best = {int32_t(i), mean};
    }
    return best;
}

TEST_F(VideoSlideGLTest, AClipPlaysOnFrameByFrameAndHoldsItsLastFrameAfterItsEnd) {
    OpenShow(160, 120, "count.mp4");
    if (IsSkipped())
        return;
    const auto frames = ReferenceFrames(kFixtures + "/count.rgb", 160 * 120 * 3);
    ASSERT_EQ(frames.size(), 50u) << "2 s at 25 frames a second";
    // At 25 frames a second the frame due at t ms is the nearest to t / 40.
    const struct {
        double Time;
        int32_t Frame;
    } passes[] = {{200, 5}, {1000, 25}, {1800, 45}, {2600, 49}, {4000, 49}};
    for (const auto& pass : passes) {
        const auto [frame, difference] = ClosestFrame(Pass(pass.Time), frames);
        EXPECT_EQ(frame, pass.Frame) << "at " << pass.Time << " ms";
        EXPECT_LT(difference, 8) << "at " << pass.Time << " ms";
    }
}

TEST_F(VideoSlideGLTest, TheDemoShowsClipPlaysOnItsFourthSlide) {
    Width = 192;
    Height = 108;
    OpenDrawer({0, 0, Width, Height});
    if (IsSkipped())
        return;
    RegisterPngLibrary();
    WideString error;
    Demo = OpenPackedShow(OSTextToWide(VRX_DEMO_SHOW), error);
    ASSERT_TRUE(Demo) << WideToOSText(error);
    Source = TRef<TVrxSource>::Share(Demo->GetSource());
    OpenSlide(3);
    const std::vector<uint32_t> early = Pass(500), late = Pass(2500);
    // The clip covers the middle half of the slide; the picture around it stays.
    auto differs = [&](int32_t x, int32_t y) { return early[size_t(y * Width + x)] != late[size_t(y * Width + x)]; };
    int32_t changed = 0;
    for (int32_t y = Height / 4 + 2; y < Height * 3 / 4 - 2; ++y)
        for (int32_t x = Width / 4 + 2; x < Width * 3 / 4 - 2; ++x)
            changed += differs(x, y);
    EXPECT_GT(changed, 100);
    for (const auto& [x, y] : {std::pair{4, 4}, std::pair{Width - 4, Height - 4}})
        EXPECT_FALSE(differs(x, y)) << x << "," << y;
}

struct TClipSize {
    int32_t Width, Height;
    const char* Extension;
};

void PrintTo(const TClipSize& clip, std::ostream* out) {
    *out << clip.Width << "x" << clip.Height << clip.Extension;
}

class VideoEdgesGLTest : public VideoSlideGLTest, public testing::WithParamInterface<TClipSize> {};

// The clips are black with their first and last 8 rows white, drawn 1:1 in the middle of a
// blue slide 40 rows higher than they are; the antialiased border blends the rows at its edges.
TEST_P(VideoEdgesGLTest, FramesFillTheirRectangleFromTheFirstRowToTheLast) {
    const TClipSize clip = GetParam();
    OpenShow(clip.Width, clip.Height + 40,
             "edges" + std::to_string(clip.Width) + "x" + std::to_string(clip.Height) + clip.Extension);
    if (IsSkipped())
        return;
    const std::vector<uint32_t> picture = Pass(100);
    auto at = [&](int32_t row) { return picture[size_t(row * Width + Width / 2)] & 0xFFFFFF; };
    const int32_t top = 20, bottom = 20 + clip.Height - 1;
    const struct {
        int32_t Row;
        uint32_t Colour;
    } rows[] = {{top - 2, 0x0000FF}, {top + 1, 0xFFFFFF},    {top + 6, 0xFFFFFF},    {top + 9, 0},
                {bottom - 9, 0},     {bottom - 6, 0xFFFFFF}, {bottom - 1, 0xFFFFFF}, {bottom + 2, 0x0000FF}};
    for (const auto& row : rows)
        for (int c = 0; c < 3; ++c)
            EXPECT_NEAR(int32_t(at(row.Row) >> (8 * c) & 0xFF), int32_t(row.Colour >> (8 * c) & 0xFF), 24)
                << "row " << row.Row << ": " << std::hex << at(row.Row);
}

// YUV frames of three heights, and the RGBA frames of a GIF.
INSTANTIATE_TEST_SUITE_P(Clips, VideoEdgesGLTest,
                         testing::Values(TClipSize{640, 360, ".mp4"}, TClipSize{352, 288, ".mp4"},
                                         TClipSize{1280, 720, ".mp4"}, TClipSize{320, 180, ".gif"}),
                         [](const auto& info) {
                             return std::to_string(info.param.Width) + "x" + std::to_string(info.param.Height) +
                                    (info.param.Extension + 1);
                         });

} // namespace
