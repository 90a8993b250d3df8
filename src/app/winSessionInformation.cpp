/*
 * Follows the lock and unlock notifications sent to the application window and answers from the
 * last one seen. The first IsSessionLocked call makes the manager, which loads the library and
 * registers; HandleSessionChange then sets the flag as messages arrive. InitSessionInformation has
 * to come before that call, since it creates the lock the call enters.
 */
#include "app/winSessionInformation.h"

#include "app/winApplication.h"
#include "base/SysLock.h"
#include "base/zpAssertions.h"

using namespace win;

namespace {

constexpr WPARAM WTS_SESSION_LOCK = 7;
constexpr WPARAM WTS_SESSION_UNLOCK = 8;
constexpr DWORD NOTIFY_FOR_THIS_SESSION = 0;

using TRegisterNotification = int (*)(HWND window, DWORD flags);
using TUnregisterNotification = int (*)(HWND window);

TSysLockHandle gLock = nullptr;
TSessionManager* gSessionManager = nullptr;

// A missing library gives a null entry, so callers need to test only the entry.
template <class F> F Entry(HMODULE library, const char* name) {
    return library ? reinterpret_cast<F>(GetProcAddress(library, name)) : nullptr;
}

} // namespace

void TSessionManager::Create() {
    FLibrary = LoadLibraryExeDirA("WtsApi32");
    auto registerNotification = Entry<TRegisterNotification>(FLibrary, "WTSRegisterSessionNotification");
    if (!registerNotification)
        return;
    TWinApplication* application = WinApplication();
    ZV_ASSERT_MSG(application, "WinApllication not Initializaed");
    if (!registerNotification(application->Handle(), NOTIFY_FOR_THIS_SESSION))
        return;
    application->AddMessageHook({WM_WTSSESSION_CHANGE},
                                TMessageHandler::Of<&TSessionManager::HandleSessionChange>(this));
    application->Subscribe(TApplication::kLoopEnded, TEventHandler::Of<&TSessionManager::HandleLoopEnded>(this));
    // Set last, so that Unregister undoes the registration, the hook and the subscription only
    // when all of them were made.
    FRegistered = true;
}

void TSessionManager::Dispose() {
    // This comes before the library is freed, because the entry that ends the registration is
    // looked up in it.
    Unregister();
    if (FLibrary)
        FreeLibrary(std::exchange(FLibrary, nullptr));
    TRefObject::Dispose();
}

void TSessionManager::HandleSessionChange(HWND, TMessage& message, bool&) {
    if (message.WParam == WTS_SESSION_LOCK)
        FLocked = true;
    else if (message.WParam == WTS_SESSION_UNLOCK)
        FLocked = false;
}

void TSessionManager::HandleLoopEnded(TRefObject*, int32_t eventId, TRefObject*) {
    ZV_ASSERT(eventId == TApplication::kLoopEnded);
    Unregister();
    if (FLibrary)
        FreeLibrary(std::exchange(FLibrary, nullptr));
}

// Runs at the end of the message loop and again from Dispose; FRegistered turns the second run
// into nothing.
void TSessionManager::Unregister() {
    TWinApplication* application = WinApplication();
    if (!FRegistered || !application)
        return;
    if (auto unregister = Entry<TUnregisterNotification>(FLibrary, "WTSUnRegisterSessionNotification"))
        unregister(application->Handle());
    application->RemoveMessageHook({WM_WTSSESSION_CHANGE},
                                   TMessageHandler::Of<&TSessionManager::HandleSessionChange>(this));
    application->Unsubscribe(TApplication::kLoopEnded, TEventHandler::Of<&TSessionManager::HandleLoopEnded>(this));
    FRegistered = false;
}

bool IsSessionLocked() {
    EnterSysLock(gLock);
    try {
        if (!gSessionManager)
            gSessionManager = New<TSessionManager>();
    } catch (...) {
        // The lock is given back before the exception goes on. The pointer is still null then, so
        // the next call tries again.
        LeaveSysLock(gLock);
        throw;
    }
    LeaveSysLock(gLock);
    return gSessionManager->Locked();
}

void InitSessionInformation() {
    CreateSysLock(gLock);
}

void DoneSessionInformation() {
    FreeAndNil(gSessionManager);
}
