// The application on the window layer: cross-thread events through the hidden window,
// registered running objects and the end of the program (TWinApplication); the hidden window
// "TZvApplication" and the message loop (TZvApplication); the window timer (TTimer).
#pragma once

#include "app/winAppEventList.h"
#include "app/winHooks.h"
#include "app/zvApplication.h"
#include "app/zvTimer2.h"
#include "base/zpExceptions.h"
#include "base/zvLists.h"

#include <atomic>
#include <initializer_list>

class TWinApplication : public TApplication {
public:
    // Waits in rounds of this length for registered objects, up to kFinalizeTimeout.
    static constexpr uint32_t kFinalizeRound = 100;
    static constexpr uint32_t kFinalizeTimeout = 30000;

    void Create();
    void Dispose() override;

    // From any thread; the handlers run on the GUI thread.
    void Post(int32_t eventId, TRefObject* data) override;
    bool Send(int32_t eventId, TRefObject* data) override;
    // Handles the queued events until no registered object is left; gives up after
    // kFinalizeTimeout and ends the process with the current exit code.
    void Finalize() override;
    void Initialize() override { CreateHandle(); }
    void RegisterThread(TRefObject* object) override;
    void UnregisterThread(TRefObject* object) override;
    bool HasRunningObjects();

    virtual void CreateHandle() = 0;
    virtual win::HWND Handle() = 0;
    virtual void ProcessMessages() = 0;

    // Hooks on messages of the application window.
    void AddMessageHook(std::initializer_list<win::UINT> messages, TMessageHandler handler);
    void RemoveMessageHook(std::initializer_list<win::UINT> messages, TMessageHandler handler);
    // Cancels the mouse capture, then reports the exception being handled.
    void HandleException();

protected:
    bool Finalized() const { return FFinalized; }

private:
    TWinAppEventList* FQueue = nullptr;
    TCriticalSection* FObjectsLock = nullptr;
    TEvent* FWakeUp = nullptr;
    TList* FObjects = nullptr;
    bool FFinalized = false;
};

class TZvApplication : public TWinApplication {
public:
    void Create();
    void Dispose() override;

    void Finalize() override;
    bool Terminated() override { return FTerminated; }
    WideString GetTitle() override { return FTitle; }
    void SetTitle(const WideString& title) override;
    void Run() override;
    void Terminate() override;
    void CreateHandle() override;
    win::HWND Handle() override { return FHandle; }
    void ProcessMessages() override;

private:
    static win::LRESULT WindowProc(void* object, win::HWND window, win::UINT message, win::WPARAM wParam,
                                   win::LPARAM lParam);
    void DestroyHandle();
    // Dispatches one retrieved message, reporting what it raises.
    void Dispatch(const win::MSG& message);

    std::atomic<win::HWND> FHandle{nullptr}; // read by Post and Send on any thread
    WideString FTitle;
    bool FTerminated = false;
    win::TWndProc FWindowProc;
};

// The only place that makes the application object.
[[nodiscard]] TZvApplication* CreateApplication();
TWinApplication* WinApplication();
TZvApplication* ZvApplication();

ZV_DECLARE_EXCEPTION(ETimerError, TCommonException);

// A window timer on the application window, its id the timer's address.
class TTimer : public TCustomWinTimer {
protected:
    void UpdateTimer() override;

private:
    void HandleTimer(win::HWND window, TMessage& message, bool& handled);
    TMessageHandler Handler() { return TMessageHandler::Of<&TTimer::HandleTimer>(this); }

    bool FActive = false;
    TWinApplication* FApplication = nullptr; // where the window timer and its hook are
};

// How the process ends when Finalize gives up (tests replace it); answers the previous one.
using TExitProcessHook = void (*)(int exitCode);
TExitProcessHook SetExitProcessHook(TExitProcessHook hook);

// Installs the window timer as the timer factory; the finalization frees the application.
void InitWinApplication();
void DoneWinApplication();
