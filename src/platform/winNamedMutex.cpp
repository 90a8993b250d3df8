/*
 * Maps each named mutex to a lock file and lets flock decide who owns it. OpenLockFile makes the
 * handle, and the public calls differ in whether they create the file and when they try the lock.
 */
#include "platform/winNamedMutex.h"

#include "base/winThreads.h"
#include "base/zvFileUtils.h"
#include "base/zvLog.h"
#include "base/zvTempFolders.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace win {

// The lock belongs to this open file, so two handles to one name compete even within one process.
// Closing the file gives the lock up.
struct TNamedMutex {
    int File = -1;
    bool Owned = false;

    ~TNamedMutex() {
        if (File >= 0)
            close(File);
    }
    // Does not block, and a handle that already owns the lock stays owner.
    bool TryLock() { return Owned = Owned || flock(File, LOCK_EX | LOCK_NB) == 0; }
};

namespace {

std::string gFolder;

std::string NamedObjectFolder() {
    if (!gFolder.empty())
        return gFolder;
    const WideString runtime = UsableRuntimeFolder();
    return WideToOSText(ExcludeTrailingBackslash(runtime.empty() ? GetVendorTempRoot() : runtime));
}

// The mutex over its lock file, not yet owned; nullptr with a log line when the file cannot be
// opened or the name would leave the folder.
HMUTEX OpenLockFile(const char* name, bool create) {
    if (!name || !*name || std::strchr(name, '/')) {
        GetLog()->Write(u"Named mutex: invalid name");
        return nullptr;
    }
    const std::string path = NamedObjectFolder() + "/" + name;
    // O_CLOEXEC keeps a started program from inheriting the file and with it the lock; O_NOFOLLOW
    // refuses a symbolic link in place of the lock file.
    const int file = open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW | (create ? O_CREAT : 0), 0600);
    if (file < 0) {
        // When only opening, a missing file just means no such mutex, so it is not logged.
        if (create || errno != ENOENT)
            GetLog()->Write(u"Named mutex " + OSTextToWide(path) + u": " + OSTextToWide(std::strerror(errno)));
        return nullptr;
    }
    auto* mutex = new TNamedMutex;
    mutex->File = file;
    return mutex;
}

} // namespace

HMUTEX OpenMutexA(uint32_t, bool, const char* name) {
    HMUTEX mutex = OpenLockFile(name, false);
    if (mutex && flock(mutex->File, LOCK_EX | LOCK_NB) == 0) {
        delete mutex; // nobody holds it: there is no mutex to open
        return nullptr;
    }
    return mutex;
}

HMUTEX CreateMutexA(const void*, bool initialOwner, const char* name) {
    HMUTEX mutex = OpenLockFile(name, true);
    // A failed try still returns the handle, not owned; WaitForSingleObject can try again.
    if (mutex && initialOwner)
        mutex->TryLock();
    return mutex;
}

uint32_t WaitForSingleObject(HMUTEX mutex, uint32_t) {
    if (!mutex)
        return WAIT_TIMEOUT;
    if (mutex->Owned)
        return WAIT_OBJECT_0;
    return mutex->TryLock() ? WAIT_ABANDONED : WAIT_TIMEOUT;
}

bool CloseHandle(HMUTEX mutex) {
    delete mutex;
    return mutex != nullptr;
}

void SetNamedObjectFolder(const std::string& folder) {
    gFolder = folder;
}

} // namespace win
