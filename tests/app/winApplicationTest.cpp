/*
 * Drives the application object through its event queue, its message loop and its shutdown. The
 * fixture creates and initializes the application, takes one event id and subscribes a log to it.
 * The tests send or post that id, run the loop and read from the log what ran, in which order and
 * on which thread. Terminate has to be called before Run can return, and once the loop has ended
 * later events are no longer handled. Some tests swap the clock or the exit hook, which are
 * process-wide and are put back afterwards.
 */
#include "app/winApplication.h"
#include "tests/common/AssertionMatch.h"
#include "tests/common/WindowTestKit.h"

#include <gtest/gtest.h>

#include <thread>

using namespace win;

namespace {

// Event data that tells when it is freed.
class Payload : public TRefObject {
public:
    explicit Payload(int* freed) : FFreed(freed) {}
    // Counts first and then passes on to the base, which does the real disposal.
    void Dispose() override {
        ++*FFreed;
        TRefObject::Dispose();
    }

private:
    // Belongs to the test and must outlive the payload, as the count is written during disposal.
    int* FFreed;
};

struct EventLog {
    std::vector<int32_t> Ids;
    std::vector<TRefObject*> Data;
    std::vector<DWORD> Threads;
    // Optional extra step of a test. It runs after the event is recorded, so it already finds the
    // id in the log.
    std::function<void(int32_t)> Also;

    void On(TRefObject*, int32_t id, TRefObject* data) {
        Ids.push_back(id);
        Data.push_back(data);
        Threads.push_back(GetCurrentThreadId());
        if (Also)
            Also(id);
    }
    TEventHandler Ref() { return TEventHandler::Of<&EventLog::On>(this); }
};

class ApplicationTest : public testing::Test {
protected:
    void SetUp() override {
        app = CreateApplication();
        app->Initialize();
        id = app->NewEventId();
        app->Subscribe(id, log.Ref());
    }
    // A test may have freed the application itself. Application() is then null and there is
    // nothing left to end.
    void TearDown() override {
        if (Application())
            FinishAndFree();
    }
    void FinishAndFree() {
        // Tests that never run the loop still have the handle here and need Finalize before the
        // object may be freed.
        if (app->Handle())
            app->Finalize();
        Free(app);
    }
    // Terminate comes first, or Run would wait for messages for ever. Events posted before the
    // call are still handled.
    void RunToEnd() {
        app->Terminate();
        app->Run();
    }
    TZvApplication* app = nullptr;
    int32_t id = 0;
    EventLog log;
    int freed = 0;
};

// The fixture has already taken the first id, so 1 is expected here without another call to
// NewEventId.
TEST_F(ApplicationTest, HasItsHiddenWindowAndHandsOutIdsFromOne) {
    HWND window = app->Handle();
    ASSERT_TRUE(IsWindow(window));
    EXPECT_FALSE(IsWindowVisible(window));
    EXPECT_EQ(DWORD(GetWindowLongW(window, GWL_EXSTYLE)), WS_EX_TOOLWINDOW);
    EXPECT_EQ(id, 1);
    app->SetTitle(u"Show");
    EXPECT_EQ(GetWindowTextW(window), u"Show");
    EXPECT_THROW((void)CreateApplication(), EAbort) << "a second application";
}

// The loop never runs in this test, so a filled log right after Send shows that the handler ran
// within the call.
TEST_F(ApplicationTest, SendFromTheGuiThreadRunsTheHandlersInsideTheCall) {
    auto* data = New<Payload>(&freed);
    EXPECT_TRUE(app->Send(id, data));
    EXPECT_EQ(log.Ids, std::vector<int32_t>{id});
    EXPECT_EQ(log.Data.at(0), data);
    EXPECT_EQ(freed, 0) << "the data stays the caller's";
    Free(data);
}

TEST_F(ApplicationTest, PostedEventsRunInOrderOnTheGuiThreadAndFreeTheirData) {
    int32_t second = app->NewEventId();
    app->Subscribe(second, log.Ref());
    // All three calls come from another thread, which is joined before Run. The queue is therefore
    // complete when the loop starts, with Terminate behind both events.
    std::thread poster([&] {
        app->Post(id, New<Payload>(&freed));
        app->Post(second, nullptr);
        app->Terminate();
    });
    poster.join();
    app->Run();
    EXPECT_EQ(log.Ids, (std::vector<int32_t>{id, second}));
    EXPECT_EQ(log.Threads, (std::vector<DWORD>{MainThreadID(), MainThreadID()}));
    EXPECT_EQ(freed, 1);
    EXPECT_FALSE(IsWindow(app->Handle()));
}

TEST_F(ApplicationTest, SendOvertakesEventsPostedBeforeIt) {
    int32_t gate = app->NewEventId();
    std::atomic<bool> gateOpen{false};
    EventLog gateLog;
    // Keeps the GUI thread inside the gate event while two posted events wait behind it. The peek
    // lets the sent event in, which adds id to the log and ends the wait, so the log reads id,
    // posted, posted.
    gateLog.Also = [&](int32_t) {
        gateOpen = true;
        MSG message;
        // Sent messages are delivered here; the posted ones wait.
        while (std::count(log.Ids.begin(), log.Ids.end(), id) == 0)
            PeekMessageW(message, nullptr, 0, 0, PM_NOREMOVE);
    };
    app->Subscribe(gate, gateLog.Ref());
    int32_t posted = app->NewEventId();
    app->Subscribe(posted, log.Ref());
    app->Post(gate, nullptr);
    app->Post(posted, nullptr);
    app->Post(posted, nullptr);
    // Waits until the gate handler holds the GUI thread, so that Send is delivered from within its
    // peek. Terminate follows once Send has returned.
    std::thread sender([&] {
        while (!gateOpen)
            std::this_thread::yield();
        EXPECT_TRUE(app->Send(id, nullptr));
        app->Terminate();
    });
    // Run has to come before the join: the sender waits for the gate, which opens in the loop, and
    // joining first would block both threads.
    app->Run();
    sender.join();
    EXPECT_EQ(log.Ids, (std::vector<int32_t>{id, posted, posted}));
}

TEST_F(ApplicationTest, EventsPostedAfterTheLoopAreHandledByFinalizeAndLaterOnesFreed) {
    EventLog ended;
    // Posts from the loop-ended event, when the loop no longer fetches messages. The handler still
    // has to run once and the payload has to be freed.
    ended.Also = [&](int32_t) { app->Post(id, New<Payload>(&freed)); };
    app->Subscribe(TApplication::kLoopEnded, ended.Ref());
    RunToEnd();
    EXPECT_EQ(ended.Ids, std::vector<int32_t>{TApplication::kLoopEnded});
    EXPECT_EQ(log.Ids, std::vector<int32_t>{id});
    EXPECT_EQ(freed, 1);

    app->Post(id, New<Payload>(&freed));
    EXPECT_EQ(freed, 2) << "freed at once after Finalize";
    EXPECT_FALSE(app->Send(id, nullptr));
    EXPECT_EQ(log.Ids.size(), 1u);
    // The log is local to this test, while the application lives on until TearDown.
    app->Unsubscribe(TApplication::kLoopEnded, ended.Ref());
}

TEST_F(ApplicationTest, TerminateOnTheGuiThreadEndsTheLoop) {
    app->Post(id, nullptr);
    RunToEnd();
    EXPECT_TRUE(app->Terminated());
    EXPECT_EQ(log.Ids, std::vector<int32_t>{id});
}

TEST_F(ApplicationTest, ProcessMessagesHandlesWhatIsQueuedAndStopsAtQuit) {
    app->Post(id, nullptr);
    // Windows reports the quit when no posted message is left, so the event posted after it is
    // handled as well.
    PostQuitMessage(0);
    app->Post(id, nullptr);
    app->ProcessMessages();
    EXPECT_EQ(log.Ids.size(), 2u) << "posted messages come before the quit";
    EXPECT_TRUE(app->Terminated());
}

TEST_F(ApplicationTest, FinalizeWaitsOnlyForRegisteredObjects) {
    ManualClock clock;
    int object = 0;
    // The address serves as a key for the registration. There is no object behind it, so nothing
    // may be called through it.
    auto* running = reinterpret_cast<TRefObject*>(&object);
    app->RegisterThread(running);
    EXPECT_TRUE(app->HasRunningObjects());
    app->UnregisterThread(running);
    EXPECT_FALSE(app->HasRunningObjects());
    DebugCapture capture;
    EXPECT_THROW(app->UnregisterThread(running), EAbort);
    RunToEnd(); // the frozen clock would keep a waiting Finalize for ever
}

// Starts at -1, so an exit hook that never ran cannot pass for exit code 3.
int gExitCode = -1;

TEST_F(ApplicationTest, AnObjectNeverUnregisteredEndsTheProcessAfterTheTimeOut) {
    static std::atomic<uint32_t> now{0};
    now = 0;
    // Each reading moves the clock on by 15 seconds (15000, 30000, 45000), so the time-out passes
    // after a few readings without real waiting.
    TMillisecondsHook oldClock = SetMillisecondsHook([] { return now += 15000; });
    TExitProcessHook oldExit = SetExitProcessHook([](int code) { gExitCode = code; });
    DebugCapture capture;
    int object = 0;
    app->RegisterThread(reinterpret_cast<TRefObject*>(&object));
    // The exit hook must receive this code. It is set back to 0 afterwards, since it belongs to
    // the whole process.
    SetExitCode(3);
    RunToEnd();
    SetExitCode(0);
    SetExitProcessHook(oldExit);
    SetMillisecondsHook(oldClock);
    EXPECT_EQ(gExitCode, 3);
    EXPECT_TRUE(HasAssertionFrom(capture, "winApplication.cpp"));
}

TEST_F(ApplicationTest, AnExceptionInAHookCancelsTheCaptureAndIsReported) {
    struct Thrower {
        void On(HWND, TMessage&, bool&) { throw EConvertError("bad"); }
    } thrower;
    auto handler = TMessageHandler::Of<&Thrower::On>(&thrower);
    app->AddMessageHook({WM_USER}, handler);
    MessageRecorder recorder{u"TCaptureTest"};
    HWND captured = recorder.Create();
    // The capture must be held before the exception is thrown, as the window learns of its loss
    // through WM_CANCELMODE.
    SetCapture(captured);
    DebugCapture capture;
    SendMessageW(app->Handle(), WM_USER, 0, 0);
    app->RemoveMessageHook({WM_USER}, handler);
    EXPECT_EQ(recorder.Of(WM_CANCELMODE).size(), 1u);
    EXPECT_FALSE(capture.boxes().empty());
    ReleaseCapture();
}

TEST_F(ApplicationTest, DisposingBeforeFinalizeIsReported) {
    DebugCapture capture;
    // Frees the application with its window still open. TearDown then finds no application and
    // does nothing.
    Free(app);
    EXPECT_TRUE(HasAssertionFrom(capture, "winApplication.cpp"));
    EXPECT_EQ(Application(), nullptr);
}

} // namespace
