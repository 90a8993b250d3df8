/*
 * Drives a show viewer in both directions without a running engine. Calls on the viewer turn into
 * messages that Posted takes out of the engine's inbox, and engine notifications are made by
 * calling the viewer's handlers directly. The results are read from the viewer's own state, from
 * event sinks, and from the form and draw device it controls. The application has to be
 * initialized before the form, and the viewer is built on the form.
 */
#include "player/zvVrxShowViewer.h"

#include "app/winApplication.h"
#include "base/zvThreadEventList.h"
#include "imaging/winScreen.h"
#include "player/zvVrxEngine2.h"
#include "player/zvVrxEngineTypes.h"
#include "tests/common/WindowlessController.h"

#include <gtest/gtest.h>

namespace {

// A viewer whose engine exists but never runs: what the viewer posts stays in the inbox.
class ViewerTest : public testing::Test {
protected:
    void SetUp() override {
        app = CreateApplication();
        app->Initialize();
        form = TRef<TZvForm>(New<TZvForm>(&WindowlessController::MakeFramed));
        viewer = MakeRef<TVrxShowViewer>(form.get());
    }
    void TearDown() override {
        // Released in the reverse order of SetUp: the viewer was given the form, and both were
        // created under the running application.
        viewer.Reset();
        form.Reset();
        app->Finalize();
        Free(app);
    }
    // The ids of the messages posted so far, taken out of the inbox.
    std::vector<int32_t> Posted() {
        std::vector<int32_t> ids;
        TMessageItem* item = nullptr;
        // Without an engine the loop ends at once and the result is empty. Messages leave the
        // inbox here, so a second call reports just what was posted in between.
        while (viewer->Engine() && viewer->Engine()->Inbox()->PopMessage(item)) {
            ids.push_back(item->EventId);
            // A message that carries open parameters also leaves its start time in seeks, which
            // keeps growing over the calls. Data is read before Done finishes with the item.
            if (auto* open = dynamic_cast<TOpenParams*>(item->Data))
                seeks.push_back(open->StartTime);
            item->Done();
        }
        return ids;
    }

    TZvApplication* app = nullptr;
    TRef<TZvForm> form;
    TRef<TVrxShowViewer> viewer;
    std::vector<int32_t> seeks;
};

TEST_F(ViewerTest, RequestsBecomeInboxMessagesOnlyWhenTheyChangeSomething) {
    viewer->SetPaused(false);
    EXPECT_FALSE(viewer->Paused()) << "kept without an engine";
    // This pause state is set before the engine exists, so repeating it after CreateEngine is no
    // change and posts nothing.
    viewer->SetPaused(true);
    viewer->CreateEngine(nullptr);
    viewer->SetPaused(true);
    EXPECT_TRUE(Posted().empty()) << "the same pause state";
    viewer->SetPaused(false);
    // The negative position posts nothing, so seeks starts with 2500.
    viewer->RequestPosition(-1);
    viewer->RequestPosition(2500);
    // One call posts two messages, eeOpen with time 4000 and then eePause. That is why the
    // expected list has a second eePause after the second eeOpen.
    viewer->SeekTo(4000, true);
    viewer->ShowHelp();
    viewer->CloseDialog();
    EXPECT_EQ(Posted(), (std::vector<int32_t>{eePause, eeOpen, eeOpen, eePause, eeShowHelp, eeCloseDialog}));
    EXPECT_EQ(seeks, (std::vector<int32_t>{2500, 4000}));
    EXPECT_EQ(viewer->CurrentTime(), 4000);
}

TEST_F(ViewerTest, MouseAndCaptureRequestsWaitForARunningEngine) {
    // The engine exists but has not been started, so the requests below are dropped and not queued
    // for later.
    viewer->CreateEngine(nullptr);
    viewer->MouseEvent(0, 5, 5, 1, 1);
    viewer->MouseAction(0, 5, 5, 1, 2, MakeActionInfo(akNextSlide, 0, u""));
    viewer->CaptureImage();
    EXPECT_TRUE(Posted().empty());
}

TEST_F(ViewerTest, EngineNotificationsReachTheForm) {
    std::vector<std::pair<int32_t, bool>> positions;
    std::vector<TVrxActionInfo> actions;
    struct Sink {
        std::vector<std::pair<int32_t, bool>>* Positions;
        std::vector<TVrxActionInfo>* Actions;
        void Position(TVrxShowViewer*, int32_t time, bool end) { Positions->push_back({time, end}); }
        void Action(TVrxShowViewer*, const TVrxActionInfo& action) { Actions->push_back(action); }
    } sink{&positions, &actions};
    viewer->OnPosition = TViewerPositionEvent::Of<&Sink::Position>(&sink);
    viewer->OnAction = TViewerActionEvent::Of<&Sink::Action>(&sink);

    viewer->EnginePosition(nullptr, 1234, true, 36000);
    EXPECT_EQ(viewer->CurrentTime(), 1234);
    EXPECT_EQ(viewer->Duration(), 36000);
    // The action code and its number travel in the integer array and the text as a separate value.
    // The viewer joins the three into one action before it raises OnAction.
    const int32_t action[] = {akOpenUrl, 0};
    TRef<TVrxEventData> data = MakeRef<TVrxEventData>(enAction, action, true, New<TStrValue>(u"example.org"));
    viewer->HandleEngineEvent(nullptr, data.get());
    EXPECT_EQ(positions, (std::vector<std::pair<int32_t, bool>>{{1234, true}}));
    EXPECT_EQ(actions, std::vector<TVrxActionInfo>{MakeActionInfo(akOpenUrl, 0, u"example.org")});

    EXPECT_FALSE(form->Visible());
    viewer->EngineStarted(nullptr);
    EXPECT_TRUE(form->Visible()) << "the window shows with the first frame";
}

TEST_F(ViewerTest, TheWindowModeReportPlacesTheWindowAndTheDevice) {
    viewer->CreateEngine(nullptr);
    // Width, height and window kind, in this order.
    const int32_t window[] = {1920, 1080, kWindowBordered};
    TRef<TVrxEventData> data = MakeRef<TVrxEventData>(enWindowMode, window, false, nullptr);
    viewer->HandleEngineEvent(nullptr, data.get());
    EXPECT_EQ(form->BorderStyle(), 5);
    // The frame takes 16 by 39, so the full height of 1080 leaves a client height of 1041. At 16:9
    // that needs a width of 1851, or 1867 with the frame, and centring gives (1920 - 1867) / 2 =
    // 26 after rounding down.
    EXPECT_EQ(form->Bounds(), (TRect{26, 0, 1893, 1080})) << "scaled into the 1920 x 1080 monitor with its frame";
    TDrawDevice* device = viewer->Engine()->DrawController()->Device();
    TRect client;
    form->GetClientRect(client);
    EXPECT_EQ(client, (TRect{0, 0, 1851, 1041}));
    EXPECT_EQ(device->Bounds, client);
    EXPECT_FALSE(device->FullScreen);

    // The reported 640 by 480 does not size the window here: a full-screen report makes it cover
    // the monitor, without a border.
    const int32_t full[] = {640, 480, kWindowFullScreen};
    data = MakeRef<TVrxEventData>(enWindowMode, full, false, nullptr);
    viewer->HandleEngineEvent(nullptr, data.get());
    EXPECT_EQ(form->BorderStyle(), 0);
    EXPECT_EQ(form->Bounds(), GetMonitorBounds(GetScreen()->GetMonitor(0)));
    EXPECT_TRUE(device->FullScreen);
}

} // namespace
