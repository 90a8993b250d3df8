/*
 * Runs a small modal dialog that prints or saves one picture, and fits a bitmap onto a printer
 * page. Commands reach EndModal as control ids; it runs the matching private method and turns what
 * that throws into a message box. Print and Save ask the callback for pixels or file bytes only
 * when the command runs, starting with the main picture if the box is ticked and falling back to
 * the captured one. Changing the printer and printing go through dialogs and printer state outside
 * this class, so the orientation must be set before PrintDib starts its document.
 */
#include "app/VrxDialogs.h"

#include "app/winCommonDialogs.h"
#include "app/winForms.h"
#include "app/winPrinters.h"
#include "app/winScreenResolution.h"
#include "app/winWndAPI.h"
#include "app/zvForms.h"
#include "base/zpAssertions.h"
#include "base/zpDebug.h"
#include "base/zvFileStream.h"
#include "base/zvIni.h"
#include "base/zvLog.h"

namespace {

constexpr char16_t kApplicationErrorCaption[] = u"Application Error";

// A dot counts only after the last slash, so "my.show/cover" gives an empty string while
// "my.show/cover.jpg" gives "jpg". A name without a dot, or ending in one, also gives an empty
// string.
WideString ExtensionWithoutDot(const WideString& name) {
    const size_t slash = name.find_last_of(u"/\\");
    const size_t dot = name.rfind(u'.');
    return dot == WideString::npos || (slash != WideString::npos && dot < slash) ? WideString() : name.substr(dot + 1);
}

// Positions and sizes are given unscaled and pass through ScaleByDpi here, so callers must not
// scale them first.
template <class T> T* AddControl(TDialog* dialog, const WideString& text, uint16_t id, int32_t x, int32_t y) {
    T* item = New<T>(dialog);
    item->Text = text;
    item->ControlId = id;
    item->X = ScaleByDpi(x), item->Y = ScaleByDpi(y);
    item->Width = ScaleByDpi(125), item->Height = ScaleByDpi(25);
    return item;
}

void WriteStreamToFile(TStream* stream, const WideString& name) {
    TRef<TFileStream> file(New<TFileStream>(name, win::GENERIC_WRITE, 0, win::CREATE_ALWAYS));
    // Writing the picture leaves the stream's position behind the data, so it is rewound before
    // the whole length is copied.
    stream->SetPosition(0);
    file->CopyFrom(stream, stream->GetSize());
}

} // namespace

void TVrxPrintDialog::Create(const TIniFile& project, TPictureCallback callback) {
    Callback = std::move(callback);
    auto text = [&](std::u16string_view key, const char16_t* fallback) {
        return project.ReadString(u"Main", key, fallback);
    };
    Text = text(u"opt_lng_print_caption", u"Print");
    // The size follows from two columns of 125 by 25 controls at x 12 and 145 and y 12 and 49: 145
    // + 125 + 12 = 282 and 49 + 25 + 12 = 86. Moving a control means changing these too.
    Width = ScaleByDpi(282);
    Height = ScaleByDpi(86);
    PositionMode = TDialogPosition::WorkArea;
    PrintButton = AddControl<TDialogButton>(this, text(u"opt_lng_print_button5", u"Print"), kPrintId, 12, 12);
    if (project.ReadBool(u"Main", u"CanRestore", false))
        SaveButton = AddControl<TDialogButton>(this, text(u"opt_lng_print_button6", u"Save"), kSaveId, 145, 12);
    MainImageBox = AddControl<TDialogCheckBox>(this, text(u"opt_lng_print_button7", u"Only Main Image"), 0, 145, 49);
    ChangePrinterButton =
        AddControl<TDialogButton>(this, text(u"opt_lng_print_label", u"Change Printer"), kChangePrinterId, 12, 49);
}

// Commands that finish the dialog call TDialog::EndModal directly, which bypasses this switch.
void TVrxPrintDialog::EndModal(int32_t id) {
    try {
        switch (id) {
        case kChangePrinterId:
            ChangePrinter();
            break;
        case kPrintId:
            Print();
            break;
        case kSaveId:
            if (SaveButton)
                Save();
            break;
        default:
            TDialog::EndModal(id);
        }
    } catch (const std::exception& e) {
        ReportFailure(e);
        // An exception skips the EndModal call at the end of Print, so the dialog is ended here
        // instead.
        if (id == kPrintId)
            TDialog::EndModal(1);
    }
}

void TVrxPrintDialog::ReportFailure(const std::exception& e) {
    WriteLogLine(std::string("print dialog: ") + e.what());
    WndAPI()->MessageBox(OwnerWindow, OSTextToWide(e.what()), kApplicationErrorCaption, MB_OK | MB_ICONERROR);
}

void TVrxPrintDialog::ChangePrinter() {
    TRef<TPrintDialog> dialog(New<TPrintDialog>(Window));
    dialog->Execute();
}

void TVrxPrintDialog::Print() {
    TRef<TFastDIB> dib(New<TFastDIB>());
    int32_t index = -1;
    WideString name;
    // A ticked box with no main picture available is not an error: found stays false and the
    // captured picture is requested next.
    bool found = MainImageBox->GetChecked() && Callback(kPictureMain, index, name, nullptr, dib.get());
    if (!found)
        found = Callback(kPictureCaptured, index, name, nullptr, dib.get());
    if (found && dib->Width() > 0 && dib->Height > 0) {
        // A picture wider than tall selects orientation 1, anything else 0, so 640 by 480 gives 1
        // and a square gives 0. This comes before PrintDib because the printable width and height
        // are read there.
        GlobalPrinter().SetOrientation(dib->Height < dib->Width() ? 1 : 0);
        PrintDib(dib.get(), "Slideshow");
    }
    TDialog::EndModal(1);
}

void TVrxPrintDialog::Save() {
    if (!Callback)
        return;
    TRef<TSaveDialog> dialog(New<TSaveDialog>(Window));
    dialog->Options |= kOptionOverwritePrompt;
    int32_t index = -1;
    WideString name;
    if (MainImageBox->GetChecked()) {
        TRef<TMemoryStream> stream(New<TMemoryStream>());
        // The main picture is saved as its original bytes, without decoding. If the callback fails
        // or gives no name, control falls through to the captured bitmap below.
        if (Callback(kPictureFile, index, name, stream.get(), nullptr) && !name.empty()) {
            const WideString extension = ExtensionWithoutDot(name);
            dialog->FileName = name;
            dialog->DefaultExt = extension;
            // The filter keeps the picture's own type, "*.jpg" for "cover.jpg", and shows all
            // files when there is no extension.
            dialog->Filter = extension.empty() ? u"*.*" : u"*." + extension;
            if (dialog->Execute()) {
                WriteStreamToFile(stream.get(), dialog->FileName);
                TDialog::EndModal(1);
            }
            // Cancelling the file dialog here leaves the print dialog open, unlike the captured
            // picture's path, which ends it either way.
            return;
        }
    }
    TRef<TFastDIB> dib(New<TFastDIB>());
    if (Callback(kPictureCaptured, index, name, nullptr, dib.get()) && dib->Width() > 0 && dib->Height > 0) {
        // The callback's index counts from zero, so index 0 suggests "Slide1.bmp".
        dialog->FileName = u"Slide" + OSTextToWide(std::to_string(index + 1)) + u".bmp";
        dialog->DefaultExt = u"bmp";
        dialog->Filter = u"*.bmp";
        if (dialog->Execute())
            dib->SaveToFile(dialog->FileName);
    }
    TDialog::EndModal(1);
}

win::INT_PTR ShowVrxPrintDialog(win::HWND owner, const TIniFile* project, TPictureCallback callback) {
    ZV_ASSERT_MSG(project && callback, "Print dialog without project text or picture callback");
    TRef<TVrxPrintDialog> dialog(New<TVrxPrintDialog>(*project, std::move(callback)));
    return dialog->Execute(owner);
}

void ShowSlideshowError(TZvForm* mainForm, const WideString& text) {
    WndAPI()->MessageBox(GetFormWindow(mainForm), text, u"Slideshow Error", MB_OK | win::MB_ICONEXCLAMATION);
}

win::HWND GetFormWindow(TZvForm* form) {
    auto* controller = form ? dynamic_cast<TWinFormController*>(form->Controller()) : nullptr;
    return controller ? controller->Handle() : nullptr;
}

// Expects a picture with positive width and height, since both serve as divisors. StartDocument
// sits outside the try block, so its exceptions reach the caller; later drawing errors are logged
// and give false.
bool PrintDib(TFastDIB* dib, const std::string& title) {
    TPrinter& printer = GlobalPrinter();
    printer.Title = title;
    printer.StartDocument();
    bool success = false;
    try {
        const int32_t w = dib->Width(), h = dib->Height;
        const int32_t pageWidth = printer.PrintableWidth(), pageHeight = printer.PrintableHeight();
        // Tries the full page height first and falls back to the full width if that is too wide.
        // An 800 by 400 picture on a 3000 by 1000 page becomes 2000 by 1000 with x = 500; on a
        // 2000 by 3000 page the trial width is 6000, so it becomes 2000 by 1000 with y = 1000.
        int32_t width = MulDiv(w, pageHeight, h), height;
        if (width < pageWidth) {
            height = pageHeight;
        } else {
            width = pageWidth;
            height = MulDiv(h, pageWidth, w);
        }
        const int32_t x = (pageWidth - width) / 2, y = (pageHeight - height) / 2;
        success = win::StretchDIBits(printer.Canvas()->DeviceContext(), x, y, width, height, 0, 0, w, h, dib->Pixels,
                                     &dib->Info, win::DIB_RGB_COLORS, win::SRCCOPY) > 0;
        if (!success)
            WriteLogLine("printing: the picture could not be drawn on the page");
    } catch (...) {
        LogCurrentException("printing");
    }
    if (success)
        printer.FinishDocument();
    else
        printer.AbortDocument();
    return success;
}
