/*
 * Tests an inbox that threads post or send messages to and that one thread drains with
 * ProcessMessages. The fixture's handler records the ids in the order of dispatch, and TData
 * counts its destructions to show who owns the data: posted data goes with the inbox, sent data
 * stays with the sender. Where a sender has to be waiting, the test first waits for TWatchedInbox
 * to report the queued send.
 */
#include "base/zvThreadEventList.h"

#include "tests/common/DebugCapture.h"
#include "tests/common/LogToDebugOutput.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <thread>
#include <vector>

namespace {

constexpr uint32_t kWait = 5000;

// Event data that tells when it goes.
class TData : public TRefObject {
public:
    // The counter is not owned and has to outlive the object. It is atomic because data may be
    // freed on another thread.
    explicit TData(std::atomic<int>* freed) : FFreed(freed) {}
    ~TData() override { ++*FFreed; }

private:
    std::atomic<int>* FFreed;
};

// An inbox that signals each queued send, so that a test knows a sender is waiting.
class TWatchedInbox : public TThreadEventList {
public:
    void Notify(int kind) override {
        if (kind == kNotifySend)
            SendQueued->SetEvent();
    }
    TRef<TEvent> SendQueued = MakeRef<TEvent>();
};

class ThreadEventListTest : public testing::Test {
protected:
    void OnMessage(TRefObject* sender, int32_t eventId, bool& handled, TRefObject* /*data*/) {
        EXPECT_EQ(sender, inbox.get());
        // Recorded before the possible throw, so a message whose handler fails still shows in ids.
        ids.push_back(eventId);
        if (eventId == failingId)
            throw std::runtime_error("handler failed");
        // False passes the message on to the subscribers.
        handled = handleAll;
        if (onMessage)
            onMessage(eventId);
    }
    void SetUp() override { inbox->SetHandler(TThreadEventHandler::Of<&ThreadEventListTest::OnMessage>(this)); }

    TRef<TWatchedInbox> inbox = MakeRef<TWatchedInbox>();
    std::vector<int32_t> ids;
    std::atomic<int> freed{0};
    // No test uses the id -1, so by default nothing throws.
    int32_t failingId = -1;
    bool handleAll = true;
    std::function<void(int32_t)> onMessage;
};

TEST_F(ThreadEventListTest, PostsAndASendFromOtherThreadsAreDispatchedInOrder) {
    std::thread([&] {
        for (int32_t id : {1, 2, 3})
            inbox->Post(id, New<TData>(&freed));
    }).join();
    std::atomic<bool> dispatched{false};
    std::atomic<int> freedAtReturn{-1};
    // A plain pointer, so that the count of 1 seen after Send proves the inbox kept no reference.
    // The sender frees it itself.
    auto* sent = New<TData>(&freed);
    std::thread sender([&] {
        EXPECT_TRUE(inbox->Send(4, sent));
        EXPECT_TRUE(dispatched);
        EXPECT_EQ(sent->RefCount(), 1);
        freedAtReturn = int(freed);
        Free(sent);
    });
    // Draining before the send is queued could handle the posts alone and leave the sender waiting
    // for good.
    ASSERT_TRUE(inbox->SendQueued->WaitFor(kWait));
    onMessage = [&](int32_t id) {
        // While message 3 is handled, the data of 1 and 2 is gone and its own still lives.
        EXPECT_EQ(freed, id - 1); // each posted data object goes once it was handled
        if (id == 4)
            dispatched = true;
    };
    inbox->ProcessMessages();
    sender.join();
    EXPECT_EQ(ids, (std::vector<int32_t>{1, 2, 3, 4}));
    EXPECT_EQ(freedAtReturn, 3); // the posted data went after handling; the sent data stayed
    EXPECT_EQ(freed, 4);
}

TEST_F(ThreadEventListTest, AfterCloseAPostFreesItsDataAndASendReturnsAtOnce) {
    inbox->Post(1, New<TData>(&freed));
    inbox->Close();
    EXPECT_TRUE(inbox->IsClosed());
    EXPECT_EQ(freed, 1); // the pending post went with the close
    inbox->Post(2, New<TData>(&freed));
    EXPECT_EQ(freed, 2);
    auto sent = MakeRef<TData>(&freed);
    // A refused send returns false and leaves the data with its owner, so the count stays at 2.
    EXPECT_FALSE(inbox->Send(3, sent.get()));
    EXPECT_EQ(freed, 2);
    inbox->ProcessMessages();
    EXPECT_TRUE(ids.empty());
}

TEST_F(ThreadEventListTest, CloseWakesAWaitingSender) {
    auto sent = MakeRef<TData>(&freed);
    std::thread sender([&] { EXPECT_FALSE(inbox->Send(5, sent.get())); });
    // Without this wait Close could come first, and the test would only repeat the case of sending
    // to a closed inbox.
    ASSERT_TRUE(inbox->SendQueued->WaitFor(kWait));
    inbox->Close();
    sender.join();
    EXPECT_EQ(freed, 0);
    EXPECT_TRUE(ids.empty());
}

TEST_F(ThreadEventListTest, RaisingHandlerIsReportedAndDispatchGoesOn) {
    DebugCapture capture;
    LogToDebugOutput log;
    failingId = 2;
    for (int32_t id : {1, 2, 3})
        inbox->Post(id, nullptr);
    inbox->ProcessMessages();
    EXPECT_EQ(ids, (std::vector<int32_t>{1, 2, 3}));
    EXPECT_EQ(capture.lines(), std::vector<std::string>{"Exception in thread inbox handler: handler failed"});
}

class TSubscriber {
public:
    void OnEvent(TRefObject*, int32_t eventId, TRefObject*) { Calls.push_back(eventId); }
    std::vector<int32_t> Calls;
};

TEST_F(ThreadEventListTest, UnhandledMessagesReachTheSubscribers) {
    TSubscriber subscriber;
    inbox->Subscribe(7, TEventHandler::Of<&TSubscriber::OnEvent>(&subscriber));
    inbox->Post(7, nullptr);
    inbox->ProcessMessages();
    EXPECT_TRUE(subscriber.Calls.empty());
    // The first message was marked as handled and stopped there; now the same id has to reach the
    // subscriber.
    handleAll = false;
    inbox->Post(7, nullptr);
    inbox->ProcessMessages();
    EXPECT_EQ(subscriber.Calls, std::vector<int32_t>{7});
}

TEST_F(ThreadEventListTest, SendFromTheDrainingThreadIsRefused) {
    DebugCapture capture;
    LogToDebugOutput log;
    auto sent = MakeRef<TData>(&freed);
    // Starts as true, so the false found later can only come from Send.
    std::atomic<bool> result{true};
    onMessage = [&](int32_t id) {
        // The send would wait for a dispatch that only this thread can do, so it has to fail at
        // once instead of blocking.
        if (id == 1)
            result = inbox->Send(2, sent.get());
    };
    inbox->Post(1, nullptr);
    inbox->ProcessMessages();
    EXPECT_FALSE(result);
    EXPECT_EQ(ids, std::vector<int32_t>{1});
    EXPECT_EQ(freed, 0);
    auto lines = capture.lines();
    ASSERT_EQ(lines.size(), 1u);
    // Only the start is compared, because the source file and line follow the message.
    EXPECT_EQ(lines[0].rfind("Asseertion with message: 'Send to a thread inbox from the thread that drains it'", 0),
              0u);
}

TEST_F(ThreadEventListTest, PendingPostsGoWithTheInbox) {
    inbox->Post(1, New<TData>(&freed));
    inbox->Post(2, New<TData>(&freed));
    // Drops the inbox without a Close, so its destruction alone has to free what is queued.
    inbox.Reset();
    EXPECT_EQ(freed, 2);
}

} // namespace
