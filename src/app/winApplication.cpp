/*
 * Drives the program's main thread: a hidden window receives messages, hooks handle them, and a
 * loop runs until WM_QUIT. Other threads reach the handlers through the event queue, which is tied
 * to that window. At the end the window is destroyed, queued events are drained until no
 * registered object remains, and the queue is closed; only then may the application be freed.
 * Timers share the same window and hook mechanism, so they need a live application with a created
 * handle.
 */
#include "app/winApplication.h"

#include "app/winWndAPI.h"
#include "base/zpAssertions.h"
#include "base/zpExceptions.h"
#include "base/zpTime.h"

#include <cstdio>
#include <cstdlib>
#include <mutex>

using namespace win;

namespace {

constexpr char16_t kClassName[] = u"TZvApplication";

TWinApplication* gWinApplication = nullptr;
TZvApplication* gZvApplication = nullptr;

// _Exit runs no destructors or exit handlers and need not flush open streams, hence the explicit
// flush.
void QuickExit(int code) {
    std::fflush(nullptr);
    std::_Exit(code);
}

TExitProcessHook gExitProcess = &QuickExit;

TCustomTimer* MakeTimer() {
    return New<TTimer>();
}

} // namespace

void TWinApplication::Create() {
    TApplication::Create();
    ZV_ASSERT_MSG(!gWinApplication, "A second application object");
    gWinApplication = this;
    FObjectsLock = New<TCriticalSection>();
    FWakeUp = New<TEvent>();
    FQueue = New<TWinAppEventList>(this, FWakeUp);
}

void TWinApplication::Dispose() {
    // A second object stopped by the assertion in Create must not clear the pointer to the first
    // one.
    if (gWinApplication == this) {
        gWinApplication = nullptr;
        if (!FFinalized) {
            try {
                AssertFailed("Application MUST be finalesed before destroy!", __FILE__, __LINE__);
            } catch (const EAbort&) {
                // Reported; the clean-up goes on.
            }
            // The queue's Dispose asserts that it is empty, so leftovers are completed here when
            // Finalize has not run.
            if (FQueue)
                FQueue->Close();
        }
    }
    // The queue goes first because it still points to the wake-up event.
    FreeAndNil(FQueue);
    FreeAndNil(FObjects);
    FreeAndNil(FObjectsLock);
    FreeAndNil(FWakeUp);
    TApplication::Dispose();
}

void TWinApplication::Post(int32_t eventId, TRefObject* data) {
    FQueue->Post(Handle(), eventId, data);
}

bool TWinApplication::Send(int32_t eventId, TRefObject* data) {
    return FQueue->Send(Handle(), eventId, data);
}

void TWinApplication::Finalize() {
    uint32_t start = GetMilliseconds();
    bool timedOut = false;
    for (;;) {
        // Unsigned subtraction stays right when the millisecond counter wraps: from 0xFFFFFF00 to
        // 0x100 is 0x200, or 512 ms.
        if (GetMilliseconds() - start >= kFinalizeTimeout) {
            timedOut = true;
            break;
        }
        FQueue->ProcessPending();
        if (!HasRunningObjects())
            break;
        // A post or send ends the wait early. Unregistering an object does not set the event, so
        // that is noticed when the 100 ms round ends. Resetting before the next drain loses
        // nothing, as events are queued before the signal is set.
        if (FWakeUp->WaitFor(kFinalizeRound))
            FWakeUp->ResetEvent();
    }
    // Releases senders that are still waiting, with their events unhandled.
    FQueue->Close();
    FFinalized = true;
    if (!timedOut)
        return;
    try {
        AssertFailed("Running objects are still registered at the end of the program", __FILE__, __LINE__);
    } catch (...) {
        // The process ends whatever the assertion handler did.
    }
    // Registered objects may still be running on their threads, so the process ends here and does
    // not go on to free what they use.
    gExitProcess(GetExitCode());
}

// The list exists only while something is registered; the last UnregisterThread frees it, and a
// null list means none.
void TWinApplication::RegisterThread(TRefObject* object) {
    std::lock_guard lock(*FObjectsLock);
    if (!FObjects)
        FObjects = New<TList>();
    FObjects->Add(object);
}

void TWinApplication::UnregisterThread(TRefObject* object) {
    std::lock_guard lock(*FObjectsLock);
    ZV_ASSERT_MSG(FObjects && FObjects->IndexOf(object) >= 0, "Unregistering an object that is not registered");
    FObjects->Remove(object);
    if (FObjects->Count() == 0)
        FreeAndNil(FObjects);
}

bool TWinApplication::HasRunningObjects() {
    std::lock_guard lock(*FObjectsLock);
    return FObjects && FObjects->Count() > 0;
}

void TWinApplication::AddMessageHook(std::initializer_list<UINT> messages, TMessageHandler handler) {
    HookManager()->AddMessageHooks(this, {messages.begin(), messages.size()}, handler);
}

void TWinApplication::RemoveMessageHook(std::initializer_list<UINT> messages, TMessageHandler handler) {
    HookManager()->RemoveMessageHooks(this, {messages.begin(), messages.size()}, handler);
}

// Call this only from a catch block, as it reads the current exception. Cancelling the capture
// first lets the mouse reach whatever window reports the error.
void TWinApplication::HandleException() {
    if (HWND capture = GetCapture())
        WndAPI()->SendMessage(capture, WM_CANCELMODE, 0, 0);
    ShowException(CurrentExceptObject(), CurrentExceptAddr());
}

void TZvApplication::Create() {
    TWinApplication::Create();
    ZV_ASSERT_MSG(!gZvApplication, "A second application object");
    gZvApplication = this;
    FWindowProc = {&WindowProc, this};
}

void TZvApplication::Dispose() {
    if (gZvApplication == this)
        gZvApplication = nullptr;
    // The window goes before the base class frees the queue, since destroying it still sends
    // messages through WindowProc.
    DestroyHandle();
    TWinApplication::Dispose();
}

void TZvApplication::SetTitle(const WideString& title) {
    FTitle = title;
    if (FHandle)
        WndAPI()->SetWindowText(FHandle, title);
}

void TZvApplication::CreateHandle() {
    WNDCLASSW windowClass;
    windowClass.style = CS_OWNDC | CS_HREDRAW | CS_VREDRAW;
    windowClass.lpfnWndProc = &FWindowProc;
    windowClass.hInstance = ProgramInstance();
    windowClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    windowClass.lpszClassName = kClassName;
    if (!WndAPI()->RegisterClass(windowClass))
        RaiseLastOSError();
    TWndCreateParams params;
    params.ClassName = kClassName;
    params.Style = WS_OVERLAPPEDWINDOW | WS_CLIPSIBLINGS | WS_CLIPCHILDREN;
    params.ExStyle = WS_EX_TOOLWINDOW;
    // Messages sent during creation arrive while FHandle is still null, so WindowProc works with
    // its window parameter instead.
    FHandle = WndAPI()->CreateWindow(params, nullptr);
    if (!FHandle) {
        // Removes the class again so that a later attempt can register it.
        WndAPI()->UnregisterClass(kClassName, ProgramInstance());
        RaiseLastOSError();
    }
}

void TZvApplication::DestroyHandle() {
    if (!FHandle)
        return;
    // The handle is cleared before the window is destroyed, so other threads stop seeing it and a
    // repeated call returns at once. The class can be unregistered only after its window is gone.
    WndAPI()->DestroyWindow(FHandle.exchange(nullptr));
    WndAPI()->UnregisterClass(kClassName, ProgramInstance());
}

LRESULT TZvApplication::WindowProc(void* object, HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    auto* self = static_cast<TZvApplication*>(object);
    TMessage record{message, wParam, lParam, 0};
    bool handled = false;
    // Exceptions are stopped here because they must not unwind through the system code that called
    // the procedure. A hook that set handled before throwing still suppresses the default
    // processing.
    try {
        HookManager()->Dispatch(self, window, record, handled);
    } catch (...) {
        self->HandleException();
    }
    if (!handled)
        record.Result = WndAPI()->DefWindowProc(window, message, wParam, lParam);
    HookManager()->DispatchAfter(self, window, record);
    return record.Result;
}

void TZvApplication::Dispatch(const MSG& message) {
    try {
        WndAPI()->TranslateMessage(message);
        WndAPI()->DispatchMessage(message);
    } catch (...) {
        HandleException();
    }
}

void TZvApplication::Run() {
    MSG message;
    while (!FTerminated) {
        if (WndAPI()->GetMessage(message, nullptr, 0, 0))
            Dispatch(message);
        else
            FTerminated = true;
    }
    // Handlers of this event still find the window and the queue working; Finalize takes both
    // down.
    Fire(this, kLoopEnded, nullptr);
    Finalize();
}

void TZvApplication::Terminate() {
    // PostQuitMessage affects only the calling thread's queue, so other threads address the main
    // thread explicitly. FTerminated changes later, when a loop retrieves WM_QUIT.
    if (GetCurrentThreadId() == MainThreadID())
        PostQuitMessage(0);
    else
        PostThreadMessageW(MainThreadID(), WM_QUIT, 0, 0);
}

void TZvApplication::ProcessMessages() {
    MSG message;
    while (WndAPI()->PeekMessage(message, nullptr, 0, 0, true)) {
        if (message.message == WM_QUIT) {
            // Peeking has removed WM_QUIT from the queue, so it must be remembered here or the
            // outer Run would keep waiting for it.
            FTerminated = true;
            return;
        }
        Dispatch(message);
    }
}

void TZvApplication::Finalize() {
    // With the window gone, no announcement can arrive for an event that the drain has already
    // taken, which HandleMessage would assert on.
    DestroyHandle();
    TWinApplication::Finalize();
}

TZvApplication* CreateApplication() {
    return New<TZvApplication>();
}

TWinApplication* WinApplication() {
    return gWinApplication;
}

TZvApplication* ZvApplication() {
    return gZvApplication;
}

// Stops the running timer, then starts it anew from the current settings. A zero interval, a
// disabled timer or a missing handler leaves it stopped.
void TTimer::UpdateTimer() {
    if (FActive) {
        // If the application has been replaced or freed, the old pointer must not be used, so only
        // the fields are reset.
        if (FApplication == WinApplication()) {
            KillTimer(FApplication->Handle(), UINT_PTR(this));
            FApplication->RemoveMessageHook({WM_TIMER}, Handler());
        }
        FActive = false;
        FApplication = nullptr;
    }
    if (GetInterval() == 0 || !GetEnabled() || !GetOnTimer())
        return;
    TWinApplication* application = WinApplication();
    HWND window = application ? application->Handle() : nullptr;
    if (!window || !SetTimer(window, UINT_PTR(this), GetInterval()))
        throw ETimerError();
    // The hook is added only after SetTimer succeeds, so a thrown ETimerError leaves nothing to
    // undo.
    application->AddMessageHook({WM_TIMER}, Handler());
    FApplication = application;
    FActive = true;
}

void TTimer::HandleTimer(HWND, TMessage& message, bool& handled) {
    // Every active timer hooks WM_TIMER on the same window, so messages with another id are left
    // for their own timer.
    if (message.WParam != UINT_PTR(this))
        return;
    handled = true;
    GetOnTimer()(this, &message);
}

TExitProcessHook SetExitProcessHook(TExitProcessHook hook) {
    TExitProcessHook old = gExitProcess;
    // Null restores the default, so Finalize can call the pointer without checking it.
    gExitProcess = hook ? hook : &QuickExit;
    return old;
}

void InitWinApplication() {
    SetTimerFactory(&MakeTimer);
}

void DoneWinApplication() {
    SetTimerFactory(nullptr);
    TZvApplication* application = gZvApplication;
    Free(application);
}
