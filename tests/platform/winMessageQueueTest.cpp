/*
 * Checks the message queue: the order of posted messages, filters, sends within and between
 * threads, the end of a thread, and timers. The fixture empties the queue before each test, and
 * its MessageRecorder creates windows and logs what they receive. A test can install OnMessage to
 * answer chosen messages, returning true for those it handles. Where a second thread takes part,
 * it is joined before its last results are checked.
 */
#include "tests/common/WindowTestKit.h"

#include <gtest/gtest.h>

#include <thread>

using namespace win;

namespace {

class MessageQueueTest : public testing::Test {
protected:
    // The queue belongs to the thread and not to the fixture, so messages left by an earlier test
    // would otherwise turn up here.
    void SetUp() override { PumpPending(); }
    MessageRecorder recorder{u"TQueueTestWindow"};
};

TEST_F(MessageQueueTest, PostedMessagesComeInOrderThenQuit) {
    HWND window = recorder.Create();
    PostMessageW(window, WM_USER + 1, 0, 0);
    // Quitting is reported only once no posted message is left, so the message posted after this
    // line still comes before it.
    PostQuitMessage(7);
    PostMessageW(window, WM_USER + 2, 0, 0);
    MSG message;
    ASSERT_TRUE(GetMessageW(message, nullptr, 0, 0));
    EXPECT_EQ(message.message, WM_USER + 1);
    ASSERT_TRUE(GetMessageW(message, nullptr, 0, 0));
    EXPECT_EQ(message.message, WM_USER + 2);
    EXPECT_FALSE(GetMessageW(message, nullptr, 0, 0));
    EXPECT_EQ(message.message, WM_QUIT);
    EXPECT_EQ(message.wParam, 7u);
}

TEST_F(MessageQueueTest, FiltersSelectByWindowAndRange) {
    HWND first = recorder.Create();
    HWND second = recorder.Create();
    PostMessageW(first, WM_USER + 1, 0, 0);
    PostMessageW(second, WM_USER + 2, 0, 0);
    PostMessageW(second, WM_USER + 3, 0, 0);
    MSG message;
    // The window filter passes over the older message of the first window without removing it; the
    // last, unfiltered peek still finds it.
    ASSERT_TRUE(PeekMessageW(message, second, 0, 0, PM_REMOVE));
    EXPECT_EQ(message.message, WM_USER + 2);
    ASSERT_TRUE(PeekMessageW(message, nullptr, WM_USER + 3, WM_USER + 3, PM_REMOVE));
    EXPECT_EQ(message.hwnd, second);
    ASSERT_TRUE(PeekMessageW(message, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(message.message, WM_USER + 1);
}

TEST_F(MessageQueueTest, SendFromTheOwnThreadCallsTheProcedureAtOnce) {
    HWND window = recorder.Create();
    recorder.OnMessage = [](HWND, UINT message, WPARAM, LPARAM, LRESULT& result) {
        result = 42;
        return message == WM_USER;
    };
    EXPECT_EQ(SendMessageW(window, WM_USER, 0, 0), 42);
    // Within one thread this calls the procedure directly as well, so both calls are recorded
    // without any pumping.
    EXPECT_TRUE(SendNotifyMessageW(window, WM_USER, 0, 0));
    EXPECT_EQ(recorder.Of(WM_USER).size(), 2u);
}

TEST_F(MessageQueueTest, SentMessagesOvertakePostedOnes) {
    HWND window = recorder.Create();
    recorder.OnMessage = [](HWND, UINT message, WPARAM, LPARAM, LRESULT& result) {
        result = 99;
        return message == WM_USER + 3;
    };
    PostMessageW(window, WM_USER + 1, 0, 0);
    PostMessageW(window, WM_USER + 2, 0, 0);
    LRESULT answer = 0;
    std::thread sender([&] { answer = SendMessageW(window, WM_USER + 3, 0, 0); });
    MSG message;
    // The sender is blocked until this thread looks at its queue. Each peek lets a sent message
    // run, while PM_NOREMOVE leaves the two posted ones where they are.
    while (recorder.Of(WM_USER + 3).empty())
        PeekMessageW(message, nullptr, 0, 0, PM_NOREMOVE);
    // The answer is written by the other thread, so it may be read only after the join.
    sender.join();
    EXPECT_EQ(answer, 99);
    EXPECT_TRUE(recorder.Of(WM_USER + 1).empty());
    PumpPending();
    EXPECT_EQ(recorder.Only({WM_USER + 1, WM_USER + 2, WM_USER + 3}),
              (std::vector<UINT>{WM_USER + 3, WM_USER + 1, WM_USER + 2}));
}

TEST_F(MessageQueueTest, ThreadsSendingToEachOtherDoNotDeadlock) {
    HWND mainWindow = recorder.Create();
    HWND workerWindow = nullptr;
    std::atomic<bool> ready{false};
    MessageRecorder workerRecorder{u"TQueueWorkerWindow"};
    workerRecorder.OnMessage = [&](HWND, UINT message, WPARAM, LPARAM, LRESULT& result) {
        if (message != WM_USER + 10)
            return false;
        // The main thread is itself waiting in SendMessageW at this moment and has to serve this
        // call while it waits. It answers 5, so the worker returns 6.
        result = SendMessageW(mainWindow, WM_USER + 11, 0, 0) + 1;
        // Ends the worker's loop, without which the join below would wait forever.
        PostQuitMessage(0);
        return true;
    };
    recorder.OnMessage = [](HWND, UINT message, WPARAM, LPARAM, LRESULT& result) {
        result = 5;
        return message == WM_USER + 11;
    };
    std::thread worker([&] {
        workerWindow = workerRecorder.Create();
        ready = true;
        MSG message;
        while (GetMessageW(message, nullptr, 0, 0))
            DispatchMessageW(message);
        DestroyWindow(workerWindow);
    });
    // The handle is written before ready is set, so it is valid once this loop ends.
    while (!ready)
        std::this_thread::yield();
    EXPECT_EQ(SendMessageW(workerWindow, WM_USER + 10, 0, 0), 6);
    worker.join();
    EXPECT_EQ(recorder.Of(WM_USER + 11).size(), 1u);
}

TEST_F(MessageQueueTest, PostsFromOtherThreadsWakeAWaitingGetMessage) {
    DWORD mainThread = GetCurrentThreadId();
    std::thread poster([&] { PostThreadMessageW(mainThread, WM_USER + 5, 1, 2); });
    MSG message;
    // Works whether the post comes before the wait or during it.
    ASSERT_TRUE(GetMessageW(message, nullptr, 0, 0));
    poster.join();
    EXPECT_EQ(message.hwnd, nullptr);
    EXPECT_EQ(message.message, WM_USER + 5);
    EXPECT_EQ(message.lParam, 2);
    EXPECT_FALSE(PostThreadMessageW(0x7FFFFFF0, WM_USER, 0, 0));
}

TEST_F(MessageQueueTest, AThreadsWindowsAndQueueEndWithIt) {
    MessageRecorder workerRecorder{u"TQueueEndingWindow"};
    HWND window = nullptr;
    DWORD thread = 0;
    std::thread worker([&] {
        // The worker neither destroys its window nor pumps messages, so what is checked below is
        // done by the end of the thread alone.
        window = workerRecorder.Create();
        thread = GetCurrentThreadId();
    });
    worker.join();
    EXPECT_FALSE(IsWindow(window));
    EXPECT_EQ(SendMessageW(window, WM_USER, 0, 0), 0);
    EXPECT_FALSE(PostThreadMessageW(thread, WM_USER, 0, 0));
}

TEST_F(MessageQueueTest, TimersFireOnTheProgramClockOnePendingAtATime) {
    ManualClock clock(1000);
    HWND window = recorder.Create();
    EXPECT_EQ(SetTimer(window, 7, 100), 7u);
    MSG message;
    // The timer was set at 1000 for 100 ms and is due at 1100, so nothing may come at 1099.
    clock.Set(1099);
    EXPECT_FALSE(PeekMessageW(message, nullptr, 0, 0, PM_REMOVE));
    // Ticks for 1100, 1200 and 1300 have been missed by now, yet only one message is given.
    clock.Set(1350);
    ASSERT_TRUE(PeekMessageW(message, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(message.message, WM_TIMER);
    EXPECT_EQ(message.wParam, 7u);
    EXPECT_FALSE(PeekMessageW(message, nullptr, 0, 0, PM_REMOVE)) << "late ticks are not queued up";
    clock.Set(1450);
    EXPECT_TRUE(PeekMessageW(message, nullptr, 0, 0, PM_REMOVE));
    EXPECT_TRUE(KillTimer(window, 7));
    clock.Set(5000);
    EXPECT_FALSE(PeekMessageW(message, nullptr, 0, 0, PM_REMOVE));

    // Without a window the id is chosen by the call, so the returned value is the one to pass to
    // KillTimer. The interval of 1 ms is raised to 10.
    UINT_PTR threadTimer = SetTimer(nullptr, 0, 1);
    EXPECT_NE(threadTimer, 0u);
    clock.Advance(9);
    EXPECT_FALSE(PeekMessageW(message, nullptr, 0, 0, PM_REMOVE)) << "at least 10 ms";
    clock.Advance(1);
    ASSERT_TRUE(PeekMessageW(message, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(message.hwnd, nullptr);
    EXPECT_TRUE(KillTimer(nullptr, threadTimer));
}

} // namespace
