// Inside the window layer: the window records and the per-thread queues, shared by the window,
// message and input units. Nothing outside src/platform includes this.
#pragma once

#include "platform/winUser.h"

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

namespace win::detail {

constexpr DWORD ERROR_INVALID_WINDOW_HANDLE = 1400;
constexpr DWORD ERROR_CANNOT_FIND_WND_CLASS = 1407;
constexpr DWORD ERROR_CLASS_ALREADY_EXISTS = 1410;
constexpr DWORD ERROR_CLASS_DOES_NOT_EXIST = 1411;
constexpr DWORD ERROR_CLASS_HAS_WINDOWS = 1412;
constexpr DWORD ERROR_INVALID_THREAD_ID = 1444;
constexpr DWORD ERROR_ACCESS_DENIED_WINDOW = 5;

struct TWindowClass {
    WNDCLASSW Info;
    ATOM Atom = 0;
    int WindowCount = 0;
};

struct TWindow {
    HWND Handle = nullptr;
    std::shared_ptr<TWindowClass> Class;
    WNDPROC Proc = nullptr;
    DWORD Style = 0;
    DWORD ExStyle = 0;
    HWND Parent = nullptr; // the parent of a child window, the owner of a top-level one
    RECT Rect;             // outer rectangle: in the parent's client coordinates for a child, else on the screen
    RECT NormalRect;       // the restored rectangle while minimized or maximized
    UINT ShowCmd = SW_SHOWNORMAL;
    WideString Text;
    LONG_PTR UserData = 0;
    LONG_PTR Id = 0;
    DWORD Thread = 0;
    std::vector<RECT> Update; // the update region, client coordinates, canonical
    uint16_t UIState = UISF_HIDEFOCUS | UISF_HIDEACCEL;
    bool Destroying = false;

    bool IsChild() const { return (Style & WS_CHILD) != 0; }
    bool NeedsPaint() const { return !Update.empty(); }
};

// The key under which class and message names compare without regard to ASCII case.
WideString CaseKey(const WideString& name);

// Guards the window table and the input state (active, focus, capture, cursor). Never held
// while a window procedure runs.
std::recursive_mutex& TableLock();
// The window record or nullptr; the caller holds the table lock.
TWindow* FindWindowLocked(HWND window);
// Copies of a window's record for use without the lock; false when there is no such window.
bool GetWindowCopy(HWND window, TWindow& copy);
// Every top-level window that is not being destroyed, in creation order.
std::vector<HWND> TopLevelWindows();
// Hands out the window's update region and empties it.
std::vector<RECT> TakeUpdateRegion(HWND window);
// The deepest visible window at a screen point, topmost first, passing over the top-level
// windows given.
HWND WindowFromPointExcept(POINT point, const std::vector<HWND>& passed);
// The windows of a thread that wait for WM_PAINT and match the filter, oldest first.
HWND FindWindowToPaint(DWORD thread, HWND filter);
// True when the window is the filter or one of its descendants (or the filter is nullptr).
bool MatchesWindowFilter(HWND window, HWND filter);

struct TSentMessage;
struct TThreadQueue;

struct TTimerEntry {
    HWND Window = nullptr;
    UINT_PTR Id = 0;
    UINT Elapse = 0;
    DWORD Due = 0;
};

struct TThreadQueue {
    DWORD Thread = 0;
    std::mutex Lock;
    std::condition_variable Changed;
    std::deque<MSG> Posted;
    std::deque<std::shared_ptr<TSentMessage>> Sent;
    std::vector<TTimerEntry> Timers;
    bool QuitPosted = false;
    int QuitCode = 0;
    bool Alive = true;
    uint64_t Generation = 0; // counts wake-ups, so that a waiter never misses one
};

struct TSentMessage {
    HWND Window = nullptr;
    UINT Message = 0;
    WPARAM WParam = 0;
    LPARAM LParam = 0;
    bool Notify = false;                 // nobody waits for the result
    std::shared_ptr<TThreadQueue> Reply; // the waiting sender's queue; its lock guards Done and Result
    LRESULT Result = 0;
    bool Done = false;
};

// The queue of a thread; the calling thread's queue is made on first use.
std::shared_ptr<TThreadQueue> QueueOf(DWORD thread);
std::shared_ptr<TThreadQueue> CurrentQueue();
// Wakes a thread waiting for its queue (the backend's wait on the GUI thread included).
void WakeQueue(TThreadQueue& queue);
// Drops the window's posted messages and timers.
void ForgetWindowMessages(HWND window, DWORD thread);
// Calls the window's current procedure (nothing and 0 for a window that is gone).
LRESULT CallCurrentProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
// The class style of a window (0 when it is gone).
UINT ClassStyleOf(HWND window);
// The outer-rectangle offsets of the non-client area of a window of these styles.
RECT NonClientOf(DWORD style);
// Forgets the thread's windows without messages, when the thread ends.
void DropThreadWindows(DWORD thread);
// Frees the pixels the window's paints drew.
void DropWindowSurface(HWND window);

} // namespace win::detail
