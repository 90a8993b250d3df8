/*
 * Turns termination signals into a posted close command or quit message. A signal becomes one byte
 * in a pipe, which the watcher thread reads and Deliver turns into the message. The constructor
 * has pipe and watcher ready before it installs the handlers, and the destructor puts the earlier
 * handlers back before it stops the watcher.
 */
#include "app/winTerminationRequests.h"

#include "base/zpAssertions.h"
#include "base/zvLog.h"
#include "platform/winUser.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace {

constexpr int kSignals[] = {SIGTERM, SIGINT, SIGHUP};
constexpr char kRequest = 'T';
constexpr char kStop = 'Q';

std::atomic<int> gRequestPipe{-1};
struct sigaction gPrevious[std::size(kSignals)];

void HandleSignal(int) {
    // The write can change errno, and the interrupted code may be about to read its own value.
    const int saved = errno;
    const char request = kRequest;
    // Nothing else is safe here; a full pipe already holds a request.
    [[maybe_unused]] const ssize_t written = ::write(gRequestPipe.load(), &request, 1);
    errno = saved;
}

} // namespace

TTerminationRequests::TTerminationRequests() : FThread(win::GetCurrentThreadId()) {
    if (::pipe2(FPipe, O_CLOEXEC) != 0) {
        // The signals keep their usual meaning: they end the program at once.
        WriteLogLine(std::string("Termination requests are not watched: ") + std::strerror(errno));
        // A negative descriptor tells the destructor that nothing was set up.
        FPipe[0] = FPipe[1] = -1;
        return;
    }
    ::fcntl(FPipe[1], F_SETFL, O_NONBLOCK);
    // Only a watcher that finds -1 here may enter its pipe, so a second one alive at the same time
    // fails the assertion.
    int expected = -1;
    if (!gRequestPipe.compare_exchange_strong(expected, FPipe[1]))
        AssertFailed("Termination requests: a second watcher", __FILE__, __LINE__);
    FWatcher = std::thread(&TTerminationRequests::Watch, this);
    struct sigaction action {};
    action.sa_handler = HandleSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (size_t i = 0; i < std::size(kSignals); ++i)
        ::sigaction(kSignals[i], &action, &gPrevious[i]);
}

TTerminationRequests::~TTerminationRequests() {
    if (FPipe[1] < 0)
        return;
    for (size_t i = 0; i < std::size(kSignals); ++i)
        ::sigaction(kSignals[i], &gPrevious[i], nullptr);
    const char stop = kStop;
    while (::write(FPipe[1], &stop, 1) < 0 && errno == EAGAIN)
        std::this_thread::yield(); // the watcher empties the pipe
    // The descriptors are closed only after the thread has ended, as it reads from one of them
    // until then.
    FWatcher.join();
    gRequestPipe = -1;
    ::close(FPipe[0]);
    ::close(FPipe[1]);
}

void TTerminationRequests::SetWindow(win::HWND window) {
    std::lock_guard lock(FLock);
    FWindow = window;
}

void TTerminationRequests::Watch() {
    char byte = 0;
    for (;;) {
        const ssize_t n = ::read(FPipe[0], &byte, 1);
        if (n < 0 && errno == EINTR)
            continue;
        // The pipe keeps its order, so requests written before the stop byte are still delivered.
        if (n <= 0 || byte == kStop)
            return;
        Deliver();
    }
}

void TTerminationRequests::Deliver() {
    WriteLogLine("Termination requested");
    // The lock is held while posting, so once SetWindow returns no request is on its way to the
    // former window.
    std::lock_guard lock(FLock);
    if (!FWindow) {
        // A modal loop ends on the quit message and passes it on to the loop around it.
        if (!win::PostThreadMessageW(FThread, win::WM_QUIT, 0, 0))
            WriteLogLine("Termination request: the thread's message queue is gone");
    } else if (!win::PostMessageW(FWindow, win::WM_SYSCOMMAND, win::SC_CLOSE, 0))
        WriteLogLine("Termination request: the window is gone");
}
