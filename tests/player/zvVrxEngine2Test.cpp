#include "player/zvVrxEngine2.h"

#include "app/winApplication.h"
#include "imaging/winScreen.h"
#include "show/zvVrxFileAccessor2.h"
#include "tests/player/EngineFakes.h"
#include "tests/player/RecordingFrameDrawer.h"
#include "tests/player/ShowFixture.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace {

using showfixture::Show;
using Names = std::vector<std::string>;

// What reached the GUI thread.
struct GuiLog {
    void FirstFrame(TCustomVrxEngine*) { Calls.push_back("first frame"); }
    void Position(TCustomVrxEngine*, int32_t time, bool end, int32_t duration) {
        Times.push_back(time);
        if (end)
            Calls.push_back("end " + std::to_string(time) + " " + std::to_string(duration));
    }
    void Event(TCustomVrxEngine*, TVrxEventData* data) {
        if (data->Kind == enFirstFrame)
            return;
        std::string call = "event " + std::to_string(data->Kind);
        for (int32_t v : data->Ints)
            call += " " + std::to_string(v);
        Calls.push_back(call);
    }
    Names Calls;
    std::vector<int32_t> Times;
};

std::string NameOfOverlay(TDrawItem* item) {
    return dynamic_cast<RecordingOverlay*>(item) ? "overlay" : "?";
}

class VrxEngineTest : public testing::Test {
protected:
    void SetUp() override {
        RecordingFrameDrawer::NameOf = &NameOfOverlay;
        app = CreateApplication();
        app->Initialize();
        device = New<TDrawDevice>(nullptr);
        device->SetBounds({0, 0, 800, 450}, {0, 0}, false);
    }
    void TearDown() override {
        Free(engine);
        app->Finalize();
        Free(app);
        RecordingFrameDrawer::NameOf = nullptr;
    }
    void MakeEngine(bool withOverlay = false) {
        TEngineParts parts;
        parts.Drawer = [this] {
            auto made = MakeRef<RecordingFrameDrawer>();
            drawer = made.get();
            drawer->Screen->OutputRect = device->Bounds;
            drawer->SetRendererReady(true);
            return TScreenDrawer{TRef<TDeviceDrawer>::Share(made.get()), made->Screen.get()};
        };
        parts.MusicPlayer = [this](TVrxSource*, bool) {
            auto made = MakeRef<VirtualClockPlayer>();
            player = made.get();
            return TRef<TCustomMusicPlayer>(std::move(made));
        };
        if (withOverlay)
            parts.Overlay = [this](const TOverlayParams&) {
                auto made = MakeRef<RecordingOverlay>();
                overlay = made.get();
                return TRef<TCustomThirdSlide>(std::move(made));
            };
        engine = New<TVrxEngine>(app, device, false, true, true, parts);
        engine->BarriersEnabled = true;
        engine->OnFirstFrame = TEngineFirstFrameEvent::Of<&GuiLog::FirstFrame>(&gui);
        engine->OnPosition = TEnginePositionEvent::Of<&GuiLog::Position>(&gui);
        engine->OnEvent = TEngineEvent::Of<&GuiLog::Event>(&gui);
    }
    void Open(const showfixture::TShowText& show, double start = 0, bool withOverlay = false) {
        MakeEngine(withOverlay);
        engine->Open(CreateDiskFileAccessor().Detach(), showfixture::Project(show).Detach(), true, true, start);
    }
    void Post(int32_t id, TRefObject* data) { engine->Inbox()->Post(id, data); }
    void Pause(bool paused) {
        auto* mode = New<TModeData>();
        mode->Paused = paused;
        Post(eePause, mode);
    }
    void Seek(int32_t request, int32_t time) {
        auto* seek = New<TOpenParams>();
        seek->RequestNumber = request;
        seek->StartTime = time;
        Post(eeOpen, seek);
    }
    // Serves the slide loader until the slides around time t are built.
    void WaitForSlides(double t) {
        for (int i = 0; i < 100000 && !Covers(t); ++i) {
            engine->Inbox()->ProcessMessages();
            std::this_thread::yield();
        }
        ASSERT_TRUE(Covers(t)) << "slides around " << t;
    }
    bool Covers(double t) {
        auto slides = engine->Slides();
        return slides.size() == 3 &&
               slides.front()->SlideTiming.Start + slides.front()->SlideTiming.TransitionIn <= t &&
               t <= slides.back()->SlideTiming.VisibleUntil;
    }
    // Passes with the slides for the time at hand; the clock moves by step before each one.
    void Run(int passes, double step) {
        for (int i = 0; i < passes; ++i) {
            WaitForSlides(engine->CurrentTime() + step);
            player->Device += step;
            engine->MainLoop();
        }
    }
    // The first pass starts the loader; the show plays once its slides are there.
    void StartPlaying() {
        Pause(false);
        engine->MainLoop();
        WaitForSlides(engine->CurrentTime());
        engine->MainLoop();
        ASSERT_TRUE(engine->Active());
    }
    double Now() { return engine->Loader()->Timing()->GetTime(); }
    Names Gui() {
        app->ProcessMessages();
        return gui.Calls;
    }
    // The slides of each frame, repeats left out.
    Names SlideFrames() {
        Names result;
        for (const Names& frame : drawer->Frames) {
            std::string slides;
            for (const std::string& call : frame)
                if (call.find("slide") != std::string::npos)
                    slides += (slides.empty() ? "" : ", ") + call;
            if (!slides.empty() && (result.empty() || result.back() != slides))
                result.push_back(slides);
        }
        return result;
    }

    TZvApplication* app = nullptr;
    TDrawDevice* device = nullptr; // owned by the engine
    TVrxEngine* engine = nullptr;
    RecordingFrameDrawer* drawer = nullptr;
    VirtualClockPlayer* player = nullptr;
    RecordingOverlay* overlay = nullptr;
    GuiLog gui;
};

TEST_F(VrxEngineTest, PlaysAShowSlideBySlideOnTheVirtualClockAndReportsItsEndOnce) {
    auto show = Show({2000, 4000, 6000}, "opt_repeat=stop\n");
    show.TransitionMs = 500;
    Open(show);
    const TSize screen = GetScreen()->GetScreenSize();
    const std::string windowMode =
        "event 17 " + std::to_string(screen.Width) + " " + std::to_string(screen.Height) + " 0";
    EXPECT_EQ(Gui(), (Names{windowMode})) << "a full-screen show";
    StartPlaying();
    Run(70, 100);
    // At the end the next pass's first slide stands at the start of its transition, which still
    // shows the last slide.
    EXPECT_EQ(SlideFrames(),
              (Names{"transition empty slide slide 0", "item slide 0", "transition slide 0 slide 1", "item slide 1",
                     "transition slide 1 slide 2", "item slide 2", "transition slide 2 slide 0"}));
    EXPECT_EQ(Now(), 6000);
    EXPECT_FALSE(engine->Active());
    EXPECT_EQ(Gui(), (Names{windowMode, "first frame", "end 6000 6000"}));
    EXPECT_EQ(gui.Times.back(), 6000);
    Run(5, 100);
    EXPECT_EQ(Gui().size(), 3u) << "one end report per open";
}

} // namespace
