/*
 * Compares, hashes and parses UTF-8 text in place, and builds such text in a growing buffer. Byte
 * ranges of a string are first clamped to a begin and an end. Comparisons and code point hashes
 * then pull code points from a small reader, one for UTF-8 and one for UTF-16, so both encodings
 * run through the same templates and agree. The decimal parsers work on the raw bytes and share
 * the handling of blanks and sign. The builder opens a gap with InsertSpace and fills it;
 * ToByteString moves the buffer out and leaves the builder ready for new text.
 */
#include "base/zvByteString.h"

#include "base/zpAssertions.h"
#include "base/zvCaseFolding.h"
#include "base/zvUTF8.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>
#include <string>
#include <system_error>
#include <vector>

namespace {

// A clamped byte range [Begin, End).
struct TByteRange {
    int Begin = 0;
    int End = 0;
    int Count() const { return End - Begin; }
};

// A negative start moves to 0 without shortening the count: start -2 with count 3 gives [0, 3).
// Limiting the count to len - begin keeps the sum within the length, so a count of INT32_MAX
// cannot overflow.
TByteRange ClampBytes(size_t length, int start, int count) {
    int64_t len = int64_t(length);
    int64_t begin = std::clamp<int64_t>(start, 0, len);
    int64_t n = std::clamp<int64_t>(count, 0, len - begin);
    return {int(begin), int(begin + n)};
}

bool IsContinuation(uint8_t b) {
    return (b & 0xC0) == 0x80;
}

// One UTF-8 sequence without joining surrogates.
int32_t DecodeSequence(const uint8_t* bytes, int lastIndex, int& offset) {
    if (offset > lastIndex)
        return -1;
    uint8_t lead = bytes[offset++];
    if (lead < 0x80)
        return lead;
    // The number of leading one bits is the sequence length: 0xE2 gives 3. One means a stray
    // continuation byte, and 7 or 8 no lead byte at all.
    int length = std::countl_one(lead);
    if (length < 2 || length > 6) {
        // The continuation bytes that follow are swallowed too, so a run such as 80 80 80 reads as
        // one invalid sequence, not three.
        while (offset <= lastIndex && IsContinuation(bytes[offset]))
            ++offset;
        return -1;
    }
    // The sequence runs past the last byte. The offset is moved beyond the end, which also ends
    // the caller's loop, and no byte after lastIndex is read.
    if (int64_t(offset) + length - 1 > int64_t(lastIndex) + 1) {
        offset += length - 1;
        return -1;
    }
    uint32_t value = lead & (0x7Fu >> length);
    for (int k = 1; k < length; ++k) {
        uint8_t b = bytes[offset];
        // The offset stays on the offending byte, so the next call reads it as the start of a new
        // sequence.
        if (!IsContinuation(b))
            return -1;
        value = value << 6 | (b & 0x3Fu);
        ++offset;
    }
    return int32_t(value);
}

bool IsHighSurrogate(int32_t u) {
    return u >= 0xD800 && u <= 0xDBFF;
}

bool IsLowSurrogate(int32_t u) {
    return u >= 0xDC00 && u <= 0xDFFF;
}

int32_t JoinSurrogates(int32_t high, int32_t low) {
    return 0x10000 + (high - 0xD800) * 0x400 + (low - 0xDC00);
}

// Code points of a UTF-8 range; invalid sequences and values above U+10FFFF read as -1.
class TUtf8Reader {
public:
    // A sequence cut by the end of the range counts as invalid, because FLast is the last byte of
    // the range and not of the string. An empty range makes FLast lie before FPos, so the bytes
    // pointer may then be null.
    TUtf8Reader(const uint8_t* bytes, TByteRange range) : FBytes(bytes), FPos(range.Begin), FLast(range.End - 1) {}
    bool More() const { return FPos <= FLast; }
    int32_t Next() {
        int32_t cp = DecodeUTF8Char(FBytes, FLast, FPos);
        return cp > 0x10FFFF ? -1 : cp;
    }

private:
    const uint8_t* FBytes;
    int FPos;
    int FLast;
};

// Code points of a wide range; a surrogate pair reads as one code point.
class TWideReader {
public:
    TWideReader(std::u16string_view text, int start, int count) {
        TTextRange range = ClampRange(text.size(), start, count);
        FText = text.substr(range.Offset, range.Count);
    }
    bool More() const { return FPos < FText.size(); }
    int32_t Next() {
        int32_t u = FText[FPos++];
        // A pair split by the end of the range is not joined; its high half is returned as it
        // stands.
        if (IsHighSurrogate(u) && FPos < FText.size() && IsLowSurrogate(FText[FPos]))
            return JoinSurrogates(u, FText[FPos++]);
        return u;
    }

private:
    std::u16string_view FText;
    size_t FPos = 0;
};

// ASCII letters are folded here without the table lookup. The -1 of an invalid sequence passes
// through unchanged, since the cast to unsigned would turn it into a huge code point.
int32_t FoldForCompare(int32_t cp) {
    if (cp >= 'A' && cp <= 'Z')
        return cp + ('a' - 'A');
    return cp < 0 ? cp : int32_t(FoldCodePoint(uint32_t(cp)));
}

// Readers are taken by value, so each comparison walks its own copies. The end of either side is
// tested before any code point is read, which makes "ab" against "abc" give -1.
template <class L, class R> int CompareCodePoints(L left, R right, bool noCase) {
    for (;;) {
        bool hasLeft = left.More();
        bool hasRight = right.More();
        if (!hasLeft || !hasRight)
            return hasLeft ? 1 : hasRight ? -1 : 0;
        int32_t a = left.Next();
        int32_t b = right.Next();
        if (noCase) {
            a = FoldForCompare(a);
            b = FoldForCompare(b);
        }
        // Both values lie between -1 and 0x10FFFF, so the difference cannot overflow. Two invalid
        // sequences compare as equal, and an invalid one sorts before every valid code point.
        if (a != b)
            return a - b;
    }
}

uint32_t HashStep(uint32_t h, uint8_t b) {
    h += b;
    return h - std::rotl(h, 13);
}

// Feeds one UTF-16 unit as the system's UTF-8 writes it.
uint32_t HashUnit(uint32_t h, uint32_t u) {
    if (u < 0x80)
        return HashStep(h, uint8_t(u));
    if (u < 0x800)
        return HashStep(HashStep(h, uint8_t(0xC0 | u >> 6)), uint8_t(0x80 | (u & 0x3F)));
    // Surrogate halves take this three-byte form as well, so a code point above U+FFFF feeds six
    // bytes into the hash and not the four of standard UTF-8.
    h = HashStep(h, uint8_t(0xE0 | u >> 12));
    h = HashStep(h, uint8_t(0x80 | ((u >> 6) & 0x3F)));
    return HashStep(h, uint8_t(0x80 | (u & 0x3F)));
}

template <class R> uint32_t HashCodePoints(R reader, bool noCase) {
    uint32_t h = 0;
    while (reader.More()) {
        int32_t cp = reader.Next();
        if (cp < 0)
            continue;
        if (noCase)
            cp = FoldForCompare(cp);
        // Splits the code point back into its surrogate pair: U+1F600 becomes D83D and DE00. The
        // low half can mask cp directly, because subtracting 0x10000 leaves the lower ten bits as
        // they are.
        if (cp >= 0x10000) {
            h = HashUnit(h, 0xD800 + ((uint32_t(cp) - 0x10000) >> 10));
            h = HashUnit(h, 0xDC00 + (uint32_t(cp) & 0x3FF));
        } else {
            h = HashUnit(h, uint32_t(cp));
        }
    }
    return h;
}

// Skips blanks (0x20 and backspace, not tabs) and one sign; true when the sign was "-".
bool SkipBlanksAndSign(const uint8_t* bytes, int& pos, int end) {
    while (pos < end && (bytes[pos] == 0x20 || bytes[pos] == 0x08))
        ++pos;
    if (pos < end && (bytes[pos] == '+' || bytes[pos] == '-'))
        return bytes[pos++] == '-';
    return false;
}

// A signed decimal integer within [-(maxPositive + 1), maxPositive].
bool ReadInteger(const uint8_t* bytes, TByteRange range, uint64_t maxPositive, int64_t& result) {
    int pos = range.Begin;
    bool negative = SkipBlanksAndSign(bytes, pos, range.End);
    if (pos >= range.End)
        return false;
    // The negative side reaches one further, so -2147483648 is accepted where 2147483648 is not.
    uint64_t limit = maxPositive + (negative ? 1 : 0);
    uint64_t value = 0;
    for (; pos < range.End; ++pos) {
        unsigned digit = unsigned(bytes[pos]) - '0';
        // Tests for overflow before multiplying. With limit 2147483647 and value 214748364, digit
        // 7 passes, as 2147483640 / 10 is 214748364, while digit 8 gives 214748363 and fails.
        // Bytes below '0' wrap to large unsigned numbers and fail the first test.
        if (digit > 9 || value > (limit - digit) / 10)
            return false;
        value = value * 10 + digit;
    }
    // Negating while still unsigned keeps the lowest int64 value correct, whose magnitude has no
    // positive int64 form.
    result = negative ? int64_t(0 - value) : int64_t(value);
    return true;
}

// The value of digits x 10^exponent, correctly rounded; beyond the double range infinity or 0.
double DecimalToDouble(const std::string& digits, int64_t exponent) {
    // Leading zeros are dropped so that the count of remaining digits tells the magnitude below.
    // No digits, or only zeros, give 0 whatever the exponent.
    size_t first = digits.find_first_not_of('0');
    if (first == std::string::npos)
        return 0.0;
    char tail[24];
    tail[0] = 'e';
    char* tailEnd = std::to_chars(tail + 1, tail + sizeof tail, exponent).ptr;
    std::string text = digits.substr(first).append(tail, tailEnd);
    double value = 0.0;
    auto res = std::from_chars(text.data(), text.data() + text.size(), value);
    // from_chars leaves value untouched here and does not tell overflow from underflow. The
    // position of the first digit decides: "1" with exponent 400 gives 401 and infinity, with -400
    // it gives -399 and 0.
    if (res.ec == std::errc::result_out_of_range) {
        int64_t magnitude = int64_t(digits.size() - first) + exponent;
        return magnitude > 0 ? HUGE_VAL : 0.0;
    }
    return value;
}

int HexDigit(uint8_t b) {
    if (b >= '0' && b <= '9')
        return b - '0';
    // Setting bit 0x20 maps 'A' to 'F' onto the lower-case letters, so one range test serves both
    // cases.
    b |= 0x20;
    return b >= 'a' && b <= 'f' ? b - 'a' + 10 : -1;
}

int ScanSet(const TByteString& text, int from, const TByteSet& set, bool member) {
    for (int i = std::max(from, 0); i < text.Length(); ++i)
        if (set.Contains(text.ByteAt(i)) == member)
            return i;
    return text.Length();
}

// Fixed-point text with trailing zeros after the point dropped, and the point when bare.
std::string_view TrimFixedText(std::string_view text) {
    // Without a point the zeros belong to the integer, so "100" must stay whole. With one, "0.500"
    // becomes "0.5" and "2.000" becomes "2"; the point also stops the loop.
    if (text.find('.') == std::string_view::npos)
        return text;
    while (text.back() == '0')
        text.remove_suffix(1);
    if (text.back() == '.')
        text.remove_suffix(1);
    return text;
}

std::string GuidText(const TGUID& guid) {
    return WideToAscii(GuidToString(guid));
}

} // namespace

TByteString::TByteString(TDynByteArray bytes) {
    if (bytes.size() <= size_t(kInlineBytes))
        SetInline(bytes.data(), bytes.size());
    else
        FBytes = std::make_shared<const TDynByteArray>(std::move(bytes));
}

TByteString::TByteString(std::string_view bytes) {
    if (bytes.size() <= size_t(kInlineBytes))
        SetInline(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    else
        FBytes = std::make_shared<const TDynByteArray>(bytes.begin(), bytes.end());
}

void TByteString::SetInline(const uint8_t* bytes, size_t count) {
    // The pointer may be null for an empty source, and memcpy must not be given a null pointer
    // even for zero bytes.
    if (count > 0)
        std::memcpy(FInline, bytes, count);
    FInlineLength = uint8_t(count);
}

// Adopts the caller's array without copying, even when the text would fit inline. A null or empty
// array leaves the default empty string, so FBytes is never set to an empty array.
TByteString::TByteString(TSharedBytes bytes) {
    if (bytes && !bytes->empty())
        FBytes = std::move(bytes);
}

int TByteString::RangeCount(int start, int count) const {
    return ClampBytes(size_t(Length()), start, count).Count();
}

WideString TByteString::ToWide(int start, int count) const {
    TByteRange range = ClampBytes(size_t(Length()), start, count);
    return UTF8BytesToWide(Bytes(), range.Begin, range.Count());
}

TSharedBytes TByteString::SubBytes(int start, int count, bool forceCopy) const {
    TByteRange range = ClampBytes(size_t(Length()), start, count);
    if (range.Count() == 0)
        return nullptr;
    if (range.Count() == Length() && FBytes && !forceCopy)
        return FBytes;
    return std::make_shared<const TDynByteArray>(Data() + range.Begin, Data() + range.End);
}

int TByteString::CopyTo(int start, int count, uint8_t* buffer, int at, int lastIndex) const {
    TByteRange range = ClampBytes(size_t(Length()), start, count);
    if (at < 0)
        return 0;
    // Computed in 64 bits, as lastIndex + 1 would overflow an int when lastIndex is INT32_MAX.
    int64_t n = std::min<int64_t>(range.Count(), int64_t(lastIndex) + 1 - at);
    if (n <= 0)
        return 0;
    std::memcpy(buffer + at, Data() + range.Begin, size_t(n));
    return int(n);
}

bool TByteString::EqualsBytes(std::span<const uint8_t> array, int start, int count) const {
    TByteRange range = ClampBytes(array.size(), start, count);
    // The lengths must match before memcmp runs, which keeps it inside both buffers; the zero test
    // keeps null pointers away from it.
    return range.Count() == Length() &&
           (Length() == 0 || std::memcmp(Data(), array.data() + range.Begin, size_t(Length())) == 0);
}

int TByteString::FindInSet(int from, const TByteSet& set) const {
    return ScanSet(*this, from, set, true);
}

int TByteString::SkipInSet(int from, const TByteSet& set) const {
    return ScanSet(*this, from, set, false);
}

int TByteString::CompareNoCase(std::span<const uint8_t> array, int start, int count) const {
    return CompareCodePoints(TUtf8Reader(Data(), {0, Length()}),
                             TUtf8Reader(array.data(), ClampBytes(array.size(), start, count)), true);
}

int TByteString::CompareWide(std::u16string_view text, int start, int count) const {
    return CompareCodePoints(TUtf8Reader(Data(), {0, Length()}), TWideReader(text, start, count), false);
}

int TByteString::CompareWideNoCase(std::u16string_view text, int start, int count) const {
    return CompareCodePoints(TUtf8Reader(Data(), {0, Length()}), TWideReader(text, start, count), true);
}

int TByteString::CompareRangeNoCase(int start, int count, std::u16string_view text, int wstart, int wcount) const {
    return CompareCodePoints(TUtf8Reader(Data(), ClampBytes(size_t(Length()), start, count)),
                             TWideReader(text, wstart, wcount), true);
}

uint32_t TByteString::Hash(int start, int count) const {
    return HashCodePoints(TUtf8Reader(Data(), ClampBytes(size_t(Length()), start, count)), false);
}

uint32_t TByteString::HashNoCase(int start, int count) const {
    return HashCodePoints(TUtf8Reader(Data(), ClampBytes(size_t(Length()), start, count)), true);
}

int32_t TByteString::ToIntDef(int32_t defaultValue, int start, int count) const {
    int64_t value;
    if (!ReadInteger(Data(), ClampBytes(size_t(Length()), start, count), INT32_MAX, value))
        return defaultValue;
    return int32_t(value);
}

int32_t TByteString::ToInteger(int start, int count) const {
    return ToIntDef(0, start, count);
}

int64_t TByteString::ToInt64Def(int start, int count, int64_t defaultValue) const {
    int64_t value;
    if (!ReadInteger(Data(), ClampBytes(size_t(Length()), start, count), INT64_MAX, value))
        return defaultValue;
    return value;
}

double TByteString::ToFloatDef(int start, int count, double defaultValue) const {
    TByteRange range = ClampBytes(size_t(Length()), start, count);
    const uint8_t* bytes = Data();
    int pos = range.Begin;
    bool negative = SkipBlanksAndSign(bytes, pos, range.End);
    if (pos >= range.End)
        return defaultValue;
    std::string digits;
    int64_t exponent = 0;
    bool point = false;
    for (; pos < range.End; ++pos) {
        uint8_t b = bytes[pos];
        if (b >= '0' && b <= '9') {
            digits += char(b);
            // The point is not stored; each digit after it lowers the exponent by one instead.
            // "1.25e3" collects "125" with exponent -2, and the 3 read below makes it 1, so the
            // value is 125e1 = 1250.
            exponent -= point ? 1 : 0;
        } else if (b == '.') {
            if (point)
                return defaultValue;
            point = true;
        } else {
            break;
        }
    }
    if (pos < range.End) {
        if ((bytes[pos] != 'E' && bytes[pos] != 'e') || pos + 1 >= range.End)
            return defaultValue;
        // The largest int32 serves as the failure mark, so an exponent written as exactly that
        // number is refused as well.
        int32_t e = ToIntDef(0x7FFFFFFF, pos + 1, range.End - pos - 1);
        if (e == 0x7FFFFFFF)
            return defaultValue;
        exponent += e;
    }
    double value = DecimalToDouble(digits, exponent);
    return negative ? -value : value;
}

int32_t TByteString::HexToIntDef(int32_t defaultValue, int start, int count) const {
    TByteRange range = ClampBytes(size_t(Length()), start, count);
    uint32_t value = 0;
    for (int i = range.Begin; i < range.End; ++i) {
        int digit = HexDigit(ByteAt(i));
        if (digit < 0)
            return defaultValue;
        // Higher digits are shifted out without an error: "1FFFFFFFF" ends as 0xFFFFFFFF and
        // returns -1.
        value = value << 4 | uint32_t(digit);
    }
    return int32_t(value);
}

bool TByteString::ToBool(int start, int count) const {
    TByteRange range = ClampBytes(size_t(Length()), start, count);
    return range.Count() == 1 && ByteAt(range.Begin) == '1';
}

TByteString WideToByteString(std::u16string_view text, int start, int count) {
    return TByteString(WideToUTF8Bytes(text, start, count));
}

TByteString GuidToByteString(const TGUID& guid) {
    return TByteString(GuidText(guid));
}

uint32_t WideHashNoCase(std::u16string_view text, int start, int count) {
    return HashCodePoints(TWideReader(text, start, count), true);
}

// Passing the result of one call as the seed of the next gives the same hash as one call over the
// joined bytes. The bytes are hashed as they are, with no decoding and no folding.
uint32_t HashBytes(uint32_t seed, const uint8_t* array, int lastIndex, int from, int to) {
    int64_t end = std::min<int64_t>(to, int64_t(lastIndex) + 1);
    for (int64_t i = std::max(from, 0); i < end; ++i)
        seed = HashStep(seed, array[i]);
    return seed;
}

int IntToBytes(int32_t value, uint8_t* buffer, int lastIndex, int limit, int at) {
    // Twelve characters hold the longest text, "-2147483648", which has 11. No terminator is
    // written, neither here nor in the buffer.
    char text[12];
    int length = int(std::to_chars(text, text + sizeof text, value).ptr - text);
    if (at < 0 || int64_t(at) + length > std::min<int64_t>(limit, int64_t(lastIndex) + 1))
        return -length;
    std::memcpy(buffer + at, text, size_t(length));
    return length;
}

int32_t DecodeUTF8Char(const uint8_t* bytes, int lastIndex, int& offset) {
    int32_t cp = DecodeSequence(bytes, lastIndex, offset);
    if (!IsHighSurrogate(cp))
        return cp;
    // A high half is joined only if a low half follows: ED A0 BD ED B8 80 gives U+1F600. Otherwise
    // the offset returns to this point, so that the second sequence is decoded on its own by the
    // next call.
    int afterHigh = offset;
    int32_t low = DecodeSequence(bytes, lastIndex, offset);
    if (IsLowSurrogate(low))
        return JoinSurrogates(cp, low);
    offset = afterHigh;
    return cp;
}

int TByteStringBuilder::InsertSpace(int at, int n, int fill) {
    n = std::max(n, 0);
    // An empty FBuffer means nothing has been written yet, so the position is irrelevant. At least
    // 16 bytes are taken, since the doubling below would never end from a capacity of 0.
    if (FBuffer.empty()) {
        FBuffer.resize(size_t(std::max(n, 16)));
        FUsed = n;
        at = 0;
    } else {
        if (at < 0 || at > FUsed)
            at = FUsed;
        ZV_ASSERT_MSG(int64_t(FUsed) + n <= INT32_MAX, "Byte string too long");
        size_t used = size_t(FUsed) + size_t(n);
        size_t capacity = FBuffer.size();
        while (capacity < used)
            capacity *= 2;
        FBuffer.resize(capacity);
        // Moves the tail up by n before FUsed changes, as the old FUsed gives the tail's length.
        // The areas may overlap, hence memmove.
        std::memmove(FBuffer.data() + at + n, FBuffer.data() + at, size_t(FUsed - at));
        FUsed = int(used);
    }
    if (fill >= 0 && fill <= 255)
        std::memset(FBuffer.data() + at, fill, size_t(n));
    return at;
}

// The source must not lie in this builder's own buffer, because InsertSpace may reallocate it
// before the copy.
void TByteStringBuilder::InsertBytes(int at, const uint8_t* buffer, int count, int from, int lastIndex) {
    from = std::max(from, 0);
    int64_t end = std::min(int64_t(from) + std::max(count, 0), int64_t(lastIndex) + 1);
    if (end <= from)
        return;
    int n = int(end - from);
    // The position has to be taken from the result: at may be kEnd or beyond the used length, and
    // InsertSpace turns it into a real offset.
    int pos = InsertSpace(at, n);
    std::memcpy(FBuffer.data() + pos, buffer + from, size_t(n));
}

void TByteStringBuilder::InsertByteString(int at, const TByteString& text, int count, int start) {
    TByteRange range = ClampBytes(size_t(text.Length()), start, count);
    InsertBytes(at, text.Data(), range.Count(), range.Begin, text.Length() - 1);
}

void TByteStringBuilder::InsertWide(int at, std::u16string_view text, int count, int start) {
    // The length is measured first so that the gap fits exactly. Both helpers must count the same
    // range alike, or the gap would keep unwritten bytes; the assertion below checks this.
    int n = Utf8Length(text, start, count);
    if (n == 0)
        return;
    int pos = InsertSpace(at, n);
    int offset = pos;
    WideToUTF8Buffer(text, start, count, FBuffer.data(), offset, pos + n);
    ZV_ASSERT_MSG(offset == pos + n, "UTF-8 length mismatch");
}

namespace {

void InsertText(TByteStringBuilder& builder, int at, std::string_view text) {
    builder.InsertBytes(at, reinterpret_cast<const uint8_t*>(text.data()), int(text.size()), 0, int(text.size()) - 1);
}

template <class T> void InsertDecimal(TByteStringBuilder& builder, int at, T value) {
    char text[24];
    InsertText(builder, at, std::string_view(text, std::to_chars(text, text + sizeof text, value).ptr));
}

} // namespace

void TByteStringBuilder::InsertInt(int at, int32_t value) {
    InsertDecimal(*this, at, value);
}

void TByteStringBuilder::InsertInt64(int at, int64_t value) {
    InsertDecimal(*this, at, value);
}

void TByteStringBuilder::InsertFloat(int at, int decimals, double value) {
    decimals = std::max(decimals, 0);
    // The longest fixed text: a sign, 309 integer digits, the point and the decimals.
    size_t needed = 320 + size_t(decimals);
    char stack[400];
    std::vector<char> heap;
    char* first = stack;
    if (needed > sizeof stack) {
        heap.resize(needed);
        first = heap.data();
    }
    auto res = std::to_chars(first, first + std::max(needed, sizeof stack), value, std::chars_format::fixed, decimals);
    InsertText(*this, at, TrimFixedText(std::string_view(first, res.ptr)));
}

void TByteStringBuilder::InsertGuid(int at, const TGUID& guid) {
    InsertText(*this, at, GuidText(guid));
}

TByteString TByteStringBuilder::ToByteString() {
    // Cuts the spare capacity off, since the size of the array becomes the length of the string.
    // The fresh buffer and zero FUsed then let the builder be used again.
    FBuffer.resize(size_t(FUsed));
    TByteString result(std::move(FBuffer));
    FBuffer = TDynByteArray();
    FUsed = 0;
    return result;
}
