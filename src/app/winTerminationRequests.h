// Termination requests from outside the program (SIGTERM, SIGINT, SIGHUP) reach a window as the
// desktop's close command, so that the program ends through its normal shutdown and removes its
// temporary folders. The signal handler only writes to a pipe; a watcher thread posts the command.
// Before that window is known (the main form is still being made, perhaps showing an error box)
// a request ends the message loops of the thread that made the watcher instead.
#pragma once

#include "platform/winDef.h"

#include <mutex>
#include <thread>

// One at a time: it takes over the three signals while it lives and gives them back after.
class TTerminationRequests {
public:
    TTerminationRequests();
    ~TTerminationRequests();
    TTerminationRequests(const TTerminationRequests&) = delete;
    TTerminationRequests& operator=(const TTerminationRequests&) = delete;

    // The window the requests close from now on (a form's window once its handle is final).
    void SetWindow(win::HWND window);

private:
    void Watch();
    void Deliver();

    int FPipe[2] = {-1, -1};
    std::mutex FLock;
    win::HWND FWindow = nullptr;
    win::DWORD FThread = 0; // whose message loops a request ends while there is no window
    std::thread FWatcher;
};
