// Helpers for the window-layer tests: a window class whose procedure records every message,
// and a program clock the test moves by hand.
#pragma once

#include "base/zpTime.h"
#include "platform/winUser.h"

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

// MessageRecorder registers a window class, creates windows of it and logs each message its
// procedure gets before the message is answered. ManualClock puts a value set by the test behind
// the program's millisecond clock. PumpPending delivers what waits in the calling thread's queue,
// so that posted messages reach the recorder.
struct RecordedMessage {
    win::HWND Window;
    win::UINT Message;
    win::WPARAM WParam;
    win::LPARAM LParam;
};

// Records the messages of its windows; OnMessage may answer one instead of DefWindowProc.
class MessageRecorder {
public:
    // Only the pointer to className is kept, and the destructor uses it again, so the text must
    // outlive the recorder.
    explicit MessageRecorder(const char16_t* className, win::UINT classStyle = 0) : FClassName(className) {
        // Pairs the static procedure with this object, which Proc gets back as its first argument.
        // The class is registered with the address of FProc, so it has to be filled in first.
        FProc = {&Proc, this};
        win::WNDCLASSW windowClass;
        windowClass.style = classStyle;
        windowClass.lpfnWndProc = &FProc;
        windowClass.hInstance = win::ProgramInstance();
        windowClass.lpszClassName = FClassName;
        win::RegisterClassW(windowClass);
    }
    ~MessageRecorder() {
        // Windows go before their class is unregistered; those a test has already destroyed are
        // skipped. Messages sent meanwhile still reach Proc, as the members are alive until this
        // body ends.
        for (win::HWND window : FWindows)
            if (win::IsWindow(window))
                win::DestroyWindow(window);
        win::UnregisterClassW(FClassName, win::ProgramInstance());
    }

    // The rectangle holds edges, not a size: the default {100, 100, 500, 400} makes a window of
    // 400 x 300.
    win::HWND Create(win::DWORD style = win::WS_OVERLAPPEDWINDOW, win::HWND parent = nullptr,
                     win::RECT rect = {100, 100, 500, 400}) {
        win::HWND window = win::CreateWindowExW(0, FClassName, u"", style, rect.Left, rect.Top, rect.Right - rect.Left,
                                                rect.Bottom - rect.Top, parent, win::ProgramInstance(), nullptr);
        FWindows.push_back(window);
        return window;
    }

    // A copy made under the lock, so the caller can walk it while further messages are recorded.
    std::vector<RecordedMessage> Messages() {
        std::lock_guard lock(FLock);
        return FMessages;
    }
    // The recorded messages of these numbers, in order.
    std::vector<win::UINT> Only(std::initializer_list<win::UINT> numbers) {
        std::vector<win::UINT> found;
        for (const RecordedMessage& message : Messages())
            for (win::UINT number : numbers)
                if (message.Message == number)
                    found.push_back(number);
        return found;
    }
    std::vector<RecordedMessage> Of(win::UINT number) {
        std::vector<RecordedMessage> found;
        for (const RecordedMessage& message : Messages())
            if (message.Message == number)
                found.push_back(message);
        return found;
    }
    void Clear() {
        std::lock_guard lock(FLock);
        FMessages.clear();
    }

    // Returning true makes the last argument the answer to the message. Returning false discards
    // it and passes the message to DefWindowProcW.
    std::function<bool(win::HWND, win::UINT, win::WPARAM, win::LPARAM, win::LRESULT&)> OnMessage;

private:
    static win::LRESULT Proc(void* object, win::HWND window, win::UINT message, win::WPARAM wParam,
                             win::LPARAM lParam) {
        auto* self = static_cast<MessageRecorder*>(object);
        {
            // The lock is released before OnMessage runs. The mutex is not recursive, so a
            // callback that reads Messages or sends another message to the window would otherwise
            // deadlock.
            std::lock_guard lock(self->FLock);
            self->FMessages.push_back({window, message, wParam, lParam});
        }
        win::LRESULT result = 0;
        if (self->OnMessage && self->OnMessage(window, message, wParam, lParam, result))
            return result;
        return win::DefWindowProcW(window, message, wParam, lParam);
    }

    const char16_t* FClassName;
    win::TWndProc FProc;
    std::mutex FLock;
    std::vector<RecordedMessage> FMessages;
    std::vector<win::HWND> FWindows;
};

// Replaces the program clock while it lives.
class ManualClock {
public:
    explicit ManualClock(uint32_t start = 0) {
        // The start value is stored before the hook is installed, so the first reading through the
        // hook already sees it.
        Now() = start;
        FOld = SetMillisecondsHook([] { return Now().load(); });
    }
    ~ManualClock() { SetMillisecondsHook(FOld); }
    void Set(uint32_t value) { Now() = value; }
    // Wraps around as unsigned arithmetic does: from 0xFFFFFFFF an advance of 2 gives 1.
    void Advance(uint32_t delta) { Now() += delta; }

private:
    // The hook's lambda captures nothing, so the time lives in a static, one value shared by all
    // ManualClock objects.
    static std::atomic<uint32_t>& Now() {
        static std::atomic<uint32_t> now{0};
        return now;
    }
    TMillisecondsHook FOld;
};

// Drains the calling thread's queue, dispatching each message.
inline int PumpPending() {
    int count = 0;
    win::MSG message;
    // Messages posted by a handler during the loop are taken too, so a window that keeps posting
    // to itself would keep this running.
    while (win::PeekMessageW(message, nullptr, 0, 0, win::PM_REMOVE)) {
        win::DispatchMessageW(message);
        count++;
    }
    return count;
}
