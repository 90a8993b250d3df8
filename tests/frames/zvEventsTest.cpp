/*
 * Exercises an event list that files receivers under ids, above all when registrations change
 * while a fire is walking them. Receivers write "name:tag" into a shared log, so the order of
 * calls can be read from it. An optional action, run from inside HandleEvent, lets a receiver
 * unsubscribe, free, throw or fire again in the middle of a walk. Other tests cover ids that share
 * a bucket, negative ids, freed receivers and the reuse of items.
 */
#include "frames/zvEvents.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using Calls = std::vector<std::string>;

// Writes "name:tag" for each event and runs an optional action.
class TRecorder : public zvEvents::TEventHandler {
public:
    // Takes the arguments given to MakeRef or New. The log is only pointed to, so it must outlive
    // the recorder.
    void Create(std::string name, Calls* calls) {
        Name = std::move(name);
        Log = calls;
    }
    void HandleEvent(TRefObject*, int32_t tag, TRefObject*) override {
        // The line is written before the action runs, so a receiver that throws or frees something
        // has already left its trace.
        Log->push_back(Name + ":" + std::to_string(tag));
        if (Action)
            Action();
    }
    std::string Name;
    Calls* Log = nullptr;
    std::function<void()> Action;
};

class TCountingEvents : public TEvents {
public:
    void Changed() override { ++ChangedCount; }
    int ChangedCount = 0;
};

class EventsTest : public testing::Test {
protected:
    TRef<TRecorder> Make(const std::string& name) { return MakeRef<TRecorder>(name, &calls); }
    // Declared before owner and events so that it is destroyed after them; the owner keeps a
    // pointer to it.
    Calls calls;
    TRef<TRefObject> owner = MakeRef<TRecorder>("owner", &calls);
    TRef<TEvents> events = MakeRef<TEvents>(owner.get(), 16);
};

TEST_F(EventsTest, FiresNewestFirstAndAnswersFalseWithoutRegistrations) {
    EXPECT_FALSE(events->Fire(1, nullptr));
    auto a = Make("A");
    auto b = Make("B");
    events->Subscribe(1, a.get());
    events->Subscribe(1, b.get());
    EXPECT_TRUE(events->Fire(1, nullptr));
    EXPECT_EQ(calls, (Calls{"B:1", "A:1"}));
}

TEST_F(EventsTest, OneReceiverTwiceIsCalledTwiceAndUnsubscribeTakesTheNewer) {
    auto a = Make("A");
    // The 10 is the tag the receiver gets to see, while 1 stays the id to fire. With plain
    // Subscribe the tag equals the id.
    events->AddTagged(1, 10, a.get());
    events->AddTagged(1, 20, a.get());
    events->Fire(1, nullptr);
    EXPECT_EQ(calls, (Calls{"A:20", "A:10"}));
    calls.clear();
    // One call takes out one registration, here the newer with tag 20. The third call below finds
    // nothing left and answers false.
    EXPECT_TRUE(events->Unsubscribe(1, a.get()));
    events->Fire(1, nullptr);
    EXPECT_EQ(calls, (Calls{"A:10"}));
    EXPECT_TRUE(events->Unsubscribe(1, a.get()));
    EXPECT_FALSE(events->Unsubscribe(1, a.get()));
}

TEST_F(EventsTest, IdsOfOneBucketStayApart) {
    auto a = Make("A");
    auto b = Make("B");
    events->Subscribe(3, a.get());
    // With 16 buckets, 19 and 3 share one (19 - 16 = 3), so a fire has to compare the ids and not
    // just walk the bucket.
    events->Subscribe(3 + 16, b.get());
    events->Fire(3, nullptr);
    EXPECT_EQ(calls, (Calls{"A:3"}));
    calls.clear();
    events->Fire(19, nullptr);
    EXPECT_EQ(calls, (Calls{"B:19"}));
}

TEST_F(EventsTest, NegativeIdsHaveABucket) {
    auto a = Make("A");
    events->Subscribe(-5, a.get());
    // The lowest int32_t has no positive counterpart, so a bucket index cannot be had by simply
    // dropping the sign.
    events->Subscribe(int32_t(0x80000000), a.get());
    EXPECT_TRUE(events->Fire(-5, nullptr));
    EXPECT_TRUE(events->Fire(int32_t(0x80000000), nullptr));
    EXPECT_FALSE(events->Fire(5, nullptr));
    EXPECT_EQ(calls, (Calls{"A:-5", "A:-2147483648"}));
}

TEST_F(EventsTest, ReceiversMayChangeTheRegistrationsDuringAWalk) {
    struct Case {
        const char* name;
        // Given the receivers C (newest), B, A, what C does while called.
        std::function<void(TEvents*, TRecorder*, TRecorder*&, TRecorder*, TRef<TRecorder>&)> action;
        Calls first, second;
    };
    // "first" is the log of the fire in which C acts for the first time, "second" that of the next
    // fire, where the action runs again if C is still registered. A receiver removed before its
    // turn is not called. One added during a walk goes to the front, which the walk has already
    // passed, so D is first heard in the second fire.
    const Case cases[] = {
        {"unsubscribes itself",
         [](TEvents* e, TRecorder*, TRecorder*&, TRecorder* c, TRef<TRecorder>&) { e->Unsubscribe(1, c); },
         {"C:1", "B:1", "A:1"},
         {"B:1", "A:1"}},
        {"unsubscribes the next",
         [](TEvents* e, TRecorder*, TRecorder*& b, TRecorder*, TRef<TRecorder>&) { e->Unsubscribe(1, b); },
         {"C:1", "A:1"},
         {"C:1", "A:1"}},
        {"frees the next",
         [](TEvents*, TRecorder*, TRecorder*& b, TRecorder*, TRef<TRecorder>&) { FreeAndNil(b); },
         {"C:1", "A:1"},
         {"C:1", "A:1"}},
        {"subscribes another",
         [](TEvents* e, TRecorder*, TRecorder*&, TRecorder* c, TRef<TRecorder>& added) {
             // C acts in the second fire too; without this test it would replace D and subscribe
             // yet another recorder.
             if (!added) {
                 added = MakeRef<TRecorder>("D", c->Log);
                 e->Subscribe(1, added.get());
             }
         },
         {"C:1", "B:1", "A:1"},
         {"D:1", "C:1", "B:1", "A:1"}},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        Calls log;
        auto e = MakeRef<TEvents>(owner.get(), 16);
        auto a = MakeRef<TRecorder>("A", &log);
        // A plain pointer, because one case frees B itself. FreeAndNil clears this very variable
        // through the reference, so the Free at the end of the loop does not free B twice.
        auto* b = New<TRecorder>("B", &log);
        auto c = MakeRef<TRecorder>("C", &log);
        TRef<TRecorder> added;
        e->Subscribe(1, a.get());
        e->Subscribe(1, b);
        e->Subscribe(1, c.get());
        c->Action = [&] { test.action(e.get(), a.get(), b, c.get(), added); };
        e->Fire(1, nullptr);
        EXPECT_EQ(log, test.first);
        log.clear();
        e->Fire(1, nullptr);
        EXPECT_EQ(log, test.second);
        Free(b);
    }
}

TEST_F(EventsTest, ANestedFireHandsTheWalkBack) {
    auto a = Make("A");
    auto b = Make("B");
    auto c = Make("C");
    events->Subscribe(1, a.get());
    events->Subscribe(1, b.get());
    events->Subscribe(2, c.get());
    events->Subscribe(2, b.get());
    int depth = 0;
    b->Action = [&] {
        // B is registered for both ids, so the nested fire calls it again. The counter lets only
        // its first call fire, which prevents endless recursion. The walk of id 1 then goes on
        // with A.
        if (depth++ == 0)
            events->Fire(2, nullptr);
    };
    events->Fire(1, nullptr);
    EXPECT_EQ(calls, (Calls{"B:1", "B:2", "C:2", "A:1"}));
}

TEST_F(EventsTest, ARaisingReceiverEndsTheWalkAndLeavesTheListUsable) {
    auto a = Make("A");
    auto b = Make("B");
    events->Subscribe(1, a.get());
    events->Subscribe(1, b.get());
    b->Action = [] { throw std::runtime_error("receiver failed"); };
    EXPECT_THROW(events->Fire(1, nullptr), std::runtime_error);
    EXPECT_EQ(calls, (Calls{"B:1"}));
    // With the action gone, a second fire must reach A as well, which shows that the broken walk
    // left nothing behind.
    b->Action = nullptr;
    calls.clear();
    events->Fire(1, nullptr);
    EXPECT_EQ(calls, (Calls{"B:1", "A:1"}));
}

TEST_F(EventsTest, TheListOutlivesItsLastHolderDuringAWalk) {
    auto* list = New<TEvents>(owner.get(), 16);
    auto a = Make("A");
    auto b = Make("B");
    list->Subscribe(1, a.get());
    list->Subscribe(1, b.get());
    // No other reference to the list is held here, yet A is still called after B frees it, so Fire
    // must keep the list alive until its walk ends.
    b->Action = [&] { Free(list); };
    list->Fire(1, nullptr);
    EXPECT_EQ(calls, (Calls{"B:1", "A:1"}));
}

TEST_F(EventsTest, AFreedReceiverLeavesEveryListAndEachIsTold) {
    auto lists = std::vector<TRef<TCountingEvents>>{};
    auto* receiver = New<TRecorder>("R", &calls);
    auto other = Make("O");
    for (int i = 0; i < 3; ++i) {
        lists.push_back(MakeRef<TCountingEvents>(owner.get(), 16));
        lists.back()->Subscribe(i, other.get());
        lists.back()->Subscribe(i, receiver);
        lists.back()->Subscribe(i + 1, receiver);
    }
    // The receiver sits in each list twice, under i and i + 1. Freeing it removes all six
    // registrations, and only O under id i remains.
    Free(receiver);
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(lists[i]->ChangedCount, 3 + 2) << "three added, two removed";
        EXPECT_FALSE(lists[i]->Lookup(i + 1));
        calls.clear();
        lists[i]->Fire(i, nullptr);
        EXPECT_EQ(calls, (Calls{"O:" + std::to_string(i)}));
    }
}

TEST_F(EventsTest, ItemsGrowFromFourToEightAndFreedOnesAreReused) {
    auto a = Make("A");
    for (int i = 0; i < 4; ++i)
        events->Subscribe(i, a.get());
    EXPECT_EQ(events->Capacity(), 4u);
    // The fifth item doubles the capacity.
    events->Subscribe(4, a.get());
    EXPECT_EQ(events->Capacity(), 8u);
    for (int i = 5; i < 8; ++i)
        events->Subscribe(i, a.get());
    for (int i = 0; i < 3; ++i)
        events->Unsubscribe(i, a.get());
    // Ids 0 to 7 filled all eight items and three were given back, so these three fit without
    // growth. The lookups then check that no reused item is still found under its old id.
    for (int i = 10; i < 13; ++i)
        events->Subscribe(i, a.get());
    EXPECT_EQ(events->Capacity(), 8u);
    for (int id : {3, 4, 5, 6, 7, 10, 11, 12})
        EXPECT_TRUE(events->Lookup(id)) << id;
    for (int id : {0, 1, 2})
        EXPECT_FALSE(events->Lookup(id)) << id;
}

} // namespace
