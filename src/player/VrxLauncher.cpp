/*
 * Turns an action text into shell launches and decides which programs may run. RunFile finds the
 * window and calls LaunchCommands, which splits the text, checks every command against the word
 * list, and only then cuts each into file and parameters for Launch. Launch tries several
 * spellings and places through ShellOpen until one is found. TProgramGate judges argument vectors
 * with the same word check and keeps the person's answer as its state.
 */
#include "player/VrxLauncher.h"

#include "app/VrxDialogs.h"
#include "app/winForms.h"
#include "base/zpDebug.h"
#include "base/zpStringUtils.h"
#include "base/zvFileUtils.h"
#include "base/zvLog.h"
#include "platform/winDialogs.h"
#include "platform/winShell.h"
#include "platform/winUser.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <string_view>
#include <unistd.h>

namespace {

// The system's own list, then the Linux shells and tools of the same kind: shells, privilege
// changes, file removal and copying, disk tools, schedulers and network transfers; then the
// wrappers that run a program named in their arguments and the interpreters that run code given
// to them, through which a show could walk around the rest (any "python..." counts as well).
constexpr std::u16string_view kProhibitedWords[] = {
    u">",
    u"at",
    u"attrib",
    u"call",
    u"cmd",
    u"command",
    u"copy",
    u"del",
    u"deltree",
    u"erase",
    u"for",
    u"format",
    u"fdisk",
    u"runonce",
    u"move",
    u"net",
    u"runas",
    u"net1",
    u"ren",
    u"rename",
    u"replace",
    u"rmdir",
    u"rd",
    u"recover",
    u"regedit",
    u"rundll",
    u"qstart",
    u"start",
    u"sys",
    u"type",
    u"xcopy",
    u"regsrv",
    u"regedt32",
    u"regsvr32",
    u"rcp",
    u"ftp",
    u"tftp",
    // Linux
    u"sh",
    u"bash",
    u"dash",
    u"zsh",
    u"ksh",
    u"csh",
    u"tcsh",
    u"fish",
    u"busybox",
    u"env",
    u"exec",
    u"xargs",
    u"nohup",
    u"setsid",
    u"sudo",
    u"su",
    u"doas",
    u"pkexec",
    u"rm",
    u"mv",
    u"cp",
    u"dd",
    u"shred",
    u"mkfs",
    u"chmod",
    u"chown",
    u"crontab",
    u"batch",
    u"systemd-run",
    u"scp",
    u"sftp",
    u"ssh",
    u"nc",
    u"ncat",
    u"socat",
    u"telnet",
    u"curl",
    u"wget",
    // wrappers
    u"nice",
    u"timeout",
    u"script",
    u"stdbuf",
    u"chrt",
    u"ionice",
    u"taskset",
    u"flock",
    u"find",
    u"gdb",
    u"strace",
    u"watch",
    // interpreters
    u"perl",
    u"ruby",
    u"node",
    u"php",
    u"lua",
    u"tclsh",
    u"awk",
    u"gawk",
    u"mawk",
    u"rbash",
};
constexpr std::u16string_view kInterpreterPrefix = u"python";

// The length counts the quotes and must be exceeded: "abc" has 5 characters and keeps them, "abcd"
// has 6 and loses them.
constexpr size_t kMinUnquoteLength = 5;

bool IsBlank(char16_t c) {
    return c == u' ' || c == u'\t';
}

// One surrounding pair of double quotes goes, when the text is long enough to be a name.
WideString Unquote(const WideString& text) {
    if (text.size() > kMinUnquoteLength && text.front() == u'"' && text.back() == u'"')
        return text.substr(1, text.size() - 2);
    return text;
}

WideString Quoted(const WideString& text) {
    return u"\"" + text + u"\"";
}

intptr_t Open(win::HWND window, const WideString& file, const WideString& folder, const WideString& parameters) {
    return ShellOpen(window, u"", file, win::SW_SHOW, folder, parameters);
}

// A file that names its interpreter on its first line.
bool IsScript(const char* path) {
    char head[2] = {};
    // Close-on-exec keeps this descriptor from being inherited by a program that another thread
    // starts meanwhile.
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool script = ::read(fd, head, 2) == 2 && head[0] == '#' && head[1] == '!';
    ::close(fd);
    return script;
}

// Only these two results make Launch try again. Any other failure means the file was reached, or
// at least not reported missing, and ends the attempts.
bool IsNotFound(intptr_t result) {
    return result == win::SE_ERR_FNF || result == win::SE_ERR_PNF;
}

// Tries the command as cut first. With parameters there is one more attempt, with the outer quotes
// taken off both parts; without them the file is looked for in the program folder, first by its
// bare name and then by its whole relative path.
void Launch(const TLaunchCommand& command, const WideString& programFolder, win::HWND window) {
    if (!IsNotFound(Open(window, command.File, u"", command.Parameters)))
        return;
    if (!command.Parameters.empty()) {
        Open(window, Unquote(command.File), u"", Unquote(command.Parameters));
        return;
    }
    const WideString file = Unquote(command.File);
    if (!IsNotFound(Open(window, ExtractFileName(file), programFolder, u"")))
        return;
    WideString folder = programFolder;
    // A folder of up to three characters, such as the drive root C:\, keeps its ending, since the
    // separator is part of its meaning there.
    if (folder.size() > 3)
        folder = ExcludeTrailingBackslash(folder);
    Open(window, folder + u"/" + file, u"", u"");
}

} // namespace

std::vector<WideString> SplitCommands(const WideString& text) {
    std::vector<WideString> commands;
    // A text without a comma comes back whole and untrimmed; CutCommand trims both of its parts
    // itself.
    if (text.find(u',') == WideString::npos) {
        commands.push_back(text);
        return commands;
    }
    bool quoted = false;
    size_t start = 0;
    // The loop runs one step past the last character so that the final command is closed like the
    // others. For example, a.exe, "b,c.exe" gives a.exe and "b,c.exe". Two commas in a row give an
    // empty command, which LaunchCommands skips because its file is empty.
    for (size_t i = 0; i <= text.size(); ++i) {
        if (i < text.size() && text[i] == u'"')
            quoted = !quoted;
        if (i == text.size() || (text[i] == u',' && !quoted)) {
            commands.push_back(TrimSpaces(std::u16string_view(text).substr(start, i - start)));
            start = i + 1;
        }
    }
    return commands;
}

// Quotes are dropped while cutting and put back around each whole part. For example, "my app.exe"
// -a "b c" gives the file "my app.exe" and the parameters "-a b c", quoted as one; Launch removes
// those outer quotes on its second attempt.
TLaunchCommand CutCommand(const WideString& command) {
    const bool startsQuoted = !command.empty() && command[0] == u'"';
    const char16_t cutAt = startsQuoted ? u'"' : u' ';
    // The search starts at index 1 to pass over the opening quote, or a leading blank. If nothing
    // is found, the whole command is the file.
    size_t cut = command.size() > 1 ? command.find(cutAt, 1) : WideString::npos;
    if (cut == WideString::npos)
        cut = command.size();
    WideString file, parameters;
    for (size_t i = 0; i < cut; ++i)
        if (command[i] != u'"')
            file += command[i];
    bool quotedParameters = false;
    for (size_t i = cut + 1; i < command.size(); ++i) {
        if (command[i] == u'"')
            quotedParameters = true;
        else
            parameters += command[i];
    }
    TLaunchCommand result{TrimSpaces(file), TrimSpaces(parameters)};
    if (startsQuoted)
        result.File = Quoted(result.File);
    if (quotedParameters)
        result.Parameters = Quoted(result.Parameters);
    return result;
}

// Reduces the command step by step. For example, "C:\My Tools\Format.com" c: loses its quotes and
// becomes C:\My_Tools\Format.com c:, the first word in lower case is c:\my_tools\format.com, and
// without folder and extension it is format.
WideString CommandWord(const WideString& command) {
    if (command.find(u'>') != WideString::npos)
        return u">";
    WideString cleaned;
    bool quoted = false;
    for (char16_t c : command) {
        if (c == u'"')
            quoted = !quoted;
        if (c == u'"' || c == u'@' || c == u'|')
            continue;
        // A blank inside quotes becomes an underscore so that a quoted path stays one word in the
        // loop below.
        cleaned += quoted && IsBlank(c) ? u'_' : c;
    }
    size_t i = 0;
    while (i < cleaned.size() && IsBlank(cleaned[i]))
        ++i;
    WideString word;
    for (; i < cleaned.size() && !IsBlank(cleaned[i]); ++i)
        word += cleaned[i] >= u'A' && cleaned[i] <= u'Z' ? char16_t(cleaned[i] + 32) : cleaned[i];
    if (word.empty())
        return word;
    for (char16_t delimiter : {u'\\', u'/'})
        if (const size_t last = word.rfind(delimiter); last != WideString::npos)
            word.erase(0, last + 1);
    // The folders have to be gone before this cut, or a dot in a folder name, as in /opt/v1.2/rm,
    // would end the word too early.
    if (const size_t dot = word.find(u'.'); dot != WideString::npos)
        word.erase(dot);
    return word;
}

bool IsCommandAllowed(const WideString& command) {
    // CommandWord lowers only A to Z, so LowerCase takes care of other letters. Apart from the
    // python prefix, whole words are compared: format is refused, formatter is not. A redirected
    // command arrives as ">", which is itself on the list.
    const WideString word = LowerCase(std::u16string_view(CommandWord(command)));
    return !word.starts_with(kInterpreterPrefix) &&
           std::find(std::begin(kProhibitedWords), std::end(kProhibitedWords), word) == std::end(kProhibitedWords);
}

bool IsProgramAllowed(const std::vector<std::string>& argv) {
    if (argv.empty())
        return false;
    char real[PATH_MAX];
    // A path that cannot be resolved is refused. The name checked below is that of the resolved
    // file, so a link with another name changes nothing.
    if (!::realpath(argv[0].c_str(), real) || IsScript(real))
        return false;
    // The real file's name and every further word pass the list (quoted, so that a blank inside
    // a word stays part of it).
    if (!IsCommandAllowed(Quoted(OSTextToWide(real))))
        return false;
    // Each argument is reduced as if it were a command, so docs/format.txt counts as format and
    // refuses the program.
    return std::all_of(argv.begin() + 1, argv.end(),
                       [](const std::string& word) { return IsCommandAllowed(Quoted(OSTextToWide(word))); });
}

bool TProgramGate::Allows(win::HWND owner, const std::vector<std::string>& argv) {
    if (FScreenSaver()) {
        WriteLogLine("A screen saver runs no programs");
        return false;
    }
    if (!IsProgramAllowed(argv)) {
        win::MessageBoxW(owner, kProhibitedCommandText, u"", MB_OK);
        return false;
    }
    // The list above is applied on every call, even after a Yes, and a refusal there leaves the
    // question unasked. No is the default button, and any result but IDYES is kept as a No.
    if (!FAnswer) {
        WideString line;
        for (const std::string& word : argv)
            line += (line.empty() ? u"" : u" ") + OSTextToWide(word);
        FAnswer = win::MessageBoxW(owner, WideString(kRunProgramText) + u"\n\n" + line, u"",
                                   win::MB_YESNO | win::MB_ICONQUESTION | win::MB_DEFBUTTON2) == win::IDYES;
    }
    return *FAnswer;
}

intptr_t ShellOpen(win::HWND window, const WideString& verb, const WideString& file, int show, const WideString& folder,
                   const WideString& parameters) {
    const bool topmost = window && (win::GetWindowLongW(window, win::GWL_EXSTYLE) & win::WS_EX_TOPMOST) != 0;
    if (topmost)
        win::SetWindowPos(window, win::HWND_NOTOPMOST, 0, 0, 0, 0,
                          win::SWP_NOMOVE | win::SWP_NOSIZE | win::SWP_NOACTIVATE);
    const intptr_t result = win::ShellExecuteW(window, verb, file, parameters, folder, show);
    // Results up to 32 are the shell's failures. After a success the window stays out of the
    // topmost band; after a failure it returns, and Launch's next attempt lowers it again.
    if (result <= 32 && topmost)
        win::SetWindowPos(window, win::HWND_TOPMOST, 0, 0, 0, 0, win::SWP_NOMOVE | win::SWP_NOSIZE);
    return result;
}

void LaunchCommands(const WideString& text, const WideString& programFolder, win::HWND window) {
    if (text.empty())
        return;
    const std::vector<WideString> commands = SplitCommands(text);
    // All commands are checked before the first one starts, so a prohibited one at the end also
    // stops those ahead of it.
    if (!std::all_of(commands.begin(), commands.end(), IsCommandAllowed)) {
        win::MessageBoxW(window, kProhibitedCommandText, u"", MB_OK);
        return;
    }
    for (const WideString& command : commands)
        if (TLaunchCommand cut = CutCommand(command); !cut.File.empty())
            Launch(cut, programFolder, window);
}

void RunFile(TZvForm* form, const WideString& text, const WideString& programFolder) {
    auto* controller = form ? dynamic_cast<TWinFormController*>(form->Controller()) : nullptr;
    win::HWND window = controller && controller->HandleAllocated() ? controller->Handle() : nullptr;
    // Draws the title bar as inactive without changing which window is active. With no allocated
    // window the text still runs, with a null owner.
    if (window)
        win::SendMessageW(window, win::WM_NCACTIVATE, 0, 0);
    LaunchCommands(text, programFolder, window);
}
