// The demo show that the build packs: it opens as a packed show and holds what it promises.
#include "imaging/zvBitmap.h"
#include "imaging/zvImage.h"
#include "player/NavBar2.h"
#include "player/VrxNavigationPanel3.h"
#include "player/VrxStartup.h"
#include "show/zvVrxLoader2.h"

#include <gtest/gtest.h>

namespace {

// Opens the packed demo show afresh for each test and checks its slides, transitions, media files
// and navigation panel against fixed expectations. SetUp fills the locator and the source, and its
// assertions keep a test body from running when either is null. The source is a plain pointer
// obtained from the locator, so the locator is held beside it for as long as the test runs. The
// tests read the show through the locator's project and accessor; no window is opened.
class DemoShowTest : public testing::Test {
protected:
    void SetUp() override {
        // Comes before anything is loaded, as some of the show's pictures are PNG files.
        RegisterPngLibrary();
        WideString error;
        locator = OpenPackedShow(OSTextToWide(VRX_DEMO_SHOW), error);
        ASSERT_TRUE(locator) << WideToOSText(error);
        source = locator->GetSource();
        ASSERT_NE(source, nullptr);
    }
    TRef<TVrxShowLocator> locator;
    TVrxSource* source = nullptr;
};

TEST_F(DemoShowTest, HasSixSlidesOfSixSecondsThatRepeat) {
    EXPECT_EQ(source->SlideCount(), 6);
    EXPECT_EQ(source->ShowLength(), 36000);
    EXPECT_EQ(source->RepeatMode(), kRepeatShow);
}

TEST_F(DemoShowTest, SlidesAlternateCrossfadesAndThreeDimensionalFlips) {
    for (int32_t i = 0; i < source->SlideCount(); ++i) {
        // Set anew for each slide, so a call that leaves the time alone can't pass with the value
        // of the slide before.
        double time = 0;
        float smoothness = 0;
        TRef<TVrxEffect> effect = source->GetSlideEffect(i, time, smoothness);
        ASSERT_TRUE(effect) << i;
        // Slides count from 0 here: 0, 2 and 4 must have kind 1, and 1, 3 and 5 kind 10.
        EXPECT_EQ(effect->Kind, i % 2 == 0 ? 1 : 10) << i;
        EXPECT_EQ(time, 1500) << i;
    }
}

TEST_F(DemoShowTest, ItsPicturesDecodeItsSoundIsAnOggFileAndItsClipAnMp4File) {
    const std::pair<const char16_t*, TSize> pictures[] = {
        {u"joy.jpg", {900, 506}},         {u"emerald.png", {1920, 1080}}, {u"lines.jpg", {900, 506}},
        {u"homeworld.png", {1920, 1080}}, {u"spacefun.jpg", {900, 506}},  {u"emblem.png", {256, 256}},
    };
    for (const auto& [name, size] : pictures) {
        TRef<TImage> image = locator->Accessor()->LoadImage(name);
        ASSERT_TRUE(image) << WideToOSText(name);
        // Stops the test here, because the next line reads the size through this pointer.
        ASSERT_NE(image->GetBitmap(), nullptr) << WideToOSText(name);
        EXPECT_EQ(image->GetBitmap()->Size(), size) << WideToOSText(name);
    }
    TRef<TStream> sound = locator->Accessor()->OpenStream(u"chime.ogg");
    ASSERT_TRUE(sound);
    char magic[4] = {};
    EXPECT_EQ(sound->ReadData(magic, 4), 4);
    // Each Ogg page begins with these four letters. The array has no closing zero, so the length
    // is passed.
    EXPECT_EQ(std::string(magic, 4), "OggS");
    EXPECT_NE(locator->Project()->FindSection(u"Main")->FindObject(u"Music"), nullptr);
    TRef<TStream> clip = locator->Accessor()->OpenStream(u"clip.mp4");
    ASSERT_TRUE(clip);
    char box[8] = {};
    EXPECT_EQ(clip->ReadData(box, 8), 8);
    // An MP4 file is a row of boxes, each with a four-byte size and then a four-letter type, so
    // the type of the first one starts at offset 4.
    EXPECT_EQ(std::string(box + 4, 4), "ftyp") << "an MP4 file";
}

TEST_F(DemoShowTest, ItsPanelOffersBackPauseAndForward) {
    TIniFile* project = locator->Project();
    TRef<TNavPanel> panel = MakeRef<TNavPanel>();
    panel->Accessor = locator->Accessor();
    // These two handlers answer for the player: the bar's picture index is always 0 and the show
    // counts as playing.
    panel->OnBarPicture = [](TImage*, int32_t& index, const TRect&) { index = 0; };
    panel->OnIsPlaying = [] { return true; };
    panel->SetPlacement({50, 100}, {50, 100}, {0, 0, 1920, 1080}, 10);
    // The button keys count from 1 up to and including the stored count. The list is filled before
    // Load, which builds the bar.
    for (int32_t n = 1; n <= project->ReadInteger(u"main", u"opt_newnavbuttons_count", 0); ++n)
        panel->ButtonList->Add(project->ReadString(u"main", u"opt_newnavbutton" + IntToStr(n), u""));
    panel->Load(project->ReadString(u"main", u"opt_nav_inifile", u""), false, source->ShowLength(), 1, false);
    auto* bar = dynamic_cast<TNavBar*>(panel->Bar());
    ASSERT_NE(bar, nullptr);
    ASSERT_EQ(bar->ButtonCount(), 3);
    ASSERT_TRUE(bar->BarPicture);
    const TRect r = panel->BarRect();
    const TVrxActionKind expected[] = {akPrevSlide, akPause, akNextSlide};
    for (int32_t i = 0; i < 3; ++i) {
        const TRect button = bar->Button(i).BoundsRect();
        // The button's bounds are in pixels of the bar's picture, the mouse in those of the panel,
        // so the centre is scaled. With a picture 300 wide shown 600 wide, a button from 100 to
        // 150 has its centre at 125 and is clicked at 125 * 600 / 300 = 250 from the left edge.
        // Multiplying before dividing keeps the whole-number result exact to a pixel.
        const int32_t x = r.Left + (button.Left + button.Right) / 2 * (r.Right - r.Left) / bar->BarPicture->Width;
        const int32_t y = r.Top + (button.Top + button.Bottom) / 2 * (r.Bottom - r.Top) / bar->BarPicture->Height;
        TVrxActionInfo down, up;
        // A click is a press and a release at the same point, and the action is taken from the
        // release.
        panel->MouseDown(1, 0, x, y, down);
        panel->MouseUp(1, 0, x, y, up);
        EXPECT_EQ(up.Kind, expected[i]) << i;
    }
}

} // namespace
