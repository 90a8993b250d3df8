/*
 * Builds overlays from a handful of project keys and checks what they draw, where they place it
 * and how they answer mouse, time and dialogs. The fixture replaces the clock, the navigation bar
 * factory and the picture source, so sizes and fade steps come out as exact numbers. A test calls
 * Make, moves gNow by hand, calls Tick to let fades advance, and draws into a recorder whose calls
 * it compares. Drawing is more than a check: a dialog's fade does not begin until the dialog has
 * been drawn once, so the order of draws and ticks matters.
 */
#include "player/VrxThirdSlide3.h"

#include "base/zpTime.h"
#include "base/zvIni.h"
#include "imaging/SysImage.h"
#include "player/RootItem.h"
#include "show/zvVrxFileAccessor2.h"
#include "show/zvVrxSlideUtils3.h"
#include "tests/common/TempDir.h"
#include "tests/player/StubNavBar.h"
#include "tests/show/RecordingDrawer.h"

#include <gtest/gtest.h>

#include <map>

namespace {

using Keys = std::vector<std::pair<const char16_t*, const char16_t*>>;
using Calls = std::vector<std::string>;

// Global because the clock hook is a plain function without a data argument; SetUp sets it anew,
// so no test inherits another's time.
uint32_t gNow = 0;
uint32_t TestNow() {
    return gNow;
}

constexpr TRect kSlideRect{100, 50, 900, 650}; // 800 x 600 inside a 1000 x 700 output
constexpr TSize kOutput{1000, 700};

// Overlays made from a project's "main" keys over a disk folder holding the stub bar's skin
// "bar.ini"; the pictures named in `pictures` come from an image hook; the clock is the test's.
class OverlayTest : public testing::Test {
protected:
    // The clock and the bar factory are process-wide, so the previous ones are kept for TearDown.
    // They are replaced before a test can call Make, since the overlay reads both.
    void SetUp() override {
        gNow = 10000;
        previousClock = SetMillisecondsHook(&TestNow);
        StubNavBar::Log = &barLog;
        StubNavBar::Offered = {u"pause", u"exit"};
        StubNavBar::PictureSize = {200, 20};
        previousFactory = SetNavBarFactory(&StubNavBar::Make);
        dir.write("bar.ini", "[Common]\n");
        accessor = CreateDiskFileAccessor();
        accessor->SetBaseFolder(dir.wide() + u"/");
        hook = accessor->Source()->AddImageHook(&OverlayTest::Picture, this);
        pictures[u"logo.png"] = {{60, 60}, PixelFormatA8R8G8B8};
    }
    // The overlay is released while the stub factory, its log and the test clock are still in
    // place; putting those back first would let an overlay that is going away meet the real clock
    // or a null log.
    void TearDown() override {
        overlay.Reset();
        SetNavBarFactory(previousFactory);
        StubNavBar::Log = nullptr;
        SetMillisecondsHook(previousClock);
    }
    // Static because the hook takes a function and a data pointer, here the fixture. A name that
    // is not in the map gives null, so a test decides which pictures exist by filling `pictures`
    // before Make.
    static TImage* Picture(void* data, TFileSource*, const WideString& name) {
        auto& known = static_cast<OverlayTest*>(data)->pictures;
        auto it = known.find(name);
        if (it == known.end())
            return nullptr;
        const auto& [size, format] = it->second;
        return BitmapToImage(CreateSysBitmap(size.Width, size.Height, format), true, name);
    }
    // Writes the keys in order, so for a repeated key the last value counts. Each call replaces
    // the overlay of the one before; the returned pointer is borrowed and ends with the next Make
    // or with TearDown.
    TThirdSlide* Make(const Keys& keys, TRect slideRect = kSlideRect, TSize given = {800, 600}) {
        TRef<TIniFile> project = MakeRef<TIniFile>();
        for (const auto& [key, value] : keys)
            project->WriteString(u"main", key, value);
        overlay = CreateOverlay(
            accessor.get(), project.get(), slideRect, 60000, 1, given, kOutput, [] { return true; }, [](double) {},
            [](double) {}, noPanel, noPanel2, rootItem);
        return overlay.get();
    }
    // Drawn pictures by width, and "fill" for each run of outside fills.
    Calls Drawn(bool capture = false) {
        // The recorder gets the full 1000 x 700 output but a clip of the slide rectangle, so there
        // is an outside to fill: 100 pixels left and right, 50 above and below.
        RecordingDrawer drawer;
        drawer.OutputRect = {0, 0, kOutput.Width, kOutput.Height};
        drawer.SetClipRect(kSlideRect);
        // Set on every call, so a capture does not leave its mode behind for the next Drawn.
        overlay->Capture = capture;
        overlay->Draw(&drawer);
        Calls drawn;
        // The border around the slides cannot be covered by one rectangle, so neighbouring fills
        // fold into one entry. A fill that follows an image starts a new entry, which is what lets
        // a test see a second filling.
        for (const TRecordedDraw& c : drawer.Calls)
            if (c.Call == "DrawImage3D")
                drawn.push_back("image " + std::to_string(c.Image->Params.Width));
            else if (c.Call == "FillRect" && (drawn.empty() || drawn.back() != "fill"))
                drawn.push_back("fill");
        return drawn;
    }
    std::vector<TRecordedDraw> Images() {
        RecordingDrawer drawer;
        overlay->Draw(&drawer);
        return drawer.Of("DrawImage3D");
    }
    // Kind 0 is a move; 1 and then 2 at the same place make a click. `handled` receives whether
    // the overlay took the event, while the returned action says what it asks for.
    TVrxActionInfo Mouse(uint8_t kind, int32_t x, int32_t y, bool* handled = nullptr) {
        TVrxActionInfo action;
        TVrxObject* hit = nullptr;
        const bool taken = overlay->MouseEvent(0, x, y, kind == 0 ? 0 : 1, kind, action, hit);
        if (handled)
            *handled = taken;
        return action;
    }

    TMillisecondsHook previousClock = nullptr;
    TNavBarFactory previousFactory = nullptr;
    StubBarLog barLog;
    TempDir dir;
    TRef<TFileAccessor> accessor;
    TRef<TCallbackHandle> hook;
    std::map<WideString, std::pair<TSize, TCommonPixelFormat*>> pictures;
    TRootItem root{true};
    // Make hands this pointer on, so a test that wants another root item sets it before calling
    // Make.
    TRootItem* rootItem = &root;
    bool noPanel = false, noPanel2 = false;
    // Declared last and so destroyed first, ahead of the accessor, hook and root item it was made
    // from.
    TRef<TThirdSlide> overlay;
};

TEST_F(OverlayTest, TheLogoIsPlacedAtItsPositionWithItsOffset) {
    struct Case {
        const char16_t* Position;
        const char16_t* Offset;
        TSize Given;
        TRect Expected;
    };
    // An offset of 10 moves the logo in by 5 % of each side: 40 of 800 and 30 of 600 bring the
    // corner from 900, 650 to 860, 620. An offset of 20 at position 2 takes 80 from the right
    // edge, giving 820, and leaves the vertical centring alone.
    const Case cases[] = {
        {u"7", u"10", {800, 600}, {800, 560, 860, 620}}, // right-bottom corner 5 % in from the slide's
        {u"4", u"0", {800, 600}, {470, 320, 530, 380}},  // centre
        {u"9", u"0", {800, 600}, {470, 320, 530, 380}},  // any other value: centre
        {u"0", u"0", {800, 600}, {100, 320, 160, 380}},  // left
        {u"5", u"0", {800, 600}, {100, 50, 160, 110}},   // left-top
        {u"2", u"20", {800, 600}, {760, 320, 820, 380}}, // right, 10 % in
        {u"4", u"0", {400, 300}, {440, 320, 560, 380}},  // the slide rectangle twice the given width
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(WideToUTF8(c.Position) + " given " + std::to_string(c.Given.Width));
        Make({{u"opt_logo_fn", u"logo.png"},
              {u"opt_logo", u"1"},
              {u"opt_logo_pos", c.Position},
              {u"opt_logo_offset", c.Offset},
              {u"opt_logo_opacity", u"40"}},
             kSlideRect, c.Given);
        ASSERT_EQ(overlay->LogoItem(), 0);
        const std::vector<TRecordedDraw> images = Images();
        ASSERT_EQ(images.size(), 1u);
        const TRecordedDraw& logo = images[0];
        EXPECT_EQ(logo.Origin.X, float(c.Expected.Left));
        EXPECT_EQ(logo.Origin.Y, float(c.Expected.Top));
        // The axes are steps per source pixel, so they are multiplied by the picture's 60 pixels
        // to get the drawn size.
        EXPECT_EQ(logo.AxisX.X * 60, float(c.Expected.Right - c.Expected.Left));
        EXPECT_EQ(logo.AxisY.Y * 60, float(c.Expected.Bottom - c.Expected.Top));
        EXPECT_EQ(logo.Source.Right, 60);
        EXPECT_EQ(logo.Record.Opacity, 40);
    }
}

TEST_F(OverlayTest, ALogoThatCannotBeShownAddsNoItem) {
    // Each entry breaks a single condition, so a missing check shows up as one failing case.
    const Keys cases[] = {
        {{u"opt_logo", u"1"}},                                                           // no file name
        {{u"opt_logo_fn", u"logo.png"}},                                                 // switched off
        {{u"opt_logo_fn", u"logo.png"}, {u"opt_logo", u"1"}, {u"opt_logo_size", u"0"}},  // no size
        {{u"opt_logo_fn", u"logo.png"}, {u"opt_logo", u"1"}, {u"opt_logo_size", u"-5"}}, // negative size
    };
    for (const Keys& keys : cases) {
        SCOPED_TRACE(keys.size());
        Make(keys);
        EXPECT_EQ(overlay->LogoItem(), -1);
        EXPECT_TRUE(overlay->Items().empty());
    }
    // Against a drawn size close to nothing a picture still holds it twice after many halvings, so
    // the reduction needs an end of its own. The item itself exists, because the size is above
    // zero.
    Make({{u"opt_logo_fn", u"logo.png"}, {u"opt_logo", u"1"}, {u"opt_logo_size", u"0.01"}});
    EXPECT_EQ(overlay->LogoItem(), 0) << "a logo too small to draw does not loop while it is reduced";
}

// The picture goes 1000, 500, 250, 125. At 250 it still holds the drawn 100 twice and is halved
// again; 125 is below 200 and stays, leaving a final scale of 0.8. Both pixel depths are tried
// because the reduced picture has to keep its format.
TEST_F(OverlayTest, ALargeLogoIsHalvedToBetweenOnceAndTwiceItsDrawnSize) {
    struct Case {
        const char16_t* Name;
        TCommonPixelFormat* Format;
    };
    for (const Case& c : {Case{u"big32.png", PixelFormatA8R8G8B8}, Case{u"big24.png", PixelFormatR8G8B8}}) {
        SCOPED_TRACE(WideToUTF8(c.Name));
        pictures[c.Name] = {{1000, 1000}, c.Format};
        Make({{u"opt_logo_fn", c.Name}, {u"opt_logo", u"1"}}, {0, 0, 1000, 1000}, {1000, 1000});
        const std::vector<TRecordedDraw> images = Images();
        ASSERT_EQ(images.size(), 1u);
        TImage* drawn = images[0].Image;
        EXPECT_EQ(drawn->Params.Width, 125) << "250 still holds 100 twice, 125 does not";
        EXPECT_EQ(drawn->Params.Height, 125);
        EXPECT_EQ(drawn->Store->Params.PixelFormat, c.Format);
        EXPECT_FLOAT_EQ(images[0].AxisY.Y * 125, 100);
        // Centred without a position key: (1000 - 100) / 2.
        EXPECT_EQ(images[0].Origin.Y, 450);
    }
}

// A bar inside the slides with two buttons. Both names are among those SetUp offers through the
// stub, and bar.ini is the file SetUp writes.
const Keys kPanel = {{u"opt_fcp", u"1"},
                     {u"opt_nav_inifile", u"bar.ini"},
                     {u"opt_cp", u"bottom"},
                     {u"opt_nav_wndbottom", u"0"},
                     {u"opt_newnavbuttons_count", u"2"},
                     {u"opt_newnavbutton1", u"pause"},
                     {u"opt_newnavbutton2", u"exit"}};

// Appends instead of replacing: Make writes the pairs in order, so an opt_nav_wndbottom of 1 in
// `more` overrides the 0 from kPanel.
Keys With(Keys keys, const Keys& more) {
    keys.insert(keys.end(), more.begin(), more.end());
    return keys;
}

// The bar may lie partly outside the slides, so the fill has to come before it or it would paint
// over the bar. The widths identify the pictures: 60 is the logo and 200 the stub bar.
TEST_F(OverlayTest, TheOutsideIsFilledUnderThePanelOnceAndLastWhenThePanelIsLeftOut) {
    const Keys logo = {{u"opt_logo_fn", u"logo.png"}, {u"opt_logo", u"1"}};
    Make(With(logo, kPanel));
    ASSERT_EQ(overlay->BarItem(), 1);
    EXPECT_EQ(Drawn(), (Calls{"image 60", "fill", "image 200"}));
    EXPECT_EQ(Drawn(true), (Calls{"image 60", "fill"})) << "a capture keeps the logo and leaves out the bar";
    Make(logo);
    EXPECT_EQ(Drawn(), (Calls{"image 60", "fill"}));
    Make(With(logo, {{u"opt_fcp", u"1"}, {u"opt_nav_inifile", u"missing.ini"}}));
    EXPECT_EQ(Drawn(), (Calls{"image 60", "fill"})) << "a panel without a bar still gets the outside filled";
    Make({});
    EXPECT_EQ(Drawn(), (Calls{"fill"}));
}

TEST_F(OverlayTest, TheRootItemDecidesWhetherTheOutsideIsFilled) {
    TRootItem plain(false);
    // Must precede Make, which passes the pointer on when the overlay is created.
    rootItem = &plain;
    Make(kPanel);
    EXPECT_EQ(Drawn(), (Calls{"image 200"}));
}

TEST_F(OverlayTest, EitherNoPanelFlagLeavesThePanelOut) {
    for (auto [first, second] : {std::pair{true, false}, std::pair{false, true}}) {
        noPanel = first;
        noPanel2 = second;
        Make(kPanel);
        EXPECT_EQ(overlay->Panel(), nullptr);
    }
}

// The bar keeps the 10 : 1 shape of its 200 x 20 picture. In the 800 x 600 slides it is 600 x 60,
// centred from 200 to 800 with its bottom at 650; in the 1000 x 700 output it is 700 x 70, and
// (700 - 70) / 2 puts its top at 315.
TEST_F(OverlayTest, ThePanelIsPlacedInTheSlidesOrInTheWholeOutput) {
    Make(kPanel);
    EXPECT_EQ(overlay->Panel()->BarRect(), (TRect{200, 590, 800, 650}));
    Make(With(kPanel, {{u"opt_nav_wndbottom", u"1"}, {u"opt_cp", u""}}));
    EXPECT_EQ(overlay->Panel()->BarRect(), (TRect{150, 315, 850, 385})) << "a missing position is the centre";
}

// The bar covers 590 to 650 vertically, so y = 620 is on it and y = 300 is not. The panel state is
// 2 with the mouse on the bar and 1 when the bar is shown without it; the fade test below starts
// from 0, hidden.
TEST_F(OverlayTest, AMoveOverThePanelIsTakenFromTheSlides) {
    Make(kPanel);
    bool handled = false;
    Mouse(0, 500, 300); // the first position only records
    EXPECT_EQ(Mouse(0, 500, 620, &handled).Kind, akPanelEvent);
    EXPECT_TRUE(handled);
    EXPECT_EQ(overlay->GetPanelState(), 2);
    EXPECT_EQ(Mouse(0, 500, 300, &handled).Kind, akNone);
    EXPECT_FALSE(handled);
    EXPECT_EQ(overlay->GetPanelState(), 1);
    EXPECT_EQ(Mouse(1, 250, 620, &handled).Kind, akPanelEvent);
    EXPECT_EQ(Mouse(2, 250, 620, &handled).Kind, akPause) << "a click on the first button";
    EXPECT_TRUE(handled);
}

TEST_F(OverlayTest, AHiddenPanelFadesInWithTheMouseAndOutWhenItRests) {
    Make(With(kPanel, {{u"opt_hidenavbar", u"1"},
                       {u"opt_nav_hideinterval", u"2"},
                       {u"opt_nav_fadein", u"500"},
                       {u"opt_nav_hidefadeout", u"1000"}}));
    const int32_t bar = overlay->BarItem();
    ASSERT_GE(bar, 0);
    auto opacity = [&] { return overlay->Items()[size_t(bar)].Params.Opacity; };
    EXPECT_EQ(opacity(), 0) << "hidden from the start";
    EXPECT_EQ(overlay->GetPanelState(), 0);

    struct Step {
        uint32_t Advance;
        int32_t MoveX; // -1: no mouse event before the tick
        float Opacity;
        const char* What;
    };
    // The idle time of 2000 ms counts from the last move. The move at 10100 starts the fade-in; at
    // 12000 only 1900 ms have passed, at 12200 it is 2100 and the fade-out starts. After 300 of
    // its 1000 ms the opacity is 70, and the next move needs the missing 30 % of the 500 ms
    // fade-in, 150 ms.
    const Step steps[] = {
        {0, -1, 0, "idle from the start"},
        {100, 10, 0, "the first position only records"},
        {0, 30, 0, "a real move starts the fade-in"},
        {250, -1, 50, "half of the fade-in"},
        {250, -1, 100, "shown"},
        {1400, -1, 100, "still within the idle interval"},
        {200, -1, 100, "idle: the fade-out starts"},
        {300, -1, 70, "30 % of the fade-out"},
        {0, 60, 70, "a move turns the fade around where it was"},
        {150, -1, 100, "the rest of the fade-in"},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.What);
        gNow += s.Advance;
        if (s.MoveX >= 0)
            Mouse(0, s.MoveX, 100);
        overlay->Tick(0);
        EXPECT_FLOAT_EQ(opacity(), s.Opacity);
    }
    Drawn();
    Mouse(0, 500, 620); // onto the panel
    // Five seconds, more than twice the idle interval, so an idle timer that ran on over the panel
    // would have hidden it by the end.
    for (int i = 0; i < 5; ++i) {
        gNow += 1000;
        overlay->Tick(0);
    }
    EXPECT_FLOAT_EQ(opacity(), 100) << "never hidden while the mouse rests on the panel";
    EXPECT_FALSE(overlay->IsChanged());
}

// `pause` makes the dialog a modal one: HasModalDialog and CloseModalDialogs pass over a dialog
// without it.
TRef<TVrxDialog> Dialog(const char16_t* name, bool pause = true) {
    TRef<TVrxDialog> dialog = MakeRef<TVrxDialog>();
    dialog->DialogName = name;
    dialog->Pause = pause;
    return dialog;
}

// A fade takes 200 ms, so 100 ms are worth 50. The first tick after the draw only starts the
// clock, and the value stops at 100. Showing the same name again turns the open dialog towards
// closing instead of stacking a second one.
TEST_F(OverlayTest, ADialogOpenedTwiceFadesOutAndGoes) {
    Make({});
    overlay->ShowDialog(Dialog(u"help"));
    TVrxDialog* help = overlay->TopDialog();
    ASSERT_NE(help, nullptr);
    overlay->Tick(0);
    EXPECT_EQ(help->Fade, 0) << "the fade waits for the first draw";
    Drawn();
    struct Step {
        uint32_t Advance;
        float Fade;
    };
    for (const Step& s : {Step{0, 0}, Step{100, 50}, Step{100, 100}, Step{100, 100}}) {
        gNow += s.Advance;
        overlay->Tick(0);
        EXPECT_FLOAT_EQ(help->Fade, s.Fade);
    }
    overlay->ShowDialog(Dialog(u"help"));
    EXPECT_EQ(overlay->DialogCount(), 1) << "the second one is not kept";
    for (const Step& s : {Step{0, 100}, Step{100, 50}}) {
        gNow += s.Advance;
        overlay->Tick(0);
        EXPECT_FLOAT_EQ(help->Fade, s.Fade);
    }
    overlay->ShowDialog(Dialog(u"other"));
    EXPECT_EQ(overlay->DialogCount(), 1) << "nothing opens while a dialog closes";
    gNow += 100;
    overlay->Tick(0);
    EXPECT_FLOAT_EQ(help->Fade, 0);
    // The tick that reaches 0 leaves the dialog in the list and the following one removes it.
    // `help` is a borrowed pointer and is not used from here on.
    overlay->Tick(0);
    EXPECT_EQ(overlay->DialogCount(), 0);
    EXPECT_FALSE(overlay->HasModalDialog());
    overlay->ShowDialog(Dialog(u"other"));
    EXPECT_EQ(overlay->DialogCount(), 1) << "once it is gone dialogs open again";
}

// The modal "a" and "c" go at once, since they lie beneath "d"; "d" stays to fade out, and "b"
// stays open because it is not modal.
TEST_F(OverlayTest, ClosingModalDialogsKeepsTheTopmostOneToFadeOut) {
    Make({});
    overlay->ShowDialog(Dialog(u"a"));
    overlay->ShowDialog(Dialog(u"b", false));
    overlay->ShowDialog(Dialog(u"c"));
    overlay->ShowDialog(Dialog(u"d"));
    EXPECT_TRUE(overlay->HasModalDialog());
    overlay->CloseModalDialogs();
    ASSERT_EQ(overlay->DialogCount(), 2);
    EXPECT_EQ(overlay->Dialog(0)->DialogName, u"b");
    EXPECT_EQ(overlay->Dialog(1)->DialogName, u"d");
    int32_t index = 0;
    EXPECT_EQ(overlay->FindDialog(u"c", index), nullptr);
    EXPECT_EQ(index, -1);
    Drawn();
    gNow += 300;
    overlay->Tick(0); // starts the fade-out of "d"
    gNow += 200;
    overlay->Tick(0);
    // Needed as a third tick: the first starts the fade-out, the second finds its 200 ms elapsed,
    // and this one takes "d" out of the list.
    overlay->Tick(0);
    ASSERT_EQ(overlay->DialogCount(), 1);
    EXPECT_EQ(overlay->TopDialog()->DialogName, u"b");
    EXPECT_FALSE(overlay->HasModalDialog());
}

} // namespace
