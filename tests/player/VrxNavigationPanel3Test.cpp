/*
 * Drives the navigation panel with a stub bar and checks button choice, placement, mouse routing
 * and skin loading. Loading reads a skin file from a temporary folder, asks the bar factory for a
 * bar and reports the bar's picture and rectangle through callbacks that the fixture records.
 * Mouse events go in as container coordinates, and those the panel takes reach the stub's log
 * converted to picture coordinates. The stub's settings and the factory are global, so they are
 * set before a load and the factory is put back afterwards.
 */
#include "player/VrxNavigationPanel3.h"

#include "app/winScreenResolution.h"
#include "imaging/zvImage.h"
#include "show/zvVrxFileAccessor2.h"
#include "tests/common/BmpWriter.h"
#include "tests/common/TempDir.h"
#include "tests/player/StubNavBar.h"

#include <gtest/gtest.h>

namespace {

using Calls = std::vector<std::string>;

// A skin folder on disk, the stub bar behind the bar factory and a panel placed at the bottom
// centre of an 800 x 600 container with a bar 10 % of its height: the 200 x 20 stub picture is
// drawn at (100, 540, 700, 600).
class NavPanelTest : public testing::Test {
protected:
    void SetUp() override {
        StubNavBar::Log = &log;
        StubNavBar::Offered = {u"pause", u"exit"};
        StubNavBar::PictureSize = {200, 20};
        previous = SetNavBarFactory(&StubNavBar::Make);
        dir.write("bar.ini", "[Common]\nVideoStyle=0\n");
        accessor = CreateDiskFileAccessor();
        accessor->SetBaseFolder(dir.wide() + u"/");
        panel = MakeRef<TNavPanel>();
        panel->Accessor = accessor.get();
        panel->OnBarPicture = [this](TImage* picture, int32_t& index, const TRect& rect) {
            barPicture = picture;
            barRect = rect;
            // The index goes back to the panel through the reference; a negative one is replaced
            // by 0 and any other is kept.
            if (index < 0)
                index = 0;
            ++pictures;
        };
        // The height is 10 % of 600 = 60, three times the picture's 20, so the width grows from
        // 200 to 600. Centred, that leaves (800 - 600) / 2 = 100 on the left, and the bottom edge
        // puts the top at 540.
        panel->SetPlacement({0, 100}, {0, 100}, {0, 0, 800, 600}, 10);
    }
    void TearDown() override {
        SetNavBarFactory(previous);
        // The log is a member of the fixture, so the static pointer would outlive it.
        StubNavBar::Log = nullptr;
    }
    void Load(std::initializer_list<const char16_t*> buttons, const WideString& skin = u"bar.ini") {
        // Names are appended, so a test that loads more than once has to clear the list itself.
        for (const char16_t* name : buttons)
            panel->ButtonList->Add(name);
        panel->Load(skin, false, 60000, 1, true);
    }
    TVrxActionInfo Down(int32_t button, int32_t x, int32_t y) {
        // An event the panel does not take leaves the action as it was made here, which the tests
        // read as akNone.
        TVrxActionInfo action;
        panel->MouseDown(button, 0, x, y, action);
        return action;
    }
    TVrxActionInfo Move(int32_t x, int32_t y) {
        TVrxActionInfo action;
        panel->MouseMove(0, x, y, action);
        return action;
    }
    TVrxActionInfo Up(int32_t button, int32_t x, int32_t y) {
        TVrxActionInfo action;
        panel->MouseUp(button, 0, x, y, action);
        return action;
    }
    TVrxActionInfo Click(int32_t x, int32_t y) {
        // The press only prepares the release, whose action is the result of the click; what the
        // press reports is dropped.
        Down(1, x, y);
        return Up(1, x, y);
    }

    // Declared ahead of the folder, accessor and panel, so it is destroyed after them.
    StubBarLog log;
    TNavBarFactory previous = nullptr;
    TempDir dir;
    TRef<TFileAccessor> accessor;
    TRef<TNavPanel> panel;
    TImage* barPicture = nullptr;
    TRect barRect;
    int pictures = 0;
};

TEST_F(NavPanelTest, TheShowsButtonsThatTheSkinOffersAreShownInTheShowsOrder) {
    StubNavBar::Offered = {u"exit", u"pause"};
    Load({u"pause", u"rewind", u"exit"});
    ASSERT_NE(panel->Bar(), nullptr);
    // The numbers are positions in the skin's offer: pause is 1 and exit is 0. rewind is skipped
    // because the skin lacks it. The bar runs from x = 100 to 700, so 150 falls in the left half
    // and 650 in the right.
    EXPECT_EQ(panel->Bar()->VisibleButtons, (std::vector<int32_t>{1, 0}));
    EXPECT_EQ(Click(150, 570).Kind, akPause) << "the left half is the first visible button";
    EXPECT_EQ(Click(650, 570).Kind, akExit);
}

TEST_F(NavPanelTest, ButtonNamesGiveTheirActions) {
    struct Case {
        const char16_t* Name;
        TVrxActionKind Kind;
    };
    const Case cases[] = {
        {u"home", akGoToSlide}, {u"forward", akNextSlide}, {u"backward", akPrevSlide}, {u"print", akPrint},
        {u"pause", akPause},    {u"help", akHelp},         {u"Exit", akExit},          {u"rewind", akPanelEvent},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(WideToUTF8(c.Name));
        StubNavBar::Offered = {c.Name};
        // Without this the names of earlier rows would still be in the list. With a single button,
        // a click at the middle of the bar must hit it.
        panel->ButtonList->Clear();
        Load({c.Name});
        const TVrxActionInfo action = Click(400, 570);
        EXPECT_EQ(action.Kind, c.Kind) << "a button without an action is still a click the panel took";
        EXPECT_EQ(action.Value, 0);
    }
}

TEST_F(NavPanelTest, TheBarPictureIsPlacedFromTheContainerHeight) {
    Load({u"pause"});
    EXPECT_EQ(pictures, 1);
    ASSERT_NE(barPicture, nullptr);
    EXPECT_EQ(barPicture->Params.Width, 200);
    EXPECT_EQ(barRect, (TRect{100, 540, 700, 600}));
    EXPECT_EQ(panel->BarRect(), barRect);
    EXPECT_TRUE(panel->HitTest(100, 540));
    EXPECT_FALSE(panel->HitTest(700, 570)) << "right and bottom edges are outside";
    EXPECT_FALSE(panel->HitTest(400, 600));
}

TEST_F(NavPanelTest, ABarOfNoHeightTakesNoMouseEvent) {
    panel->SetPlacement({0, 100}, {0, 100}, {0, 0, 800, 600}, 0);
    Load({u"pause"});
    // At no height the rectangle shrinks to the point at the bottom centre, and as its right and
    // bottom edges lie outside, no position can hit it.
    EXPECT_EQ(barRect, (TRect{400, 600, 400, 600}));
    // Loading writes to the log too, so it is emptied before the calls under test.
    log.Calls.clear();
    EXPECT_EQ(Down(1, 400, 600).Kind, akNone);
    EXPECT_EQ(Move(400, 599).Kind, akNone);
    EXPECT_TRUE(log.Calls.empty());
}

TEST_F(NavPanelTest, ThePressedButtonComesUpAtTheBarEvenOutsideThePanel) {
    Load({u"pause"});
    Down(1, 150, 570);
    log.Calls.clear();
    // After the press the release goes to the bar wherever it happens. At scale 3 the point
    // becomes (150 - 100) / 3 = 16.7, rounded to 17, and (100 - 540) / 3 = -146.7, rounded to
    // -147.
    Up(1, 150, 100);
    EXPECT_EQ(log.Calls, (Calls{"mouse 2 button 1 at 17,-147"}));
    EXPECT_FALSE(panel->MouseOver());
    log.Calls.clear();
    Move(150, 90);
    EXPECT_TRUE(log.Calls.empty()) << "once released, the mouse outside is no longer the panel's";
}

TEST_F(NavPanelTest, ARightButtonOnThePanelOnlyCountsAsOverIt) {
    Load({u"pause"});
    log.Calls.clear();
    EXPECT_EQ(Down(4, 150, 570).Kind, akNone);
    EXPECT_EQ(Up(4, 150, 570).Kind, akNone);
    EXPECT_TRUE(log.Calls.empty());
    EXPECT_TRUE(panel->MouseOver());
}

TEST_F(NavPanelTest, AMoveOverThePanelIsTakenAndOneOutsideIsNot) {
    Load({u"pause"});
    log.Calls.clear();
    EXPECT_EQ(Move(400, 100).Kind, akNone);
    EXPECT_TRUE(log.Calls.empty());
    // (400 - 100) / 3 = 100 and (570 - 540) / 3 = 10 in the picture.
    EXPECT_EQ(Move(400, 570).Kind, akPanelEvent);
    EXPECT_EQ(log.Calls, (Calls{"mouse 0 button 1 at 100,10"}));
    // The bar hears of this move, so it can notice that the mouse left, but the action stays
    // akNone because the panel does not claim it.
    EXPECT_EQ(Move(400, 100).Kind, akNone) << "leaving the panel reaches the bar once more";
    EXPECT_EQ(log.Calls.size(), 2u);
    EXPECT_FALSE(panel->MouseOver());
}

TEST_F(NavPanelTest, WithoutItsSkinThePanelHasNoBarAndTakesNothing) {
    Load({u"pause"}, u"missing.ini");
    EXPECT_EQ(panel->Bar(), nullptr);
    EXPECT_EQ(pictures, 0);
    // The factory is not asked at all when the skin cannot be read.
    EXPECT_TRUE(log.Names.empty());
    EXPECT_EQ(Move(400, 570).Kind, akNone);
    EXPECT_FALSE(panel->MouseOver());
}

TEST_F(NavPanelTest, TheSkinFolderIsCutAtEitherSeparator) {
    std::filesystem::create_directory(dir.path("skins"));
    dir.write("skins/bar.ini", "[Common]\n");
    struct Case {
        const char16_t* Skin;
        const char16_t* Folder;
    };
    for (const Case& c :
         {Case{u"skins\\bar.ini", u"skins\\"}, Case{u"skins/bar.ini", u"skins/"}, Case{u"bar.ini", u""}}) {
        SCOPED_TRACE(WideToUTF8(c.Skin));
        // A value no skin gives, so a folder left from the row before cannot pass, and the empty
        // folder of a bare file name differs from one not reported.
        log.Folder = u"unset";
        panel->Load(c.Skin, false, 0, 1, true);
        EXPECT_EQ(log.Folder, c.Folder);
    }
}

TEST_F(NavPanelTest, TheBarIsSizedByTheVideoScaleOrByTheScreenResolution) {
    const TScreenResolution saved = ScreenResolution();
    SetScreenResolution({96, 96});
    panel->Load(u"bar.ini", true, 0, 1, true);
    // With the video scale off, the factor is the resolution over 96: 96 gives 1 and 144 gives
    // 1.5. With it on, as in the load before, the bar gets its height instead, 10 % of 600.
    panel->Load(u"bar.ini", false, 0, 1, true);
    SetScreenResolution({144, 144});
    panel->Load(u"bar.ini", false, 0, 1, true);
    // The resolution is global, so later tests need the old one back.
    SetScreenResolution(saved);
    EXPECT_EQ(log.Calls, (Calls{"height 60", "scale 1.000000", "scale 1.500000"}));
}

TEST_F(NavPanelTest, AVideoStyleSkinAsksForTheVideoBarAtItsOwnSize) {
    dir.write("video.ini", "[Common]\nVideoStyle=1\n");
    for (bool videoExit : {false, true}) {
        SCOPED_TRACE(videoExit);
        panel->Load(u"video.ini", false, 0, 1, videoExit);
        ASSERT_NE(panel->Bar(), nullptr);
        EXPECT_TRUE(panel->VideoStyle());
        // The last argument of Load decides whether the second picture's handlers are attached;
        // the video bar is made either way.
        EXPECT_EQ(bool(panel->Bar()->OnSecondPictureChanged), videoExit);
        EXPECT_EQ(bool(panel->Bar()->OnInSecondArea), videoExit);
    }
    EXPECT_EQ(log.Names, (Calls{"video", "video"}));
    // The 200 x 20 picture is not scaled here: (800 - 200) / 2 = 300 on the left and 600 - 20 =
    // 580 at the top, despite the 10 % set for the panel.
    EXPECT_EQ(barRect, (TRect{300, 580, 500, 600}));
}

TEST_F(NavPanelTest, TheVideoStylesSecondPictureSitsTopRightAndTakesTheMouseThere) {
    dir.write("video.ini", "[Common]\nVideoStyle=1\n");
    TRect secondRect;
    panel->OnSecondPicture = [&](TImage*, int32_t& index, const TRect& rect) {
        index = 1;
        secondRect = rect;
    };
    panel->Load(u"video.ini", false, 0, 1, true);
    EXPECT_EQ(secondRect, (TRect{780, 0, 800, 20}));
    log.Calls.clear();
    // The second picture starts at (780, 0), so this point is (10, 5) in it. The next one is
    // measured from the bar's corner at (300, 580) and gives (100, 10), both without scaling.
    EXPECT_EQ(Move(790, 5).Kind, akPanelEvent);
    EXPECT_EQ(Move(400, 590).Kind, akPanelEvent);
    EXPECT_EQ(log.Calls, (Calls{"mouse 0 button 1 at 10,5", "mouse 0 button 1 at 100,10"}))
        << "above the middle the point is the second picture's, below it the bar's";
}

TEST_F(NavPanelTest, TheBarLoadsItsPicturesAsCopiesIn32Bits) {
    // Red rises by 100 per column, so the third pixel holds 200, and finding it there shows that
    // the 24-bit source was converted without losing its values.
    dir.write("part.bmp", MakeBmp24(3, 2, [](int32_t x, int32_t) { return BmpPixel{uint8_t(x * 100), 0, 0}; }));
    Load({});
    TRef<TSysBitmap> first = panel->Bar()->OnLoadPicture(panel->Bar(), u"part.bmp");
    ASSERT_TRUE(first);
    EXPECT_EQ(first->Format, PixelFormatA8R8G8B8);
    EXPECT_EQ(first->Width, 3);
    EXPECT_EQ(first->Height, 2);
    EXPECT_EQ(first->Line32(0)[2].R, 200);
    // Writing into the first picture would show up in the second load if both shared their pixels.
    first->Line32(0)[2].R = 7;
    TRef<TSysBitmap> second = panel->Bar()->OnLoadPicture(panel->Bar(), u"part.bmp");
    EXPECT_EQ(second->Line32(0)[2].R, 200) << "each copy is the bar's own";
}

TEST(NavBarFactory, InstallingGivesBackTheFactoryReplacedAndWithoutOneThereIsNoBar) {
    // Installing a factory is the way to learn the one in place, so the original is caught here
    // and put back at the end.
    const TNavBarFactory original = SetNavBarFactory(&StubNavBar::Make);
    EXPECT_EQ(SetNavBarFactory(nullptr), &StubNavBar::Make);
    EXPECT_FALSE(CreateNavBar(u""));
    SetNavBarFactory(original);
}

} // namespace
