// The UTF-8 conversions over any bytes: malformed input is only the assertion, a decoded text
// has the length the counter gives and reads back from its own encoding, and any UTF-16 units
// (lone surrogates included) survive an encode and decode.
#include "base/zpExceptions.h"
#include "base/zvUTF8.h"
#include "tests/fuzz/FuzzSupport.h"

#include <string_view>

namespace {

void CheckEncodeDecode(const WideString& text) {
    std::string bytes = WideToUTF8(text);
    FuzzCheck(int(bytes.size()) == Utf8Length(text, 1, int(text.size())), "the encoded length is as counted");
    FuzzCheck(UTF8ToWide(bytes) == text, "encoded units decode to themselves");
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    StartFuzzUnits({BaseUnits()});
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view bytes(reinterpret_cast<const char*>(data), size);
    try {
        WideString text = UTF8ToWide(bytes);
        FuzzCheck(int(text.size()) == UTF8CharCount(data, data + size), "the decoded length is as counted");
        CheckEncodeDecode(text);
    } catch (const EAbort&) {
    }

    WideString units(size / 2, u'\0');
    for (size_t i = 0; i < units.size(); ++i)
        units[i] = char16_t(data[2 * i] | data[2 * i + 1] << 8);
    CheckEncodeDecode(units);
    if (size >= 4) {
        uint32_t codePoint = uint32_t(data[0] | data[1] << 8 | data[2] << 16) & 0x1FFFFF;
        try {
            FuzzCheck(UTF8ToWide(WideToUTF8(CodePointToUtf16(codePoint))) == CodePointToUtf16(codePoint),
                      "a code point reads back");
        } catch (const EAbort&) {
            FuzzCheck(codePoint > 0x10FFFF, "only code points beyond U+10FFFF are refused");
        }
    }
    return 0;
}
