// The player as a person sees it: the real main form, engine and 3D device on the SDL backend,
// the window read back from the X server's screen at several moments.
#include "app/VrxDialogs.h"
#include "platform/sdl/winSDLBackend.h"
#include "platform/winD3D9Control.h"
#include "player/MainUnit.h"
#include "player/zvVrxShowViewer.h"
#include "tests/common/TempDir.h"
#include "tests/link/sdl/XScreen.h"
#include "tests/player/HeadlessPlayer.h"
#include "tests/player/PlayerTestKit.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

using namespace std::chrono_literals;

namespace {

constexpr uint32_t kRed = 0xFF0000, kBlue = 0x0000FF, kButtonFace = 0xF0F0F0;

// A show of two still slides without objects and without transitions: red until 10 s, then blue.
std::string StillShow(const std::string& main = "", int width = 320, int height = 240) {
    std::string text = "[Main]\nopt_scr_full=0\nopt_scr_width=" + std::to_string(width) +
                       "\nopt_scr_height=" + std::to_string(height) + "\n" + main +
                       "[Times]\nopt_slidescount=2\nopt_synchpos1=10000\nopt_synchpos2=20000\n";
    for (const char* color : {"16711680", "255"})
        text += std::string("[Slide") + (color[0] == '1' ? "1" : "2") + "]\nbstyle=1\nbcolor=" + color +
                "\nobject TheEffect:AnEffect\n  time=0\nend\nobject Root:Root\n  object :KeyPoint\n    Time=0\n  "
                "end\nend\n";
    return text;
}

class PlayerWindowTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(win::SetWindowBackend(win::SDLWindowBackend())) << SDL_GetError();
        if (!win::d3d::OpenGLUnavailableReason().empty())
            GTEST_SKIP() << win::d3d::OpenGLUnavailableReason();
    }
    void TearDown() override {
        player.reset();
        filename.reset();
        win::ResetWindowBackend();
    }

    void Start(const std::string& project) {
        folder.write("Project.vrx", project);
        filename.emplace(u"filename", folder.wide("Project.vrx"));
        player.emplace();
    }
    TMainForm* Form() { return player->Form(); }
    SDL_Window* Native() { return win::SDLWindowOf(GetFormWindow(Form())); }
    bool Shown() { return Form()->Visible() && Native() && (SDL_GetWindowFlags(Native()) & SDL_WINDOW_SHOWN); }
    uint32_t Centre() {
        int width = 0, height = 0;
        SDL_GetWindowSize(Native(), &width, &height);
        return ScreenPixel(Native(), width / 2, height / 2).value_or(0xFFFFFFFF);
    }
    // Runs the message loop until the centre of the window shows the colour, or the time is up.
    bool ShowsColour(uint32_t colour, std::chrono::seconds limit = 5s) {
        return PumpUntil([&] { return Centre() == colour; }, limit);
    }
    // Runs the message loop for a while.
    void Pump(std::chrono::milliseconds time) {
        const auto end = std::chrono::steady_clock::now() + time;
        PumpUntil([&] { return std::chrono::steady_clock::now() >= end; });
    }

    TempDir folder;
    std::optional<SwitchScope> filename;
    std::optional<THeadlessPlayer> player;
};

TEST_F(PlayerWindowTest, AStillSlideStaysOnTheScreen) {
    Start(StillShow());
    ASSERT_TRUE(PumpUntil([&] { return Shown(); })) << "the first frame shows the window";
    const auto shown = std::chrono::steady_clock::now();
    for (auto moment : {50ms, 1000ms, 4000ms}) {
        Pump(moment - std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - shown));
        EXPECT_EQ(Centre(), kRed) << "at " << moment.count() << " ms";
    }
}

TEST_F(PlayerWindowTest, TheShowStartsOnItsFirstFrameNotOnAGreyWindow) {
    Start(StillShow());
    ASSERT_TRUE(PumpUntil([&] { return Shown(); }));
    std::vector<uint32_t> seen{Centre()};
    const auto end = std::chrono::steady_clock::now() + 300ms;
    while (std::chrono::steady_clock::now() < end) {
        WinApplication()->ProcessMessages();
        seen.push_back(Centre());
    }
    EXPECT_TRUE(seen.front() == kRed || seen.front() == 0) << std::hex << seen.front();
    EXPECT_EQ(std::count(seen.begin(), seen.end(), kButtonFace), 0);
    EXPECT_EQ(seen.back(), kRed);
}

TEST_F(PlayerWindowTest, AnExposedWindowShowsItsPictureAgain) {
    Start(StillShow());
    ASSERT_TRUE(PumpUntil([&] { return Shown(); }));
    ASSERT_TRUE(ShowsColour(kRed));
    Form()->Viewer()->SetPaused(true);
    {
        TXCover cover(Native());
        ASSERT_TRUE(ShowsColour(0xFFFFFF)) << "covered";
    }
    EXPECT_TRUE(ShowsColour(kRed)) << std::hex << Centre();
    Pump(500ms);
    EXPECT_EQ(Centre(), kRed) << "and it stays";
}

// The show is laid out to the client area however the window got its size: shrunk to fit the
// screen when the design is a few pixels larger, or resized by the user with "-resize". The slide
// spans the client area along the axis the scale is set by; a window of another shape keeps the
// design's shape, centred, with equal bands of the hider colour and never the window's grey.
TEST_F(PlayerWindowTest, TheShowIsLaidOutToTheClientArea) {
    struct Case {
        const char* Name;
        int Width, Height;    // the design size
        int ResizeW, ResizeH; // a size the user drags the window to, or 0
    } cases[] = {
        {"design larger than the screen", 1286, 1028, 0, 0},
        {"design a few pixels narrower than the screen", 1275, 1024, 0, 0},
        {"resized by the user", 800, 600, 1000, 700},
    };
    for (const Case& c : cases) {
        player.reset();
        filename.reset();
        std::optional<SwitchScope> resize;
        if (c.ResizeW)
            resize.emplace(u"resize", WideString());
        Start(StillShow("", c.Width, c.Height));
        ASSERT_TRUE(PumpUntil([&] { return Shown(); })) << c.Name;
        ASSERT_TRUE(ShowsColour(kRed)) << c.Name;
        if (c.ResizeW) {
            SDL_SetWindowSize(Native(), c.ResizeW, c.ResizeH);
            ASSERT_TRUE(PumpUntil([&] {
                int w = 0, h = 0;
                SDL_GetWindowSize(Native(), &w, &h);
                return w == c.ResizeW && h == c.ResizeH;
            })) << c.Name;
        }
        int width = 0, height = 0;
        SDL_GetWindowSize(Native(), &width, &height);
        auto pixel = [&](int x, int y) { return ScreenPixel(Native(), x, y).value_or(0xFFFFFFFF); };
        // Top and bottom edge, and the left and right edge's midpoints: red, or equal bands.
        auto laidOut = [&] {
            const uint32_t left = pixel(1, height / 2), right = pixel(width - 2, height / 2);
            return pixel(width / 2, 1) == kRed && pixel(width / 2, height - 2) == kRed && left == right &&
                   left != kButtonFace && pixel(1, 1) == left && pixel(width - 2, height - 2) == left;
        };
        EXPECT_TRUE(PumpUntil(laidOut, 2s)) << c.Name;
        Pump(300ms);
        EXPECT_TRUE(laidOut()) << c.Name << std::hex << " top " << pixel(width / 2, 1) << " bottom "
                               << pixel(width / 2, height - 2) << " left " << pixel(1, height / 2) << " right "
                               << pixel(width - 2, height / 2) << " corner " << pixel(1, 1);
    }
}

// The cursor over the show, as the window layer has it and as the native window shows it:
// opt_hidecursor 1 hides it for good, 2 after the idle interval, 0 leaves it.
TEST_F(PlayerWindowTest, TheCursorOverTheShowHidesAsTheShowAsks) {
    auto hidden = [] { return win::GetCursor() == nullptr && SDL_ShowCursor(SDL_QUERY) == SDL_DISABLE; };
    struct Case {
        const char* Main;
        bool Hidden;
    } cases[] = {
        {"opt_hidecursor=1\n", true},
        {"opt_hidecursor=2\nopt_hc2_hideinterval=1\n", true},
        {"", false},
    };
    for (const Case& c : cases) {
        player.reset();
        filename.reset();
        Start(StillShow(c.Main));
        ASSERT_TRUE(PumpUntil([&] { return Shown(); })) << c.Main;
        SDL_WarpMouseInWindow(Native(), 100, 80); // the mouse rests over the show
        if (c.Hidden) {
            EXPECT_TRUE(PumpUntil(hidden, 5s)) << c.Main;
        } else {
            Pump(1500ms);
            EXPECT_FALSE(hidden()) << c.Main;
        }
    }
}

} // namespace
