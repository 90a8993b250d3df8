// The player's print-and-save dialog and its error box. While a show plays, the viewer can
// print the current picture or save it to a file; a picture callback hands the dialog either the
// captured picture or the slide's main picture. The texts come from the show's project text, so a
// show can translate them.
#pragma once

#include "app/winCustomDialog.h"
#include "imaging/winDib.h"

#include <functional>
#include <string>

class TIniFile;
class TZvForm;

// Kinds of picture asked of the callback.
constexpr uint8_t kPictureMain = 0;     // the slide's main picture drawn into the DIB
constexpr uint8_t kPictureCaptured = 1; // the captured picture drawn into the DIB
constexpr uint8_t kPictureFile = 2;     // the main picture file's bytes into the stream, with its name

using TPictureCallback =
    std::function<bool(uint8_t kind, int32_t& slideIndex, WideString& fileName, TStream* stream, TFastDIB* dib)>;

constexpr int32_t kChangePrinterId = 1000;
constexpr int32_t kPrintId = 1001;
constexpr int32_t kSaveId = 1002;

class TVrxPrintDialog : public TDialog {
public:
    TDialogButton* PrintButton = nullptr;
    TDialogButton* SaveButton = nullptr; // nullptr when the show does not allow saving
    TDialogButton* ChangePrinterButton = nullptr;
    TDialogCheckBox* MainImageBox = nullptr;
    TPictureCallback Callback;

    void Create(const TIniFile& project, TPictureCallback callback);
    // 1000 Change Printer, 1001 Print, 1002 Save; any other id ends the dialog. A command that
    // fails (no printer, a file that cannot be written) says why in a message box owned by the
    // dialog's owner; Print then ends the dialog, the others leave it open.
    void EndModal(int32_t id) override;

private:
    void ReportFailure(const std::exception& e);
    void ChangePrinter();
    void Print();
    void Save();
};

win::INT_PTR ShowVrxPrintDialog(win::HWND owner, const TIniFile* project, TPictureCallback callback);
// A message box with the caption "Slideshow Error" and the exclamation icon.
void ShowSlideshowError(TZvForm* mainForm, const WideString& text);
// The form's window when its controller is a window form controller (made if needed), else 0.
win::HWND GetFormWindow(TZvForm* form);
// One document with the picture fitted to the page and centred; false (document aborted) when
// it could not be drawn.
bool PrintDib(TFastDIB* dib, const std::string& title);
