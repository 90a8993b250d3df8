// Sends the global log's lines to the debugger output while a test runs, where DebugCapture
// sees them; the plain (discarding) log comes back afterwards.
#pragma once

#include "base/zvLog.h"

struct LogToDebugOutput {
    LogToDebugOutput() { SetLog(New<TStdLog>()); }
    ~LogToDebugOutput() { SetLog(nullptr); }
    LogToDebugOutput(const LogToDebugOutput&) = delete;
    LogToDebugOutput& operator=(const LogToDebugOutput&) = delete;
};
