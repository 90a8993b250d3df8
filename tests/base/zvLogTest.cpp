/*
 * Checks log lines from formatting to bytes on disk. A list-backed log captures finished lines,
 * and a clock driven by gNow makes times predictable, so elapsed values can be compared exactly.
 * Other tests cover the global log's replacement, and the file and stream logs: byte order mark,
 * appending, failed opens and writes, and lines from competing threads. Tests that change the
 * program file name put the old one back.
 */
#include "base/zvLog.h"
#include "base/zvFileStream.h"

#include "tests/common/DebugCapture.h"
#include "tests/common/TempDir.h"

#include <gtest/gtest.h>

#include <regex>
#include <thread>

namespace {

// A log that keeps its lines.
class TListLog : public TLog {
public:
    std::vector<std::string> Lines;
    // Receives the line after prefix, time and thread id have been added, so tests compare
    // complete output.
    void DoWrite(const WideString& line) override { Lines.push_back(WideToOSText(line)); }
};

uint32_t gNow = 0;
uint32_t FakeClock() {
    return gNow;
}

// Restarts the log unit on a clock the test sets.
class LogClock : public testing::Test {
protected:
    void SetUp() override {
        FOldClock = SetMillisecondsHook(FakeClock);
        gNow = 1000;
        // The hook and gNow must be in place before InitLog, since the unit starts counting from
        // the clock it finds: at 1042 a line shows [42].
        DoneLog();
        InitLog();
    }
    void TearDown() override {
        DoneLog();
        // The former hook returns before InitLog, so later tests start on the normal clock.
        SetMillisecondsHook(FOldClock);
        InitLog();
    }
    TMillisecondsHook FOldClock = nullptr;
};

const char* kDateTime = R"(\d\d\.\d\d\.\d{4} \d\d:\d\d:\d\d\.\d{3})";

} // namespace

TEST_F(LogClock, LinePrefixesAndTypedWrites) {
    auto log = MakeRef<TListLog>();
    log->Prefix = u"P:";
    log->Write(u"plain");
    log->ShowTime = true;
    gNow = 1042;
    log->Write(u"timed");
    log->ShowTime = false;
    log->ShowThreadId = true;
    log->Write(u"x");
    log->ShowThreadId = false;
    log->WriteInt(u"n=", -7, u";");
    // The sum is not exactly 0.3 in binary; the text is rounded and still reads 0.3.
    log->WriteFloat(u"f=", 0.1 + 0.2);
    log->WriteFloats(u"fs=", std::vector<double>{0.5, 2, -1.25});
    log->WriteBool(u"b=", true);
    // Each value is written as its low 32 bits, signed: 0x100000005 becomes 5 and 0xFFFFFFFF
    // becomes -1.
    log->WriteInts(u"i=", {0x100000005LL, -1, 0xFFFFFFFFLL});
    log->WriteRect(u"r=", TRect{1, -2, 3, 4}, u"!");
    // A type local to this test shows that WritePoint accepts any structure with suitable X and Y
    // fields.
    struct {
        int32_t X, Y;
    } point{5, 6};
    log->WritePoint(u"p=", point);
    uint32_t start;
    log->StartTiming(start);
    gNow += 25;
    log->WriteElapsed(u"took ", start, u" ms");

    ASSERT_EQ(log->Lines.size(), 11u);
    EXPECT_EQ(log->Lines[0], "P:plain");
    EXPECT_EQ(log->Lines[1], "P:[42] timed");
    std::string tid = WideToOSText(IntToHex(4, int64_t(CurrentThreadId())));
    EXPECT_EQ(log->Lines[2], "P:#" + tid + " x");
    EXPECT_TRUE(std::regex_match(log->Lines[2], std::regex("P:#[0-9A-F]{4,} x")));
    EXPECT_EQ(log->Lines[3], "P:n=-7;");
    EXPECT_EQ(log->Lines[4], "P:f=0.3");
    EXPECT_EQ(log->Lines[5], "P:fs=0.5, 2, -1.25");
    EXPECT_EQ(log->Lines[6], "P:b=True");
    EXPECT_EQ(log->Lines[7], "P:i=5, -1, -1");
    EXPECT_EQ(log->Lines[8], "P:r=1, -2, 3, 4!");
    EXPECT_EQ(log->Lines[9], "P:p=5, 6");
    EXPECT_EQ(log->Lines[10], "P:took 25 ms");
}

TEST_F(LogClock, HeaderAndFooterTexts) {
    WideString saved = ProgramFileName();
    SetProgramFileName(u"/opt/show/player");
    auto log = MakeRef<TListLog>();
    // Both flags are on, yet none of the expected header and footer lines carries a time or thread
    // id. Start and Stop suspend the flags and then restore them.
    log->ShowThreadId = true;
    log->ShowTime = true;
    log->Start();
    gNow = 1500;
    log->Stop();
    SetProgramFileName(saved);
    EXPECT_TRUE(log->ShowThreadId && log->ShowTime) << "flags restored";

    ASSERT_EQ(log->Lines.size(), 9u);
    EXPECT_EQ(log->Lines[0], "");
    EXPECT_EQ(log->Lines[1], std::string(64, '='));
    EXPECT_EQ(log->Lines[2], "Program : /opt/show/player");
    EXPECT_TRUE(std::regex_match(log->Lines[3], std::regex(std::string("started : ") + kDateTime))) << log->Lines[3];
    EXPECT_EQ(log->Lines[4], std::string(64, '='));
    EXPECT_EQ(log->Lines[5], "");
    EXPECT_EQ(log->Lines[6], std::string(64, '-'));
    EXPECT_TRUE(std::regex_match(
        log->Lines[7], std::regex(std::string("Program stoped : ") + kDateTime + R"( \(work time : 500 ms\))")))
        << log->Lines[7];
    EXPECT_EQ(log->Lines[8], std::string(64, '-'));
}

TEST(Log, DateTimeText) {
    // Follows the Windows SYSTEMTIME field order, where the weekday comes third: 4 is Thursday and
    // the 5 after it is the day.
    TSystemTime time{2009, 3, 4, 5, 9, 5, 7, 42};
    EXPECT_EQ(DateTimeText(time), u"05.03.2009 09:05:07.042");
}

TEST(Log, GlobalLogIsReplacedAndOwned) {
    TLog* first = GetLog();
    ASSERT_NE(first, nullptr);
    // Setting the log that is already current must not release it, or GetLog would return a dead
    // object.
    SetLog(first);
    EXPECT_EQ(GetLog(), first);
    EXPECT_EQ(first->RefCount(), 1) << "neither freed nor replaced";
    SetLog(New<TStdLog>());
    {
        DebugCapture capture;
        GetLog()->Write(u"to the debugger");
        EXPECT_EQ(capture.lines(), std::vector<std::string>{"to the debugger"});
    }
    ResetLog();
    EXPECT_NE(dynamic_cast<TLog*>(GetLog()), nullptr);
    EXPECT_EQ(dynamic_cast<TStdLog*>(GetLog()), nullptr);
}

TEST(FileLog, WritesUtf8LinesWithOneByteOrderMark) {
    TempDir dir;
    {
        TRef<TFileLog> log(New<TFileLog>(dir.wide("run.log"), false));
        log->Write(u"caf\u00E9");
    }
    // The literal is split because c and a are hex digits and would otherwise be read as part of
    // the \xBF escape.
    EXPECT_EQ(dir.read("run.log"), "\xEF\xBB\xBF"
                                   "caf\xC3\xA9\r\n");
    {
        // With true the file is continued and gets no second byte order mark; the false below
        // starts it afresh.
        TRef<TFileLog> log(New<TFileLog>(dir.wide("run.log"), true));
        log->Write(u"again");
    }
    EXPECT_EQ(dir.read("run.log"), "\xEF\xBB\xBF"
                                   "caf\xC3\xA9\r\nagain\r\n");
    {
        TRef<TFileLog> log(New<TFileLog>(dir.wide("run.log"), false));
        log->Write(u"new");
    }
    EXPECT_EQ(dir.read("run.log"), "\xEF\xBB\xBFnew\r\n");

    // The folder does not exist, so the log ends up without a stream and drops what is written.
    TRef<TFileLog> nowhere(New<TFileLog>(dir.wide("no/such/folder/x.log"), false));
    EXPECT_EQ(nowhere->Stream(), nullptr);
    EXPECT_NO_THROW(nowhere->Write(u"dropped"));
}

TEST(FileLog, DefaultNameAndSwallowedWriteErrors) {
    WideString saved = ProgramFileName();
    SetProgramFileName(u"/opt/show/player.exe");
    EXPECT_EQ(DefaultLogFileName(), u"/opt/show/player.log");
    SetProgramFileName(saved);

    TempDir dir;
    dir.write("ro.log", "");
    TRef<TStreamLog> log(New<TStreamLog>());
    // The file is opened for reading, so the write fails, and the error must not leave Write.
    log->SetStream(New<TFileStream>(dir.wide("ro.log"), win::GENERIC_READ, win::FILE_SHARE_READ, win::OPEN_EXISTING),
                   true);
    EXPECT_NO_THROW(log->Write(u"cannot be written"));
}

TEST(FileLog, LinesFromSeveralThreadsStayWhole) {
    auto stream = MakeRef<TMemoryStream>();
    TRef<TStreamLog> log(New<TStreamLog>());
    log->SetStream(stream.get(), false);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < 200; ++i)
                log->Write(WideString(40, char16_t(u'a' + t)));
        });
    for (auto& thread : threads)
        thread.join();
    // Skips the 3-byte order mark. What remains is 4 x 200 lines of 40 ASCII letters plus CR LF,
    // 42 bytes each.
    std::string text(reinterpret_cast<const char*>(stream->Memory()) + 3, size_t(stream->GetSize() - 3));
    ASSERT_EQ(text.size(), 800u * 42);
    for (size_t line = 0; line < 800; ++line) {
        std::string_view one = std::string_view(text).substr(line * 42, 42);
        // Threads write different letters, so a line mixed from two of them cannot equal its first
        // letter repeated 40 times.
        EXPECT_EQ(one, std::string(40, one[0]) + "\r\n") << line;
    }
}
