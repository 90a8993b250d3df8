// Runs the player program headless in a process of its own: no display, no sound device, its
// own runtime and temporary folders, a time bound and (outside the sanitizer builds, which
// reserve far more address space than they use) an address-space bound.
#pragma once

#include <chrono>
#include <csignal>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct TPlayerRun {
    std::string Program = VRX_PLAYER;
    std::vector<std::string> Args;
    std::string RuntimeFolder; // XDG_RUNTIME_DIR
    std::string TempFolder;    // TMPDIR; empty: the test's own
    // With the "-log" switch: once the log has started and the show has played this long, a
    // termination request asks the player to close.
    std::optional<std::chrono::milliseconds> PlayFor;
    // With PlayFor: the request also waits until standard error holds this text (the time bound
    // still ends the player), so a slow build is not asked to close before it got there.
    std::string PlayUntil;
    int StopSignal = SIGTERM; // SIGKILL ends it as a crash would
    // This long after the start a termination request asks the player to close, log or none.
    std::optional<std::chrono::milliseconds> RequestCloseAfter;
    // Entries ("NAME=value") that replace the headless environment's, e.g. "SDL_VIDEODRIVER=" to
    // let SDL choose its driver itself.
    std::vector<std::string> Environment;
    std::chrono::seconds TimeBound{60}; // then the player is killed
    uint64_t AddressSpaceBound = uint64_t(2) << 30;
};

struct TRunResult {
    bool Started = false;
    bool TimedOut = false;
    bool Exited = false;
    int Status = -1; // the exit status when it exited
    int Signal = 0;  // the signal that ended it otherwise
    long PeakRssKb = 0;
    // From the termination request to the player's end; none when it was not asked to close.
    std::optional<std::chrono::milliseconds> ClosingTime;
    std::string Errors; // what it wrote to stderr
};

// True in a build whose address-space use is no measure of the program's.
bool SanitizerBuild();
// How many times the program's own memory its peak may be in this build: the sanitizers'
// shadow memory counts too, ThreadSanitizer's most.
long SanitizerMemoryFactor();

TRunResult RunPlayer(const TPlayerRun& run);
