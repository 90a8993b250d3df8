// Termination requests from outside the program (SIGTERM, SIGINT, SIGHUP) reach a window as the
// desktop's close command, so that the program ends through its normal shutdown and removes its
// temporary folders. The signal handler only writes to a pipe; a watcher thread posts the command.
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

    // The window the requests close (a form's window once its handle is final); a request that
    // came before it is delivered now.
    void SetWindow(win::HWND window);

private:
    void Watch();
    void Deliver();

    int FPipe[2] = {-1, -1};
    std::mutex FLock;
    win::HWND FWindow = nullptr;
    bool FPending = false;
    std::thread FWatcher;
};
