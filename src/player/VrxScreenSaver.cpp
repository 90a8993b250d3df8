#include "player/VrxScreenSaver.h"

#include "base/zvFileUtils.h"
#include "base/zvHashUtils.h"
#include "base/zvLog.h"
#include "base/zvTempFolders.h"
#include "platform/winUser.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <sys/file.h>
#include <unistd.h>

namespace {

bool DoNothing() {
    return false;
}

constexpr TSystemHooks kDefaultHooks{DoNothing, DoNothing, DoNothing, DoNothing};

TSystemHooks gHooks = kDefaultHooks;
bool gInSaverMode = false;
bool gDisplayKeptAwake = false;
std::unique_ptr<TInstanceLock> gInstanceLock;

bool EnterScreenSaverMode() {
    if (gInSaverMode)
        return false;
    win::SystemParametersInfoA(win::SPI_SETSCREENSAVEACTIVE, 1, nullptr, 0);
    win::SystemParametersInfoA(win::SPI_SETSCREENSAVERRUNNING, 1, nullptr, 0);
    gInSaverMode = true;
    gDisplayKeptAwake = false;
    return true;
}

bool KeepDisplayAwake() {
    if (gDisplayKeptAwake || gInSaverMode)
        return false;
    win::SystemParametersInfoA(win::SPI_SETSCREENSAVEACTIVE, 0, nullptr, 0);
    win::SetThreadExecutionState(win::ES_CONTINUOUS | win::ES_DISPLAY_REQUIRED);
    gDisplayKeptAwake = true;
    return true;
}

bool AllowDisplaySleep() {
    if (!gDisplayKeptAwake)
        return false;
    win::SystemParametersInfoA(win::SPI_SETSCREENSAVEACTIVE, 1, nullptr, 0);
    win::SetThreadExecutionState(win::ES_CONTINUOUS);
    gDisplayKeptAwake = false;
    return true;
}

bool IsAnotherInstanceRunning() {
    return gInstanceLock && gInstanceLock->IsAnotherInstanceRunning();
}

} // namespace

TSystemHooks& SystemHooks() {
    return gHooks;
}

bool InSaverMode() {
    return gInSaverMode;
}

bool DisplayKeptAwake() {
    return gDisplayKeptAwake;
}

std::string InstanceMutexName(const WideString& programPath) {
    const WideString fileName = ExtractFileName(programPath);
    return "Instance_ID" + std::to_string(HashWideString(programPath)) +
           std::to_string(HashWideString(ExtractFilePath(programPath, true))) +
           std::to_string(HashWideString(fileName)) + WideToOSText(fileName);
}

std::string InstanceLockFolder() {
    const WideString runtime = UsableRuntimeFolder();
    return WideToOSText(ExcludeTrailingBackslash(runtime.empty() ? GetVendorTempRoot() : runtime));
}

TInstanceLock::TInstanceLock(const std::string& folder, const std::string& name) {
    const std::string path = folder + "/" + name;
    FFile = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (FFile < 0) {
        WriteLogLine("Instance lock " + path + ": " + std::strerror(errno));
        return;
    }
    FOwned = flock(FFile, LOCK_EX | LOCK_NB) == 0;
}

TInstanceLock::~TInstanceLock() {
    if (FFile >= 0)
        close(FFile);
}

bool TInstanceLock::IsAnotherInstanceRunning() {
    if (FFile < 0)
        return false;
    if (!FOwned)
        FOwned = flock(FFile, LOCK_EX | LOCK_NB) == 0;
    return !FOwned;
}

void InitScreenSaver() {
    try {
        gInstanceLock = std::make_unique<TInstanceLock>(InstanceLockFolder(), InstanceMutexName(ProgramFileName()));
    } catch (...) {
        LogCurrentException("Instance lock");
    }
    gHooks = {EnterScreenSaverMode, KeepDisplayAwake, AllowDisplaySleep, IsAnotherInstanceRunning};
}

void DoneScreenSaver() {
    if (gInSaverMode)
        win::SystemParametersInfoA(win::SPI_SETSCREENSAVERRUNNING, 0, nullptr, 0);
    else
        AllowDisplaySleep();
    gInSaverMode = false;
    gDisplayKeptAwake = false;
    gHooks = kDefaultHooks;
    gInstanceLock.reset();
}
