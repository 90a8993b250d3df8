// Assertions: a failed check writes "Asseertion with message: '...' (file, line: n)" to the
// debugger output and raises the silent EAbort; the program goes on.
#pragma once

#include <string>
#include <string_view>

[[noreturn]] void AssertFailed(std::string_view message, const char* file, int line);
std::string AssertionText(std::string_view message, const char* file, int line);
// Writes a failed check to the debugger output and the log and goes on, raising nothing.
void ReportAssertion(std::string_view message, const char* file, int line);

// Until the assertion unit has started, a failed check is also shown in a message box.
void InitAssertions();
void DoneAssertions();

#define ZV_ASSERT_MSG(condition, message)                                                                              \
    do {                                                                                                               \
        if (!(condition))                                                                                              \
            AssertFailed((message), __FILE__, __LINE__);                                                               \
    } while (0)

#define ZV_ASSERT(condition) ZV_ASSERT_MSG(condition, "Assertion failure")
