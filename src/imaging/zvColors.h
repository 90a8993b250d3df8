// The colour vocabulary of the system: the 32-bit colour A<<24 | R<<16 | G<<8 | B (in memory blue,
// green, red, alpha), the 3- and 4-byte pixel records, Windows COLORREFs (0x00BBGGRR), colour
// texts, single-colour arithmetic and the hue-saturation-lightness model on a 0..255 scale.
#pragma once

#include "base/zpTypes.h"
#include "base/zvByteString.h"

#include <cstdint>
#include <vector>

class TRefObject;
class TSysBitmap;

#pragma pack(push, 1)
// One 3-byte pixel, bytes in memory order blue, green, red.
struct TFColor {
    uint8_t B = 0;
    uint8_t G = 0;
    uint8_t R = 0;
    friend bool operator==(const TFColor&, const TFColor&) = default;
};
#pragma pack(pop)

// One 4-byte pixel, bytes blue, green, red, alpha; its little-endian value is the 32-bit colour.
struct TFColorA {
    uint8_t B = 0;
    uint8_t G = 0;
    uint8_t R = 0;
    uint8_t A = 0;
    friend bool operator==(const TFColorA&, const TFColorA&) = default;
};

static_assert(sizeof(TFColor) == 3 && sizeof(TFColorA) == 4);

using TFColorLine = std::vector<TFColor>;
using TFColorALine = std::vector<TFColorA>;

// The colour the helpers fall back to: black with alpha 0.
constexpr uint32_t kDefaultColor = 0;

TFColor MakeFColor(uint8_t r, uint8_t g, uint8_t b);
uint32_t MakeARGB(uint8_t r, uint8_t g, uint8_t b, uint8_t a);
uint32_t FColorToARGB(uint8_t alpha, TFColor color);
uint32_t ColorWithoutAlpha(uint32_t color);
// Swaps red and blue and drops alpha; turns a COLORREF back into a colour without alpha as well.
uint32_t ColorToColorRef(uint32_t color);
TFColor ColorRefToFColor(uint32_t colorRef);
uint32_t ColorRefToARGB(uint32_t colorRef, uint8_t alpha);

uint32_t AverageColor(uint32_t a, uint32_t b);
// Per byte a + (b - a) * f / 256 for f in 0..256.
uint32_t LerpColor(uint32_t a, uint32_t b, int32_t f);
// Composites a straight colour onto a straight 4-byte pixel in place. Onto an opaque pixel each
// channel gains alpha x (colour - pixel) shifted right by 8, which rounds toward minus infinity.
void BlendColorOnto(TFColorA* pixel, uint32_t color);

bool SameRGB(uint32_t a, uint32_t b);
// With anyTransparentEqual, two colours of alpha 0 are equal whatever their channels.
bool SameColor(uint32_t a, uint32_t b, bool anyTransparentEqual);

// Colour text: "#RRGGBB" or a decimal COLORREF, optionally followed by "," and an alpha in either
// notation; or three or four decimal fields R, G, B, A. Anything else gives defaultColor.
uint32_t ParseColor(const TByteString& text, uint32_t defaultColor);
uint32_t TextToColor(const TByteString& text);
uint32_t WideTextToColor(const WideString& text);

void RGBToHSL(int32_t& r, int32_t& g, int32_t& b);
void HSLToRGB(int32_t& h, int32_t& s, int32_t& l);
// Shifts hue (degrees), saturation and lightness (percent) of the pixels of a straight
// "A8R8G8B8" bitmap inside the rectangle (clipped to the bitmap); other formats are left alone.
// The load callback is asked with data after each row and stops the loop when it answers false.
void AdjustHSL(TSysBitmap* bitmap, const TRect& rect, TRefObject* data, int32_t hueDegrees, int32_t saturationPercent,
               int32_t lightnessPercent);
