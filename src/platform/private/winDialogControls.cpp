/*
 * Implements the window classes a dialog is built from: the dialog window, push buttons and check
 * boxes, edit fields, and static texts and icons. Each control procedure first offers a message to
 * CommonMessage, then handles its own input and painting. What a control remembers between
 * messages lies in one locked map keyed by window handle, while its text stays with the window.
 * Input changes the state through ChangeState, which asks for a repaint, and WM_PAINT then draws
 * everything anew from state, style and text. RegisterDialogClasses has to run before a window of
 * these classes is created.
 */
#include "platform/private/winDialogControls.h"

#include "base/zvLog.h"
#include "platform/winGdi.h"
#include "platform/winGdiFonts.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <mutex>

namespace win::detail {

namespace {

// The low five bits of a static control's style hold its type as one number, so it is masked and
// compared, not tested bit by bit.
constexpr DWORD SS_TYPEMASK = 0x1F;
constexpr DWORD SS_CENTER = 0x1;
// The sunken border takes two pixels on each side, so 13 leaves a 9 by 9 field, in which the 7 by
// 7 tick sits with a margin of one pixel.
constexpr int32_t kCheckBoxSize = 13;

// One record serves all the control classes: buttons use Pressed and Check, edit fields use
// AllSelected, and Font applies to each of them.
struct TControlState {
    bool Pressed = false;
    bool AllSelected = false; // an edit field's text, selected whole by Ctrl+A
    WPARAM Check = BST_UNCHECKED;
    // Only the handle is kept. It is not deleted with the control, so whoever sent WM_SETFONT
    // still owns the font and must keep it alive while the control uses it.
    HFONT Font = nullptr;
};

struct TControls {
    std::mutex Lock;
    // An entry appears the first time a control is looked up and is erased at WM_NCDESTROY.
    std::map<HWND, TControlState> States;
};

TControls& Controls() {
    static TControls controls;
    return controls;
}

// Returns a copy, so the caller can draw or send messages without holding the lock. A control not
// seen before gets a default entry.
TControlState StateOf(HWND control) {
    std::lock_guard lock(Controls().Lock);
    return Controls().States[control];
}

// The change runs under a lock that is not recursive, so it must touch nothing but the state it is
// given; a call to StateOf or ChangeState from inside it would deadlock.
template <class F> void ChangeState(HWND control, F change) {
    {
        std::lock_guard lock(Controls().Lock);
        change(Controls().States[control]);
    }
    // Outside the locked block, so that a paint set off by this call can take the lock in StateOf.
    InvalidateRect(control, nullptr, false);
}

// ---- drawing

void Fill(HDC dc, const RECT& rect, int color) {
    // The colour is a system colour index, not a COLORREF. The brush belongs to the system and
    // must not be deleted.
    FillRect(dc, &rect, GetSysColorBrush(color));
}

RECT Inset(const RECT& rect, int32_t by) {
    return {rect.Left + by, rect.Top + by, rect.Right - by, rect.Bottom - by};
}

// A one-pixel edge: the top and left side in one colour, the bottom and right side in another.
void Edge(HDC dc, const RECT& r, int topLeft, int bottomRight) {
    // The top and left strips stop one pixel short, which leaves the top right and bottom left
    // corners to the second colour. In a 10 by 10 rectangle the top strip covers columns 0 to 8
    // and the right strip column 9.
    Fill(dc, {r.Left, r.Top, r.Right - 1, r.Top + 1}, topLeft);
    Fill(dc, {r.Left, r.Top, r.Left + 1, r.Bottom - 1}, topLeft);
    Fill(dc, {r.Left, r.Bottom - 1, r.Right, r.Bottom}, bottomRight);
    Fill(dc, {r.Right - 1, r.Top, r.Right, r.Bottom}, bottomRight);
}

// A sunken field: two edges around a filling.
void SunkenField(HDC dc, const RECT& rect, int filling) {
    // Dark above and light below makes the field look pressed in; the raised push button uses the
    // opposite order. The filling starts two pixels in, past both edges.
    Edge(dc, rect, COLOR_BTNSHADOW, COLOR_BTNHIGHLIGHT);
    Edge(dc, Inset(rect, 1), COLOR_3DDKSHADOW, COLOR_BTNFACE);
    Fill(dc, Inset(rect, 2), filling);
}

enum class TAlign { Left, Centre };
enum class TPlace { Top, Middle };

// The text's lines, cut at line breaks; with prefixes an ampersand marks the key of a control and
// is not shown ("&&" shows one).
std::vector<WideString> LinesOf(const WideString& text, bool prefixes) {
    // Starting with one line means that an empty text still gives one empty line. Carriage returns
    // are dropped, so "\r\n" counts as a single break, and an ampersand at the very end is kept
    // because no character follows it.
    std::vector<WideString> lines(1);
    for (size_t i = 0; i < text.size(); ++i) {
        const char16_t c = text[i];
        if (c == u'\n')
            lines.emplace_back();
        else if (prefixes && c == u'&' && i + 1 < text.size())
            lines.back().push_back(text[++i]);
        else if (c != u'\r')
            lines.back().push_back(c);
    }
    return lines;
}

// The control's text, its lines one below the other, clipped to the rectangle.
void DrawLines(HDC dc, HWND control, const RECT& rect, TAlign align, TPlace place, bool prefixes = true,
               int textColor = COLOR_BTNTEXT) {
    const std::vector<WideString> lines = LinesOf(GetWindowTextW(control), prefixes);
    // The previous font is put back at the end, so the context does not leave here with the
    // control's font selected.
    HFONT old = SelectObject(dc, StateOf(control).Font);
    TEXTMETRICW metrics;
    if (GetTextMetricsW(dc, &metrics)) {
        SetBkMode(dc, TRANSPARENT);
        // A disabled control is drawn in grey whatever text colour the caller asked for.
        const bool enabled = !(GetWindowLongW(control, GWL_STYLE) & WS_DISABLED);
        SetTextColor(dc, GetSysColor(enabled ? textColor : COLOR_GRAYTEXT));
        const int32_t blockHeight = metrics.tmHeight * int32_t(lines.size());
        // Three lines of 13 pixels in a height of 50 make a block of 39 and start 5 pixels down. A
        // block taller than the rectangle starts above it, and the clipping cuts it at both ends.
        int32_t y = place == TPlace::Middle ? rect.Top + (rect.Bottom - rect.Top - blockHeight) / 2 : rect.Top;
        for (const WideString& line : lines) {
            SIZE extent;
            GetTextExtentPoint32W(dc, line.data(), int32_t(line.size()), &extent);
            const int32_t x =
                align == TAlign::Centre ? rect.Left + (rect.Right - rect.Left - extent.cx) / 2 : rect.Left;
            ExtTextOutW(dc, x, y, ETO_CLIPPED, &rect, line.data(), UINT(line.size()), nullptr);
            y += metrics.tmHeight;
        }
    }
    SelectObject(dc, old);
}

// The classic tick: a stroke three pixels high going down to the third column and up again.
void DrawTick(HDC dc, const RECT& box) {
    // Each entry is the first of three rows painted in its column: column 2 covers rows 4 to 6 and
    // column 6 rows 0 to 2, so the whole tick is seven rows high.
    static const int32_t kTops[7] = {2, 3, 4, 3, 2, 1, 0};
    const int32_t left = box.Left + (box.Right - box.Left - 7) / 2, top = box.Top + (box.Bottom - box.Top - 7) / 2;
    for (int32_t i = 0; i < 7; ++i)
        Fill(dc, {left + i, top + kTops[i], left + i + 1, top + kTops[i] + 3}, COLOR_WINDOWTEXT);
}

void PaintPushButton(HDC dc, HWND button, RECT rect, bool isDefault, bool pressed) {
    Fill(dc, rect, COLOR_BTNFACE);
    // The default button's dark frame takes one pixel all round, and the rest of the button is
    // then drawn inside it.
    if (isDefault) {
        Edge(dc, rect, COLOR_3DDKSHADOW, COLOR_3DDKSHADOW);
        rect = Inset(rect, 1);
    }
    if (pressed) {
        Edge(dc, rect, COLOR_BTNSHADOW, COLOR_BTNSHADOW);
        // Moving the rectangle, not shrinking it, shifts the caption one pixel right and down, so
        // the button seems to give way.
        rect = {rect.Left + 1, rect.Top + 1, rect.Right + 1, rect.Bottom + 1};
    } else {
        Edge(dc, rect, COLOR_BTNHIGHLIGHT, COLOR_3DDKSHADOW);
        Edge(dc, Inset(rect, 1), COLOR_BTNFACE, COLOR_BTNSHADOW);
    }
    DrawLines(dc, button, Inset(rect, 2), TAlign::Centre, TPlace::Middle);
}

void PaintCheckBox(HDC dc, HWND box, const RECT& rect, bool checked) {
    Fill(dc, rect, COLOR_BTNFACE);
    const int32_t top = (rect.Bottom - rect.Top - kCheckBoxSize) / 2;
    const RECT square{rect.Left, top, rect.Left + kCheckBoxSize, top + kCheckBoxSize};
    SunkenField(dc, square, COLOR_WINDOW);
    if (checked)
        DrawTick(dc, Inset(square, 2));
    // The label begins four pixels right of the box and is centred over the full height, which
    // keeps it level with the box.
    DrawLines(dc, box, {square.Right + 4, rect.Top, rect.Right, rect.Bottom}, TAlign::Left, TPlace::Middle);
}

// ---- icons: the message-box icons as drawn shapes in their classic colours (COLORREF values)

constexpr COLORREF kIconRed = 0x0000FF, kIconYellow = 0x00D7FF, kIconBlue = 0xC85A1E;
// A COLORREF holds red in its lowest byte and blue in its third, so 0x0000FF is pure red.
constexpr COLORREF kIconWhite = 0xFFFFFF, kIconBlack = 0x000000;

// The right end is exclusive, and an empty or reversed range draws nothing.
void Span(HDC dc, int32_t left, int32_t right, int32_t y, COLORREF color) {
    for (int32_t x = left; x < right; ++x)
        SetPixel(dc, x, y, color);
}

void Block(HDC dc, const RECT& r, COLORREF color) {
    for (int32_t y = r.Top; y < r.Bottom; ++y)
        Span(dc, r.Left, r.Right, y, color);
}

// A disc or an upward triangle filling the square of side size at (x, y).
void Disc(HDC dc, int32_t x, int32_t y, int32_t size, COLORREF color) {
    // Each row is measured at its middle, and half the chord there follows from Pythagoras. With
    // size 32, row 0 lies 15.5 from the centre, half is about 3.97, and columns 12 to 19 are set.
    const double radius = size / 2.0;
    for (int32_t row = 0; row < size; ++row) {
        const double dy = row + 0.5 - radius;
        const double half = std::sqrt(std::max(0.0, radius * radius - dy * dy));
        Span(dc, x + int32_t(std::lround(radius - half)), x + int32_t(std::lround(radius + half)), y + row, color);
    }
}

void Triangle(HDC dc, int32_t x, int32_t y, int32_t size, COLORREF color) {
    for (int32_t row = 0; row < size; ++row) {
        // The width grows by two pixels every second row. For an even size the first row is empty
        // and the last one spans the full width; for an odd size the extra column puts a single
        // pixel at the tip.
        const int32_t half = (row + 1) / 2;
        Span(dc, x + size / 2 - half, x + size / 2 + half + size % 2, y + row, color);
    }
}

// The icon named by the text ("#" and the icon's number) in the largest square at the top left.
void PaintIcon(HDC dc, HWND control, const RECT& rect) {
    const int32_t size = std::min(rect.Right - rect.Left, rect.Bottom - rect.Top);
    const int32_t x = rect.Left, y = rect.Top, stroke = std::max(2, size / 10), centre = x + size / 2;
    // Heights are given in thousandths of the icon, so the shapes scale with it. At size 32 the
    // stroke is 3 wide, the bar runs from row 12 to 21 and the dot from row 24 to 26.
    auto at = [&](int32_t permille) { return y + size * permille / 1000; };
    const RECT bar{centre - stroke / 2, at(380), centre - stroke / 2 + stroke, at(700)};
    const RECT dot{bar.Left, at(780), bar.Right, at(780) + stroke};
    const WideString name = GetWindowTextW(control);
    // The number is compared as text. A name that matches none of the four icons draws nothing and
    // leaves the background StaticProc has filled.
    if (name == u"#" + OSTextToWide(std::to_string(IDI_HAND))) {
        Disc(dc, x, y, size, kIconRed);
        // The two strokes of the cross run through the middle half of the rows, one at the row's
        // own column and one mirrored. At size 32 these are rows 8 to 23.
        for (int32_t row = size / 4; row < size - size / 4; ++row) {
            Span(dc, x + row - stroke / 2, x + row - stroke / 2 + stroke, y + row, kIconWhite);
            Span(dc, x + size - 1 - row - stroke / 2, x + size - 1 - row - stroke / 2 + stroke, y + row, kIconWhite);
        }
    } else if (name == u"#" + OSTextToWide(std::to_string(IDI_EXCLAMATION))) {
        Triangle(dc, x, y, size, kIconYellow);
        Block(dc, bar, kIconBlack);
        Block(dc, dot, kIconBlack);
    } else if (name == u"#" + OSTextToWide(std::to_string(IDI_ASTERISK))) {
        Disc(dc, x, y, size, kIconBlue);
        // The letter i: a dot above its stem, where the exclamation mark has the dot below.
        Block(dc, {bar.Left, at(220), bar.Right, at(220) + stroke}, kIconWhite);
        Block(dc, {bar.Left, at(380), bar.Right, at(780)}, kIconWhite);
    } else if (name == u"#" + OSTextToWide(std::to_string(IDI_QUESTION))) {
        Disc(dc, x, y, size, kIconBlue);
        LOGFONTW log;
        // A negative height asks for the character height without the internal leading; size 32
        // gives -24.
        log.lfHeight = -size * 3 / 4;
        log.lfWeight = FW_BOLD;
        HFONT mark = CreateFontIndirectW(&log);
        HFONT old = SelectObject(dc, mark);
        SetBkMode(dc, TRANSPARENT);
        SetTextColor(dc, kIconWhite);
        SIZE extent;
        TEXTMETRICW metrics;
        if (GetTextExtentPoint32W(dc, u"?", 1, &extent) && GetTextMetricsW(dc, &metrics))
            ExtTextOutW(dc, centre - extent.cx / 2, y + (size - metrics.tmHeight) / 2, 0, nullptr, u"?", 1, nullptr);
        // The font must be out of the context before it is deleted.
        SelectObject(dc, old);
        DeleteObject(mark);
    }
}

// Runs the drawing on the control's paint context over its client area.
template <class F> void Paint(HWND control, F draw) {
    PAINTSTRUCT paint;
    // Without a paint context the drawing is skipped.
    if (HDC dc = BeginPaint(control, paint))
        draw(dc, paint.rcPaint);
    EndPaint(control, paint);
}

// ---- behaviour

// Font and text messages shared by every control; true when handled.
bool CommonMessage(HWND control, UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) {
    // The result is written only where the message is handled; on false the caller goes on with
    // its own cases.
    switch (message) {
    case WM_SETFONT:
        ChangeState(control, [&](TControlState& state) { state.Font = HFONT(wParam); });
        result = 0;
        return true;
    case WM_GETFONT:
        result = LRESULT(StateOf(control).Font);
        return true;
    case WM_SETTEXT:
        // The default handling stores the text first, since the repaint reads it back from the
        // window.
        result = DefWindowProcW(control, message, wParam, lParam);
        InvalidateRect(control, nullptr, false);
        return true;
    case WM_NCDESTROY: {
        // This is the last message a window receives. An entry left behind would pass its font and
        // check mark to a later window that gets the same handle.
        std::lock_guard lock(Controls().Lock);
        Controls().States.erase(control);
        result = 0;
        return true;
    }
    default:
        return false;
    }
}

bool IsCheckBox(HWND button) {
    return (GetWindowLongW(button, GWL_STYLE) & BS_TYPEMASK) == BS_AUTOCHECKBOX;
}

// A click: a press and a release inside the control, or the space bar; a disabled control takes
// none.
void ClickButton(HWND button) {
    if (GetWindowLongW(button, GWL_STYLE) & WS_DISABLED)
        return;
    // The check mark changes before the parent is told, so a handler that sends BM_GETCHECK
    // already reads the new value.
    if (IsCheckBox(button))
        ChangeState(button, [](TControlState& state) {
            state.Check = state.Check == BST_CHECKED ? BST_UNCHECKED : BST_CHECKED;
        });
    // SendMessageW returns after the parent has handled the click, and the handler may have
    // destroyed the button, so nothing after this should use its state.
    SendMessageW(GetParent(button), WM_COMMAND, MAKEWPARAM(uint16_t(GetDlgCtrlID(button)), BN_CLICKED), LPARAM(button));
}

bool Inside(HWND window, LPARAM lParam) {
    RECT client;
    // The coordinates must be read as signed: with the mouse captured, a point left of or above
    // the control is negative.
    const POINT at{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
    return GetClientRect(window, client) && at.x >= client.Left && at.x < client.Right && at.y >= client.Top &&
           at.y < client.Bottom;
}

LRESULT ButtonProc(void*, HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    LRESULT result = 0;
    if (CommonMessage(window, message, wParam, lParam, result))
        return result;
    switch (message) {
    case WM_LBUTTONDOWN:
        ChangeState(window, [](TControlState& state) { state.Pressed = true; });
        // With the capture, the release comes here even when the mouse has left the button, so
        // Pressed can be cleared.
        SetCapture(window);
        return 0;
    case WM_LBUTTONUP: {
        bool pressed = false;
        // Reads and clears the flag in one locked step. A release without a press before it finds
        // false and does not click.
        ChangeState(window, [&](TControlState& state) { pressed = std::exchange(state.Pressed, false); });
        // Another window may have taken the capture meanwhile, and that one is left alone. Ours
        // ends before the click, so the parent's handler runs without it.
        if (GetCapture() == window)
            ReleaseCapture();
        if (pressed && Inside(window, lParam))
            ClickButton(window);
        return 0;
    }
    case WM_KEYDOWN:
        if (wParam == VK_SPACE)
            ClickButton(window);
        return 0;
    case BM_GETCHECK:
        return LRESULT(StateOf(window).Check);
    case BM_SETCHECK:
        // Any value but BST_CHECKED counts as unchecked. The parent gets no WM_COMMAND, as this is
        // not a click by the user.
        ChangeState(window,
                    [&](TControlState& state) { state.Check = wParam == BST_CHECKED ? wParam : BST_UNCHECKED; });
        return 0;
    case WM_PAINT: {
        // The state is copied before drawing because DrawLines takes the lock again to fetch the
        // font.
        const TControlState state = StateOf(window);
        const DWORD type = DWORD(GetWindowLongW(window, GWL_STYLE)) & BS_TYPEMASK;
        Paint(window, [&](HDC dc, const RECT& rect) {
            if (type == BS_AUTOCHECKBOX)
                PaintCheckBox(dc, window, rect, state.Check == BST_CHECKED);
            else
                PaintPushButton(dc, window, rect, type == BS_DEFPUSHBUTTON, state.Pressed);
        });
        return 0;
    }
    default:
        return DefWindowProcW(window, message, wParam, lParam);
    }
}

constexpr WPARAM kCtrlA = 0x01; // the character Ctrl+A types

// An edit field: typed characters are appended, backspace removes the last one; Ctrl+A selects the
// whole text, which the next character or backspace then replaces.
LRESULT EditProc(void*, HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    LRESULT result = 0;
    if (CommonMessage(window, message, wParam, lParam, result))
        return result;
    switch (message) {
    case WM_CHAR: {
        // Backspace lies below 0x20 and has to be named. Other control characters except Ctrl+A,
        // such as Enter or Tab, return below without touching the selection.
        const bool edits = wParam == VK_BACK || wParam >= 0x20;
        if (!edits && wParam != kCtrlA)
            return 0;
        bool replace = false;
        ChangeState(window, [&](TControlState& state) {
            replace = state.AllSelected;
            // Only Ctrl+A gets here without being an edit, so this one assignment selects the text
            // for it and ends the selection for everything else.
            state.AllSelected = !edits;
        });
        if (!edits)
            return 0;
        // With "abc" selected, typing x leaves "x" and backspace leaves an empty text; unselected,
        // they give "abcx" and "ab".
        WideString text = replace ? WideString() : GetWindowTextW(window);
        if (wParam >= 0x20)
            text.push_back(char16_t(wParam));
        else if (!replace && !text.empty())
            text.pop_back();
        // The repaint with the new text comes from the WM_SETTEXT case in CommonMessage.
        SetWindowTextW(window, text);
        return 0;
    }
    case WM_PAINT: {
        const bool selected = StateOf(window).AllSelected;
        Paint(window, [&](HDC dc, const RECT& rect) {
            SunkenField(dc, rect, selected ? COLOR_HIGHLIGHT : COLOR_WINDOW);
            // Prefixes are off here, so an ampersand the user types is shown as it is.
            DrawLines(dc, window, {rect.Left + 3, rect.Top + 2, rect.Right - 2, rect.Bottom - 2}, TAlign::Left,
                      TPlace::Middle, false, selected ? COLOR_HIGHLIGHTTEXT : COLOR_BTNTEXT);
        });
        return 0;
    }
    default:
        return DefWindowProcW(window, message, wParam, lParam);
    }
}

LRESULT StaticProc(void*, HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    LRESULT result = 0;
    if (CommonMessage(window, message, wParam, lParam, result))
        return result;
    if (message != WM_PAINT)
        return DefWindowProcW(window, message, wParam, lParam);
    const DWORD type = DWORD(GetWindowLongW(window, GWL_STYLE)) & SS_TYPEMASK;
    Paint(window, [&](HDC dc, const RECT& rect) {
        Fill(dc, rect, COLOR_BTNFACE);
        // An icon control carries the icon's name as its text, so the text is looked up and not
        // drawn.
        if (type == SS_ICON)
            PaintIcon(dc, window, rect);
        else
            DrawLines(dc, window, rect, type == SS_CENTER ? TAlign::Centre : TAlign::Left, TPlace::Top);
    });
    return 0;
}

// The dialog window itself; the dialog engine puts its own procedure in place when it makes one.
LRESULT DialogClassProc(void*, HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    return DefWindowProcW(window, message, wParam, lParam);
}

// The class table holds the addresses of these objects, so they need static storage. The null is
// the context pointer, which the procedures ignore.
TWndProc kButtonProc{ButtonProc, nullptr};
TWndProc kEditProc{EditProc, nullptr};
TWndProc kStaticProc{StaticProc, nullptr};
TWndProc kDialogProc{DialogClassProc, nullptr};

struct TClassEntry {
    const char16_t* Name;
    WNDPROC Proc;
    HBRUSH Background;
};

const TClassEntry* Classes() {
    // The entry with the null name ends both loops over the table. The controls have no background
    // brush because their WM_PAINT fills the whole rectangle itself.
    static const TClassEntry kClasses[] = {{u"#32770", &kDialogProc, GetSysColorBrush(COLOR_BTNFACE)},
                                           {u"BUTTON", &kButtonProc, nullptr},
                                           {u"EDIT", &kEditProc, nullptr},
                                           {u"STATIC", &kStaticProc, nullptr},
                                           {nullptr, nullptr, nullptr}};
    return kClasses;
}

} // namespace

void RegisterDialogClasses() {
    for (const TClassEntry* entry = Classes(); entry->Name; ++entry) {
        WNDCLASSW cls;
        cls.lpfnWndProc = entry->Proc;
        cls.hInstance = ProgramInstance();
        cls.hbrBackground = entry->Background;
        cls.hCursor = LoadCursorW(nullptr, IDC_ARROW);
        cls.lpszClassName = entry->Name;
        // A failure is logged and the loop goes on, so the remaining classes are still registered.
        if (!RegisterClassW(cls))
            WriteLogLine("dialog: the control class " + WideToOSText(entry->Name) + " could not be registered");
    }
}

void UnregisterDialogClasses() {
    // Name and instance must match those used at registration.
    for (const TClassEntry* entry = Classes(); entry->Name; ++entry)
        UnregisterClassW(entry->Name, ProgramInstance());
}

} // namespace win::detail
