/*
 * Watches a mouse monitor over a form without a real window, with the cursor position and the
 * clock both set by hand. MoveTo feeds the form a mouse event, RestFor lets the poll timer run
 * through the application's message loop, and a direct Poll checks the cursor at once. The monitor
 * reports entering, leaving and idle changes to a log whose order the tests compare. The
 * application must be initialized before the form is made and finalized after it is gone.
 */
#include "app/zvFormUtils.h"

#include "app/winApplication.h"
#include "app/winInputTranslation.h"
#include "app/zvForms.h"
#include "tests/common/WindowTestKit.h"
#include "tests/common/WindowlessController.h"

#include <gtest/gtest.h>

namespace {

struct MonitorLog {
    std::vector<std::string> Calls;
    void Enter(TMouseMonitor*) { Calls.push_back("enter"); }
    void Leave(TMouseMonitor*) { Calls.push_back("leave"); }
    void IdleChanged(TMouseMonitor* monitor) { Calls.push_back(monitor->Idle() ? "idle" : "active"); }
};

class MouseMonitorTest : public testing::Test {
protected:
    void SetUp() override {
        app = CreateApplication();
        app->Initialize();
        // Parks the cursor outside the form, so the monitor starts with nothing inside and no poll
        // timer.
        win::SetCursorPos(1000, 1000);
        form = TRef<TZvForm>(New<TZvForm>(&WindowlessController::Make));
        form->SetVisible(true);
        monitor = MakeRef<TMouseMonitor>(form.get(), false);
        monitor->SetOnEnter(TMouseMonitorEvent::Of<&MonitorLog::Enter>(&log));
        monitor->SetOnLeave(TMouseMonitorEvent::Of<&MonitorLog::Leave>(&log));
        monitor->SetOnIdleChanged(TMouseMonitorEvent::Of<&MonitorLog::IdleChanged>(&log));
    }
    void MoveTo(int32_t x, int32_t y) {
        // The cursor and the event must agree, since a later poll looks at the cursor and not at
        // the event.
        win::SetCursorPos(x, y);
        form->MouseEvent(0, x, y, kButtonNone, kMouseMove);
    }
    void TearDown() override {
        monitor.Reset();
        form.Reset();
        app->Finalize();
        Free(app);
    }
    // Lets the poll timer tick over a stretch of time.
    void RestFor(uint32_t ms) {
        // A time that is no multiple of the poll interval is rounded up to whole steps. Messages
        // are handled after each step, so that ticks arrive one by one.
        for (uint32_t t = 0; t < ms; t += TMouseMonitor::kPollInterval) {
            clock.Advance(TMouseMonitor::kPollInterval);
            app->ProcessMessages();
        }
    }

    ManualClock clock{5000};
    TZvApplication* app = nullptr;
    MonitorLog log;
    TRef<TZvForm> form;
    TRef<TMouseMonitor> monitor;
};

TEST_F(MouseMonitorTest, EnterAndLeaveFollowTheCursorAndThePollTimerRunsOnlyInside) {
    EXPECT_FALSE(monitor->Polling());
    MoveTo(10, 10);
    EXPECT_TRUE(monitor->Inside());
    EXPECT_TRUE(monitor->Polling());
    // No mouse event goes with this move, so only a poll can notice that the cursor left.
    win::SetCursorPos(400, 10); // the right edge is outside
    monitor->Poll();
    EXPECT_FALSE(monitor->Inside());
    EXPECT_FALSE(monitor->Polling());
    EXPECT_EQ(log.Calls, (std::vector<std::string>{"enter", "leave"}));
}

TEST_F(MouseMonitorTest, AHiddenFormHasNoCursorInside) {
    MoveTo(10, 10);
    form->SetVisible(false);
    EXPECT_FALSE(monitor->Inside());
    EXPECT_EQ(log.Calls, (std::vector<std::string>{"enter", "leave"}));
}

TEST_F(MouseMonitorTest, TurnsIdleAfterTheDelayAndActiveAfterAFivePixelMove) {
    MoveTo(100, 100);
    monitor->SetHideDelay(3000);
    // The rests add up: 2980 ms stays below the delay of 3000, and 40 more go past it.
    RestFor(2980);
    EXPECT_FALSE(monitor->Idle());
    RestFor(40);
    EXPECT_TRUE(monitor->Idle());
    RestFor(1000);
    MoveTo(104, 104);
    EXPECT_TRUE(monitor->Idle()) << "4 pixels on both axes is still rest";
    // Distance counts from the resting point (100, 100), not from the last move: x = 105 is five
    // pixels from there but only one from 104.
    MoveTo(105, 100);
    EXPECT_FALSE(monitor->Idle());
    EXPECT_EQ(log.Calls, (std::vector<std::string>{"enter", "idle", "active"}));
}

TEST_F(MouseMonitorTest, WithoutADelayAnIdleStateStaysUntilTheOwnerClearsIt) {
    MoveTo(100, 100);
    monitor->SetIdle(true);
    MoveTo(300, 250);
    RestFor(10000);
    EXPECT_TRUE(monitor->Idle());
    // A negative delay is stored as zero, which means no delay.
    monitor->SetHideDelay(-5);
    EXPECT_EQ(monitor->HideDelay(), 0);
}

TEST_F(MouseMonitorTest, ItsFormGoingEndsTheWatchAndFreesAMonitorThatAskedForIt) {
    MoveTo(10, 10);
    bool freed = false;
    struct Watched : TMouseMonitor {
        bool* Flag = nullptr;
        void Dispose() override {
            *Flag = true;
            TMouseMonitor::Dispose();
        }
    };
    // No TRef holds this one: the true argument makes it free itself with the form, while the
    // fixture's monitor, made with false, stays and can be examined.
    auto* selfFreeing = New<Watched>(form.get(), true);
    selfFreeing->Flag = &freed;
    form.Reset();
    EXPECT_TRUE(freed);
    EXPECT_EQ(monitor->Form(), nullptr);
    EXPECT_FALSE(monitor->Polling());
    EXPECT_EQ(log.Calls, (std::vector<std::string>{"enter", "leave"}));
}

} // namespace
