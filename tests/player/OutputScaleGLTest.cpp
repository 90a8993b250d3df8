// One scale at every output size, read back in pixels on OpenGL: a 1280 x 720 design shown at
// its own size, larger and a few pixels smaller keeps a full-slide picture at 90 % and a vertical
// gradient background over the whole output.
#include "base/zvIni.h"
#include "show/zvVrxFileAccessor2.h"
#include "show/zvVrxSlideUtils3.h"
#include "tests/common/BmpWriter.h"
#include "tests/common/TempDir.h"
#include "tests/render/DrawerTestKit.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

using namespace render3dtest;

namespace {

// A red 16:9 picture at 90 % of a slide whose background runs from blue at the top to green.
std::string Show(const std::string& picture) {
    return "[Main]\nopt_scr_width=1280\nopt_scr_height=720\n[Times]\nopt_slidescount=1\nopt_synchpos1=5000\n"
           "[Slide1]\nbstyle=3\nbcolorstyle=1\nbcolor1=$0000FF\nbcolor2=$00FF00\n"
           "object Container:Root\nobject :KeyPoint\nTime=0\nend\n"
           "object P:Image\nGUID={P}\nImageName=" +
           picture + "\nobject :KeyPoint\nTime=0\nScaleX=90\nScaleY=90\nend\nend\nend\n";
}

class OutputScaleGLTest : public DrawerFixture, public testing::WithParamInterface<TSize> {
protected:
    uint32_t At(int32_t x, int32_t y) const { return Sink.Pixels[size_t(y) * size_t(Sink.Width) + size_t(x)]; }
    static int32_t Channel(uint32_t pixel, int shift) { return int32_t((pixel >> shift) & 0xFF); }
};

TEST_P(OutputScaleGLTest, AFullSlidePictureAndTheBackgroundKeepTheirShareOfTheOutput) {
    TempDir dir;
    dir.write("red.bmp", MakeBmp24(160, 90, [](int32_t, int32_t) { return BmpPixel{255, 0, 0}; }));
    auto project = MakeRef<TIniFile>();
    project->LoadFromText(TByteString(Show(dir.path("red.bmp"))));
    auto source = MakeRef<TVrxSource>(CreateDiskFileAccessor().get(), project.get());
    {
        const TSize output = GetParam();
        OpenDrawer({0, 0, output.Width, output.Height});
        if (IsSkipped())
            return;
        auto producer = MakeRef<TSlideProducer>(source.get(), TVrxSlideHost::TEffectResourceProc{}, nullptr);
        producer->Configure(output, false, 100, 100);
        TRef<TVrxSlide> slide = producer->MakeSlide(0, 0);
        ASSERT_TRUE(slide);
        slide->SetTimeAndLayout(1000, true);
        Drawer->SetClipRect({0, 0, output.Width, output.Height});
        slide->PrepareDevice(Drawer);
        ASSERT_TRUE(Drawer->DrawItem(slide.get()));
        ASSERT_EQ(Sink.Width, output.Width);
        ASSERT_EQ(Sink.Height, output.Height);

        // The picture's corners stand 5 % in from the output's edges, whatever its size.
        const int32_t left = int32_t(std::lround(output.Width * 0.05)), right = output.Width - left;
        const int32_t top = int32_t(std::lround(output.Height * 0.05)), bottom = output.Height - top;
        for (const auto& [x, y] : {std::pair{left + 2, top + 2}, std::pair{right - 3, top + 2},
                                   std::pair{left + 2, bottom - 3}, std::pair{right - 3, bottom - 3}}) {
            EXPECT_GT(Channel(At(x, y), 16), 240) << "inside at " << x << ", " << y;
            EXPECT_LT(Channel(At(x - 5 * (x < output.Width / 2 ? 1 : -1), y), 16), 16)
                << "outside at " << x << ", " << y;
        }
        // The gradient reaches the output's top and bottom rows.
        EXPECT_GT(Channel(At(1, 1), 0), 240);
        EXPECT_LT(Channel(At(1, 1), 8), 16);
        EXPECT_GT(Channel(At(1, output.Height - 2), 8), 240);
        EXPECT_LT(Channel(At(1, output.Height - 2), 0), 16);
        slide->ReleaseDeviceResources(Drawer);
    }
}

INSTANTIATE_TEST_SUITE_P(Outputs, OutputScaleGLTest,
                         testing::Values(TSize{1280, 720}, TSize{1920, 1080}, TSize{1243, 699}),
                         [](const testing::TestParamInfo<TSize>& info) {
                             return std::to_string(info.param.Width) + "x" + std::to_string(info.param.Height);
                         });

} // namespace
