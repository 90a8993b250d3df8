// Stand-in for the GDI calls that DIB sections and the screen unit make: device contexts (the
// display, and memory contexts over our own DIB sections), DIB sections with bottom-up or
// top-down rows, selection, plain copies between contexts and device capabilities of the display
// model. Drawing writes blue, green and red and leaves the fourth byte of 32-bit pixels at 0,
// as GDI does.
#pragma once

#include "platform/winDef.h"

#include <cstdint>
#include <vector>

namespace win {

using COLORREF = uint32_t;

constexpr uint32_t BI_RGB = 0;
constexpr uint32_t BI_RLE8 = 1;
constexpr uint32_t BI_RLE4 = 2;
constexpr uint32_t BI_BITFIELDS = 3;
constexpr uint32_t DIB_RGB_COLORS = 0;
constexpr uint32_t SRCCOPY = 0x00CC0020;
constexpr int32_t HORZRES = 8;
constexpr int32_t VERTRES = 10;
constexpr int32_t BITSPIXEL = 12;
constexpr int32_t LOGPIXELSX = 88;
constexpr int32_t LOGPIXELSY = 90;
constexpr int32_t VREFRESH = 116;
constexpr int32_t RGN_ERROR = 0;
constexpr int32_t NULLREGION = 1;
constexpr int32_t SIMPLEREGION = 2;
constexpr COLORREF CLR_INVALID = 0xFFFFFFFF;

#pragma pack(push, 2)
struct BITMAPINFOHEADER {
    uint32_t biSize = 0;
    int32_t biWidth = 0;
    int32_t biHeight = 0; // negative: top-down rows
    uint16_t biPlanes = 0;
    uint16_t biBitCount = 0;
    uint32_t biCompression = 0;
    uint32_t biSizeImage = 0;
    int32_t biXPelsPerMeter = 0;
    int32_t biYPelsPerMeter = 0;
    uint32_t biClrUsed = 0;
    uint32_t biClrImportant = 0;
};
#pragma pack(pop)

struct RGBQUAD {
    uint8_t rgbBlue = 0;
    uint8_t rgbGreen = 0;
    uint8_t rgbRed = 0;
    uint8_t rgbReserved = 0;
};

// The header followed by room for 256 colour-table entries (or the three BI_BITFIELDS masks).
struct BITMAPINFO {
    BITMAPINFOHEADER bmiHeader;
    RGBQUAD bmiColors[256];
};

static_assert(sizeof(BITMAPINFOHEADER) == 40 && sizeof(BITMAPINFO) == 1064);

struct TGdiBitmap;
using HBITMAP = TGdiBitmap*;

// The display context (nullptr window); released with ReleaseDC.
HDC GetDC(void* window);
int32_t ReleaseDC(void* window, HDC dc);
// A display context for the named driver ("DISPLAY"); freed with DeleteDC.
[[nodiscard]] HDC CreateDCA(const char* driver, const char* device, const char* output, const void* mode);
[[nodiscard]] HDC CreateCompatibleDC(HDC dc);
// A page context: a memory context over a white 24-bit page of its own, whose device
// capabilities answer the page's size and resolution; nullptr when the page cannot be had.
[[nodiscard]] HDC CreatePageDC(int32_t width, int32_t height, int32_t pixelsPerInch);
BOOL DeleteDC(HDC dc);
// nullptr when the header is not a 1-, 4-, 8-, 16-, 24- or 32-bit picture of allowed size or the
// memory cannot be had.
[[nodiscard]] HBITMAP CreateDIBSection(HDC dc, const BITMAPINFO* info, uint32_t usage, void** bits, void* section,
                                       uint32_t offset);
// A top-down bitmap at the display's depth (16 bits: 5-6-5).
[[nodiscard]] HBITMAP CreateCompatibleBitmap(HDC dc, int32_t width, int32_t height);
// Selects a bitmap into a memory context; returns the one selected before.
HBITMAP SelectObject(HDC dc, HBITMAP bitmap);
BOOL DeleteObject(HBITMAP bitmap);

COLORREF SetPixel(HDC dc, int32_t x, int32_t y, COLORREF color);
COLORREF GetPixel(HDC dc, int32_t x, int32_t y);
// Fills with a system or solid brush; 0 on failure.
int32_t FillRect(HDC dc, const RECT* rect, HBRUSH brush);
BOOL BitBlt(HDC dest, int32_t x, int32_t y, int32_t width, int32_t height, HDC source, int32_t sx, int32_t sy,
            uint32_t rop);
// 16-, 24- and 32-bit pixels, scaled to the nearest pixel; source coordinates from the picture's top-left.
// Returns the rows copied, 0 on failure.
int32_t StretchDIBits(HDC dest, int32_t x, int32_t y, int32_t width, int32_t height, int32_t sx, int32_t sy,
                      int32_t sourceWidth, int32_t sourceHeight, const void* bits, const BITMAPINFO* info,
                      uint32_t usage, uint32_t rop);

int32_t GetDeviceCaps(HDC dc, int32_t index);
BOOL GetDCOrgEx(HDC dc, POINT* origin);
// The selected bitmap's rectangle for a memory context, the screen for a display context.
int32_t GetClipBox(HDC dc, TRect* rect);

// Regions: sets of pixels kept in one canonical form, bands top to bottom of rectangles left to
// right, touching bands with equal spans merged.
struct TGdiRegion;
using HRGN = TGdiRegion*;

constexpr DWORD RDH_RECTANGLES = 1;

struct RGNDATAHEADER {
    DWORD dwSize = 0;
    DWORD iType = 0;
    DWORD nCount = 0;
    DWORD nRgnSize = 0;
    RECT rcBound;
};

// The header followed by nCount rectangles.
struct RGNDATA {
    RGNDATAHEADER rdh;
    char Buffer[1];
};

static_assert(sizeof(RGNDATAHEADER) == 32);

[[nodiscard]] HRGN CreateRectRgn(int32_t left, int32_t top, int32_t right, int32_t bottom);
[[nodiscard]] HRGN CreateRectRgnIndirect(const RECT* rect);
// The union of the data's rectangles; nullptr for a transform, a header other than 32 bytes of
// RDH_RECTANGLES, or fewer bytes than the rectangles need.
[[nodiscard]] HRGN ExtCreateRegion(const void* transform, DWORD count, const RGNDATA* data);
// Without data: the size needed. Else the header and the rectangles, answering count; 0 for no
// region or fewer bytes than needed.
DWORD GetRegionData(HRGN region, DWORD count, RGNDATA* data);
// NULLREGION, SIMPLEREGION or COMPLEXREGION; RGN_ERROR without region.
int32_t GetRgnBox(HRGN region, RECT* rect);
BOOL DeleteObject(HRGN region);
constexpr int32_t COMPLEXREGION = 3;

} // namespace win
