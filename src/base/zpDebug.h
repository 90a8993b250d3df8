// Debugger output and the message-box hook. Both are replaceable sinks so that tests can
// capture what the system writes.
#pragma once

#include "base/zpTypes.h"

#include <cstdint>
#include <string>
#include <string_view>

using TDebugSink = void (*)(std::string_view line);
using TMessageBoxHook = int (*)(std::string_view text, std::string_view caption, uint32_t flags);

constexpr uint32_t MB_OK = 0x0;
constexpr uint32_t MB_ICONERROR = 0x10;
constexpr uint32_t MB_TASKMODAL = 0x2000;

// Install a sink; returns the previous one. nullptr restores the default (standard error).
TDebugSink SetDebugOutputSink(TDebugSink sink);
TMessageBoxHook SetMessageBoxHook(TMessageBoxHook hook);

void DebugOutput(std::string_view text);
// True while the debugger output is the default one, standard error.
bool DebugOutputIsStandardError();
void DebugOutput(std::u16string_view text);
int ShowMessageBox(std::string_view text, std::string_view caption, uint32_t flags);
// "[caption] text" on standard error, whatever the sinks: what a box on the screen says also
// reaches a person who started the program from a terminal.
void WriteBoxTextToStandardError(std::string_view text, std::string_view caption);

std::string ThreadIdText(uint64_t threadId);
std::string ThreadIdText();
void DebugOutputThread(std::string_view text);

uint64_t CurrentThreadId();
