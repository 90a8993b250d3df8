/*
 * Starts the player with fork and exec, its standard error tied to a pipe, and watches it from one
 * loop until it ends or its time is up. Each pass collects error text, checks whether the child
 * has ended, sends the termination request when it is due and enforces the deadline. The collected
 * text also steers the loop, since the start of the log and the awaited text are searched for in
 * it. The wait status and resource usage are turned into the result at the end.
 */
#include "tests/player/PlayerRun.h"

#include "tests/common/HeadlessEnvironment.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

constexpr std::string_view kLogStarted = "started : ";

// In the child between fork and exec: only calls that are safe there.
[[noreturn]] void StartChild(const TPlayerRun& run, int errorPipe, char** argv, char** envp) {
    ::dup2(errorPipe, STDERR_FILENO);
    const int null = ::open("/dev/null", O_RDWR);
    ::dup2(null, STDIN_FILENO);
    ::dup2(null, STDOUT_FILENO);
    if (!SanitizerBuild()) {
        // Soft and hard limit are equal, so an unprivileged player cannot raise its own bound.
        const rlimit limit{run.AddressSpaceBound, run.AddressSpaceBound};
        ::setrlimit(RLIMIT_AS, &limit);
    }
    ::execve(run.Program.c_str(), argv, envp);
    ::_exit(127);
}

} // namespace

bool SanitizerBuild() {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    return true;
#else
    return false;
#endif
}

long SanitizerMemoryFactor() {
#if defined(__SANITIZE_THREAD__)
    return 4;
#elif defined(__SANITIZE_ADDRESS__)
    return 2;
#else
    return 1;
#endif
}

// Started stays false when the pipe or the fork fails. A program that cannot be executed still
// counts as started and exits with status 127.
TRunResult RunPlayer(const TPlayerRun& run) {
    // Two rasterizer threads keep the software renderer's address space small and leave the
    // machine to the other tests.
    std::vector<std::string> further = {"LP_NUM_THREADS=2"};
    further.insert(further.end(), run.Environment.begin(), run.Environment.end());
    std::vector<std::string> environment = HeadlessEnvironment(run.RuntimeFolder, run.TempFolder, further);
    std::vector<std::string> words = {run.Program};
    words.insert(words.end(), run.Args.begin(), run.Args.end());
    // These arrays point into the strings above, which must stay unchanged until the exec. They
    // are built before the fork because allocating memory in the child is not safe there.
    std::vector<char*> envp = ExecPointers(environment), argv = ExecPointers(words);

    TRunResult result;
    int pipeFds[2];
    // Close-on-exec keeps both pipe ends out of the player; the copy dup2 makes as its standard
    // error lacks the flag and survives.
    if (::pipe2(pipeFds, O_CLOEXEC) != 0)
        return result;
    ::fcntl(pipeFds[0], F_SETFL, O_NONBLOCK);
    const pid_t pid = ::fork();
    if (pid == 0)
        StartChild(run, pipeFds[1], argv.data(), envp.data());
    ::close(pipeFds[1]);
    if (pid < 0) {
        ::close(pipeFds[0]);
        return result;
    }
    result.Started = true;

    using Clock = std::chrono::steady_clock;
    const auto startedAt = Clock::now();
    const auto deadline = startedAt + run.TimeBound;
    // RequestCloseAfter fixes endAt at once, and PlayFor then no longer sets it.
    std::optional<Clock::time_point> endAt, requestedAt;
    if (run.RequestCloseAfter)
        endAt = startedAt + *run.RequestCloseAfter;
    int errorFd = pipeFds[0];
    int status = 0;
    rusage usage{};
    for (;;) {
        if (errorFd >= 0) {
            pollfd fd{errorFd, POLLIN, 0};
            // The wait of up to 50 ms paces the loop. Reading as the player runs also keeps it
            // from blocking on a full pipe.
            if (::poll(&fd, 1, 50) > 0) {
                char buffer[4096];
                const ssize_t n = ::read(errorFd, buffer, sizeof buffer);
                if (n > 0) {
                    result.Errors.append(buffer, size_t(n));
                } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
                    ::close(errorFd);
                    // The player may close its standard error and run on, so the loop continues
                    // without the pipe.
                    errorFd = -1;
                }
            }
        } else {
            ::usleep(20000);
        }
        if (::wait4(pid, &status, WNOHANG, &usage) == pid) {
            if (requestedAt)
                result.ClosingTime = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - *requestedAt);
            break;
        }
        if (run.PlayFor && !endAt && result.Errors.find(kLogStarted) != std::string::npos)
            endAt = Clock::now() + *run.PlayFor;
        const bool reached = run.PlayUntil.empty() || result.Errors.find(run.PlayUntil) != std::string::npos;
        // requestedAt makes this a single request, and ClosingTime counts from it.
        if (endAt && !requestedAt && reached && Clock::now() >= *endAt) {
            ::kill(pid, run.StopSignal);
            requestedAt = Clock::now();
        }
        if (Clock::now() > deadline) {
            ::kill(pid, SIGKILL);
            ::wait4(pid, &status, 0, &usage);
            // A killed player has been reaped by now, so the result shows Exited false, Status -1
            // and Signal 9.
            result.TimedOut = true;
            break;
        }
    }
    if (errorFd >= 0) {
        // What the player wrote last, still in the pipe.
        char buffer[4096];
        // The pipe does not block, so this ends on an empty pipe even if another process still
        // holds the write end.
        ssize_t n;
        while ((n = ::read(errorFd, buffer, sizeof buffer)) > 0)
            result.Errors.append(buffer, size_t(n));
        ::close(errorFd);
    }
    result.Exited = WIFEXITED(status);
    result.Status = result.Exited ? WEXITSTATUS(status) : -1;
    result.Signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    result.PeakRssKb = usage.ru_maxrss;
    return result;
}
