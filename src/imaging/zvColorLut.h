// Colour lookup images: 32 x 1024 R8G8B8 pixels holding 32 x 32 x 32 entries; the pixel in
// column k of row 32 i + j maps red k, green j, blue i (each 0..31).
#pragma once

#include "imaging/SysBitmap.h"

constexpr int32_t kLutSize = 32;
constexpr int32_t kLutWidth = kLutSize;
constexpr int32_t kLutHeight = kLutSize * kLutSize;

// The input level of lookup index x (0..31): 8x + x div 4, so 0 for 0 and 255 for 31.
uint8_t LutLevel(int32_t x);

// The curves table: 256 x 16 A8R8G8B8, row 0 the output of each input value per channel.
constexpr int32_t kCurvesWidth = 256;
constexpr int32_t kCurvesHeight = 16;

// True for a 24-bit bitmap of exactly 32 x 1024 pixels.
bool IsLutBitmap(const TSysBitmap* bitmap);
// Writes the identity lookup; the bitmap must be a lookup image.
void FillIdentityLut24(TSysBitmap* bitmap);
// Adds the identity to every byte modulo 256, turning a stored difference into a lookup.
void AddIdentityLut24(TSysBitmap* bitmap);
// The identity lookup into a 32-bit 32 x 1024 bitmap, alpha 255.
void FillIdentityLut32(TSysBitmap* bitmap);
// Row 0 of a 32-bit bitmap := (i, i, i, 255) in column i; every other row a copy of row 0.
void FillIdentityCurves(TSysBitmap* bitmap);
// A 32-bit 32 x 1024 lookup indexed by block = Y, row = U, column = V: the limited-range
// BT.601 conversion to RGB, each channel truncated and limited to 0..255.
void FillYuvToRgbLut(TSysBitmap* bitmap);
