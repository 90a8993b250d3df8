/*
 * Runs modal dialogs and message boxes and checks their pixels, window texts and return values. A
 * dialog test builds its template in memory with TemplateBuilder, sets up a DialogScript, and only
 * then makes the modal call, which does not return until the dialog ends. The script's step runs
 * during that call, stores what it sees in locals captured by reference and brings about the end
 * of the dialog, so the checks come after the call. ClientRectInDialog and InkIn link the two
 * halves: one finds a control in the dialog's pixels, the other counts what is drawn there.
 */
#include "platform/winDialogs.h"
#include "platform/winPaint.h"
#include "tests/common/DebugCapture.h"
#include "tests/common/DialogScript.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

using namespace win;

namespace {

// A dialog template in dialog units: the header with the 8-point font, then the items.
class TemplateBuilder {
public:
    // Writes the header in the fixed order a dialog template is read in: styles, item count,
    // position and size, menu, class, title, font. The item count is not known yet, so a zero
    // holds its place.
    explicit TemplateBuilder(int16_t width, int16_t height) {
        Dword(WS_POPUP | WS_VISIBLE | WS_CAPTION | DS_SETFONT | DS_MODALFRAME);
        Dword(0);
        // Two dwords have been written by now, so this is 8. Item raises the count at this offset.
        FCountAt = FBytes.size();
        Word(0);
        for (int16_t v : {int16_t(0), int16_t(0), width, height})
            Word(uint16_t(v));
        // Two empty words: no menu, and the standard dialog class.
        Word(0);
        Word(0);
        Text(u"Test");
        // DS_SETFONT in the style promises a point size and a face name after the title. Without
        // them the first item would be read as the font.
        Word(8);
        Text(u"MS Shell Dlg 2");
    }
    // Appends one control and returns the builder for chaining. The rectangle comes as edges but
    // is stored as position and size: {7, 7, 150, 17} is written as 7, 7, 143, 10.
    TemplateBuilder& Item(uint16_t cls, DWORD style, RECT r, uint16_t id, const std::u16string& text) {
        // Each item has to start on a multiple of four bytes. The size is rounded up and the gap
        // filled with zeros, for example 61 becomes 64.
        FBytes.resize((FBytes.size() + 3) & ~size_t(3));
        Dword(style | WS_CHILD | WS_VISIBLE);
        Dword(0);
        for (int32_t v : {r.Left, r.Top, r.Right - r.Left, r.Bottom - r.Top})
            Word(uint16_t(v));
        Word(id);
        // 0xFFFF says that the next word is the number of a predefined class; otherwise a class
        // name would be expected here.
        Word(0xFFFF);
        Word(cls);
        Text(text);
        // A zero length: the item has no creation data.
        Word(0);
        // The count is a word with its low byte first, so raising that byte is enough for up to
        // 255 items.
        ++FBytes[FCountAt];
        return *this;
    }
    const std::vector<uint8_t>& Bytes() const { return FBytes; }

private:
    // Low byte first, whatever the byte order of the machine: 0x1234 becomes 34 12.
    void Word(uint16_t v) {
        FBytes.push_back(uint8_t(v));
        FBytes.push_back(uint8_t(v >> 8));
    }
    void Dword(DWORD v) {
        Word(uint16_t(v));
        Word(uint16_t(v >> 16));
    }
    // The closing zero is part of the format, so an empty text still takes one word.
    void Text(const std::u16string& text) {
        for (char16_t c : text)
            Word(c);
        Word(0);
    }
    std::vector<uint8_t> FBytes;
    size_t FCountAt = 0;
};

// Handles no message itself, so a dialog that uses it has to be ended by the script's step.
LRESULT AnswerNothing(void*, HWND, UINT, WPARAM, LPARAM) {
    return 0;
}
TWndProc kNoProc{AnswerNothing, nullptr};

// Ends every dialog on its first command.
LRESULT EndOnCommand(void*, HWND dialog, UINT message, WPARAM wParam, LPARAM) {
    // The low word is the id of the command's control, and it becomes the result of the modal
    // call: Escape arrives as IDCANCEL.
    if (message == WM_COMMAND)
        EndDialog(dialog, LOWORD(wParam));
    return 0;
}
TWndProc kEndOnCommand{EndOnCommand, nullptr};

// Takes the client origins of both windows to the screen and subtracts them. With the control at
// (130, 140) and the dialog at (100, 120), the result starts at (30, 20), the coordinates that the
// dialog's pixels use.
RECT ClientRectInDialog(HWND dialog, HWND control) {
    RECT client;
    GetClientRect(control, client);
    POINT at{0, 0}, origin{0, 0};
    ClientToScreen(control, at);
    ClientToScreen(dialog, origin);
    return {at.x - origin.x, at.y - origin.y, at.x - origin.x + client.Right, at.y - origin.y + client.Bottom};
}

// Pixels of the rectangle darker than mid grey: the ink of texts and marks.
int InkIn(const TWindowPixels& pixels, const RECT& r) {
    // Only the lowest byte is tested. The face, 0xF0, does not count, but a frame of 0x69 does,
    // which is why callers shrink the rectangle to leave frames out.
    int ink = 0;
    for (int32_t y = r.Top; y < r.Bottom; ++y)
        for (int32_t x = r.Left; x < r.Right; ++x)
            ink += (pixels.At(x, y) & 0xFF) < 0x80;
    return ink;
}

constexpr uint32_t kFace = 0xF0F0F0;

} // namespace

TEST(DialogPaint, ADialogShowsItsTextsAndButtonCaptionOnTheButtonFace) {
    TemplateBuilder t(160, 60);
    t.Item(kStaticClass, 0, {7, 7, 150, 17}, 0xFFFF, u"Hello there")
        .Item(kButtonClass, WS_TABSTOP | BS_DEFPUSHBUTTON, {55, 35, 105, 49}, 1, u"OK")
        .Item(kButtonClass, WS_TABSTOP, {110, 35, 155, 49}, 3, u"");
    std::optional<TWindowPixels> shown;
    RECT text{}, button{}, empty{};
    DialogScript script({[&](HWND dialog) {
        TWindowPixels pixels;
        // Stays empty if there are no pixels, so the assertion after the call stops the test
        // before shown is dereferenced.
        if (GetWindowPixels(dialog, pixels))
            shown = pixels;
        // The static is the template's first item and so the first child found.
        text = ClientRectInDialog(dialog, FindWindowExW(dialog, nullptr));
        button = ClientRectInDialog(dialog, GetDlgItem(dialog, 1));
        empty = ClientRectInDialog(dialog, GetDlgItem(dialog, 3));
        // Posted, not sent, so that the key passes through the dialog's own loop, which turns
        // Escape into the cancel command that kEndOnCommand waits for.
        PostMessageW(dialog, WM_KEYDOWN, VK_ESCAPE, 0);
    }});
    EXPECT_EQ(DialogBoxIndirectParamW(nullptr, t.Bytes(), nullptr, &kEndOnCommand, 0), IDCANCEL);
    ASSERT_TRUE(shown) << "the dialog is painted before its loop runs";
    EXPECT_EQ(shown->At(2, 2), kFace) << "the dialog's background";
    EXPECT_GT(InkIn(*shown, text), 20) << "the static text is drawn";
    const RECT caption{button.Left + 3, button.Top + 3, button.Right - 3, button.Bottom - 3};
    EXPECT_GT(InkIn(*shown, caption), 10) << "the button's caption is drawn inside its frame";
    EXPECT_EQ(InkIn(*shown, {empty.Left + 3, empty.Top + 3, empty.Right - 3, empty.Bottom - 3}), 0)
        << "a button without a caption shows only its face";
    EXPECT_EQ(shown->At(button.Left, button.Top), 0x696969u) << "the default button's dark frame";
}

TEST(DialogPaint, ACheckBoxShowsItsTickOnceClicked) {
    TemplateBuilder t(120, 40);
    t.Item(kButtonClass, WS_TABSTOP | BS_AUTOCHECKBOX, {7, 7, 100, 17}, 5, u"Tick");
    int boxInk[2] = {};
    DialogScript script({[&](HWND dialog) {
        HWND box = GetDlgItem(dialog, 5);
        const RECT r = ClientRectInDialog(dialog, box);
        // The box is 13 pixels high and centred in the control. Two pixels are left out on each
        // side for its frame, leaving 9 by 9. In a control 20 high the offset is (20 - 13) / 2 =
        // 3, so rows 5 to 13 are read.
        const RECT square{r.Left + 2, r.Top + (r.Bottom - r.Top - 13) / 2 + 2, r.Left + 11,
                          r.Top + (r.Bottom - r.Top - 13) / 2 + 11};
        TWindowPixels pixels;
        GetWindowPixels(dialog, pixels);
        boxInk[0] = InkIn(pixels, square);
        SendMessageW(box, BM_SETCHECK, BST_CHECKED, 0);
        // Carries out the pending paint now, so that the second reading sees the tick.
        UpdateWindow(dialog);
        GetWindowPixels(dialog, pixels);
        boxInk[1] = InkIn(pixels, square);
        EndDialog(dialog, IDOK);
    }});
    EXPECT_EQ(DialogBoxIndirectParamW(nullptr, t.Bytes(), nullptr, &kNoProc, 0), IDOK);
    EXPECT_EQ(boxInk[0], 0);
    EXPECT_EQ(boxInk[1], 21) << "seven columns of three pixels";
}

// Ctrl+A types character 1: the whole text is selected (and shown so), and the next character or
// backspace replaces it; without a selection backspace takes the last character.
TEST(DialogEdit, CtrlASelectsTheWholeTextForTheNextKey) {
    TemplateBuilder t(120, 40);
    t.Item(kEditClass, WS_TABSTOP, {7, 7, 110, 21}, 9, u"old.jpg");
    std::vector<WideString> texts;
    uint32_t plain = 0, selected = 0;
    DialogScript script({[&](HWND dialog) {
        HWND edit = GetDlgItem(dialog, 9);
        const RECT r = ClientRectInDialog(dialog, edit);
        // Reads a point near the right edge, which the short text does not reach, so the value is
        // the field's background and not part of a letter.
        auto fieldColour = [&] {
            UpdateWindow(dialog);
            TWindowPixels pixels;
            GetWindowPixels(dialog, pixels);
            return pixels.At(r.Right - 4, r.Top + 4);
        };
        // Sends the keys straight to the control and records the text once per group, not once per
        // key; five groups give the five texts expected below.
        auto type = [&](std::initializer_list<WPARAM> keys) {
            for (WPARAM key : keys)
                SendMessageW(edit, WM_CHAR, key, 0);
            texts.push_back(GetWindowTextW(edit));
        };
        type({VK_BACK});
        plain = fieldColour();
        type({1});
        selected = fieldColour();
        // The n replaces the selected "old.jp" and drops the selection, so e and w are appended.
        type({'n', 'e', 'w'});
        type({1, VK_BACK});
        // The tab arrives while "x" is selected and must neither replace it nor be inserted.
        type({'x', 1, VK_TAB});
        EndDialog(dialog, IDOK);
    }});
    EXPECT_EQ(DialogBoxIndirectParamW(nullptr, t.Bytes(), nullptr, &kNoProc, 0), IDOK);
    EXPECT_EQ(texts, (std::vector<WideString>{u"old.jp", u"old.jp", u"new", u"", u"x"}));
    EXPECT_EQ(plain, 0xFFFFFFu);
    EXPECT_NE(selected, plain) << "the selection is shown";
}

TEST(DialogPaint, AWindowThatDrewNothingHasNoPixels) {
    TemplateBuilder t(100, 40);
    bool dialogShown = false;
    DialogScript script({[&](HWND dialog) {
        TWindowPixels pixels;
        dialogShown = GetWindowPixels(dialog, pixels);
        EndDialog(dialog, IDOK);
    }});
    DialogBoxIndirectParamW(nullptr, t.Bytes(), nullptr, &kNoProc, 0);
    EXPECT_TRUE(dialogShown) << "the dialog class erases with the button face";

    WNDCLASSW cls;
    // The class is given this local's address, so it has to outlive the window and the class
    // registration.
    TWndProc plain{[](void*, HWND w, UINT m, WPARAM wp, LPARAM lp) { return DefWindowProcW(w, m, wp, lp); }, nullptr};
    cls.lpfnWndProc = &plain;
    cls.lpszClassName = u"TBareWindow";
    cls.hInstance = ProgramInstance();
    RegisterClassW(cls);
    HWND bare = CreateWindowExW(0, u"TBareWindow", u"", WS_POPUP | WS_VISIBLE, 0, 0, 50, 50, nullptr, ProgramInstance(),
                                nullptr);
    UpdateWindow(bare);
    TWindowPixels pixels;
    EXPECT_FALSE(GetWindowPixels(bare, pixels)) << "without a background nothing is drawn";
    // The window goes first, because a class cannot be unregistered while a window of it exists.
    DestroyWindow(bare);
    UnregisterClassW(u"TBareWindow", ProgramInstance());
}

// One run of a message box. Answer is called while the box is open and has to lead to its end, or
// MessageBoxW would not return.
struct BoxCase {
    UINT Type;
    std::vector<int> Ids; // the buttons, in order
    std::function<void(HWND)> Answer;
    int Expected;
};

TEST(MessageBox, ShowsTheTextAndAnswersTheButtonPressed) {
    // Escape answers OK when that is the sole button and Cancel when there is one. Return presses
    // the default button, which MB_DEFBUTTON2 moves from Yes to No.
    const BoxCase cases[] = {
        {MB_OK, {IDOK}, [](HWND d) { PostMessageW(d, WM_KEYDOWN, VK_ESCAPE, 0); }, IDOK},
        {MB_YESNO, {IDYES, IDNO}, [](HWND d) { DialogScript::Click(d, IDNO); }, IDNO},
        {MB_YESNO | MB_DEFBUTTON2, {IDYES, IDNO}, [](HWND d) { PostMessageW(d, WM_KEYDOWN, VK_RETURN, 0); }, IDNO},
        {MB_YESNO,
         {IDYES, IDNO},
         [](HWND d) {
             PostMessageW(d, WM_KEYDOWN, VK_ESCAPE, 0); // no Cancel button: nothing happens
             DialogScript::Click(d, IDYES);
         },
         IDYES},
        {MB_OKCANCEL, {IDOK, IDCANCEL}, [](HWND d) { PostMessageW(d, WM_KEYDOWN, VK_ESCAPE, 0); }, IDCANCEL},
        {MB_ABORTRETRYIGNORE, {IDABORT, IDRETRY, IDIGNORE}, [](HWND d) { DialogScript::Click(d, IDIGNORE); }, IDIGNORE},
    };
    for (const BoxCase& c : cases) {
        std::vector<int> ids;
        WideString caption;
        int textInk = 0;
        DialogScript script({[&](HWND dialog) {
            caption = GetWindowTextW(dialog);
            for (HWND child = FindWindowExW(dialog, nullptr); child; child = FindWindowExW(dialog, child)) {
                // The text has the id 0xFFFF and the other children are buttons. They are gathered
                // in the order of the walk, so a wrong button order fails too.
                if (GetDlgCtrlID(child) != 0xFFFF) {
                    ids.push_back(GetDlgCtrlID(child));
                    continue;
                }
                EXPECT_EQ(GetWindowTextW(child), u"Line one\nLine two");
                TWindowPixels pixels;
                GetWindowPixels(dialog, pixels);
                textInk = InkIn(pixels, ClientRectInDialog(dialog, child));
            }
            // Comes last, since the answer may close the box whose children are read above.
            c.Answer(dialog);
        }});
        EXPECT_EQ(MessageBoxW(nullptr, u"Line one\nLine two", u"Question", c.Type), c.Expected) << c.Type;
        EXPECT_EQ(caption, u"Question");
        EXPECT_EQ(ids, c.Ids) << c.Type;
        EXPECT_GT(textInk, 40) << "both lines are drawn";
    }
}

TEST(MessageBox, WithNobodyToAnswerTheTextGoesToTheMessageBoxHook) {
    DebugCapture capture;
    // No DialogScript is alive here, so the call returns by itself with 1, the value of IDOK, and
    // the capture holds caption and text joined by a bar.
    EXPECT_EQ(MessageBoxW(nullptr, u"Disk full", u"Slideshow Error", MB_OK), 1);
    EXPECT_EQ(capture.boxes(), std::vector<std::string>{"Slideshow Error|Disk full"});
}

TEST(MessageBox, ShowsTheIconOfItsIconBits) {
    struct IconCase {
        UINT Type;
        const char16_t* Name; // empty: no icon
        uint32_t Colour;
    };
    const IconCase cases[] = {{MB_OK, u"", 0},
                              {MB_ICONERROR, u"#32513", 0xFF0000},
                              {MB_ICONQUESTION, u"#32514", 0x1E5AC8},
                              {MB_ICONEXCLAMATION, u"#32515", 0xFFD700},
                              {MB_ICONINFORMATION, u"#32516", 0x1E5AC8}};
    for (const IconCase& c : cases) {
        WideString name;
        int coloured = 0;
        DialogScript script({[&](HWND dialog) {
            for (HWND child = FindWindowExW(dialog, nullptr); child; child = FindWindowExW(dialog, child)) {
                // The low five bits of a static's style are its kind. In a button the same bits
                // mean something else, so the id is checked as well.
                if ((GetWindowLongW(child, GWL_STYLE) & 0x1F) != SS_ICON || GetDlgCtrlID(child) != 0xFFFF)
                    continue;
                name = GetWindowTextW(child);
                TWindowPixels pixels;
                GetWindowPixels(dialog, pixels);
                const RECT r = ClientRectInDialog(dialog, child);
                for (int32_t y = r.Top; y < r.Bottom; ++y)
                    for (int32_t x = r.Left; x < r.Right; ++x)
                        coloured += pixels.At(x, y) == c.Colour;
            }
            EndDialog(dialog, IDOK);
        }});
        MessageBoxW(nullptr, u"Text", u"Caption", c.Type | MB_OKCANCEL);
        EXPECT_EQ(name, c.Name) << c.Type;
        // Without an icon no child is scanned, so there is no colour to count.
        if (c.Colour) {
            EXPECT_GT(coloured, 200) << c.Type;
        }
    }
}
