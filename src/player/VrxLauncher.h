// Launching what a show asks for: web and mail addresses, programs and documents. An action text
// may hold several commands separated by commas; when one of them names a prohibited system
// command, nothing at all is run. A program runs only when its real file and its words pass the
// same list and the person agreed to the show running programs; a screen saver runs none.
#pragma once

#include "base/zpTypes.h"
#include "platform/winDef.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

class TZvForm;

inline constexpr char16_t kProhibitedCommandText[] =
    u"Command line contains prohibited command and will not be performed.";
inline constexpr char16_t kRunProgramText[] = u"The show asks to run this program. Run it, and the programs it asks "
                                              u"for later while the player is open?";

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
// A program's argument vector (argv[0] its path): the real file (links followed) is no script,
// and its name and every further word pass the list.
bool IsProgramAllowed(const std::vector<std::string>& argv);

// The shell's gate for programs: refuses them in a screen-saver run and those the list refuses;
// the first program of the run asks the person (Yes runs it, No skips it), and that answer holds
// for every later one.
class TProgramGate {
public:
    explicit TProgramGate(std::function<bool()> screenSaver) : FScreenSaver(std::move(screenSaver)) {}
    bool Allows(win::HWND owner, const std::vector<std::string>& argv);

private:
    std::function<bool()> FScreenSaver;
    std::optional<bool> FAnswer;
};

// Leaves a topmost window's band while the shell opens the file, and goes back when that failed.
intptr_t ShellOpen(win::HWND window, const WideString& verb, const WideString& file, int show, const WideString& folder,
                   const WideString& parameters);
