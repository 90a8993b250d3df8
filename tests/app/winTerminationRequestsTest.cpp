/*
 * Sends real signals to the test process and checks what TTerminationRequests makes of them. With
 * a window set, a signal arrives there as the close command; without one, it ends the thread's
 * message loop. Destroying the object puts the earlier signal handling back. The waiting loops
 * carry a ten second timer, so a lost request fails the test instead of hanging it.
 */
#include "app/winTerminationRequests.h"
#include "app/winDumbWindow.h"
#include "platform/winUser.h"

#include <gtest/gtest.h>

#include <csignal>
#include <unistd.h>

using namespace win;

namespace {

constexpr UINT_PTR kDeadlineTimer = 77;

// Waits for the desktop's close command at the window; false when the deadline timer came first.
bool CloseCommandArrives(HWND window) {
    SetTimer(window, kDeadlineTimer, 10000);
    MSG message;
    bool arrived = false;
    // A quit message makes GetMessageW return zero, which also ends the wait with false.
    while (GetMessageW(message, window, 0, 0)) {
        // The low four bits of a system command are reserved for the system, so they are masked
        // off before the comparison.
        if (message.message == WM_SYSCOMMAND && (message.wParam & 0xFFF0) == SC_CLOSE) {
            arrived = true;
            break;
        }
        if (message.message == WM_TIMER && message.wParam == kDeadlineTimer)
            break;
    }
    KillTimer(window, kDeadlineTimer);
    return arrived;
}

class TerminationRequestsTest : public testing::Test {
protected:
    TerminationRequestsTest() { window->SetBounds({0, 0, 10, 10}); }
    TRef<TDumbWindow> window = MakeRef<TDumbWindow>();
};

TEST_F(TerminationRequestsTest, EachSignalBecomesTheCloseCommandOfTheWindow) {
    TTerminationRequests requests;
    requests.SetWindow(window->Handle());
    for (int signal : {SIGTERM, SIGINT, SIGHUP}) {
        // The requests object must exist by now, because the default action of these signals would
        // end the test process.
        ASSERT_EQ(kill(getpid(), signal), 0);
        EXPECT_TRUE(CloseCommandArrives(window->Handle())) << strsignal(signal);
    }
}

// A form still being made may be inside an error box's modal loop, which only a quit message ends.
TEST_F(TerminationRequestsTest, ARequestBeforeTheWindowIsKnownEndsTheThreadsMessageLoop) {
    TTerminationRequests requests;
    ASSERT_EQ(kill(getpid(), SIGTERM), 0);
    SetTimer(window->Handle(), kDeadlineTimer, 10000);
    MSG message;
    // The null window takes in the messages of the whole thread; a quit message belongs to no
    // window and a filter could hide it.
    while (GetMessageW(message, nullptr, 0, 0))
        ASSERT_FALSE(message.message == WM_TIMER && message.wParam == kDeadlineTimer) << "no quit message";
    KillTimer(window->Handle(), kDeadlineTimer);
}

TEST_F(TerminationRequestsTest, TheSignalsAreGivenBackAfterwards) {
    struct sigaction own {
    }, seen{};
    own.sa_handler = SIG_IGN;
    ASSERT_EQ(sigaction(SIGTERM, &own, nullptr), 0);
    {
        TTerminationRequests requests;
        sigaction(SIGTERM, nullptr, &seen);
        EXPECT_NE(seen.sa_handler, SIG_IGN);
    }
    sigaction(SIGTERM, nullptr, &seen);
    EXPECT_EQ(seen.sa_handler, SIG_IGN);
    // Signal handling is process-wide, so later tests must not inherit the ignored SIGTERM.
    own.sa_handler = SIG_DFL;
    sigaction(SIGTERM, &own, nullptr);
}

} // namespace
