/*
 * Builds the save and print dialogs from item objects, runs them modally and takes over what the
 * user entered. Execute fills a box derived from TDialog through AddItem, runs it, and afterwards
 * reads values that the box and its items kept when the window went. The boxes override EndModal
 * to decide whether a command ends the dialog: returning without the base call keeps it open. A
 * dialog that is not confirmed leaves the caller's fields unchanged.
 */
#include "app/winCommonDialogs.h"

#include "app/winApplication.h"
#include "app/winCustomDialog.h"
#include "app/winPrinters.h"
#include "app/winScreenResolution.h"
#include "app/winWndAPI.h"
#include "base/zpDebug.h"
#include "base/zvLog.h"

#include <algorithm>
#include <charconv>
#include <filesystem>

namespace {

constexpr win::DWORD WS_BORDER = 0x00800000;
// Printer buttons take one id each from here upward and must stay below the option ids, the lowest
// of which is 1040; that leaves room for 940 printers.
constexpr uint16_t kFirstPrinterId = 100;

class TDialogEdit : public TDialogItem {
public:
    win::DWORD GetStyle() override {
        return TDialogItem::GetStyle() | win::WS_TABSTOP | WS_BORDER | win::ES_AUTOHSCROLL;
    }
    void WriteClass(TStream* stream) override {
        stream->WriteWord(0xFFFF);
        stream->WriteWord(win::kEditClass);
    }
    // Gives the live text while the control exists and then the copy made by Detach, so the field
    // can be read after the dialog has closed.
    WideString Current() const { return Window ? win::GetWindowTextW(Window) : Text; }
    void Detach() override {
        // This must come before the base call, which resets Window; Current would then return the
        // old Text.
        Text = Current();
        TDialogItem::Detach();
    }
};

class TDialogLabel : public TDialogItem {
public:
    void WriteClass(TStream* stream) override {
        stream->WriteWord(0xFFFF);
        stream->WriteWord(win::kStaticClass);
    }
};

template <class T>
T* AddItem(TDialog* dialog, const WideString& text, uint16_t id, int32_t x, int32_t y, int32_t w, int32_t h) {
    // Creating the item enters it in the dialog's list, and the dialog frees it. The default size
    // set on creation is overwritten below with the given layout scaled to the screen.
    T* item = New<T>(dialog);
    item->Text = text;
    item->ControlId = id;
    item->X = ScaleByDpi(x), item->Y = ScaleByDpi(y), item->Width = ScaleByDpi(w), item->Height = ScaleByDpi(h);
    return item;
}

void SizeDialog(TDialog* dialog, const WideString& caption, int32_t width, int32_t height) {
    dialog->Text = caption;
    dialog->Width = ScaleByDpi(width);
    dialog->Height = ScaleByDpi(height);
    dialog->PositionMode = TDialogPosition::Owner;
}

WideString BaseName(const WideString& path) {
    const size_t slash = path.find_last_of(u"/\\");
    return slash == WideString::npos ? path : path.substr(slash + 1);
}

WideString ExtensionOf(const WideString& name) {
    const WideString base = BaseName(name);
    const size_t dot = base.rfind(u'.');
    // "a.tar.gz" gives "gz"; ".profile" and "name." give nothing.
    return dot == WideString::npos || dot == 0 ? WideString() : base.substr(dot + 1);
}

// A file name field under the folder it saves to.
class TSaveFileBox : public TDialog {
public:
    TDialogEdit* Name = nullptr;
    WideString Folder, DefaultExt, Chosen;
    bool OverwritePrompt = false;

    void EndModal(int32_t id) override {
        if (id == int32_t(win::IDOK)) {
            Chosen = Resolve(Name->Current());
            if (Chosen.empty())
                return;
            std::error_code error;
            // With the error code passed, exists does not throw; a path it cannot examine counts
            // as absent and is not asked about.
            if (OverwritePrompt && std::filesystem::exists(WideToOSText(Chosen), error) &&
                WndAPI()->MessageBox(Window, Chosen + u" already exists.\nDo you want to replace it?",
                                     u"Confirm Save As", win::MB_YESNO | win::MB_ICONEXCLAMATION) != win::IDYES)
                return;
        }
        TDialog::EndModal(id);
    }

private:
    WideString Resolve(WideString name) const {
        while (!name.empty() && name.back() == u' ')
            name.pop_back();
        if (name.empty())
            return {};
        // The extension is added before the folder. With the folder "/docs" and the default "txt",
        // "report" becomes "/docs/report.txt", "a.doc" keeps its extension, and "/tmp/x" becomes
        // "/tmp/x.txt" without the folder.
        if (ExtensionOf(name).empty() && !DefaultExt.empty())
            name += u"." + DefaultExt;
        if (name.front() == u'/')
            return name;
        return Folder + (Folder.ends_with(u'/') ? u"" : u"/") + name;
    }
};

constexpr uint16_t kCopiesId = 1154;
constexpr uint16_t kCollateId = 1041;
constexpr uint16_t kFromPageId = 1156;
constexpr uint16_t kToPageId = 1157;
constexpr uint16_t kSelectionId = 1058;
constexpr uint16_t kPrintToFileId = 1040;

class TOptionBox : public TDialogCheckBox {
public:
    // This is read when the template is written, so it must be set before Execute.
    bool Enabled = true;

    win::DWORD GetStyle() override { return TDialogCheckBox::GetStyle() | (Enabled ? 0 : win::WS_DISABLED); }
};

// One button per printer; choosing one ends the dialog, the option controls do not. It stands
// centred on its owner a third of the free height down (on the work area without an owner), or
// where the application's hidden window's dialogs stand.
class TPrinterBox : public TDialog {
public:
    int32_t PrinterCount = 0;
    int32_t Chosen = -1;
    bool PlaceOnOwner = true;

    void EndModal(int32_t id) override {
        // WM_COMMAND brings the ids of edits and check boxes here too, and those must not end the
        // dialog. Id 102 sets Chosen to 2 and ends with IDOK; a plain IDOK leaves Chosen at -1,
        // which TPrintDialog::Execute takes as no choice.
        if (id >= kFirstPrinterId && id < kFirstPrinterId + PrinterCount) {
            Chosen = id - kFirstPrinterId;
            TDialog::EndModal(int32_t(win::IDOK));
        } else if (id == int32_t(win::IDOK) || id == int32_t(win::IDCANCEL)) {
            TDialog::EndModal(id);
        }
    }
    void Initialize() override {
        // TPrintDialog pairs this flag with the Template position mode, so the base method does
        // not move the window again.
        if (PlaceOnOwner)
            PlaceAThirdDown();
        TDialog::Initialize();
    }

private:
    void PlaceAThirdDown() {
        win::RECT area{}, rect{};
        if (OwnerWindow)
            win::GetWindowRect(OwnerWindow, area);
        else if (!win::SystemParametersInfoA(win::SPI_GETWORKAREA, 0, &area, 0))
            return;
        win::GetWindowRect(Window, rect);
        const int32_t w = rect.Right - rect.Left, h = rect.Bottom - rect.Top;
        // An area 900 high and a dialog 300 high leave 600 free, so the dialog's top goes 200
        // below the area's.
        win::SetWindowPos(Window, nullptr, area.Left + (area.Right - area.Left - w) / 2,
                          area.Top + (area.Bottom - area.Top - h) / 3, 0, 0,
                          win::SWP_NOSIZE | win::SWP_NOZORDER | win::SWP_NOACTIVATE);
    }
};

WideString NumberText(int32_t value) {
    return OSTextToWide(std::to_string(value));
}

// A whole number typed into a field; fallback for anything else.
int32_t TypedNumber(const WideString& text, int32_t fallback) {
    const std::string typed = WideToOSText(text);
    int32_t value = 0;
    const auto [end, error] = std::from_chars(typed.data(), typed.data() + typed.size(), value);
    // The whole text must be digits with an optional minus: "12x", " 5", an empty field and a
    // number beyond 32 bits give the fallback.
    return error == std::errc() && end == typed.data() + typed.size() ? value : fallback;
}

} // namespace

void TCommonDialog::Create(win::HWND owner) {
    FOwner = owner;
    if (!FOwner && WinApplication())
        FOwner = WinApplication()->Handle();
}

std::vector<std::pair<WideString, WideString>> FilterFileTypes(const WideString& filter) {
    std::vector<WideString> parts;
    size_t start = 0;
    // The condition admits a start at the very end, so a closing bar yields one more empty part.
    // "Text|*.txt|All" gives (Text, *.txt) and (All, no pattern).
    while (start <= filter.size() && !filter.empty()) {
        const size_t bar = filter.find(u'|', start);
        parts.push_back(filter.substr(start, bar == WideString::npos ? WideString::npos : bar - start));
        if (bar == WideString::npos)
            break;
        start = bar + 1;
    }
    std::vector<std::pair<WideString, WideString>> types;
    for (size_t i = 0; i < parts.size(); i += 2)
        types.emplace_back(parts[i], i + 1 < parts.size() ? parts[i + 1] : WideString());
    return types;
}

bool TSaveDialog::Execute() {
    std::error_code error;
    const std::filesystem::path current = std::filesystem::current_path(error);
    TRef<TSaveFileBox> box(New<TSaveFileBox>());
    box->Folder = !InitialDir.empty() ? InitialDir : OSTextToWide(current.string());
    box->DefaultExt = !DefaultExt.empty() ? DefaultExt : ExtensionOf(FileName);
    box->OverwritePrompt = (Options & kOptionOverwritePrompt) != 0;
    const auto types = FilterFileTypes(Filter);
    WideString type;
    // FilterIndex counts from 1; outside the list no pattern is shown. The pattern appears in the
    // label and does not restrict the name.
    if (FilterIndex >= 1 && size_t(FilterIndex) <= types.size())
        type = types[size_t(FilterIndex - 1)].second;
    SizeDialog(box.get(), u"Save As", 360, 122);
    AddItem<TDialogLabel>(box.get(), u"File name:", 0, 12, 12, 336, 18);
    box->Name = AddItem<TDialogEdit>(box.get(), BaseName(FileName), 1152, 12, 32, 336, 22);
    AddItem<TDialogLabel>(box.get(), u"In " + box->Folder + (type.empty() ? u"" : u"  (" + type + u")"), 0, 12, 60, 336,
                          18);
    AddItem<TDialogButton>(box.get(), u"Save", uint16_t(win::IDOK), 182, 88, 80, 25)->Default = true;
    AddItem<TDialogButton>(box.get(), u"Cancel", uint16_t(win::IDCANCEL), 268, 88, 80, 25);
    const bool confirmed = box->Execute(Owner()) == win::IDOK;
    // The folder is put back after cancelling too. An empty path means that it could not be read
    // at the start.
    if (!current.empty()) {
        std::filesystem::current_path(current, error);
        if (error)
            WriteLogLine("save dialog: the current folder could not be restored");
    }
    if (!confirmed)
        return false;
    FileName = box->Chosen;
    Files = {FileName};
    return true;
}

bool TPrintDialog::Execute() {
    TPrinter& printer = GlobalPrinter();
    std::string device, driver, port;
    std::optional<win::DEVMODEA> mode;
    printer.GetSelection(device, driver, port, mode);
    // Button i stands for entry i of this local list until the choice is read back below.
    const std::vector<TPrinterEntry> list = printer.PrinterList();
    TRef<TPrinterBox> box(New<TPrinterBox>());
    box->PrinterCount = int32_t(list.size());
    const bool pages = Options & kPageNumbersAllowed, selection = Options & kSelectionAllowed,
               toFile = Options & kPrintToFileAllowed;
    const int32_t optionRows = 1 + (pages ? 1 : 0) + (selection || toFile ? 1 : 0);
    // Selection and print to file share a row. With all options there are 3 rows, so the list
    // starts at 126; two printers make the height 126 + 28 + 62 = 216, with Cancel at 185.
    const int32_t listTop = 36 + 30 * optionRows;
    const int32_t height = listTop + 28 + 31 * int32_t(list.size());
    SizeDialog(box.get(), u"Print", 300, height);
    box->PlaceOnOwner = !WinApplication() || Owner() != WinApplication()->Handle();
    box->PositionMode = box->PlaceOnOwner ? TDialogPosition::Template : TDialogPosition::WorkArea;
    AddItem<TDialogLabel>(box.get(), u"Printer: " + OSTextToWide(device), 0, 12, 12, 276, 18);
    int32_t row = 36;
    AddItem<TDialogLabel>(box.get(), u"Copies:", 0, 12, row + 3, 60, 18);
    auto* copies = AddItem<TDialogEdit>(box.get(), NumberText(std::max(Copies, 1)), kCopiesId, 76, row, 50, 22);
    auto* collate = AddItem<TOptionBox>(box.get(), u"Collate", kCollateId, 150, row, 138, 22);
    collate->Checked = Collate;
    TDialogEdit *from = nullptr, *to = nullptr;
    if (pages) {
        row += 30;
        const bool numbered = PrintRange == TPrintRange::PageNumbers;
        AddItem<TDialogLabel>(box.get(), u"Pages:", 0, 12, row + 3, 60, 18);
        from = AddItem<TDialogEdit>(box.get(), numbered ? NumberText(FromPage) : u"", kFromPageId, 76, row, 50, 22);
        AddItem<TDialogLabel>(box.get(), u"to", 0, 132, row + 3, 20, 18);
        to = AddItem<TDialogEdit>(box.get(), numbered ? NumberText(ToPage) : u"", kToPageId, 156, row, 50, 22);
    }
    TOptionBox *selected = nullptr, *file = nullptr;
    if (selection || toFile)
        row += 30;
    if (selection) {
        selected = AddItem<TOptionBox>(box.get(), u"Selection", kSelectionId, 12, row, 130, 22);
        selected->Checked = PrintRange == TPrintRange::Selection;
    }
    if (toFile) {
        file = AddItem<TOptionBox>(box.get(), u"Print to file", kPrintToFileId, 150, row, 138, 22);
        file->Checked = PrintToFile;
        file->Enabled = !(Options & kPrintToFileDisabled);
    }
    for (size_t i = 0; i < list.size(); ++i)
        AddItem<TDialogButton>(box.get(), OSTextToWide(list[i].Name), uint16_t(kFirstPrinterId + i), 12,
                               listTop + 31 * int32_t(i), 276, 25);
    AddItem<TDialogButton>(box.get(), u"Cancel", uint16_t(win::IDCANCEL), 208, height - 31, 80, 25);
    if (box->Execute(Owner()) != win::IDOK || box->Chosen < 0 || size_t(box->Chosen) >= list.size())
        return false;
    // The dialog's window is gone by now; the items answer from what their Detach kept.
    Collate = collate->GetChecked();
    if (file)
        PrintToFile = file->GetChecked();
    // A checked selection wins over page numbers, and an empty first field means all pages.
    PrintRange = TPrintRange::All;
    if (selected && selected->GetChecked()) {
        PrintRange = TPrintRange::Selection;
    } else if (from && !from->Current().empty()) {
        PrintRange = TPrintRange::PageNumbers;
        // A MaxPage of 0 allows pages up to 65535. clamp needs a MinPage not above the maximum.
        // With 1 to 10 allowed, "0" and "99" become 1 and 10. The last page is held at or above
        // the first, so "5" and "3" become 5 and 5.
        const int32_t low = MinPage, high = MaxPage > 0 ? MaxPage : 0xFFFF;
        FromPage = uint16_t(std::clamp(TypedNumber(from->Current(), low), low, high));
        ToPage = uint16_t(std::clamp(TypedNumber(to->Current(), FromPage), int32_t(FromPage), high));
    }
    const TPrinterDevice& chosen = list[size_t(box->Chosen)].Device;
    // Settings travel with their printer only.
    const bool same = chosen.IsEqual(device, port);
    // The mode holds settings of the driver it came from, so a different printer is selected
    // without one.
    printer.SelectPrinter(chosen.Device, chosen.Driver, chosen.Port, same && mode ? &*mode : nullptr);
    // The dialog reports one copy: the printer's own count stays.
    Copies = std::max(TypedNumber(copies->Current(), 1), 1);
    // If the printer is set to 3 and the field says 1 or holds no number, Copies becomes 3 and 3
    // is written back.
    if (Copies == 1)
        Copies = printer.GetCopyCount();
    printer.SetCopyCount(Copies);
    return true;
}
