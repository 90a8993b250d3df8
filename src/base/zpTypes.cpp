/*
 * Turns numbers, GUIDs and UTF-8 or UTF-16 text into one another's forms and moves integers in and
 * out of byte buffers. Number texts are built as ASCII in a std::string and widened at the end.
 * The buffer functions fix the byte order themselves, so the machine's own order plays no part.
 * They take a byte index and check no bounds: the caller must guarantee that the bytes exist.
 * Nothing here keeps state between calls.
 */
#include "base/zpTypes.h"

#include "base/zpExceptions.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cstring>
#include <random>

namespace {

const char kHexDigits[] = "0123456789ABCDEF";

// The first byte tells the length, and each later byte carries six bits under the mark 0x80.
// U+20AC takes the third branch: 0xE0|2, 0x80|0x02, 0x80|0x2C, that is E2 82 AC.
void AppendUtf8(std::string& out, uint32_t cp) {
    if (cp < 0x80) {
        out += char(cp);
    } else if (cp < 0x800) {
        out += char(0xC0 | (cp >> 6));
        out += char(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += char(0xE0 | (cp >> 12));
        out += char(0x80 | ((cp >> 6) & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    } else {
        out += char(0xF0 | (cp >> 18));
        out += char(0x80 | ((cp >> 12) & 0x3F));
        out += char(0x80 | ((cp >> 6) & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    }
}

void AppendUtf16(WideString& out, uint32_t cp) {
    if (cp < 0x10000) {
        out += WideChar(cp);
    } else {
        // Taking off 0x10000 leaves at most 20 bits, ten for each surrogate. U+1F600 becomes
        // 0xF600, whose halves 0x3D and 0x200 give D83D DE00.
        cp -= 0x10000;
        out += WideChar(0xD800 | (cp >> 10));
        out += WideChar(0xDC00 | (cp & 0x3FF));
    }
}

} // namespace

// The digit count is a minimum: IntToHex(4, 0x2F) gives "002F", while a longer number keeps all
// its digits.
WideString IntToHex(int digits, int64_t value) {
    // The shift must bring in zeros. A negative signed value would keep its sign bits and the loop
    // would not reach 0; as unsigned, -1 ends after sixteen F digits.
    uint64_t v = uint64_t(value);
    std::string text;
    // Testing after the first digit makes 0 come out as "0" and not as an empty text.
    do {
        text.insert(text.begin(), kHexDigits[v & 15]);
        v >>= 4;
    } while (v != 0);
    if (int(text.size()) < digits)
        text.insert(0, size_t(digits) - text.size(), '0');
    return AsciiToWide(text);
}

WideString IntToStr(int32_t value) {
    return AsciiToWide(std::to_string(value));
}

// The width is a minimum too: 7 with width 3 and fill '0' gives "007", and a longer number is not
// cut.
WideString IntToStrPad(int32_t value, int width, WideChar fill) {
    WideString text = IntToStr(value);
    if (int(text.size()) < width)
        text.insert(0, size_t(width) - text.size(), fill);
    return text;
}

// The decimals are an upper bound, since trailing zeros are dropped: with 2 decimals 1.5 gives
// "1.5" and 2.0 gives "2". A negative count is taken as 0.
WideString FloatToStr(int decimals, double value) {
    decimals = std::max(decimals, 0);
    // Room for the 309 integer digits of the largest double, a sign, the point and the decimals.
    std::string text(size_t(312 + decimals), '\0');
    auto res = std::to_chars(text.data(), text.data() + text.size(), value, std::chars_format::fixed, decimals);
    text.resize(res.ec == std::errc() ? size_t(res.ptr - text.data()) : 0);
    if (decimals > 0) {
        // Zeros may be stripped only behind a point. Without this check a text that has none, such
        // as "inf", would go through the trimming as well.
        size_t dot = text.find('.');
        if (dot != std::string::npos && text.find_first_of("Ee", dot) == std::string::npos) {
            while (text.back() == '0')
                text.pop_back();
            if (text.back() == '.')
                text.pop_back();
        }
    }
    return AsciiToWide(text);
}

// The index counts 16-bit units, not bytes. A count of 0 or less gives an empty text without
// touching the buffer.
WideString WideFromBuffer(const uint16_t* buffer, int index, int count) {
    if (count <= 0)
        return {};
    return WideString(reinterpret_cast<const WideChar*>(buffer + index), size_t(count));
}

// A count of 0 or less compares as equal and leaves both pointers unread.
bool CompareMem(const void* a, const void* b, int count) {
    return count <= 0 || std::memcmp(a, b, size_t(count)) == 0;
}

bool SameMethod(const TMethod& m1, const TMethod& m2) {
    return m1.Code == m2.Code && m1.Data == m2.Data;
}

TGUID CreateGuid() {
    TGUID guid;
    uint8_t bytes[16];
    // std::random_device may throw when it has no source to draw from, even partway. The handler
    // therefore fills all sixteen bytes anew from a generator seeded with a local address.
    try {
        std::random_device device;
        for (auto& b : bytes)
            b = uint8_t(device());
    } catch (const std::exception&) {
        std::minstd_rand fallback(std::random_device::result_type(reinterpret_cast<uintptr_t>(&guid)));
        for (auto& b : bytes)
            b = uint8_t(fallback() % 256);
    }
    std::memcpy(&guid, bytes, sizeof bytes);
    return guid;
}

WideString GuidToString(const TGUID& guid) {
    WideString text = u"{" + IntToHex(8, guid.D1) + u"-" + IntToHex(4, guid.D2) + u"-" + IntToHex(4, guid.D3) + u"-";
    for (int i = 0; i < 8; ++i) {
        // The dash after the second byte of D4 completes the usual 8-4-4-4-12 grouping.
        if (i == 2)
            text += u"-";
        text += IntToHex(2, guid.D4[i]);
    }
    return text + u"}";
}

// The product is formed in 64 bits, so 100000 * 100000 / 100000 gives 100000 although the product
// exceeds 32 bits. The quotient is cut toward zero (7 * 1 / 2 gives 3) and must itself fit in 32
// bits.
int32_t MulDiv(int32_t a, int32_t b, int32_t c) {
    if (c == 0)
        RunError(kRunErrorDivByZero);
    return int32_t(int64_t(a) * int64_t(b) / int64_t(c));
}

bool IsRectEmpty(const TRect& rect) {
    // Testing for a proper extent and negating it makes rectangles with swapped edges count as
    // empty, like those of zero width or height.
    return !(rect.Left < rect.Right && rect.Top < rect.Bottom);
}

int32_t ReadInt32LE(const uint8_t* buffer, int index) {
    const uint8_t* p = buffer + index;
    // Each byte is widened to unsigned before its shift, because a byte of 0x80 or more shifted by
    // 24 does not fit a signed int. The bytes 78 56 34 12 give 0x12345678.
    return int32_t(uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24);
}

int32_t ReadInt32BE(const uint8_t* buffer, int index) {
    const uint8_t* p = buffer + index;
    return int32_t(uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]));
}

int64_t ReadInt64LE(const uint8_t* buffer, int index) {
    // The low half goes through uint32_t first. Widened directly, a negative low half would spread
    // its sign over the high half.
    return int64_t(uint64_t(uint32_t(ReadInt32LE(buffer, index))) | uint64_t(uint32_t(ReadInt32LE(buffer, index + 4)))
                                                                        << 32);
}

float ReadSingleLE(const uint8_t* buffer, int index) {
    // The bits are taken over as they are, not converted as a number: 0x3F800000 reads as 1.0.
    return std::bit_cast<float>(ReadInt32LE(buffer, index));
}

void WriteUInt32LE(uint32_t value, uint8_t* buffer, int index) {
    for (int i = 0; i < 4; ++i)
        buffer[index + i] = uint8_t(value >> (8 * i));
}

void WriteInt32LE(uint8_t* buffer, int index, int32_t value) {
    WriteUInt32LE(uint32_t(value), buffer, index);
}

std::string WideToOSText(std::u16string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        uint32_t u = text[i];
        // A high surrogate counts only with a low one right behind it; the ++i below then consumes
        // that second unit. D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
        if (u >= 0xD800 && u < 0xDC00 && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] < 0xE000) {
            u = 0x10000 + ((u - 0xD800) << 10) + (text[++i] - 0xDC00);
        } else if (u >= 0xD800 && u < 0xE000) {
            u = 0xFFFD;
        }
        AppendUtf8(out, u);
    }
    return out;
}

WideString OSTextToWide(std::string_view text) {
    WideString out;
    out.reserve(text.size());
    size_t i = 0;
    while (i < text.size()) {
        uint8_t lead = uint8_t(text[i]);
        // The number of continuation bytes the lead asks for, or -1 for a stray continuation byte.
        // Leads from 0xF8 up fall into the 0xE0 case here and are refused by the validity test
        // below.
        int extra = lead < 0x80 ? 0 : lead >= 0xF0 && lead < 0xF8 ? 3 : lead >= 0xE0 ? 2 : lead >= 0xC0 ? 1 : -1;
        uint32_t cp = extra == 0 ? lead : extra == 1 ? lead & 0x1F : extra == 2 ? lead & 0x0F : lead & 0x07;
        bool valid = extra >= 0 && lead < 0xF8 && i + size_t(extra) < text.size();
        for (int k = 1; valid && k <= extra; ++k) {
            uint8_t c = uint8_t(text[i + k]);
            valid = (c & 0xC0) == 0x80;
            cp = cp << 6 | (c & 0x3F);
        }
        // A bad sequence costs one U+FFFD and one byte only, so decoding picks up again at the
        // next byte and good text behind the fault is kept.
        if (!valid || cp > 0x10FFFF) {
            out += WideChar(0xFFFD);
            ++i;
            continue;
        }
        AppendUtf16(out, cp);
        i += size_t(extra) + 1;
    }
    return out;
}

// Each byte becomes one unit with no decoding, so the text must be plain ASCII.
WideString AsciiToWide(std::string_view text) {
    return WideString(text.begin(), text.end());
}

std::string WideToAscii(std::u16string_view text) {
    std::string out;
    out.reserve(text.size());
    // Replacement goes by unit, so a surrogate pair becomes two question marks.
    for (WideChar c : text)
        out += c < 0x80 ? char(c) : '?';
    return out;
}
