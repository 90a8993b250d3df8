/*
 * Turns written text into UTF-8 bytes and collects them in a buffer, and reverses the escaped
 * one-line form. Text passes through WriteBytes, where the value saver escapes it, and then
 * PutBytes, which copies into the buffer and calls Grow when it is full. Grow is where the savers
 * differ: one empties the buffer into a stream, the other enlarges it. Finish must run before the
 * output is complete, because until then bytes may still sit in the buffer.
 */
#include "base/zvIniInterfaces.h"

#include "base/zpAssertions.h"
#include "base/zpExceptions.h"
#include "base/zvStream.h"
#include "base/zvUTF8.h"

#include <algorithm>
#include <cstring>

void TTextSaver::Dispose() {
    Finish();
    TRefObject::Dispose();
}

void TTextSaver::WriteObject(TTextWriter* item) {
    item->Write(this);
}

// Goes straight to PutBytes, so the mark does not pass through a saver's own WriteBytes.
void TTextSaver::WriteBOM() {
    static const uint8_t kBOM[] = {0xEF, 0xBB, 0xBF};
    PutBytes(kBOM, 3);
}

void TTextSaver::WriteIndent(int n) {
    static constexpr int kRun = 96;
    static const std::string kSpaces(kRun, ' ');
    // An indent of 200 is written as runs of 96, 96 and 8 spaces; zero or less writes nothing.
    for (; n > 0; n -= kRun)
        WriteAscii(std::string_view(kSpaces).substr(0, size_t(std::min(n, kRun))));
}

void TTextSaver::WriteText(std::u16string_view text, int start, int count) {
    const TDynByteArray bytes = WideToUTF8Bytes(text, start, count);
    WriteBytes(bytes.data(), int(bytes.size()));
}

void TTextSaver::WriteLine(std::u16string_view text) {
    WriteText(text);
    WriteLineEnd();
}

void TTextSaver::WriteLineEnd() {
    WriteAscii("\r\n");
}

void TTextSaver::WriteBytes(const uint8_t* bytes, int count) {
    PutBytes(bytes, count);
}

void TTextSaver::PutBytes(const uint8_t* bytes, int count) {
    while (count > 0) {
        // Grow must leave free room behind FUsed, else the assertion below fails. Text longer than
        // the free room is copied in several pieces.
        if (FUsed == int(FBuffer.size()))
            Grow();
        const int piece = std::min(count, int(FBuffer.size()) - FUsed);
        ZV_ASSERT(piece > 0 && FUsed + piece <= int(FBuffer.size()));
        std::memcpy(FBuffer.data() + FUsed, bytes, size_t(piece));
        FUsed += piece;
        bytes += piece;
        count -= piece;
    }
}

void TStreamTextSaver::Create(TStream* stream, bool ownsStream) {
    FStream = stream;
    FOwnsStream = ownsStream;
    FBuffer.resize(kBufferSize);
}

void TStreamTextSaver::Grow() {
    // FUsed is reset before the write, so after a failed write the Finish called by Dispose does
    // not send the same bytes again.
    const int used = std::exchange(FUsed, 0);
    if (used > 0 && FStream->WriteData(FBuffer.data(), used) != used)
        throw EStreamWriteError();
}

// Flushes the rest and lets go of the stream even when the flush raises. A second call finds no
// stream and does nothing, so Dispose may follow an explicit Finish.
void TStreamTextSaver::Finish() {
    if (!FStream)
        return;
    try {
        Grow();
    } catch (...) {
        ReleaseStream();
        throw;
    }
    ReleaseStream();
}

void TStreamTextSaver::ReleaseStream() {
    TStream* stream = std::exchange(FStream, nullptr);
    if (FOwnsStream)
        Free(stream);
}

void TBytesTextSaver::Grow() {
    FBuffer.resize(FBuffer.empty() ? 4096 : FBuffer.size() * 2);
}

void TBytesTextSaver::Finish() {
    FBuffer.resize(size_t(FUsed));
    FBuffer.shrink_to_fit();
}

// Finish first cuts the buffer to the bytes used, so the spare room from doubling does not end up
// in the result.
TByteString TBytesTextSaver::ToByteString() {
    Finish();
    FUsed = 0;
    return FBuffer.empty() ? TByteString() : TByteString(std::move(FBuffer));
}

// PutBytes is used because WriteBytes would double the backslash, and the line end would read back
// as a backslash and the letter n.
void TValueTextSaver::WriteLineEnd() {
    PutBytes(reinterpret_cast<const uint8_t*>("\\n"), 2);
}

void TValueTextSaver::WriteBytes(const uint8_t* bytes, int count) {
    const uint8_t* end = bytes + count;
    while (bytes < end) {
        const uint8_t* slash = std::find(bytes, end, uint8_t('\\'));
        // The run up to and including a backslash, then that backslash once more.
        const uint8_t* runEnd = slash == end ? end : slash + 1;
        PutBytes(bytes, int(runEnd - bytes));
        if (slash != end)
            PutBytes(slash, 1);
        bytes = runEnd;
    }
}

// Result is emptied first and filled only at the end, so it stays empty when false is returned.
bool UnescapeValue(const TByteString& bytes, int start, int count, TByteString& result) {
    start = std::max(start, 0);
    count = bytes.RangeCount(start, count);
    const uint8_t* p = bytes.Data() + start;
    const uint8_t* end = p + count;
    TDynByteArray out;
    // Enough for any input: \n becomes two bytes, CR and LF, and a doubled backslash shrinks to
    // one.
    out.reserve(size_t(count));
    result = TByteString();
    while (p < end) {
        const uint8_t* slash = std::find(p, end, uint8_t('\\'));
        out.insert(out.end(), p, slash);
        if (slash == end)
            break;
        if (slash + 1 == end)
            return false;
        if (slash[1] == '\\')
            out.push_back('\\');
        else if (slash[1] == 'n')
            out.insert(out.end(), {'\r', '\n'});
        else
            return false;
        // Both bytes of the pair are skipped, so in \\n the second backslash cannot start a new
        // escape and the n stays a letter.
        p = slash + 2;
    }
    if (!out.empty())
        result = TByteString(std::move(out));
    return true;
}

// An invalid escape gives an empty string, which the caller cannot tell from an empty value.
TByteString UnescapeValueBytes(const TByteString& bytes, int start, int count) {
    TByteString result;
    UnescapeValue(bytes, start, count, result);
    return result;
}

WideString UnescapeValueText(const TByteString& bytes) {
    try {
        return UnescapeValueBytes(bytes).ToWide();
    } catch (const EAbort&) {
        return {}; // not UTF-8; the decoder has written its assertion line
    }
}
