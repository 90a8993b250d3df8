/*
 * Keeps one keyboard layout for the whole process in an atomic and finds a language's ANSI code
 * page in a small table. GetLocaleInfoA answers only that one question and writes the number as
 * text.
 */
#include "platform/winNls.h"

#include "base/winError.h"

#include <atomic>
#include <charconv>

namespace win {

namespace {

constexpr uintptr_t kUSEnglish = 0x04090409;

std::atomic<uintptr_t> gLayout{kUSEnglish};

struct TLanguagePage {
    uint16_t Language; // a primary language, or a full language id where its sublanguage decides
    uint16_t CodePage;
};

// The languages whose ANSI code page is not Windows-1252; full ids come before their primary language.
constexpr TLanguagePage kPages[] = {
    {0x0C1A, 1251}, {0x1C1A, 1251}, {0x0404, 950}, {0x0C04, 950}, {0x1404, 950}, {0x01, 1256}, {0x02, 1251},
    {0x04, 936},    {0x05, 1250},   {0x08, 1253},  {0x0D, 1255},  {0x0E, 1250},  {0x11, 932},  {0x12, 949},
    {0x15, 1250},   {0x18, 1250},   {0x19, 1251},  {0x1A, 1250},  {0x1B, 1250},  {0x1C, 1250}, {0x1E, 874},
    {0x1F, 1254},   {0x20, 1256},   {0x22, 1251},  {0x23, 1251},  {0x24, 1250},  {0x25, 1257}, {0x26, 1257},
    {0x27, 1257},   {0x29, 1256},   {0x2A, 1258},  {0x2F, 1251},  {0x3F, 1251},  {0x44, 1251},
};

// Tries the full id and its low ten bits, the primary language, against each row, so row order
// decides: 0x0C1A meets its own row and gives 1251, while 0x041A falls through to 0x1A and gives
// 1250.
uint16_t CodePageOf(uint16_t language) {
    for (const TLanguagePage& page : kPages)
        if (page.Language == language || page.Language == (language & 0x3FF))
            return page.CodePage;
    return 1252;
}

} // namespace

HKL GetKeyboardLayout(DWORD) {
    return reinterpret_cast<HKL>(gLayout.load());
}

HKL ActivateKeyboardLayout(HKL layout, UINT) {
    return reinterpret_cast<HKL>(gLayout.exchange(reinterpret_cast<uintptr_t>(layout)));
}

int GetLocaleInfoA(LCID locale, LCTYPE type, char* buffer, int size) {
    uint16_t language = uint16_t(locale & 0xFFFF);
    // A locale without a primary language is refused instead of getting the 1252 of unlisted
    // languages.
    if (type != LOCALE_IDEFAULTANSICODEPAGE || (language & 0x3FF) == 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    char digits[8];
    auto [end, error] = std::to_chars(digits, digits + sizeof digits, CodePageOf(language));
    int length = int(end - digits);
    // The terminator needs room too: "1252" has length 4, so a size of 4 fails and 5 is enough,
    // with 5 returned.
    if (!buffer || size <= length) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    std::copy(digits, end, buffer);
    buffer[length] = '\0';
    return length + 1;
}

UINT GetACP() {
    return 1252;
}

} // namespace win
