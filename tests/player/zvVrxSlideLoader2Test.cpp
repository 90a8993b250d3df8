/*
 * Checks how a slide loader derives its window and output settings from project keys, and how it
 * passes slide containers to the engine while running. In the running tests the loader works on
 * its own thread and sends each changed list to an inbox, then waits until the test thread
 * processes it. The inbox records what arrives, so the order of loading and dropping can be
 * compared step by step. Target inbox and fill mode are set before Start, and Stop ends the run.
 */
#include "player/zvVrxSlideLoader2.h"
#include "base/zvIni.h"
#include "imaging/winScreen.h"
#include "show/zvVrxFileAccessor2.h"
#include "show/zvVrxSource2.h"
#include "tests/common/AssertionMatch.h"
#include "tests/player/ShowFixture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <thread>
#include <vector>

namespace {

class SlideLoaderTest : public testing::Test {
protected:
    TRef<TVrxSource> MakeSource(std::initializer_list<std::pair<const char16_t*, const char16_t*>> keys) {
        TRef<TIniFile> project = MakeRef<TIniFile>();
        for (const auto& [key, value] : keys)
            project->WriteString(u"main", key, value);
        TRef<TFileAccessor> accessor = CreateDiskFileAccessor();
        return MakeRef<TVrxSource>(accessor.get(), project.get());
    }
    TRef<TVrxSlideLoader> MakeLoader(TVrxSource* source) {
        return MakeRef<TVrxSlideLoader>(source, 3, TVrxSlideHost::TEffectResourceProc{}, false);
    }
};

TEST_F(SlideLoaderTest, WindowParametersFromTheProjectText) {
    // Queried and not fixed, so the rows that expect the screen size hold on whatever monitor runs
    // them.
    TSize screen = GetScreen()->GetScreenSize();
    struct Case {
        const char16_t* Full;
        const char16_t* WithoutBorder;
        TSize Size;
        bool Bordered;
        const char16_t* Caption;
        int32_t Mode;
    };
    // The caption key counts just for the bordered window; the other rows fall back to the project
    // name. A value of 3 keeps 800 by 600 but has no border, even though opt_withoutborder is 0.
    const Case cases[] = {
        {u"0", u"0", {800, 600}, true, u"Caption", 1},  {u"0", u"1", {800, 600}, false, u"Project", 2},
        {u"1", u"0", screen, false, u"Project", 0},     {u"2", u"0", screen, false, u"Project", 2},
        {u"3", u"0", {800, 600}, false, u"Project", 2},
    };
    for (const Case& c : cases) {
        TRef<TVrxSource> source = MakeSource({{u"opt_scr_full", c.Full},
                                              {u"opt_withoutborder", c.WithoutBorder},
                                              {u"projectname", u"Project"},
                                              {u"opt_scr_caption", u"Caption"},
                                              {u"opt_scr_width", u"800"},
                                              {u"opt_scr_height", u"600"}});
        TRef<TVrxSlideLoader> loader = MakeLoader(source.get());
        SCOPED_TRACE(std::string("opt_scr_full ") + char(c.Full[0]) + " opt_withoutborder " + char(c.WithoutBorder[0]));
        EXPECT_EQ(loader->OutputSize, c.Size);
        EXPECT_EQ(loader->Bordered, c.Bordered);
        EXPECT_EQ(loader->Caption, c.Caption);
        EXPECT_EQ(loader->GetWindowMode(), c.Mode);
    }
}

TEST_F(SlideLoaderTest, WindowDefaults) {
    // With just the windowed mode given, size, border and caption all come from built-in defaults.
    TRef<TVrxSource> bare = MakeSource({{u"opt_scr_full", u"0"}});
    TRef<TVrxSlideLoader> loader = MakeLoader(bare.get());
    EXPECT_EQ(loader->OutputSize, (TSize{640, 480}));
    EXPECT_TRUE(loader->Bordered);
    EXPECT_EQ(loader->Caption, u"VrxShow");

    TRef<TVrxSource> none = MakeSource({});
    loader = MakeLoader(none.get());
    // The two similar names use different codes. WindowMode gives 1 with no keys at all, and
    // GetWindowMode then gives 0, the same as for opt_scr_full=1 in the table above.
    EXPECT_EQ(loader->WindowMode(), 1);
    EXPECT_EQ(loader->GetWindowMode(), 0);
}

TEST_F(SlideLoaderTest, FillModeConfiguresTheProducerWithTheOutputSize) {
    TRef<TVrxSource> source = MakeSource({{u"opt_scr_width", u"1600"}, {u"opt_scr_height", u"900"}});
    TRef<TVrxSlideLoader> loader = MakeLoader(source.get());
    // The size has to be in place before SetFillMode, which hands it on to the producer.
    loader->OutputSize = {1280, 1024};
    loader->SetFillMode(false);
    EXPECT_FALSE(loader->Cache()->Producer()->IsCoverMode());
    TRect rect;
    ASSERT_TRUE(loader->GetOutputRect(rect));
    // The scale is 1280 / 1600 = 0.8, so the height becomes 720. The remaining 304 lines are split
    // evenly, which puts the top at 152 and the bottom at 872.
    EXPECT_EQ(rect, (TRect{0, 152, 1280, 872})) << "a 16:9 show fitted into 1280 x 1024";
    loader->SetFillMode(true);
    EXPECT_TRUE(loader->Cache()->Producer()->IsCoverMode());
    ASSERT_TRUE(loader->GetOutputRect(rect));
    EXPECT_EQ(rect, (TRect{0, 0, 1280, 1024}));
}

TEST_F(SlideLoaderTest, ANilSourceFailsAnAssertion) {
    // The capture has to exist before the failing call, or the assertion text would go by
    // unrecorded.
    DebugCapture capture;
    EXPECT_ANY_THROW(MakeRef<TVrxSlideLoader>(nullptr, 3, TVrxSlideHost::TEffectResourceProc{}, false));
    EXPECT_TRUE(HasAssertionFrom(capture, "zvVrxSlideLoader2.cpp"));
}

TEST(SlideData, HoldsUpToThreeContainers) {
    // All four entries are null. The count follows the length of the span and not the pointers in
    // it, so null entries are enough to reach the limit.
    TDrawContainer* const containers[4] = {};
    TRef<TSlideData> three = MakeRef<TSlideData>(std::span(containers, 3));
    EXPECT_EQ(three->Count(), 3);
    DebugCapture capture;
    EXPECT_ANY_THROW(MakeRef<TSlideData>(std::span(containers, 4)));
    EXPECT_TRUE(HasAssertionFrom(capture, "zvVrxSlideLoader2.cpp"));
}

// The engine's side: keeps the slide indexes of each list it was sent; the hook runs inside the
// handler, while the loader waits in its send.
class EngineInbox : public TThreadEventList {
public:
    EngineInbox() { SetHandler(TThreadEventHandler::Of<&EngineInbox::Handle>(this)); }
    // Runs on the thread that calls ProcessMessages. The loader is still blocked in its send at
    // that moment, so whatever OnList changes is in place before the loader goes on.
    void Handle(TRefObject*, int32_t id, bool& handled, TRefObject* data) {
        handled = true;
        Ids.push_back(id);
        std::vector<int32_t> indexes;
        Held.clear();
        for (TDrawContainer* c : static_cast<TSlideData*>(data)->Slides()) {
            indexes.push_back(c->SlideIndex);
            Held.push_back(c);
        }
        Lists.push_back(indexes);
        if (OnList)
            OnList();
    }
    // The flag is atomic because a test polls it from its own thread while the loader runs. It
    // tells that a send has begun, not that the list was handled.
    void Notify(int kind) override {
        if (kind == kNotifySend)
            Sent = true;
    }
    std::vector<int32_t> Ids;
    std::vector<std::vector<int32_t>> Lists;
    std::vector<TDrawContainer*> Held; // the last list, as the engine keeps it to draw
    std::function<void()> OnList;
    std::atomic<bool> Sent{false};
};

using Lists = std::vector<std::vector<int32_t>>;

TEST_F(SlideLoaderTest, ATimeJumpDropsDownToOneContainerThenFillsOneSlidePerPass) {
    // Slide i shows from 2000 i to 2000 (i + 1).
    TRef<TVrxSource> source =
        showfixture::Source(showfixture::Show({2000, 4000, 6000, 8000, 10000, 12000, 14000, 16000}));
    TRef<TVrxSlideLoader> loader = MakeLoader(source.get());
    loader->OutputSize = {800, 450};
    loader->SetFillMode(false);
    TRef<EngineInbox> engine = MakeRef<EngineInbox>();
    // The jump is made while the third list is being handled, so it falls at a fixed point between
    // two lists and the expected sequence does not depend on thread timing.
    engine->OnList = [&] {
        if (engine->Lists.size() == 3)
            loader->Timing()->Time = 11500; // slide 5 is under the time
    };
    loader->TargetInbox = engine.get();
    ASSERT_TRUE(loader->Start());
    // The test thread plays the engine: each pass lets a waiting send complete, until nine lists
    // have arrived.
    while (engine->Lists.size() < 9)
        engine->ProcessMessages();
    loader->Stop();
    EXPECT_EQ(engine->Ids, (std::vector<int32_t>(9, eeSlideList)));
    // Slide 5 covers 10000 to 12000. After the jump -1 and 0 are dropped one by one, but 1 stays
    // until 5 has joined it, so no list is ever empty. Then 6 and 7 fill the list up to three
    // again.
    EXPECT_EQ(engine->Lists, (Lists{{-1}, {-1, 0}, {-1, 0, 1}, {0, 1}, {1}, {1, 5}, {5}, {5, 6}, {5, 6, 7}}));
}

TEST_F(SlideLoaderTest, AClosedEngineInboxReleasesTheLoaderWhichGoesOnUntilStopped) {
    TRef<TVrxSource> source = showfixture::Source(showfixture::Show({2000, 4000}));
    TRef<TVrxSlideLoader> loader = MakeLoader(source.get());
    loader->SetFillMode(false);
    TRef<EngineInbox> engine = MakeRef<EngineInbox>(); // never drained
    loader->TargetInbox = engine.get();
    ASSERT_TRUE(loader->Start());
    // Closing before the send has begun would not exercise the release of a waiting loader.
    while (!engine->Sent)
        std::this_thread::yield();
    engine->Close(); // the engine stops while the loader waits in its send
    loader->Stop();
    // Closing the inbox releases the sender without delivering its message, so the handler never
    // ran.
    EXPECT_TRUE(engine->Lists.empty());
}

// The engine stops (its inbox closes) while it still holds the last list it took, and may draw it
// once more: the containers the loader drops afterwards stay valid until the loader goes.
TEST_F(SlideLoaderTest, ContainersDroppedAfterTheEngineInboxClosedOutliveTheLoadersRun) {
    TRef<TVrxSource> source = showfixture::Source(showfixture::Show({2000, 4000, 6000, 8000, 10000, 12000, 14000}));
    TRef<TVrxSlideLoader> loader = MakeLoader(source.get());
    loader->SetFillMode(false);
    std::atomic<int32_t> changes{0};
    TSlideCache* cache = loader->Cache();
    // The capture copies the loader's own handler before the assignment replaces it. It is called
    // first, so the counter goes up after the change has been passed on.
    cache->OnChanged = [handOver = cache->OnChanged, &changes](TSlideCache* changed) {
        handOver(changed);
        ++changes;
    };
    TRef<EngineInbox> engine = MakeRef<EngineInbox>();
    loader->TargetInbox = engine.get();
    ASSERT_TRUE(loader->Start());
    while (engine->Lists.size() < 3)
        engine->ProcessMessages();
    ASSERT_EQ(engine->Lists.back(), (std::vector<int32_t>{-1, 0, 1}));
    engine->Close();
    const int32_t before = changes;
    loader->Timing()->Time = 11500; // every held container falls outside the window
    // Two drops, then slide 5 is produced: the cache has let go of both dropped containers.
    while (changes < before + 3)
        std::this_thread::yield();
    std::vector<int32_t> drawn;
    // Held contains plain pointers without references. Reading the slide index through them shows
    // that the containers for -1 and 0 still exist after the cache dropped them.
    for (TDrawContainer* c : engine->Held)
        drawn.push_back(c->SlideIndex);
    EXPECT_EQ(drawn, (std::vector<int32_t>{-1, 0, 1}));
    // The loader has to stop while the counter used by the hook still exists.
    loader->Stop();
}

} // namespace
