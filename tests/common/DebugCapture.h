// Captures the debugger output and message boxes while a test runs.
#pragma once

#include "base/zpDebug.h"

#include <mutex>
#include <string>
#include <vector>

// The hooks are plain functions without an object, so the captured text lives in static storage. A
// new capture empties it, which is why a test keeps one at a time.
class DebugCapture {
public:
    DebugCapture() {
        Lines().clear();
        Boxes().clear();
        FOldSink = SetDebugOutputSink(&Sink);
        FOldBox = SetMessageBoxHook(&Box);
    }
    ~DebugCapture() {
        SetDebugOutputSink(FOldSink);
        SetMessageBoxHook(FOldBox);
    }
    // A copy would put the old hooks back a second time, when it is destroyed.
    DebugCapture(const DebugCapture&) = delete;
    DebugCapture& operator=(const DebugCapture&) = delete;

    // Returns a copy made under the lock, so a caller can loop over it while other threads still
    // write.
    std::vector<std::string> lines() const {
        std::lock_guard lock(Mutex());
        return Lines();
    }
    std::vector<std::string> boxes() const {
        std::lock_guard lock(Mutex());
        return Boxes();
    }

private:
    static std::mutex& Mutex() {
        static std::mutex mutex;
        return mutex;
    }
    static std::vector<std::string>& Lines() {
        static std::vector<std::string> lines;
        return lines;
    }
    static std::vector<std::string>& Boxes() {
        static std::vector<std::string> boxes;
        return boxes;
    }
    static void Sink(std::string_view line) {
        std::lock_guard lock(Mutex());
        Lines().emplace_back(line);
    }
    static int Box(std::string_view text, std::string_view caption, uint32_t) {
        std::lock_guard lock(Mutex());
        // Caption and text are joined as "caption|text", so one string comparison checks both.
        Boxes().push_back(std::string(caption) + "|" + std::string(text));
        return 1;
    }
    TDebugSink FOldSink;
    TMessageBoxHook FOldBox;
};
