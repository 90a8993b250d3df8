// The dialog engine of the window layer: modal dialog boxes built from dialog templates in memory
// (DLGTEMPLATE layout), the standard controls they hold (push buttons, check boxes, static texts,
// edit fields), drawn through the font layer, the modal loop, which keeps delivering sent messages
// while it waits, and the message box built on them.
#pragma once

#include "platform/winUser.h"

#include <cstdint>
#include <functional>
#include <span>

namespace win {

using INT_PTR = intptr_t;
// A dialog procedure: a window procedure that answers non-zero for a message it handled.
using DLGPROC = WNDPROC;

constexpr UINT WM_NOTIFY = 0x004E;
constexpr UINT WM_INITDIALOG = 0x0110;
constexpr UINT WM_COMMAND = 0x0111;

constexpr UINT BM_GETCHECK = 0x00F0;
constexpr UINT BM_SETCHECK = 0x00F1;
constexpr WPARAM BST_UNCHECKED = 0;
constexpr WPARAM BST_CHECKED = 1;
constexpr uint16_t BN_CLICKED = 0;

constexpr DWORD WS_GROUP = 0x00020000;
constexpr DWORD WS_TABSTOP = 0x00010000;
constexpr DWORD BS_PUSHBUTTON = 0x0;
constexpr DWORD BS_DEFPUSHBUTTON = 0x1;
constexpr DWORD BS_AUTOCHECKBOX = 0x3;
constexpr DWORD BS_TYPEMASK = 0xF;
constexpr DWORD ES_AUTOHSCROLL = 0x80;
// A static control showing the icon its text names ("#" and the number of one below).
constexpr DWORD SS_ICON = 0x3;
constexpr uint16_t IDI_HAND = 32513;
constexpr uint16_t IDI_QUESTION = 32514;
constexpr uint16_t IDI_EXCLAMATION = 32515;
constexpr uint16_t IDI_ASTERISK = 32516;

constexpr DWORD DS_ABSALIGN = 0x01;
constexpr DWORD DS_3DLOOK = 0x04;
constexpr DWORD DS_SETFONT = 0x40;
constexpr DWORD DS_MODALFRAME = 0x80;
constexpr DWORD DS_NOIDLEMSG = 0x100;
constexpr DWORD DS_CENTER = 0x800;

constexpr INT_PTR IDOK = 1;
constexpr INT_PTR IDCANCEL = 2;
constexpr INT_PTR IDABORT = 3;
constexpr INT_PTR IDRETRY = 4;
constexpr INT_PTR IDIGNORE = 5;
constexpr INT_PTR IDYES = 6;
constexpr INT_PTR IDNO = 7;

// Message box flags besides MB_OK (0) and MB_ICONERROR (0x10) of base/zpDebug.h.
constexpr UINT MB_OKCANCEL = 0x1;
constexpr UINT MB_ABORTRETRYIGNORE = 0x2;
constexpr UINT MB_YESNOCANCEL = 0x3;
constexpr UINT MB_YESNO = 0x4;
constexpr UINT MB_RETRYCANCEL = 0x5;
constexpr UINT MB_TYPEMASK = 0xF;
constexpr UINT MB_ICONQUESTION = 0x20;
constexpr UINT MB_ICONEXCLAMATION = 0x30;
constexpr UINT MB_ICONINFORMATION = 0x40;
constexpr UINT MB_ICONMASK = 0xF0;
constexpr UINT MB_DEFBUTTON2 = 0x100;
constexpr UINT MB_DEFBUTTON3 = 0x200;
constexpr UINT MB_DEFMASK = 0xF00;

// The class ordinals of a template's items.
constexpr uint16_t kButtonClass = 0x0080;
constexpr uint16_t kEditClass = 0x0081;
constexpr uint16_t kStaticClass = 0x0082;

constexpr WPARAM MAKEWPARAM(uint16_t low, uint16_t high) {
    return WPARAM(low) | WPARAM(high) << 16;
}

// Runs a modal dialog: creates it from the template (the dialog procedure gets WM_INITDIALOG
// with the parameter), shows it and runs its loop until EndDialog. Answers EndDialog's result,
// or -1 (last error set) for a damaged template or a dialog that could not be made. A WM_QUIT
// met in the loop ends the dialog with IDCANCEL and is posted again.
INT_PTR DialogBoxIndirectParamW(HINSTANCE instance, std::span<const uint8_t> dialogTemplate, HWND owner,
                                DLGPROC dialogProc, LPARAM initParam);
// Ends the modal loop of the dialog window; false for a window that is not a running dialog.
bool EndDialog(HWND dialog, INT_PTR result);
// The child of the dialog with the control id, or nullptr.
HWND GetDlgItem(HWND dialog, int id);
int GetDlgCtrlID(HWND window);

// A modal dialog with the icon of the type's icon bits, the text (one line per line break), the
// buttons of the type's low four bits (the default one chosen by MB_DEFBUTTON2 or 3) and the
// caption; answers the id of the button
// pressed. Esc answers IDCANCEL where there is a Cancel button and IDOK for a box with OK alone.
// Where no dialog can be answered (no modal dialog hook, and the null backend or a thread other
// than the backend's), the text goes to the process's message-box hook (ShowMessageBox) instead.
// An error or warning box shown on the screen also writes its text to standard error.
int MessageBoxW(HWND owner, const WideString& text, const WideString& caption, UINT type);

// For scripted tests: called with each modal dialog once it is initialized and shown, and before
// its loop runs. An empty function removes the hook. Answers the hook replaced.
using TModalDialogHook = std::function<void(HWND dialog)>;
TModalDialogHook SetModalDialogHook(TModalDialogHook hook);

void InitDialogs();
void DoneDialogs();

} // namespace win
