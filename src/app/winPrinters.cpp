/*
 * Keeps one selected printer, its device settings and the context drawn on, and runs print jobs
 * over them. Calls that need a printer go through SelectedIndex, which falls back to the default
 * one, and SwitchContext then trades the context for one of the wanted kind. The canvas shares the
 * printer's context handle and asks for one when it has none. A job runs from StartDocument to
 * FinishDocument or AbortDocument, and changes of selection or settings raise an error in between.
 */
#include "app/winPrinters.h"

#include "app/winScreenResolution.h"
#include "base/zvCaseFolding.h"
#include "base/zvLog.h"

#include <memory>

namespace {

std::unique_ptr<TPrinter> gPrinter;

} // namespace

// The value is copied when the font is made, so a later change of the screen resolution does not
// reach existing fonts.
TFont::TFont() : PixelsPerInch(ScreenResolution().PixelsPerInchY) {}

win::HDC TPrinterCanvas::DeviceContext() {
    // SwitchContext hands the new context back through AssignContext, so FHandle is filled once
    // the call returns. The font then takes the printer's resolution in place of the screen's.
    if (!FHandle && Printer) {
        Printer->SwitchContext(TContextState::Information);
        Font->PixelsPerInch = win::GetDeviceCaps(FHandle, win::LOGPIXELSY);
    }
    return FHandle;
}

bool TPrinterDevice::IsEqual(const std::string& device, const std::string& port) const {
    return Device == device && (Port.empty() || Port == port);
}

void RaisePrinterError(const std::string& text) {
    throw EPrinter(text);
}

bool SameTextIgnoreCase(std::string_view a, std::string_view b) {
    return SameTextFolded(OSTextToWide(a), OSTextToWide(b));
}

// An empty field is answered as an empty string: " a,,b" gives "a", "" and "b" in turn. Test the
// remaining text, not the field, to find the end.
std::string NextCommaField(std::string_view& text) {
    while (!text.empty() && text.front() == ' ')
        text.remove_prefix(1);
    const size_t comma = text.find(',');
    std::string field(text.substr(0, comma));
    text.remove_prefix(comma == std::string_view::npos ? text.size() : comma + 1);
    return field;
}

TPrinter::~TPrinter() {
    // A job still open is finished before its context is deleted. No exception may leave a
    // destructor, so a failure is only logged.
    try {
        if (FPrinting)
            FinishDocument();
        DropContext();
    } catch (...) {
        LogCurrentException("printer clean-up");
    }
    // The canvas is reference counted and can outlive the printer. Without its back pointer it no
    // longer asks for a context.
    if (FCanvas)
        FCanvas->Printer = nullptr;
    if (FHandle)
        win::ClosePrinter(FHandle);
}

void TPrinter::RequirePrinting() const {
    if (!FPrinting)
        RaisePrinterError(SNotPrinting);
}

void TPrinter::RequireNotPrinting() const {
    if (FPrinting)
        RaisePrinterError(SPrinting);
}

TPrinterCanvas* TPrinter::Canvas() {
    if (!FCanvas) {
        FCanvas = TRef<TPrinterCanvas>(New<TPrinterCanvas>());
        FCanvas->Printer = this;
    }
    return FCanvas.get();
}

// The printers are enumerated once and kept. The list is stored only when complete, so a failed
// enumeration is tried again on the next call.
const std::vector<TPrinterEntry>& TPrinter::PrinterList() {
    if (!FPrinters) {
        std::vector<win::PRINTER_INFO_4A> found;
        if (!win::EnumPrintersA(win::PRINTER_ENUM_LOCAL | win::PRINTER_ENUM_CONNECTIONS, found))
            RaiseLastOSError();
        std::vector<TPrinterEntry> list;
        // Driver and port stay empty here, so IsEqual goes by the device name alone until
        // SelectPrinter stores a port.
        for (const win::PRINTER_INFO_4A& info : found)
            list.push_back({info.pPrinterName, {"", info.pPrinterName, ""}});
        FPrinters = std::move(list);
    }
    return *FPrinters;
}

int32_t TPrinter::SelectedIndex() {
    if (FSelected < 0)
        SelectDefault();
    return FSelected;
}

void TPrinter::SelectDefault() {
    std::vector<win::PRINTER_INFO_4A> found;
    if (!win::EnumPrintersA(win::PRINTER_ENUM_DEFAULT, found)) {
        if (win::GetLastError() == win::ERROR_INVALID_NAME)
            RaisePrinterError(SNoDefaultPrinter);
        RaiseLastOSError();
    }
    // With no default reported the name is empty, and unless an entry matches it the last printer
    // in the list is taken below.
    const std::string name = found.empty() ? std::string() : found.front().pPrinterName;
    const std::vector<TPrinterEntry>& list = PrinterList();
    for (const TPrinterEntry& entry : list)
        if (SameTextIgnoreCase(entry.Device.Device, name)) {
            // This is a copy because SelectPrinter takes references and may grow the list, which
            // would move the entry they point into.
            const TPrinterDevice device = entry.Device;
            SelectPrinter(device.Device, device.Driver, device.Port, nullptr);
            return;
        }
    if (list.empty())
        RaisePrinterError(SNoDefaultPrinter);
    const TPrinterDevice last = list.back().Device;
    SelectPrinter(last.Device, last.Driver, last.Port, nullptr);
}

void TPrinter::GetSelection(std::string& device, std::string& driver, std::string& port,
                            std::optional<win::DEVMODEA>& mode) {
    const TPrinterDevice& selected = PrinterList()[size_t(SelectedIndex())].Device;
    device = selected.Device;
    driver = selected.Driver;
    port = selected.Port;
    mode = FDevMode;
}

// The bits follow the fields the driver marked as present: copies and collation without
// orientation give 1 + 4 = 5. Without settings the result is 0.
void TPrinter::SetCapabilities() {
    FCapabilities = 0;
    if (!FDevMode)
        return;
    if (FDevMode->dmFields & win::DM_COPIES)
        FCapabilities |= 1;
    if (FDevMode->dmFields & win::DM_ORIENTATION)
        FCapabilities |= 2;
    if (FDevMode->dmFields & win::DM_COLLATE)
        FCapabilities |= 4;
}

void TPrinter::SelectPrinter(const std::string& device, const std::string& driver, const std::string& port,
                             const win::DEVMODEA* mode) {
    RequireNotPrinting();
    if (mode) {
        FDevMode = *mode;
        SetCapabilities();
    }
    if (FHandle)
        win::ClosePrinter(std::exchange(FHandle, nullptr));
    // The old context belongs to the printer selected before, so it goes now and the next
    // SwitchContext makes one for the new printer.
    SwitchContext(TContextState::None);
    // Called to make sure that FPrinters is filled before it is dereferenced.
    PrinterList();
    auto& list = *FPrinters;
    FSelected = -1;
    for (size_t i = 0; i < list.size() && FSelected < 0; ++i)
        if (list[i].Device.IsEqual(device, port)) {
            // From here on the entry matches this port only. If "Laser" is first selected on
            // "LPT1:", a later selection on "LPT2:" finds no match and adds the entry "Laser on
            // LPT2:".
            list[i].Device.Port = port;
            FSelected = int32_t(i);
        }
    if (FSelected < 0) {
        list.push_back({FormatStr(SDeviceOnPort, {device, port}), {driver, device, port}});
        FSelected = int32_t(list.size() - 1);
    }
    // A printer that cannot be opened still stays selected; the log is the only sign of it here.
    if (!win::OpenPrinterA(device, FHandle))
        WriteLogLine("printer: \"" + device + "\" cannot be opened");
    // Without settings from the caller the driver's own are read. If that fails FDevMode is empty,
    // and the calls that need settings raise SInvalidPrinterOp.
    if (!mode) {
        win::DEVMODEA settings;
        if (win::DocumentPropertiesA(nullptr, FHandle, device, &settings, nullptr, win::DM_OUT_BUFFER) >= 0)
            FDevMode = settings;
        else
            FDevMode.reset();
    }
    SetCapabilities();
}

// The canvas lets go of the handle before it is deleted, so it never holds a dead one.
void TPrinter::DropContext() {
    if (FCanvas)
        FCanvas->AssignContext(nullptr);
    if (FContext)
        win::DeletePrinterDC(std::exchange(FContext, nullptr));
    FState = TContextState::None;
}

void TPrinter::SwitchContext(TContextState state) {
    // A device context also answers information queries and is kept for them. PrintableWidth
    // called while printing therefore leaves the context of the running job alone.
    if (state == FState || (state == TContextState::Information && FState == TContextState::Device))
        return;
    if (state == TContextState::None) {
        RequireNotPrinting();
        DropContext();
        return;
    }
    // The selection is settled before the old context is dropped, since selecting the default
    // printer switches the context itself.
    const TPrinterDevice device = PrinterList()[size_t(SelectedIndex())].Device;
    DropContext();
    FContext = win::CreatePrinterDC(device.Device, FDevMode ? &*FDevMode : nullptr);
    // On failure the state is still None, as DropContext left it, so the next call tries again.
    if (!FContext)
        RaisePrinterError(SInvalidPrinter);
    FState = state;
    Canvas()->AssignContext(FContext);
}

void TPrinter::StartDocument() {
    RequireNotPrinting();
    SwitchContext(TContextState::Device);
    TPrinterCanvas* canvas = Canvas();
    canvas->PrepareDraw();
    canvas->Font->PixelsPerInch = win::GetDeviceCaps(FContext, win::LOGPIXELSY);
    // Set before the document is started, so that an OnAbortQuery handler called from there on
    // finds the printer printing.
    FPrinting = true;
    FAborted = false;
    FPageNumber = 1;
    win::SetAbortProc(FContext, [this](win::HDC, int32_t) {
        if (OnAbortQuery)
            OnAbortQuery(this);
        return !FAborted;
    });
    // Both calls report failure as zero or less. The printing state is taken back before raising,
    // or every later selection would be refused.
    if (win::StartDocA(FContext, {20, Title}) <= 0 || win::StartPage(FContext) <= 0) {
        FPrinting = false;
        FPageNumber = 0;
        RaisePrinterError(SInvalidPrinter);
    }
}

void TPrinter::FinishDocument() {
    RequirePrinting();
    win::EndPage(FContext);
    // After AbortDoc there is no document left to end. A failing EndDoc is logged, not raised, so
    // the state below is reset either way.
    if (!FAborted && win::EndDoc(FContext) <= 0)
        WriteLogLine("printer: the document \"" + Title + "\" was not printed");
    FPrinting = false;
    FAborted = false;
    FPageNumber = 0;
}

void TPrinter::AbortDocument() {
    RequirePrinting();
    win::AbortDoc(Canvas()->DeviceContext());
    // Set first, because it makes FinishDocument skip EndDoc; FinishDocument then clears it again.
    FAborted = true;
    FinishDocument();
}

int32_t TPrinter::PrintableWidth() {
    SwitchContext(TContextState::Information);
    return win::GetDeviceCaps(FContext, win::HORZRES);
}

int32_t TPrinter::PrintableHeight() {
    SwitchContext(TContextState::Information);
    return win::GetDeviceCaps(FContext, win::VERTRES);
}

win::DEVMODEA& TPrinter::SettingsForChange() {
    RequireNotPrinting();
    // Called for its side effect: it selects the default printer, and so loads its settings, when
    // none is selected.
    SelectedIndex();
    if (!FDevMode)
        RaisePrinterError(SInvalidPrinterOp);
    return *FDevMode;
}

void TPrinter::SetOrientation(int32_t orientation) {
    win::DEVMODEA& mode = SettingsForChange();
    // A context keeps the settings it was created with, so it is dropped and the next one picks up
    // the change. FDevMode is not touched by this, and the reference stays valid.
    SwitchContext(TContextState::None);
    mode.dmOrientation = orientation == 1 ? win::DMORIENT_LANDSCAPE : win::DMORIENT_PORTRAIT;
}

int32_t TPrinter::GetCopyCount() {
    SelectedIndex();
    if (!FDevMode)
        RaisePrinterError(SInvalidPrinterOp);
    return FDevMode->dmCopies;
}

void TPrinter::SetCopyCount(int32_t count) {
    win::DEVMODEA& mode = SettingsForChange();
    SwitchContext(TContextState::None);
    mode.dmCopies = int16_t(count);
}

TPrinter& GlobalPrinter() {
    if (!gPrinter)
        gPrinter = std::make_unique<TPrinter>();
    return *gPrinter;
}

// Deleting the printer finishes a job still open. A later GlobalPrinter call would make a new one
// with nothing selected.
void DonePrinters() {
    gPrinter.reset();
}
