/*
 * Converts between UTF-16 and UTF-8, measuring first and converting second in both directions.
 * Encoding sums the bytes of a clamped range, allocates exactly that and fills it unit by unit.
 * Decoding first walks the lead bytes to count the units and check that every sequence fits, and
 * only then reads the values. The public functions share ClampRange for their positions, so a
 * range outside the text becomes a shorter or empty one and not an error.
 */
#include "base/zvUTF8.h"

#include "base/zpAssertions.h"

#include <algorithm>

namespace {

constexpr const char* kInvalidChar = "Invalid UTF8 Char";

int EncodedLength(WideChar unit) {
    return unit < 0x80 ? 1 : unit < 0x800 ? 2 : 3;
}

// Writes the sequence of one unit; out must hold EncodedLength(unit) bytes.
void EncodeUnit(WideChar unit, uint8_t* out) {
    if (unit < 0x80) {
        out[0] = uint8_t(unit);
    } else if (unit < 0x800) {
        // The lead byte takes the top bits and each following byte six more: 0xE9 becomes C3 A9,
        // and 0x20AC in the branch below becomes E2 82 AC.
        out[0] = uint8_t(0xC0 | (unit >> 6));
        out[1] = uint8_t(0x80 | (unit & 0x3F));
    } else {
        out[0] = uint8_t(0xE0 | (unit >> 12));
        out[1] = uint8_t(0x80 | ((unit >> 6) & 0x3F));
        out[2] = uint8_t(0x80 | (unit & 0x3F));
    }
}

// The length of the sequence a lead byte starts, 0 for a byte that cannot lead.
int SequenceLength(uint8_t lead) {
    if (lead < 0x80)
        return 1;
    if (lead >= 0xC0 && lead <= 0xDF)
        return 2;
    if (lead >= 0xE0 && lead <= 0xEF)
        return 3;
    if (lead >= 0xF0 && lead <= 0xF7)
        return 4;
    // Left over are 0x80..0xBF, which only continue a sequence, and 0xF8..0xFF.
    return 0;
}

void AppendCodePoint(WideString& out, uint32_t codePoint) {
    if (codePoint > 0xFFFF) {
        out += CodePointToUtf16(codePoint);
    } else {
        out += WideChar(codePoint);
    }
}

// Decodes the sequence at p (already checked by UTF8CharCount to fit) and steps past it.
uint32_t DecodeSequence(const uint8_t*& p) {
    // Indexed by sequence length: the bits of the lead byte that belong to the value.
    static constexpr uint8_t kLeadMask[] = {0, 0x7F, 0x1F, 0x0F, 0x07};
    int length = SequenceLength(*p);
    uint32_t value = *p++ & kLeadMask[length];
    for (int i = 1; i < length; ++i, ++p) {
        // The counting pass looks at lead bytes only, so the continuation bytes are checked here.
        ZV_ASSERT_MSG((*p & 0xC0) == 0x80, kInvalidChar);
        value = (value << 6) | (*p & 0x3F);
    }
    // A four-byte form always stands for a pair; one of a smaller value is refused.
    ZV_ASSERT_MSG(length < 4 || value > 0xFFFF, kInvalidChar);
    return value;
}

WideString DecodeBytes(const uint8_t* first, const uint8_t* last) {
    WideString out;
    // The count is also the bounds check: DecodeSequence has no end pointer and relies on this
    // pass having run over the same bytes.
    out.reserve(size_t(UTF8CharCount(first, last)));
    while (first < last)
        AppendCodePoint(out, DecodeSequence(first));
    return out;
}

const uint8_t* BytesOf(std::string_view bytes) {
    return reinterpret_cast<const uint8_t*>(bytes.data());
}

} // namespace

TTextRange ClampRange(size_t length, int start, int count) {
    // With length 5, start 4 and count 10 give offset 3 and count 2; start 9 gives offset 5 and
    // count 0. Limiting the offset to the length keeps the subtraction below from wrapping.
    size_t offset = start < 1 ? 0 : std::min(length, size_t(start) - 1);
    size_t available = length - offset;
    return {offset, count < 0 ? 0 : std::min(available, size_t(count))};
}

int Utf8Length(std::u16string_view text, int start, int count) {
    TTextRange range = ClampRange(text.size(), start, count);
    int bytes = 0;
    for (WideChar unit : text.substr(range.Offset, range.Count))
        bytes += EncodedLength(unit);
    return bytes;
}

std::string WideToUTF8(std::u16string_view text) {
    return WideToUTF8Range(text, 1, int(std::min<size_t>(text.size(), INT32_MAX)));
}

std::string WideToUTF8Range(std::u16string_view text, int start, int count) {
    TDynByteArray bytes = WideToUTF8Bytes(text, start, count);
    return std::string(bytes.begin(), bytes.end());
}

TDynByteArray WideToUTF8Bytes(std::u16string_view text, int start, int count) {
    TDynByteArray bytes(size_t(Utf8Length(text, start, count)));
    int offset = 0;
    // The buffer was sized by Utf8Length for the same range, so the encoder does not stop early.
    WideToUTF8Buffer(text, start, count, bytes.data(), offset, int(bytes.size()));
    ZV_ASSERT_MSG(size_t(offset) == bytes.size(), "UTF8 length mismatch");
    return bytes;
}

int WideToUTF8Buffer(std::u16string_view text, int start, int count, uint8_t* buffer, int& offset, int bufferEnd) {
    TTextRange range = ClampRange(text.size(), start, count);
    size_t used = 0;
    for (; used < range.Count; ++used) {
        WideChar unit = text[range.Offset + used];
        // A sequence is written whole or not at all. The caller can go on with the units after the
        // returned count.
        if (offset + EncodedLength(unit) > bufferEnd)
            break;
        EncodeUnit(unit, buffer + offset);
        offset += EncodedLength(unit);
    }
    return int(used);
}

bool IsValidUTF8(std::string_view bytes) {
    static constexpr uint8_t kLeadMask[] = {0, 0x7F, 0x1F, 0x0F, 0x07};
    const uint8_t* p = BytesOf(bytes);
    const uint8_t* last = p + bytes.size();
    while (p < last) {
        int length = SequenceLength(*p);
        // The length is tested before any continuation byte is read, so a text cut inside a
        // sequence is refused without reading past its end. An empty text is valid.
        if (length == 0 || length > last - p)
            return false;
        uint32_t value = *p++ & kLeadMask[length];
        for (int i = 1; i < length; ++i, ++p) {
            if ((*p & 0xC0) != 0x80)
                return false;
            value = (value << 6) | (*p & 0x3F);
        }
        // Lead bytes up to 0xF7 can carry values above 0x10FFFF, which CodePointToUtf16 would
        // refuse. Surrogate values in three-byte form pass, as the encoder here writes them.
        if (length == 4 && (value <= 0xFFFF || value > 0x10FFFF))
            return false;
    }
    return true;
}

int UTF8CharCount(const uint8_t* first, const uint8_t* last) {
    int units = 0;
    while (first < last) {
        int length = SequenceLength(*first);
        ZV_ASSERT_MSG(length > 0 && length <= last - first, kInvalidChar);
        // A four-byte sequence decodes to a surrogate pair, hence two units.
        units += length == 4 ? 2 : 1;
        first += length;
    }
    return units;
}

WideString UTF8ToWide(std::string_view bytes) {
    return DecodeBytes(BytesOf(bytes), BytesOf(bytes) + bytes.size());
}

WideString UTF8ToWideRange(std::string_view bytes, int start, int count) {
    // The range counts bytes, so one that begins or ends inside a sequence fails the decoder's
    // assertion.
    TTextRange range = ClampRange(bytes.size(), start, count);
    return UTF8ToWide(bytes.substr(range.Offset, range.Count));
}

WideString UTF8BytesToWide(std::span<const uint8_t> bytes, int start0, int count) {
    // Turns the 0-based start into the 1-based one of ClampRange; the sum is made in 64 bits so
    // that INT32_MAX does not overflow.
    TTextRange range =
        ClampRange(bytes.size(), start0 < 0 ? 1 : int(std::min<int64_t>(int64_t(start0) + 1, INT32_MAX)), count);
    return DecodeBytes(bytes.data() + range.Offset, bytes.data() + range.Offset + range.Count);
}

WideString CodePointToUtf16(uint32_t codePoint) {
    ZV_ASSERT_MSG(codePoint <= 0x10FFFF, "Invalud Unicode Range");
    if (codePoint < 0x10000)
        return WideString(1, WideChar(codePoint));
    // The remaining 20 bits are split in halves: 0x1F600 leaves 0xF600, which gives D83D DE00.
    codePoint -= 0x10000;
    return {WideChar(0xD800 | (codePoint >> 10)), WideChar(0xDC00 | (codePoint & 0x3FF))};
}
