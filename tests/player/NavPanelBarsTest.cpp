// The navigation panel driving the classic and the video bar over a skin folder on disk.
#include "player/NavBar2.h"
#include "player/VideoNavBar.h"
#include "player/VrxNavigationPanel3.h"

#include "show/zvVrxFileAccessor2.h"
#include "tests/common/BmpWriter.h"
#include "tests/common/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

namespace {

// A strip of cells, each one colour: red rises by 40 from cell to cell, green is the row band.
std::string Strip(int32_t cellWidth, int32_t cells, int32_t height, uint8_t green) {
    // Integer division turns a column into its cell number, so with cells 8 wide, columns 0 to 7
    // get red 20 and columns 8 to 15 get red 60.
    return MakeBmp24(cellWidth * cells, height, [=](int32_t x, int32_t) {
        return BmpPixel{uint8_t(40 * (x / cellWidth) + 20), green, 0};
    });
}

// Bounds here are x, y, width, height: the exit icon at 8,0,8,8 is the second cell of the 16 x 8
// strip. The backgrounds are 10 x 10, and that size sets the click positions and the total width
// the classic test expects.
constexpr const char* kClassicSkin = "[Common]\nColsCount=1\nRowsCount=1\n"
                                     "[CellWithObjects]\nLeftOffset=1\nTopOffset=1\nRightOffset=1\nBottomOffset=1\n"
                                     "[Cell(1:1)]\nBounds=0,0,1,1\nflnm_Texture=bg.bmp\n"
                                     "[Objects]\nCount=2\n"
                                     "[Action-pause]\nBtnTextureNormalBounds=0,0,8,8\nflnm_BtnTextureNormal=icons.bmp\n"
                                     "BgTextureNormalBounds=0,0,10,10\nflnm_BgTextureNormal=bg.bmp\n"
                                     "[Action-exit]\nBtnTextureNormalBounds=8,0,8,8\nflnm_BtnTextureNormal=icons.bmp\n"
                                     "BgTextureNormalBounds=0,0,10,10\nflnm_BgTextureNormal=bg.bmp\n";

// The sizes here must fit the bitmaps written in SetUp: buttons of 16 x 16 match the cells of
// strip.bmp, and TrackHeight matches the 4 rows of line.bmp.
constexpr const char* kVideoSkin = "[Common]\nVideoStyle=1\nflnm_back=bg.bmp\n"
                                   "[Pixel positions]\nBarSize=400,20\nBtnSize=16,16\nDigitSize=6,10\n"
                                   "TrackHeight=4\nVolumeControlLength=40\nLeftSpace=2\nButtonsTrackSpace=4\n"
                                   "TrackDigitsSpace=4\nDigitsSoundBtnSpace=4\nSoundBtnTrackSpace=4\nRightSpace=2\n"
                                   "[Trackbar]\nflnm_Line=line.bmp\nflnm_Polzun=slider.bmp\n"
                                   "[Buttons]\nflnm_Normal=strip.bmp\nflnm_Hover=strip.bmp\nflnm_Click=strip.bmp\n";

// Writes both skins and their bitmaps to a temporary folder and wires a panel to it. Each test
// fills the button list, loads one skin, then clicks and compares the resulting actions.
class NavPanelBarsTest : public testing::Test {
protected:
    void SetUp() override {
        std::filesystem::create_directories(dir.path("skin"));
        dir.write("skin/classic.ini", kClassicSkin);
        dir.write("skin/video.ini", kVideoSkin);
        dir.write("skin/bg.bmp", Strip(10, 1, 20, 0));
        dir.write("skin/icons.bmp", Strip(8, 2, 8, 200));
        dir.write("skin/line.bmp", Strip(6, 1, 4, 100));
        dir.write("skin/slider.bmp", Strip(8, 1, 12, 250));
        dir.write("skin/strip.bmp", Strip(16, 7, 16, 150));
        accessor = CreateDiskFileAccessor();
        // The skin names given to Load are relative to this folder, hence the closing slash.
        accessor->SetBaseFolder(dir.wide() + u"/");
        panel = MakeRef<TNavPanel>();
        panel->Accessor = accessor.get();
        panel->OnBarPicture = [](TImage*, int32_t& index, const TRect&) { index = 0; };
        panel->OnSecondPicture = [](TImage*, int32_t& index, const TRect&) { index = 1; };
        panel->OnIsPlaying = [this] { return playing; };
        // Records the requested time without moving any show, so a test can count the seeks and
        // check their target.
        panel->OnSeek = [this](double time) { seeks.push_back(time); };
        panel->SetPlacement({0, 100}, {0, 100}, {0, 0, 800, 600}, 10);
    }
    // A click at a point of the bar picture, in output pixels through the bar's rectangle.
    TVrxActionKind ClickBar(int32_t bx, int32_t by) {
        // Needs a loaded bar with its picture, because the picture's size is the divisor. The
        // scaling truncates, so tests aim well inside a button rather than at its edge.
        const TRect r = panel->BarRect();
        const TSysBitmap* picture = panel->Bar()->BarPicture.get();
        const int32_t x = r.Left + bx * (r.Right - r.Left) / picture->Width;
        const int32_t y = r.Top + by * (r.Bottom - r.Top) / picture->Height;
        return Click(x, y);
    }
    // The action of the press, or else of the release: the classic bar clicks on the release, the
    // video bar on the press.
    TVrxActionKind Click(int32_t x, int32_t y) {
        TVrxActionInfo down, up;
        panel->MouseDown(1, 0, x, y, down);
        panel->MouseUp(1, 0, x, y, up);
        // A press that yields akPanelEvent carries no action of its own, so the release decides.
        return down.Kind != akPanelEvent ? down.Kind : up.Kind;
    }

    // Declared first and so destroyed last: the folder outlives the accessor and the panel that
    // read from it.
    TempDir dir;
    TRef<TFileAccessor> accessor;
    TRef<TNavPanel> panel;
    bool playing = true;
    std::vector<double> seeks;
};

TEST_F(NavPanelBarsTest, TheClassicBarTurnsClicksIntoActions) {
    // The skin declares pause before exit; adding them in the opposite order shows that the list
    // decides the positions.
    panel->ButtonList->Add(u"exit");
    panel->ButtonList->Add(u"pause");
    panel->Load(u"skin\\classic.ini", false, 60000, 1, false);
    auto* bar = dynamic_cast<TNavBar*>(panel->Bar());
    ASSERT_NE(bar, nullptr);
    ASSERT_EQ(bar->ButtonCount(), 2);
    // Left offset 1, two backgrounds of 10 and right offset 1 make 22. The buttons thus cover
    // columns 1 to 10 and 11 to 20, which the clicks at 6 and 16 hit.
    EXPECT_EQ(bar->TotalWidth(), 22);
    EXPECT_EQ(ClickBar(6, 6), akExit) << "the show's order: exit first";
    EXPECT_EQ(ClickBar(16, 6), akPause);
    // The background bitmap has green 0, so 200 can come from the icon alone.
    EXPECT_EQ(bar->BarPicture->Line32(6)[6].G, 200) << "the icon from the BMP strip";
}

TEST_F(NavPanelBarsTest, TheVideoBarPlaysSeeksAndExits) {
    panel->ButtonList->Add(u"forward");
    panel->Load(u"skin/video.ini", false, 600000, 0.5, true);
    auto* bar = dynamic_cast<TVideoNavBar*>(panel->Bar());
    ASSERT_NE(bar, nullptr);
    ASSERT_FALSE(bar->TooNarrow());
    EXPECT_EQ(panel->BarRect(), (TRect{0, 580, 800, 600}));
    EXPECT_EQ(ClickBar(10, 10), akPause) << "play/pause";
    // After LeftSpace=2 the first 16-pixel button covers columns 2 to 17 and the next 18 to 33.
    // Play/pause comes first although the list names just forward.
    EXPECT_EQ(ClickBar(26, 10), akNextSlide);
    panel->Tick(1000); // the engine's next frame: the show still plays
    const TVideoNavLayout l = bar->Layout();
    EXPECT_EQ(ClickBar((l.T0 + l.T1) / 2, 10), akPause) << "the time line pauses, seeks and resumes";
    ASSERT_EQ(seeks.size(), 1u);
    // The middle of the track stands for half of 600000 ms; the tolerance is the time one track
    // pixel covers.
    EXPECT_NEAR(seeks[0], 300000, 600000.0 / (l.T1 - l.T0));
    // This button lies outside the bar, so the click is given in output pixels.
    EXPECT_EQ(Click(790, 10), akExit) << "the exit button in the top-right corner";
}

} // namespace
