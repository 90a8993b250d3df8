// Screen-saver mode, keeping the display awake, and the single-instance lock. The system hook
// table starts with defaults that do nothing and answer false; the unit installs its own at start
// and clears the table at exit, when it also gives the system settings back.
//
// The instance lock stands for a named mutex: a lock file named like that mutex in the user's
// runtime folder, held with flock by the first instance of the executable at that path.
#pragma once

#include "base/zpTypes.h"

#include <string>

struct TSystemHooks {
    bool (*EnterScreenSaverMode)();
    bool (*KeepDisplayAwake)();
    bool (*AllowDisplaySleep)();
    bool (*IsAnotherInstanceRunning)();
};
TSystemHooks& SystemHooks();

bool InSaverMode();
bool DisplayKeptAwake();

// "Instance_ID", the decimal hashes of the path, its folder and its file name, then the file name.
std::string InstanceMutexName(const WideString& programPath);

void InitScreenSaver();
void DoneScreenSaver();
