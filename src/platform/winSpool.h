// The printing service: the installed printers, the default printer, device settings, page
// contexts and documents, shaped like the winspool and gdi32 printing calls. A document's pages
// are drawn into page contexts (white 24-bit pages at the printer's resolution) and handed to the
// printer backend as PNG pictures when the document ends. Backends: CUPS (the real one; without a
// CUPS server there are no printers) and the file printer for tests, which writes the pages as
// PNG files into a folder.
#pragma once

#include "base/winError.h"
#include "platform/winGdi.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace win {

using HPRINTER = void*;

constexpr DWORD PRINTER_ENUM_DEFAULT = 0x1;
constexpr DWORD PRINTER_ENUM_LOCAL = 0x2;
constexpr DWORD PRINTER_ENUM_CONNECTIONS = 0x4;
constexpr DWORD ERROR_INVALID_PRINTER_NAME = 1801;

constexpr DWORD DM_ORIENTATION = 0x00000001;
constexpr DWORD DM_COPIES = 0x00000100;
constexpr DWORD DM_COLLATE = 0x00008000;
constexpr DWORD DM_OUT_BUFFER = 2;
constexpr int16_t DMORIENT_PORTRAIT = 1;
constexpr int16_t DMORIENT_LANDSCAPE = 2;

// The device settings of a printer.
struct DEVMODEA {
    char dmDeviceName[32] = {};
    DWORD dmFields = 0;
    int16_t dmOrientation = DMORIENT_PORTRAIT;
    int16_t dmCopies = 1;
    int16_t dmCollate = 0;
};

struct PRINTER_INFO_4A {
    std::string pPrinterName;
};

struct DOCINFOA {
    int32_t cbSize = 20;
    std::string lpszDocName;
};

// Asked between pages whether the document goes on.
using ABORTPROC = std::function<bool(HDC dc, int32_t error)>;

// PRINTER_ENUM_DEFAULT: the default printer, or none. False (last error set) when the backend
// cannot tell.
bool EnumPrintersA(DWORD flags, std::vector<PRINTER_INFO_4A>& printers);
bool OpenPrinterA(const std::string& device, HPRINTER& printer);
bool ClosePrinter(HPRINTER printer);
// Without DM_OUT_BUFFER: the size of the settings; with it: the printer's default settings
// written to out and 1 (IDOK); negative for an unknown printer.
int32_t DocumentPropertiesA(HWND window, HPRINTER printer, const std::string& device, DEVMODEA* out, const DEVMODEA* in,
                            DWORD mode);
// A page context for the printer: the page of its settings (orientation); nullptr (last error
// set) for an unknown printer. The information context is the same context.
[[nodiscard]] HDC CreatePrinterDC(const std::string& device, const DEVMODEA* mode);
// Drops the context and its document.
bool DeletePrinterDC(HDC dc);

int32_t SetAbortProc(HDC dc, ABORTPROC procedure);
// A positive job number, or 0 or less on failure.
int32_t StartDocA(HDC dc, const DOCINFOA& info);
int32_t StartPage(HDC dc);
// Keeps the page's picture and clears the page.
int32_t EndPage(HDC dc);
// Hands the document to the printer.
int32_t EndDoc(HDC dc);
int32_t AbortDoc(HDC dc);

struct TPrintedPage {
    std::vector<uint8_t> Png;
};

struct TPrinterBackend {
    const char* Name;
    std::vector<std::string> (*Printers)();
    // Empty: no default printer.
    std::string (*DefaultPrinter)();
    // The printable page in portrait orientation, in pixels at the resolution.
    void (*PageFormat)(const std::string& printer, int32_t& width, int32_t& height, int32_t& pixelsPerInch);
    bool (*Print)(const std::string& printer, const std::string& title, const std::vector<TPrintedPage>& pages,
                  int32_t copies);
};

// The file printer: its printers, default and page; each printed page becomes
// "<folder>/page-<document>-<page>.png", documents counted from 1.
struct TFilePrinterSetup {
    std::vector<std::string> Printers;
    std::string Default;
    std::string Folder;
    int32_t PageWidth = 200;
    int32_t PageHeight = 300;
    int32_t PixelsPerInch = 50;
};

void UseFilePrinter(const TFilePrinterSetup& setup);
void UseCupsPrinter();
const TPrinterBackend& PrinterBackend();

} // namespace win
