// The player program itself, run headless: a show that cannot be opened is reported through the
// message box (which answers at once here) and ends the player with status 1, never with a crash.
#include "tests/common/TempDir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

struct RunResult {
    bool Exited = false;
    int Status = -1;
    std::string Errors;
};

// Runs the player with the arguments, without a display or a sound device, for at most 60 s.
RunResult RunPlayer(const std::vector<std::string>& args, const TempDir& runtime) {
    std::vector<std::string> environment = {"SDL_VIDEODRIVER=none", "SDL_AUDIODRIVER=none",
                                            "XDG_RUNTIME_DIR=" + runtime.path()};
    for (char** e = environ; *e; ++e) {
        const std::string entry = *e;
        if (!entry.starts_with("SDL_") && !entry.starts_with("XDG_RUNTIME_DIR=") && !entry.starts_with("DISPLAY="))
            environment.push_back(entry);
    }
    std::vector<char*> envp, argv{const_cast<char*>(VRX_PLAYER)};
    for (std::string& entry : environment)
        envp.push_back(entry.data());
    envp.push_back(nullptr);
    std::vector<std::string> argsCopy = args;
    for (std::string& arg : argsCopy)
        argv.push_back(arg.data());
    argv.push_back(nullptr);

    int pipeFds[2];
    EXPECT_EQ(pipe2(pipeFds, O_CLOEXEC), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDERR_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    pid_t pid = 0;
    const int error = posix_spawn(&pid, VRX_PLAYER, &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    close(pipeFds[1]);
    RunResult result;
    if (error != 0) {
        close(pipeFds[0]);
        ADD_FAILURE() << "cannot start the player";
        return result;
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    char buffer[4096];
    for (;;) {
        pollfd fd{pipeFds[0], POLLIN, 0};
        if (poll(&fd, 1, 100) > 0) {
            const ssize_t n = read(pipeFds[0], buffer, sizeof buffer);
            if (n <= 0)
                break;
            result.Errors.append(buffer, size_t(n));
        }
        if (std::chrono::steady_clock::now() > deadline) {
            kill(pid, SIGKILL);
            ADD_FAILURE() << "the player did not end";
            break;
        }
    }
    close(pipeFds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    result.Exited = WIFEXITED(status);
    result.Status = result.Exited ? WEXITSTATUS(status) : -1;
    return result;
}

struct FailureCase {
    const char* Name;
    std::string File;
    std::string Message; // the first line of the error box
};

TEST(PlayerProcess, AShowThatCannotBeOpenedEndsThePlayerWithStatusOne) {
    TempDir dir;
    dir.write("notes.txt", "This is no show.");
    std::string damaged = dir.read("notes.txt");
    {
        std::ifstream demo(VRX_DEMO_SHOW, std::ios::binary);
        damaged.assign(std::istreambuf_iterator<char>(demo), {});
        for (size_t i = damaged.size() - 64; i < damaged.size() - 8; ++i)
            damaged[i] = char(damaged[i] ^ 0x5A); // the directory's end and the trailer
    }
    dir.write("damaged.vxshow", damaged);
    const FailureCase cases[] = {
        {"a missing file", dir.path("missing.vxshow"), "Slideshow File not Found"},
        {"a file that is no show", dir.path("notes.txt"), "Can`t Load Show"},
        {"a damaged archive", dir.path("damaged.vxshow"), ""},
    };
    for (const FailureCase& c : cases) {
        const RunResult result = RunPlayer({"-exename", c.File}, dir);
        EXPECT_TRUE(result.Exited) << c.Name << ": " << result.Errors;
        EXPECT_EQ(result.Status, 1) << c.Name << ": " << result.Errors;
        EXPECT_NE(result.Errors.find("[Slideshow Error] " + c.Message), std::string::npos)
            << c.Name << ": " << result.Errors;
        EXPECT_EQ(result.Errors.find("Exception"), std::string::npos) << c.Name << ": " << result.Errors;
    }
}

} // namespace
