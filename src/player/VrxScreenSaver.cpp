/*
 * Installs the screen-saver hook table and carries out its four calls with Windows system settings
 * and a named mutex. Two flags hold the state: saver mode and display kept awake. Saver mode wins,
 * since entering it drops the awake flag and blocks a new one. InitScreenSaver has to run before
 * the hooks do anything, and DoneScreenSaver reads the flags to know which setting to give back.
 */
#include "player/VrxScreenSaver.h"

#include "base/zvFileUtils.h"
#include "base/zvHashUtils.h"
#include "base/zvLog.h"
#include "base/zvTempFolders.h"
#include "platform/winNamedMutex.h"
#include "platform/winUser.h"

namespace {

bool DoNothing() {
    return false;
}

constexpr TSystemHooks kDefaultHooks{DoNothing, DoNothing, DoNothing, DoNothing};

TSystemHooks gHooks = kDefaultHooks;
bool gInSaverMode = false;
bool gDisplayKeptAwake = false;
win::HMUTEX gInstanceMutex = nullptr;

bool EnterScreenSaverMode() {
    if (gInSaverMode)
        return false;
    win::SystemParametersInfoA(win::SPI_SETSCREENSAVEACTIVE, 1, nullptr, 0);
    win::SystemParametersInfoA(win::SPI_SETSCREENSAVERRUNNING, 1, nullptr, 0);
    gInSaverMode = true;
    gDisplayKeptAwake = false;
    return true;
}

// True only on the call that changes the state, so repeated calls cost nothing. Saver mode refuses
// the request.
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

// The owner's own wait succeeds, so only a second copy of the same executable at the same path
// sees another instance.
bool IsAnotherInstanceRunning() {
    if (!gInstanceMutex)
        return false;
    // The zero timeout makes this a poll. An abandoned mutex counts as obtained, because its
    // former owner ended without releasing it.
    const uint32_t result = win::WaitForSingleObject(gInstanceMutex, 0);
    return result != win::WAIT_OBJECT_0 && result != win::WAIT_ABANDONED;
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

void InitScreenSaver() {
    try {
        const std::string name = InstanceMutexName(ProgramFileName());
        // Opening does not take ownership, while creating asks for it at once. The first instance
        // therefore owns the mutex and a later one merely holds a handle to it.
        gInstanceMutex = win::OpenMutexA(win::MUTEX_ALL_ACCESS, true, name.c_str());
        if (!gInstanceMutex)
            gInstanceMutex = win::CreateMutexA(nullptr, true, name.c_str());
    } catch (...) {
        LogCurrentException("Instance mutex");
    }
    gHooks = {EnterScreenSaverMode, KeepDisplayAwake, AllowDisplaySleep, IsAnotherInstanceRunning};
}

void DoneScreenSaver() {
    // Saver mode has already left the screen saver active, so only the running flag is taken back.
    if (gInSaverMode)
        win::SystemParametersInfoA(win::SPI_SETSCREENSAVERRUNNING, 0, nullptr, 0);
    else
        AllowDisplaySleep();
    gInSaverMode = false;
    gDisplayKeptAwake = false;
    gHooks = kDefaultHooks;
    win::CloseHandle(std::exchange(gInstanceMutex, nullptr));
}
