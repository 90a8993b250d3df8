/*
 * Drives a TVideoNavBar through its public calls and checks its layout, painted pixels and
 * callbacks. The fixture hands the bar generated bitmaps and a small skin, Open brings it to a
 * known state, and Mouse then plays presses, moves and releases at fixed pixels. What the bar
 * reports lands in clicks, seeks, volumes and redraws, while playing and duration are what it
 * reads back. Because the strip colours encode state and cell, one pixel is enough to tell which
 * button picture was drawn.
 */
#include "player/VideoNavBar.h"

#include "base/zvIni.h"
#include "imaging/SysBitmap.h"
#include "imaging/zvPixelFormat.h"
#include "player/NavBar2.h"
#include "tests/imaging/ImagingTestUtils.h"

#include <gtest/gtest.h>

#include <bit>
#include <map>
#include <string>

namespace {

// Opaque colour of cell c of the strip of a state (0 normal, 1 hover, 2 pressed).
uint32_t StripColour(int32_t state, int32_t cell) {
    // State goes into red and cell into green, so no two pictures share a colour: state 2, cell 3
    // gives 0xFF805A10. With states up to 2 and cells up to 6 the products stay below 256 and
    // don't spill into the next channel.
    return 0xFF000010u | uint32_t(state * 0x40) << 16 | uint32_t(cell * 30) << 8;
}

// The positions expected below follow from these sizes. From the left: 2 + 16 = 18, 18 + 16 = 34,
// and 34 + 16 + 4 = 54 for the track. From the right: 400 - 2 = 398, less 40 is 358 for the
// volume, less 4 + 16 is 338 for the mute button, less 4 is 334 for the end of the time text. A
// change here shifts the pixels that the mouse tests aim at.
constexpr const char* kSkin = R"([Common]
BgLeft=2
BgRight=2
TrackLineLeft=1
TrackLineRight=1
flnm_back=back.bmp
[Pixel positions]
BarSize=400,20
BtnSize=16,16
DigitSize=6,10
TrackHeight=4
VolumeControlLength=40
LeftSpace=2
ButtonsTrackSpace=4
TrackDigitsSpace=4
DigitsSoundBtnSpace=4
SoundBtnTrackSpace=4
RightSpace=2
[Trackbar]
flnm_Line=line.bmp
flnm_Polzun=slider.bmp
[Buttons]
flnm_Normal=normal.bmp
flnm_Hover=hover.bmp
flnm_Click=click.bmp
)";

// At scale 1 with two buttons and a width of 400: play at 2, the buttons at 18 and 34, the track
// from 54 to 262 (226 with hours), the mute button at 338, the volume from 358 to 398.
constexpr int32_t kMuteX = 338 + 8, kMiddle = 10;
// Times and durations are in milliseconds throughout the suite.
constexpr double kMinute = 60000;

class VideoNavBarTest : public testing::Test {
protected:
    void SetUp() override {
        pictures[u"back.bmp"] =
            MakeSysOf<uint32_t>(10, 20, PixelFormatA8R8G8B8, [](int32_t, int32_t) { return 0xFF101010u; });
        pictures[u"line.bmp"] =
            MakeSysOf<uint32_t>(6, 4, PixelFormatA8R8G8B8, [](int32_t, int32_t) { return 0xFF808080u; });
        pictures[u"slider.bmp"] =
            MakeSysOf<uint32_t>(8, 12, PixelFormatA8R8G8B8, [](int32_t, int32_t) { return 0xFFFFFFFFu; });
        // The order must match the state numbers of StripColour, as the index is passed on as the
        // state. Each strip is 112 pixels wide, which makes seven cells of 16, and x / 16 picks
        // the cell.
        const std::u16string_view strips[] = {u"normal.bmp", u"hover.bmp", u"click.bmp"};
        for (int32_t s = 0; s < 3; ++s)
            pictures[WideString(strips[s])] = MakeSysOf<uint32_t>(
                112, 16, PixelFormatA8R8G8B8, [s](int32_t x, int32_t) { return StripColour(s, x / 16); });
        bar = MakeRef<TVideoNavBar>();
        // The bar asks for a path such as skins/video/back.bmp; cutting off the folder's length
        // leaves the key back.bmp. A name without a picture yields an empty reference.
        bar->OnLoadPicture = [this](TCustomNavBar*, const WideString& name) {
            const auto found = pictures.find(name.substr(folder.size()));
            return found == pictures.end() ? TRef<TSysBitmap>() : found->second;
        };
        // The callbacks read the fixture's members at the time of the call, so a test can change
        // playing or duration after SetUp and the bar sees the new value the next time it asks.
        bar->OnIsPlaying = [this](TCustomNavBar*) { return playing; };
        bar->OnGetDuration = [this](TCustomNavBar*) { return duration; };
        // Indices from 0 are positions among the buttons set by SetButtons; the tests expect -1
        // for play and pause and -2 for exit.
        bar->OnButtonClicked = [this](TCustomNavBar*, int32_t index) { clicks.push_back(index); };
        bar->OnSeek = [this](double time) { seeks.push_back(time); };
        bar->OnSetVolume = [this](double volume) { volumes.push_back(volume); };
        bar->OnPictureChanged = [this](TCustomNavBar*, const TRect&) { ++redraws; };
        ini = MakeRef<TIniFile>();
        ini->LoadFromText(TByteString(std::string(kSkin)));
    }

    // Loads the skin as the panel does: width, height, buttons, time 0 and the volume.
    void Open(int32_t width = 400, int32_t height = 20) {
        bar->LoadFromIni(ini.get(), folder);
        bar->SetAreaWidth(width);
        bar->SetHeight(height);
        bar->SetButtons({0, 1});
        bar->SetTime(0);
        // A volume set from outside is not echoed through OnSetVolume: the mute test finds just
        // its own two changes in volumes. 0.7 is the value that unmuting has to bring back.
        bar->SetVolume(0.7);
    }

    // Needs an existing BarPicture; a bar that is too narrow has none.
    uint32_t At(int32_t x, int32_t y) { return std::bit_cast<uint32_t>(bar->BarPicture->Line32(y)[x]); }
    // Kind 0 is a move, 1 a press and 2 a release. Button 1 is passed even for moves.
    void Mouse(uint8_t kind, int32_t x, int32_t y) { bar->MouseEvent(1, 0, x, y, kind); }

    WideString folder = u"skins/video/";
    std::map<WideString, TRef<TSysBitmap>> pictures;
    TRef<TIniFile> ini;
    TRef<TVideoNavBar> bar;
    bool playing = true;
    double duration = 10 * kMinute;
    std::vector<int32_t> clicks;
    std::vector<double> seeks, volumes;
    int redraws = 0;
};

TEST_F(VideoNavBarTest, LaysThePartsOutAcrossTheAreaWidth) {
    Open();
    EXPECT_EQ(bar->ButtonNames->Count(), 2);
    EXPECT_EQ(bar->RecommendedScale, 10);
    const TVideoNavLayout l = bar->Layout();
    EXPECT_EQ(l.Height, 20);
    EXPECT_EQ(l.PlayX, 2);
    EXPECT_EQ(l.VisibleButtonX(0), 18);
    EXPECT_EQ(l.VisibleButtonX(1), 34);
    EXPECT_EQ(l.T0, 54);
    EXPECT_EQ(l.T1, 262);
    EXPECT_EQ(l.D1, 334);
    EXPECT_EQ(l.MuteX, 338);
    EXPECT_EQ(l.V0, 358);
    EXPECT_EQ(l.V1, 398);
    EXPECT_EQ(bar->BarPicture->Width, 400);
    EXPECT_EQ(bar->BarPicture->Height, 20);
    // The white time text lies between the track and the mute button, inside the digit height.
    int inside = 0, outside = 0;
    // The background's red is 0x10, so a red above 0x80 marks text. Digits 10 high, centred in a
    // bar of 20, take rows 5 to 14.
    for (int32_t y = 0; y < 20; ++y)
        for (int32_t x = l.T1; x < l.MuteX; ++x)
            if (bar->BarPicture->Line32(y)[x].R > 0x80)
                ++(y >= 5 && y < 15 ? inside : outside);
    EXPECT_GT(inside, 20);
    EXPECT_EQ(outside, 0);
}

TEST_F(VideoNavBarTest, AnHourLongShowShowsHoursAndWidensTheTimeArea) {
    struct Case {
        double Duration, Time;
        const char16_t* Text;
        int32_t T1;
    };
    // Hours appear from exactly 60 minutes on and cost the track 36 pixels, 262 - 226. In the
    // third case 3605999 ms wraps to 5999 ms, and the seconds are cut rather than rounded, giving
    // 5. In the last one 125 hours show their last two digits, 25.
    const Case cases[] = {
        {59 * kMinute, 65000, u"01:05 / 59:00", 262},
        {60 * kMinute, 65000, u"00:01:05 / 01:00:00", 226},
        {60 * kMinute, 60 * kMinute + 5999, u"00:00:05 / 01:00:00", 226}, // the loop restarts
        {125 * 60 * kMinute, 0, u"00:00:00 / 25:00:00", 226},
    };
    for (const Case& c : cases) {
        duration = c.Duration;
        Open();
        bar->SetTime(c.Time);
        EXPECT_EQ(bar->TimeText(), c.Text);
        EXPECT_EQ(bar->Layout().T1, c.T1) << c.Duration;
    }
}

TEST_F(VideoNavBarTest, TheSliderFollowsTheLoopTimeAndGivesTheTimeBack) {
    Open();
    // The slider's left end travels 200 pixels from 54; its centre lies 4 further.
    struct Case {
        double Time;
        int32_t X;
    };
    // The track is 262 - 54 = 208 wide and the slider 8, hence 200 pixels of travel: half the
    // duration gives 54 + 100 + 4 = 158. A time past the end wraps, so 1.5 durations land there
    // too and a full duration is back at 58, as is a negative time.
    const Case cases[] = {{0, 58}, {duration / 2, 158}, {duration * 1.5, 158}, {-1, 58}, {duration, 58}};
    for (const Case& c : cases)
        EXPECT_EQ(bar->SliderX(c.Time), c.X) << c.Time;
    EXPECT_DOUBLE_EQ(bar->TimeAt(158), duration / 2);
    EXPECT_DOUBLE_EQ(bar->TimeAt(0), 0);
    // Unlike SliderX, TimeAt clamps instead of wrapping: a point far to the right gives the full
    // duration, not 0.
    EXPECT_DOUBLE_EQ(bar->TimeAt(1000), duration);
    // The volume slider travels 40 - 8 = 32 pixels, with its centre from 362 to 394, so 378 is
    // (378 - 362) / 32 = 0.5. A volume of 2 is out of range and goes to the low end, not to the
    // high one.
    EXPECT_EQ(bar->VolumeSliderX(0), 362);
    EXPECT_EQ(bar->VolumeSliderX(1), 394);
    EXPECT_EQ(bar->VolumeSliderX(2), 362);
    EXPECT_DOUBLE_EQ(bar->VolumeAt(378), 0.5);
}

TEST_F(VideoNavBarTest, ClickingMuteTwiceRestoresTheVolume) {
    Open();
    const uint32_t soundOn = At(kMuteX, kMiddle);
    // Muting acts on the press, before the release, and the button is drawn in its pressed state
    // with the muted cell.
    Mouse(1, kMuteX, kMiddle);
    EXPECT_EQ(bar->Volume(), 0);
    EXPECT_EQ(At(kMuteX, kMiddle), StripColour(2, TVideoNavBar::kMuted));
    Mouse(2, kMuteX, kMiddle);
    Mouse(1, kMuteX, kMiddle);
    Mouse(2, kMuteX, kMiddle);
    EXPECT_EQ(volumes, (std::vector<double>{0, 0.7}));
    EXPECT_EQ(bar->Volume(), 0.7);
    // After the release the pointer is still over the button; moving away brings back the normal
    // state that soundOn was read in.
    Mouse(0, 200, 0); // away from the button
    EXPECT_EQ(At(kMuteX, kMiddle), soundOn);
    EXPECT_EQ(soundOn, StripColour(0, TVideoNavBar::kSoundOn));
}

TEST_F(VideoNavBarTest, DraggingTheSliderPausesAPlayingShowAndResumesIt) {
    struct Case {
        bool Playing;
        std::vector<int32_t> Clicks; // -1 toggles pause
    };
    // A playing show gets one toggle when the drag starts and one when it ends. A paused show gets
    // none, as a toggle would start it.
    const Case cases[] = {{true, {-1, -1}}, {false, {}}};
    for (const Case& c : cases) {
        playing = c.Playing;
        clicks.clear();
        seeks.clear();
        Open();
        // The press itself does not seek; seeks later holds just the move and the release, both at
        // half the duration.
        Mouse(1, 58, kMiddle); // on the slider at time 0
        EXPECT_TRUE(bar->Dragging());
        EXPECT_TRUE(bar->NotPlaying());
        Mouse(0, 158, kMiddle);
        bar->SetTime(12345); // the engine's time does not move the slider while it is dragged
        EXPECT_EQ(bar->SliderX(bar->TimeAt(158)), 158);
        // Once begun, a drag follows x alone: a release at y 2, off the track, still ends it and
        // seeks.
        Mouse(2, 158, 2); // released above the track
        EXPECT_FALSE(bar->Dragging());
        EXPECT_EQ(bar->NotPlaying(), !c.Playing);
        EXPECT_EQ(clicks, c.Clicks) << c.Playing;
        EXPECT_EQ(seeks, (std::vector<double>{duration / 2, duration / 2})) << "move and release seek";
    }
}

TEST_F(VideoNavBarTest, ButtonsShowTheirStateAndReportTheirPosition) {
    Open();
    EXPECT_EQ(At(10, kMiddle), StripColour(0, TVideoNavBar::kPause));
    playing = false;
    // The bar picks up the changed play state when it is given a time, so this call is what
    // repaints the button.
    bar->SetTime(40);
    EXPECT_EQ(At(10, kMiddle), StripColour(0, TVideoNavBar::kPlay));
    const int before = redraws;
    bar->SetTime(40);
    EXPECT_EQ(redraws, before) << "a repeated time with an unchanged play state draws nothing";
    Mouse(0, 26, kMiddle);
    EXPECT_EQ(At(26, kMiddle), StripColour(1, TVideoNavBar::kBackward));
    Mouse(1, 42, kMiddle);
    EXPECT_EQ(At(42, kMiddle), StripColour(2, TVideoNavBar::kForward));
    Mouse(2, 42, kMiddle);
    // There is no release after this press, so the -1 expected below shows that the play button
    // reports on the press.
    Mouse(1, 10, kMiddle);
    EXPECT_EQ(clicks, (std::vector<int32_t>{1, -1}));
    // The fixture's playing is still false here: the bar flips its own state at once, without
    // waiting for OnIsPlaying to agree.
    EXPECT_FALSE(bar->NotPlaying()) << "the play button toggles the shown state";
}

TEST_F(VideoNavBarTest, TheExitButtonLivesInTheSecondPicture) {
    bool inSecond = false;
    bar->OnInSecondArea = [&](TCustomNavBar*) { return inSecond; };
    TRect second;
    // Has to be set before Open, during which the rectangle is reported.
    bar->OnSecondPictureChanged = [&](TCustomNavBar*, const TRect& r) { second = r; };
    Open();
    ASSERT_TRUE(bar->SecondPicture);
    EXPECT_EQ(second, (TRect{0, 0, 20, 20}));
    EXPECT_EQ(std::bit_cast<uint32_t>(bar->SecondPicture->Line32(10)[10]), StripColour(0, TVideoNavBar::kExit));
    // The same point in the main bar lies on the play button, 2 to 18, and would report -1; the -2
    // shows that the position was taken in the second picture.
    inSecond = true;
    Mouse(1, 10, 10);
    EXPECT_EQ(clicks, (std::vector<int32_t>{-2}));
}

TEST_F(VideoNavBarTest, AHeightLeavingTooShortATrackHalvesTheScale) {
    struct Case {
        int32_t Width;
        double Scale;
        bool TooNarrow;
    };
    // A height of 40 asks for scale 2. The parts right of the track then need about 2 * 138 = 276
    // pixels: at a width of 400 what is left for the track is under 100, so the scale drops to 1,
    // while a width of 150 cannot hold even those parts.
    const Case cases[] = {
        {400, 1, false}, // twice the height fits only at half the scale
        {150, 2, true},  // no room for the track at all
    };
    for (const Case& c : cases) {
        bar->LoadFromIni(ini.get(), folder);
        bar->SetAreaWidth(c.Width);
        bar->SetHeight(40);
        // The scale is compared just for a bar that fits, so the 2 in the second case is not
        // checked.
        if (!c.TooNarrow) {
            EXPECT_EQ(bar->Scale(), c.Scale) << c.Width;
        }
        EXPECT_EQ(bar->TooNarrow(), c.TooNarrow) << c.Width;
    }
    // Every size rounds to 0: the track fits but never reaches 100 pixels, however small the scale.
    bar->SetAreaWidth(100);
    bar->SetScale(0.01);
    EXPECT_TRUE(bar->TooNarrow());
    bar->SetButtons({0, 1});
    // In a bar of normal size this press would hit the play button; here it must neither report a
    // click nor need a picture.
    Mouse(1, 10, 10);
    EXPECT_FALSE(bar->BarPicture);
    EXPECT_TRUE(clicks.empty());
}

TEST(VideoNavBarFactory, MakesTheVideoBarForVideoAndChainsOtherNames) {
    TRef<TCustomNavBar> video = CreateNavBar(u"video");
    EXPECT_NE(dynamic_cast<TVideoNavBar*>(video.get()), nullptr);
    TRef<TCustomNavBar> classic = CreateNavBar(u"");
    EXPECT_NE(dynamic_cast<TNavBar*>(classic.get()), nullptr);
}

} // namespace
