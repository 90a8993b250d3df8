/*
 * Resolves relative paths and folder tokens, finds the special folders, and reads folder entries
 * through the file gate. Special folders come from environment variables with fixed fallbacks, and
 * TokenFolder maps names such as "%TEMP%" onto them for ExpandFolderTokens. Relative paths start
 * from a given base, the program folder or the current folder. GetFileParams and EnumFolder turn
 * the gate's search data into TFileParams, and ReparseTarget lets both retry at a link's target
 * when access is denied. Each search handle they open is closed again by the function that opened
 * it.
 */
#include "base/zvFolders.h"

#include "base/winError.h"
#include "base/zpExceptions.h"
#include "base/zpSysInfo.h"
#include "base/zvCaseFolding.h"

#include <ctime>

namespace {

// File times count 100-nanosecond ticks from 1601; this is the tick count at the start of 1970.
constexpr int64_t kFileTimeUnixEpoch = 116444736000000000LL;
constexpr int64_t kFileTimeTicksPerSecond = 10000000;
// These limits fit the tokens in TokenFolder, from "%TEMP%" with 6 characters to "%LOCALAPPDATA%"
// with 14. A shorter or longer token added there needs them changed.
constexpr size_t kMinTokenTail = 5;    // characters after a token's first "%"
constexpr size_t kMaxTokenLength = 14; // both "%" included

bool StartsWithParentGroup(std::u16string_view path) {
    return path.size() >= 3 && path[0] == u'.' && path[1] == u'.' && IsPathDelimiter(path[2]);
}

// The value of an environment variable (names without case), empty when it is not set.
WideString Environment(std::u16string_view name) {
    WideString reference = u"%" + WideString(name) + u"%";
    WideString value = ExpandEnvironment(reference);
    // A reference that comes back unchanged is taken as a variable that is not set.
    return value == reference ? WideString() : value;
}

WideString HomeSubfolder(std::u16string_view variable, std::u16string_view fallback) {
    WideString value = Environment(variable);
    if (!value.empty())
        return value;
    WideString home = Environment(u"HOME");
    return home.empty() ? WideString() : CombinePath(home, WideString(fallback));
}

TSystemTime LocalTimeOf(int64_t fileTime) {
    int64_t sinceEpoch = fileTime - kFileTimeUnixEpoch;
    // The remainder is in ticks, and 10000 ticks make a millisecond: 15000000 ticks after the
    // epoch give second 1 and 500 milliseconds.
    return LocalSystemTime(time_t(sinceEpoch / kFileTimeTicksPerSecond),
                           uint16_t(sinceEpoch % kFileTimeTicksPerSecond / 10000));
}

TFileParams ParamsOf(const win::TWin32FindData& data) {
    TFileParams params;
    params.Name = data.FileName;
    size_t dot = data.FileName.find_last_of(u'.');
    // Follows the 1-based convention of ExtensionPos: "a.txt" gives 2, and a name without a dot
    // gives its length plus 1.
    params.ExtensionPos = int32_t(dot == WideString::npos ? data.FileName.size() + 1 : dot + 1);
    params.ShortName = data.AlternateFileName.empty() ? data.FileName : data.AlternateFileName;
    params.Attributes = uint16_t(data.FileAttributes);
    params.Directory = data.FileAttributes & win::FILE_ATTRIBUTE_DIRECTORY;
    params.Size = params.Directory ? 0 : data.FileSize;
    params.CreationTime = LocalTimeOf(data.CreationTime);
    params.LastAccessTime = LocalTimeOf(data.LastAccessTime);
    params.LastWriteTime = LocalTimeOf(data.LastWriteTime);
    return params;
}

bool IsDotEntry(const WideString& name) {
    return name == u"." || name == u"..";
}

[[noreturn]] void RaiseFolderError(uint32_t code) {
    if (code == win::ERROR_PATH_NOT_FOUND)
        throw EFolderNotFound(code);
    if (code == win::ERROR_ACCESS_DENIED)
        throw EFolderAccessDenied(code);
    throw EFolderError(code);
}

// The folder for an upper-case token, or False when the token names none.
bool TokenFolder(const WideString& token, WideString& folder) {
    // Each folder is requested with its trailing separator, which is why ExpandFolderTokens also
    // replaces a separator that follows the token.
    if (token == u"%APPDATA%")
        folder = AppDataFolder(kAppDataRoaming, true);
    else if (token == u"%LOCALAPPDATA%")
        folder = AppDataFolder(kAppDataLocal, true);
    else if (token == u"%PROGRAMDATA%")
        folder = AppDataFolder(kAppDataCommon, true);
    else if (token == u"%SYSTEMROOT%")
        folder = SystemRootFolder(true);
    else if (token == u"%TEMP%")
        folder = GetTempFolder(true);
    else
        return false;
    return true;
}

WideString AsciiUpper(WideString text) {
    // Changes ASCII letters only, which is enough for matching the token names and keeps the
    // length.
    for (char16_t& c : text)
        if (c >= u'a' && c <= u'z')
            c = char16_t(c - u'a' + u'A');
    return text;
}

} // namespace

// ---- paths

void SetTrailingBackslash(WideString& path, bool withBackslash) {
    // An empty path stays empty; IncludeTrailingBackslash would turn it into "\".
    if (!path.empty())
        path = withBackslash ? IncludeTrailingBackslash(path) : ExcludeTrailingBackslash(path);
}

WideString ExtractLastName(const WideString& path) {
    return ExtractFileName(path);
}

WideString ExtractParentFolder(const WideString& path, bool withBackslash) {
    return ExtractFilePath(path, withBackslash);
}

WideString ExpandRelativePath(const WideString& baseFolder, const WideString& path) {
    // A leading "/" marks an absolute path, but a single leading "\" does not: that one is skipped
    // below and the rest is joined to the base.
    if (DrivePartLength(path) > 0 || (!path.empty() && path[0] == u'/'))
        return path;
    size_t pos = 0;
    int groups = 0;
    while (StartsWithParentGroup(std::u16string_view(path).substr(pos))) {
        pos += 3;
        ++groups;
    }
    if (pos < path.size() && IsPathDelimiter(path[pos]))
        ++pos;
    WideString base = baseFolder;
    // Each parent group takes one folder off the base, until the base is empty. Base "C:\a\b\"
    // with "..\x.txt" becomes "C:\a\" and then "C:\a\x.txt".
    for (int i = 0; i < groups && !base.empty(); ++i)
        base = ExtractFilePath(ExcludeTrailingBackslash(base), true);
    WideString rest = path.substr(pos);
    if (rest.empty())
        return ExcludeTrailingBackslash(base);
    return CombinePath(base, rest);
}

WideString ExpandProgramPath(const WideString& path) {
    return ExpandRelativePath(ProgramFolder(), path);
}

WideString ResolveRelativePath(const WideString& path, bool againstProgramFolder) {
    return ExpandRelativePath(againstProgramFolder ? ProgramFolder() : GetCurrentDir(true), path);
}

bool NextPercentToken(const WideString& text, int& position, WideString& token, bool fold) {
    // Positions are 1-based, and values below 1 count as 1. In "a%TEMP%b" from 1 the signs are at
    // indexes 1 and 6, so the token is "%TEMP%" and position becomes 8, the "b". Without a
    // complete pair, position becomes length + 1 and the token is left untouched.
    size_t from = size_t(std::max(position, 1) - 1);
    size_t first = from < text.size() ? text.find(u'%', from) : WideString::npos;
    size_t second = first == WideString::npos ? WideString::npos : text.find(u'%', first + 1);
    if (second == WideString::npos) {
        position = int(text.size()) + 1;
        return false;
    }
    token = text.substr(first, second - first + 1);
    if (fold)
        token = CaseFold(token);
    position = int(second) + 2;
    return true;
}

// ---- libraries

win::HMODULE LoadDll(std::u16string_view name) {
    return LoadLibraryExeDir(name);
}

win::FARPROC GetDllProc(win::HMODULE module, const char* name) {
    return win::GetProcAddress(module, name);
}

bool FreeDll(win::HMODULE module) {
    return win::FreeLibrary(module);
}

// ---- special folders and tokens

WideString ShellFolder(int csidl) {
    switch (csidl) {
    case CSIDL_APPDATA:
        return HomeSubfolder(u"XDG_CONFIG_HOME", u".config");
    case CSIDL_LOCAL_APPDATA:
        return HomeSubfolder(u"XDG_DATA_HOME", u".local/share");
    case CSIDL_COMMON_APPDATA:
        return u"/var/lib";
    default:
        return {};
    }
}

WideString SystemRootFolder(bool withBackslash) {
    // ShellFolder has no case for this identifier and answers empty, so the environment variable
    // decides, then the fixed path.
    WideString folder = ShellFolder(CSIDL_WINDOWS);
    if (folder.empty())
        folder = Environment(u"SYSTEMROOT");
    if (folder.empty())
        folder = u"C:\\Windows";
    SetTrailingBackslash(folder, withBackslash);
    return folder;
}

WideString AppDataFolder(int kind, bool withBackslash) {
    // The kind is the index here, so the order must match the kAppData constants. A kind outside 0
    // to 2, or an empty shell folder, falls back to APPDATA, and the result can still be empty.
    static const int kFolders[] = {CSIDL_COMMON_APPDATA, CSIDL_LOCAL_APPDATA, CSIDL_APPDATA};
    WideString folder = kind >= 0 && kind <= 2 ? ShellFolder(kFolders[kind]) : WideString();
    if (folder.empty())
        folder = Environment(u"APPDATA");
    SetTrailingBackslash(folder, withBackslash);
    return folder;
}

WideString GetTempFolder(bool withBackslash) {
    WideString folder;
    // The first variable that names an existing folder wins, so a stale TMP does not hide a usable
    // TEMP.
    for (const WideString& candidate : {Environment(u"TMP"), Environment(u"TEMP"), Environment(u"TMPDIR")})
        if (!candidate.empty() && DirectoryExists(candidate)) {
            folder = candidate;
            break;
        }
    if (folder.empty() && DirectoryExists(u"/tmp"))
        folder = u"/tmp";
    if (folder.empty()) {
        WideString programTemp = ProgramFolder() + u"TEMP";
        // The last resort creates a TEMP folder beside the program, or uses the program folder
        // itself when that fails.
        folder = ForceDirectories(programTemp) ? programTemp : ProgramFolder();
    }
    SetTrailingBackslash(folder, withBackslash);
    return folder;
}

bool ExpandFolderTokens(WideString& path, bool atStart) {
    bool replaced = false;
    size_t pos = 0;
    while (pos < path.size()) {
        size_t open = path.find(u'%', pos);
        // With atStart, a token counts only at index 0, and the loop ends after one attempt.
        if (open == WideString::npos || (atStart && open != 0))
            break;
        size_t close = path.size() - open > kMinTokenTail ? path.find(u'%', open + 1) : WideString::npos;
        WideString folder;
        if (close != WideString::npos && close - open + 1 <= kMaxTokenLength &&
            TokenFolder(AsciiUpper(path.substr(open, close - open + 1)), folder)) {
            // The inserted folder brings its own separator, so one after the token is swallowed:
            // with "/tmp" as the folder, "%TEMP%\log.txt" becomes "/tmp/log.txt".
            size_t end = close + 1;
            if (end < path.size() && IsPathDelimiter(path[end]))
                ++end;
            path.replace(open, end - open, folder);
            replaced = true;
            // Continues behind the inserted text, so percent signs inside a folder name are not
            // expanded again.
            pos = open + folder.size();
        } else {
            // Moves by one character only, so a closing sign can still open the next token: in
            // "50%%TEMP%" the pair "%%" fails and "%TEMP%" is then found.
            pos = open + 1;
        }
        if (atStart)
            break;
    }
    return replaced;
}

// ---- enumeration

bool ReparseTarget(const WideString& path, WideString& target, bool& isJunction) {
    TFileAPI& api = FileAPI();
    uint32_t attributes = api.GetFileAttributes(path);
    if (attributes == win::INVALID_FILE_ATTRIBUTES || !(attributes & win::FILE_ATTRIBUTE_REPARSE_POINT))
        return false;
    uint32_t tag = 0;
    WideString link;
    if (!api.GetReparsePoint(ExcludeTrailingBackslash(path), link, tag))
        return false;
    // Other kinds of reparse point are not links to follow. The output arguments are written only
    // after this test.
    if (tag != win::IO_REPARSE_TAG_MOUNT_POINT && tag != win::IO_REPARSE_TAG_SYMLINK)
        return false;
    isJunction = tag == win::IO_REPARSE_TAG_MOUNT_POINT;
    // A relative link is relative to the folder that holds it.
    bool relative = DrivePartLength(link) == 0 && !(link.size() > 0 && IsPathDelimiter(link[0]));
    target = relative ? CombinePath(ExtractFilePath(ExcludeTrailingBackslash(path), true), link) : link;
    return true;
}

bool GetFileParams(const WideString& path, TFileParams& params) {
    TFileAPI& api = FileAPI();
    win::TWin32FindData data;
    win::HANDLE search = api.FindFirstFile(path, data);
    WideString target;
    bool isJunction = false;
    // A link that denies access is retried at its target, and the entry found there supplies the
    // parameters.
    if (search == win::INVALID_HANDLE_VALUE && win::GetLastError() == win::ERROR_ACCESS_DENIED &&
        ReparseTarget(path, target, isJunction))
        search = api.FindFirstFile(target, data);
    if (search == win::INVALID_HANDLE_VALUE)
        return false;
    bool found = false;
    do
        found = !IsDotEntry(data.FileName);
    while (!found && api.FindNextFile(search, data));
    if (found)
        params = ParamsOf(data);
    api.FindClose(search);
    return found;
}

int EnumFolder(void* data, const WideString& folder, const WideString& mask, TEnumFolderCallback callback) {
    TFileAPI& api = FileAPI();
    win::TWin32FindData entry;
    win::HANDLE search = api.FindFirstFile(CombinePath(folder, mask), entry);
    if (search == win::INVALID_HANDLE_VALUE) {
        // Saved at once, because the calls made by ReparseTarget can change the thread's last
        // error.
        uint32_t error = win::GetLastError();
        if (error == win::ERROR_FILE_NOT_FOUND)
            return 0;
        WideString target;
        bool isJunction = false;
        if (error == win::ERROR_ACCESS_DENIED && ReparseTarget(folder, target, isJunction))
            return EnumFolder(data, target, mask, callback);
        RaiseFolderError(error);
    }
    int count = 0;
    bool stop = false;
    try {
        do {
            // "continue" in a do-while loop goes to its condition, so a skipped entry still
            // advances the search.
            if (IsDotEntry(entry.FileName))
                continue;
            // Without a callback every entry counts. Otherwise the callback receives the number
            // counted so far and its result decides whether this entry counts, even when it also
            // sets stop.
            if (!callback || callback(data, count, ParamsOf(entry), stop))
                ++count;
        } while (!stop && api.FindNextFile(search, entry));
        // FindNextFile returns false both at the end and on an error, and the code tells them
        // apart. After a stop it is ignored, since no search call ended the loop.
        uint32_t error = win::GetLastError();
        if (!stop && error != win::ERROR_SUCCESS && error != win::ERROR_NO_MORE_FILES)
            RaiseFolderError(error);
    } catch (...) {
        // The callback may throw, so the search is closed before the exception goes on to the
        // caller.
        api.FindClose(search);
        throw;
    }
    api.FindClose(search);
    return count;
}
