// The player over the demo show, headless: the real main form, engine and draw manager on the
// window layer's null backend, the 3D device through EGL, no sound device.
#include "app/winApplication.h"
#include "app/winForms.h"
#include "app/winInputTranslation.h"
#include "imaging/zvBitmap.h"
#include "imaging/zvImage.h"
#include "player/MainUnit.h"
#include "player/VrxStartup.h"
#include "player/zvVrxShowViewer.h"
#include "show/zvVrxLoader2.h"
#include "tests/common/TempDir.h"
#include "tests/player/HeadlessPlayer.h"
#include "tests/player/PlayerTestKit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <optional>
#include <vector>

namespace {

// Blue, green, red of the pixel at (x, y) of a 24- or 32-bit picture.
std::array<uint8_t, 3> PixelAt(TBitmap* bitmap, int32_t x, int32_t y) {
    std::array<uint8_t, 4> pixel{};
    bitmap->GetPixels({pixel.data(), pixel.size()}, 0, x, y, 1);
    return {pixel[0], pixel[1], pixel[2]};
}

bool Near(std::array<uint8_t, 3> actual, std::array<uint8_t, 3> expected) {
    for (size_t i = 0; i < 3; ++i)
        if (std::abs(int(actual[i]) - int(expected[i])) > 8)
            return false;
    return true;
}

class EndToEndTest : public testing::Test {
protected:
    void SetUp() override {
        player.emplace();
        app = player->App();
        form = player->Form();
        viewer = form->Viewer();
        viewer->OnImage = TViewerImageEvent::Of<&EndToEndTest::Captured>(this);
        viewer->OnPosition = TViewerPositionEvent::Of<&EndToEndTest::Reported>(this);
    }
    void TearDown() override {
        player.reset();
        SetExitCode(0);
    }
    void Captured(TVrxShowViewer*, TImage* image) { picture = TRef<TImage>::Share(image); }
    void Reported(TVrxShowViewer*, int32_t time, bool) { reports.push_back(time); }
    bool ReportedFrom(int32_t time) {
        return std::any_of(reports.begin(), reports.end(), [time](int32_t t) { return t >= time; });
    }
    void Key(uint16_t key) {
        form->KeyEvent(0, key, kKeyDown);
        form->KeyEvent(0, key, kKeyUp);
    }

    SwitchScope show{u"exename", OSTextToWide(VRX_DEMO_SHOW)};
    std::optional<THeadlessPlayer> player;
    TZvApplication* app = nullptr;
    TMainForm* form = nullptr;
    TVrxShowViewer* viewer = nullptr;
    TRef<TImage> picture;
    std::vector<int32_t> reports; // the engine's position reports, in ms
};

TEST_F(EndToEndTest, PlaysTheDemoShowSeeksByKeyCapturesASlideAndEndsOnEsc) {
    ASSERT_TRUE(PumpUntil([&] { return form->Visible(); })) << "the first frame shows the window";
    ASSERT_TRUE(PumpUntil([&] { return !reports.empty(); })) << "a position report";
    EXPECT_EQ(viewer->Duration(), 36000);
    EXPECT_LT(reports.back(), 6000);

    Key(win::VK_RIGHT);
    EXPECT_EQ(viewer->CurrentTime(), 6000);
    ASSERT_TRUE(PumpUntil([&] { return ReportedFrom(6000); })) << "the engine reports from the next slide";

    // The last slide, paused behind its transition: a blue background, a yellow box in the middle
    // and a text below it.
    viewer->SeekTo(31600, true);
    ASSERT_TRUE(PumpUntil([&] { return ReportedFrom(31600); }));
    // The engine answers a capture with the slides it has, and with nothing before they are loaded:
    // the request is repeated until the picture shows the last slide, with a deadline against a hang.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    std::array<uint8_t, 3> corner{}, box{};
    while (std::chrono::steady_clock::now() < deadline) {
        picture.Reset();
        form->DoAction(MakeActionInfo(akPrint, 0, u""));
        if (!PumpUntil([&] { return bool(picture); }, std::chrono::seconds(1)) || !picture->GetBitmap())
            continue;
        TBitmap* bitmap = picture->GetBitmap();
        corner = PixelAt(bitmap, 4, 4);
        box = PixelAt(bitmap, bitmap->Width / 2, bitmap->Height / 2);
        if (Near(corner, {0x80, 0x40, 0x20}))
            break;
    }
    EXPECT_TRUE(Near(corner, {0x80, 0x40, 0x20}))
        << "the background: " << int(corner[2]) << "," << int(corner[1]) << "," << int(corner[0]);
    EXPECT_TRUE(Near(box, {0x20, 0xC0, 0xF0}))
        << "the middle of the box: " << int(box[2]) << "," << int(box[1]) << "," << int(box[0]);

    Key(win::VK_ESCAPE);
    ASSERT_TRUE(PumpUntil([&] { return app->Terminated(); }));
    EXPECT_EQ(GetExitCode(), 0);
}

// A project folder whose one slide shows a solid background, with and without the transition
// catalogue: a missing catalogue is an empty one, and the slide shows all the same.
class CatalogueEndToEndTest : public testing::TestWithParam<bool> {};

TEST_P(CatalogueEndToEndTest, TheSlideShowsWithOrWithoutACatalogue) {
    TempDir dir;
    const std::string catalogue = GetParam() ? "object TheEffect:AnEffect\r\ntime=500\r\nobject d:dissolve\r\n"
                                               "stdidx=2\r\nchecked=1\r\nend\r\nend\r\n"
                                             : "";
    dir.write("Project.vrx", "[Main]\r\nopt_scr_width=320\r\nopt_scr_height=180\r\nopt_pausewheninactive=0\r\n" +
                                 catalogue +
                                 "[Times]\r\nopt_slidescount=1\r\nopt_synchpos1=60000\r\n[Slide1]\r\nbstyle=1\r\n"
                                 "bcolor=$204080\r\n"
                                 "object Container:Root\r\nGUID={A0}\r\nobject :KeyPoint\r\nTime=0\r\nend\r\nend\r\n");
    SwitchScope show{u"filename", dir.wide("Project.vrx")};
    THeadlessPlayer player;
    TMainForm* form = player.Form();
    TRef<TImage> picture;
    struct TCapture {
        TRef<TImage>* Target;
        void Captured(TVrxShowViewer*, TImage* image) { *Target = TRef<TImage>::Share(image); }
    } capture{&picture};
    form->Viewer()->OnImage = TViewerImageEvent::Of<&TCapture::Captured>(&capture);
    ASSERT_TRUE(PumpUntil([&] { return form->Visible(); }));
    std::array<uint8_t, 3> corner{};
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < deadline && !Near(corner, {0x80, 0x40, 0x20})) {
        picture.Reset();
        form->DoAction(MakeActionInfo(akPrint, 0, u""));
        if (PumpUntil([&] { return bool(picture); }, std::chrono::seconds(1)) && picture->GetBitmap())
            corner = PixelAt(picture->GetBitmap(), 4, 4);
    }
    EXPECT_TRUE(Near(corner, {0x80, 0x40, 0x20}))
        << "the background: " << int(corner[2]) << "," << int(corner[1]) << "," << int(corner[0]);
    player.Form()->DoAction(MakeActionInfo(akExit, 0, u""));
    SetExitCode(0);
}

INSTANTIATE_TEST_SUITE_P(Catalogue, CatalogueEndToEndTest, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& info) { return info.param ? "Given" : "Missing"; });

} // namespace
