/*
 * Owns one font and lends it to a device context between the first Attach and the matching last
 * Detach. FFontHandle changes meaning with the attach count: detached it is the wrapper's own
 * font, attached it is the font to give back. SetFont therefore replaces the font in a different
 * place in each state.
 */
#include "frames/winContextWrapper.h"

#include "base/zpAssertions.h"
#include "imaging/zvColors.h"
#include "platform/winUser.h"
#include "text/winFontUtils.h"

#include <utility>

void TWinContextWrapper::Create() {
    GetScreenDPI(FResolutionX, FResolutionY);
    FFont.Name = u"Tahoma";
    FFont.Size = 10;
    FFont.Color = ColorRefToFColor(win::GetSysColor(win::COLOR_WINDOWTEXT));
    FFont.BkColor = ColorRefToFColor(win::GetSysColor(win::COLOR_WINDOW));
    FFontHandle = CreateFontHandle(FFont.Name, FResolutionY, FFont.Style, FFont.Size);
}

void TWinContextWrapper::Dispose() {
    // The font must be out of the context before it is deleted, and only after the last Detach is
    // FFontHandle the wrapper's own again.
    while (FAttachCount > 0)
        Detach();
    if (FFontHandle)
        win::DeleteObject(FFontHandle);
    FFontHandle = nullptr;
    TRefObject::Dispose();
}

// While attached, the wrapper's font sits in the context and FFontHandle keeps the one it replaced.
void TWinContextWrapper::Attach(win::HDC dc) {
    if (FAttachCount == 0) {
        FDC = dc;
        FFontHandle = win::SelectObject(dc, FFontHandle);
        SetDCTextColors(dc, FFont);
    } else {
        ZV_ASSERT(dc == FDC);
    }
    ++FAttachCount;
}

void TWinContextWrapper::Detach() {
    ZV_ASSERT(FAttachCount > 0);
    if (--FAttachCount > 0)
        return;
    FFontHandle = win::SelectObject(FDC, FFontHandle);
    FDC = nullptr;
}

void TWinContextWrapper::SetFont(const TFontParams& font) {
    const bool sameFont = SameFontParams(font, FFont);
    const bool sameColors = SameFontColors(font.Colors(), FFont.Colors());
    if (sameFont && sameColors)
        return;
    if (!sameFont) {
        win::HFONT made = CreateFontHandle(font.Name, FResolutionY, font.Style, font.Size);
        // While attached, the new font goes straight into the context and the wrapper's former one
        // comes out, free to be deleted; FFontHandle still holds the context's own font.
        win::HFONT old = FAttachCount > 0 ? win::SelectObject(FDC, made) : std::exchange(FFontHandle, made);
        if (old)
            win::DeleteObject(old);
    }
    FFont = font;
    // When detached, the colours wait for the next Attach.
    if (!sameColors && FAttachCount > 0)
        SetDCTextColors(FDC, FFont);
}

void TWinContextWrapper::GetFontMetrics(int32_t& ascent, int32_t& descent, int32_t& height) {
    ZV_ASSERT(FAttachCount > 0);
    const TTextMetrics metrics = GetDCTextMetrics(FDC);
    ascent = metrics.Ascent;
    descent = metrics.Descent;
    height = metrics.Height;
}
