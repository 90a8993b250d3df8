/*
 * Runs modal dialogs described by objects instead of resources. TDialog::Execute writes the dialog
 * and its items as a template into memory and starts the system's modal loop. On WM_INITDIALOG the
 * created windows are attached to the objects, sized and positioned; on WM_DESTROY they are
 * detached, when items can save their state. The order of Items ties this together: it is the
 * order in the template and the order in which child windows are matched. WM_COMMAND ids reach the
 * virtual EndModal, where a derived dialog may refuse to close.
 */
#include "app/winCustomDialog.h"

#include "app/winScreenResolution.h"
#include "app/winWndAPI.h"
#include "base/zpAssertions.h"
#include "base/zpSysInfo.h"
#include "base/zvLog.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr win::DWORD kDialogStyle = 0x94C809C5;

void WriteTemplateText(TStream* stream, std::u16string_view text) {
    for (char16_t c : text)
        stream->WriteWord(uint16_t(c));
    stream->WriteWord(0);
}

void AlignTo4(TStream* stream) {
    // An item entry in a dialog template must begin on a four-byte boundary: position 22 gets two
    // zero bytes, 24 none.
    while (stream->GetPosition() % 4)
        stream->WriteByte(0);
}

bool PointInClient(win::HWND window, win::LPARAM lParam) {
    win::RECT client;
    // The coordinates are signed: while the mouse is captured, a point left of the window has a
    // negative x and counts as outside.
    const int32_t x = win::GET_X_LPARAM(lParam), y = win::GET_Y_LPARAM(lParam);
    return win::GetClientRect(window, client) && x >= client.Left && x < client.Right && y >= client.Top &&
           y < client.Bottom;
}

} // namespace

uint16_t DialogFontSize() {
    const TScreenResolution& r = ScreenResolution();
    // The formula would give 10 here. At 96 it gives 8, at 144 it gives 12.
    if (r.PixelsPerInchX == 120)
        return 9;
    return uint16_t(std::lround(8.0 * r.PixelsPerInchY / 96.0));
}

// --- TCustomDialogItem

win::LRESULT TCustomDialogItem::SubclassCode(void* object, win::HWND, win::UINT message, win::WPARAM wParam,
                                             win::LPARAM lParam) {
    TMessage record{message, wParam, lParam, 0};
    return static_cast<TCustomDialogItem*>(object)->WndProc(record);
}

void TCustomDialogItem::Attach(win::HWND window) {
    Window = window;
    PreviousProc = SubclassWindow(WndAPI(), window, SubclassCode, this);
}

void TCustomDialogItem::ApplyBounds() {
    // Attach must have run. The system reads the template's bounds as dialog units, while here the
    // same fields are pixels, so this call sets the final size.
    ZV_ASSERT_MSG(Window, "Dialog item without a control");
    win::SetWindowPos(Window, nullptr, X, Y, Width, Height, win::SWP_NOZORDER | win::SWP_NOACTIVATE);
}

void TCustomDialogItem::Detach() {
    if (Window && win::IsWindow(Window))
        UnsubclassWindow(WndAPI(), Window, PreviousProc, SubclassCode, this);
    Window = nullptr;
    PreviousProc = nullptr;
}

void TCustomDialogItem::Click() {
    if (OnClick)
        OnClick(this);
}

win::LRESULT TCustomDialogItem::WndProc(TMessage& message) {
    // The window may go while the message is handled: keep what the call needs.
    const win::HWND window = Window;
    const win::WNDPROC previous = PreviousProc;
    // A click is a press and a release that both fall inside the control; a release outside just
    // clears Pressed.
    if (message.Msg == win::WM_LBUTTONDOWN && PointInClient(window, message.LParam))
        Pressed = true;
    if (message.Msg == win::WM_LBUTTONUP) {
        const bool click = Pressed && PointInClient(window, message.LParam);
        // This is reset before Click, whose handler may let further messages in.
        Pressed = false;
        if (click)
            Click();
    }
    return WndAPI()->CallWindowProc(previous, window, message.Msg, message.WParam, message.LParam);
}

// --- TDialogItem

void TDialogItem::Create(TDialog* owner) {
    Owner = owner;
    Owner->Items.push_back(this);
    DefaultSize(Width, Height);
}

void TDialogItem::Dispose() {
    // Owner is already null when the dialog itself frees its items.
    if (Owner)
        std::erase(Owner->Items, this);
    TCustomDialogItem::Dispose();
}

void TDialogItem::DefaultSize(int32_t& width, int32_t& height) {
    width = 0;
    height = 0;
}

win::DWORD TDialogItem::GetStyle() {
    return win::WS_CHILD | win::WS_VISIBLE | (StyleIndex == 1 ? win::WS_TABSTOP : 0);
}

void TDialogItem::WriteTemplate(TStream* stream) {
    AlignTo4(stream);
    // The system expects the fields of an item entry in exactly this order. Position and size are
    // cut to 16 bits.
    stream->WriteDWord(GetStyle());
    stream->WriteDWord(GetExStyle());
    for (int32_t v : {X, Y, Width, Height})
        stream->WriteSmallInt(int16_t(v));
    stream->WriteWord(ControlId);
    WriteClass(stream);
    WriteTemplateText(stream, Text);
    stream->WriteWord(0); // no creation data
}

// --- buttons

void TDialogCustomButton::Create(TDialog* owner) {
    TDialogItem::Create(owner);
    StyleIndex = 1;
}

win::DWORD TDialogCustomButton::GetStyle() {
    return TDialogItem::GetStyle() | ButtonStyle();
}

void TDialogCustomButton::WriteClass(TStream* stream) {
    // 0xFFFF says that a class number follows in place of a class name.
    stream->WriteWord(0xFFFF);
    stream->WriteWord(win::kButtonClass);
}

void TDialogButton::DefaultSize(int32_t& width, int32_t& height) {
    width = 50;
    height = 14;
}

void TDialogCheckBox::DefaultSize(int32_t& width, int32_t& height) {
    width = 50;
    height = 8;
}

bool TDialogCheckBox::GetChecked() {
    // Refreshes Checked from the live control; without a window the value last kept is returned.
    // An indeterminate state counts as unchecked.
    if (Window && win::IsWindow(Window))
        Checked = win::SendMessageW(Window, win::BM_GETCHECK, 0, 0) == win::LRESULT(win::BST_CHECKED);
    return Checked;
}

void TDialogCheckBox::Initialize() {
    win::SendMessageW(Window, win::BM_SETCHECK, Checked ? win::BST_CHECKED : win::BST_UNCHECKED, 0);
}

void TDialogCheckBox::Detach() {
    // This must come before the base call, which resets Window; the user's last change would be
    // lost.
    GetChecked();
    TDialogCustomButton::Detach();
}

win::LRESULT TDialogCheckBox::WndProc(TMessage& message) {
    // A control destroyed before its dialog detaches keeps its last state here.
    if (message.Msg == win::WM_DESTROY)
        GetChecked();
    return TDialogCustomButton::WndProc(message);
}

// --- TDialog

void TDialog::Dispose() {
    // The list is taken out and each Owner cut before the item is freed, so that the item's
    // Dispose does not erase from the list being walked.
    std::vector<TDialogItem*> items = std::move(Items);
    Items.clear();
    for (TDialogItem* item : items) {
        item->Owner = nullptr;
        Free(item);
    }
    TCustomDialogItem::Dispose();
}

void TDialog::WriteTemplate(TStream* stream) {
    stream->WriteDWord(kDialogStyle);
    stream->WriteDWord(0);
    // The count must equal the number of item entries the loop at the end writes.
    stream->WriteWord(uint16_t(Items.size()));
    for (int32_t v : {X, Y, Width, Height})
        stream->WriteSmallInt(int16_t(v));
    stream->WriteWord(0); // menu
    stream->WriteWord(0); // window class
    WriteTemplateText(stream, Text);
    stream->WriteWord(DialogFontSize());
    WriteTemplateText(stream, IsWin2000OrLater() ? u"MS Shell Dlg 2" : u"MS Shell Dlg");
    for (TDialogItem* item : Items)
        item->WriteTemplate(stream);
}

void TDialog::Attach(win::HWND window) {
    TCustomDialogItem::Attach(window);
    win::HWND child = nullptr;
    for (TDialogItem* item : Items) {
        // The search goes on after the child given, so the first window goes to Items[0] and the
        // next to Items[1]. With fewer windows than items the rest stay unattached, and
        // ApplyBounds asserts on them.
        child = win::FindWindowExW(window, child);
        if (!child)
            break;
        item->Attach(child);
    }
}

void TDialog::ApplyBounds() {
    win::RECT outer, client;
    win::GetWindowRect(Window, outer);
    win::GetClientRect(Window, client);
    // Width and Height mean the client area, and the frame is added. With 310 outside, 300 inside
    // and a Width of 360 the window becomes 370 wide.
    const int32_t width = outer.Right - outer.Left + Width - (client.Right - client.Left);
    const int32_t height = outer.Bottom - outer.Top + Height - (client.Bottom - client.Top);
    win::SetWindowPos(Window, nullptr, 0, 0, width, height, win::SWP_NOMOVE | win::SWP_NOZORDER | win::SWP_NOACTIVATE);
    for (TDialogItem* item : Items)
        item->ApplyBounds();
}

void TDialog::MoveLimited(int32_t left, int32_t top) {
    win::RECT work{}, rect;
    win::SystemParametersInfoA(win::SPI_GETWORKAREA, 0, &work, 0);
    win::GetWindowRect(Window, rect);
    const int32_t w = rect.Right - rect.Left, h = rect.Bottom - rect.Top;
    // The outer max wins: a dialog 1200 wide in a work area 1000 wide gets its left edge at 0.
    left = std::max(0, std::min(left, work.Right - work.Left - w));
    top = std::max(0, std::min(top, work.Bottom - work.Top - h));
    win::SetWindowPos(Window, nullptr, left, top, 0, 0, win::SWP_NOSIZE | win::SWP_NOZORDER | win::SWP_NOACTIVATE);
}

void TDialog::Initialize() {
    win::RECT rect;
    win::GetWindowRect(Window, rect);
    const int32_t w = rect.Right - rect.Left, h = rect.Bottom - rect.Top;
    win::RECT work{}, ownerClient{}, ownerRect{};
    // Template moves nothing here, and neither does Owner without an owner window or with an empty
    // client area, as when the owner is minimised.
    if (PositionMode == TDialogPosition::WorkArea) {
        win::SystemParametersInfoA(win::SPI_GETWORKAREA, 0, &work, 0);
        MoveLimited(work.Left + (work.Right - work.Left - w) / 2, work.Top + (work.Bottom - work.Top - h) / 2);
    } else if (PositionMode == TDialogPosition::Owner && OwnerWindow && win::GetClientRect(OwnerWindow, ownerClient) &&
               ownerClient.Right > ownerClient.Left && ownerClient.Bottom > ownerClient.Top) {
        win::GetWindowRect(OwnerWindow, ownerRect);
        MoveLimited(ownerRect.Left + (ownerClient.Right - ownerClient.Left - w) / 2,
                    ownerRect.Top + (ownerClient.Bottom - ownerClient.Top - h) / 2);
    }
    for (TDialogItem* item : Items)
        item->Initialize();
}

void TDialog::Detach() {
    TCustomDialogItem::Detach();
    // At WM_DESTROY the child windows still exist, so the items can read their last text or check
    // state.
    for (TDialogItem* item : Items)
        item->Detach();
}

void TDialog::EndModal(int32_t id) {
    ModalResult = id;
    // The system closes the dialog after the current message has been handled, not within this
    // call.
    win::EndDialog(Window, id);
}

win::LRESULT TDialog::DialogProc(TMessage& message) {
    switch (message.Msg) {
    case win::WM_INITDIALOG:
        break; // handled by DialogProcCode, which knows the window
    case win::WM_COMMAND:
        if (uint16_t id = win::LOWORD(message.WParam))
            EndModal(id);
        break;
    case win::WM_SYSKEYDOWN:
        if (win::GetFocus() != Window) {
            win::SetFocus(Window);
            win::PostMessageW(Window, win::WM_KEYDOWN, message.WParam, message.LParam);
        }
        break;
    case win::WM_DESTROY:
        Detach();
        break;
    default:
        break;
    }
    return 0;
}

win::LRESULT TDialog::DialogProcCode(void* object, win::HWND window, win::UINT message, win::WPARAM wParam,
                                     win::LPARAM lParam) {
    auto* dialog = static_cast<TDialog*>(object);
    if (message == win::WM_INITDIALOG) {
        // The order matters: ApplyBounds needs the handles from Attach, and Initialize centres by
        // the size that ApplyBounds has set.
        dialog->Attach(window);
        dialog->ApplyBounds();
        dialog->Initialize();
    }
    TMessage record{message, wParam, lParam, 0};
    return dialog->DialogProc(record);
}

win::INT_PTR TDialog::Execute(win::HWND owner) {
    OwnerWindow = owner;
    TRef<TDialogStream> stream(New<TDialogStream>());
    WriteTemplate(stream.get());
    // The thunk is a window procedure bound to this dialog. The system may call it until the modal
    // call ends, so it is freed after that, on both paths.
    win::WNDPROC thunk = MakeWndProcThunk(DialogProcCode, this);
    win::INT_PTR result;
    try {
        result = win::DialogBoxIndirectParamW(win::ProgramInstance(), {stream->Memory(), size_t(stream->GetSize())},
                                              owner, thunk, win::LPARAM(this));
    } catch (...) {
        FreeWndProcThunk(thunk);
        throw;
    }
    FreeWndProcThunk(thunk);
    // -1 is the system's answer for a dialog that could not be created; the caller gets it too, as
    // a result other than IDOK.
    if (result == -1)
        WriteLogLine("dialog \"" + WideToOSText(Text) + "\" could not run");
    return result;
}
