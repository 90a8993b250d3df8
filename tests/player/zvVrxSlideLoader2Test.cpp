#include "player/zvVrxSlideLoader2.h"
#include "base/zvIni.h"
#include "imaging/winScreen.h"
#include "show/zvVrxFileAccessor2.h"
#include "show/zvVrxSource2.h"
#include "tests/common/AssertionMatch.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

namespace {

class NoContainer : public TCustomDrawContainer {
public:
    double GetTime() override { return 0; }
    double StartTime() override { return 0; }
    double VisibleUntil() override { return 0; }
    TVrxFilter* Transition() override { return nullptr; }
    TDrawItem* Slide() override { return nullptr; }
    void SetTime(double) override {}
};

// Reports a scripted list change on each update while the script lasts; records what it was asked.
class ScriptedCache : public TCustomSlideCache {
public:
    int32_t Update(double time) override {
        std::vector<TCustomDrawContainer*> next;
        {
            std::lock_guard lock(Lock);
            Times.push_back(time);
            ++Updates;
            if (Script.empty())
                return 0;
            next = Script.front();
            Script.erase(Script.begin());
        }
        OnChanged(this, next);
        ++Reports;
        return 1;
    }
    void Configure(TSize window, bool cover, float horizontal, float vertical) override {
        Window = window;
        Cover = cover;
        Scale = horizontal + vertical;
    }
    bool GetSlideRect(TRect& rect) override {
        rect = {0, 0, Window.Width, Window.Height};
        return true;
    }

    std::mutex Lock;
    std::vector<std::vector<TCustomDrawContainer*>> Script;
    std::vector<double> Times;
    std::atomic<int> Updates{0};
    std::atomic<int> Reports{0};
    TSize Window;
    bool Cover = false;
    float Scale = 0;
};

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
        return MakeRef<TVrxSlideLoader>(
            source, 3,
            [this](TVrxSource*, int32_t window) {
                EXPECT_EQ(window, 3);
                cache = New<ScriptedCache>();
                return cache;
            },
            false);
    }
    ScriptedCache* cache = nullptr;
};

TEST_F(SlideLoaderTest, WindowParametersFromTheProjectText) {
    TSize screen = GetScreen()->GetScreenSize();
    struct Case {
        const char16_t* Full;
        const char16_t* WithoutBorder;
        TSize Size;
        bool Bordered;
        const char16_t* Caption;
        int32_t Mode;
    };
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
    TRef<TVrxSource> bare = MakeSource({{u"opt_scr_full", u"0"}});
    TRef<TVrxSlideLoader> loader = MakeLoader(bare.get());
    EXPECT_EQ(loader->OutputSize, (TSize{640, 480}));
    EXPECT_TRUE(loader->Bordered);
    EXPECT_EQ(loader->Caption, u"VrxShow");

    TRef<TVrxSource> none = MakeSource({});
    loader = MakeLoader(none.get());
    EXPECT_EQ(loader->WindowMode(), 1);
    EXPECT_EQ(loader->GetWindowMode(), 0);
}

TEST_F(SlideLoaderTest, FillModeConfiguresTheProducerWithTheOutputSize) {
    TRef<TVrxSource> source = MakeSource({});
    TRef<TVrxSlideLoader> loader = MakeLoader(source.get());
    loader->OutputSize = {1280, 720};
    loader->SetFillMode(true);
    EXPECT_EQ(cache->Window, (TSize{1280, 720}));
    EXPECT_TRUE(cache->Cover);
    EXPECT_EQ(cache->Scale, 200);
    TRect rect;
    EXPECT_TRUE(loader->GetOutputRect(rect));
    EXPECT_EQ(rect.Right, 1280);
}

TEST_F(SlideLoaderTest, ANilSourceFailsAnAssertion) {
    DebugCapture capture;
    EXPECT_ANY_THROW(MakeRef<TVrxSlideLoader>(nullptr, 3, TSlideCacheFactory(), false));
    EXPECT_TRUE(HasAssertionFrom(capture, "zvVrxSlideLoader2.cpp"));
}

TEST(SlideData, HoldsUpToThreeContainers) {
    TCustomDrawContainer* const containers[4] = {};
    TRef<TSlideData> three = MakeRef<TSlideData>(std::span(containers, 3));
    EXPECT_EQ(three->Count(), 3);
    DebugCapture capture;
    EXPECT_ANY_THROW(MakeRef<TSlideData>(std::span(containers, 4)));
    EXPECT_TRUE(HasAssertionFrom(capture, "zvVrxSlideLoader2.cpp"));
}

// The engine's side: drains the inbox and keeps each list it was sent.
struct EngineInbox {
    EngineInbox() : Inbox(MakeRef<TThreadEventList>()) {
        Inbox->SetHandler(TThreadEventHandler::Of<&EngineInbox::Handle>(this));
    }
    void Handle(TRefObject*, int32_t id, bool& handled, TRefObject* data) {
        handled = true;
        Ids.push_back(id);
        auto slides = static_cast<TSlideData*>(data)->Slides();
        Lists.emplace_back(slides.begin(), slides.end());
    }
    TRef<TThreadEventList> Inbox;
    std::vector<int32_t> Ids;
    std::vector<std::vector<TCustomDrawContainer*>> Lists;
};

TEST_F(SlideLoaderTest, EveryChangeOfTheListIsSentInOrderAtTheEnginesTime) {
    TRef<TVrxSource> source = MakeSource({});
    TRef<TVrxSlideLoader> loader = MakeLoader(source.get());
    TRef<NoContainer> a = MakeRef<NoContainer>(), b = MakeRef<NoContainer>(), c = MakeRef<NoContainer>();
    cache->Script = {{a.get(), b.get(), c.get()}, {b.get(), c.get()}, {c.get()}, {}};
    EngineInbox engine;
    loader->TargetInbox = engine.Inbox.get();
    loader->SetTime(7000, 7010);
    ASSERT_TRUE(loader->Start());
    while (engine.Lists.size() < 4)
        engine.Inbox->ProcessMessages();
    loader->Stop();
    EXPECT_EQ(engine.Ids, (std::vector<int32_t>(4, eeSlideList)));
    EXPECT_EQ(engine.Lists, (std::vector<std::vector<TCustomDrawContainer*>>{
                                {a.get(), b.get(), c.get()}, {b.get(), c.get()}, {c.get()}, {}}));
    EXPECT_EQ(cache->Times.front(), 7000);
}

TEST_F(SlideLoaderTest, AClosedEngineInboxReleasesTheLoaderWhichGoesOnUntilStopped) {
    TRef<TVrxSource> source = MakeSource({});
    TRef<TVrxSlideLoader> loader = MakeLoader(source.get());
    TRef<NoContainer> a = MakeRef<NoContainer>();
    cache->Script = {{a.get()}, {a.get()}};
    EngineInbox engine; // never drained
    loader->TargetInbox = engine.Inbox.get();
    ASSERT_TRUE(loader->Start());
    while (cache->Updates == 0)
        std::this_thread::yield();
    engine.Inbox->Close(); // the engine stops while the loader waits in its send
    while (cache->Reports < 2)
        std::this_thread::yield();
    loader->Stop();
    EXPECT_TRUE(engine.Lists.empty());
}

} // namespace
