/*
 * Checks that an event list calls the right handlers in the right order, also when a handler
 * changes the list, fires again or throws during a firing. The fixture's recorders append their
 * name and the event id to one shared vector, and FireAndTake fires an event and hands that record
 * back for comparison. A recorder's Action runs inside its call, which is how the tests act on the
 * list in the middle of a firing.
 */
#include "base/zvEventList.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

// A subscriber that records its calls and may act on the list while it is called.
class TRecorder {
public:
    TRecorder(std::string name, std::vector<std::string>& calls) : FName(std::move(name)), FCalls(calls) {}
    void OnEvent(TRefObject*, int32_t eventId, TRefObject*) {
        // The call is recorded before Action runs, so a handler that throws still shows up in the
        // record.
        FCalls.push_back(FName + ":" + std::to_string(eventId));
        if (Action)
            Action();
    }
    // Each call builds a new handler value. Unsubscribe finds the earlier subscription by
    // comparing values, so tests need not keep the handler they subscribed.
    TEventHandler Handler() { return TEventHandler::Of<&TRecorder::OnEvent>(this); }

    std::function<void()> Action;

private:
    std::string FName;
    std::vector<std::string>& FCalls;
};

class EventListTest : public testing::Test {
protected:
    TRef<TEventList> list = MakeRef<TEventList>();
    std::vector<std::string> calls;
    TRecorder a{"A", calls}, b{"B", calls}, c{"C", calls}, d{"D", calls};

    std::vector<std::string> FireAndTake(int32_t eventId) {
        // A firing that threw leaves its entries behind, so the record is emptied before the event
        // is fired.
        calls.clear();
        list->Fire(nullptr, eventId, nullptr);
        return std::exchange(calls, {});
    }
};

using Calls = std::vector<std::string>;

TEST(EventListSizeTest, BucketCountIsBroughtIntoRange) {
    const struct {
        // Requests are clamped to the range 1 to 4096.
        int32_t requested;
        int32_t expected;
    } cases[] = {{0, 1}, {-5, 1}, {1, 1}, {16, 16}, {4096, 4096}, {5000, 4096}};
    for (auto c : cases) {
        auto list = MakeRef<TEventList>(c.requested, 0);
        EXPECT_EQ(list->BucketCount(), c.expected) << c.requested;
    }
    EXPECT_EQ(MakeRef<TEventList>()->BucketCount(), 16);
    TRef<TEventList> large(TEventList::CreateLarge());
    EXPECT_EQ(large->BucketCount(), 4096);
}

TEST(EventListSizeTest, FirstEventIdFollowsTheCounterStart) {
    EXPECT_EQ(MakeRef<TEventList>()->NewEventId(), 1);
    TRef<TEventList> large(TEventList::CreateLarge());
    EXPECT_EQ(large->NewEventId(), 1);
    EXPECT_EQ(large->NewEventId(), 2);
    // The counter is raised before it is returned, so a start of 100 gives 101 first.
    EXPECT_EQ(MakeRef<TEventList>(16, 100)->NewEventId(), 101);
}

TEST_F(EventListTest, HandlersRunOldestFirstAndOnlyForTheirId) {
    list->Subscribe(3, a.Handler());
    list->Subscribe(19, b.Handler()); // shares the chain of 3 with 16 buckets
    list->Subscribe(3, c.Handler());
    EXPECT_EQ(list->GetBucket(3), list->GetBucket(19));
    EXPECT_EQ(FireAndTake(3), (Calls{"A:3", "C:3"}));
    EXPECT_EQ(FireAndTake(19), (Calls{"B:19"}));
    EXPECT_EQ(FireAndTake(4), Calls{});
    // Takes an entry out of the shared chain; the entries for 3 must stay linked.
    list->Unsubscribe(19, b.Handler());
    EXPECT_EQ(FireAndTake(3), (Calls{"A:3", "C:3"}));
}

// As an unsigned value -1 is 0xFFFFFFFF, whose remainder by 16 is 15. Both ids land in one bucket,
// yet each event reaches only its own handler.
TEST_F(EventListTest, NegativeIdIsBucketedByItsUnsignedValue) {
    list->Subscribe(-1, a.Handler());
    list->Subscribe(15, b.Handler());
    EXPECT_EQ(list->GetBucket(-1), list->GetBucket(15));
    EXPECT_EQ(FireAndTake(-1), (Calls{"A:-1"}));
    EXPECT_EQ(FireAndTake(15), (Calls{"B:15"}));
}

TEST_F(EventListTest, ChangesMadeByAHandlerApplyToTheRestOfTheFiring) {
    list->Subscribe(7, a.Handler());
    list->Subscribe(7, b.Handler());
    list->Subscribe(7, c.Handler());
    // A removes C before its turn and adds D. C is skipped at once, while D has to wait for the
    // next firing.
    a.Action = [&] {
        list->Unsubscribe(7, c.Handler());
        list->Subscribe(7, d.Handler());
    };
    EXPECT_EQ(FireAndTake(7), (Calls{"A:7", "B:7"}));
    // Without this reset the second firing would subscribe D once more.
    a.Action = nullptr;
    EXPECT_EQ(FireAndTake(7), (Calls{"A:7", "B:7", "D:7"}));
}

TEST_F(EventListTest, HandlerMayUnsubscribeItselfAndFireAgain) {
    list->Subscribe(1, a.Handler());
    list->Subscribe(2, b.Handler());
    a.Action = [&] {
        list->Unsubscribe(1, a.Handler());
        list->Fire(nullptr, 2, nullptr);
    };
    EXPECT_EQ(FireAndTake(1), (Calls{"A:1", "B:2"}));
    EXPECT_EQ(FireAndTake(1), Calls{});
}

TEST_F(EventListTest, NoLockIsHeldWhileHandlersRun) {
    list->Subscribe(1, a.Handler());
    // The handler waits for another thread that needs the list. If Fire held a lock here, that
    // thread would block and join would never return.
    a.Action = [&] { std::thread([&] { list->Subscribe(2, b.Handler()); }).join(); };
    EXPECT_EQ(FireAndTake(1), (Calls{"A:1"}));
    EXPECT_EQ(FireAndTake(2), (Calls{"B:2"}));
}

TEST_F(EventListTest, DuplicatesRunTwiceAndUnknownPairsAreIgnored) {
    list->Subscribe(5, a.Handler());
    list->Subscribe(5, a.Handler());
    list->Unsubscribe(5, b.Handler());
    list->Unsubscribe(6, a.Handler());
    EXPECT_EQ(FireAndTake(5), (Calls{"A:5", "A:5"}));
    // One call removes one of the two equal entries; the second call empties the bucket.
    list->Unsubscribe(5, a.Handler());
    EXPECT_EQ(FireAndTake(5), (Calls{"A:5"}));
    list->Unsubscribe(5, a.Handler());
    EXPECT_EQ(list->GetBucket(5), nullptr);
}

TEST_F(EventListTest, RaisingHandlerEndsTheFiringAndLeavesTheListIntact) {
    list->Subscribe(9, a.Handler());
    list->Subscribe(9, b.Handler());
    list->Subscribe(9, c.Handler());
    b.Action = [] { throw std::runtime_error("handler failed"); };
    // Fire is called directly because FireAndTake could not return the record once the exception
    // passes through it.
    calls.clear();
    EXPECT_THROW(list->Fire(nullptr, 9, nullptr), std::runtime_error);
    EXPECT_EQ(calls, (Calls{"A:9", "B:9"}));
    b.Action = nullptr;
    EXPECT_EQ(FireAndTake(9), (Calls{"A:9", "B:9", "C:9"}));
}

TEST_F(EventListTest, ClearDropsEverySubscription) {
    int32_t id = list->SubscribeNew(a.Handler());
    // Both ids leave remainder 4 by 16, so they share a chain in the default list.
    const int32_t ids[] = {20, 36};
    SubscribeEvents(list.get(), ids, b.Handler());
    EXPECT_EQ(FireAndTake(36), (Calls{"B:36"}));
    list->Clear();
    EXPECT_EQ(FireAndTake(id), Calls{});
    EXPECT_EQ(FireAndTake(20), Calls{});
    SubscribeEvents(list.get(), ids, b.Handler());
    UnsubscribeEvents(list.get(), ids, b.Handler());
    EXPECT_EQ(FireAndTake(20), Calls{});
    // A cleared list stays usable, even with an id it handed out before.
    list->Subscribe(id, c.Handler());
    EXPECT_EQ(FireAndTake(id), (Calls{"C:" + std::to_string(id)}));
}

} // namespace
