/*
 * Tests a re-entrant monitor and a monitor that runs a job on a worker thread. The first group
 * follows the depth count through waiting, sleeping and an owner thread that ends while inside.
 * The second uses TJobHost, whose gate holds a job in progress so that the test can act on a
 * running worker. Events and joins set the order between threads, not timed sleeps.
 */
#include "base/zvMonitors.h"

#include "base/zpExceptions.h"
#include "tests/common/DebugCapture.h"
#include "tests/common/LogToDebugOutput.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <thread>

namespace {

constexpr uint32_t kWait = 5000;

TEST(MonitorTest, WaitLetsAnotherThreadInAndRestoresTheDepth) {
    auto monitor = MakeRef<TMonitor>();
    monitor->Enter();
    monitor->Enter();
    std::atomic<bool> visited{false};
    std::thread visitor([&] {
        monitor->Enter();
        visited = true;
        monitor->Leave();
    });
    // Has to give up both levels at once, or the visitor could never enter, and takes both back
    // before returning.
    monitor->Wait();
    EXPECT_TRUE(visited);
    EXPECT_EQ(monitor->Depth(), 2);
    monitor->Leave();
    monitor->Leave();
    visitor.join();
    std::thread([&] {
        monitor->Enter();
        EXPECT_EQ(monitor->Depth(), 1);
        monitor->Leave();
    }).join();
}

TEST(MonitorTest, OwnerThatDiedInsideLeavesItUsable) {
    auto monitor = MakeRef<TMonitor>();
    // The thread ends with two levels still held. The next Enter must take over and start at depth
    // 1, not 3.
    std::thread([&] {
        monitor->Enter();
        monitor->Enter();
    }).join();
    monitor->Enter();
    EXPECT_EQ(monitor->Depth(), 1);
    monitor->Leave();
    // Another thread getting in shows that the single Leave gave the monitor up completely.
    std::thread([&] {
        monitor->Enter();
        monitor->Leave();
    }).join();
}

TEST(MonitorTest, SleepUnlockedKeepsTheDepth) {
    auto monitor = MakeRef<TMonitor>();
    monitor->Enter();
    monitor->Enter();
    monitor->SleepUnlocked(0);
    EXPECT_EQ(monitor->Depth(), 2);
    monitor->Leave();
    monitor->Leave();
}

// A job object whose run can be held at a gate.
class TJobHost {
public:
    // Hold and Fail are plain flags read on the worker thread, so set them before Start.
    void Run() {
        ++Runs;
        if (Hold)
            Gate->WaitFor(kWait);
        if (Fail)
            throw std::runtime_error("job failed");
    }
    // Monitor must be set before the job starts. The count rises after the loop ends, so it proves
    // that the job saw the termination.
    void RunUntilTerminated() {
        while (!Monitor->Terminated())
            std::this_thread::yield();
        ++Runs;
    }
    // Binds the job to this object's address, so the host must outlive the worker.
    TActiveJob Job() { return TActiveJob::Of<&TJobHost::Run>(this); }

    std::atomic<int> Runs{0};
    bool Hold = false;
    bool Fail = false;
    TRef<TEvent> Gate = MakeRef<TEvent>();
    TActiveMonitor* Monitor = nullptr;
};

TEST(ActiveMonitorTest, RunsTheJobOnceAndReportsItDone) {
    for (bool takeFirst : {false, true}) {
        for (bool fail : {false, true}) {
            SCOPED_TRACE(testing::Message() << "take first " << takeFirst << ", failing " << fail);
            DebugCapture capture;
            LogToDebugOutput log;
            TJobHost host;
            host.Hold = true;
            host.Fail = fail;
            auto monitor = MakeRef<TActiveMonitor>();
            ASSERT_TRUE(monitor->Start(takeFirst, host.Job()));
            // The first job is still held at the gate, so this second Start is certain to meet a
            // busy monitor and be refused.
            EXPECT_FALSE(monitor->Start(takeFirst, host.Job()));
            host.Gate->SetEvent();
            // State, run count and captured lines are read after this wait, when the worker has
            // finished with them.
            monitor->WaitFor();
            EXPECT_EQ(monitor->State(), TActiveMonitor::kJobDone);
            EXPECT_EQ(host.Runs, 1);
            // The failure stays with the worker, but its reason reaches the log.
            EXPECT_EQ(capture.lines(), fail ? std::vector<std::string>{"Active monitor job failed: job failed"}
                                            : std::vector<std::string>{});
        }
    }
}

TEST(ActiveMonitorTest, TerminateReachesTheJob) {
    TJobHost host;
    auto monitor = MakeRef<TActiveMonitor>();
    host.Monitor = monitor.get();
    ASSERT_TRUE(monitor->Start(false, TActiveJob::Of<&TJobHost::RunUntilTerminated>(&host)));
    monitor->Terminate();
    monitor->WaitFor();
    EXPECT_EQ(host.Runs, 1);
}

TEST(ActiveMonitorTest, UnassignedJobIsAnAssertion) {
    DebugCapture capture;
    auto monitor = MakeRef<TActiveMonitor>();
    EXPECT_THROW(monitor->Start(false, TActiveJob()), EAbort);
}

class TWatchedMonitor : public TActiveMonitor {
public:
    explicit TWatchedMonitor(TEvent* destroyed) : FDestroyed(destroyed) {}
    // Destruction may happen on the worker's thread, so it is announced through an event, which
    // has to outlive the monitor.
    ~TWatchedMonitor() override { FDestroyed->SetEvent(); }

private:
    TEvent* FDestroyed;
};

TEST(ActiveMonitorTest, MonitorFreedWhileTheJobRunsGoesWithTheWorker) {
    TJobHost host;
    host.Hold = true;
    auto destroyed = MakeRef<TEvent>();
    auto* monitor = New<TWatchedMonitor>(destroyed.get());
    ASSERT_TRUE(monitor->Start(false, host.Job()));
    EXPECT_GE(WaitActiveThreads(0), 1);
    Free(monitor); // the worker's reference keeps it until the job is done
    // A zero timeout just polls: the job is held at the gate, so the monitor must still exist.
    EXPECT_FALSE(destroyed->WaitFor(0));
    host.Gate->SetEvent();
    EXPECT_TRUE(destroyed->WaitFor(kWait));
    // Waits until no worker remains, so none can still be using host when this test's locals go
    // away.
    EXPECT_EQ(WaitActiveThreads(kWait), 0);
}

TEST(MonitorPostmanTest, GlobalPostmanExistsWhileTheUnitRuns) {
    EXPECT_NE(AppPostman(), nullptr);
}

} // namespace
