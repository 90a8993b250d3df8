/*
 * Debug lines and box texts go through two atomic function pointers, which start out, and are
 * reset by a null argument, to functions that write to standard error. The wide-text and thread
 * variants only prepare their text and end in DebugOutput, which calls the current sink.
 * WriteBoxTextToStandardError bypasses both pointers.
 */
#include "base/zpDebug.h"

#include <atomic>
#include <cstdio>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

void StderrSink(std::string_view line) {
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fputc('\n', stderr);
    std::fflush(stderr);
}

int StderrMessageBox(std::string_view text, std::string_view caption, uint32_t) {
    WriteBoxTextToStandardError(text, caption);
    return 1; // IDOK
}

// The pointers can be swapped while other threads write. Such a thread may still be inside the old
// function, so a replaced sink must stay callable.
std::atomic<TDebugSink> gSink{StderrSink};
std::atomic<TMessageBoxHook> gMessageBox{StderrMessageBox};

} // namespace

TDebugSink SetDebugOutputSink(TDebugSink sink) {
    return gSink.exchange(sink ? sink : StderrSink);
}

TMessageBoxHook SetMessageBoxHook(TMessageBoxHook hook) {
    return gMessageBox.exchange(hook ? hook : StderrMessageBox);
}

bool DebugOutputIsStandardError() {
    return gSink.load() == StderrSink;
}

void DebugOutput(std::string_view text) {
    gSink.load()(text);
}

void DebugOutput(std::u16string_view text) {
    DebugOutput(WideToOSText(text));
}

int ShowMessageBox(std::string_view text, std::string_view caption, uint32_t flags) {
    return gMessageBox.load()(text, caption, flags);
}

void WriteBoxTextToStandardError(std::string_view text, std::string_view caption) {
    std::fprintf(stderr, "[%.*s] %.*s\n", int(caption.size()), caption.data(), int(text.size()), text.data());
    std::fflush(stderr);
}

uint64_t CurrentThreadId() {
    return uint64_t(syscall(SYS_gettid));
}

std::string ThreadIdText(uint64_t threadId) {
    char buffer[24];
    // Four digits at least, or eight from 0x10000 on: 0x1A2B gives $1A2B, 0x12345 gives $00012345.
    std::snprintf(buffer, sizeof buffer, threadId >= 0x10000 ? "$%08llX" : "$%04llX",
                  static_cast<unsigned long long>(threadId));
    return buffer;
}

std::string ThreadIdText() {
    return ThreadIdText(CurrentThreadId());
}

void DebugOutputThread(std::string_view text) {
    DebugOutput(ThreadIdText() + " " + std::string(text));
}
