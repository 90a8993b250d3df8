/*
 * Checks the single-instance lock and the screen saver hooks that the player installs. An instance
 * is known by a mutex named after its path, and whoever holds it makes later ones time out. The
 * hooks do nothing until InitScreenSaver is called, and DoneScreenSaver undoes their effect on the
 * system, so the tests pair the two calls. Keeping the display awake and running as the saver
 * exclude each other.
 */
#include "player/VrxScreenSaver.h"

#include "platform/winNamedMutex.h"
#include "platform/winUser.h"
#include "tests/common/TempDir.h"

#include <gtest/gtest.h>

namespace {

TEST(InstanceLock, TheNameCarriesThePathsHashesAndTheFileName) {
    const std::string name = InstanceMutexName(u"/opt/shows/Summer.bin");
    EXPECT_TRUE(name.starts_with("Instance_ID")) << name;
    EXPECT_TRUE(name.ends_with("Summer.bin")) << name;
    EXPECT_NE(name, InstanceMutexName(u"/home/me/Summer.bin")) << "copies at different paths";
    EXPECT_EQ(name, InstanceMutexName(u"/opt/shows/Summer.bin"));
}

// flock locks belong to open files, so a second open in this process stands for a second instance.
bool SecondInstanceSeesAnother(const char* name) {
    // Opens the mutex if it exists and otherwise makes it. A wait of 0 never blocks: a timeout
    // means someone else holds the lock. Closing the handle gives up whatever this probe gained,
    // so it leaves nothing held.
    win::HMUTEX second = win::OpenMutexA(win::MUTEX_ALL_ACCESS, true, name);
    if (!second)
        second = win::CreateMutexA(nullptr, true, name);
    const uint32_t result = win::WaitForSingleObject(second, 0);
    win::CloseHandle(second);
    return result == win::WAIT_TIMEOUT;
}

TEST(InstanceMutex, OnlyTheFirstInstanceOfAPathOwnsIt) {
    TempDir dir;
    // The lock files go to the test's own folder, where they cannot meet those of a running
    // player.
    win::SetNamedObjectFolder(dir.path());
    EXPECT_EQ(win::OpenMutexA(win::MUTEX_ALL_ACCESS, true, "Instance_IDa"), nullptr) << "nobody made it yet";
    win::HMUTEX first = win::CreateMutexA(nullptr, true, "Instance_IDa");
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(win::WaitForSingleObject(first, 0), win::WAIT_OBJECT_0);
    EXPECT_TRUE(SecondInstanceSeesAnother("Instance_IDa"));
    EXPECT_FALSE(SecondInstanceSeesAnother("Instance_IDb")) << "another path's mutex";
    win::CloseHandle(first);
    EXPECT_FALSE(SecondInstanceSeesAnother("Instance_IDa")) << "the first one has ended";
    // A name that would lead out of the folder gives no mutex.
    EXPECT_EQ(win::CreateMutexA(nullptr, true, "../outside"), nullptr);
    win::SetNamedObjectFolder("");
}

bool SaverActive() {
    // Neither 0 nor 1, so a call that fails to fill it in does not read as an active saver.
    int32_t active = -1;
    win::SystemParametersInfoA(win::SPI_GETSCREENSAVEACTIVE, 0, &active, 0);
    return active == 1;
}

// Each case starts and ends the unit itself, as the program's start and exit do.
class ScreenSaverTest : public testing::Test {
protected:
    // Ends whatever was started before, so each test begins with the default hooks; TearDown
    // starts the unit again for the tests that follow.
    void SetUp() override { DoneScreenSaver(); }
    void TearDown() override {
        DoneScreenSaver();
        InitScreenSaver();
    }
};

TEST_F(ScreenSaverTest, TheDefaultHooksDoNothing) {
    EXPECT_FALSE(SystemHooks().KeepDisplayAwake());
    EXPECT_FALSE(SystemHooks().IsAnotherInstanceRunning());
    EXPECT_TRUE(win::ScreenSaverAllowed());
}

TEST_F(ScreenSaverTest, KeepingTheDisplayAwakeHoldsTheSaverOffUntilExit) {
    InitScreenSaver();
    EXPECT_TRUE(SystemHooks().KeepDisplayAwake());
    // False means that this call changed nothing, not that the display may sleep.
    EXPECT_FALSE(SystemHooks().KeepDisplayAwake()) << "already kept awake";
    EXPECT_FALSE(win::ScreenSaverAllowed());
    EXPECT_FALSE(SaverActive());
    DoneScreenSaver();
    EXPECT_TRUE(win::ScreenSaverAllowed());
    EXPECT_TRUE(SaverActive());
}

TEST_F(ScreenSaverTest, SaverModeIsEnteredOnceAndThenKeepsNothingAwake) {
    InitScreenSaver();
    EXPECT_TRUE(SystemHooks().EnterScreenSaverMode());
    EXPECT_FALSE(SystemHooks().EnterScreenSaverMode());
    EXPECT_TRUE(InSaverMode());
    EXPECT_TRUE(win::ScreenSaverRunning());
    // Once running as the saver, the request is turned down and the system's saver stays allowed.
    EXPECT_FALSE(SystemHooks().KeepDisplayAwake());
    EXPECT_TRUE(win::ScreenSaverAllowed());
    DoneScreenSaver();
    EXPECT_FALSE(win::ScreenSaverRunning());
    EXPECT_FALSE(InSaverMode());
}

} // namespace
