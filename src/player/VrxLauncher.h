// Launching what a show asks for: web and mail addresses, programs and documents. An action text
// may hold several commands separated by commas; when one of them names a prohibited system
// command, nothing at all is run.
#pragma once

#include "base/zpTypes.h"
#include "platform/winDef.h"

#include <cstdint>
#include <vector>

class TZvForm;

inline constexpr char16_t kProhibitedCommandText[] =
    u"Command line contains prohibited command and will not be performed.";

// One command cut into its file and its parameters.
struct TLaunchCommand {
    WideString File;
    WideString Parameters;
    friend bool operator==(const TLaunchCommand&, const TLaunchCommand&) = default;
};

// The form's window steps back (shown inactive) while the text runs against the program folder.
void RunFile(TZvForm* form, const WideString& text, const WideString& programFolder);
void LaunchCommands(const WideString& text, const WideString& programFolder, win::HWND window);

// The commands of a text: cut at commas outside double quotes, each trimmed.
std::vector<WideString> SplitCommands(const WideString& text);
TLaunchCommand CutCommand(const WideString& command);
// The command's program name reduced for the check (">" when it redirects).
WideString CommandWord(const WideString& command);
bool IsCommandAllowed(const WideString& command);

// Leaves a topmost window's band while the shell opens the file, and goes back when that failed.
intptr_t ShellOpen(win::HWND window, const WideString& verb, const WideString& file, int show, const WideString& folder,
                   const WideString& parameters);
