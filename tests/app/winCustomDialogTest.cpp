/*
 * Builds a small dialog in memory and checks it twice over: as the bytes of its template and as a
 * running dialog. TemplateReader walks the bytes in the order they are written, so each read
 * depends on all those before it. The running tests post mouse and key messages from a script and
 * then read the result and the state kept in the item objects.
 */
#include "app/winCustomDialog.h"
#include "app/winScreenResolution.h"
#include "tests/common/DialogScript.h"

#include <gtest/gtest.h>

#include <vector>

using namespace win;

namespace {

// The resolution of the test screen for one test.
class ScopedResolution {
public:
    // The old resolution is saved before the new one is set. The destructor restores it, also when
    // a check ends the test early.
    explicit ScopedResolution(TScreenResolution resolution) : FSaved(ScreenResolution()) {
        SetScreenResolution(resolution);
    }
    ~ScopedResolution() { SetScreenResolution(FSaved); }

private:
    TScreenResolution FSaved;
};

struct TemplateReader {
    // A reference, so the bytes must outlive the reader.
    const std::vector<uint8_t>& Bytes;
    size_t Pos = 0;

    uint16_t Word() {
        // The low byte comes first. Reading past the end throws through at() instead of returning
        // stray bytes.
        uint16_t v = uint16_t(Bytes.at(Pos) | Bytes.at(Pos + 1) << 8);
        Pos += 2;
        return v;
    }
    uint32_t Dword() { return Word() | uint32_t(Word()) << 16; }
    std::u16string Text() {
        std::u16string text;
        // The closing zero is consumed too, so the next read starts at the following field.
        for (uint16_t c = Word(); c; c = Word())
            text.push_back(char16_t(c));
        return text;
    }
};

// Copies the bytes out before the stream is released.
std::vector<uint8_t> TemplateOf(TDialog* dialog) {
    TRef<TDialogStream> stream(New<TDialogStream>());
    dialog->WriteTemplate(stream.get());
    return {stream->Memory(), stream->Memory() + stream->GetSize()};
}

// A dialog with a button, a check box and a second button.
struct ThreeItems {
    // Declared first, as the items below receive it when they are constructed. Their order here is
    // the order in the template. The check box gets no ControlId and is written with 0.
    TRef<TDialog> Dialog{New<TDialog>()};
    TDialogButton* Ok = New<TDialogButton>(Dialog.get());
    TDialogCheckBox* Box = New<TDialogCheckBox>(Dialog.get());
    TDialogButton* Other = New<TDialogButton>(Dialog.get());

    ThreeItems() {
        Dialog->Text = u"Caption";
        Dialog->Width = 200, Dialog->Height = 100;
        Ok->Text = u"OK";
        Ok->ControlId = 1001;
        Ok->X = 10, Ok->Y = 10, Ok->Width = 80, Ok->Height = 25;
        Box->Text = u"Tick";
        Box->X = 10, Box->Y = 50, Box->Width = 80, Box->Height = 20;
        Other->Text = u"Other";
        Other->ControlId = 1002;
        Other->X = 100, Other->Y = 10, Other->Width = 80, Other->Height = 25;
    }
};

LPARAM At(int32_t x, int32_t y) {
    return MAKELPARAM(x, y);
}

} // namespace

struct FontCase {
    int32_t Dpi;
    uint16_t Points;
};

class DialogTemplateFont : public testing::TestWithParam<FontCase> {};

TEST_P(DialogTemplateFont, ScalesWithTheScreen) {
    ScopedResolution resolution({GetParam().Dpi, GetParam().Dpi});
    ThreeItems dialog;
    std::vector<uint8_t> bytes = TemplateOf(dialog.Dialog.get());
    TemplateReader r{bytes};
    EXPECT_EQ(r.Dword(), 0x94C809C5u);
    EXPECT_EQ(r.Dword(), 0u);
    EXPECT_EQ(r.Word(), 3) << "item count";
    // Position and size. The 200 by 100 stays the same at each resolution, while the font size
    // changes.
    for (uint16_t expected : {0, 0, 200, 100})
        EXPECT_EQ(r.Word(), expected);
    EXPECT_EQ(r.Word(), 0) << "menu";
    EXPECT_EQ(r.Word(), 0) << "class";
    EXPECT_EQ(r.Text(), u"Caption");
    EXPECT_EQ(r.Word(), GetParam().Points);
}

INSTANTIATE_TEST_SUITE_P(Dpi, DialogTemplateFont,
                         testing::Values(FontCase{96, 8}, FontCase{120, 9}, FontCase{144, 12}));

TEST(DialogTemplate, WritesEachItemOnAFourByteBoundary) {
    ThreeItems dialog;
    std::vector<uint8_t> bytes = TemplateOf(dialog.Dialog.get());
    TemplateReader r{bytes};
    // Two double words, the item count, four bounds words, menu and class: 8 + 2 + 8 + 4 = 22
    // bytes.
    r.Pos = 22; // header, menu and class
    r.Text();   // caption
    r.Word();
    r.Text(); // face
    struct Expected {
        uint32_t Style;
        uint16_t Id;
        std::u16string Text;
    };
    const Expected items[] = {{WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON, 1001, u"OK"},
                              {WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_AUTOCHECKBOX, 0, u"Tick"},
                              {WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON, 1002, u"Other"}};
    for (const Expected& item : items) {
        // Skips the zero bytes up to the next multiple of four. The item "OK" takes 18 bytes of
        // fixed fields, 4 for the class, 6 for the text and 2 for the creation data, 30 in all, so
        // two bytes follow before "Tick".
        while (r.Pos % 4) {
            EXPECT_EQ(bytes[r.Pos], 0);
            r.Pos++;
        }
        EXPECT_EQ(r.Dword(), item.Style);
        EXPECT_EQ(r.Dword(), 0u);
        r.Pos += 8; // bounds
        EXPECT_EQ(r.Word(), item.Id);
        // Marks the class as given by number, which follows in the next word, and not by name.
        EXPECT_EQ(r.Word(), 0xFFFF);
        EXPECT_EQ(r.Word(), kButtonClass);
        EXPECT_EQ(r.Text(), item.Text);
        EXPECT_EQ(r.Word(), 0) << "no creation data";
    }
    // Nothing may follow the last item, not even padding.
    EXPECT_EQ(r.Pos, bytes.size());
}

TEST(CustomDialog, ScriptedClicksReachTheObjects) {
    ThreeItems dialog;
    int clicks = 0;
    dialog.Other->OnClick = [&](TCustomDialogItem*) { clicks++; };
    DialogScript script({[&](HWND window) {
        RECT client;
        GetClientRect(window, client);
        EXPECT_EQ(client.Right, 200) << "the client area is the dialog's pixel size";
        EXPECT_EQ(client.Bottom, 100);
        RECT box;
        GetWindowRect(dialog.Box->Window, box);
        EXPECT_EQ(box.Right - box.Left, 80);
        HWND other = dialog.Other->Window;
        // The clicks are posted in order: the first ticks the box, the second is let go outside
        // its button, and the one on OK comes last because it ends the dialog with 1001.
        PostMessageW(dialog.Box->Window, WM_LBUTTONDOWN, MK_LBUTTON, At(5, 5));
        PostMessageW(dialog.Box->Window, WM_LBUTTONUP, 0, At(5, 5));
        PostMessageW(other, WM_LBUTTONDOWN, MK_LBUTTON, At(5, 5));
        PostMessageW(other, WM_LBUTTONUP, 0, At(200, 5)); // released outside: no click
        PostMessageW(dialog.Ok->Window, WM_LBUTTONDOWN, MK_LBUTTON, At(5, 5));
        PostMessageW(dialog.Ok->Window, WM_LBUTTONUP, 0, At(5, 5));
    }});
    EXPECT_EQ(dialog.Dialog->Execute(nullptr), 1001);
    EXPECT_EQ(dialog.Dialog->ModalResult, 1001);
    EXPECT_EQ(clicks, 0);
    // The item's window no longer exists here, so the answer has to come from the object itself.
    EXPECT_TRUE(dialog.Box->GetChecked()) << "the ticked state outlives the dialog";
    EXPECT_EQ(dialog.Box->Window, nullptr);
}

TEST(CustomDialog, EscapeCancelsAndAnInitialTickShows) {
    ThreeItems dialog;
    // Set before the window exists, so it has to be passed on when the dialog opens. Cancelling
    // does not take the tick away.
    dialog.Box->Checked = true;
    DialogScript script({[&](HWND window) {
        EXPECT_EQ(SendMessageW(dialog.Box->Window, BM_GETCHECK, 0, 0), LRESULT(BST_CHECKED));
        PostMessageW(window, WM_KEYDOWN, VK_ESCAPE, 0);
    }});
    EXPECT_EQ(dialog.Dialog->Execute(nullptr), IDCANCEL);
    EXPECT_TRUE(dialog.Box->GetChecked());
}

TEST(CustomDialog, DamagedTemplateAnswersMinusOne) {
    // Breaks off right after the item count. Three items are announced, but the bounds, the texts
    // and the items themselves are missing.
    const uint8_t bytes[] = {0xC5, 0x09, 0xC8, 0x94, 0, 0, 0, 0, 3, 0};
    TWndProc proc;
    EXPECT_EQ(DialogBoxIndirectParamW(nullptr, bytes, nullptr, &proc, 0), -1);
}
