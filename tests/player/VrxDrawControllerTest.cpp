/*
 * Runs the draw controller against an 800 x 600 device and a recording drawer that the controller
 * gets through a factory callback. The fixture learns of the drawer only when that callback runs,
 * so the tests that set its screen rectangle or renderer readiness call InitDrawer first. State is
 * read as a set of bits, and some reads use up what they report, so the order and number of
 * GetState calls are part of each expectation. The later tests settle who frees the device and
 * what the controller leaves behind on it.
 */
#include "base/zvLists.h"
#include "player/zvVrxEngineTypes.h"
#include "tests/player/RecordingFrameDrawer.h"

#include <gtest/gtest.h>

namespace {

class DrawControllerTest : public testing::Test {
protected:
    void SetUp() override {
        device = New<TDrawDevice>(nullptr);
        device->Bounds = {0, 0, 800, 600};
        // The false argument leaves the device in the fixture's hands, so TearDown has to free it
        // as well as the controller.
        controller = New<TVrxDrawController>(device, false, [this] {
            auto made = MakeRef<RecordingFrameDrawer>();
            drawer = made.get();
            return TScreenDrawer{TRef<TDeviceDrawer>::Share(made.get()), made->Screen.get()};
        });
    }
    void TearDown() override {
        // The controller goes first, while the device it has hooked still exists.
        Free(controller);
        Free(device);
    }
    TDrawDevice* device = nullptr;
    TVrxDrawController* controller = nullptr;
    // Borrowed: the local reference in the callback ends on return, and the object lives on
    // through the shared reference handed to the controller.
    RecordingFrameDrawer* drawer = nullptr;
};

TEST_F(DrawControllerTest, TheDrawerIsMadeOnceAndBoundOnEveryInit) {
    EXPECT_FALSE(controller->Draw(nullptr));
    EXPECT_EQ(controller->GetState(), TVrxDrawController::kActive);
    controller->InitDrawer();
    RecordingFrameDrawer* first = drawer;
    controller->InitDrawer();
    EXPECT_EQ(drawer, first);
    EXPECT_EQ(drawer->Inits, 2);
    EXPECT_EQ(drawer->BoundDevice, device);
    int32_t width, height;
    controller->GetDeviceSize(width, height);
    EXPECT_EQ(width, 800);
    EXPECT_EQ(height, 600);
}

TEST_F(DrawControllerTest, StateBits) {
    using C = TVrxDrawController;
    struct Case {
        const char* Name;
        TRect Device, Screen;
        bool Ready, Refresh;
        uint32_t Bits;
    };
    // The cases run in order on one controller. The rows that are not ready come first, since
    // falling from ready to not ready would add kLost. The moved rectangle keeps its 800 x 600
    // size and is only shifted by 10, yet it counts as a refresh, while two empty rectangles count
    // as equal whatever their corners.
    const Case cases[] = {
        {"same rectangles, not ready", {0, 0, 800, 600}, {0, 0, 800, 600}, false, false, C::kActive},
        {"refresh signalled", {0, 0, 800, 600}, {0, 0, 800, 600}, false, true, C::kActive | C::kRefresh},
        {"ready", {0, 0, 800, 600}, {0, 0, 800, 600}, true, false, C::kActive | C::kReady},
        {"rectangle moved", {0, 0, 800, 600}, {10, 0, 810, 600}, true, false, C::kActive | C::kReady | C::kRefresh},
        {"both empty, different", {0, 0, 800, 0}, {5, 5, 5, 5}, true, false, C::kActive | C::kReady},
    };
    controller->InitDrawer();
    for (const Case& c : cases) {
        device->Bounds = c.Device;
        drawer->Screen->OutputRect = c.Screen;
        drawer->SetRendererReady(c.Ready);
        if (c.Refresh)
            device->OnRefresh(device);
        EXPECT_EQ(controller->GetState(), c.Bits) << c.Name;
    }
    EXPECT_EQ(controller->GetState() & C::kRefresh, 0u) << "a refresh is reported once";
}

TEST_F(DrawControllerTest, ALostDeviceIsReportedUntilReadyThenTogetherWithReadyOnce) {
    using C = TVrxDrawController;
    controller->InitDrawer();
    // Equal rectangles keep kRefresh out of the values compared below.
    drawer->Screen->OutputRect = device->Bounds;
    drawer->SetRendererReady(true);
    EXPECT_EQ(controller->GetState(), C::kActive | C::kReady);
    drawer->SetRendererReady(false); // the screen drops its renderer
    EXPECT_EQ(controller->GetState(), C::kActive | C::kLost);
    // Reading does not clear kLost while the renderer is away; the first read that also reports
    // kReady does.
    EXPECT_EQ(controller->GetState(), C::kActive | C::kLost);
    drawer->SetRendererReady(true);
    EXPECT_EQ(controller->GetState(), C::kActive | C::kLost | C::kReady);
    EXPECT_EQ(controller->GetState(), C::kActive | C::kReady);
}

TEST_F(DrawControllerTest, ADeviceFreedFirstIsNeverTouchedAgain) {
    Free(device);
    // Keeps TearDown from freeing the device a second time.
    device = nullptr;
    EXPECT_EQ(controller->Device(), nullptr);
    EXPECT_EQ(controller->GetState(), 0u);
}

TEST_F(DrawControllerTest, DisposeLeavesAForeignDeviceWithoutItsHooks) {
    Free(controller);
    controller = nullptr;
    EXPECT_FALSE(device->OnRefresh);
    EXPECT_EQ(device->Resources->Count(), 0);
}

class CountingDevice : public TDrawDevice {
public:
    explicit CountingDevice(int* freed) : TDrawDevice(nullptr), FFreed(freed) {}
    // Counts into an int of the test, because the device itself is gone by the time the count is
    // checked.
    void Dispose() override {
        ++*FFreed;
        TDrawDevice::Dispose();
    }

private:
    int* FFreed;
};

TEST(DrawController, AnOwnedDeviceIsFreedWithTheController) {
    int freed = 0;
    auto* controller = New<TVrxDrawController>(New<CountingDevice>(&freed), true, [] { return TScreenDrawer{}; });
    Free(controller);
    EXPECT_EQ(freed, 1);
}

} // namespace
