// The application object: the single owner of the GUI thread's life and the application-wide
// event list. Any thread may take an event id, subscribe a handler and post or send events;
// the handlers run on the GUI thread.
#pragma once

#include "base/zvEventList.h"

class TApplication : public TPostEventList {
public:
    // Event 0: the message loop has ended.
    static constexpr int32_t kLoopEnded = 0;

    // 4096 buckets, event ids from 1.
    TApplication() : TPostEventList(kMaxBucketCount, 0) {}
    // A second application object fails an assertion.
    void Create();
    void Dispose() override;

    virtual void Finalize() = 0;
    virtual bool Terminated() = 0;
    virtual WideString GetTitle() = 0;
    virtual void SetTitle(const WideString& title) = 0;
    virtual void Initialize() = 0;
    virtual void Run() = 0;
    // Ends the message loop; any thread.
    virtual void Terminate() = 0;
    virtual void RegisterThread(TRefObject* object) = 0;
    virtual void UnregisterThread(TRefObject* object) = 0;
};

// The application object, nullptr while there is none.
TApplication* Application();

// The exit code the process ends with.
int GetExitCode();
void SetExitCode(int code);
