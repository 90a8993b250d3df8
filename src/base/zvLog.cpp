/*
 * Formats diagnostic lines and sends them to one replaceable global log. The typed writers build a
 * text and call the virtual Write, which puts the prefix, thread and time in front and passes the
 * line to the output function or to DoWrite. TExclLog locks around Write, so the DoWrite of the
 * stream and file logs runs under that lock. InitLog has to run first: it creates the global log
 * and records the start time and clock on which Start and LogUptime rely.
 */
#include "base/zvLog.h"

#include "base/zpDebug.h"
#include "base/zpExceptions.h"
#include "base/zvFileStream.h"
#include "base/zvUTF8.h"

#include <mutex>

namespace {

// Owned here: SetLog frees the log it replaces and DoneLog frees the last one. It is nullptr
// before InitLog, which is why WriteLogLine tests it.
TLog* gLog = nullptr;
TSystemTime gStartTime;
uint32_t gStartClock = 0;

constexpr int kFloatDecimals = 16;

WideString Joined(const std::vector<WideString>& parts) {
    WideString text;
    for (size_t i = 0; i < parts.size(); ++i)
        text += (i ? u", " : u"") + parts[i];
    return text;
}

// Switches the thread and time flags off for the life of the scope.
class TPlainLines {
public:
    explicit TPlainLines(TLog& log) : FLog(log), FThread(log.ShowThreadId), FTime(log.ShowTime) {
        log.ShowThreadId = false;
        log.ShowTime = false;
    }
    // Being a destructor, this restores the flags also when a write in the scope raises.
    ~TPlainLines() {
        FLog.ShowThreadId = FThread;
        FLog.ShowTime = FTime;
    }
    TPlainLines(const TPlainLines&) = delete;
    TPlainLines& operator=(const TPlainLines&) = delete;

private:
    TLog& FLog;
    bool FThread, FTime;
};

} // namespace

// ---- TLog

void TLog::DoWrite(const WideString&) {}

// With the prefix "App " and both flags on, a line looks like "App #1A2B [1500] text". An output
// function replaces DoWrite altogether, so a file log that has one writes nothing to its file.
void TLog::Write(const WideString& text) {
    WideString line = Prefix;
    if (ShowThreadId)
        line += u"#" + IntToHex(4, int64_t(CurrentThreadId())) + u" ";
    if (ShowTime)
        line += u"[" + AsciiToWide(std::to_string(LogUptime())) + u"] ";
    line += text;
    if (FOutput)
        FOutput(line);
    else
        DoWrite(line);
}

void TLog::WriteInt(const WideString& text, int64_t value, const WideString& suffix) {
    Write(text + AsciiToWide(std::to_string(value)) + suffix);
}

void TLog::WriteFloat(const WideString& text, double value, const WideString& suffix) {
    Write(text + FloatToStr(kFloatDecimals, value) + suffix);
}

void TLog::WriteFloats(const WideString& text, std::span<const double> values, const WideString& suffix) {
    std::vector<WideString> parts;
    for (double value : values)
        parts.push_back(FloatToStr(kFloatDecimals, value));
    Write(text + Joined(parts) + suffix);
}

void TLog::WriteBool(const WideString& text, bool value, const WideString& suffix) {
    Write(text + (value ? u"True" : u"False") + suffix);
}

void TLog::WriteInts(const WideString& text, std::span<const int64_t> values, const WideString& suffix) {
    std::vector<WideString> parts;
    // The casts keep the low 32 bits and read them as signed: 4294967295 is written as -1.
    for (int64_t value : values)
        parts.push_back(AsciiToWide(std::to_string(int32_t(uint32_t(uint64_t(value))))));
    Write(text + Joined(parts) + suffix);
}

void TLog::WriteRect(const WideString& text, const TRect& rect, const WideString& suffix) {
    WriteInts(text, {rect.Left, rect.Top, rect.Right, rect.Bottom}, suffix);
}

void TLog::StartTiming(uint32_t& start) {
    start = GetMilliseconds();
}

void TLog::WriteElapsed(const WideString& text, uint32_t start, const WideString& suffix) {
    // Unsigned subtraction stays right when the millisecond counter wraps once: from 4294967290 to
    // 10 it gives 16.
    Write(text + AsciiToWide(std::to_string(uint32_t(GetMilliseconds() - start))) + suffix);
}

void TLog::WriteLines(std::initializer_list<WideString> lines) {
    TPlainLines plain(*this);
    // Each line is a Write of its own, so a locking log takes its lock per line and another
    // thread's line may fall between them.
    for (const WideString& line : lines)
        Write(line);
}

void TLog::Start() {
    WriteLines({u"", WideString(64, u'='), u"Program : " + ProgramFileName(), u"started : " + DateTimeText(gStartTime),
                WideString(64, u'=')});
}

void TLog::Stop() {
    WriteLines(
        {u"", WideString(64, u'-'),
         u"Program stoped : " + NowText() + u" (work time : " + AsciiToWide(std::to_string(LogUptime())) + u" ms)",
         WideString(64, u'-')});
}

// ---- descendants

void TStdLog::DoWrite(const WideString& line) {
    DebugOutput(std::u16string_view(line));
}

void TExclLog::Write(const WideString& text) {
    // Held while the line is built and delivered, so an output function also runs under this lock.
    std::lock_guard lock(*FLock);
    TLog::Write(text);
}

void TStreamLog::Dispose() {
    CloseStream();
    TExclLog::Dispose();
}

void TStreamLog::CloseStream() {
    TStream* stream = FStream;
    // Cleared before the release, so that nothing run by the release finds the old stream here. A
    // stream that is not owned is merely forgotten.
    FStream = nullptr;
    if (FOwnsStream)
        Free(stream);
}

void TStreamLog::SetStream(TStream* stream, bool ownsStream) {
    // Setting the same stream again changes just the ownership; closing it first could free the
    // very stream being set.
    if (stream != FStream) {
        CloseStream();
        FStream = stream;
    }
    FOwnsStream = ownsStream;
}

void TStreamLog::DoWrite(const WideString& line) {
    if (!FStream)
        return;
    try {
        // Only an empty stream gets the byte-order mark, so appending to an existing log does not
        // put a second one in its middle.
        if (FStream->GetSize() == 0)
            FStream->WriteAnsiString("\xEF\xBB\xBF");
        FStream->WriteAnsiString(WideToUTF8(line) + "\r\n");
    } catch (const Exception&) {
        // A full disk or a lost file ends the output, not the writing thread.
    }
}

void TFileLog::Create(const WideString& fileName, bool append) {
    WideString name = fileName.empty() ? DefaultLogFileName() : fileName;
    try {
        // Other programs may read the file while the log holds it open. OPEN_ALWAYS keeps existing
        // content, CREATE_ALWAYS empties it.
        TRef<TFileStream> file(New<TFileStream>(name, win::GENERIC_READ | win::GENERIC_WRITE, win::FILE_SHARE_READ,
                                                append ? win::OPEN_ALWAYS : win::CREATE_ALWAYS));
        // An opened file starts at position 0, where new lines would overwrite the old ones.
        if (append)
            file->SetPosition(file->GetSize());
        // Detach passes the reference on to the log, which frees the file in CloseStream.
        SetStream(file.Detach(), true);
    } catch (const Exception&) {
        // Without a file the log accepts every line and writes nothing.
    }
}

// ---- the global log

TLog* GetLog() {
    return gLog;
}

void WriteLogLine(std::string_view text) {
    if (TLog* log = GetLog())
        log->Write(OSTextToWide(text));
}

void LogCurrentException(std::string_view context) {
    const std::exception* object = CurrentExceptObject();
    WriteLogLine(std::string(context) + ": " + (object ? object->what() : "unknown exception"));
}

void SetLog(TLog* log) {
    // Without this return the log would be freed while still being the global one. nullptr goes
    // on, so a fresh plain log is installed even over another plain one.
    if (log == gLog && log)
        return;
    TLog* old = gLog;
    // The new log is in place before the old one is freed, so lines written during that release
    // reach the new log.
    gLog = log ? log : New<TLog>();
    Free(old);
}

void ResetLog() {
    SetLog(nullptr);
}

WideString DateTimeText(const TSystemTime& time) {
    return FormatSystemTime(time, u"DD.MM.YYYY", kTimeHours | kTimeMinutes | kTimeSeconds | kTimeMilliseconds);
}

WideString NowText() {
    TSystemTime now;
    GetLocalTimeNow(now);
    return DateTimeText(now);
}

uint32_t LogUptime() {
    // The 32-bit difference starts again from 0 after about 49.7 days.
    return GetMilliseconds() - gStartClock;
}

WideString DefaultLogFileName() {
    return ChangeFileExt(ProgramFileName(), u".log");
}

void InitLog() {
    GetLocalTimeNow(gStartTime);
    gStartClock = GetMilliseconds();
    gLog = New<TLog>();
}

void DoneLog() {
    // Lines passed to WriteLogLine after this are dropped.
    FreeAndNil(gLog);
}
