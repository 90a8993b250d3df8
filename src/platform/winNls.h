// Keyboard layouts and locales: the layout in use (a language id in its low word) and the ANSI
// code page of a language, as the key translation of the window code asks for them.
#pragma once

#include "platform/winUser.h"

namespace win {

struct HKL__;
using HKL = HKL__*;
using LCID = DWORD;
using LCTYPE = DWORD;

constexpr LCTYPE LOCALE_IDEFAULTANSICODEPAGE = 0x1004;

// The layout of the process (US English until another is activated); the thread is ignored.
HKL GetKeyboardLayout(DWORD thread);
// Makes the layout the process's own and answers the previous one; flags are ignored.
HKL ActivateKeyboardLayout(HKL layout, UINT flags);
// The ANSI code page of the language as decimal digits in a zero-terminated buffer; the
// characters written with the terminator, 0 for an unknown language or a short buffer.
int GetLocaleInfoA(LCID locale, LCTYPE type, char* buffer, int size);
// The system's ANSI code page: Windows-1252.
UINT GetACP();

} // namespace win
