/*
 * Checks how errors are raised, worded and reported. Messages are built printf-style, run error
 * numbers and system codes are turned into exception classes and texts, and ShowException writes
 * the final report. Most reporting tests put a DebugCapture in place first, which collects debug
 * lines and message boxes so that they can be counted. The last OS error is shared state, so the
 * test that reads it sets it before each call.
 */
#include "base/zpExceptions.h"

#include "base/winError.h"
#include "base/zpAssertions.h"
#include "tests/common/DebugCapture.h"

#include <gtest/gtest.h>

namespace {

TEST(Exceptions, CommonExceptionWithoutTextNamesItsClass) {
    EXPECT_STREQ(EStreamReadError().what(), "Zorvek Exception: \"EStreamReadError\"");
    EXPECT_STREQ(EConvertError("bad").what(), "bad");
}

TEST(Exceptions, FormatStrIsPrintfLike) {
    // %5s pads "ab" on the left to five characters, %-3d pads 7 on the right to three, and %%
    // takes no argument.
    EXPECT_EQ(FormatStr("%d-%5s|%-3d|%x|%%|%c", {42, "ab", 7, 255, 'Z'}), "42-   ab|7  |ff|%|Z");
    // -1 read as an unsigned 32-bit number is 4294967295.
    EXPECT_EQ(FormatStr("%04X %u", {0xAB, -1}), "00AB 4294967295");
    // A missing argument counts as empty text or 0.
    EXPECT_EQ(FormatStr("%s and %d", {}), " and 0");
    // Output stops at 2047 characters, so 953 of the 3000 are dropped.
    EXPECT_EQ(FormatStr(std::string(3000, 'x'), {}).size(), 2047u);
}

TEST(Exceptions, RunErrorsRaiseTheirClassAndText) {
    struct Row {
        int number;
        const char* text;
    };
    const Row rows[] = {{3, "Division by zero"}, {8, "Floating point overflow"}, {21, "Assertion failed"}};
    for (const Row& row : rows) {
        try {
            RunError(row.number);
            // Reached when RunError comes back without throwing.
            FAIL();
        } catch (const Exception& e) {
            EXPECT_EQ(e.Message(), row.text);
        }
    }
    EXPECT_THROW(RunError(3), EDivByZero);
    EXPECT_THROW(RunError(1), EOutOfMemory);
    EXPECT_THROW(RunError(2), EInvalidPointer);
    try {
        RunError(100);
    } catch (const EInOutError& e) {
        EXPECT_EQ(e.Message(), "Read beyond end of file");
        EXPECT_EQ(e.ErrorCode, 100);
    }
    try {
        // 77 has no text of its own, so the message falls back to one built from the number.
        RunError(77);
    } catch (const EInOutError& e) {
        EXPECT_EQ(e.Message(), "I/O error 77");
    }
}

TEST(Exceptions, SystemCodesMapToRunErrors) {
    EXPECT_EQ(RunErrorOfSystemCode(win::STATUS_INTEGER_DIVIDE_BY_ZERO), 3);
    EXPECT_EQ(RunErrorOfSystemCode(win::STATUS_FLOAT_DENORMAL_OPERAND), 9);
    EXPECT_EQ(RunErrorOfSystemCode(win::STATUS_ACCESS_VIOLATION), 11);
    // A system code without a mapping of its own gives 22.
    EXPECT_EQ(RunErrorOfSystemCode(0x12345678), 22);
}

TEST(Exceptions, LastOSError) {
    // Code 0 selects the plain text, with no code or system message in it.
    win::SetLastError(0);
    try {
        RaiseLastOSError();
    } catch (const EOSError& e) {
        EXPECT_EQ(e.Message(), "A call to an OS function failed");
        EXPECT_EQ(e.ErrorCode, 0);
    }
    win::SetLastError(win::ERROR_FILE_NOT_FOUND);
    try {
        RaiseLastOSError();
    } catch (const EOSError& e) {
        EXPECT_EQ(e.Message(), "System Error.  Code: 2.\r\nThe system cannot find the file specified");
        EXPECT_EQ(e.ErrorCode, 2);
    }
    EXPECT_EQ(SysErrorMessage(win::ERROR_FILE_NOT_FOUND), "The system cannot find the file specified");
}

TEST(Exceptions, ReportNamesClassModuleAndMessage) {
    EConvertError error("oops");
    std::string text = ExceptionMessageText(&error, nullptr);
    EXPECT_EQ(text.rfind("Exception EConvertError  in module ", 0), 0u);
    // The null address prints as eight zeros, and the message "oops" gains a full stop.
    EXPECT_NE(text.find(" at 00000000.\r\noops.\r\n"), std::string::npos);
    // The limit of 10 cuts the report after "Exception ", which is nine letters and a blank.
    EXPECT_EQ(ExceptionMessageText(&error, nullptr, 10), "Exception ");
}

TEST(Exceptions, ShowExceptionIgnoresAbortAndReportsOthers) {
    DebugCapture capture;
    EAbort abort("quiet");
    // EAbort is the silent exception: it leaves neither a debug line nor a box.
    ShowException(&abort, nullptr);
    EXPECT_TRUE(capture.lines().empty());
    EXPECT_TRUE(capture.boxes().empty());

    EConvertError error("loud");
    ShowException(&error, nullptr);
    ASSERT_EQ(capture.boxes().size(), 1u);
    // The capture joins a box's title and text with a bar.
    EXPECT_EQ(capture.boxes()[0].rfind("Application Error|Exception EConvertError", 0), 0u);
    EXPECT_EQ(capture.lines().size(), 1u);
}

// Standard error is both the debugger output and the box here: the report is written once.
TEST(Exceptions, ShowExceptionWritesItsReportToStandardErrorOnce) {
    EConvertError error("loud");
    // No DebugCapture here, because the report has to reach the real stream.
    testing::internal::CaptureStderr();
    ShowException(&error, nullptr);
    const std::string written = testing::internal::GetCapturedStderr();
    const std::string report = "Exception EConvertError  in module ";
    ASSERT_NE(written.find(report), std::string::npos) << written;
    // The second search starts one character past the first hit, so it can find nothing but
    // another copy.
    EXPECT_EQ(written.find(report, written.find(report) + 1), std::string::npos) << written;
}

TEST(Exceptions, CurrentExceptObjectInsideHandler) {
    EXPECT_EQ(CurrentExceptObject(), nullptr);
    try {
        throw EThreadError("x");
    } catch (...) {
        // catch (...) gives the exception no name, so the handler has to ask for the current
        // object.
        ASSERT_NE(CurrentExceptObject(), nullptr);
        EXPECT_STREQ(CurrentExceptObject()->what(), "x");
    }
}

TEST(Assertions, FailedCheckWritesOneLineAndUnwinds) {
    DebugCapture capture;
    auto check = [] { ZV_ASSERT_MSG(1 + 1 == 3, "math"); };
    EXPECT_THROW(check(), EAbort);
    ASSERT_EQ(capture.lines().size(), 1u);
    // Matches up to the line number and no further, so edits above the assertion don't break the
    // test.
    EXPECT_EQ(capture.lines()[0].rfind("Asseertion with message: 'math' (zpExceptionsTest.cpp, line: ", 0), 0u);
    EXPECT_TRUE(capture.boxes().empty());
}

TEST(DebugOutput, ThreadIdText) {
    EXPECT_EQ(ThreadIdText(0x1A4), "$01A4");
    // Ids print with four hex digits while they fit in 16 bits and with eight beyond that.
    EXPECT_EQ(ThreadIdText(0x10000), "$00010000");
}

} // namespace
