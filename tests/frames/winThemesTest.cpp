// Theme services and the visual-styles stand-in, the system-loaded control styles, the caption
// text filter and the control hooks.
#include "app/winApplication.h"
#include "base/zpAssertions.h"
#include "base/zpExceptions.h"
#include "base/zvFileAPI.h"
#include "frames/winControlStyles.h"
#include "frames/winThemes2.h"
#include "frames/zvDrawFrames.h"
#include "frames/zvStdFrameControls.h"
#include "imaging/zvBitmap.h"
#include "imaging/zvColors.h"
#include "imaging/zvImage.h"
#include "platform/winBackend.h"
#include "platform/winGdi.h"

#include <gtest/gtest.h>

namespace {

// The theme engine, the system colours and the display are shared by the whole process. Tests here
// switch themes off, recolour a button face or change the resolution, so each one ends by
// resetting them.
class ThemesTest : public testing::Test {
protected:
    void TearDown() override {
        win::ResetThemeEngine();
        win::ResetSysColors();
        win::SetNullDisplay({});
    }
};

struct MapperCase {
    const char* Name;
    // A plain function pointer lets one table run every mapper, with the detail given as a number.
    TThemeDetails (*Mapper)(int32_t);
    int32_t Detail;
    TThemeDetails Expected;
};

TEST_F(ThemesTest, DetailMappersGivePartAndStateByRange) {
    // A detail is placed in a range, and the state counts from the start of that range. Scroll bar
    // details 2 to 17 are part 1 with states 1 to 16, and 60 to 63 continue the same part with
    // states 17 to 20. The rows that expect part 0 have the detail plus one as their state: button
    // 31 gives 32 and tool bar 0 gives 1.
    const MapperCase cases[] = {
        {"scroll bar first", TThemeServices::ScrollBarDetails, 2, {teScrollBar, 1, 1}},
        {"scroll bar 17", TThemeServices::ScrollBarDetails, 17, {teScrollBar, 1, 16}},
        {"scroll bar 60", TThemeServices::ScrollBarDetails, 60, {teScrollBar, 1, 17}},
        {"scroll bar 63", TThemeServices::ScrollBarDetails, 63, {teScrollBar, 1, 20}},
        {"scroll bar 58", TThemeServices::ScrollBarDetails, 58, {teScrollBar, 10, 1}},
        {"scroll bar 1", TThemeServices::ScrollBarDetails, 1, {teScrollBar, 0, 2}},
        {"button 30", TThemeServices::ButtonDetails, 30, {teButton, 5, 1}},
        {"button 31", TThemeServices::ButtonDetails, 31, {teButton, 0, 32}},
        {"button 16", TThemeServices::ButtonDetails, 16, {teButton, 3, 1}},
        {"combo box 5", TThemeServices::ComboBoxDetails, 5, {teComboBox, 1, 4}},
        {"edit 9", TThemeServices::EditDetails, 9, {teEdit, 2, 1}},
        {"list view 10", TThemeServices::ListViewDetails, 10, {teListView, 5, 1}},
        {"spin 14", TThemeServices::SpinDetails, 14, {teSpin, 4, 1}},
        {"tab 43", TThemeServices::TabDetails, 43, {teTab, 10, 1}},
        {"tab 41", TThemeServices::TabDetails, 41, {teTab, 8, 5}},
        {"tool bar 37", TThemeServices::ToolBarDetails, 37, {teToolBar, 6, 6}},
        {"tool bar 0", TThemeServices::ToolBarDetails, 0, {teToolBar, 0, 1}},
    };
    for (const MapperCase& c : cases) {
        const TThemeDetails got = c.Mapper(c.Detail);
        EXPECT_EQ(got.Element, c.Expected.Element) << c.Name;
        EXPECT_EQ(got.Part, c.Expected.Part) << c.Name;
        EXPECT_EQ(got.State, c.Expected.State) << c.Name;
    }
}

TEST_F(ThemesTest, StripAmpersandsKeepsTheCharacterAfterEachRemovedOne) {
    // In "a&&b&c" the first ampersand goes and the second is kept as an ordinary character, then
    // the one before c goes, which leaves "a&bc". In "&&&" the third has nothing after it and
    // simply disappears.
    const std::pair<WideString, WideString> cases[] = {
        {u"a&&b&c", u"a&bc"}, {u"&File", u"File"}, {u"end&", u"end"}, {u"", u""}, {u"&&&", u"&"}};
    // The old text shows that the result is replaced and not appended to, which matters most for
    // the empty input.
    WideString result = u"stale";
    for (const auto& [text, expected] : cases) {
        StripAmpersands(text, result);
        EXPECT_EQ(result, expected);
    }
    // The filter hook must already point to this function without any setup by the test.
    EXPECT_EQ(CaptionTextFilter, &StripAmpersands);
}

TEST_F(ThemesTest, ControlHooksReportThatNoControlIsInstalled) {
    EXPECT_THROW(AllocFrameButton(nullptr, nullptr), EAbort);
    EXPECT_THROW(_AllocFrameProgressBar(nullptr, nullptr), EAbort);
}

TEST_F(ThemesTest, CommonControlsAreVersionSixAndThemesAreEnabled) {
    EXPECT_EQ(FileAPI().GetFileVersion(u"comctl32.dll"), 0x00060000);
    EXPECT_EQ(FileAPI().GetFileVersion(u"uxtheme.dll"), -1);
    TZvApplication* app = CreateApplication();
    app->Initialize();
    {
        TThemeServices services;
        EXPECT_TRUE(services.ThemesEnabled());
        // The existing object has to notice the switch; it is not created again.
        win::SetThemeActive(false);
        EXPECT_FALSE(services.ThemesEnabled());
    }
    app->Finalize();
    Free(app);
}

TEST_F(ThemesTest, AThemeChangeClosesTheCachedHandlesAndRunsTheCallback) {
    TZvApplication* app = CreateApplication();
    app->Initialize();
    {
        TThemeServices services;
        struct Counter {
            int Changes = 0;
            void Changed() { ++Changes; }
        } counter;
        // The callback holds a pointer to the local counter, so the theme may change only while
        // that counter lives.
        services.OnThemeChange = TMethodRef<>::Of<&Counter::Changed>(&counter);
        win::HTHEME first = services.GetTheme(teButton);
        ASSERT_NE(first, nullptr);
        EXPECT_EQ(services.GetTheme(teButton), first) << "cached";
        win::SetThemeActive(false);
        // The count is checked straight after the switch, with no message loop in between, so the
        // notification must run inside SetThemeActive.
        EXPECT_EQ(counter.Changes, 1);
        EXPECT_EQ(services.GetTheme(teButton), nullptr) << "closed, and nothing opens without a theme";
        win::SetThemeActive(true);
        EXPECT_EQ(counter.Changes, 2);
        // A non-null handle is enough here. It is not compared with the first, because a closed
        // handle's value might be used again.
        EXPECT_NE(services.GetTheme(teButton), nullptr) << "the new theme's handle";
        // The element count is itself no valid element, so it must give null and not index past
        // the cache.
        EXPECT_EQ(services.GetTheme(kThemedElementCount), nullptr);
    }
    app->Finalize();
    Free(app);
}

// A memory context over a DIB section of the given depth, filled with one byte value.
struct TTarget {
    TTarget(int32_t width, int32_t height, uint16_t bits, uint8_t fill) {
        win::BITMAPINFO info{};
        // The negative height makes the rows run from the top down, so At can multiply y by the
        // stride directly.
        info.bmiHeader = {40, width, -height, 1, bits, win::BI_RGB, 0, 0, 0, 0, 0};
        void* bits_ = nullptr;
        Bitmap = win::CreateDIBSection(nullptr, &info, win::DIB_RGB_COLORS, &bits_, nullptr, 0);
        Bits = static_cast<uint8_t*>(bits_);
        // Rows are padded to a multiple of 4 bytes, as bitmaps require: 10 pixels of 24 bits take
        // 30 bytes and a stride of 32.
        Stride = ((width * bits / 8) + 3) & ~3;
        // The known fill value lets a test tell an untouched byte from a drawn one.
        std::fill(Bits, Bits + size_t(Stride) * size_t(height), fill);
        Dc = win::CreateCompatibleDC(nullptr);
        win::SelectObject(Dc, Bitmap);
        Bytes = bits / 8;
    }
    ~TTarget() {
        // The context goes first, because a bitmap cannot be deleted while it is selected into
        // one.
        win::DeleteDC(Dc);
        win::DeleteObject(Bitmap);
    }
    // Points to the blue byte of a pixel; in a 32-bit target, index 3 is its alpha.
    const uint8_t* At(int32_t x, int32_t y) const { return Bits + size_t(y) * size_t(Stride) + size_t(x * Bytes); }
    win::HBITMAP Bitmap;
    win::HDC Dc;
    // This memory belongs to the bitmap and is valid until the bitmap is deleted.
    uint8_t* Bits;
    int32_t Stride, Bytes;
};

TEST_F(ThemesTest, TheServiceDrawsPartsAtTheirSizeAndTellsTheObserver) {
    std::vector<win::TThemeDraw> draws;
    win::SetThemeDrawObserver([&](const win::TThemeDraw& draw) { draws.push_back(draw); });
    win::HTHEME button = win::OpenThemeData(nullptr, u"button");
    ASSERT_NE(button, nullptr);
    // An unknown class gives a null handle, so callers have to check before they draw.
    EXPECT_EQ(win::OpenThemeData(nullptr, u"nosuchclass"), nullptr);

    TTarget target(20, 10, 32, 0x11);
    const win::RECT rect{0, 0, 20, 10};
    ASSERT_EQ(win::DrawThemeBackground(button, target.Dc, 1, 2, &rect, nullptr), 0);
    // The draws are indexed next, so the test must stop here if the observer was not called.
    ASSERT_EQ(draws.size(), 1u);
    EXPECT_EQ(draws[0].ClassName, u"button");
    EXPECT_EQ(draws[0].Part, 1);
    EXPECT_EQ(draws[0].State, 2);
    EXPECT_EQ(draws[0].Rect, rect);
    EXPECT_EQ(target.At(0, 0)[3], 0x11) << "the rounded corner stays untouched";
    EXPECT_EQ(target.At(5, 0)[3], 0xFF) << "the border is opaque";
    EXPECT_EQ(target.At(10, 5)[3], 0xFF);

    // From here on drawing changes the colour bytes and leaves alpha alone. The target keeps 0x11
    // in byte 3 while byte 0 changes.
    win::SetThemeAlphaDrawing(false);
    TTarget noAlpha(20, 10, 32, 0x11);
    win::DrawThemeBackground(button, noAlpha.Dc, 1, 1, &rect, nullptr);
    EXPECT_EQ(noAlpha.At(10, 5)[3], 0x11) << "colours only";
    EXPECT_NE(noAlpha.At(10, 5)[0], 0x11);

    TTarget clipped(20, 10, 24, 0x11);
    // The clip covers the left half, so x 5 is drawn and x 15 keeps its fill value.
    const win::RECT clip{0, 0, 10, 10};
    win::DrawThemeBackground(button, clipped.Dc, 1, 1, &rect, &clip);
    EXPECT_NE(clipped.At(5, 5)[0], 0x11);
    EXPECT_EQ(clipped.At(15, 5)[0], 0x11) << "nothing outside the clip";

    win::RECT content;
    win::GetThemeBackgroundContentRect(button, nullptr, 1, 1, &rect, &content);
    // The content lies 4 pixels inside each edge: 20 x 10 becomes 12 x 2, from (4, 4) to (16, 6).
    EXPECT_EQ(content, (win::RECT{4, 4, 16, 6}));
    win::SIZE size;
    win::GetThemePartSize(button, nullptr, 3, 1, nullptr, win::TS_TRUE, &size);
    EXPECT_EQ(size.cx, 13);
    // A part that the class does not define gives an error code and not a silent success.
    EXPECT_EQ(win::DrawThemeBackground(button, target.Dc, 9, 1, &rect, nullptr), win::E_PART_NOT_DEFINED);
    win::CloseThemeData(button);
}

TEST_F(ThemesTest, ProgressDefinesBarAndChunkOnlyAndItsChunkMetrics) {
    win::HTHEME progress = win::OpenThemeData(nullptr, u"progress");
    ASSERT_NE(progress, nullptr);
    EXPECT_TRUE(win::IsThemePartDefined(progress, 1, 0));
    EXPECT_FALSE(win::IsThemePartDefined(progress, 2, 0));
    EXPECT_TRUE(win::IsThemePartDefined(progress, 3, 0));
    int chunk = 0, space = 0;
    // A chunk of 6 and a space of 2 make one step of the bar 8 pixels wide.
    win::GetThemeMetric(progress, nullptr, 3, 1, win::TMT_PROGRESSCHUNKSIZE, &chunk);
    win::GetThemeMetric(progress, nullptr, 3, 1, win::TMT_PROGRESSSPACESIZE, &space);
    EXPECT_EQ(chunk, 6);
    EXPECT_EQ(space, 2);
    // The handle was opened before this definition and must still find the new part, so parts
    // cannot be fixed at the time of opening.
    win::DefineThemePart(u"progress", 2, {win::TThemeShape::Pane, {}, {}, {{0, 0xFF, 0xFF, 0}}});
    EXPECT_TRUE(win::IsThemePartDefined(progress, 2, 0));
    win::CloseThemeData(progress);
}

TEST_F(ThemesTest, SystemStylesFollowTheResolutionAndTheSystemColours) {
    // The scale is the resolution divided by 96: 120 gives 1.25 and 144 gives 1.5, separately for
    // each axis. A resolution of 0 falls back to 1.0 and not to a scale of zero.
    struct Case {
        int32_t DpiX, DpiY;
        double Horz, Vert;
    } cases[] = {{120, 120, 1.25, 1.25}, {96, 144, 1.0, 1.5}, {0, 0, 1.0, 1.0}};
    for (const Case& c : cases) {
        win::TDisplay display;
        display.PixelsPerInchX = c.DpiX;
        display.PixelsPerInchY = c.DpiY;
        // The display has to be set before the styles are made, because the new object is expected
        // to hold the scales already.
        win::SetNullDisplay(display);
        TRef<TWinControlStyles> styles(New<TWinControlStyles>());
        EXPECT_DOUBLE_EQ(styles->HorzScale, c.Horz) << c.DpiX;
        EXPECT_DOUBLE_EQ(styles->VertScale, c.Vert) << c.DpiY;
    }
    win::SetNullDisplay({});

    TRef<TWinControlStyles> styles(New<TWinControlStyles>());
    EXPECT_EQ(styles->FaceColor, 0xFFF0F0F0u);
    EXPECT_EQ(styles->SelectionColor, 0xFF0078D7u);
    EXPECT_EQ(styles->InfoColor, 0xFFFFFFE1u);
    // The border has a fixed colour of its own and does not come from the system.
    EXPECT_EQ(styles->BorderColor, 0xFF7F9DB9u) << "kept";
    EXPECT_EQ(styles->LightFaceColor, LerpColor(0xFFF0F0F0u, 0xFFFFFFFFu, 176));
    EXPECT_EQ(styles->GetBrush()->GetColor(), 0xFFF0F0F0u);
    EXPECT_EQ(HScrollArrowSize.x, 17);
    EXPECT_EQ(VThumbHeight, 17);

    // The pattern: opaque frame colour where x + y is odd.
    ASSERT_NE(styles->PatternImage, nullptr);
    TBitmap* pattern = styles->PatternImage->GetBitmap(); // the image keeps it
    ASSERT_TRUE(pattern);
    std::vector<TFColorA> row(32);
    // Reads 32 pixels of row 0. There x + y is 0 for the first pixel, which is transparent, and 1
    // for the second, which is opaque; in row 1 the first pixel is the opaque one.
    pattern->GetPixels32(row, 0, 0, 0, 32);
    EXPECT_EQ(row[0].A, 0);
    EXPECT_EQ(row[1].A, 255);
    EXPECT_EQ(row[1].R, 0);
    pattern->GetPixels32(row, 0, 0, 1, 32);
    EXPECT_EQ(row[0].A, 255);

    const int indices[] = {win::COLOR_BTNFACE};
    // System colours keep red in the lowest byte, so 0x0000FF is pure red and becomes 0xFFFF0000
    // in the styles, with the channels swapped and full alpha added.
    const uint32_t colors[] = {0x0000FF};
    win::SetSysColors(1, indices, colors);
    // The colour fields are copies and need this call to follow the system, unlike the brush.
    styles->LoadSystemStyles();
    EXPECT_EQ(styles->FaceColor, 0xFFFF0000u);
    EXPECT_EQ(styles->GetBrush()->GetColor(), 0xFFFF0000u) << "the brush reads the colour when asked";
}

TEST_F(ThemesTest, TwoAssignsFromOneSourceShareItsBrushAmongThreeHolders) {
    TRef<TWinControlStyles> source(New<TWinControlStyles>());
    TRef<TControlStyles> first(New<TControlStyles>());
    TRef<TControlStyles> second(New<TControlStyles>());
    first->Assign(source.get());
    second->Assign(source.get());
    EXPECT_EQ(first->GetBrush(), source->GetBrush());
    EXPECT_EQ(second->GetBrush(), source->GetBrush());
    // The source and the two assigned styles each hold one reference, and GetBrush leaves no
    // further one behind. The pattern is a separate object in each, so the styles do not share its
    // pixels.
    EXPECT_EQ(source->GetBrush()->RefCount(), 3);
    EXPECT_NE(first->PatternImage, source->PatternImage) << "the pattern is cloned";
}

// Records fills and ignores other drawing, so a brush can be tested without a bitmap.
class TFillRecorder : public TDrawSurface {
public:
    void FillRect(const TRect& rect, uint32_t color) override { Fills.push_back({rect, color}); }
    void TextOut(TTextElement*, TPoint, const TRect&) override {}
    void DrawImage(TImage*, const TRect&, int32_t, int32_t) override {}
    void DrawImageEx(TImage*, TFloatPoint, TFloatPoint, TFloatPoint, const TRect&, bool) override {}
    std::vector<std::pair<TRect, uint32_t>> Fills;
};

TEST_F(ThemesTest, ASystemColourBrushFillsOnlyWhereRectangleAndClipMeet) {
    TRef<TSysColorBrush> brush(New<TSysColorBrush>(win::COLOR_WINDOW));
    TFillRecorder surface;
    brush->Fill(&surface, {0, 0, 10, 10});
    brush->FillClipped(&surface, {0, 0, 10, 10}, {5, 5, 20, 20});
    // The right edge is exclusive, so a rectangle that ends at x 10 and a clip that starts there
    // share no pixel. The brush must then skip the surface call, which leaves two fills.
    brush->FillClipped(&surface, {0, 0, 10, 10}, {10, 0, 20, 10});
    ASSERT_EQ(surface.Fills.size(), 2u);
    EXPECT_EQ(surface.Fills[0].second, 0xFFFFFFFFu);
    // {0, 0, 10, 10} and {5, 5, 20, 20} meet from (5, 5) to (10, 10), and the surface receives
    // just that part.
    EXPECT_EQ(surface.Fills[1].first, (TRect{5, 5, 10, 10}));
}

} // namespace
