/*
 * Gives threads their own queues of sent messages, posted messages, timers and a pending quit, and
 * passes messages between threads through them. A sender or poster adds its entry under the target
 * queue's lock and then calls WakeQueue, which raises the queue's generation counter. GetMessageW
 * notes that counter first, delivers sent messages, pumps the backend, tries to take one message
 * and only then waits for the counter to move, so work arriving in between is not slept through.
 * The backend's own thread waits inside the backend's pump instead of on the condition variable.
 */
#include "base/winError.h"
#include "base/winThreads.h"
#include "base/zpTime.h"
#include "platform/private/winWindowTable.h"
#include "platform/winBackend.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <map>

namespace win {

using namespace detail;

namespace {

constexpr UINT kMinTimerElapse = 10;
// Due times are compared as signed 32-bit differences, so a longer interval would look as if it
// had already passed.
constexpr UINT kMaxTimerElapse = 0x7FFFFFFF;
// With timers pending a wait is cut short, so that an injected clock that jumps is noticed.
constexpr uint32_t kTimerPollMs = 20;

// Lock guards Map, and NamesLock guards MessageNames and LastRegistered. LastThreadTimer is atomic
// because SetTimer raises it while holding only the lock of one thread's queue.
struct TQueues {
    std::mutex Lock;
    std::map<DWORD, std::shared_ptr<TThreadQueue>> Map;
    std::mutex NamesLock;
    std::map<WideString, UINT> MessageNames;
    // Raised before use, so the first registered name gets 0xC000, where the Windows range for
    // registered messages begins.
    UINT LastRegistered = 0xBFFF;
    std::atomic<UINT_PTR> LastThreadTimer{0};
};

TQueues& Queues() {
    static TQueues queues;
    return queues;
}

// Hands the result to the waiting sender. A notification has no reply queue, so it must return
// before Reply is touched. Result and Done change under the sender's queue lock, the one
// SendAcross reads them under, and WakeQueue follows outside the block because it takes that lock
// itself.
void Complete(TSentMessage& item, LRESULT result) {
    if (item.Notify)
        return;
    {
        std::lock_guard lock(item.Reply->Lock);
        item.Result = result;
        item.Done = true;
    }
    WakeQueue(*item.Reply);
}

// The thread's queue lives as long as the thread; at its end waiting senders are released and
// its windows forgotten.
struct TQueueHolder {
    std::shared_ptr<TThreadQueue> Queue;
    ~TQueueHolder() {
        if (!Queue)
            return;
        std::deque<std::shared_ptr<TSentMessage>> pending;
        {
            std::lock_guard lock(Queue->Lock);
            // Alive is cleared in the same locked section that empties Sent: a sender either got
            // its item in before and is released below, or sees the dead queue and gives up.
            Queue->Alive = false;
            pending.swap(Queue->Sent);
        }
        {
            std::lock_guard lock(Queues().Lock);
            Queues().Map.erase(Queue->Thread);
        }
        // Done without the lock of this queue, as Complete locks the queue of each sender. Those
        // senders get 0 as their result.
        for (auto& item : pending)
            Complete(*item, 0);
        DropThreadWindows(Queue->Thread);
    }
};

// Empty until the thread first calls CurrentQueue. Posting to another thread that has no queue yet
// fails.
thread_local TQueueHolder tQueue;
// The time of the last message this thread removed; a peek that leaves the message queued does not
// change it.
thread_local DWORD tMessageTime = 0;

uint64_t GenerationOf(TThreadQueue& queue) {
    std::lock_guard lock(queue.Lock);
    return queue.Generation;
}

// Also false when the backend has no Pump, and then even the backend's thread waits on the
// condition variable.
bool OnBackendThread(const TThreadQueue& queue) {
    return queue.Thread == BackendThread() && WindowBackend().Pump;
}

void PumpBackend(const TThreadQueue& queue) {
    if (OnBackendThread(queue))
        WindowBackend().Pump(0);
}

// Waits until the queue is woken after the given generation, or the time-out.
void WaitQueue(TThreadQueue& queue, uint64_t seen, uint32_t timeout) {
    if (OnBackendThread(queue)) {
        // The pump may return before the generation has changed, so callers must check again in a
        // loop. If something already came after seen, there is no pump and no wait.
        if (GenerationOf(queue) == seen)
            WindowBackend().Pump(timeout);
        return;
    }
    std::unique_lock lock(queue.Lock);
    // Testing for a difference sends spurious wake-ups back to sleep and returns at once when the
    // change came before the wait.
    auto woken = [&] { return queue.Generation != seen; };
    if (timeout == INFINITE)
        queue.Changed.wait(lock, woken);
    else
        queue.Changed.wait_for(lock, std::chrono::milliseconds(timeout), woken);
}

// How long GetMessageW may wait for this queue's timers: no limit without timers, otherwise 0 to
// kTimerPollMs. A timer due in 500 ms gives 20, one due in 7 ms gives 7, an overdue one 0.
uint32_t TimerWait(TThreadQueue& queue) {
    std::lock_guard lock(queue.Lock);
    if (queue.Timers.empty())
        return INFINITE;
    DWORD now = GetMilliseconds();
    int64_t shortest = INT_MAX;
    // The signed difference survives the wrap of the millisecond counter: due 5 at time 0xFFFFFFFB
    // is 10 ms ahead.
    for (const TTimerEntry& timer : queue.Timers)
        shortest = std::min<int64_t>(shortest, int32_t(timer.Due - now));
    return uint32_t(std::clamp<int64_t>(shortest, 0, kTimerPollMs));
}

// Delivers every message sent to this thread from elsewhere.
void DeliverSent(TThreadQueue& queue) {
    for (;;) {
        // The item is taken off under the lock but handled without it, since the window procedure
        // may itself send, post or set timers on this queue.
        std::shared_ptr<TSentMessage> item;
        {
            std::lock_guard lock(queue.Lock);
            if (queue.Sent.empty())
                return;
            item = queue.Sent.front();
            queue.Sent.pop_front();
        }
        LRESULT result = 0;
        try {
            result = CallCurrentProc(item->Window, item->Message, item->WParam, item->LParam);
        } catch (...) {
            // The sender must be released before the exception travels on, or it would wait for
            // ever.
            Complete(*item, 0);
            throw;
        }
        Complete(*item, result);
    }
}

// A range of 0 to 0 means no filter, as in the Windows calls.
bool InRange(UINT message, UINT first, UINT last) {
    return (first == 0 && last == 0) || (message >= first && message <= last);
}

bool TakePosted(TThreadQueue& queue, MSG& message, HWND filter, UINT first, UINT last, bool remove) {
    std::lock_guard lock(queue.Lock);
    for (auto it = queue.Posted.begin(); it != queue.Posted.end();) {
        // Messages whose window has gone are dropped during the scan, even when they do not match
        // the filter. Thread messages have no window and stay.
        if (it->hwnd && !IsWindow(it->hwnd)) {
            it = queue.Posted.erase(it);
            continue;
        }
        if (MatchesWindowFilter(it->hwnd, filter) && InRange(it->message, first, last)) {
            message = *it;
            if (remove)
                queue.Posted.erase(it);
            return true;
        }
        ++it;
    }
    // Reached only when no posted message matched. Neither the window filter nor the message range
    // applies to the quit, and without remove the flag stays set for the next call.
    if (!queue.QuitPosted)
        return false;
    message = {nullptr, WM_QUIT, WPARAM(queue.QuitCode), 0, GetMilliseconds(), {}};
    if (remove)
        queue.QuitPosted = false;
    return true;
}

bool TakeTimer(TThreadQueue& queue, MSG& message, HWND filter, UINT first, UINT last, bool remove) {
    if (!InRange(WM_TIMER, first, last))
        return false;
    std::lock_guard lock(queue.Lock);
    DWORD now = GetMilliseconds();
    // The first due timer in list order wins. The signed difference keeps the test right across a
    // wrap of the counter.
    for (TTimerEntry& timer : queue.Timers)
        if (int32_t(now - timer.Due) >= 0 && MatchesWindowFilter(timer.Window, filter)) {
            message = {timer.Window, WM_TIMER, timer.Id, 0, now, {}};
            // The next tick counts from now and not from the old due time, so ticks missed during
            // long work merge into one.
            if (remove)
                timer.Due = now + timer.Elapse;
            return true;
        }
    return false;
}

// Posted messages, then WM_QUIT, WM_PAINT and WM_TIMER.
bool TakeMessage(TThreadQueue& queue, MSG& message, HWND filter, UINT first, UINT last, bool remove) {
    bool found = TakePosted(queue, message, filter, first, last, remove);
    if (!found && InRange(WM_PAINT, first, last))
        if (HWND window = FindWindowToPaint(queue.Thread, filter)) {
            // Made up on the spot; no queue entry stands behind it, so remove makes no difference
            // here.
            message = {window, WM_PAINT, 0, 0, GetMilliseconds(), {}};
            found = true;
        }
    found = found || TakeTimer(queue, message, filter, first, last, remove);
    if (found && remove)
        tMessageTime = message.time;
    return found;
}

// first: ahead of everything queued, as a character made from a key goes before later input.
bool PostTo(DWORD thread, MSG message, bool first = false) {
    // The calling thread gets its queue made on demand, while another thread must already have
    // one.
    auto queue = thread == GetCurrentThreadId() ? CurrentQueue() : QueueOf(thread);
    if (!queue) {
        SetLastError(ERROR_INVALID_THREAD_ID);
        return false;
    }
    message.time = GetMilliseconds();
    GetCursorPos(message.pt);
    {
        std::lock_guard lock(queue->Lock);
        // The thread may have ended between the lookup and this lock.
        if (!queue->Alive)
            return false;
        if (first)
            queue->Posted.push_front(message);
        else
            queue->Posted.push_back(message);
    }
    WakeQueue(*queue);
    return true;
}

// A message for a window of another thread; a sender that waits handles what is sent to it meanwhile.
LRESULT SendAcross(DWORD thread, HWND window, UINT message, WPARAM wParam, LPARAM lParam, bool notify) {
    auto target = QueueOf(thread);
    if (!target)
        return 0;
    // Shared, because the target may still hold the item in its queue or be working on it while
    // the sender looks at it.
    auto item = std::make_shared<TSentMessage>();
    *item = {window, message, wParam, lParam, notify, notify ? nullptr : CurrentQueue(), 0, false};
    {
        std::lock_guard lock(target->Lock);
        if (!target->Alive)
            return 0;
        target->Sent.push_back(item);
    }
    WakeQueue(*target);
    if (notify)
        return 1;
    TThreadQueue& own = *item->Reply;
    for (;;) {
        // Read under the same lock as Done and before DeliverSent, so a reply or a new sent
        // message arriving later raises the generation and ends the wait below.
        uint64_t seen;
        {
            std::lock_guard lock(own.Lock);
            if (item->Done)
                return item->Result;
            seen = own.Generation;
        }
        // Without this, two threads sending to each other would both wait for ever.
        DeliverSent(own);
        WaitQueue(own, seen, INFINITE);
    }
}

} // namespace

namespace detail {

// Null for a thread without a queue. The returned pointer keeps the queue object alive even if its
// thread ends meanwhile, which is why users test Alive under the queue's lock.
std::shared_ptr<TThreadQueue> QueueOf(DWORD thread) {
    std::lock_guard lock(Queues().Lock);
    auto found = Queues().Map.find(thread);
    return found == Queues().Map.end() ? nullptr : found->second;
}

std::shared_ptr<TThreadQueue> CurrentQueue() {
    if (!tQueue.Queue) {
        auto queue = std::make_shared<TThreadQueue>();
        queue->Thread = GetCurrentThreadId();
        std::lock_guard lock(Queues().Lock);
        Queues().Map[queue->Thread] = queue;
        tQueue.Queue = queue;
    }
    return tQueue.Queue;
}

// Callers must not hold the queue's lock. Raising the generation under it means that a waiter has
// either not yet tested its condition or is already asleep and gets the notification.
void WakeQueue(TThreadQueue& queue) {
    {
        std::lock_guard lock(queue.Lock);
        queue.Generation++;
    }
    queue.Changed.notify_all();
    // The backend's own thread is not waiting while it queues something.
    if (OnBackendThread(queue) && GetCurrentThreadId() != queue.Thread)
        WindowBackend().Wake();
}

// Posted messages and timers go, but sent messages stay queued, because their senders wait until
// DeliverSent completes them.
void ForgetWindowMessages(HWND window, DWORD thread) {
    auto queue = QueueOf(thread);
    if (!queue)
        return;
    std::lock_guard lock(queue->Lock);
    std::erase_if(queue->Posted, [&](const MSG& message) { return message.hwnd == window; });
    std::erase_if(queue->Timers, [&](const TTimerEntry& timer) { return timer.Window == window; });
}

} // namespace detail

LRESULT SendMessageW(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    DWORD thread = GetWindowThreadProcessId(window);
    if (!thread) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    // Within one thread the procedure is called directly and overtakes anything queued.
    if (thread == GetCurrentThreadId())
        return CallCurrentProc(window, message, wParam, lParam);
    return SendAcross(thread, window, message, wParam, lParam, false);
}

// For the caller's own window the procedure has run on return; for another thread's window the
// message is only queued.
bool SendNotifyMessageW(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    DWORD thread = GetWindowThreadProcessId(window);
    if (!thread) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return false;
    }
    if (thread == GetCurrentThreadId()) {
        CallCurrentProc(window, message, wParam, lParam);
        return true;
    }
    return SendAcross(thread, window, message, wParam, lParam, true) != 0;
}

bool PostMessageW(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (!window)
        return PostThreadMessageW(GetCurrentThreadId(), message, wParam, lParam);
    DWORD thread = GetWindowThreadProcessId(window);
    if (!thread) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return false;
    }
    return PostTo(thread, {window, message, wParam, lParam, 0, {}});
}

bool PostThreadMessageW(DWORD threadId, UINT message, WPARAM wParam, LPARAM lParam) {
    return PostTo(threadId, {nullptr, message, wParam, lParam, 0, {}});
}

// Sets a flag instead of queuing an entry, so matching posted messages are still handed out first.
// A second call before the quit is taken replaces the exit code.
void PostQuitMessage(int exitCode) {
    auto queue = CurrentQueue();
    {
        std::lock_guard lock(queue->Lock);
        queue->QuitPosted = true;
        queue->QuitCode = exitCode;
    }
    WakeQueue(*queue);
}

bool GetMessageW(MSG& message, HWND window, UINT first, UINT last) {
    auto queue = CurrentQueue();
    for (;;) {
        // Must come before the delivery and the pump: a generation read after them would hide what
        // arrived meanwhile.
        uint64_t seen = GenerationOf(*queue);
        DeliverSent(*queue);
        PumpBackend(*queue);
        if (TakeMessage(*queue, message, window, first, last, true))
            return message.message != WM_QUIT;
        WaitQueue(*queue, seen, TimerWait(*queue));
    }
}

// One pass of the GetMessageW loop without its wait. Of the flags only PM_REMOVE counts.
bool PeekMessageW(MSG& message, HWND window, UINT first, UINT last, UINT remove) {
    auto queue = CurrentQueue();
    DeliverSent(*queue);
    PumpBackend(*queue);
    return TakeMessage(*queue, message, window, first, last, remove & PM_REMOVE);
}

bool TranslateMessage(const MSG& message) {
    if (message.message != WM_KEYDOWN && message.message != WM_SYSKEYDOWN)
        return false;
    // Text comes from the backend's text input; the keys below make characters without it. The
    // character comes next, before a key up queued meanwhile.
    switch (message.wParam) {
    // These four key codes equal their character codes (8, 9, 13 and 27), so wParam passes
    // unchanged into the character message.
    case VK_BACK:
    case VK_TAB:
    case VK_RETURN:
    case VK_ESCAPE:
        if (DWORD thread = GetWindowThreadProcessId(message.hwnd))
            PostTo(thread,
                   {message.hwnd,
                    message.message == WM_KEYDOWN ? WM_CHAR : WM_SYSCHAR,
                    message.wParam,
                    message.lParam,
                    0,
                    {}},
                   true);
        return true;
    default:
        return true;
    }
}

LRESULT DispatchMessageW(const MSG& message) {
    if (!message.hwnd || GetWindowThreadProcessId(message.hwnd) != GetCurrentThreadId())
        return 0;
    return CallCurrentProc(message.hwnd, message.message, message.wParam, message.lParam);
}

DWORD GetMessageTime() {
    return tMessageTime;
}

UINT RegisterWindowMessageW(const WideString& name) {
    if (name.empty()) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    std::lock_guard lock(Queues().NamesLock);
    // A new entry starts at 0, which marks it as not yet numbered. The first name gets 0xC000, a
    // second 0xC001, and asking for the first again gives 0xC000.
    UINT& number = Queues().MessageNames[CaseKey(name)];
    if (!number)
        number = ++Queues().LastRegistered;
    return number;
}

UINT_PTR SetTimer(HWND window, UINT_PTR id, UINT elapse) {
    if (window && GetWindowThreadProcessId(window) != GetCurrentThreadId()) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    elapse = std::clamp(elapse, kMinTimerElapse, kMaxTimerElapse);
    auto queue = CurrentQueue();
    {
        std::lock_guard lock(queue->Lock);
        auto found = std::find_if(queue->Timers.begin(), queue->Timers.end(),
                                  [&](const TTimerEntry& timer) { return timer.Window == window && timer.Id == id; });
        // Without a window the caller's id counts only if it names a running timer, which is then
        // set anew; otherwise a fresh id is given out.
        if (!window && found == queue->Timers.end())
            id = ++Queues().LastThreadTimer;
        DWORD due = GetMilliseconds() + elapse;
        if (found != queue->Timers.end())
            *found = {window, id, elapse, due};
        else
            queue->Timers.push_back({window, id, elapse, due});
    }
    WakeQueue(*queue);
    // 0 is the failure answer, so a window timer set under id 0 reports 1 while its entry keeps id
    // 0.
    return window && !id ? 1 : id;
}

// Looks only at the calling thread's timers. No WM_TIMER is left behind, as those messages are
// made from the entry when taken.
bool KillTimer(HWND window, UINT_PTR id) {
    auto queue = CurrentQueue();
    std::lock_guard lock(queue->Lock);
    return std::erase_if(queue->Timers,
                         [&](const TTimerEntry& timer) { return timer.Window == window && timer.Id == id; }) > 0;
}

} // namespace win
