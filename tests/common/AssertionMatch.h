// Matches assertion lines in captured debugger output by source file, whatever the line number.
#pragma once

#include "tests/common/DebugCapture.h"

#include <string>
#include <string_view>

// True when a captured line is an assertion raised in the given source file (e.g. "zvLists.cpp").
inline bool HasAssertionFrom(const DebugCapture& capture, std::string_view file) {
    std::string marker = "(" + std::string(file) + ", line: ";
    for (const std::string& line : capture.lines())
        if (line.starts_with("Asseertion with message: '") && line.find(marker) != std::string::npos)
            return true;
    return false;
}
