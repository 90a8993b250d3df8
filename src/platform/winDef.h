// The basic types shared by the stand-in services: integer types, points, rectangles and the
// handles that more than one service hands out.
#pragma once

#include "base/zpTypes.h"

#include <cstdint>

namespace win {

using BOOL = int32_t;
using UINT = uint32_t;
using DWORD = uint32_t;
using WPARAM = uintptr_t;
using LPARAM = intptr_t;
using LRESULT = intptr_t;
using LONG_PTR = intptr_t;
using UINT_PTR = uintptr_t;
using ATOM = uint16_t;

struct HWND__;
using HWND = HWND__*;
struct HCURSOR__;
using HCURSOR = HCURSOR__*;
struct HICON__;
using HICON = HICON__*;
struct HBRUSH__;
using HBRUSH = HBRUSH__*;
struct HINSTANCE__;
using HINSTANCE = HINSTANCE__*;
struct TDeviceContext;
using HDC = TDeviceContext*;
// A monitor of the display model (see winDisplay.h).
using HMONITOR = uintptr_t;

struct POINT {
    int32_t x = 0;
    int32_t y = 0;
    friend bool operator==(const POINT&, const POINT&) = default;
};
using RECT = TRect;

} // namespace win
