/*
 * Exercises worker threads that own an inbox, the engine's delivery of notifications to callbacks,
 * and the cloning of open parameters. The thread tests use two small subclasses whose atomic
 * counters and events let the test thread see how far the body has got before it acts. Posted data
 * counts its own destruction, so the freed counters show who released it and when. The engine
 * tests run against a live application object and compare an ordered text log of the callbacks.
 */
#include "player/zvVrxEngineTypes.h"
#include "app/winApplication.h"
#include "base/zpThreads2.h"
#include "base/zvIni.h"
#include "player/zvVrxEngine2.h"
#include "show/zvVrxFileAccessor2.h"
#include "tests/player/CountedData.h"

#include <gtest/gtest.h>

#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

namespace {

// Drains its inbox each pass and records what it handled; a pass can be held at a gate.
class RecordingThread : public TVrxThread {
public:
    void Step() override {
        // Counted before the gate, so a test that sees a nonzero count knows the body has not yet
        // drained its inbox on that first pass.
        ++Passes;
        if (Gate)
            Gate->WaitFor(win::INFINITE);
        // Throws before the inbox is processed, so the failing pass handles no messages.
        if (ThrowInStep)
            throw std::runtime_error("step failed");
        Inbox()->ProcessMessages();
        std::this_thread::yield();
    }
    // Runs inside ProcessMessages on the thread's own body. The cast means that non-null data sent
    // to this class must be a CountedData; null data is recorded as -1.
    void HandleEvent(TRefObject*, int32_t eventId, TRefObject* data) override {
        std::lock_guard lock(Lock);
        Handled.emplace_back(eventId, data ? static_cast<CountedData*>(data)->Value : -1);
    }
    void OnStart() override { ++Starts; }
    void OnStop() override {
        ++Stops;
        // The event is set last, so whoever waits on it knows the base class has done its stop
        // work too.
        TVrxThread::OnStop();
        if (Stopped)
            Stopped->SetEvent();
    }
    std::vector<std::pair<int32_t, int>> HandledNow() {
        std::lock_guard lock(Lock);
        return Handled;
    }
    // Lets a test shorten, in milliseconds, how long disposal waits for a body that does not end.
    void SetStopTimeout(uint32_t ms) { FStopTimeout = ms; }
    ~RecordingThread() override {
        // The counter lives outside the object, so it can still be read once the object is gone.
        if (Destroyed)
            ++*Destroyed;
    }

    std::atomic<int> Passes{0}, Starts{0}, Stops{0};
    std::atomic<bool> ThrowInStep{false};
    TEvent* Gate = nullptr;
    TEvent* Stopped = nullptr;
    std::atomic<int>* Destroyed = nullptr;
    std::mutex Lock;
    std::vector<std::pair<int32_t, int>> Handled;
};

// A thread that sends one message into another thread's inbox and records the result.
class SendingThread : public TVrxThread {
public:
    void Step() override {
        // Sent starts as true, so finding it false afterwards proves that Send ran and was
        // refused.
        Sent = Target->Send(7, Data);
        Done = true;
        TThread::Terminate();
    }
    TThreadEventList* Target = nullptr;
    TRefObject* Data = nullptr;
    std::atomic<bool> Sent{true}, Done{false};
};

TEST(VrxThread, RunsStartStepsAndStopAndHandlesPostsInOrderFreeingEachOnce) {
    std::atomic<int> freed = 0;
    auto* thread = New<RecordingThread>();
    ASSERT_TRUE(thread->Start());
    EXPECT_TRUE(thread->Started());
    EXPECT_FALSE(thread->Start()) << "a running thread is not started twice";
    for (int i = 1; i <= 3; ++i)
        thread->Inbox()->Post(i, New<CountedData>(&freed, i * 10));
    // Waiting for all three to be freed before stopping keeps the stop from overtaking messages
    // still in the inbox.
    while (freed < 3)
        std::this_thread::yield();
    thread->Stop();
    EXPECT_EQ(thread->HandledNow(), (std::vector<std::pair<int32_t, int>>{{1, 10}, {2, 20}, {3, 30}}));
    EXPECT_EQ(thread->Starts, 1);
    EXPECT_EQ(thread->Stops, 1);
    EXPECT_FALSE(thread->Started());

    thread->Inbox()->Post(4, New<CountedData>(&freed));
    EXPECT_EQ(freed, 4) << "a post into a stopped thread is freed at once";
    Free(thread);
    // The count stays at 4, so destroying the thread releases nothing a second time.
    EXPECT_EQ(freed, 4);
}

TEST(VrxThread, AnExceptionInStepEndsTheBodyWithoutOnStop) {
    auto* thread = New<RecordingThread>();
    thread->ThrowInStep = true;
    ASSERT_TRUE(thread->Start());
    ASSERT_TRUE(thread->WaitFor(5000));
    EXPECT_EQ(thread->Passes, 1);
    EXPECT_EQ(thread->Stops, 0);
    // The body has ended by itself, but nobody called Stop, so the thread still reports itself as
    // started.
    EXPECT_TRUE(thread->Started());
    Free(thread);
}

TEST(VrxThread, StoppingReleasesAPeerBlockedSendingIntoItsInboxAndLeavesItItsData) {
    std::atomic<int> freed = 0;
    TEvent* gate = New<TEvent>();
    auto* receiver = New<RecordingThread>();
    receiver->Gate = gate; // the receiver never drains while the peer waits
    auto* sender = New<SendingThread>();
    sender->Target = receiver->Inbox();
    sender->Data = New<CountedData>(&freed);
    ASSERT_TRUE(receiver->Start());
    ASSERT_TRUE(sender->Start());
    // Once a pass is counted, the receiver can go no further than the gate, so it cannot take the
    // message before the inbox closes.
    while (receiver->Passes == 0)
        std::this_thread::yield();

    receiver->Terminate(); // closes the inbox while the sender waits or before it sends
    ASSERT_TRUE(sender->WaitFor(5000));
    EXPECT_FALSE(sender->Sent);
    EXPECT_EQ(freed, 0) << "a sender keeps its data";
    // Opened only after the sender has finished, so the refusal above comes from closing the inbox
    // and not from the receiver draining it.
    gate->SetEvent();
    receiver->Stop();
    EXPECT_TRUE(receiver->HandledNow().empty());
    Free(sender->Data);
    EXPECT_EQ(freed, 1);
    // The sender holds a plain pointer to the receiver's inbox, so it goes first; the gate goes
    // last because the receiver's body waits on it.
    Free(sender);
    Free(receiver);
    Free(gate);
}

TEST(VrxThread, DisposeLeavesABodyThatDoesNotEndRunningAndItsObjectGoesAfterTheBodyEnds) {
    std::atomic<int> destroyed = 0;
    TEvent* gate = New<TEvent>();
    TEvent* stopped = New<TEvent>();
    auto* thread = New<RecordingThread>();
    thread->Gate = gate;
    thread->Stopped = stopped;
    thread->Destroyed = &destroyed;
    thread->SetStopTimeout(20);
    ASSERT_TRUE(thread->Start());
    while (thread->Passes == 0)
        std::this_thread::yield();

    // The body is held at the gate, so the 20 ms stop timeout runs out and Free returns with the
    // object still alive.
    Free(thread);
    EXPECT_EQ(destroyed, 0) << "the body still runs on the object";
    gate->SetEvent(); // the body sees the terminated flag and ends
    ASSERT_TRUE(stopped->WaitFor(5000));
    // The event is set from within the body's stop step, before the thread has fully ended, so a
    // single DoneThreads call could come too early.
    while (destroyed == 0) {
        DoneThreads();
        std::this_thread::yield();
    }
    EXPECT_EQ(destroyed, 1);
    Free(stopped);
    Free(gate);
}

class TestEngine : public TCustomVrxEngine {
public:
    // Ends the engine's thread after one pass, so a started engine needs no real playback work.
    void Step() override { TThread::Terminate(); }
};

struct GuiLog {
    std::vector<std::string> Calls;
    std::vector<TVrxEventData*> Events;
    void FirstFrame(TCustomVrxEngine*) { Calls.push_back("first frame"); }
    void Position(TCustomVrxEngine*, int32_t time, bool ended, int32_t duration) {
        // An ended report at 4000 of 9000 gives "position 4000 end 9000"; without the flag the
        // word "end" is left out.
        Calls.push_back("position " + std::to_string(time) + (ended ? " end " : " ") + std::to_string(duration));
    }
    void Event(TCustomVrxEngine*, TVrxEventData* data) {
        Calls.push_back("event " + std::to_string(data->Kind));
        Events.push_back(data);
    }
};

class EngineTest : public testing::Test {
protected:
    void SetUp() override {
        // The engine is built on the application, so TearDown frees it first. The callbacks point
        // into the fixture's log, which outlives both.
        app = CreateApplication();
        app->Initialize();
        engine = New<TestEngine>(app);
        engine->OnFirstFrame = TEngineFirstFrameEvent::Of<&GuiLog::FirstFrame>(&log);
        engine->OnPosition = TEnginePositionEvent::Of<&GuiLog::Position>(&log);
        engine->OnEvent = TEngineEvent::Of<&GuiLog::Event>(&log);
    }
    void TearDown() override {
        Free(engine);
        app->Finalize();
        Free(app);
    }
    void Deliver(int32_t kind, std::vector<int32_t> ints, TRefObject* obj = nullptr) {
        TRef<TVrxEventData> data(New<TVrxEventData>(kind, ints, true, obj));
        // Calls the handler directly with the engine's own event id, so the result can be checked
        // at once without running the message queue.
        engine->HandleGuiEvent(engine, engine->EventId(), data.get());
    }
    TZvApplication* app = nullptr;
    TestEngine* engine = nullptr;
    GuiLog log;
};

TEST_F(EngineTest, PositionReportsOfAnOlderRequestAreDropped) {
    int32_t open = engine->NewRequestId();
    // The numbers are the request id, the time, the duration and the ended flag.
    Deliver(enPosition, {open, 1500, 9000, 0});
    int32_t seek = engine->NewRequestId();
    EXPECT_EQ(seek, open + 1);
    // The current request is now open + 1, so this report carries a stale id and 1600 must not
    // appear in the log.
    Deliver(enPosition, {open, 1600, 9000, 0}); // posted before the seek, arriving after it
    Deliver(enPosition, {seek, 4000, 9000, 1});
    EXPECT_EQ(log.Calls, (std::vector<std::string>{"position 1500 9000", "position 4000 end 9000"}));
}

TEST_F(EngineTest, TheFirstFrameReachesBothCallbacksAndOtherKindsOnlyOnEvent) {
    // One notification gives two log entries, with the dedicated callback ahead of the general
    // one.
    Deliver(enFirstFrame, {});
    Deliver(enWindowMode, {800, 600, 1});
    EXPECT_EQ(log.Calls, (std::vector<std::string>{"first frame", "event 1", "event 17"}));
}

TEST_F(EngineTest, ForeignIdsAndMissingDataAreIgnored) {
    TRef<TVrxEventData> data(New<TVrxEventData>(enFirstFrame, std::vector<int32_t>{}, false, nullptr));
    // An id one off from the engine's own must be ignored even though the data is valid.
    engine->HandleGuiEvent(engine, engine->EventId() + 1, data.get());
    engine->HandleGuiEvent(engine, engine->EventId(), nullptr);
    EXPECT_TRUE(log.Calls.empty());
}

TEST_F(EngineTest, PostedNotificationsReachTheGuiThreadAndFreeTheirOwnedObject) {
    std::atomic<int> freed = 0;
    engine->PostToGui(enAction, std::vector<int32_t>{5, 2}, true, nullptr);
    engine->PostToGui(enImage, std::vector<int32_t>{}, true, New<CountedData>(&freed));
    // The posts wait in the queue until the test thread, acting as the GUI thread, processes its
    // messages.
    app->ProcessMessages();
    ASSERT_EQ(log.Calls, (std::vector<std::string>{"event 12", "event 14"}));
    EXPECT_EQ(freed, 1) << "the event data frees what it owns after the handlers ran";
}

TEST_F(EngineTest, AfterStoppingItsPostsAreFreedAtOnce) {
    std::atomic<int> freed = 0;
    ASSERT_TRUE(engine->Start());
    engine->Stop();
    // No body is left to drain the inbox, so the data must be freed within the Post call itself.
    engine->Inbox()->Post(eePause, New<CountedData>(&freed));
    EXPECT_EQ(freed, 1);
}

TEST(OpenParams, AssignMovesAccessorAndProjectTextOut) {
    auto* source = New<TOpenParams>();
    source->RequestNumber = 4;
    source->StartTime = 1200;
    // Detach hands ownership to the plain pointer field, which the source then holds until the
    // clone takes it.
    source->Accessor = CreateDiskFileAccessor().Detach();
    source->ProjectText = New<TIniFile>();
    // Saved before cloning, because Clone clears the source's field.
    TFileAccessor* accessor = source->Accessor;
    TRef<TOpenParams> clone(source->Clone());
    EXPECT_EQ(clone->RequestNumber, 4);
    EXPECT_EQ(clone->StartTime, 1200);
    EXPECT_EQ(clone->Accessor, accessor);
    EXPECT_NE(clone->ProjectText, nullptr);
    // Null fields in the source leave the clone as the single owner, so freeing the source does
    // not release them again.
    EXPECT_EQ(source->Accessor, nullptr);
    EXPECT_EQ(source->ProjectText, nullptr);
    Free(source);
}

} // namespace
