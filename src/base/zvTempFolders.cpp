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
WideString gProcessFolder;                  // set when the root lies in a folder of this process alone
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

std::string UserIdText() {
    return std::to_string(::geteuid());
}

// Our per-user folder in the temporary folder, made private when missing.
WideString UserTempFolder() {
    return GetTempFolder(true) + u"zorvek-" + AsciiToWide(UserIdText()) + u"/";
}

// A fresh folder for this process alone, for when both usual places are taken (another user's,
// or a link); removed again at exit. Empty when none can be made.
WideString MakeProcessFolder() {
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

// The root when it is a private folder of this user.
void UseRoot(const WideString& root) {
    if (MakePrivateFolder(root))
        gRoot = root;
    else
        WriteLogLine(u"Temporary folders: " + root + u" is not a private folder of this user");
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

WideString UsableRuntimeFolder() {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (!runtime || *runtime != '/')
        return {};
    struct stat st;
    if (::lstat(runtime, &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid() ||
        ::access(runtime, W_OK | X_OK) != 0)
        return {};
    return IncludeTrailingBackslash(OSTextToWide(runtime));
}

WideString GetVendorTempRoot() {
    if (!gRoot.empty())
        return gRoot;
    // The runtime folder when it can hold ours, else our one folder per user.
    const WideString runtime = UsableRuntimeFolder();
    if (!runtime.empty())
        UseRoot(runtime + WideString(kRootName) + u"/");
    const WideString user = UserTempFolder();
    if (gRoot.empty() && MakePrivateFolder(user))
        UseRoot(user + WideString(kRootName) + u"/");
    if (gRoot.empty()) {
        gProcessFolder = MakeProcessFolder();
        WriteLogLine(u"Temporary folders: no private folder of this user; using " +
                     (gProcessFolder.empty() ? u"none" : gProcessFolder));
        if (gProcessFolder.empty() || !MakePrivateFolder(gProcessFolder + WideString(kRootName) + u"/"))
            AssertFailed("VendorTemp Create Error: " + WideToOSText(user + WideString(kRootName)), __FILE__, __LINE__);
        gRoot = gProcessFolder + WideString(kRootName) + u"/";
    }
    RemoveStaleFolders();
    if (!DirectoryExists(gRoot)) {
        gRoot.clear();
        AssertFailed("Temp Path not Found", __FILE__, __LINE__);
    }
    return gRoot;
}

void RemoveStaleTempFolders() {
    try {
        GetVendorTempRoot();
    } catch (...) {
        LogCurrentException("Temporary folders");
    }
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
    if (!gProcessFolder.empty()) {
        FileAPI().RemoveDirectory(ExcludeTrailingBackslash(gRoot));
        FileAPI().RemoveDirectory(ExcludeTrailingBackslash(gProcessFolder));
        gProcessFolder.clear();
    }
    gRoot.clear();
}
