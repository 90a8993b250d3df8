/*
 * Decides what an open request means and starts the matching process. ShellExecuteW sorts
 * addresses from paths; OpenPath resolves a path and tells programs from documents; StartProgram
 * asks the gate before a program runs. Everything that is started passes through Spawn, which
 * calls the hook if one is set and posix_spawnp otherwise. Hook and gate are shared by all threads
 * and are copied under the lock, then called without it, so that they may themselves set a new
 * one.
 */
#include "platform/winShell.h"

#include "base/zvCommandLine.h"
#include "base/zvLog.h"
#include "base/zvStrings.h"

#include <cctype>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace win {

namespace {

std::mutex gHookLock;
TSpawnHook gSpawnHook;
TProgramGate gProgramGate;

bool PosixSpawn(const TSpawnRequest& request) {
    std::vector<char*> argv;
    for (const std::string& arg : request.Argv)
        argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Changes the folder in the child alone; this process keeps its own.
    if (!request.Folder.empty())
        posix_spawn_file_actions_addchdir_np(&actions, request.Folder.c_str());
    pid_t pid = 0;
    // The error is the return value and not errno. A name without a slash, such as xdg-open, is
    // looked up in PATH.
    const int error = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (error != 0) {
        WriteLogLine("Shell: cannot start " + request.Argv[0] + ": " + std::strerror(error));
        return false;
    }
    // Reaps the child so that it leaves no zombie behind.
    std::thread([pid] { waitpid(pid, nullptr, 0); }).detach();
    // Says that the process was started, not how it ended.
    return true;
}

bool Spawn(const TSpawnRequest& request) {
    TSpawnHook hook;
    {
        std::lock_guard lock(gHookLock);
        hook = gSpawnHook;
    }
    return hook ? hook(request) : PosixSpawn(request);
}

// The scheme of an address ("http" of "http://..."), lower case; empty for a path (a drive
// letter "C:" is no scheme).
std::string AddressScheme(const std::string& file) {
    const size_t colon = file.find(':');
    // A colon at position 1 is a drive letter, as in "C:", and one at 0 has no name before it.
    // "mailto:" has it at 6 and goes on.
    if (colon == std::string::npos || colon < 2 || !std::isalpha(uint8_t(file[0])))
        return {};
    // Any other character before the colon makes it a path: "a/b:c" has a slash there and "my
    // file: x" a space.
    for (size_t i = 1; i < colon; ++i)
        if (!std::isalnum(uint8_t(file[i])) && file[i] != '+' && file[i] != '-' && file[i] != '.')
            return {};
    // Lower case lets "HTTP:" match the comparison in ShellExecuteW.
    std::string scheme = file.substr(0, colon);
    for (char& c : scheme)
        c = char(std::tolower(uint8_t(c)));
    return scheme;
}

bool IsProgramFile(const std::filesystem::path& path) {
    struct stat info {};
    // The test for a regular file is needed because folders usually carry the execute permission
    // too. Links are followed.
    return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && access(path.c_str(), X_OK) == 0;
}

// The path of a bare program name found in PATH; empty when it is none.
std::string FindOnSearchPath(const std::string& name) {
    const char* searchPath = std::getenv("PATH");
    // Used when the environment has no PATH at all; a PATH that is set but empty finds nothing.
    std::string_view rest = searchPath ? searchPath : "/usr/bin:/bin";
    while (!rest.empty()) {
        const size_t colon = rest.find(':');
        const std::string_view folder = rest.substr(0, colon);
        const std::filesystem::path path = std::filesystem::path(folder) / name;
        // Empty entries, which traditionally stand for the current folder, are passed over.
        if (!folder.empty() && IsProgramFile(path))
            return path.string();
        rest = colon == std::string_view::npos ? std::string_view() : rest.substr(colon + 1);
    }
    return {};
}

std::vector<std::string> SplitParameters(const WideString& parameters) {
    TRef<TStringList> words = MakeRef<TStringList>();
    SplitCommandLine(parameters, words.get());
    std::vector<std::string> args;
    for (int32_t i = 0; i < words->Count(); ++i)
        args.push_back(WideToOSText(words->Get(i)));
    return args;
}

intptr_t Started(bool started) {
    return started ? kShellSuccess : SE_ERR_ACCESSDENIED;
}

// Starts the program with its parameters as an argument vector, once the gate lets it.
intptr_t StartProgram(HWND owner, const std::string& program, const WideString& parameters, const std::string& folder) {
    // The program becomes argv[0] and the parameters follow it.
    TSpawnRequest request{{program}, folder};
    for (std::string& arg : SplitParameters(parameters))
        request.Argv.push_back(std::move(arg));
    TProgramGate gate;
    {
        std::lock_guard lock(gHookLock);
        gate = gProgramGate;
    }
    // The gate sees the very argument vector that Spawn gets afterwards. A refusal looks to the
    // caller like a failed start.
    if (gate && !gate(owner, request.Argv)) {
        WriteLogLine("Shell: the program was not started: " + program);
        return SE_ERR_ACCESSDENIED;
    }
    return Started(Spawn(request));
}

intptr_t OpenPath(HWND owner, std::string file, const WideString& parameters, const std::string& folder) {
    // Paths written with backslashes are accepted: "docs\a.txt" becomes "docs/a.txt".
    for (char& c : file)
        if (c == '\\')
            c = '/';
    const std::filesystem::path base = folder.empty() ? std::filesystem::current_path() : std::filesystem::path(folder);
    // An absolute file replaces the base altogether; a relative one is appended to it.
    const std::filesystem::path path = base / file;
    std::error_code error;
    if (!std::filesystem::exists(path, error)) {
        // The search path comes second to a file of that name in the folder, and only for a bare
        // name. A name with a leading dash is not searched for.
        const std::string found =
            file.find('/') == std::string::npos && !file.starts_with("-") ? FindOnSearchPath(file) : std::string();
        if (!found.empty())
            return StartProgram(owner, found, parameters, folder);
        // For a missing "/a/b.txt" the answer is SE_ERR_FNF if "/a" exists and SE_ERR_PNF if it
        // does not.
        return std::filesystem::exists(path.parent_path(), error) ? SE_ERR_FNF : SE_ERR_PNF;
    }
    // An absolute path starts with a slash, so xdg-open cannot take a file name with a leading
    // dash for an option.
    const std::string absolute = std::filesystem::absolute(path, error).lexically_normal().string();
    if (IsProgramFile(absolute))
        return StartProgram(owner, absolute, parameters, folder);
    // A document gets no parameters; they are used for programs only.
    return Started(Spawn({{"xdg-open", absolute}, folder}));
}

} // namespace

TSpawnHook SetSpawnHook(TSpawnHook hook) {
    std::lock_guard lock(gHookLock);
    // Handing back the old hook lets a caller put it in place again later.
    return std::exchange(gSpawnHook, std::move(hook));
}

TProgramGate SetProgramGate(TProgramGate gate) {
    std::lock_guard lock(gHookLock);
    return std::exchange(gProgramGate, std::move(gate));
}

intptr_t ShellExecuteW(HWND window, const WideString&, const WideString& file, const WideString& parameters,
                       const WideString& folder, int) {
    const std::string text = WideToOSText(file);
    if (text.empty())
        return SE_ERR_FNF;
    const std::string scheme = AddressScheme(text);
    // These go out exactly as given; parameters and folder play no part.
    if (scheme == "http" || scheme == "https" || scheme == "mailto")
        return Started(Spawn({{"xdg-open", text}, {}}));
    if (!scheme.empty()) {
        WriteLogLine("Shell: refused the address " + text);
        return SE_ERR_ACCESSDENIED;
    }
    return OpenPath(window, text, parameters, WideToOSText(folder));
}

} // namespace win
