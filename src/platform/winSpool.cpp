/*
 * Prints by drawing each page into a bitmap, encoding it as a PNG picture and handing the pictures
 * of a document to a printer backend, either files in a folder or CUPS. The order is
 * CreatePrinterDC, StartDocA, then StartPage and EndPage for each page, then EndDoc or AbortDoc,
 * and DeletePrinterDC at the end. The record of each context lives in one shared spool under a
 * lock that is not recursive. The file backend takes that lock itself, so backend functions must
 * be called without it.
 */
#include "platform/winSpool.h"

#include "base/winError.h"
#include "base/zvLog.h"
#include "base/zvTempFolders.h"
#include "platform/private/winGdiContext.h"

#include <cups/cups.h>
#include <png.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>

namespace win {

namespace {

struct TDocument {
    // Printer, Copies and Abort belong to the context and outlast a document; StartDocA sets the
    // title and empties the pages each time.
    std::string Printer;
    std::string Title;
    int32_t Copies = 1;
    ABORTPROC Abort;
    bool Open = false;
    std::vector<TPrintedPage> Pages;
};

// The printer of each page context and its open document.
struct TSpool {
    std::mutex Lock;
    // Null until one is chosen; PrinterBackend then answers CUPS.
    const TPrinterBackend* Backend = nullptr;
    TFilePrinterSetup File;
    // Numbers the documents in the file names and restarts with each UseFilePrinter.
    int32_t FileDocuments = 0;
    std::map<HDC, TDocument> Contexts;
};

TSpool& Spool() {
    static TSpool spool;
    return spool;
}

bool Known(const std::string& device) {
    // The list is fetched anew on each call, so a printer that has gone is noticed. Names must
    // match exactly.
    const std::vector<std::string> printers = PrinterBackend().Printers();
    return std::find(printers.begin(), printers.end(), device) != printers.end();
}

// The page's pixels as a PNG picture; empty when it cannot be encoded.
std::vector<uint8_t> EncodePage(HDC dc) {
    TDcPixels pixels;
    // The encoding below assumes 3 bytes a pixel, so another depth is refused.
    if (!DcPixels(dc, pixels) || pixels.Bits != 24)
        return {};
    std::vector<uint8_t> rows(size_t(pixels.Width) * 3 * size_t(pixels.Height));
    // Copied row by row because rows of a bitmap may be padded: 5 pixels are 15 bytes of colour,
    // yet a row aligned to 4 bytes takes 16.
    for (int32_t y = 0; y < pixels.Height; ++y)
        std::memcpy(rows.data() + size_t(y) * pixels.Width * 3, pixels.Row(y), size_t(pixels.Width) * 3);
    png_image image{};
    // The simplified interface of libpng refuses a structure without its version.
    image.version = PNG_IMAGE_VERSION;
    image.width = png_uint_32(pixels.Width);
    image.height = png_uint_32(pixels.Height);
    image.format = PNG_FORMAT_BGR;
    png_alloc_size_t size = 0;
    // Without a buffer the call only works out the size; the second call writes the picture into a
    // buffer of that size.
    if (!png_image_write_to_memory(&image, nullptr, &size, 0, rows.data(), 0, nullptr))
        return {};
    std::vector<uint8_t> png(size);
    if (!png_image_write_to_memory(&image, png.data(), &size, 0, rows.data(), 0, nullptr))
        return {};
    png.resize(size);
    return png;
}

// Fills the page with white, since every byte of a white pixel is 0xFF.
void ClearPage(HDC dc) {
    TDcPixels pixels;
    if (DcPixels(dc, pixels))
        for (int32_t y = 0; y < pixels.Height; ++y)
            std::memset(pixels.Row(y), 0xFF, size_t(pixels.Width) * size_t(pixels.Bits / 8));
}

// The caller holds the spool's lock, and the pointer is good only while it does. Null means that
// the context was not made by CreatePrinterDC or has been deleted.
TDocument* DocumentOf(HDC dc) {
    auto found = Spool().Contexts.find(dc);
    return found == Spool().Contexts.end() ? nullptr : &found->second;
}

bool WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    // If the file could not be opened, the stream is already in a failed state; the write then
    // does nothing and the check below reports it.
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return bool(out);
}

// --- the file printer

std::vector<std::string> FilePrinters() {
    std::lock_guard lock(Spool().Lock);
    return Spool().File.Printers;
}

std::string FileDefault() {
    std::lock_guard lock(Spool().Lock);
    return Spool().File.Default;
}

void FilePageFormat(const std::string&, int32_t& width, int32_t& height, int32_t& pixelsPerInch) {
    std::lock_guard lock(Spool().Lock);
    width = Spool().File.PageWidth;
    height = Spool().File.PageHeight;
    pixelsPerInch = Spool().File.PixelsPerInch;
}

bool FilePrint(const std::string&, const std::string&, const std::vector<TPrintedPage>& pages, int32_t) {
    std::string folder;
    int32_t document;
    {
        std::lock_guard lock(Spool().Lock);
        folder = Spool().File.Folder;
        // The number is drawn under the lock so that two documents never share one. The first page
        // of the second document becomes "page-2-1.png". A failed document uses up its number too.
        document = ++Spool().FileDocuments;
    }
    for (size_t i = 0; i < pages.size(); ++i) {
        const std::string path = folder + "/page-" + std::to_string(document) + "-" + std::to_string(i + 1) + ".png";
        if (!WriteFile(path, pages[i].Png)) {
            WriteLogLine("file printer: cannot write " + path);
            // Pages written before the failure stay in the folder.
            return false;
        }
    }
    return true;
}

const TPrinterBackend kFilePrinter{"file", FilePrinters, FileDefault, FilePageFormat, FilePrint};

// --- CUPS

std::vector<std::string> CupsPrinters() {
    cups_dest_t* dests = nullptr;
    const int count = cupsGetDests2(CUPS_HTTP_DEFAULT, &dests);
    std::vector<std::string> names;
    for (int i = 0; i < count; ++i)
        if (!dests[i].instance)
            names.push_back(dests[i].name);
    cupsFreeDests(count, dests);
    return names;
}

std::string CupsDefault() {
    cups_dest_t* dests = nullptr;
    const int count = cupsGetDests2(CUPS_HTTP_DEFAULT, &dests);
    // Without a name CUPS gives the default destination, or null if there is none.
    cups_dest_t* dest = cupsGetDest(nullptr, nullptr, count, dests);
    // The name is copied because the next line frees the list it points into.
    std::string name = dest ? dest->name : "";
    cupsFreeDests(count, dests);
    return name;
}

// A4 at 150 pixels per inch, less a margin of a quarter inch on each side.
void CupsPageFormat(const std::string&, int32_t& width, int32_t& height, int32_t& pixelsPerInch) {
    // A4 is about 8.27 x 11.69 inches, so 1240 x 1754 pixels. Two margins of 37.5 pixels take 75
    // from each side length and leave 1165 x 1679.
    pixelsPerInch = 150;
    width = 1240 - 75;
    height = 1754 - 75;
}

bool CupsPrint(const std::string& printer, const std::string& title, const std::vector<TPrintedPage>& pages,
               int32_t copies) {
    const std::string folder = WideToOSText(CreateTempFolder(false));
    std::vector<std::string> paths;
    for (size_t i = 0; i < pages.size(); ++i) {
        // The names count from 1, and the files are handed over in the order of the pages.
        paths.push_back(folder + "/page" + std::to_string(i + 1) + ".png");
        if (!WriteFile(paths.back(), pages[i].Png)) {
            WriteLogLine("printing: cannot write " + paths.back());
            DeleteTempFolder(OSTextToWide(folder));
            return false;
        }
    }
    // Filled only once paths is complete: a growing vector can move its strings and leave these
    // pointers dangling.
    std::vector<const char*> files;
    for (const std::string& path : paths)
        files.push_back(path.c_str());
    cups_option_t* options = nullptr;
    // Each call returns the new number of options, which the next one needs. Fewer than one copy
    // is raised to one.
    int optionCount = cupsAddOption("copies", std::to_string(std::max(1, copies)).c_str(), 0, &options);
    optionCount = cupsAddOption("fit-to-page", "true", optionCount, &options);
    const int job = cupsPrintFiles2(CUPS_HTTP_DEFAULT, printer.c_str(), int(files.size()), files.data(), title.c_str(),
                                    optionCount, options);
    cupsFreeOptions(optionCount, options);
    // The files can go now, whether or not the job was accepted: CUPS has read them by the time
    // the call returns.
    DeleteTempFolder(OSTextToWide(folder));
    if (job <= 0)
        WriteLogLine(std::string("printing: the print job was refused: ") + cupsLastErrorString());
    return job > 0;
}

const TPrinterBackend kCupsPrinter{"cups", CupsPrinters, CupsDefault, CupsPageFormat, CupsPrint};

} // namespace

void UseFilePrinter(const TFilePrinterSetup& setup) {
    std::lock_guard lock(Spool().Lock);
    // The setup is copied, so the caller need not keep it.
    Spool().File = setup;
    Spool().FileDocuments = 0;
    Spool().Backend = &kFilePrinter;
}

void UseCupsPrinter() {
    std::lock_guard lock(Spool().Lock);
    Spool().Backend = &kCupsPrinter;
}

const TPrinterBackend& PrinterBackend() {
    std::lock_guard lock(Spool().Lock);
    // The reference may outlive the lock because both backends are constants that last as long as
    // the program.
    return Spool().Backend ? *Spool().Backend : kCupsPrinter;
}

bool EnumPrintersA(DWORD flags, std::vector<PRINTER_INFO_4A>& printers) {
    printers.clear();
    // With this flag the list holds one printer or none, and the call succeeds either way.
    if (flags & PRINTER_ENUM_DEFAULT) {
        if (std::string name = PrinterBackend().DefaultPrinter(); !name.empty())
            printers.push_back({name});
        return true;
    }
    for (std::string& name : PrinterBackend().Printers())
        printers.push_back({std::move(name)});
    return true;
}

bool OpenPrinterA(const std::string& device, HPRINTER& printer) {
    printer = nullptr;
    if (!Known(device)) {
        SetLastError(ERROR_INVALID_PRINTER_NAME);
        return false;
    }
    // The handle is a string on the heap holding the printer's name; ClosePrinter must free it.
    printer = new std::string(device);
    return true;
}

bool ClosePrinter(HPRINTER printer) {
    delete static_cast<std::string*>(printer);
    return printer != nullptr;
}

int32_t DocumentPropertiesA(HWND, HPRINTER, const std::string& device, DEVMODEA* out, const DEVMODEA* in, DWORD mode) {
    if (!Known(device))
        return -1;
    // Without DM_OUT_BUFFER the call only tells how large the buffer has to be.
    if (!(mode & DM_OUT_BUFFER))
        return int32_t(sizeof(DEVMODEA));
    if (!out)
        return -1;
    // Worked on as a copy, so in and out may be the same structure.
    DEVMODEA result = in ? *in : DEVMODEA{};
    std::strncpy(result.dmDeviceName, device.c_str(), sizeof(result.dmDeviceName) - 1);
    result.dmFields |= DM_ORIENTATION | DM_COPIES | DM_COLLATE;
    *out = result;
    return 1;
}

HDC CreatePrinterDC(const std::string& device, const DEVMODEA* mode) {
    if (!Known(device)) {
        SetLastError(ERROR_INVALID_PRINTER_NAME);
        return nullptr;
    }
    int32_t width = 0, height = 0, ppi = 0;
    PrinterBackend().PageFormat(device, width, height, ppi);
    // Turns the page on its side: 1165 x 1679 becomes 1679 x 1165.
    if (mode && mode->dmOrientation == DMORIENT_LANDSCAPE)
        std::swap(width, height);
    HDC dc = CreatePageDC(width, height, ppi);
    if (!dc) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    std::lock_guard lock(Spool().Lock);
    TDocument& document = Spool().Contexts[dc];
    // Starts from a fresh record, even if the map still had one under the same handle value.
    document = {};
    document.Printer = device;
    // The number of copies counts only if dmFields marks it as set; otherwise one is printed.
    document.Copies = mode && (mode->dmFields & DM_COPIES) ? mode->dmCopies : 1;
    return dc;
}

bool DeletePrinterDC(HDC dc) {
    {
        std::lock_guard lock(Spool().Lock);
        // Erased before the context is deleted: once deleted, the handle value could be given to a
        // new context, whose record would then be lost. A document still open is dropped
        // unprinted.
        Spool().Contexts.erase(dc);
    }
    return DeleteDC(dc);
}

int32_t SetAbortProc(HDC dc, ABORTPROC procedure) {
    std::lock_guard lock(Spool().Lock);
    TDocument* document = DocumentOf(dc);
    if (!document)
        return -1;
    // Stays in force for later documents on this context; EndPage calls it after each page.
    document->Abort = std::move(procedure);
    return 1;
}

int32_t StartDocA(HDC dc, const DOCINFOA& info) {
    std::lock_guard lock(Spool().Lock);
    TDocument* document = DocumentOf(dc);
    // A second document cannot begin before EndDoc or AbortDoc has closed the first.
    if (!document || document->Open)
        return -1;
    document->Open = true;
    document->Title = info.lpszDocName;
    document->Pages.clear();
    return 1;
}

int32_t StartPage(HDC dc) {
    std::lock_guard lock(Spool().Lock);
    TDocument* document = DocumentOf(dc);
    // Only checks that a document is open. The page needs no clearing here, as EndPage leaves it
    // white for the next one.
    return document && document->Open ? 1 : -1;
}

int32_t EndPage(HDC dc) {
    ABORTPROC abort;
    {
        std::lock_guard lock(Spool().Lock);
        TDocument* document = DocumentOf(dc);
        if (!document || !document->Open)
            return -1;
        std::vector<uint8_t> png = EncodePage(dc);
        if (png.empty()) {
            WriteLogLine("printing: the page could not be encoded");
            // The document stays open without this page, and the drawing is not cleared.
            return -1;
        }
        document->Pages.push_back({std::move(png)});
        // Copied out so that it can be called after the lock is released: it may well call
        // AbortDoc, which takes the lock.
        abort = document->Abort;
    }
    ClearPage(dc);
    // A false answer from the procedure gives -1, but the page is already stored and the document
    // remains open until the caller ends or aborts it.
    return !abort || abort(dc, 0) ? 1 : -1;
}

int32_t EndDoc(HDC dc) {
    TDocument document;
    {
        std::lock_guard lock(Spool().Lock);
        TDocument* open = DocumentOf(dc);
        if (!open || !open->Open)
            return -1;
        // The document is copied and closed first, so that printing runs without the lock. It is
        // closed even if printing then fails, and the context can start another.
        document = *open;
        open->Open = false;
        open->Pages.clear();
    }
    return PrinterBackend().Print(document.Printer, document.Title, document.Pages, document.Copies) ? 1 : -1;
}

int32_t AbortDoc(HDC dc) {
    std::lock_guard lock(Spool().Lock);
    TDocument* document = DocumentOf(dc);
    if (!document || !document->Open)
        return -1;
    // The pages collected so far are thrown away and nothing reaches the backend. The context
    // stays usable for a new StartDocA.
    document->Open = false;
    document->Pages.clear();
    return 1;
}

} // namespace win
