/*
 * Checks threads, the locks they use and the pool that system locks come from. TFuncThread runs a
 * lambda as its body, and events hold that body at a known point, so that a test can look at a
 * running thread without guessing at timing. Abandoned locks are made by letting a thread end
 * while it holds one. Debug output is captured where a thread's end should, or should not, leave a
 * report. The pool tests cover its growth and its refusal of new bodies once closing has begun.
 */
#include "base/zpThreads2.h"

#include "base/SysLock.h"
#include "base/zpExceptions.h"
#include "base/zpTime.h"
#include "tests/common/DebugCapture.h"
#include "tests/common/LogToDebugOutput.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <sys/resource.h>
#include <thread>

namespace {

constexpr uint32_t kWait = 5000; // bound of every wait that is expected to succeed

class TFuncThread : public TThread {
public:
    // The body receives the thread itself, so it can poll Terminated.
    explicit TFuncThread(std::function<void(TFuncThread&)> body) : FBody(std::move(body)) {}
    void Execute() override { FBody(*this); }
    // Lets a test shorten the time Dispose waits for the body to end.
    void SetStopTimeout(uint32_t milliseconds) { FStopTimeout = milliseconds; }

private:
    std::function<void(TFuncThread&)> FBody;
};

// Runs a body on a plain thread and waits for its end.
void OnOtherThread(const std::function<void()>& body) {
    std::thread(body).join();
}

TEST(ThreadTest, ExecuteThatReturnsAtOnceEnds) {
    auto thread = MakeRef<TFuncThread>([](TFuncThread&) {});
    ASSERT_TRUE(thread->Start());
    EXPECT_TRUE(thread->WaitFor(kWait));
    // The end stays visible, so waiting again succeeds even with no time allowed.
    EXPECT_TRUE(thread->WaitFor(0));
    EXPECT_FALSE(thread->IsRunning());
}

TEST(ThreadTest, NeverStartedCountsAsEnded) {
    auto thread = MakeRef<TFuncThread>([](TFuncThread&) {});
    EXPECT_FALSE(thread->IsRunning());
    EXPECT_TRUE(thread->WaitFor(0));
}

TEST(ThreadTest, StartWhileRunningIsRefusedAndRestartAfterEndRunsAgain) {
    auto gate = MakeRef<TEvent>();
    std::atomic<int> runs{0};
    auto thread = MakeRef<TFuncThread>([&](TFuncThread&) {
        ++runs;
        // Keeps the body inside Execute until the test opens the gate, so the checks on a running
        // thread can't come too late.
        gate->WaitFor(kWait);
    });
    ASSERT_TRUE(thread->Start());
    EXPECT_TRUE(thread->IsRunning());
    EXPECT_FALSE(thread->Start());
    EXPECT_FALSE(thread->WaitFor(10));
    gate->SetEvent();
    ASSERT_TRUE(thread->WaitFor(kWait));
    EXPECT_FALSE(thread->IsRunning());
    EXPECT_EQ(runs, 1);

    // The gate is still set from the first run, so the second body passes straight through.
    ASSERT_TRUE(thread->Start());
    EXPECT_TRUE(thread->WaitInfinite());
    EXPECT_EQ(runs, 2);
}

TEST(ThreadTest, DisposeStopsAThreadThatPollsTerminated) {
    auto started = MakeRef<TEvent>();
    auto thread = MakeRef<TFuncThread>([&](TFuncThread& self) {
        started->SetEvent();
        while (!self.Terminated())
            std::this_thread::yield();
    });
    ASSERT_TRUE(thread->Start());
    // Makes sure the body has begun, so that Reset has a running thread to stop.
    ASSERT_TRUE(started->WaitFor(kWait));
    DebugCapture capture;
    // Drops the last reference. A body that didn't stop in time would leave a line in the capture.
    thread.Reset();
    EXPECT_TRUE(capture.lines().empty());
}

TEST(ThreadTest, ExceptionInExecuteIsReportedAndEndsTheThread) {
    struct Case {
        const char* name;
        std::function<void()> raise;
        bool box;
    };
    const Case cases[] = {
        {"stream error", [] { throw EStreamReadError("short read"); }, true},
        {"silent abort", [] { throw EAbort("stop"); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Declared before the thread, so it is still in place when the thread is destroyed.
        DebugCapture capture;
        auto thread = MakeRef<TFuncThread>([&](TFuncThread&) { c.raise(); });
        ASSERT_TRUE(thread->Start());
        ASSERT_TRUE(thread->WaitFor(kWait));
        auto lines = capture.lines();
        ASSERT_FALSE(lines.empty());
        // The line starts with the thread id, which differs from run to run, so the test checks no
        // more than its "$".
        EXPECT_EQ(lines[0].substr(0, 1), "$");
        EXPECT_NE(lines[0].find(" Thread Exception at: 00000000"), std::string::npos) << lines[0];
        auto boxes = capture.boxes();
        // Both exceptions are logged, but EAbort brings up no box.
        ASSERT_EQ(boxes.size(), c.box ? 1u : 0u);
        if (c.box) {
            EXPECT_EQ(boxes[0].rfind("Application Error|Exception EStreamReadError", 0), 0u) << boxes[0];
        }
    }
}

TEST(ThreadTest, DisposeLeavesAThreadThatIgnoresTerminatedRunningDetached) {
    auto release = MakeRef<TEvent>();
    auto finished = MakeRef<TEvent>();
    auto started = MakeRef<TEvent>();
    auto* thread = New<TFuncThread>([&](TFuncThread&) {
        started->SetEvent();
        release->WaitFor(kWait);
        finished->SetEvent();
    });
    // Far shorter than the body's own wait, so Free gives up while the body is still held.
    thread->SetStopTimeout(20);
    ASSERT_TRUE(thread->Start());
    ASSERT_TRUE(started->WaitFor(kWait));
    DebugCapture capture;
    LogToDebugOutput log;
    Free(thread);
    auto lines = capture.lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], "Thread TFuncThread did not stop within 20 ms and is left running");
    // The body refers to this test's events, so the test lets it go and waits for its signal
    // before leaving.
    release->SetEvent();
    EXPECT_TRUE(finished->WaitFor(kWait));
}

class TSelfFreeing : public TThread {
public:
    // The pointer isn't counted, so the caller must keep the event until the destructor has set
    // it.
    explicit TSelfFreeing(TEvent* destroyed) : FDestroyed(destroyed) {}
    ~TSelfFreeing() override { FDestroyed->SetEvent(); }
    void Execute() override {
        Free(this); // the last reference goes on the thread's own body
        // Writes to the object after its last reference is gone, which needs the thread to keep it
        // alive until Execute returns.
        FStillUsable = true;
    }

private:
    TEvent* FDestroyed;
    bool FStillUsable = false;
};

TEST(ThreadTest, ThreadFreedFromItsOwnBodyEndsAndGoes) {
    auto destroyed = MakeRef<TEvent>();
    auto* thread = New<TSelfFreeing>(destroyed.get());
    ASSERT_TRUE(thread->Start());
    EXPECT_TRUE(destroyed->WaitFor(kWait));
}

TEST(ThreadTest, PriorityIsAppliedToTheRunningThread) {
    // A higher nice value means a lower priority, and going back down normally needs extra rights,
    // so a start above 5 can't reach the expected value.
    if (getpriority(PRIO_PROCESS, 0) > 5)
        GTEST_SKIP() << "already running below the priority asked for";
    // -100 lies outside the nice range, so a 5 later on must come from the body.
    std::atomic<int> nice{-100};
    auto thread = MakeRef<TFuncThread>([&](TFuncThread&) { nice = getpriority(PRIO_PROCESS, 0); });
    // Set before Start, so the value has to be kept and applied once the thread runs.
    EXPECT_TRUE(thread->SetPriority(win::THREAD_PRIORITY_BELOW_NORMAL));
    ASSERT_TRUE(thread->Start());
    ASSERT_TRUE(thread->WaitFor(kWait));
    EXPECT_EQ(thread->GetPriority(), win::THREAD_PRIORITY_BELOW_NORMAL);
    EXPECT_EQ(nice, 5);
}

TEST(ThreadDeathTest, BodyRefusedByAClosingPoolLeavesNoWaiterHanging) {
    // This style runs the binary anew for the child instead of relying on a fork alone, which
    // matters in a process that has started threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Closing the shared pool would spoil later tests, so it happens in a child process. Exit code
    // 0 needs a successful Start, a wait that returns and a thread that isn't running; 3 would
    // mean the body ran after all.
    EXPECT_EXIT(
        {
            CloseSysLocks(0);
            auto thread = MakeRef<TFuncThread>([](TFuncThread&) { std::_Exit(3); });
            bool started = thread->Start();
            bool ended = thread->WaitInfinite();
            std::_Exit(started && ended && !thread->IsRunning() ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
}

TEST(ThreadLocksTest, SafeCriticalSectionIsReentrantAndSurvivesADeadOwner) {
    auto section = MakeRef<TSafeCriticalSection>();
    section->Enter();
    section->Enter();
    // Two entries need two leaves. With one missing, the other thread would wait without end
    // below, and so would its join.
    section->Leave();
    section->Leave();
    std::atomic<bool> entered{false};
    OnOtherThread([&] {
        section->Enter();
        entered = true;
        section->Leave();
    });
    EXPECT_TRUE(entered);
    EXPECT_FALSE(section->Abandoned());

    OnOtherThread([&] { section->Enter(); }); // ends while holding it
    // The dead owner doesn't block this call: it enters and marks the section as abandoned.
    section->Enter();
    EXPECT_TRUE(section->Abandoned());
    section->Leave();
}

TEST(ThreadLocksTest, MutexAbandonmentStaysOnceSeen) {
    auto mutex = MakeRef<TMutex>();
    // Starts as true to show that WaitFor writes false.
    bool abandoned = true;
    ASSERT_TRUE(mutex->WaitFor(0, abandoned));
    EXPECT_FALSE(abandoned);
    EXPECT_TRUE(mutex->Release());
    // The mutex is no longer held, so there is nothing to release.
    EXPECT_FALSE(mutex->Release());

    OnOtherThread([&] {
        bool ignored;
        mutex->Acquire(ignored);
    });
    // Unlike the critical section, an abandoned mutex is not handed over. Later waits fail and
    // report it again, and even the infinite one returns.
    for (uint32_t timeout : {0u, 10u, win::INFINITE}) {
        abandoned = false;
        EXPECT_FALSE(mutex->WaitFor(timeout, abandoned));
        EXPECT_TRUE(abandoned);
    }
}

TEST(ThreadLocksTest, MutexHeldElsewhereTimesOut) {
    auto mutex = MakeRef<TMutex>();
    auto taken = MakeRef<TEvent>();
    auto release = MakeRef<TEvent>();
    std::thread holder([&] {
        bool ignored;
        mutex->Acquire(ignored);
        taken->SetEvent();
        release->WaitFor(kWait);
        mutex->Release();
    });
    // Waits until the holder owns the mutex, or the short wait below might get it first.
    ASSERT_TRUE(taken->WaitFor(kWait));
    bool abandoned = true;
    EXPECT_FALSE(mutex->WaitFor(10, abandoned));
    // A timeout is told apart from abandonment by this flag, as both return false.
    EXPECT_FALSE(abandoned);
    release->SetEvent();
    EXPECT_TRUE(mutex->WaitFor(kWait, abandoned));
    mutex->Release();
    holder.join();
}

TEST(ThreadLocksTest, EventIsManualReset) {
    auto event = MakeRef<TEvent>();
    EXPECT_FALSE(event->WaitFor(0));
    EXPECT_TRUE(event->SetEvent());
    EXPECT_TRUE(event->WaitFor(0));
    // A wait doesn't consume the signal; it lasts until ResetEvent.
    EXPECT_TRUE(event->WaitFor(0));
    EXPECT_TRUE(event->ResetEvent());
    EXPECT_FALSE(event->WaitFor(1));
}

TEST(ThreadLocksTest, InterlockedCounterCountsFromItsStart) {
    auto counter = MakeRef<TInterlockedCounter>(41);
    EXPECT_EQ(counter->Increment(), 42);
}

TEST(ThreadSysLockTest, PoolCapacityStartsAt16AndDoubles) {
    const struct {
        int creates;
        int capacity;
    } cases[] = {{0, 0}, {1, 16}, {16, 16}, {17, 32}, {33, 64}};
    for (auto c : cases) {
        TSysLockPool pool;
        for (int i = 0; i < c.creates; ++i)
            pool.Create();
        EXPECT_EQ(pool.Count(), c.creates);
        EXPECT_EQ(pool.Capacity(), c.capacity) << c.creates << " locks";
    }
}

TEST(ThreadSysLockTest, AbandonedSysLockCountsAsEntered) {
    TSysLockHandle lock = nullptr;
    CreateSysLock(lock);
    ASSERT_NE(lock, nullptr);
    OnOtherThread([&] { EnterSysLock(lock); });
    // Returns although the owner has ended, and the lock then belongs to this thread, which has to
    // leave it.
    EnterSysLock(lock);
    LeaveSysLock(lock);
}

std::atomic<uint32_t> gTicks{0};
uint32_t TickingClock() {
    // Moves on by one at each reading, so a timeout of 5 runs out after a few readings with no
    // real waiting.
    return gTicks += 1;
}

TEST(ThreadSysLockTest, CloseGivesUpWhileBodiesRunAndStopsNewOnes) {
    TSysLockPool pool;
    pool.Create();
    ASSERT_TRUE(pool.CoInitialize());
    TMillisecondsHook old = SetMillisecondsHook(TickingClock);
    // The CoInitialize above counts as a running body, so Close gives up and keeps its lock.
    EXPECT_FALSE(pool.Close(5));
    SetMillisecondsHook(old);
    EXPECT_EQ(pool.Count(), 1);
    // The failed Close has already shut the pool to new bodies.
    EXPECT_FALSE(pool.CoInitialize());
    // Pairs with the one CoInitialize that succeeded, after which Close can finish and drop the
    // lock.
    pool.CoUninitialize();
    EXPECT_TRUE(pool.Close(5));
    EXPECT_EQ(pool.Count(), 0);
}

} // namespace
