/*
 * Checks how a show window is sized and placed, and which monitor or area the command line selects
 * for it. The placement test is pure arithmetic over a table, while the monitor tests install a
 * made-up display in the null backend and have the shared screen object read it again. That
 * display is process-wide, so each monitor test ends by putting the default one back.
 */
#include "player/VrxWindowPlacement.h"

#include "base/zvCommandLine.h"
#include "imaging/winScreen.h"
#include "platform/winBackend.h"

#include <gtest/gtest.h>

namespace {

// Area and Window are in desktop coordinates, and Window includes the frame. Client starts at 0, 0
// and is the part the show can use.
struct PlacementCase {
    const char* Name;
    int32_t Width, Height, Mode;
    bool Resizable;
    TRect Area;
    TSize Frame;
    uint8_t BorderStyle;
    TRect Window, Client;
};

TEST(WindowPlacement, SizesAndCentresTheWindowInItsArea) {
    // In the first case the frame leaves 1264 of 1280 pixels, so the height becomes 1080 x 1264 /
    // 1920 = 711. With the frame that is 750, and (1024 - 750) / 2 gives the top, 137. In the last
    // case (-1920 + 0 - 1001) / 2 is -1460.5 and becomes -1460; rounding down would give -1461.
    const PlacementCase cases[] = {
        {"1920x1080 window on a 1280x1024 monitor with a 16x39 frame",
         1920,
         1080,
         kWindowBordered,
         false,
         {0, 0, 1280, 1024},
         {16, 39},
         5,
         {0, 137, 1280, 887},
         {0, 0, 1264, 711}},
        {"the same, sizable",
         1920,
         1080,
         kWindowBordered,
         true,
         {0, 0, 1280, 1024},
         {16, 39},
         1,
         {0, 137, 1280, 887},
         {0, 0, 1264, 711}},
        {"a window that fits",
         800,
         600,
         kWindowBordered,
         false,
         {0, 0, 1920, 1080},
         {16, 39},
         5,
         {552, 220, 1368, 859},
         {0, 0, 800, 600}},
        {"full screen takes the monitor and no frame",
         640,
         480,
         kWindowFullScreen,
         true,
         {1920, 0, 3200, 1024},
         {16, 39},
         0,
         {1920, 0, 3200, 1024},
         {0, 0, 1280, 1024}},
        {"borderless has no frame",
         1280,
         720,
         kWindowBorderless,
         false,
         {0, 0, 3840, 1080},
         {16, 39},
         0,
         {1280, 180, 2560, 900},
         {0, 0, 1280, 720}},
        {"an area left of the primary halves towards zero",
         1001,
         501,
         kWindowBorderless,
         false,
         {-1920, 0, 0, 1080},
         {0, 0},
         0,
         {-1460, 289, -459, 790},
         {0, 0, 1001, 501}},
    };
    for (const PlacementCase& c : cases) {
        const TWindowPlacement placement = PlaceShowWindow(c.Width, c.Height, c.Mode, c.Resizable, c.Area, c.Frame);
        EXPECT_EQ(placement.BorderStyle, c.BorderStyle) << c.Name;
        EXPECT_EQ(placement.Window, c.Window) << c.Name;
        EXPECT_EQ(placement.Client, c.Client) << c.Name;
        EXPECT_EQ(placement.FullScreen, c.Mode == kWindowFullScreen) << c.Name;
    }
}

// Monitors of the null backend for one case.
class MonitorsTest : public testing::Test {
protected:
    void TearDown() override { Use({win::TDisplay().Monitors}); }
    void Use(std::vector<win::TDisplayMonitor> monitors) {
        win::TDisplay display;
        // The display has to be installed before UpdateMonitors, which makes the screen take over
        // the new list.
        display.Monitors = std::move(monitors);
        win::SetNullDisplay(display);
        GetScreen()->UpdateMonitors();
    }
    TRef<TCommandsStorage> Switches(const char16_t* line) {
        TRef<TStringList> words = MakeRef<TStringList>();
        TRef<TCommandsStorage> store = MakeRef<TCommandsStorage>();
        ParseCommandLine(line, words.get(), store.get());
        return store;
    }
};

TEST_F(MonitorsTest, DisplayCountsFromOneAndFallsBackToThePrimary) {
    Use({{{0, 0, 1920, 1080}, {0, 0, 1920, 1040}, true}});
    EXPECT_EQ(GetDisplayIndex(Switches(u"p -display 2").get()), 0) << "one monitor";
    // The second monitor is the primary here, so falling back to the primary (index 1) can be told
    // from falling back to the first.
    Use({{{0, 0, 1920, 1080}, {0, 0, 1920, 1040}, false}, {{1920, 0, 3200, 1024}, {1920, 0, 3200, 1024}, true}});
    EXPECT_EQ(GetDisplayIndex(Switches(u"p -display 1").get()), 0);
    EXPECT_EQ(GetDisplayIndex(Switches(u"p").get()), 1) << "the primary is the second monitor";
    EXPECT_EQ(GetDisplayIndex(Switches(u"p -display 9").get()), 1);
    EXPECT_EQ(GetWindowArea(Switches(u"p -display 1").get()), (TRect{0, 0, 1920, 1080}));
    // The union of both monitors: 1920 + 1280 wide and as high as the taller one.
    EXPECT_EQ(GetWindowArea(Switches(u"p -desktopalign").get()), (TRect{0, 0, 3200, 1080}));
    EXPECT_TRUE(HasResizeSwitch(Switches(u"p -resize").get()));
    EXPECT_FALSE(HasResizeSwitch(Switches(u"p").get()));
}

} // namespace
