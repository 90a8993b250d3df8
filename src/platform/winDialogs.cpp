/*
 * Turns a dialog template in memory into a window with controls and runs it modally. ParseTemplate
 * reads the bytes into a TDialogTemplate, MakeDialogWindow builds the window and its items from
 * it, and RunDialog initializes, shows and loops until EndDialog marks the run as ended. A
 * TDialogRun on the caller's stack ties these steps together; the engine's map finds it again by
 * window handle. Message boxes take the same path: they write a template as bytes and hand it to
 * DialogBoxIndirectParamW with their own dialog procedure.
 */
#include "platform/winDialogs.h"

#include "platform/private/winDialogControls.h"

#include "base/winError.h"
#include "base/zpDebug.h"
#include "base/zvLog.h"
#include "platform/winBackend.h"
#include "platform/winGdi.h"
#include "platform/winGdiFonts.h"

#include <algorithm>
#include <map>
#include <mutex>
#include <optional>
#include <vector>

namespace win {

namespace {

constexpr DWORD ERROR_INVALID_WINDOW_HANDLE = 1400;
const WideString kDialogClass = u"#32770";

// A class name or a 16-bit ordinal (0xFFFF then the number).
struct TNameOrOrdinal {
    uint16_t Ordinal = 0;
    WideString Name;
};

// One control of a template. Position and size are in dialog units, not pixels; CreateItems scales
// them by the base units of the font.
struct TTemplateItem {
    DWORD Style = 0, ExStyle = 0;
    int16_t X = 0, Y = 0, Width = 0, Height = 0;
    uint16_t Id = 0;
    TNameOrOrdinal Class;
    TNameOrOrdinal Text;
};

struct TDialogTemplate {
    DWORD Style = 0, ExStyle = 0;
    int16_t X = 0, Y = 0, Width = 0, Height = 0;
    WideString Caption;
    uint16_t PointSize = 0;
    WideString Face;
    std::vector<TTemplateItem> Items;
};

// Reads a template; every read is checked against the bytes given.
class TTemplateReader {
public:
    explicit TTemplateReader(std::span<const uint8_t> bytes) : FBytes(bytes) {}

    uint16_t Word() {
        Need(2);
        uint16_t v = uint16_t(FBytes[FPos] | FBytes[FPos + 1] << 8);
        FPos += 2;
        return v;
    }
    // The low word is read in its own statement because the operands of | have no fixed order of
    // evaluation; two Word() calls in one expression could swap the halves.
    DWORD Dword() {
        DWORD low = Word();
        return low | DWORD(Word()) << 16;
    }
    WideString Text() {
        WideString text;
        for (uint16_t c = Word(); c; c = Word())
            text.push_back(char16_t(c));
        return text;
    }
    // The field starts with 0xFFFF when a number follows, otherwise it is zero-terminated text. An
    // empty field is a lone zero word, which Text() reads as an empty name, so the result then has
    // Ordinal 0 and no name.
    TNameOrOrdinal NameOrOrdinal() {
        Need(2);
        if (FBytes[FPos] == 0xFF && FBytes[FPos + 1] == 0xFF) {
            Word();
            return {Word(), {}};
        }
        return {0, Text()};
    }
    // Rounds up to a multiple of four counted from the start of the template, so 34 becomes 36.
    // This can step past the end of the bytes; the next read then fails in Need.
    void Align() { FPos = (FPos + 3) & ~size_t(3); }
    void Skip(size_t count) {
        Need(count);
        FPos += count;
    }

private:
    void Need(size_t count) const {
        if (FPos + count > FBytes.size())
            throw std::out_of_range("dialog template");
    }
    std::span<const uint8_t> FBytes;
    size_t FPos = 0;
};

// Reads the fields strictly in the order of the DLGTEMPLATE layout, since each read moves the
// position for the next one. A read past the end throws out_of_range, which becomes an empty
// result here, so callers never see a half-filled template.
std::optional<TDialogTemplate> ParseTemplate(std::span<const uint8_t> bytes) {
    try {
        TTemplateReader r(bytes);
        TDialogTemplate t;
        t.Style = r.Dword();
        t.ExStyle = r.Dword();
        const uint16_t count = r.Word();
        // The casts to int16_t keep negative coordinates: the word 0xFFFE is -2, not 65534.
        t.X = int16_t(r.Word()), t.Y = int16_t(r.Word()), t.Width = int16_t(r.Word()), t.Height = int16_t(r.Word());
        r.NameOrOrdinal(); // menu
        r.NameOrOrdinal(); // window class
        t.Caption = r.Text();
        // The font fields exist only with this flag; reading them without it would swallow the
        // first item.
        if (t.Style & DS_SETFONT) {
            t.PointSize = r.Word();
            t.Face = r.Text();
        }
        for (uint16_t i = 0; i < count; ++i) {
            // Each item starts on a four-byte boundary, while the texts before it may end on any
            // even offset.
            r.Align();
            TTemplateItem item;
            item.Style = r.Dword();
            item.ExStyle = r.Dword();
            item.X = int16_t(r.Word()), item.Y = int16_t(r.Word());
            item.Width = int16_t(r.Word()), item.Height = int16_t(r.Word());
            item.Id = r.Word();
            item.Class = r.NameOrOrdinal();
            item.Text = r.NameOrOrdinal();
            // The last word of an item is the byte length of its creation data, which is passed
            // over unused.
            r.Skip(r.Word());
            t.Items.push_back(std::move(item));
        }
        return t;
    } catch (const std::out_of_range&) {
        LogCurrentException("Dialog template ends early");
        return std::nullopt;
    }
}

// The running dialogs and the state of the buttons; GUI thread only, locked for safety.
struct TDialogRun {
    HWND Window = nullptr;
    TWndProc Proc;
    DLGPROC DialogProc = nullptr;
    bool Ended = false;
    INT_PTR Result = 0;
    HFONT Font = nullptr;
};

struct TEngine {
    std::mutex Lock;
    // Points to records owned by the running DialogBoxIndirectParamW calls; nested dialogs each
    // have their own entry.
    std::map<HWND, TDialogRun*> Runs;
    TModalDialogHook Hook;
};

TEngine& Engine() {
    static TEngine engine;
    return engine;
}

// The lock covers the lookup only. The pointer stays good because the record is erased on the
// thread that runs the dialog.
TDialogRun* RunOf(HWND dialog) {
    std::lock_guard lock(Engine().Lock);
    auto found = Engine().Runs.find(dialog);
    return found == Engine().Runs.end() ? nullptr : found->second;
}

// Dialog base units of the template's font: the average letter width and the line height.
POINT BaseUnits(const TDialogTemplate& t, HFONT font) {
    // The fallback when the font can't be measured takes the pixel height as line height and half
    // of it as letter width: 8 points at 96 dpi are 11 pixels, which gives 5 by 11.
    const int32_t pixels = MulDiv(t.PointSize ? t.PointSize : 8, GetDeviceCaps(nullptr, LOGPIXELSY), 72);
    POINT base{std::max(1, pixels / 2), std::max(1, pixels)};
    HDC dc = CreateCompatibleDC(nullptr);
    HFONT old = SelectObject(dc, font);
    static const char16_t kLetters[] = u"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
    SIZE extent{};
    TEXTMETRICW metrics{};
    // The 52 letters are measured together; dividing by 26, adding 1 and halving gives the rounded
    // average. An extent of 312 gives 12, then 13 / 2 = 6.
    if (font && GetTextExtentPoint32W(dc, reinterpret_cast<const WCHAR*>(kLetters), 52, &extent) &&
        GetTextMetricsW(dc, &metrics) && extent.cx > 0 && metrics.tmHeight > 0)
        base = {(extent.cx / 26 + 1) / 2, metrics.tmHeight};
    SelectObject(dc, old);
    DeleteDC(dc);
    return base;
}

HFONT CreateDialogFont(const TDialogTemplate& t) {
    LOGFONTW font;
    // A negative height asks for the size of the characters rather than of the whole line cell.
    font.lfHeight = -MulDiv(t.PointSize ? t.PointSize : 8, GetDeviceCaps(nullptr, LOGPIXELSY), 72);
    font.lfWeight = FW_NORMAL;
    font.lfCharSet = DEFAULT_CHARSET;
    const WideString face = t.Face.empty() ? u"Sans" : t.Face;
    // Stops one short of LF_FACESIZE so that a long face name still leaves room for the
    // terminating zero.
    for (size_t i = 0; i < face.size() && i + 1 < size_t(LF_FACESIZE); ++i)
        font.lfFaceName[i] = WCHAR(face[i]);
    return CreateFontIndirectW(&font);
}

WideString ClassNameOf(const TNameOrOrdinal& cls) {
    switch (cls.Ordinal) {
    case 0:
        return cls.Name;
    case kButtonClass:
        return u"BUTTON";
    case kEditClass:
        return u"EDIT";
    case kStaticClass:
        return u"STATIC";
    default:
        return u"STATIC";
    }
}

// Gives the outer window rectangle in pixels. Horizontal units are a quarter of base.x and
// vertical ones an eighth of base.y: with base 6 by 13, a size of 118 by 51 units becomes 177 by
// 83 pixels before the frame is added. DS_CENTER wins over the template's position, which stays in
// use if the work area can't be had; otherwise the position is relative to the owner's client area
// unless DS_ABSALIGN is set.
RECT DialogRect(const TDialogTemplate& t, POINT base, HWND owner) {
    RECT rect{0, 0, MulDiv(t.Width, base.x, 4), MulDiv(t.Height, base.y, 8)};
    AdjustWindowRectEx(rect, t.Style, t.ExStyle);
    const int32_t w = rect.Right - rect.Left, h = rect.Bottom - rect.Top;
    POINT at{MulDiv(t.X, base.x, 4), MulDiv(t.Y, base.y, 8)};
    RECT work{};
    if (t.Style & DS_CENTER) {
        if (SystemParametersInfoA(SPI_GETWORKAREA, 0, &work, 0))
            at = {work.Left + (work.Right - work.Left - w) / 2, work.Top + (work.Bottom - work.Top - h) / 2};
    } else if (!(t.Style & DS_ABSALIGN) && owner) {
        ClientToScreen(owner, at);
    }
    return {at.x, at.y, at.x + w, at.y + h};
}

// The dialog procedure sees each message first, and a non-zero answer ends the handling. A zero
// answer falls through to the defaults below, so a procedure that ignores WM_CLOSE still gets
// IDCANCEL as a command.
LRESULT DialogWindowProc(void* object, HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    auto* run = static_cast<TDialogRun*>(object);
    if (LRESULT handled = CallWindowProcW(run->DialogProc, window, message, wParam, lParam))
        return handled;
    switch (message) {
    case WM_SETFONT:
        run->Font = HFONT(wParam);
        return 0;
    case WM_GETFONT:
        return LRESULT(run->Font);
    case WM_CLOSE: // a dialog closes through its cancel command
        SendMessageW(window, WM_COMMAND, MAKEWPARAM(uint16_t(IDCANCEL), BN_CLICKED), 0);
        return 0;
    case WM_INITDIALOG:
    case WM_COMMAND:
        return 0;
    default:
        return DefWindowProcW(window, message, wParam, lParam);
    }
}

HWND DefaultButton(HWND dialog) {
    for (HWND child = FindWindowExW(dialog, nullptr); child; child = FindWindowExW(dialog, child))
        if ((GetWindowLongW(child, GWL_STYLE) & BS_TYPEMASK) == BS_DEFPUSHBUTTON)
            return child;
    return nullptr;
}

bool IsInDialog(HWND window, HWND dialog) {
    for (; window; window = GetParent(window))
        if (window == dialog)
            return true;
    return false;
}

// Esc and Return of the dialog and its controls become the cancel and default commands.
bool DialogKey(HWND dialog, const MSG& msg) {
    if (msg.message != WM_KEYDOWN || !IsInDialog(msg.hwnd, dialog))
        return false;
    int id;
    if (msg.wParam == VK_ESCAPE)
        id = int(IDCANCEL);
    else if (msg.wParam == VK_RETURN)
        id = DefaultButton(dialog) ? GetDlgCtrlID(DefaultButton(dialog)) : int(IDOK);
    else
        return false;
    SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(uint16_t(id), BN_CLICKED), LPARAM(GetDlgItem(dialog, id)));
    return true;
}

void CreateItems(HWND dialog, const TDialogTemplate& t, POINT base, HFONT font) {
    for (const TTemplateItem& item : t.Items) {
        // A resource named by number, as an icon's, is the text "#" and the number.
        const WideString text =
            item.Text.Ordinal ? u"#" + OSTextToWide(std::to_string(item.Text.Ordinal)) : item.Text.Name;
        // A control that can't be made is logged and left out; the rest of the dialog is still
        // built.
        HWND control =
            CreateWindowExW(item.ExStyle, ClassNameOf(item.Class), text, item.Style | WS_CHILD,
                            MulDiv(item.X, base.x, 4), MulDiv(item.Y, base.y, 8), MulDiv(item.Width, base.x, 4),
                            MulDiv(item.Height, base.y, 8), dialog, ProgramInstance(), nullptr);
        if (!control) {
            WriteLogLine("dialog: a control of class " + WideToOSText(ClassNameOf(item.Class)) + " could not be made");
            continue;
        }
        // The creation call carries no id, so it is set afterwards. GetDlgItem, and with it the
        // key commands, finds controls by this value.
        SetWindowLongW(control, GWL_ID, item.Id);
        SendMessageW(control, WM_SETFONT, WPARAM(font), 0);
        if (item.Style & WS_VISIBLE)
            ShowWindow(control, SW_SHOWNA);
    }
}

HWND FirstTabStop(HWND dialog) {
    for (HWND child = FindWindowExW(dialog, nullptr); child; child = FindWindowExW(dialog, child))
        if (GetWindowLongW(child, GWL_STYLE) & WS_TABSTOP)
            return child;
    return nullptr;
}

// Ends when EndDialog has set Ended or when a handler has destroyed the window. In the second case
// Result keeps its last value, 0 if EndDialog was never called.
void RunModalLoop(TDialogRun& run) {
    while (!run.Ended && IsWindow(run.Window)) {
        MSG msg;
        if (!GetMessageW(msg, nullptr, 0, 0)) {
            // This loop has consumed the quit message, so it is posted again for the loop outside,
            // which would otherwise go on running.
            PostQuitMessage(int(msg.wParam));
            run.Result = IDCANCEL;
            return;
        }
        if (DialogKey(run.Window, msg))
            continue;
        TranslateMessage(msg);
        DispatchMessageW(msg);
    }
}

HWND MakeDialogWindow(const TDialogTemplate& t, HWND owner, HFONT font, POINT base, TDialogRun& run) {
    const RECT rect = DialogRect(t, base, owner);
    // WS_VISIBLE is held back so that the dialog can't appear before WM_INITDIALOG has filled it
    // in; RunDialog shows it later.
    HWND dialog = CreateWindowExW(t.ExStyle, kDialogClass, t.Caption, t.Style & ~WS_VISIBLE, rect.Left, rect.Top,
                                  rect.Right - rect.Left, rect.Bottom - rect.Top, owner, ProgramInstance(), nullptr);
    if (!dialog)
        return nullptr;
    run.Window = dialog;
    // The procedure and the map entry are in place before the font message and the controls, so
    // that messages sent from here on reach the dialog procedure and EndDialog can find the run.
    run.Proc = {DialogWindowProc, &run};
    SetWindowLongW(dialog, GWL_WNDPROC, LONG_PTR(&run.Proc));
    {
        std::lock_guard lock(Engine().Lock);
        Engine().Runs[dialog] = &run;
    }
    SendMessageW(dialog, WM_SETFONT, WPARAM(font), 0);
    CreateItems(dialog, t, base, font);
    return dialog;
}

void RunDialog(HWND dialog, DWORD style, LPARAM initParam, TDialogRun& run) {
    SendMessageW(dialog, WM_INITDIALOG, WPARAM(FirstTabStop(dialog)), initParam);
    // The dialog procedure may call EndDialog, or destroy the window, while initializing. The
    // dialog is then never shown and the hook is not called.
    if (run.Ended || !IsWindow(dialog))
        return;
    if (style & WS_VISIBLE) {
        ShowWindow(dialog, SW_SHOW);
        UpdateWindow(dialog);
    }
    if (HWND first = FirstTabStop(dialog))
        SetFocus(first);
    // The hook is copied under the lock and called without it. It may call EndDialog, which takes
    // the same non-recursive mutex and would deadlock.
    TModalDialogHook hook;
    {
        std::lock_guard lock(Engine().Lock);
        hook = Engine().Hook;
    }
    if (hook)
        hook(dialog);
    RunModalLoop(run);
}

// ---- message boxes

class TTemplateWriter {
public:
    void Word(uint16_t v) {
        FBytes.push_back(uint8_t(v));
        FBytes.push_back(uint8_t(v >> 8));
    }
    void Dword(DWORD v) {
        Word(uint16_t(v));
        Word(uint16_t(v >> 16));
    }
    void Text(const WideString& text) {
        for (char16_t c : text)
            Word(uint16_t(c));
        Word(0);
    }
    void Align() { FBytes.resize((FBytes.size() + 3) & ~size_t(3)); }
    // Takes edges but stores position and size, as the layout wants. The closing zero word says
    // that there is no creation data.
    void Item(DWORD style, RECT r, uint16_t id, uint16_t cls, const TNameOrOrdinal& text) {
        Align();
        Dword(style | WS_CHILD | WS_VISIBLE);
        Dword(0);
        for (int32_t v : {r.Left, r.Top, r.Right - r.Left, r.Bottom - r.Top})
            Word(uint16_t(v));
        Word(id);
        Word(0xFFFF);
        Word(cls);
        if (text.Ordinal) {
            Word(0xFFFF);
            Word(text.Ordinal);
        } else {
            Text(text.Name);
        }
        Word(0);
    }
    std::span<const uint8_t> Bytes() const { return FBytes; }

private:
    std::vector<uint8_t> FBytes;
};

struct TBoxButton {
    INT_PTR Id;
    const char16_t* Text;
};

// The order is the order on screen from left to right, and the default-button flags count by it.
std::vector<TBoxButton> BoxButtons(UINT type) {
    switch (type & MB_TYPEMASK) {
    case MB_OKCANCEL:
        return {{IDOK, u"OK"}, {IDCANCEL, u"Cancel"}};
    case MB_ABORTRETRYIGNORE:
        return {{IDABORT, u"&Abort"}, {IDRETRY, u"&Retry"}, {IDIGNORE, u"&Ignore"}};
    case MB_YESNOCANCEL:
        return {{IDYES, u"&Yes"}, {IDNO, u"&No"}, {IDCANCEL, u"Cancel"}};
    case MB_YESNO:
        return {{IDYES, u"&Yes"}, {IDNO, u"&No"}};
    case MB_RETRYCANCEL:
        return {{IDRETRY, u"&Retry"}, {IDCANCEL, u"Cancel"}};
    default:
        return {{IDOK, u"OK"}};
    }
}

// The icon of the type's icon bits, 0 for none.
uint16_t BoxIcon(UINT type) {
    switch (type & MB_ICONMASK) {
    case ::MB_ICONERROR:
        return IDI_HAND;
    case MB_ICONQUESTION:
        return IDI_QUESTION;
    case MB_ICONEXCLAMATION:
        return IDI_EXCLAMATION;
    case MB_ICONINFORMATION:
        return IDI_ASTERISK;
    default:
        return 0;
    }
}

// The text's size in dialog units, measured with the box's font.
POINT TextSizeInUnits(const TDialogTemplate& t, const WideString& text) {
    HFONT font = CreateDialogFont(t);
    const POINT base = BaseUnits(t, font);
    HDC dc = CreateCompatibleDC(nullptr);
    HFONT old = SelectObject(dc, font);
    TEXTMETRICW metrics{};
    GetTextMetricsW(dc, &metrics);
    int32_t width = 0, lines = 0;
    size_t start = 0;
    // The <= lets an empty text count as one line and gives a trailing line break an empty line of
    // its own: "a\n" has two lines.
    while (start <= text.size()) {
        size_t end = text.find(u'\n', start);
        if (end == WideString::npos)
            end = text.size();
        WideString line = text.substr(start, end - start);
        // Drops the carriage return of a CR LF pair, which would otherwise be measured as part of
        // the line.
        std::erase(line, u'\r');
        SIZE extent{};
        GetTextExtentPoint32W(dc, line.data(), int32_t(line.size()), &extent);
        width = std::max(width, int32_t(extent.cx));
        ++lines;
        start = end + 1;
    }
    SelectObject(dc, old);
    DeleteDC(dc);
    DeleteObject(font);
    // Both sizes round up so that the text isn't cut, and the width gets one unit more. With base
    // 6 by 13, 100 pixels give 405 / 6 = 67, plus 1 is 68; two lines of 13 pixels give 220 / 13 =
    // 16.
    return {(width * 4 + base.x - 1) / base.x + 1, (lines * metrics.tmHeight * 8 + base.y - 1) / base.y};
}

// Lays the box out in dialog units: the icon, if there is one, then the text to its right, and a
// centred row of buttons below. For a text of 68 by 16 with two buttons and no icon, the buttons
// take 2 * 54 - 4 = 104, the width is max(75, 111) + 7 = 118, the button top is 7 + 16 + 7 = 30
// and the height is 51.
std::vector<uint8_t> MessageBoxTemplate(const WideString& text, const WideString& caption, UINT type,
                                        const std::vector<TBoxButton>& buttons) {
    constexpr int32_t kMargin = 7, kButtonWidth = 50, kButtonHeight = 14, kGap = 4, kIconSize = 20;
    TDialogTemplate t;
    t.Style = WS_POPUP | WS_VISIBLE | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT | DS_CENTER | DS_3DLOOK;
    t.PointSize = 8;
    t.Face = u"MS Shell Dlg 2";
    const uint16_t icon = BoxIcon(type);
    const int32_t textLeft = kMargin + (icon ? kIconSize + kMargin : 0);
    POINT textSize = TextSizeInUnits(t, text);
    const int32_t buttonsWidth = int32_t(buttons.size()) * (kButtonWidth + kGap) - kGap;
    const int32_t width = std::max(textLeft + textSize.x, buttonsWidth + kMargin) + kMargin;
    const int32_t buttonTop = kMargin + std::max(textSize.y, icon ? kIconSize : 0) + kMargin;
    TTemplateWriter w;
    w.Dword(t.Style);
    w.Dword(0);
    // Must equal the number of Item calls below: the buttons, the text and perhaps the icon. The
    // reader relies on it to find the end.
    w.Word(uint16_t(buttons.size() + (icon ? 2 : 1)));
    for (int32_t v : {0, 0, width, buttonTop + kButtonHeight + kMargin})
        w.Word(uint16_t(v));
    w.Word(0); // menu
    w.Word(0); // class
    w.Text(caption);
    w.Word(t.PointSize);
    w.Text(t.Face);
    if (icon)
        w.Item(SS_ICON, {kMargin, kMargin, kMargin + kIconSize, kMargin + kIconSize}, 0xFFFF, kStaticClass, {icon, {}});
    w.Item(0, {textLeft, kMargin, textLeft + textSize.x, kMargin + textSize.y}, 0xFFFF, kStaticClass, {0, text});
    // Moves the default-button bits down to an index: MB_DEFBUTTON2, 0x100, gives 1, the second
    // button.
    const size_t defaultIndex = (type & MB_DEFMASK) >> 8;
    int32_t x = (width - buttonsWidth) / 2;
    for (size_t i = 0; i < buttons.size(); ++i, x += kButtonWidth + kGap)
        w.Item(WS_TABSTOP | (i == defaultIndex ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON),
               {x, buttonTop, x + kButtonWidth, buttonTop + kButtonHeight}, uint16_t(buttons[i].Id), kButtonClass,
               {0, buttons[i].Text});
    const std::span<const uint8_t> bytes = w.Bytes();
    return {bytes.begin(), bytes.end()};
}

struct TMessageBoxRun {
    std::vector<TBoxButton> Buttons;
    TWndProc Proc;
};

// Handles WM_COMMAND only; other messages answer 0 and get the defaults of DialogWindowProc. A
// command whose id belongs to none of the buttons is swallowed, so Esc does nothing in a Yes/No
// box.
LRESULT MessageBoxProc(void* object, HWND window, UINT message, WPARAM wParam, LPARAM) {
    if (message != WM_COMMAND)
        return 0;
    const auto& buttons = static_cast<TMessageBoxRun*>(object)->Buttons;
    INT_PTR id = LOWORD(wParam);
    // Esc: the Cancel button, or the OK of a box that has nothing else.
    if (id == IDCANCEL && buttons.size() == 1 && buttons.front().Id == IDOK)
        id = IDOK;
    if (std::any_of(buttons.begin(), buttons.end(), [&](const TBoxButton& b) { return b.Id == id; }))
        EndDialog(window, id);
    return 1;
}

bool DialogsCanBeAnswered() {
    {
        std::lock_guard lock(Engine().Lock);
        if (Engine().Hook)
            return true;
    }
    return &WindowBackend() != &NullWindowBackend() && GetCurrentThreadId() == BackendThread();
}

} // namespace

INT_PTR DialogBoxIndirectParamW(HINSTANCE, std::span<const uint8_t> dialogTemplate, HWND owner, DLGPROC dialogProc,
                                LPARAM initParam) {
    const std::optional<TDialogTemplate> parsed = ParseTemplate(dialogTemplate);
    if (!parsed) {
        WriteLogLine("dialog: the dialog template is damaged");
        SetLastError(ERROR_INVALID_DATA);
        return -1;
    }
    HFONT font = CreateDialogFont(*parsed);
    const POINT base = BaseUnits(*parsed, font);
    TDialogRun run;
    run.DialogProc = dialogProc;
    HWND dialog = MakeDialogWindow(*parsed, owner, font, base, run);
    if (!dialog) {
        WriteLogLine("dialog: the dialog window could not be made");
        DeleteObject(font);
        return -1;
    }
    // The window, its record and the font go also when a message handler raises.
    auto cleanUp = [&] {
        // The window goes first: messages sent while it is destroyed still need the run and its
        // map entry, and its controls still use the font.
        DestroyWindow(dialog);
        {
            std::lock_guard lock(Engine().Lock);
            Engine().Runs.erase(dialog);
        }
        DeleteObject(font);
        // A handler may have destroyed the owner while the dialog ran.
        if (owner && IsWindow(owner))
            SetActiveWindow(owner);
    };
    try {
        RunDialog(dialog, parsed->Style, initParam, run);
    } catch (...) {
        cleanUp();
        throw;
    }
    cleanUp();
    return run.Result;
}

bool EndDialog(HWND dialog, INT_PTR result) {
    TDialogRun* run = RunOf(dialog);
    if (!run) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return false;
    }
    run->Result = result;
    run->Ended = true;
    // Setting Ended alone is not enough, because the loop may be waiting inside GetMessageW and
    // tests the flag only after a message arrives.
    PostMessageW(dialog, WM_NULL, 0, 0); // wakes the modal loop
    return true;
}

HWND GetDlgItem(HWND dialog, int id) {
    for (HWND child = FindWindowExW(dialog, nullptr); child; child = FindWindowExW(dialog, child))
        if (GetDlgCtrlID(child) == id)
            return child;
    return nullptr;
}

int GetDlgCtrlID(HWND window) {
    return int(GetWindowLongW(window, GWL_ID));
}

TModalDialogHook SetModalDialogHook(TModalDialogHook hook) {
    std::lock_guard lock(Engine().Lock);
    return std::exchange(Engine().Hook, std::move(hook));
}

void InitDialogs() {
    detail::RegisterDialogClasses();
}

void DoneDialogs() {
    detail::UnregisterDialogClasses();
}

// The button ids start at 1, so 0 is free to report a box that failed or ended without a choice.
// The run lives here until the dialog returns, as its procedure reads the buttons through it.
int MessageBoxW(HWND owner, const WideString& text, const WideString& caption, UINT type) {
    if (!DialogsCanBeAnswered())
        return ShowMessageBox(WideToOSText(text), WideToOSText(caption), type);
    const UINT icon = type & MB_ICONMASK;
    if (icon == MB_ICONERROR || icon == MB_ICONEXCLAMATION)
        WriteBoxTextToStandardError(WideToOSText(text), WideToOSText(caption));
    TMessageBoxRun run{BoxButtons(type), {}};
    run.Proc = {MessageBoxProc, &run};
    const std::vector<uint8_t> bytes = MessageBoxTemplate(text, caption, type, run.Buttons);
    const INT_PTR result = DialogBoxIndirectParamW(ProgramInstance(), bytes, owner, &run.Proc, 0);
    if (result <= 0) {
        WriteLogLine("message box: the dialog could not be shown: " + WideToOSText(text));
        return 0;
    }
    return int(result);
}

} // namespace win
