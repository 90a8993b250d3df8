// Whether the user's session is locked, as the session notifications of "WtsApi32" report it.
// Without that library (or its notification entry) the session counts as unlocked for ever.
#pragma once

#include "app/winHooks.h"
#include "base/zpLibrary.h"

class TSessionManager : public TRefObject {
public:
    // Registers for the session notifications of the application window when it can.
    void Create();
    void Dispose() override;
    bool Locked() const { return FLocked; }

private:
    void HandleSessionChange(win::HWND window, TMessage& message, bool& handled);
    // Application event 0 (the message loop has ended): the notifications are given up.
    void HandleLoopEnded(TRefObject* sender, int32_t eventId, TRefObject* data);
    void Unregister();

    bool FLocked = false;
    bool FRegistered = false;
    win::HMODULE FLibrary = nullptr;
};

// Creates the session manager on the first call (under a process-wide lock).
bool IsSessionLocked();

void InitSessionInformation();
void DoneSessionInformation();
