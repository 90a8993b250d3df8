/*
 * Carries out Windows-style file calls through POSIX ones, behind a gate object that can be
 * swapped. Methods that take a path first turn it into a native one, with the long-path prefix
 * dropped, backslashes turned and letter case matched against the disk, and then make the system
 * call. Helpers translate errno into the last error, so they must run while errno still belongs to
 * the failed call. File and folder handles are plain descriptors closed by CloseHandle, while
 * search handles are pointers to a TSearch and go to FindNextFile and FindClose. InitFileAPI must
 * run before FileAPI is used.
 */
#include "base/zvFileAPI.h"

#include "base/winError.h"
#include "base/zpAssertions.h"
#include "base/zpLibrary.h"
#include "base/zvCaseFolding.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <memory>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Owned here: created by InitFileAPI and freed by DoneFileAPI. gGate only points at the gate in
// use, which may be this one or one installed from outside.
TFileAPI* gDefaultGate = nullptr;
TFileAPI* gGate = nullptr;

constexpr size_t kMaxShortPath = 260;
constexpr int64_t kFileTimeUnixEpoch = 116444736000000000LL; // 1970-01-01 in 100 ns since 1601
constexpr int64_t kFileTimeTicksPerSecond = 10000000;

bool IsDelimiter(char16_t c) {
    return c == u'\\' || c == u'/';
}

bool StartsWith(const WideString& text, std::u16string_view prefix) {
    return text.size() >= prefix.size() && std::u16string_view(text).substr(0, prefix.size()) == prefix;
}

// Reads errno, so no other system call may come between the failure and this one.
uint32_t Fail() {
    return win::SetLastErrorFromErrno();
}

// ENOENT means a missing file when the folder exists and a missing path when it does not.
uint32_t FailPath(const std::string& nativePath) {
    // errno is tested before the stat below, which can overwrite it. For "a/b" the folder checked
    // is "a", for "/b" it is "/", and for a bare "b" it is the current folder.
    if (errno != ENOENT)
        return Fail();
    size_t slash = nativePath.find_last_of('/');
    std::string parent = slash == std::string::npos ? "." : slash == 0 ? "/" : nativePath.substr(0, slash);
    struct stat st;
    bool folderThere = ::stat(parent.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
    win::SetLastError(folderThere ? win::ERROR_FILE_NOT_FOUND : win::ERROR_PATH_NOT_FOUND);
    return win::GetLastError();
}

// A read or write refused on an open handle lacks the access right, as the system it stands in for says.
uint32_t FailTransfer(win::HANDLE file) {
    // EBADF comes both from a closed descriptor and from one opened without the needed access.
    // fcntl succeeds only on an open descriptor, which tells the two apart; when it fails it
    // leaves EBADF again, so Fail still reports the bad handle.
    if (errno == EBADF && ::fcntl(int(file), F_GETFD) != -1) {
        win::SetLastError(win::ERROR_ACCESS_DENIED);
        return win::ERROR_ACCESS_DENIED;
    }
    return Fail();
}

// Returns true so that a method can clear the last error and give its result in one expression.
bool Succeed() {
    win::SetLastError(win::ERROR_SUCCESS);
    return true;
}

// Compares one UTF-16 unit at a time, so texts of different length are unequal before any folding.
bool SameFolded(std::u16string_view a, std::u16string_view b) {
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (FoldCodePoint(a[i]) != FoldCodePoint(b[i]))
            return false;
    return true;
}

// Wildcard match of a whole name: "*" any run, "?" one character, the rest without case.
bool MatchMask(std::u16string_view mask, std::u16string_view name) {
    // "*.*" is taken here because the loop below would demand a dot, and names without one must
    // match too.
    if (mask == u"*.*" || mask == u"*")
        return true;
    // Only the latest star is remembered: on a mismatch it takes one more character and matching
    // resumes behind it. With "a*b" against "acbb" the star first takes nothing, then "c"; the
    // first "b" matches but the mask ends too early, so the star grows to "cb" and the last "b"
    // completes the match.
    size_t m = 0, n = 0, starM = std::u16string_view::npos, starN = 0;
    while (n < name.size()) {
        if (m < mask.size() && mask[m] == u'*') {
            starM = m++;
            starN = n;
        } else if (m < mask.size() && (mask[m] == u'?' || FoldCodePoint(mask[m]) == FoldCodePoint(name[n]))) {
            ++m;
            ++n;
        } else if (starM != std::u16string_view::npos) {
            m = starM + 1;
            n = ++starN;
        } else {
            return false;
        }
    }
    // The name is used up, so whatever is left of the mask may only be stars, each matching an
    // empty run.
    while (m < mask.size() && mask[m] == u'*')
        ++m;
    return m == mask.size();
}

// The entry of a folder whose name matches without case, or empty.
std::string FindFoldedEntry(const std::string& folder, const std::string& name) {
    // An empty folder arises for the first component of a relative path and means the current
    // folder.
    DIR* dir = ::opendir(folder.empty() ? "." : folder.c_str());
    if (!dir)
        return {};
    WideString wanted = OSTextToWide(name);
    std::string found;
    while (dirent* entry = ::readdir(dir))
        if (SameFolded(OSTextToWide(entry->d_name), wanted)) {
            found = entry->d_name;
            break;
        }
    ::closedir(dir);
    return found;
}

// Resolves the components of a path that are absent as written but present in another case.
std::string ResolveCase(const std::string& path) {
    struct stat st;
    // The common case costs one call. lstat rather than stat lets a link with a missing target
    // count as present.
    if (path.empty() || ::lstat(path.c_str(), &st) == 0)
        return path;
    std::string resolved;
    size_t pos = 0;
    if (path[0] == '/') {
        resolved = "/";
        pos = 1;
    }
    // Turns false at the first component found in no case at all. With only "/data" on disk,
    // "/Data/New.txt" becomes "/data/New.txt": the folder is corrected and the new name keeps its
    // spelling, which matters when the path is about to be created.
    bool exact = true;
    while (pos <= path.size()) {
        size_t end = path.find('/', pos);
        if (end == std::string::npos)
            end = path.size();
        std::string part = path.substr(pos, end - pos);
        if (!part.empty()) {
            std::string candidate = resolved + part;
            if (exact && ::lstat(candidate.c_str(), &st) != 0) {
                std::string other = FindFoldedEntry(resolved, part);
                if (other.empty())
                    exact = false; // the rest stays as written
                else
                    candidate = resolved + other;
            }
            resolved = candidate;
        }
        // Separators are copied only where the path had them, so a trailing slash survives and
        // none is added at the end.
        if (end < path.size())
            resolved += '/';
        pos = end + 1;
    }
    return resolved;
}

// Shifts Unix time to the 1601 base in 100 ns units; nanoseconds below 100 are dropped. One second
// and 500 ns after 1970 gives 116444736000000000 + 10000000 + 5.
int64_t ToFileTime(const timespec& time) {
    return kFileTimeUnixEpoch + int64_t(time.tv_sec) * kFileTimeTicksPerSecond + time.tv_nsec / 100;
}

// Attributes from lstat: links and mount points are reparse points; a folder without its
// owner's write bit is read-only.
uint32_t AttributesOf(const std::string& path, const struct stat& linkStat, dev_t parentDevice) {
    uint32_t attributes = 0;
    struct stat st = linkStat;
    // For a link st becomes the target's data, so a link to a folder carries both the reparse
    // point and the directory bit (0x410). When the target can't be reached, the reparse point bit
    // stands alone.
    if (S_ISLNK(linkStat.st_mode)) {
        attributes |= win::FILE_ATTRIBUTE_REPARSE_POINT;
        if (::stat(path.c_str(), &st) != 0)
            return attributes;
    } else if (S_ISDIR(st.st_mode) && st.st_dev != parentDevice) {
        attributes |= win::FILE_ATTRIBUTE_REPARSE_POINT;
    }
    if (S_ISDIR(st.st_mode))
        attributes |= win::FILE_ATTRIBUTE_DIRECTORY;
    // Taken from linkStat, not st: a link isn't reported read-only, whatever its target's
    // permissions are.
    if (!(linkStat.st_mode & S_IWUSR) && !S_ISLNK(linkStat.st_mode))
        attributes |= win::FILE_ATTRIBUTE_READONLY;
    // NORMAL stands for the absence of other attributes and isn't combined with them.
    return attributes ? attributes : win::FILE_ATTRIBUTE_NORMAL;
}

// The device of the containing folder, which AttributesOf compares with a folder's own to
// recognise a mount point. The root counts as its own parent and so doesn't look like one.
dev_t ParentDevice(const std::string& path) {
    size_t slash = path.find_last_of('/');
    std::string parent = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    struct stat st;
    return ::stat(parent.c_str(), &st) == 0 ? st.st_dev : dev_t(-1);
}

// State of one search between FindFirstFile and FindClose. Dir has to be closed by hand, as the
// struct has no destructor; Device is the searched folder's device, against which its entries are
// compared.
struct TSearch {
    DIR* Dir = nullptr;
    std::string Folder;
    WideString Mask;
    dev_t Device = 0;
};

// Advances the search to the next fitting entry and fills data. The entries "." and ".." aren't
// filtered out, so a caller that descends into folders must skip them.
bool NextMatch(TSearch& search, win::TWin32FindData& data) {
    errno = 0;
    while (dirent* entry = ::readdir(search.Dir)) {
        WideString name = OSTextToWide(entry->d_name);
        if (!MatchMask(search.Mask, name))
            continue;
        std::string path = search.Folder + "/" + entry->d_name;
        struct stat st;
        if (::lstat(path.c_str(), &st) != 0)
            continue; // vanished meanwhile
        // Clears what an earlier call left in data, so that fields not set below hold their
        // defaults.
        data = {};
        data.FileAttributes = AttributesOf(path, st, search.Device);
        data.CreationTime = ToFileTime(st.st_ctim);
        data.LastAccessTime = ToFileTime(st.st_atim);
        data.LastWriteTime = ToFileTime(st.st_mtim);
        data.FileSize = S_ISREG(st.st_mode) ? int64_t(st.st_size) : 0;
        data.FileName = name;
        return Succeed();
    }
    win::SetLastError(errno ? win::ErrorFromErrno(errno) : win::ERROR_NO_MORE_FILES);
    return false;
}

// Reads to the end of the stream instead of asking for the size, since files under /proc commonly
// report a size of zero.
std::string ReadProcFile(const char* name) {
    std::ifstream in(name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// An empty word is quoted too; otherwise it would leave no trace in the joined command line.
WideString QuoteWord(const WideString& word) {
    if (!word.empty() && word.find_first_of(u" \t\"") == WideString::npos)
        return word;
    return u"\"" + word + u"\"";
}

// Gives -1 for an unknown creation mode. Truncation is handed back in truncate instead of being
// requested with O_TRUNC, so that CreateFile can check and lock the file before its content is
// lost.
int OpenFlags(uint32_t access, uint32_t creation, bool& truncate) {
    int flags = O_CLOEXEC;
    bool read = access & win::GENERIC_READ, write = access & win::GENERIC_WRITE;
    flags |= read && write ? O_RDWR : write ? O_WRONLY : O_RDONLY;
    truncate = creation == win::CREATE_ALWAYS || creation == win::TRUNCATE_EXISTING;
    switch (creation) {
    case win::CREATE_NEW:
        // O_EXCL makes the open fail when the name already exists, which is what separates this
        // mode from the next two.
        return flags | O_CREAT | O_EXCL;
    case win::CREATE_ALWAYS:
    case win::OPEN_ALWAYS:
        return flags | O_CREAT;
    case win::OPEN_EXISTING:
    case win::TRUNCATE_EXISTING:
        return flags;
    default:
        return -1;
    }
}

} // namespace

// ---- path forms

WideString TFileAPI::LongPathForm(const WideString& path) {
    // A path of exactly 260 units stays as it is, and one that already has the prefix isn't given
    // a second.
    if (path.size() <= 260 || StartsWith(path, u"\\\\?\\"))
        return path;
    // Dropping one of the two leading separators lets the other follow UNC: "\\server\share"
    // becomes "\\?\UNC\server\share".
    if (path.size() >= 2 && IsDelimiter(path[0]) && IsDelimiter(path[1]))
        return u"\\\\?\\UNC" + path.substr(1);
    return u"\\\\?\\" + path;
}

WideString TFileAPI::RemoveLongPathPrefix(const WideString& text) {
    if (!StartsWith(text, u"\\\\?\\"))
        return text;
    // The reverse of the UNC form: text from index 7 on is "\server\share", and one more backslash
    // in front restores "\\server\share".
    if (text.size() >= 8 && SameFolded(std::u16string_view(text).substr(4, 3), u"UNC") && IsDelimiter(text[7]))
        return u"\\" + text.substr(7);
    return text.substr(4);
}

// Also accepts paths without the prefix, which pass through the removal unchanged. Since each
// backslash turns into a slash, a file whose real name holds a backslash can't be reached this
// way.
std::string TFileAPI::NativePath(const WideString& longPath) {
    WideString path = RemoveLongPathPrefix(longPath);
    for (char16_t& c : path)
        if (c == u'\\')
            c = u'/';
    return ResolveCase(WideToOSText(path));
}

// ---- process

WideString TFileAPI::GetModuleFileName(intptr_t module) {
    if (module != 0) {
        win::SetLastError(win::ERROR_MOD_NOT_FOUND);
        return {};
    }
    char buffer[PATH_MAX];
    ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer);
    if (n < 0) {
        Fail();
        return {};
    }
    // readlink doesn't end its result with a zero, so the length it returned must be used.
    return RemoveLongPathPrefix(OSTextToWide(std::string_view(buffer, size_t(n))));
}

std::vector<WideString> TFileAPI::GetCommandLineWords() {
    std::vector<WideString> words;
    std::string all = ReadProcFile("/proc/self/cmdline");
    // Each word ends in a zero byte, so "a", "" and "b" arrive as a, 0, 0, b, 0. Stepping past
    // each zero keeps the empty word and adds none after the last zero.
    for (size_t pos = 0; pos < all.size();) {
        size_t end = all.find('\0', pos);
        if (end == std::string::npos)
            end = all.size();
        words.push_back(OSTextToWide(std::string_view(all).substr(pos, end - pos)));
        pos = end + 1;
    }
    return words;
}

WideString TFileAPI::GetCommandLine() {
    WideString line;
    // QuoteWord doesn't return an empty text, so the line is empty only before the first word and
    // the separators come out right.
    for (const WideString& word : GetCommandLineWords())
        line += (line.empty() ? u"" : u" ") + QuoteWord(word);
    return line;
}

WideString TFileAPI::GetCurrentDirectory() {
    char buffer[PATH_MAX];
    if (!::getcwd(buffer, sizeof buffer)) {
        Fail();
        return {};
    }
    return RemoveLongPathPrefix(OSTextToWide(buffer));
}

// Changes the directory of the whole process, and with it the meaning of relative paths in later
// calls.
bool TFileAPI::SetCurrentDirectory(const WideString& path) {
    std::string native = Native(path);
    return ::chdir(native.c_str()) == 0 ? Succeed() : (FailPath(native), false);
}

// ---- folder search

win::HANDLE TFileAPI::FindFirstFile(const WideString& pattern, win::TWin32FindData& data) {
    WideString longForm = LongPathForm(pattern);
    size_t split = longForm.find_last_of(u"\\/");
    auto search = std::make_unique<TSearch>();
    // Splits at the last separator of either kind: "docs\*.txt" searches "docs" for "*.txt", a
    // pattern without a separator searches the current folder, and "\*.txt" searches the root.
    search->Mask = split == WideString::npos ? longForm : longForm.substr(split + 1);
    WideString folder = split == WideString::npos ? u"." : split == 0 ? u"/" : longForm.substr(0, split);
    search->Folder = NativePath(folder);
    search->Dir = ::opendir(search->Folder.c_str());
    if (!search->Dir) {
        if (errno == ENOENT || errno == ENOTDIR)
            win::SetLastError(win::ERROR_PATH_NOT_FOUND);
        else
            Fail();
        return win::INVALID_HANDLE_VALUE;
    }
    struct stat st;
    search->Device = ::fstat(::dirfd(search->Dir), &st) == 0 ? st.st_dev : 0;
    if (!NextMatch(*search, data)) {
        ::closedir(search->Dir);
        // Running out of entries before the first match means that nothing fits, which is reported
        // differently from the end of a search that had results.
        if (win::GetLastError() == win::ERROR_NO_MORE_FILES)
            win::SetLastError(win::ERROR_FILE_NOT_FOUND);
        return win::INVALID_HANDLE_VALUE;
    }
    // Ownership passes to the caller as a pointer in the handle. FindClose must take it back;
    // CloseHandle would treat the number as a descriptor.
    return reinterpret_cast<win::HANDLE>(search.release());
}

bool TFileAPI::FindNextFile(win::HANDLE search, win::TWin32FindData& data) {
    if (search == win::INVALID_HANDLE_VALUE || search == 0) {
        win::SetLastError(win::ERROR_INVALID_HANDLE);
        return false;
    }
    return NextMatch(*reinterpret_cast<TSearch*>(search), data);
}

bool TFileAPI::FindClose(win::HANDLE search) {
    if (search == win::INVALID_HANDLE_VALUE || search == 0) {
        win::SetLastError(win::ERROR_INVALID_HANDLE);
        return false;
    }
    // The handle is invalid after this call, as both the directory stream and the state are freed.
    auto* state = reinterpret_cast<TSearch*>(search);
    ::closedir(state->Dir);
    delete state;
    return Succeed();
}

// ---- attributes and folders

uint32_t TFileAPI::GetFileAttributes(const WideString& path) {
    std::string native = Native(path);
    struct stat st;
    if (::lstat(native.c_str(), &st) != 0) {
        FailPath(native);
        return win::INVALID_FILE_ATTRIBUTES;
    }
    Succeed();
    return AttributesOf(native, st, ParentDevice(native));
}

bool TFileAPI::SetFileAttributes(const WideString& path, uint32_t attributes) {
    std::string native = Native(path);
    struct stat st;
    if (::stat(native.c_str(), &st) != 0)
        return FailPath(native), false;
    mode_t mode = st.st_mode & 07777;
    // Setting read-only removes the write right of owner, group and others, but clearing it
    // returns only the owner's: 0666 becomes 0444 and then 0644. The other attribute bits have no
    // effect here, and for a link the target is changed, since stat and chmod follow it.
    mode = attributes & win::FILE_ATTRIBUTE_READONLY ? mode & ~mode_t(S_IWUSR | S_IWGRP | S_IWOTH) : mode | S_IWUSR;
    return ::chmod(native.c_str(), mode) == 0 ? Succeed() : (Fail(), false);
}

bool TFileAPI::CreateDirectory(const WideString& path, const win::TSecurityAttributes* security) {
    std::string native = Native(path);
    // Either mode is still reduced by the umask of the process.
    mode_t mode = security ? mode_t(security->Mode) : 0777;
    return ::mkdir(native.c_str(), mode) == 0 ? Succeed() : (FailPath(native), false);
}

bool TFileAPI::RemoveDirectory(const WideString& path) {
    std::string native = Native(path);
    struct stat st;
    if (::lstat(native.c_str(), &st) != 0)
        return FailPath(native), false;
    // A link to a folder goes as a link; what it points to stays.
    int result = S_ISLNK(st.st_mode) ? ::unlink(native.c_str()) : ::rmdir(native.c_str());
    return result == 0 ? Succeed() : (Fail(), false);
}

// ---- files

win::HANDLE TFileAPI::CreateFile(const WideString& path, uint32_t access, uint32_t share,
                                 const win::TSecurityAttributes* security, uint32_t creation, uint32_t flags,
                                 win::HANDLE) {
    // Of the flags only FILE_FLAG_BACKUP_SEMANTICS is looked at, and the template handle is
    // ignored.
    bool truncate = false;
    int openFlags = OpenFlags(access, creation, truncate);
    if (openFlags == -1) {
        win::SetLastError(win::ERROR_INVALID_PARAMETER);
        return win::INVALID_HANDLE_VALUE;
    }
    std::string native = Native(path);
    int fd = ::open(native.c_str(), openFlags, security ? mode_t(security->Mode) : 0666);
    if (fd < 0) {
        FailPath(native);
        return win::INVALID_HANDLE_VALUE;
    }
    // The order of these checks matters: a folder opens without complaint for reading and must be
    // refused explicitly, and truncation comes after the lock so that a file locked by someone
    // else isn't emptied. The lock is advisory and is tried only for share mode 0, so opens with
    // another share mode don't notice it.
    struct stat st;
    uint32_t error = win::ERROR_SUCCESS;
    if (::fstat(fd, &st) != 0)
        error = Fail();
    else if (S_ISDIR(st.st_mode) && !(flags & win::FILE_FLAG_BACKUP_SEMANTICS))
        error = win::ERROR_ACCESS_DENIED;
    else if (share == 0 && ::flock(fd, LOCK_EX | LOCK_NB) != 0)
        error = errno == EWOULDBLOCK ? win::ERROR_SHARING_VIOLATION : Fail();
    else if (truncate && S_ISREG(st.st_mode) && ::ftruncate(fd, 0) != 0)
        error = Fail();
    // The codes set directly above haven't reached the last error yet, so it is set here for all
    // failures alike.
    if (error != win::ERROR_SUCCESS) {
        ::close(fd);
        win::SetLastError(error);
        return win::INVALID_HANDLE_VALUE;
    }
    Succeed();
    return fd;
}

int64_t TFileAPI::GetFileSize(win::HANDLE file) {
    struct stat st;
    win::SetLastError(win::ERROR_SUCCESS);
    if (::fstat(int(file), &st) != 0)
        return Fail(), -1;
    return int64_t(st.st_size);
}

// Serves files and folders opened by handle. Closing also gives up the lock that CreateFile took
// for share mode 0, unless a duplicate of the descriptor is still open.
bool TFileAPI::CloseHandle(win::HANDLE handle) {
    return ::close(int(handle)) == 0 ? Succeed() : (Fail(), false);
}

bool TFileAPI::MoveFile(const WideString& oldName, const WideString& newName, uint32_t flags) {
    std::string from = NativePath(oldName), to = NativePath(newName);
    // RENAME_NOREPLACE lets the kernel refuse an existing target as part of the rename, leaving no
    // gap between a check and the move.
    unsigned how = flags & win::MOVEFILE_REPLACE_EXISTING ? 0 : RENAME_NOREPLACE;
    return ::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), how) == 0 ? Succeed() : (FailPath(from), false);
}

bool TFileAPI::DeleteFile(const WideString& path) {
    std::string native = Native(path);
    struct stat st;
    if (::lstat(native.c_str(), &st) != 0)
        return FailPath(native), false;
    // POSIX lets the folder's permissions decide about unlinking, not the file's, so the read-only
    // rule has to be applied by hand. Links are exempt because only the link itself goes.
    if (S_ISDIR(st.st_mode) || (!S_ISLNK(st.st_mode) && !(st.st_mode & S_IWUSR))) {
        win::SetLastError(win::ERROR_ACCESS_DENIED);
        return false;
    }
    return ::unlink(native.c_str()) == 0 ? Succeed() : (Fail(), false);
}

// Only built-in modules carry a version; files on disk have no version resource here.
int32_t TFileAPI::GetFileVersion(const WideString& path) {
    const int32_t version = BuiltinModuleVersion(path);
    if (version < 0)
        win::SetLastError(win::ERROR_NOT_SUPPORTED);
    return version;
}

// Names here have no short form: an existing path is its own short name.
bool TFileAPI::GetShortPathName(const WideString& path, std::string& shortPath) {
    std::string native = Native(path);
    // Filled before the checks, so the caller has the text even when the call fails.
    shortPath = WideToOSText(path);
    struct stat st;
    if (::stat(native.c_str(), &st) != 0)
        return FailPath(native), false;
    // Counted in UTF-16 units of the path as given: 260 pass and 261 don't. Existence is tested
    // first, so a missing path is reported as missing however long it is.
    if (path.size() > kMaxShortPath) {
        win::SetLastError(win::ERROR_FILENAME_EXCED_RANGE);
        return false;
    }
    return Succeed();
}

bool TFileAPI::GetReparsePoint(const WideString& path, WideString& target, uint32_t& tag) {
    std::string native = Native(path);
    struct stat st;
    if (::lstat(native.c_str(), &st) != 0)
        return FailPath(native), false;
    if (S_ISLNK(st.st_mode)) {
        char buffer[PATH_MAX];
        ssize_t n = ::readlink(native.c_str(), buffer, sizeof buffer);
        if (n < 0)
            return Fail(), false;
        if (std::memchr(buffer, '\\', size_t(n))) {
            win::SetLastError(win::ERROR_INVALID_NAME);
            return false;
        }
        // The target is handed over as stored; a relative one counts from the folder that holds
        // the link, not from the current folder.
        target = OSTextToWide(std::string_view(buffer, size_t(n)));
        tag = win::IO_REPARSE_TAG_SYMLINK;
        return Succeed();
    }
    win::SetLastError(win::ERROR_NOT_SUPPORTED); // a mount point has no target to follow
    return false;
}

// ---- folders by handle

win::HANDLE TFileAPI::OpenFolder(const WideString& path) {
    // The whole path is resolved here, and O_NOFOLLOW guards its last element alone; earlier
    // elements may still be links.
    std::string native = Native(path);
    int fd = ::open(native.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    return fd < 0 ? (FailPath(native), win::INVALID_HANDLE_VALUE) : (Succeed(), win::HANDLE(fd));
}

// The name goes to the system byte for byte, with no case matching or turning of separators. It
// should be a single entry name, such as ReadFolder returns, because openat would read slashes as
// a path.
win::HANDLE TFileAPI::OpenFolderAt(win::HANDLE folder, const std::string& name) {
    int fd = ::openat(int(folder), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    return fd < 0 ? (Fail(), win::INVALID_HANDLE_VALUE) : (Succeed(), win::HANDLE(fd));
}

// The list is emptied first and, when reading breaks off, may hold the entries gathered so far, so
// its content counts only after a true result.
bool TFileAPI::ReadFolder(win::HANDLE folder, std::vector<win::TFolderEntry>& entries) {
    entries.clear();
    struct stat folderStat;
    // A second handle, so that the walk's own handle keeps its position and stays open.
    int fd = ::openat(int(folder), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR* dir = fd < 0 ? nullptr : ::fdopendir(fd);
    if (!dir || ::fstat(fd, &folderStat) != 0) {
        Fail();
        // Once fdopendir succeeds the stream owns the descriptor and closedir closes both; only
        // when it failed must the descriptor be closed directly.
        if (dir)
            ::closedir(dir);
        else if (fd >= 0)
            ::close(fd);
        return false;
    }
    errno = 0;
    while (dirent* entry = ::readdir(dir)) {
        std::string_view name = entry->d_name;
        // Following these two would lead a recursive walk back into the same folder or up out of
        // it.
        if (name == "." || name == "..")
            continue;
        struct stat st;
        if (::fstatat(fd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0)
            continue; // gone meanwhile
        // A link isn't followed by the fstatat above, so it counts as a file even when it points
        // to a folder. A folder on another device than its parent is a mount point.
        win::TFolderEntry::TKind kind = !S_ISDIR(st.st_mode)             ? win::TFolderEntry::kFile
                                        : st.st_dev != folderStat.st_dev ? win::TFolderEntry::kMountPoint
                                                                         : win::TFolderEntry::kFolder;
        entries.push_back({std::string(name), kind});
        errno = 0;
    }
    int error = errno;
    ::closedir(dir);
    if (error != 0) {
        win::SetLastError(win::ErrorFromErrno(error));
        return false;
    }
    return Succeed();
}

// Unlike DeleteFile this doesn't look at the entry's own read-only state; the rights on the open
// folder decide. A link is removed as a link, with isFolder false.
bool TFileAPI::DeleteAt(win::HANDLE folder, const std::string& name, bool isFolder) {
    return ::unlinkat(int(folder), name.c_str(), isFolder ? AT_REMOVEDIR : 0) == 0 ? Succeed() : (Fail(), false);
}

bool TFileAPI::MakeFolderWritable(win::HANDLE folder) {
    struct stat st;
    if (::fstat(int(folder), &st) != 0)
        return Fail(), false;
    // The mode is changed only when the bit is missing, and the other permission bits are kept:
    // 0555 becomes 0755. Removing entries with DeleteAt needs this right on the folder.
    if ((st.st_mode & S_IWUSR) || ::fchmod(int(folder), (st.st_mode & 07777) | S_IWUSR) == 0)
        return Succeed();
    return Fail(), false;
}

int64_t TFileAPI::Seek(win::HANDLE file, uint32_t moveMethod, int64_t distance) {
    win::SetLastError(win::ERROR_SUCCESS);
    int whence = moveMethod == win::FILE_BEGIN ? SEEK_SET : moveMethod == win::FILE_CURRENT ? SEEK_CUR : SEEK_END;
    // A method above FILE_END was mapped to SEEK_END just before, so it must be turned away here,
    // ahead of the lseek.
    if (moveMethod > win::FILE_END) {
        win::SetLastError(win::ERROR_INVALID_PARAMETER);
        return -1;
    }
    off_t position = ::lseek(int(file), off_t(distance), whence);
    return position < 0 ? (Fail(), -1) : int64_t(position);
}

// Cuts or extends the file at its current position, so Seek comes first: after seeking to 100 the
// file is 100 bytes long, and any part added reads as zeros. The position stays where it was.
bool TFileAPI::SetEndOfFile(win::HANDLE file) {
    off_t position = ::lseek(int(file), 0, SEEK_CUR);
    if (position < 0 || ::ftruncate(int(file), position) != 0)
        return Fail(), false;
    return Succeed();
}

// Repeats short reads until count is reached or the file ends. Asking for 100 bytes of a 60-byte
// file gives true with read at 60, so the end shows as a smaller count and not as an error. A
// count of zero or less succeeds without reading.
bool TFileAPI::ReadFile(win::HANDLE file, void* buffer, int32_t count, int32_t& read) {
    read = 0;
    while (read < count) {
        ssize_t n = ::read(int(file), static_cast<uint8_t*>(buffer) + read, size_t(count - read));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return FailTransfer(file), false;
        if (n == 0)
            break;
        read += int32_t(n);
    }
    return Succeed();
}

bool TFileAPI::WriteFile(win::HANDLE file, const void* buffer, int32_t count, int32_t& written) {
    written = 0;
    while (written < count) {
        ssize_t n = ::write(int(file), static_cast<const uint8_t*>(buffer) + written, size_t(count - written));
        // A signal interrupted the call before anything was transferred, so the same part is tried
        // again.
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return FailTransfer(file), false;
        // One write may take only part of the data; the next continues behind it. After a failure,
        // written tells how much had already gone out.
        written += int32_t(n);
    }
    return Succeed();
}

// ---- the gate variable

TFileAPI& FileAPI() {
    ZV_ASSERT_MSG(gGate, "The file gate is not installed");
    return *gGate;
}

TFileAPI* SetFileAPI(TFileAPI* gate) {
    TFileAPI* old = gGate;
    // The default gate exists only between InitFileAPI and DoneFileAPI, so passing null has a gate
    // to fall back on only in that span.
    gGate = gate ? gate : gDefaultGate;
    return old;
}

void InitFileAPI() {
    gDefaultGate = New<TFileAPI>();
    gGate = gDefaultGate;
}

void DoneFileAPI() {
    // Cleared before the default gate is freed, so no pointer to the freed object remains. A gate
    // installed from outside isn't freed here and stays with its owner.
    gGate = nullptr;
    FreeAndNil(gDefaultGate);
}
