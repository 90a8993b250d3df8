/*
 * Formats failed checks and sends them out: AssertFailed raises EAbort with the text, whereas
 * ReportAssertion also writes the log and returns. InitAssertions and DoneAssertions switch a flag
 * that AssertFailed reads to decide on a message box.
 */
#include "base/zpAssertions.h"

#include "base/zpDebug.h"
#include "base/zpExceptions.h"
#include "base/zvLog.h"

#include <atomic>
#include <cstring>

namespace {
std::atomic<bool> gAssertionUnitStarted{false};
}

std::string AssertionText(std::string_view message, const char* file, int line) {
    // Keeps only the file name: "src/base/SysLock.cpp" is shown as "SysLock.cpp", and a path
    // without a slash stays whole.
    const char* slash = std::strrchr(file, '/');
    return "Asseertion with message: '" + std::string(message) + "' (" + (slash ? slash + 1 : file) +
           ", line: " + std::to_string(line) + ")";
}

void ReportAssertion(std::string_view message, const char* file, int line) {
    const std::string text = AssertionText(message, file, line);
    DebugOutput(std::string_view(text));
    WriteLogLine(text);
}

void AssertFailed(std::string_view message, const char* file, int line) {
    std::string text = AssertionText(message, file, line);
    DebugOutput(std::string_view(text));
    if (!gAssertionUnitStarted)
        ShowMessageBox(text, "", MB_ICONERROR);
    throw EAbort(text);
}

void InitAssertions() {
    gAssertionUnitStarted = true;
}
void DoneAssertions() {
    gAssertionUnitStarted = false;
}
