// The process-wide printer: the installed printers, the selected printer with its device
// settings, a device context to draw a page on and the document calls. GUI thread only.
#pragma once

#include "base/SysObj2.h"
#include "base/zpExceptions.h"
#include "platform/winSpool.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

ZV_DECLARE_EXCEPTION(EPrinter, Exception);

inline constexpr const char* SNotPrinting = "Printer is not currently printing";
inline constexpr const char* SPrinting = "Printing in progress";
inline constexpr const char* SInvalidPrinter = "Printer selected is not valid";
inline constexpr const char* SDeviceOnPort = "%s on %s";
inline constexpr const char* SInvalidPrinterOp = "Operation not supported on selected printer";
inline constexpr const char* SNoDefaultPrinter = "There is no default printer currently selected";

class TFont : public TRefObject {
public:
    int32_t PixelsPerInch = 96; // the screen's vertical resolution at start
    int32_t Size = 9;           // points
    TFont();
};

class TCanvas : public TRefObject {
public:
    TRef<TFont> Font{New<TFont>()};

    virtual void AssignContext(win::HDC dc) { FHandle = dc; }
    virtual win::HDC DeviceContext() { return FHandle; }
    // Called before drawing.
    virtual void PrepareDraw() {}

protected:
    win::HDC FHandle = nullptr;
};

class TPrinter;

class TPrinterCanvas : public TCanvas {
public:
    TPrinter* Printer = nullptr;
    // Makes the printer create at least an information context, at the printer's resolution.
    win::HDC DeviceContext() override;
};

struct TPrinterDevice {
    std::string Driver, Device, Port;
    // The same device and, when this entry has a port, the same port.
    bool IsEqual(const std::string& device, const std::string& port) const;
};

struct TPrinterEntry {
    std::string Name;
    TPrinterDevice Device;
};

enum class TContextState : uint8_t { None = 0, Information = 1, Device = 2 };

class TPrinter {
public:
    std::string Title;
    std::function<void(TPrinter* printer)> OnAbortQuery;

    ~TPrinter();

    const std::vector<TPrinterEntry>& PrinterList();
    // Selects the default printer first when none is selected.
    int32_t SelectedIndex();
    void SelectDefault();
    void GetSelection(std::string& device, std::string& driver, std::string& port, std::optional<win::DEVMODEA>& mode);
    void SelectPrinter(const std::string& device, const std::string& driver, const std::string& port,
                       const win::DEVMODEA* mode);
    void SwitchContext(TContextState state);

    void StartDocument();
    void FinishDocument();
    void AbortDocument();
    int32_t PrintableWidth();
    int32_t PrintableHeight();
    // 0 portrait, 1 landscape.
    void SetOrientation(int32_t orientation);
    int32_t GetCopyCount();
    void SetCopyCount(int32_t count);

    TPrinterCanvas* Canvas();
    bool Printing() const { return FPrinting; }
    bool Aborted() const { return FAborted; }
    int32_t PageNumber() const { return FPageNumber; }
    // Bit 0 copies, bit 1 orientation, bit 2 collation.
    uint8_t Capabilities() const { return FCapabilities; }
    TContextState State() const { return FState; }

private:
    void RequirePrinting() const;
    void RequireNotPrinting() const;
    // The settings of the selected printer, selecting the default one first.
    win::DEVMODEA& SettingsForChange();
    void SetCapabilities();
    void DropContext();

    TRef<TPrinterCanvas> FCanvas;
    int32_t FPageNumber = 0;
    std::optional<std::vector<TPrinterEntry>> FPrinters;
    int32_t FSelected = -1;
    bool FPrinting = false;
    bool FAborted = false;
    uint8_t FCapabilities = 0;
    TContextState FState = TContextState::None;
    win::HDC FContext = nullptr;
    std::optional<win::DEVMODEA> FDevMode;
    win::HPRINTER FHandle = nullptr;
};

TPrinter& GlobalPrinter();
[[noreturn]] void RaisePrinterError(const std::string& text);
bool SameTextIgnoreCase(std::string_view a, std::string_view b);
// Skips leading blanks and answers the text up to the next comma, moving past it.
std::string NextCommaField(std::string_view& text);

void DonePrinters();
