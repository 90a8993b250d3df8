/*
 * Tests a skinned button bar from the loading of its skin to the pixels it draws and the clicks it
 * reports. The fixture paints small pictures in memory whose colours tell texture columns and
 * button states apart, and gives the bar callbacks that serve them and record loads, changed
 * rectangles and clicks. Load parses a skin text and sets the visible buttons; a test then sends
 * mouse events or times and reads back pixels or the recorded lists. The tests after the fixture's
 * own check picture pieces, list parsing and the factory directly.
 */
#include "player/NavBar2.h"

#include "base/zpStringUtils.h"
#include "base/zvIni.h"
#include "imaging/SysBitmap.h"
#include "imaging/zvPixelFormat.h"
#include "tests/common/AssertionMatch.h"
#include "tests/imaging/ImagingTestUtils.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <map>
#include <string>

namespace {

// Opaque ARGB values in the layout that At returns, so a pixel can be compared as one number.
constexpr uint32_t kRed = 0xFFFF0000, kGreen = 0xFF00FF00, kBlue = 0xFF0000FF, kYellow = 0xFFFFFF00;
constexpr uint32_t kBgNormal = 0xFF202020, kBgHover = 0xFF404040, kBgPressed = 0xFF606060;
constexpr uint32_t kGreyRed = 0xFF555555; // (255 + 0 + 0) / 3

// Three cells (4, 1 and 4 pixels wide) around the button cell in the middle; two buttons of
// 10 x 10 backgrounds with 6 x 6 icons, one state per strip cell.
constexpr const char* kSkin = R"([Common]
ColsCount=3
RowsCount=1
[CellWithObjects]
LeftOffset=2
TopOffset=1
RightOffset=2
BottomOffset=1
Cell=2,1
[Cell(1:1)]
Bounds=0,0,4,12
flnm_Texture=Cells.bmp
[Cell(2:1)]
TextureType=Repeat
Bounds=4,0,1,12
flnm_Texture=cells.bmp
[Cell(3:1)]
Bounds=5,0,4,12
flnm_Texture=cells.bmp
[Objects]
Count=3
[Object1]
Space=1
ShiftPressed=1
[Object2]
GrayNormal=1
[Action-Pause]
ActionType=pause
BtnTextureNormalBounds=0,0,6,6
flnm_BtnTextureNormal=icons.bmp
BtnTextureHoverBounds=6,0,6,6
BtnTexturePressedBounds=12,0,6,6
flnm_BtnTextureNormalPlay=play.bmp
BgTextureNormalBounds=0,0,10,10
flnm_BgTextureNormal=bg.bmp
BgTextureHoverBounds=10,0,10,10
BgTexturePressedBounds=20,0,10,10
[Action-forward]
BtnTextureNormalBounds=0,0,6,6
flnm_BtnTextureNormal=icons.bmp
BgTextureNormalBounds=0,0,10,10
flnm_BgTextureNormal=bg.bmp
[Action-nowhere]
BgTextureNormalBounds=0,0,10,10
)";

// Layout of kSkin with both buttons: columns at 0, 4 and 29 (the button cell is 2 + 11 + 10 + 2
// wide), buttons at (6, 1) and (17, 1), the first icon at (8, 3).
constexpr TRect kFirstButton = {6, 1, 16, 11};
// The point lies inside the icon in the pressed state too, when the icon is drawn one pixel
// further right and down.
constexpr int32_t kIconX = 10, kIconY = 5; // the middle of the first icon

class NavBarTest : public testing::Test {
protected:
    void SetUp() override {
        // Green rises by 20 per column, so a pixel tells which texture column it came from: column
        // 4 gives 80, or 0x50. The last column gives 160, which still fits in a byte.
        pictures[u"cells.bmp"] = MakeSysOf<uint32_t>(
            9, 12, PixelFormatA8R8G8B8, [](int32_t x, int32_t) { return 0xFF000000u | uint32_t(x * 20) << 8; });
        // The normal, hover and pressed icons lie side by side, 6 pixels each, so x / 6 picks the
        // colour of the state.
        pictures[u"icons.bmp"] = MakeSysOf<uint32_t>(18, 6, PixelFormatA8R8G8B8, [](int32_t x, int32_t) {
            return std::array{kRed, kGreen, kBlue}[size_t(x / 6)];
        });
        pictures[u"play.bmp"] =
            MakeSysOf<uint32_t>(18, 6, PixelFormatA8R8G8B8, [](int32_t, int32_t) { return kYellow; });
        pictures[u"bg.bmp"] = MakeSysOf<uint32_t>(30, 10, PixelFormatA8R8G8B8, [](int32_t x, int32_t) {
            return std::array{kBgNormal, kBgHover, kBgPressed}[size_t(x / 10)];
        });
        bar = MakeRef<TNavBar>();
        bar->ShowBackground = true;
        // The bar asks with the skin folder in front of the name. The folder is cut off and the
        // rest put in lower case, as the map's keys are. The list of loads keeps the name as
        // asked, and an unknown name gives an empty reference.
        bar->OnLoadPicture = [this](TCustomNavBar*, const WideString& name) {
            loads.push_back(name);
            const auto found = pictures.find(LowerCase(name.substr(folder.size())));
            return found == pictures.end() ? TRef<TSysBitmap>() : found->second;
        };
        bar->OnPictureChanged = [this](TCustomNavBar*, const TRect& rect) { changed.push_back(rect); };
        bar->OnButtonClicked = [this](TCustomNavBar*, int32_t index) { clicks.push_back(index); };
    }

    // Can be called again on the same bar, which then takes on the new skin and buttons. The
    // numbers are indexes into the offered names: with kSkin 0 is pause and 1 is forward.
    void Load(const char* skin, std::vector<int32_t> buttons) {
        ini = MakeRef<TIniFile>();
        ini->LoadFromText(TByteString(std::string(skin)));
        bar->LoadFromIni(ini.get(), folder);
        bar->SetButtons(buttons);
    }

    // Needs a drawn bar and a point inside it, since BarPicture stays empty for a skin that draws
    // nothing.
    uint32_t At(int32_t x, int32_t y) { return std::bit_cast<uint32_t>(bar->BarPicture->Line32(y)[x]); }
    // Of the kinds, 0 is a move, 1 a press and 2 a release.
    void Mouse(uint8_t kind, int32_t x, int32_t y) { bar->MouseEvent(1, 0, x, y, kind); }

    WideString folder = u"skins\\classic\\";
    std::map<WideString, TRef<TSysBitmap>> pictures;
    std::vector<WideString> loads;
    std::vector<TRect> changed;
    std::vector<int32_t> clicks;
    TRef<TIniFile> ini;
    // Declared last and so destroyed first, while the skin and the lists its callbacks use still
    // exist.
    TRef<TNavBar> bar;
};

// The section for nowhere matches no known action and is not offered. The width is 4 + 25 + 4 =
// 33, where the 25 of the button cell include the Space=1 after the first button. The height is 1
// + 10 + 1 = 12.
TEST_F(NavBarTest, OffersTheKnownActionSectionsAndLaysTheButtonsOutInTheirCell) {
    Load(kSkin, {0, 1});
    ASSERT_EQ(bar->ButtonNames->Count(), 2);
    EXPECT_EQ(bar->ButtonNames->Get(0), u"pause") << "the known name, whatever the section's case";
    EXPECT_EQ(bar->ButtonNames->Get(1), u"forward");
    EXPECT_EQ(bar->TotalWidth(), 33);
    EXPECT_EQ(bar->TotalHeight(), 12);
    EXPECT_EQ(bar->Cell(3, 1)->X, 29);
    EXPECT_EQ(bar->Button(0).BoundsRect(), kFirstButton);
    EXPECT_EQ(bar->Button(1).BoundsRect(), (TRect{17, 1, 27, 11}));
    EXPECT_EQ(bar->Button(0).ActionType, 4);
    // Each picture file is loaded once, whatever the case of its name.
    EXPECT_EQ(std::count(loads.begin(), loads.end(), folder + u"cells.bmp") +
                  std::count(loads.begin(), loads.end(), folder + u"Cells.bmp"),
              1);
    // Loading the skin and setting the buttons together report one change, covering the whole bar.
    ASSERT_EQ(changed.size(), 1u);
    EXPECT_EQ(changed[0], (TRect{0, 0, 33, 12}));
}

TEST_F(NavBarTest, DrawsCellsBackgroundsAndIconsOfEachState) {
    Load(kSkin, {0, 1});
    EXPECT_EQ(At(0, 0), 0xFF000000u);    // cell 1, texture column 0
    EXPECT_EQ(At(5, 0), 0xFF005000u);    // the button cell repeats texture column 4
    EXPECT_EQ(At(29, 0), 0xFF006400u);   // cell 3 starts at texture column 5
    EXPECT_EQ(At(6, 1), kBgNormal);      // background corner
    EXPECT_EQ(At(kIconX, kIconY), kRed); // normal icon
    EXPECT_EQ(At(21, 5), kGreyRed);      // the second button's normal icon is grey
    EXPECT_EQ(At(14, 9), kBgNormal);     // just past the normal icon

    Mouse(0, kIconX, kIconY);
    EXPECT_EQ(At(6, 1), kBgHover);
    EXPECT_EQ(At(kIconX, kIconY), kGreen);
    EXPECT_EQ(changed.back(), kFirstButton);

    // The icon moves from columns 8-13 to 9-14 and from rows 3-8 to 4-9. So (14, 9) is now its
    // last pixel, and (8, 3) shows the background again.
    Mouse(1, kIconX, kIconY);
    EXPECT_EQ(At(6, 1), kBgPressed);
    EXPECT_EQ(At(14, 9), kBlue); // the pressed icon moves one pixel right and down
    EXPECT_EQ(At(8, 3), kBgPressed);
    EXPECT_EQ(changed.back(), (TRect{6, 1, 17, 12})) << "grown by the pressed shift";

    // The pointer is still over the button after the release, so it goes back to hover and not to
    // normal.
    Mouse(2, kIconX, kIconY);
    EXPECT_EQ(At(kIconX, kIconY), kGreen);
    Mouse(0, 50, 50); // leaving the bar
    EXPECT_EQ(At(kIconX, kIconY), kRed);
}

TEST_F(NavBarTest, TheHueShiftTurnsTheRenderedBar) {
    // Set before Load, which already renders the picture read below. The limits of 8 and 247 leave
    // room for rounding in the colour conversion.
    bar->Hue = 120;
    Load(kSkin, {0, 1});
    const TFColorA icon = bar->BarPicture->Line32(kIconY)[kIconX];
    EXPECT_LT(icon.R, 8);
    EXPECT_GT(icon.G, 247) << "red turned a third of the way round is green";
    EXPECT_EQ(icon.A, 255);
}

TEST_F(NavBarTest, AClickNeedsThePressAndTheReleaseOnTheSameButton) {
    struct Step {
        uint8_t Kind;
        int32_t X, Y;
    };
    struct Case {
        const char* Name;
        std::vector<Step> Steps;
        std::vector<int32_t> Clicks;
    };
    const Step downOnFirst{1, kIconX, kIconY}, upOnFirst{2, kIconX, kIconY}, backOnFirst{0, kIconX, kIconY};
    const Step offBar{0, 50, 50}, upOffBar{2, 50, 50}, onSecond{0, 20, 5}, upOnSecond{2, 20, 5};
    const Case cases[] = {
        {"press and release", {downOnFirst, upOnFirst}, {0}},
        {"drag off and release outside", {downOnFirst, offBar, upOffBar}, {}},
        {"drag off and back", {downOnFirst, offBar, backOnFirst, upOnFirst}, {0}},
        {"release on another button", {downOnFirst, onSecond, upOnSecond}, {}},
        {"press outside the bar", {{1, 50, 50}, backOnFirst, upOnFirst}, {}},
        {"the second button", {{1, 20, 5}, upOnSecond}, {1}},
    };
    Load(kSkin, {0, 1});
    for (const Case& c : cases) {
        // The bar is shared by the cases, so the recorded clicks must be emptied for each.
        clicks.clear();
        for (const Step& s : c.Steps)
            Mouse(s.Kind, s.X, s.Y);
        EXPECT_EQ(clicks, c.Clicks) << c.Name;
        // Takes the pointer off the bar, so that no button is still hovered when the next case
        // starts.
        Mouse(0, 50, 50);
    }
}

// The press is remembered while the pointer is away, which is why coming back shows the button
// pressed without a second press.
TEST_F(NavBarTest, DraggingOffShowsTheButtonNormalAndBackPressed) {
    Load(kSkin, {0, 1});
    Mouse(1, kIconX, kIconY);
    Mouse(0, 2, 5); // over cell 1, still inside the bar
    EXPECT_EQ(bar->Button(0).State, TNavObject::kNormal);
    Mouse(0, kIconX, kIconY);
    EXPECT_EQ(bar->Button(0).State, TNavObject::kPressed);
    EXPECT_EQ(bar->Button(1).State, TNavObject::kNormal);
}

TEST_F(NavBarTest, ShowsTheAlternativeIconWhileTheShowDoesNotPlay) {
    bool playing = false;
    bar->OnIsPlaying = [&](TCustomNavBar*) { return playing; };
    Load(kSkin, {0, 1});
    // SetTime is where the bar asks for the play state, so a change of the variable shows only
    // after the next call.
    bar->SetTime(0);
    EXPECT_EQ(At(kIconX, kIconY), kYellow);
    playing = true;
    bar->SetTime(40);
    EXPECT_EQ(At(kIconX, kIconY), kRed);
    const size_t redraws = changed.size();
    bar->SetTime(80);
    EXPECT_EQ(changed.size(), redraws) << "an unchanged play state draws nothing";
}

TEST_F(NavBarTest, ShowsNoMoreButtonsThanTheSkinHasPositions) {
    struct Case {
        std::vector<int32_t> Visible;
        int32_t Shown;
    };
    // The limit is Count=3 in [Objects], so five requested buttons are cut to three. The same
    // button may be asked for more than once.
    const Case cases[] = {{{0, 1, 0, 1, 0}, 3}, {{1, 0}, 2}, {{}, 0}};
    for (const Case& c : cases) {
        Load(kSkin, c.Visible);
        EXPECT_EQ(bar->ButtonCount(), c.Shown) << c.Visible.size();
    }
}

// The grid does not depend on the buttons: its one cell still gives the bar a width of 4.
TEST_F(NavBarTest, ASkinWithoutActionSectionsOffersNoButtons) {
    Load("[Common]\nColsCount=1\nRowsCount=1\n[Cell(1:1)]\nBounds=0,0,4,4\nflnm_Texture=cells.bmp\n", {});
    EXPECT_EQ(bar->ButtonNames->Count(), 0);
    EXPECT_EQ(bar->TotalWidth(), 4);
}

// The first grid asks for 100000 x 100000 = 10,000,000,000 cells, more than 32 bits can count,
// though the skin describes none of them. The other two have one side at zero. The bar must then
// have no width and no picture at all.
TEST_F(NavBarTest, AGridLargerThanTheSkinOrWithoutRowsOrColumnsDrawsNothing) {
    for (const char* grid :
         {"ColsCount=100000\nRowsCount=100000\n", "ColsCount=3\nRowsCount=0\n", "ColsCount=0\nRowsCount=2\n"}) {
        // The joined text is a temporary that lives until the call ends, which is enough because
        // Load copies it.
        Load((std::string("[Common]\n") + grid + "[Objects]\nCount=1\n[Action-Pause]\n").c_str(), {0});
        EXPECT_EQ(bar->TotalWidth(), 0) << grid;
        EXPECT_FALSE(bar->BarPicture) << grid;
    }
}

TEST(NavBarPieces, GreyPiecesOfDifferentRectanglesNeverShareAKey) {
    TRef<TBmpCacheItem> item = MakeRef<TBmpCacheItem>();
    // Red at (1, 23), blue at (12, 3): their rectangles' numbers run together to the same digits.
    item->Picture = MakeSysOf<uint32_t>(40, 40, PixelFormatA8R8G8B8, [](int32_t x, int32_t y) {
        return x == 1 && y == 23 ? 0xFFFF0000u : x == 12 && y == 3 ? 0xFF0000FFu : 0xFF000000u;
    });
    // Written without separators, 1 23 15 30 and 12 3 15 30 both read 1231530, so a key made that
    // way would return the first piece for the second rectangle.
    TRect first = {1, 23, 15, 30}, second = {12, 3, 15, 30};
    TSysBitmap* a = item->GetPiece(first, true, false);
    TSysBitmap* b = item->GetPiece(second, true, false);
    ASSERT_TRUE(a && b);
    EXPECT_NE(a, b);
    // GetPiece changes the caller's rectangle to fit the piece: {1, 23, 15, 30} becomes {0, 0, 14,
    // 7}. That is why each later call starts from a fresh rectangle.
    EXPECT_EQ(first, (TRect{0, 0, 14, 7}));
    EXPECT_EQ(second, (TRect{0, 0, 3, 27}));
    EXPECT_EQ(std::bit_cast<uint32_t>(a->Line32(0)[0]), 0xFF555555u);
    TRect again = {1, 23, 15, 30};
    EXPECT_EQ(item->GetPiece(again, true, false), a) << "made once per rectangle";
    TRect disabled = {1, 23, 15, 30};
    // 255 / 4 is 63 in whole numbers.
    EXPECT_EQ(item->GetPiece(disabled, false, true)->Line32(0)[0].A, 63) << "alpha divided by 4";
    TRect plain = {1, 23, 15, 30};
    // With neither change asked for, the original picture comes back uncopied, so the rectangle
    // must keep its place in it.
    EXPECT_EQ(item->GetPiece(plain, false, false), item->Picture.get());
    EXPECT_EQ(plain, (TRect{1, 23, 15, 30}));
}

TEST(NavBarSkinLists, SplitAtCommasOutsideQuotesAndParseFourBounds) {
    // Spaces around an entry are dropped, but the quotes stay part of it.
    EXPECT_EQ(SplitSkinList(u" 1, \"a,b\" ,3 "), (std::vector<WideString>{u"1", u"\"a,b\"", u"3"}));
    EXPECT_TRUE(SplitSkinList(u"  ").empty());
    TRect rect;
    EXPECT_TRUE(ParseBounds(SplitSkinList(u"2, 3, 20, x"), rect));
    // The four entries are left, top, width and height: 2 + 20 = 22 on the right. The x is not a
    // number and counts as 0, so the bottom equals the top.
    EXPECT_EQ(rect, (TRect{2, 3, 22, 3}));

    // Must exist before the failing call, so that the assertion it raises is recorded.
    DebugCapture capture;
    // Starts non-empty, to show that a failed parse clears the rectangle instead of leaving old
    // bounds in it.
    rect = {1, 1, 5, 5};
    EXPECT_FALSE(ParseBounds(SplitSkinList(u"0,0,20"), rect));
    EXPECT_TRUE(IsRectEmpty(rect));
    EXPECT_TRUE(HasAssertionFrom(capture, "NavBar2.cpp"));
}

TEST(NavBarFactory, MakesAClassicBarForAnyName) {
    TRef<TCustomNavBar> bar = CreateNavBar(u"");
    // The cast gives null for any other kind of bar, so this checks the type made as well as that
    // there is one.
    EXPECT_NE(dynamic_cast<TNavBar*>(bar.get()), nullptr);
}

} // namespace
