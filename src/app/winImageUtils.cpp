/*
 * Implements the label, panel and picture view on top of TWinControl. Loading or clearing a
 * picture drops the cached thumbnail and invalidates the window, and a size change drops only the
 * thumbnail; the next paint builds a new one for the current client area. The picture view
 * suppresses background erasing, so its painting has to cover everything that needs redrawing.
 */
#include "app/winImageUtils.h"

#include "base/winError.h"
#include "base/zvLog.h"
#include "imaging/winImageUtils.h"
#include "imaging/zvColors.h"

using namespace win;

namespace {

LRESULT PanelDefaultProc(void*, HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    return DefWindowProcW(window, message, wParam, lParam);
}

TWndProc gPanelDefaultProc{PanelDefaultProc, nullptr};

// Tests where the cursor is now, not the position in a message. The right and bottom edges are
// outside: a client width of 31 accepts x from 0 to 30. A failed conversion counts as outside.
bool CursorInside(HWND window) {
    POINT cursor;
    RECT client;
    GetCursorPos(cursor);
    return ScreenToClient(window, cursor) && GetClientRect(window, client) && cursor.x >= client.Left &&
           cursor.x < client.Right && cursor.y >= client.Top && cursor.y < client.Bottom;
}

} // namespace

void TWinLabel::CreateParams(TCreateParams& params) {
    TWinControl::CreateParams(params);
    params.Width = 31;
    params.Height = 13;
    params.ExStyle = WS_EX_TRANSPARENT;
}

void TWinLabel::GetClassInfo(WNDCLASSW& windowClass) {
    if (!GetClassInfoW(nullptr, u"STATIC", windowClass) && !GetClassInfoW(ProgramInstance(), u"STATIC", windowClass))
        RaiseLastOSError();
}

LRESULT TWinLabel::WndProc(TMessage& message) {
    if (message.Msg == WM_ERASEBKGND)
        return 1;
    if (message.Msg == WM_LBUTTONUP && GetCapture() == Handle() && CursorInside(Handle()) && OnClick)
        OnClick(this);
    return TWinControl::WndProc(message);
}

void TWinPanel::GetClassInfo(WNDCLASSW& windowClass) {
    windowClass = {};
    windowClass.style = CS_DBLCLKS;
    windowClass.lpfnWndProc = &gPanelDefaultProc;
    windowClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
}

bool TImagePanel::LoadFromFile(const WideString& name) {
    // Both are dropped before loading, so a failed load leaves an empty panel and not the previous
    // picture.
    FPicture.Reset();
    FThumbnail.Reset();
    try {
        FPicture.Reset(LoadImageFromFile(name));
    } catch (...) {
        // The exception ends here: the caller learns of the failure only from the false result,
        // and the panel is still repainted.
        LogCurrentException("picture preview");
    }
    if (Handle())
        InvalidateRect(Handle(), nullptr, false);
    return bool(FPicture);
}

void TImagePanel::Clear() {
    FPicture.Reset();
    FThumbnail.Reset();
    if (Handle())
        InvalidateRect(Handle(), nullptr, false);
}

LRESULT TImagePanel::WndProc(TMessage& message) {
    switch (message.Msg) {
    case WM_SIZE:
        // The thumbnail was fitted to the old client size. The message then goes on to the base
        // class as well.
        FThumbnail.Reset();
        InvalidateRect(Handle(), nullptr, false);
        break;
    case WM_ERASEBKGND:
        return 1;
    case WM_PAINT:
        Paint();
        return 0;
    default:
        break;
    }
    return TWinPanel::WndProc(message);
}

// The thumbnail centred, the margins around it on the button face.
void TImagePanel::Paint() {
    PAINTSTRUCT paint;
    HDC dc = BeginPaint(Handle(), paint);
    RECT client;
    GetClientRect(Handle(), client);
    HBRUSH face = GetSysColorBrush(COLOR_BTNFACE);
    // An empty client area gives no size to fit, so nothing is built until the panel has both a
    // width and a height.
    if (FPicture && !FThumbnail && client.Right > 0 && client.Bottom > 0)
        FThumbnail = MakeThumbnail(FPicture.get(), client.Right, client.Bottom, true, true,
                                   ColorRefToARGB(GetSysColor(COLOR_BTNFACE), 0xFF));
    if (FPicture && FThumbnail) {
        const int32_t w = FThumbnail->Width(), h = FThumbnail->Height;
        const int32_t x = (client.Right - w) / 2, y = (client.Bottom - h) / 2;
        FThumbnail->Draw(dc, x, y);
        // The strips above, below, left and right leave out the picture, so it is not painted over
        // and does not flicker. With a client of 200 by 100 and a thumbnail of 80 by 100, x is 60
        // and y is 0: the first two strips are empty, the others span 0 to 60 and 140 to 200. An
        // odd leftover pixel goes to the right or bottom.
        const RECT margins[4] = {{0, 0, client.Right, y},
                                 {0, y + h, client.Right, client.Bottom},
                                 {0, y, x, y + h},
                                 {x + w, y, client.Right, y + h}};
        for (const RECT& margin : margins)
            FillRect(dc, &margin, face);
    } else {
        FillRect(dc, &paint.rcPaint, face);
    }
    EndPaint(Handle(), paint);
}
