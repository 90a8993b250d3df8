#include "base/zvTempFolders.h"

#include "base/winError.h"
#include "base/zpAssertions.h"
#include "base/zpExceptions.h"
#include "base/zpStringUtils.h"
#include "base/zvCaseFolding.h"
#include "base/zvFolders.h"
#include "base/zvLog.h"

#include <cstdlib>
#include <fcntl.h>
#include <map>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr std::u16string_view kRootName = u"ZORVEK_TEMP_ROOT";
constexpr std::u16string_view kLockExtension = u".lock";
constexpr int kCreateAttempts = 100;
constexpr uint32_t kPrivateMode = 0700;

struct TTempFolder {
    WideString Path;
    TRef<TFileStream> Lock;
};

WideString gRoot;
std::map<WideString, TTempFolder> gFolders; // by case-folded path

// A folder of our own: made with mode 0700 when missing. One that exists must be a real folder
// (not a link) owned by this user; it is closed to others when it was not.
bool MakePrivateFolder(const WideString& folder) {
    WideString path = ExcludeTrailingBackslash(folder);
    win::TSecurityAttributes security{kPrivateMode};
    if (FileAPI().GetFileAttributes(path) == win::INVALID_FILE_ATTRIBUTES)
        FileAPI().CreateDirectory(path, &security);
    int fd = ::open(WideToOSText(path).c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat st;
    bool ok = ::fstat(fd, &st) == 0 && st.st_uid == ::geteuid() &&
              ((st.st_mode & 077) == 0 || ::fchmod(fd, kPrivateMode) == 0);
    ::close(fd);
    return ok;
}

// A folder named by the environment holds ours but is not ours: it is checked, never changed.
bool IsRealFolder(const WideString& folder) {
    struct stat st;
    return ::lstat(WideToOSText(ExcludeTrailingBackslash(folder)).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string UserIdText() {
    return std::to_string(::geteuid());
}

// The folder that holds the root: $XDG_RUNTIME_DIR, else a per-user folder of ours in the
// temporary folder.
bool PrepareUserFolder(WideString& folder) {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime && *runtime) {
        folder = IncludeTrailingBackslash(OSTextToWide(runtime));
        return IsRealFolder(folder);
    }
    folder = GetTempFolder(true) + u"zorvek-" + AsciiToWide(UserIdText()) + u"/";
    return MakePrivateFolder(folder);
}

// A fresh private folder of our own, for when the usual one is taken (another user made it, or
// it is a link); empty when none can be made.
WideString MakeFallbackFolder() {
    std::string pattern = WideToOSText(GetTempFolder(true)) + "zorvek-" + UserIdText() + "-XXXXXX";
    return ::mkdtemp(pattern.data()) ? OSTextToWide(pattern) + u"/" : WideString();
}

void WriteLogLine(const WideString& text) {
    if (TLog* log = GetLog())
        log->Write(text);
}

// "[" + 36 GUID characters + "]".
bool IsTempFolderName(const WideString& name) {
    TGUID guid;
    return name.size() == 38 && name.front() == u'[' && name.back() == u']' &&
           StringToGuid(u"{" + name.substr(1, 36) + u"}", guid);
}

WideString NewFolderName() {
    WideString text = GuidToString(CreateGuid());
    return u"[" + text.substr(1, 36) + u"]";
}

// Removes the folder of a lock file that no process holds; a folder that cannot go keeps its
// (unheld) lock file so that a later start retries.
void RemoveStaleFolder(const WideString& lockName) {
    WideString name = lockName.substr(0, lockName.size() - kLockExtension.size());
    if (!IsTempFolderName(name))
        return;
    WideString lockPath = gRoot + lockName, folder = gRoot + name;
    win::HANDLE lock = FileOpen(lockPath, win::GENERIC_READ | win::GENERIC_WRITE, 0, win::OPEN_EXISTING);
    try {
        if (!DirectoryExists(folder) || DeleteDirectory(folder))
            ForceDeleteFile(lockPath);
    } catch (...) {
        // The lock file stays for a later start.
    }
    FileClose(lock);
}

bool CollectLockName(void* data, int, const TFileParams& params, bool&) {
    if (!params.Directory)
        static_cast<std::vector<WideString>*>(data)->push_back(params.Name);
    return true;
}

void RemoveStaleFolders() {
    std::vector<WideString> lockNames;
    try {
        EnumFolder(&lockNames, gRoot, u"*.lock", CollectLockName);
    } catch (...) {
        return;
    }
    for (const WideString& lockName : lockNames)
        try {
            RemoveStaleFolder(lockName);
        } catch (...) {
            // Held by a live process, or gone meanwhile.
        }
}

bool RemoveFolder(TTempFolder& entry) {
    bool removed = !DirectoryExists(entry.Path) || DeleteDirectory(entry.Path);
    if (removed)
        try {
            ForceDeleteFile(entry.Path + WideString(kLockExtension));
        } catch (...) {
            // An unheld lock file only marks the folder for a later start.
        }
    entry.Lock.Reset();
    return removed;
}

} // namespace

WideString GetVendorTempRoot() {
    if (!gRoot.empty())
        return gRoot;
    WideString userFolder;
    bool usable = PrepareUserFolder(userFolder);
    WideString root = userFolder + WideString(kRootName) + u"/";
    if (!usable || !MakePrivateFolder(root)) {
        WideString fallback = MakeFallbackFolder();
        WriteLogLine(u"Temporary folders: " + root + u" is not a private folder of this user; using " +
                     (fallback.empty() ? u"none" : fallback));
        if (fallback.empty() || !MakePrivateFolder(fallback + WideString(kRootName) + u"/"))
            AssertFailed("VendorTemp Create Error: " + WideToOSText(root), __FILE__, __LINE__);
        root = fallback + WideString(kRootName) + u"/";
    }
    gRoot = root;
    RemoveStaleFolders();
    if (!DirectoryExists(gRoot)) {
        gRoot.clear();
        AssertFailed("Temp Path not Found", __FILE__, __LINE__);
    }
    return gRoot;
}

WideString CreateTempFolder(bool withBackslash) {
    WideString root = GetVendorTempRoot();
    TFileAPI& api = FileAPI();
    win::TSecurityAttributes security{kPrivateMode};
    for (int attempt = 0; attempt < kCreateAttempts; ++attempt) {
        WideString path = root + NewFolderName();
        if (api.GetFileAttributes(path) != win::INVALID_FILE_ATTRIBUTES || !api.CreateDirectory(path, &security))
            continue;
        try {
            TRef<TFileStream> lock(New<TFileStream>(path + WideString(kLockExtension),
                                                    win::GENERIC_READ | win::GENERIC_WRITE, 0u, win::CREATE_ALWAYS));
            gFolders[CaseFold(path)] = {path, std::move(lock)};
        } catch (const EFileError&) {
            api.RemoveDirectory(path);
            continue;
        }
        if (withBackslash)
            path = IncludeTrailingBackslash(path);
        return path;
    }
    throw EFolderError(win::GetLastError());
}

bool DeleteTempFolder(const WideString& folder) {
    auto it = gFolders.find(CaseFold(ExcludeTrailingBackslash(folder)));
    if (it == gFolders.end())
        return false;
    bool removed = RemoveFolder(it->second);
    gFolders.erase(it);
    return removed;
}

void DeleteAllTempFolders() {
    for (auto& [key, entry] : gFolders)
        RemoveFolder(entry);
    gFolders.clear();
}

void DoneTempFolders() {
    DeleteAllTempFolders();
    gRoot.clear();
}
