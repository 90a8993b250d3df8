// The log: one global log object receives the diagnostic lines of the whole system. The plain
// log discards; the standard log writes to the debugger output; the stream and file logs write
// UTF-8 lines (with a byte-order mark at the start of the file) under a lock.
#pragma once

#include "base/SysObj2.h"
#include "base/zpThreads2.h"
#include "base/zpTime.h"
#include "base/zpTypes.h"
#include "base/zvStream.h"

#include <functional>
#include <initializer_list>
#include <span>
#include <string_view>

class TLog : public TRefObject {
public:
    // Receives each finished line; unset, the line goes to DoWrite.
    using TOutput = std::function<void(const WideString& line)>;

    virtual void DoWrite(const WideString& line);
    virtual void Write(const WideString& text);

    void WriteInt(const WideString& text, int64_t value, const WideString& suffix = u"");
    void WriteFloat(const WideString& text, double value, const WideString& suffix = u"");
    void WriteFloats(const WideString& text, std::span<const double> values, const WideString& suffix = u"");
    void WriteBool(const WideString& text, bool value, const WideString& suffix = u"");
    // Each value is written as the signed decimal of its low 32 bits.
    void WriteInts(const WideString& text, std::span<const int64_t> values, const WideString& suffix = u"");
    void WriteInts(const WideString& text, std::initializer_list<int64_t> values, const WideString& suffix = u"") {
        WriteInts(text, std::span<const int64_t>(values.begin(), values.size()), suffix);
    }
    // Any point record with X and Y.
    template <class TPointLike>
    void WritePoint(const WideString& text, const TPointLike& point, const WideString& suffix = u"") {
        WriteInts(text, {point.X, point.Y}, suffix);
    }
    void WriteRect(const WideString& text, const TRect& rect, const WideString& suffix = u"");
    void StartTiming(uint32_t& start);
    void WriteElapsed(const WideString& text, uint32_t start, const WideString& suffix = u"");

    // The run's header and footer, written with the thread and time flags off.
    void Start();
    void Stop();

    void SetOutput(TOutput output) { FOutput = std::move(output); }
    WideString Prefix;
    bool ShowThreadId = false;
    bool ShowTime = false;

private:
    void WriteLines(std::initializer_list<WideString> lines);
    TOutput FOutput;
};

// Writes to the debugger output.
class TStdLog : public TLog {
public:
    void DoWrite(const WideString& line) override;
};

// Lines from several threads never mix.
class TExclLog : public TLog {
public:
    void Write(const WideString& text) override;

private:
    TRef<TCriticalSection> FLock = MakeRef<TCriticalSection>();
};

class TStreamLog : public TExclLog {
public:
    void Dispose() override;
    // A write error of the stream is swallowed: a full disk must not end the writing thread.
    void DoWrite(const WideString& line) override;
    virtual void CloseStream();
    void SetStream(TStream* stream, bool ownsStream);
    TStream* Stream() const { return FStream; }

private:
    TStream* FStream = nullptr;
    bool FOwnsStream = false;
};

class TFileLog : public TStreamLog {
public:
    // An empty name means DefaultLogFileName; a file that cannot be opened leaves a log without output.
    void Create(const WideString& fileName, bool append);
};

TLog* GetLog();
// Writes one line of UTF-8 text to the log, when there is one.
void WriteLogLine(std::string_view text);
// Inside a handler: writes "context: " and the message of the exception being handled (or
// "unknown exception") to the log. For failures that stay quiet towards their caller.
void LogCurrentException(std::string_view context);
// The log becomes global (the unit owns it); the previous one is freed. nullptr installs a plain log.
void SetLog(TLog* log);
void ResetLog();

// "DD.MM.YYYY hh:mm:ss.zzz".
WideString DateTimeText(const TSystemTime& time);
WideString NowText();
// Milliseconds since the unit started.
uint32_t LogUptime();
// The executable's path with the extension ".log".
WideString DefaultLogFileName();

void InitLog();
void DoneLog();
