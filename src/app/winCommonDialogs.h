// The save-file dialog and the print dialog. Both are our own modal dialogs on the dialog
// engine: the save dialog offers a file name field under the folder it saves to; the print
// dialog lists the printers of the process-wide printer and applies the choice to it.
#pragma once

#include "base/SysObj2.h"
#include "platform/winUser.h"

#include <utility>
#include <vector>

class TCommonDialog : public TRefObject {
public:
    // The given owner, or the application's hidden window.
    void Create(win::HWND owner = nullptr);
    win::HWND Owner() const { return FOwner; }
    // True when the user confirmed.
    virtual bool Execute() = 0;

private:
    win::HWND FOwner = nullptr;
};

// Option bits of the save dialog.
constexpr uint32_t kOptionOverwritePrompt = 1u << 1;
constexpr uint32_t kOptionHideReadOnly = 1u << 2;
constexpr uint32_t kOptionAllowMultiSelect = 1u << 6;
constexpr uint32_t kOptionEnableSizing = 1u << 18;

class TSaveDialog : public TCommonDialog {
public:
    uint32_t Options = kOptionHideReadOnly | kOptionEnableSizing;
    WideString InitialDir;
    WideString FileName; // in: proposed, out: chosen
    WideString DefaultExt;
    int32_t FilterIndex = 1;
    WideString Filter; // description|pattern|description|pattern...
    std::vector<WideString> Files;

    // The process's current folder is the same afterwards.
    bool Execute() override;
};

// The filter text as (description, pattern) pairs; a last description without a pattern is
// still a file type, with no pattern.
std::vector<std::pair<WideString, WideString>> FilterFileTypes(const WideString& filter);

// Option bits of the print dialog.
constexpr uint32_t kPrintToFileAllowed = 1u << 0;
constexpr uint32_t kPageNumbersAllowed = 1u << 1;
constexpr uint32_t kSelectionAllowed = 1u << 2;
constexpr uint32_t kPrintToFileDisabled = 1u << 5;

enum class TPrintRange : uint8_t { All = 0, Selection = 1, PageNumbers = 2 };

// One button per printer: choosing one confirms the dialog with the options set above the
// buttons (copies, collate, and as the options allow pages, selection and print to file).
class TPrintDialog : public TCommonDialog {
public:
    bool Collate = false;
    bool PrintToFile = false;
    uint16_t ToPage = 0, MaxPage = 0, MinPage = 0, FromPage = 0;
    int32_t Copies = 0;
    uint32_t Options = 0;
    TPrintRange PrintRange = TPrintRange::All;

    // The printer chosen is selected on the process-wide printer and gets the copies; the
    // printer's copy count stays when the dialog reports one copy.
    bool Execute() override;
};
