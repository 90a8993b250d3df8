/*
 * Drives the reference counting of TRefObject through small subclasses whose Dispose and
 * destructor bump two global counters. The tests make objects with New or MakeRef, move the count
 * with AddRef, Release, Free or a TRef holder, and mostly read the counters to see how far
 * teardown went. Disposal and release of the memory are counted apart, because a subclass can put
 * off the second or break the first. The fixture captures debug output, where the reports of wrong
 * use arrive.
 */
#include "base/SysObj2.h"

#include "base/zpExceptions.h"
#include "tests/common/DebugCapture.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>
#include <utility>
#include <vector>

namespace {

int gDisposed = 0;
int gDestroyed = 0;

class TCounted : public TRefObject {
public:
    ~TCounted() override { ++gDestroyed; }
    // The inherited call is part of the contract: without it the last Free throws EAbort, as with
    // TForgetsDispose.
    void Dispose() override {
        ++gDisposed;
        TRefObject::Dispose();
    }
};

class TForgetsDispose : public TRefObject {
public:
    void Dispose() override {}
};

class TFailsToCreate : public TRefObject {
public:
    void Create(int) { throw std::runtime_error("cannot"); }
    void Dispose() override {
        ++gDisposed;
        TRefObject::Dispose();
    }
};

// Keeps its memory after the last free until Release is called.
class TDeferred : public TCounted {
public:
    // Holds one object, so call ReleaseParked before another TDeferred loses its last reference,
    // or the first pointer is overwritten and leaks.
    static inline TDeferred* Parked = nullptr;
    // Clears Parked before deleting, so a repeated call deletes null, which does nothing.
    static void ReleaseParked() { delete std::exchange(Parked, nullptr); }

protected:
    void FreeInstance() override { Parked = this; }
};

class TRefObjectTest : public testing::Test {
protected:
    // The counters are globals that outlive a test, so they start from zero here.
    void SetUp() override { gDisposed = gDestroyed = 0; }
    DebugCapture capture;
};

TEST_F(TRefObjectTest, CreatedAndFreedOnceDisposesOnceAndReleases) {
    TCounted* object = New<TCounted>();
    EXPECT_EQ(object->RefCount(), 1);
    Free(object);
    EXPECT_EQ(gDisposed, 1);
    EXPECT_EQ(gDestroyed, 1);
}

TEST_F(TRefObjectTest, LastFreeDisposesAndHandsTheMemoryToFreeInstance) {
    TDeferred* object = New<TDeferred>();
    Free(object);
    EXPECT_EQ(gDisposed, 1);
    EXPECT_EQ(gDestroyed, 0);
    EXPECT_EQ(TDeferred::Parked, object);
    TDeferred::ReleaseParked();
    EXPECT_EQ(gDestroyed, 1);
}

TEST_F(TRefObjectTest, AddRefKeepsObjectAliveUntilLastFree) {
    TCounted* object = New<TCounted>();
    EXPECT_EQ(object->AddRef(), 2);
    Free(object);
    EXPECT_EQ(gDisposed, 0);
    EXPECT_EQ(object->RefCount(), 1);
    Free(object);
    EXPECT_EQ(gDisposed, 1);
    EXPECT_EQ(gDestroyed, 1);
}

TEST_F(TRefObjectTest, ReleaseReturnsRemainingCount) {
    TCounted* object = New<TCounted>();
    object->AddRef();
    EXPECT_EQ(object->Release(), 1);
    EXPECT_EQ(gDisposed, 0);
    EXPECT_EQ(object->Release(), 0);
    EXPECT_EQ(gDestroyed, 1);
}

TEST_F(TRefObjectTest, MissingInheritedDisposeIsReportedAndMemoryKept) {
    // Kept reachable on purpose: the object's memory is not released.
    static TForgetsDispose* kept = nullptr;
    kept = New<TForgetsDispose>();
    EXPECT_THROW(Free(kept), EAbort);
    ASSERT_EQ(capture.lines().size(), 1u);
    EXPECT_NE(capture.lines()[0].find("Error: inherited TForgetsDispose.Dispose not called!"), std::string::npos);
    EXPECT_EQ(kept->RefCount(), 0);

    // The count is already 0, so a further Free is reported as a duplicate.
    EXPECT_THROW(Free(kept), EAbort);
    EXPECT_NE(capture.lines().back().find("Dupliacte free or _release at TForgetsDispose"), std::string::npos);
}

TEST_F(TRefObjectTest, FailedCreateDisposesThePartlyBuiltObject) {
    // The object already exists when Create(1) throws, so New disposes of it and lets the original
    // exception through.
    EXPECT_THROW((void)New<TFailsToCreate>(1), std::runtime_error);
    EXPECT_EQ(gDisposed, 1);
}

TEST_F(TRefObjectTest, ClassNameIsTheRunTimeClass) {
    // The holder's static type is TRefObject, so "TCounted" can come from nothing but the object
    // itself.
    TRef<TRefObject> object(New<TCounted>());
    EXPECT_EQ(object->ClassName(), "TCounted");
}

TEST_F(TRefObjectTest, HolderDropsItsReference) {
    {
        TRef<TCounted> first = MakeRef<TCounted>();
        TRef<TCounted> second = first;
        EXPECT_EQ(first->RefCount(), 2);
    }
    EXPECT_EQ(gDisposed, 1);
}

TEST_F(TRefObjectTest, ConcurrentFreesDisposeExactlyOnce) {
    TCounted* object = New<TCounted>();
    constexpr int kThreads = 8, kRefs = 1000;
    // New gives one reference and the loop adds 7999, which makes 8000 for 8 threads with 1000
    // frees each.
    for (int i = 0; i < kThreads * kRefs - 1; ++i)
        object->AddRef();
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([object] {
            for (int i = 0; i < kRefs; ++i)
                Free(object);
        });
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(gDisposed, 1);
    EXPECT_EQ(gDestroyed, 1);
}

TEST_F(TRefObjectTest, QueryInterfaceAnswersUnknownOnly) {
    TRef<TCounted> object = MakeRef<TCounted>();
    void* out = nullptr;
    EXPECT_EQ(object->QueryInterface(IID_IUnknown, &out), S_OK);
    EXPECT_EQ(out, object.get());
    EXPECT_EQ(object->RefCount(), 2);
    // Gives back the reference that QueryInterface added for out.
    object->Release();
    EXPECT_EQ(object->QueryInterface(TGUID{1, 2, 3, {}}, &out), E_NOINTERFACE);
    EXPECT_EQ(out, nullptr);
}

} // namespace
