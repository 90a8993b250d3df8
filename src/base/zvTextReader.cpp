/*
 * Decodes a byte stream into wide characters through a buffer: Read lets the virtual Decode use up
 * what is buffered and calls Refill when that is not enough. FIndex, FFill and FBufferEnd together
 * give the stream position of the next undecoded byte, from which saved positions are built.
 * Detect has to run before a reader is constructed, because the constructor takes the stream's
 * current position as its starting point. The reader classes are kept in a linked chain that
 * InitTextReaders fills and DoneTextReaders frees.
 */
#include "base/zvTextReader.h"

#include "base/zpAssertions.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace {

TReaderInfo* gReaders = nullptr;

// Limits the scratch text in Skip, however many characters are skipped.
constexpr int32_t kSkipPiece = 2048;
constexpr uint32_t kLastCodePoint = 0x10FFFF;

// True (the mark consumed) when the stream continues with the mark; else the position stays.
bool ConsumeMark(TStream* stream, const uint8_t* mark, int32_t length) {
    if (stream->GetRemaining() < length)
        return false;
    int64_t start = stream->GetPosition();
    // Room for marks of up to 4 bytes; length must not exceed that.
    uint8_t bytes[4] = {};
    if (stream->ReadData(bytes, length) == length && std::memcmp(bytes, mark, size_t(length)) == 0)
        return true;
    // Also undoes a short read, so the next detector sees the same bytes.
    stream->SetPosition(start);
    return false;
}

// The length of the UTF-8 sequence a lead byte starts (its leading one bits, 1 to 6), 0 for a
// continuation byte or FE and FF.
int SequenceLength(uint8_t lead) {
    // 0x41 has no leading ones and gives 1, 0xE2 has three and gives 3, 0x80 has one and gives 0.
    int ones = std::countl_one(lead);
    return ones == 0 ? 1 : ones >= 2 && ones <= 6 ? ones : 0;
}

} // namespace

// ---- TTextReader

int32_t TTextReader::RequestSize(const WideString& text, int32_t start, int32_t count) {
    ZV_ASSERT_MSG(start >= 1 && size_t(start) <= text.size(), "Text reader start outside the text");
    // With 10 characters and start 8, at most 3 fit; a negative count becomes 0.
    return std::clamp<int32_t>(count, 0, int32_t(text.size()) - start + 1);
}

int64_t TTextReader::Skip(int64_t n) {
    int64_t skipped = 0;
    WideString piece;
    while (skipped < n) {
        piece.assign(size_t(std::min<int64_t>(n - skipped, kSkipPiece)), u'\0');
        int32_t read = Read(piece, 1, int32_t(piece.size()));
        skipped += read;
        // A short read means the stream has ended. Skipping 5000 asks for 2048, 2048 and 904.
        if (read < int32_t(piece.size()))
            break;
    }
    return skipped;
}

void TTextReader::SeekStream(int64_t position) {
    FStream->SetPosition(position);
    if (FStream->GetPosition() != position)
        throw EStreamSeekError();
}

// ---- UTF-16

TUnicodeReader::TUnicodeReader(TStream* stream) : TTextReader(stream), FBufferEnd(stream->GetPosition()) {}

bool TUnicodeReader::Detect(TStream* stream) {
    static const uint8_t kMark[] = {0xFF, 0xFE};
    return ConsumeMark(stream, kMark, 2);
}

bool TUnicodeReader::Refill() {
    int32_t kept = Buffered();
    // A sequence cut by the buffer's end is moved to the front, and the new bytes are read in
    // behind it. Read comes here with at most one byte left for UTF-16 or five for UTF-8, so there
    // is room.
    std::memmove(FBuffer, FBuffer + FIndex, size_t(kept));
    FIndex = 0;
    FFill = kept;
    int32_t read = std::max(FStream->Read(FBuffer, kBufferSize, kBufferSize - kept, kept), 0);
    FFill += read;
    // Counts just the new bytes; the kept ones were counted when they were first read.
    FBufferEnd += read;
    // Tells Decode whether the rest of a cut sequence can still come.
    FAtEnd = read == 0;
    return read > 0;
}

void TUnicodeReader::EmptyBuffer() {
    FIndex = FFill = 0;
    FAtEnd = false;
}

int32_t TUnicodeReader::DecodeUnits(char16_t* out, int32_t count, bool bigEndian) {
    // Takes whole pairs only; an odd byte stays buffered for the next refill. Bytes 41 00 give
    // 0x0041 in little-endian and 0x4100 in big-endian order.
    int32_t n = std::min(count, Buffered() / 2);
    for (int32_t i = 0; i < n; ++i, FIndex += 2) {
        uint8_t first = FBuffer[FIndex], second = FBuffer[FIndex + 1];
        out[i] = bigEndian ? char16_t(first << 8 | second) : char16_t(second << 8 | first);
    }
    return n;
}

int32_t TUnicodeReader::Decode(char16_t* out, int32_t count) {
    return DecodeUnits(out, count, false);
}

int32_t TUnicodeReader::Read(WideString& text, int32_t start, int32_t count) {
    int32_t n = RequestSize(text, start, count);
    // start is 1-based. The text keeps its size, and characters past the returned count keep their
    // old values.
    char16_t* out = text.data() + start - 1;
    int32_t done = 0;
    while (done < n) {
        done += Decode(out + done, n - done);
        if (done < n && !Refill()) {
            done += Decode(out + done, n - done); // at the end: what is left, or the error of a cut sequence
            break;
        }
    }
    FDelivered += done;
    return done;
}

void TUnicodeReader::ResumePoint(int64_t& bytePosition, int32_t& skip) const {
    bytePosition = BytePosition();
    skip = 0;
}

TTextPosition* TUnicodeReader::GetPosition() {
    int64_t bytePosition;
    int32_t skip;
    ResumePoint(bytePosition, skip);
    // The skipped characters are taken off the count because restoring reads them again through
    // Skip, which adds them back: 10 delivered with skip 1 is stored as 9.
    return New<TUnicodeTextPosition>(this, FDelivered - skip, bytePosition, skip);
}

void TUnicodeReader::SetPosition(TTextPosition* position) {
    // A null position fails the cast and raises as well.
    auto* own = dynamic_cast<TUnicodeTextPosition*>(position);
    if (!own || own->Reader != this)
        throw EIncorrectPositionValue();
    // Comes first, so a failed seek raises before the buffer and counters change. Skip comes last
    // because it reads from the restored state.
    SeekStream(own->BytePosition);
    EmptyBuffer();
    FBufferEnd = own->BytePosition;
    FDelivered = own->Delivered;
    Skip(own->Skip);
}

bool TUnicodeBEReader::Detect(TStream* stream) {
    static const uint8_t kMark[] = {0xFE, 0xFF};
    return ConsumeMark(stream, kMark, 2);
}

int32_t TUnicodeBEReader::Decode(char16_t* out, int32_t count) {
    return DecodeUnits(out, count, true);
}

// ---- UTF-8

bool TUTF8Reader::Detect(TStream* stream) {
    static const uint8_t kMark[] = {0xEF, 0xBB, 0xBF};
    return ConsumeMark(stream, kMark, 3);
}

// Between the halves of a pair: back to the start of its sequence, then past the high half.
void TUTF8Reader::ResumePoint(int64_t& bytePosition, int32_t& skip) const {
    bytePosition = FPendingLow ? FPendingPosition : BytePosition();
    skip = FPendingLow ? 1 : 0;
}

void TUTF8Reader::EmptyBuffer() {
    TUnicodeReader::EmptyBuffer();
    // The waiting half belongs to the old place and would otherwise be the first character read at
    // the new one.
    FPendingLow = 0;
}

int32_t TUTF8Reader::Decode(char16_t* out, int32_t count) {
    int32_t n = 0;
    if (FPendingLow && n < count) {
        out[n++] = FPendingLow;
        FPendingLow = 0;
    }
    while (n < count && Buffered() > 0) {
        const uint8_t* bytes = FBuffer + FIndex;
        int length = SequenceLength(bytes[0]);
        if (length == 0)
            throw EInvalidChar();
        if (Buffered() < length) {
            if (FAtEnd)
                throw EInvalidChar();
            break; // the rest of the sequence comes with the next refill
        }
        // The mask keeps the lead byte's payload: for length 3 it is 0x0F, so E2 82 AC starts with
        // 2 and ends as 0x20AC.
        uint32_t codePoint = length == 1 ? bytes[0] : bytes[0] & (0x7F >> length);
        for (int i = 1; i < length; ++i) {
            if ((bytes[i] & 0xC0) != 0x80)
                throw EInvalidChar();
            codePoint = codePoint << 6 | (bytes[i] & 0x3F);
        }
        // Sequences of four or more bytes can hold larger values, which a surrogate pair cannot
        // express.
        if (codePoint > kLastCodePoint)
            throw EInvalidChar();
        // Taken before FIndex moves on, since BytePosition is derived from it.
        int64_t sequenceStart = BytePosition();
        FIndex += length;
        if (codePoint < 0x10000) {
            out[n++] = char16_t(codePoint);
            continue;
        }
        // U+1F600 becomes D83D and DE00: 0xF600 >> 10 is 0x3D, and the low ten bits are 0x200.
        out[n++] = char16_t(0xD800 + ((codePoint - 0x10000) >> 10));
        char16_t low = char16_t(0xDC00 + (codePoint & 0x3FF));
        if (n < count) {
            out[n++] = low;
        } else {
            // The request ended between the halves; the next Decode delivers this one first.
            FPendingLow = low;
            FPendingPosition = sequenceStart;
        }
    }
    return n;
}

// ---- registry

void TReaderInfo::Dispose() {
    FreeAndNil(Next);
    TRefObject::Dispose();
}

void RegisterTextReader(const TTextReaderClass& readerClass) {
    // The new entry takes the old head as its Next, so the head alone keeps the whole chain
    // reachable.
    gReaders = New<TReaderInfo>(readerClass, gReaders);
}

TReaderInfo* TextReaders() {
    return gReaders;
}

// A walk from TextReaders meets UTF-8 first, as the last one registered. The three marks differ in
// their first byte, so at most one of them matches a stream.
void InitTextReaders() {
    RegisterTextReader({"TUnicodeReader", TUnicodeReader::Detect, NewTextReader<TUnicodeReader>});
    RegisterTextReader({"TUnicodeBEReader", TUnicodeBEReader::Detect, NewTextReader<TUnicodeBEReader>});
    RegisterTextReader({"TUTF8Reader", TUTF8Reader::Detect, NewTextReader<TUTF8Reader>});
}

void DoneTextReaders() {
    // Leaves the head null, so the classes can be registered afresh.
    FreeAndNil(gReaders);
}
