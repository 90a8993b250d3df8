/*
 * Runs the show engine pass by pass without real time, sound or screen and checks what it draws,
 * when it stops and what it reports. The music player is a virtual clock that Run moves by hand,
 * the drawer records its frames, and requests go in as messages that the next MainLoop handles.
 * Slides are still built by the real loader, so a test waits for them before it moves the clock.
 * Reports travel back through the application's message queue and reach the log only when Gui
 * pumps it. The usual order is Open, StartPlaying, Run and then the checks, with Reset between the
 * cases of a table.
 */
#include "player/zvVrxEngine2.h"

#include "app/winApplication.h"
#include "imaging/winScreen.h"
#include "render/DrawManager3D2.h"
#include "show/zvVrxFileAccessor2.h"
#include "tests/player/EngineFakes.h"
#include "tests/player/RecordingFrameDrawer.h"
#include "tests/player/ShowFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace {

using showfixture::Show;
using Names = std::vector<std::string>;

// What reached the GUI thread.
struct GuiLog {
    void FirstFrame(TCustomVrxEngine*) { Calls.push_back("first frame"); }
    // Each report adds its time to Times, but only the one that marks the end becomes a call;
    // otherwise position reports would drown the few calls a test compares.
    void Position(TCustomVrxEngine*, int32_t time, bool end, int32_t duration) {
        Times.push_back(time);
        if (end)
            Calls.push_back("end " + std::to_string(time) + " " + std::to_string(duration));
    }
    // The first frame also comes through FirstFrame and would be logged twice. Other events become
    // their kind, their numbers and an optional text, as in "event 12 10 0 tool.sh". The text is
    // narrowed character by character, which suits only the ASCII names used here.
    void Event(TCustomVrxEngine*, TVrxEventData* data) {
        if (data->Kind == enFirstFrame)
            return;
        std::string call = "event " + std::to_string(data->Kind);
        for (int32_t v : data->Ints)
            call += " " + std::to_string(v);
        if (auto* text = dynamic_cast<TStrValue*>(data->Obj))
            call += " " + std::string(text->Value.begin(), text->Value.end());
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
    // An engine frees the device it was given, so freeing both would release the device twice. The
    // application goes last because the engine was created on it.
    void TearDown() override {
        if (engine)
            Free(engine); // with the device it owns
        else
            Free(device);
        app->Finalize();
        Free(app);
        RecordingFrameDrawer::NameOf = nullptr;
    }
    // The factories run inside the engine and leave borrowed pointers in `drawer`, `player` and
    // `overlay`. The engine side holds the objects, so these pointers end with the engine. Without
    // `recordingDrawer` the Drawer part stays empty and the engine picks its own.
    void MakeEngine(bool withOverlay = false, bool recordingDrawer = true) {
        TEngineParts parts;
        if (recordingDrawer)
            parts.Drawer = [this] {
                auto made = MakeRef<RecordingFrameDrawer>();
                drawer = made.get();
                // Size and readiness are set before the engine receives the drawer, so it starts
                // as a working device of the right size.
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
        // The handlers are bound to the address of `gui`. Reset therefore assigns a fresh value
        // into it and does not replace the object.
        engine->OnFirstFrame = TEngineFirstFrameEvent::Of<&GuiLog::FirstFrame>(&gui);
        engine->OnPosition = TEnginePositionEvent::Of<&GuiLog::Position>(&gui);
        engine->OnEvent = TEngineEvent::Of<&GuiLog::Event>(&gui);
    }
    // The next case of a table: a new engine on a new device.
    void Reset(TRect bounds = {0, 0, 800, 450}) {
        // FreeAndNil matters here: TearDown looks at the pointer and would otherwise free the
        // engine again.
        if (engine)
            FreeAndNil(engine); // with the device it owns
        else
            Free(device);
        device = New<TDrawDevice>(nullptr);
        device->SetBounds(bounds, {0, 0}, false);
        gui = {};
    }
    // Creates an engine each time without freeing an earlier one, so a second Open within a test
    // needs Reset first. BarriersEnabled is set before the show opens, because the stop and run
    // points are already there to be read afterwards.
    void Open(const showfixture::TShowText& show, double start = 0, bool withOverlay = false, bool barriers = true) {
        MakeEngine(withOverlay);
        engine->BarriersEnabled = barriers;
        engine->Open(CreateDiskFileAccessor().Detach(), showfixture::Project(show).Detach(), true, true, start);
    }
    // Only queues the request; the show changes in the next MainLoop, together with whatever else
    // was posted before it.
    void PostOpen(const showfixture::TShowText& show, int32_t request, int32_t time) {
        auto* open = New<TOpenParams>();
        open->RequestNumber = request;
        open->StartTime = time;
        open->Accessor = CreateDiskFileAccessor().Detach();
        open->ProjectText = showfixture::Project(show).Detach();
        Post(eeOpen, open);
    }
    void PostMouse(uint8_t kind, int32_t x, int32_t y, TVrxActionInfo action = kNoAction) {
        auto* mouse = New<zvVrxEngine2::TMouseData>();
        mouse->Kind = kind;
        mouse->X = x;
        mouse->Y = y;
        mouse->Action = action;
        Post(eeMouse, mouse);
    }
    void Post(int32_t id, TRefObject* data) { engine->Inbox()->Post(id, data); }
    void Pause(bool paused) {
        auto* mode = New<TModeData>();
        mode->Paused = paused;
        Post(eePause, mode);
    }
    // The same message as an open, but without project and accessor, which makes it a seek in the
    // current show.
    void Seek(int32_t request, int32_t time) {
        auto* seek = New<TOpenParams>();
        seek->RequestNumber = request;
        seek->StartTime = time;
        Post(eeOpen, seek);
    }
    // Serves the slide loader until the slides around time t are built.
    void WaitForSlides(double t) {
        // The loader builds one slide per 10 ms pass; the deadline only guards against a hang.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        // The inbox has to be served in this loop: merely sleeping would leave the loader's
        // messages unhandled and the slides unfinished.
        while (!Covers(t) && std::chrono::steady_clock::now() < deadline) {
            engine->Inbox()->ProcessMessages();
            std::this_thread::yield();
        }
        // A failed ASSERT leaves only this helper; the calling test goes on.
        ASSERT_TRUE(Covers(t)) << "slides around " << t;
    }
    // The size is checked before front() and back() are used. During the first slide's transition
    // the slide before it is still needed, so the window counts only from the end of that
    // transition up to the time the last slide remains visible.
    bool Covers(double t) {
        auto slides = engine->Slides();
        return slides.size() == 3 &&
               slides.front()->SlideTiming.Start + slides.front()->SlideTiming.TransitionIn <= t &&
               t <= slides.back()->SlideTiming.VisibleUntil;
    }
    // Passes with the slides for the time at hand; the clock moves by step before each one.
    void Run(int passes, double step) {
        for (int i = 0; i < passes; ++i) {
            // Waits for the time the clock is about to reach, not the present one. Otherwise the
            // result of a pass would depend on how fast the loader happened to be.
            WaitForSlides(Now() + step);
            player->Device += step;
            engine->MainLoop();
        }
    }
    // The first pass starts the loader; the show plays once its slides are there.
    void StartPlaying() {
        // Two passes are needed: the first handles the pause message and gets the loader going,
        // and the second finds the slides ready and starts to play.
        Pause(false);
        engine->MainLoop();
        WaitForSlides(Now());
        engine->MainLoop();
        ASSERT_TRUE(engine->Active());
    }
    // The show's time as the engine sees it. It can differ from the player's clock until the next
    // pass.
    double Now() { return engine->Loader()->Timing()->GetTime(); }
    Names Gui() {
        // Reports wait in the application's queue, so `gui` is out of date until this has run.
        app->ProcessMessages();
        return gui.Calls;
    }
    // The slides of each frame, repeats left out.
    Names SlideFrames() {
        // Joins the slide calls of each frame into one string and drops it when it equals the
        // entry before, so a transition of many frames counts once. Frames without a slide are
        // passed over.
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
    // 70 passes of 100 ms make 7000 ms for a show of 6000, so the engine itself has to hold the
    // time at the end.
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
    // The show already stands at its end; passes that go on must not report that end again.
    Run(5, 100);
    EXPECT_EQ(Gui().size(), 3u) << "one end report per open";
}

TEST_F(VrxEngineTest, StopAndRunPoints) {
    constexpr double never = TRepStopInfo::kNever;
    constexpr int32_t none = TRepStopInfo::kNoRunIndex;
    const std::string pause = "Pers_EndAction=pause\n";
    const std::string run = "Pers_RunApp=1\nRunAppFN=tool.sh\n";
    struct Case {
        const char* Name;
        std::string Main;
        std::map<int, std::string> Keys;
        double Open;
        bool Barriers;
        TRepStopInfo Expected;
    };
    // Slide i runs from 2000 i to 2000 (i + 1) with a 1000 ms transition in; the show is 8000 ms.
    const Case cases[] = {
        {"nothing ahead in a repeating show", "", {}, 0, true, {0, none, never, 0, none, never, u""}},
        {"nothing ahead, the show stops at its end",
         "opt_repeat=stop\n",
         {},
         0,
         true,
         {0, 3, 8000, 0, none, never, u""}},
        {"a pause ahead", "", {{1, pause}}, 0, true, {1, 1, 4000, 0, none, never, u""}},
        {"a loop ahead jumps back by the slide's still time",
         "",
         {{2, "Pers_EndAction=loop\n"}},
         0,
         true,
         {1, 2, 6000, 1000, none, never, u""}},
        {"past the pause: the next pass's", "", {{1, pause}}, 5000, true, {1, 5, 12000, 0, none, never, u""}},
        {"past the pause in a show that stops",
         "opt_repeat=stop\n",
         {{1, pause}},
         5000,
         true,
         {0, 3, 8000, 0, none, never, u""}},
        {"a run point ahead", "", {{2, run}}, 0, true, {0, none, never, 0, 2, 4001, u"tool.sh"}},
        {"past the run point: the next pass's", "", {{2, run}}, 4500, true, {0, none, never, 0, 6, 12001, u"tool.sh"}},
        {"barriers off", "", {{1, pause}, {2, run}}, 0, false, {0, none, never, 0, none, never, u""}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        Open(Show({2000, 4000, 6000, 8000}, c.Main, c.Keys), c.Open, false, c.Barriers);
        // Refers into the engine, so it is read in full before Reset frees that engine.
        const TRepStopInfo& info = engine->StopInfo();
        EXPECT_EQ(info.StopFlag, c.Expected.StopFlag);
        EXPECT_EQ(info.StopIndex, c.Expected.StopIndex);
        EXPECT_EQ(info.StopTime, c.Expected.StopTime);
        EXPECT_EQ(info.LoopLength, c.Expected.LoopLength);
        EXPECT_EQ(info.RunIndex, c.Expected.RunIndex);
        EXPECT_EQ(info.RunTime, c.Expected.RunTime);
        EXPECT_EQ(info.RunCommand, c.Expected.RunCommand);
        Reset();
    }
}

TEST_F(VrxEngineTest, ARepeatingShowOfNoLengthHasNoStopPointAhead) {
    // Every slide of every pass ends at 0, so no pass holds a barrier after the start.
    Open(Show({0, 0}, "", {{1, "Pers_EndAction=pause\n"}}));
    // Going from pass to pass in search of a later barrier would find 0 again each time, so the
    // search has to give up for a show without length.
    const TRepStopInfo& info = engine->StopInfo();
    EXPECT_EQ(info.StopFlag, 0);
    EXPECT_EQ(info.StopIndex, TRepStopInfo::kNoRunIndex);
    EXPECT_EQ(info.StopTime, TRepStopInfo::kNever);
}

TEST_F(VrxEngineTest, ARunPointRaisesItsCommandOnceAndMovesOn) {
    Open(Show({2000, 4000, 6000}, "", {{1, "Pers_RunApp=1\nRunAppFN=tool.sh\n"}}));
    StartPlaying();
    // 25 passes reach 2500, beyond the run point just after slide 1 starts at 2000. The point then
    // moves to slide 1 of the next pass, number 1 + 3 = 4.
    Run(25, 100);
    Names calls = Gui();
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "event 12 10 0 tool.sh"), 1);
    EXPECT_EQ(engine->StopInfo().RunIndex, 4) << "the next pass's";
}

TEST_F(VrxEngineTest, APauseBarrierStandsExactlyAtTheSlidesEndUntilReleased) {
    Open(Show({2000, 4000, 6000}, "", {{0, "Pers_EndAction=pause\n"}}));
    StartPlaying();
    // 23 steps would lead to 2300, so standing at 2000 shows that the time is set to the barrier
    // and not merely stopped at the first pass beyond it.
    Run(23, 100);
    EXPECT_EQ(Now(), 2000);
    EXPECT_TRUE(engine->StoppedAtBarrier());
    EXPECT_FALSE(engine->Active());
    EXPECT_EQ(player->GetTime(), 2000);
    EXPECT_FALSE(player->Running());
    // 6000 for a whole pass plus the 2000 at which slide 0 ends.
    EXPECT_EQ(player->End, 8000) << "the next barrier, slide 0 of the next pass, bounds the soundtrack";
    Run(3, 100);
    EXPECT_EQ(Now(), 2000) << "the show stands";
    engine->ReleaseBarrier();
    Run(3, 100);
    EXPECT_TRUE(engine->Active());
    EXPECT_GT(Now(), 2000);
}

TEST_F(VrxEngineTest, ThePassObserverHearsOfEveryPresentedFrameAndOfEveryPassThatPresentedNone) {
    std::vector<std::pair<double, bool>> passes;
    EnginePassObserver() = [&](double time, bool presented) { passes.emplace_back(time, presented); };
    // The observer is global and refers to local variables. This object clears it however the test
    // is left, including through a failed ASSERT in the body, and it is destroyed before the
    // vector the observer writes to.
    struct TObserverReset {
        ~TObserverReset() { EnginePassObserver() = nullptr; }
    } reset;
    // Slide 0 moves through its transition until 500 ms, then stands still.
    auto show = Show({2000, 4000, 6000});
    show.TransitionMs = 500;
    Open(show);
    StartPlaying();
    const size_t framesBefore = drawer->Frames.size();
    passes.clear();
    std::vector<std::pair<double, bool>> expected;
    for (int i = 0; i < 12; ++i) {
        Run(1, 100);
        // The transition ends at 500, and the pass at 600 still presents a frame, the first one
        // after it. From 700 on the picture does not change, so 6 of the 12 passes present.
        expected.emplace_back(Now(), Now() <= 600);
    }
    EXPECT_EQ(passes, expected) << "one call per pass, at its show time; the still slide presents nothing";
    const auto presented = std::count_if(passes.begin(), passes.end(), [](auto& p) { return p.second; });
    EXPECT_EQ(size_t(presented), drawer->Frames.size() - framesBefore) << "every presented frame was drawn";
}

TEST_F(VrxEngineTest, ALoopBarrierFarBehindGoesBackByWholeLoopLengths) {
    // Slide 1 loops its still time: 3000 to 4000.
    Open(Show({2000, 4000, 6000}, "", {{1, "Pers_EndAction=loop\n"}}));
    StartPlaying();
    Run(39, 100);
    ASSERT_EQ(Now(), 3900);
    EXPECT_EQ(player->End, 4000) << "the soundtrack's clock stops at the barrier";
    player->End = 1e9;      // a clock that ran past it all the same
    // The time is 3450 beyond the barrier at 4000. Taking off whole loops of 1000 until it lies
    // before the barrier again needs four: 7450 - 4000 = 3450, inside the loop from 3000 to 4000.
    // Taking off just one would leave it at 6450.
    player->Device += 3550; // to 7450
    engine->MainLoop();
    EXPECT_EQ(Now(), 3450);
    EXPECT_FALSE(engine->StoppedAtBarrier());
    EXPECT_EQ(player->GetTime(), 3450);
    // Two steps bring only 100 ms, because the clock is stopped after the jump and the first pass
    // merely starts it.
    Run(2, 100);
    EXPECT_TRUE(engine->Active()) << "the show plays on";
    EXPECT_EQ(Now(), 3550) << "the first pass starts the clock again";
}

TEST_F(VrxEngineTest, OpenSeekAndPauseRequestsFoldIntoThePendingOne) {
    const auto other = Show({1000, 2000});
    struct Case {
        const char* Name;
        std::function<void()> Post;
        bool NewShow;
        bool Paused;
        double Time;
    };
    // The requests of a case are all posted before the one MainLoop that handles them, so they
    // have to combine. The slide count tells the shows apart, 2 for the new one and 4 for the old,
    // and 1000 is where the old show stands after ten passes.
    const Case cases[] = {
        {"an open while playing runs paused and resumes",
         [&] {
             Pause(true);
             PostOpen(other, 7, 1500);
             Pause(false);
         },
         true, false, 1500},
        {"a seek after an open opens at the seek's time",
         [&] {
             Pause(true);
             PostOpen(other, 7, 1500);
             Seek(8, 500);
             Pause(false);
         },
         true, false, 500},
        {"a seek alone stands the show at its time", [&] { Seek(8, 5000); }, false, false, 5000},
        {"a pause alone applies at once", [&] { Pause(true); }, false, true, 1000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        Open(Show({2000, 4000, 6000, 8000}));
        StartPlaying();
        Run(10, 100);
        c.Post();
        engine->MainLoop();
        EXPECT_EQ(engine->Source()->SlideCount(), c.NewShow ? 2 : 4);
        EXPECT_EQ(engine->Paused(), c.Paused);
        EXPECT_EQ(Now(), c.Time);
        Reset();
    }
}

TEST_F(VrxEngineTest, ADeviceLossStandsTheShowAndTheRestoredDeviceReportsTheFirstFrameAgain) {
    Open(Show({2000, 4000, 6000}));
    StartPlaying();
    Run(5, 100);
    TVrxSlideLoader* loader = engine->Loader();
    drawer->SetRendererReady(false);
    Run(2, 100);
    EXPECT_TRUE(engine->Active()) << "a lost device alone does not stop the show";
    // The change back to ready is what the engine reacts to: the show stands for this pass while
    // its slides are prepared again, and plays on in the passes after it.
    drawer->SetRendererReady(true);
    engine->MainLoop();
    EXPECT_FALSE(engine->Active());
    EXPECT_EQ(engine->Loader(), loader) << "same size: the slides are prepared again, nothing reopened";
    Run(2, 100);
    EXPECT_TRUE(engine->Active());
    Names calls = Gui();
    // One report from the start and one after the restore.
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "first frame"), 2);
}

TEST_F(VrxEngineTest, ARestoredDeviceOfAnotherSizeReopensTheShowAtTheCurrentTime) {
    Open(Show({2000, 4000, 6000}));
    StartPlaying();
    Run(5, 100);
    drawer->SetRendererReady(false);
    // Device and output rectangle change while the drawer is not ready, so the engine meets the
    // new size at the moment of the restore.
    device->SetBounds({0, 0, 640, 360}, {0, 0}, false);
    drawer->Screen->OutputRect = device->Bounds;
    drawer->SetRendererReady(true);
    engine->MainLoop();
    EXPECT_EQ(engine->Loader()->OutputSize, (TSize{640, 360})) << "a new loader for the new size";
    EXPECT_EQ(Now(), 500);
    Names calls = Gui();
    EXPECT_EQ(std::count_if(calls.begin(), calls.end(), [](const std::string& c) { return c.starts_with("event 17"); }),
              1)
        << "no new window mode";
}

TEST_F(VrxEngineTest, TheOutputSizeNeverDropsBelowTenPixels) {
    const std::pair<TRect, TSize> cases[] = {{{0, 0, 4, 0}, {10, 10}},
                                             {{0, 0, 800, 5}, {800, 10}},
                                             {{0, 0, 5, 600}, {10, 600}},
                                             {{0, 0, 800, 450}, {800, 450}}};
    for (const auto& [bounds, size] : cases) {
        // Called at the start of the case because the device needs its bounds before the engine is
        // built. Width and height are limited separately: 800 x 5 becomes 800 x 10.
        Reset(bounds);
        Open(Show({2000}));
        EXPECT_EQ(engine->Loader()->OutputSize, size);
    }
}

TEST_F(VrxEngineTest, TheMouseOverThePanelRaisesItsActionOnMovesButNotWhileResting) {
    Open(Show({2000, 4000, 6000}), 0, true);
    StartPlaying();
    overlay->OverPanel = true;
    PostMouse(0, 400, 440);
    Run(5, 100);
    // Starts as true, so that the false below must come from GetHover.
    bool isObject = true;
    std::string className;
    engine->GetHover(isObject, className);
    EXPECT_FALSE(isObject);
    EXPECT_EQ(className, "NavPanel");
    Names calls = Gui();
    // One move was posted, but five passes ran. Each drawn frame tests the resting mouse again to
    // keep the hover state up to date, and those repeats must not raise the action again.
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "event 12 20 0"), 1);
    EXPECT_GT(overlay->Mice.size(), 3u) << "every drawn frame tests the resting mouse again";
    EXPECT_EQ(overlay->Mice.back(), "0@400,440");
}

TEST_F(VrxEngineTest, DialogsAndActions) {
    auto show = Show({2000, 4000, 6000});
    // The section marked help=1 is what eeShowHelp opens below; the dialog then carries the name
    // "help".
    show.Sections = "[dialog_1_]\nhelp=1\nobject Container:Root\nGUID={Dialog}\nobject :KeyPoint\nTime=0\nend\nend\n";
    Open(show, 0, true);
    StartPlaying();
    Post(eeShowHelp, nullptr);
    engine->MainLoop();
    ASSERT_EQ(overlay->Dialogs.size(), 1u);
    EXPECT_EQ(overlay->Dialogs[0]->DialogName, u"help");
    EXPECT_TRUE(engine->IsDialogShown());

    // The action is attached to the posted mouse event, so no clickable object is needed at 10,
    // 10.
    PostMouse(2, 10, 10, MakeActionInfo(akExitCode1, 0, WideString()));
    engine->MainLoop();
    EXPECT_EQ(overlay->Closes, 1) << "exit code 1 closes the dialog instead";
    EXPECT_FALSE(engine->IsDialogShown());

    PostMouse(2, 10, 10, MakeActionInfo(akNextSlide, 0, WideString()));
    engine->MainLoop();
    EXPECT_EQ(overlay->ModalCloses, 1);
    engine->RequestSeekAction(1234.5);
    Names calls = Gui();
    // Only the last two calls are compared, as earlier ones come from opening and starting. The
    // seek time arrives as a whole number, 1234 for 1234.5.
    EXPECT_EQ(std::vector<std::string>(calls.end() - 2, calls.end()), (Names{"event 12 3 0", "event 12 19 1234"}));

    overlay->Modal = true;
    engine->MainLoop();
    EXPECT_FALSE(engine->Active()) << "a modal dialog stands the show";
}

TEST_F(VrxEngineTest, ACapturedPictureIsDrawnInCaptureModeAndPostedWhenItReadsBack) {
    Open(Show({2000, 4000, 6000}), 0, true);
    StartPlaying();
    // The failing read comes first, so the second round also shows that a capture without a result
    // does not block the next one.
    for (const bool readable : {false, true}) {
        drawer->Readable = readable;
        overlay->Draws.clear();
        Post(eeCaptureImage, nullptr);
        engine->MainLoop();
        ASSERT_FALSE(overlay->Draws.empty());
        // Draws holds the capture mode of each overlay draw. The same pass may draw the normal
        // frame afterwards, so only the first entry is checked; both modes must be off again at
        // the end, even when nothing was read back.
        EXPECT_TRUE(overlay->Draws.front()) << "the capture draws first, the overlay and the drawer in capture mode";
        EXPECT_FALSE(overlay->Capture);
        EXPECT_FALSE(drawer->CaptureMode);
    }
    Names calls = Gui();
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "event 14"), 1) << "only the picture that read back";
}

TEST_F(VrxEngineTest, WithoutADrawerOfItsOwnTheEngineDrawsThroughThe3DDrawer) {
    // Goes around the Open helper, which would install the recording drawer. `drawer` stays null
    // in this test, so helpers that read its frames cannot be used.
    MakeEngine(false, false);
    engine->Open(CreateDiskFileAccessor().Detach(), showfixture::Project(Show({2000})).Detach(), true, true, 0);
    EXPECT_NE(dynamic_cast<T3DDrawer*>(engine->DrawController()->Drawer()), nullptr);
}

} // namespace
