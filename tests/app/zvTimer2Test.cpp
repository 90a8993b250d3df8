/*
 * Tests a multi timer that serves several events from one underlying timer, moving a manual clock
 * and comparing the callbacks, missed ticks and armed interval. The MultiTimerTest cases put a
 * fake underneath and call Tick themselves, so a tick can come late or early. The TimerEventsTest
 * cases use the global add and remove functions, the real window timer in the application's loop,
 * and that timer without an application.
 */
#include "app/zvTimer2.h"
#include "app/winApplication.h"
#include "tests/common/WindowTestKit.h"

#include <gtest/gtest.h>

namespace {

// A timer that only keeps its settings, so that the test drives the ticks.
class FakeTimer : public TCustomWinTimer {
public:
    int Updates = 0;

protected:
    void UpdateTimer() override { Updates++; }
};

// The multi timer makes its own underlying timer, and this is how the tests get at it. It is valid
// only while the fixture's timer lives.
FakeTimer* gLastFake = nullptr;

struct Callbacks {
    std::vector<std::pair<int32_t, uint32_t>> Calls; // tag, missed
    TMultiTimer* Timer = nullptr;
    bool RemoveInCall = false;

    void On(TTimerEvent* event) {
        Calls.push_back({event->Tag, event->MissedTicks});
        // Needs Timer to be set, and an event that came from that multi timer.
        if (RemoveInCall)
            Timer->Remove(static_cast<TMultiTimerEvent*>(event));
    }
    TTimerCallback Ref() { return TTimerCallback::Of<&Callbacks::On>(this); }
};

class MultiTimerTest : public testing::Test {
protected:
    void SetUp() override {
        TTimerFactory old = SetTimerFactory([]() -> TCustomTimer* { return gLastFake = New<FakeTimer>(); });
        timer = MakeRef<TMultiTimer>();
        // The factory is global and is needed only while the multi timer is made; putting it back
        // leaves real timers to the other tests.
        SetTimerFactory(old);
        callbacks.Timer = timer.get();
    }
    void Tick() { timer->Tick(timer->Timer(), nullptr); }

    ManualClock clock{0};
    TRef<TMultiTimer> timer;
    Callbacks callbacks;
};

TEST_F(MultiTimerTest, ALateTickCountsTheMissedDueTimes) {
    TMultiTimerEvent* event = timer->Add(100, 7, callbacks.Ref());
    EXPECT_TRUE(gLastFake->GetEnabled());
    EXPECT_EQ(gLastFake->GetInterval(), 100u);
    // By 430 the event was due at 100, 200, 300 and 400. That gives one call with three missed,
    // four ticks in total and the next due time 500, which is 70 away.
    clock.Set(430);
    Tick();
    EXPECT_EQ(callbacks.Calls, (std::vector<std::pair<int32_t, uint32_t>>{{7, 3}}));
    EXPECT_EQ(event->TotalTicks, 4u);
    EXPECT_EQ(event->NextDue, 500u);
    EXPECT_EQ(gLastFake->GetInterval(), 70u) << "the timer speeds up to the shortest wait";
    // One millisecond before the due time a tick calls nobody.
    clock.Set(499);
    Tick();
    EXPECT_EQ(callbacks.Calls.size(), 1u);
    timer->Remove(event);
    EXPECT_FALSE(gLastFake->GetEnabled()) << "the last event stops the timer";
}

TEST_F(MultiTimerTest, AnEventRemovedInItsOwnCallbackIsNotCalledAgain) {
    timer->Add(50, 1, callbacks.Ref());
    Callbacks other;
    TMultiTimerEvent* keeper = timer->Add(50, 2, other.Ref());
    // Both events are due at 50, so the removal happens while the tick still has the second one to
    // serve.
    callbacks.RemoveInCall = true;
    clock.Set(50);
    Tick();
    EXPECT_EQ(timer->Count(), 1u);
    EXPECT_EQ(other.Calls.size(), 1u) << "the next event still runs in that tick";
    clock.Set(100);
    Tick();
    EXPECT_EQ(callbacks.Calls.size(), 1u);
    EXPECT_EQ(other.Calls.size(), 2u);
    timer->Remove(keeper);
}

TEST_F(MultiTimerTest, AShorterEventReArmsTheTimerALongerOneDoesNot) {
    TMultiTimerEvent* slow = timer->Add(1000, 1, callbacks.Ref());
    TMultiTimerEvent* fast = timer->Add(10, 2, callbacks.Ref());
    EXPECT_EQ(gLastFake->GetInterval(), 10u);
    // The armed due time is a point on the clock; it equals the interval here because the clock
    // stands at zero.
    EXPECT_EQ(timer->ArmedDue(), 10u);
    TMultiTimerEvent* slower = timer->Add(5000, 3, callbacks.Ref());
    EXPECT_EQ(gLastFake->GetInterval(), 10u);
    for (auto* event : {slow, fast, slower})
        timer->Remove(event);
}

TEST(TimerEventsTest, IntervalZeroOrNoCallbackAddsNothing) {
    Callbacks callbacks;
    EXPECT_EQ(AddTimerEvent(0, 1, callbacks.Ref()), nullptr);
    EXPECT_EQ(AddTimerEvent(100, 1, TTimerCallback{}), nullptr);
}

TEST(TimerEventsTest, TheWindowTimerDrivesTheEventsInTheLoop) {
    ManualClock clock(1000);
    TZvApplication* app = CreateApplication();
    app->Initialize();
    Callbacks callbacks;
    TTimerEvent* event = AddTimerEvent(100, 9, callbacks.Ref());
    ASSERT_NE(event, nullptr);
    // Half of the interval has passed since 1000, so the loop finds nothing due until 1100.
    clock.Set(1050);
    app->ProcessMessages();
    EXPECT_TRUE(callbacks.Calls.empty());
    clock.Set(1100);
    app->ProcessMessages();
    EXPECT_EQ(callbacks.Calls, (std::vector<std::pair<int32_t, uint32_t>>{{9, 0}}));
    // Takes the pointer by reference and clears it, so the caller is not left with a removed
    // event.
    RemoveTimerEvent(event);
    EXPECT_EQ(event, nullptr);
    EXPECT_FALSE(MultiTimer()->Timer()->GetEnabled());
    clock.Set(5000);
    app->ProcessMessages();
    EXPECT_EQ(callbacks.Calls.size(), 1u);
    app->Finalize();
    Free(app);
}

TEST(TimerEventsTest, AWindowTimerWithoutTheApplicationWindowRaises) {
    TCustomTimer* timer = New<TTimer>();
    Callbacks callbacks;
    struct Sink {
        void On(TCustomTimer*, TMessage*) {}
    } sink;
    timer->SetOnTimer(TTimerHandler::Of<&Sink::On>(&sink));
    try {
        // Making the timer without an application succeeds; enabling it is what raises.
        timer->SetEnabled(true);
        ADD_FAILURE() << "no ETimerError";
    } catch (const ETimerError& error) {
        EXPECT_EQ(error.Message(), "Zorvek Exception: \"ETimerError\"");
    }
    timer->SetOnTimer({});
    Free(timer);
}

} // namespace
