/*
 * Builds the global control styles from the current Windows settings. InitWinControlStyles
 * installs a styles object whose background brush looks its colour up at each fill, while
 * LoadSystemStyles copies colours, fonts, scales and scroll-bar sizes once. The copied values, the
 * global metrics included, stay as they are until LoadSystemStyles runs again.
 */
#include "frames/winControlStyles.h"

#include "frames/zvDrawFrames.h"
#include "imaging/zvBitmap.h"
#include "imaging/zvColors.h"
#include "imaging/zvImage.h"
#include "imaging/zvPixelFormat.h"
#include "platform/winUser.h"
#include "text/winFontUtils.h"

#include <algorithm>

win::POINT HScrollArrowSize;
win::POINT VScrollArrowSize;
int32_t VThumbHeight = 0;
int32_t HThumbWidth = 0;

namespace {

constexpr int32_t kPatternSize = 32;
constexpr int32_t kLightFaceMix = 176; // of 256, from the face towards the window colour

// A checkerboard of opaque frame colour: transparent where x + y is even.
TImage* MakePattern(uint32_t frameColor) {
    // The TRef frees the bitmap if filling it throws; Detach then hands it over to the image.
    TRef<TDirectBitmap> bitmap(New<TDirectBitmap>(kPatternSize, kPatternSize, PixelFormatA8R8G8B8));
    // The bytes go in from the lowest, so the channels keep their order and only alpha is
    // replaced.
    for (int32_t y = 0; y < kPatternSize; ++y)
        for (int32_t x = 0; x < kPatternSize; ++x)
            bitmap->Rows32[size_t(y)][size_t(x)] = {uint8_t(frameColor), uint8_t(frameColor >> 8),
                                                    uint8_t(frameColor >> 16), uint8_t((x + y) % 2 == 0 ? 0 : 255)};
    return BitmapToImageHook(bitmap.Detach(), true, u"");
}

} // namespace

uint32_t SysColorARGB(int32_t index) {
    return ColorRefToARGB(win::GetSysColor(index), 255);
}

void TSysColorBrush::Create(int32_t index) {
    FIndex = index;
}

uint32_t TSysColorBrush::GetColor() {
    // Looked up at each call, so a changed system colour shows at the next fill.
    return SysColorARGB(FIndex);
}

void TSysColorBrush::Fill(TDrawSurface* surface, const TRect& rect) {
    surface->FillRect(rect, GetColor());
}

void TSysColorBrush::FillClipped(TDrawSurface* surface, const TRect& rect, const TRect& clip) {
    const TRect inside{std::max(rect.Left, clip.Left), std::max(rect.Top, clip.Top), std::min(rect.Right, clip.Right),
                       std::min(rect.Bottom, clip.Bottom)};
    // Rectangles that do not overlap give an inverted intersection: 0..10 clipped to 20..30
    // becomes 20..10 and is not filled.
    if (inside.Left < inside.Right && inside.Top < inside.Bottom)
        surface->FillRect(inside, GetColor());
}

void TWinControlStyles::Create() {
    TControlStyles::Create(New<TSysColorBrush>(win::COLOR_BTNFACE));
    LoadSystemStyles();
}

void TWinControlStyles::LoadSystemStyles() {
    int32_t dpiX = 0, dpiY = 0;
    GetScreenDPI(dpiX, dpiY);
    // The scales keep their earlier values when no resolution was obtained; 120 dpi gives 1.25.
    if (dpiX > 0 && dpiY > 0) {
        HorzScale = dpiX / 96.0;
        VertScale = dpiY / 96.0;
    }
    GetDefaultGuiFont(DefaultFont);
    DefaultFont.BkColor = ColorRefToFColor(win::GetSysColor(win::COLOR_BTNFACE));
    DefaultFont.Transparent = 1;
    // Copied after the background and transparency are set, so the text and selection fonts share
    // the face, size and transparency and differ in their colours.
    TextFont = DefaultFont;
    TextFont.Color = ColorRefToFColor(win::GetSysColor(win::COLOR_WINDOWTEXT));
    TextFont.BkColor = ColorRefToFColor(win::GetSysColor(win::COLOR_WINDOW));
    SelectionFont = DefaultFont;
    SelectionFont.Color = ColorRefToFColor(win::GetSysColor(win::COLOR_HIGHLIGHTTEXT));
    SelectionFont.BkColor = ColorRefToFColor(win::GetSysColor(win::COLOR_HIGHLIGHT));

    WindowColor = SysColorARGB(win::COLOR_WINDOW);
    InfoColor = SysColorARGB(win::COLOR_INFOBK);
    SelectionColor = SysColorARGB(win::COLOR_HIGHLIGHT);
    FaceColor = SysColorARGB(win::COLOR_BTNFACE);
    FrameColor = SysColorARGB(win::COLOR_WINDOWFRAME);
    LightColor = SysColorARGB(win::COLOR_3DLIGHT);
    HighlightColor = SysColorARGB(win::COLOR_BTNHIGHLIGHT);
    ShadowColor = SysColorARGB(win::COLOR_BTNSHADOW);
    DarkShadowColor = SysColorARGB(win::COLOR_3DDKSHADOW);
    // Needs both colours loaded above. A face channel of 240 and a window channel of 255 mix to
    // about 250.
    LightFaceColor = LerpColor(FaceColor, WindowColor, kLightFaceMix);

    // The new pattern is complete before the old one is released, and it is drawn in the
    // FrameColor just read.
    Free(std::exchange(PatternImage, MakePattern(FrameColor)));

    HScrollArrowSize = {win::GetSystemMetrics(win::SM_CXHSCROLL), win::GetSystemMetrics(win::SM_CYHSCROLL)};
    VScrollArrowSize = {win::GetSystemMetrics(win::SM_CXVSCROLL), win::GetSystemMetrics(win::SM_CYVSCROLL)};
    VThumbHeight = win::GetSystemMetrics(win::SM_CYVTHUMB);
    HThumbWidth = win::GetSystemMetrics(win::SM_CXHTHUMB);
}

void InitWinControlStyles() {
    // The new styles are built and put in place before the old ones are freed, so ControlStyles
    // does not point to a freed object in between.
    Free(std::exchange(ControlStyles, New<TWinControlStyles>()));
}

void DoneWinControlStyles() {
    FreeAndNil(ControlStyles);
}
