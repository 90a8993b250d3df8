// Colour lookup images: 32 x 1024 R8G8B8 pixels holding 32 x 32 x 32 entries; the pixel in
// column k of row 32 i + j maps red k, green j, blue i (each 0..31).
#pragma once

#include "imaging/SysBitmap.h"

constexpr int32_t kLutSize = 32;
constexpr int32_t kLutWidth = kLutSize;
constexpr int32_t kLutHeight = kLutSize * kLutSize;

// True for a 24-bit bitmap of exactly 32 x 1024 pixels.
bool IsLutBitmap(const TSysBitmap* bitmap);
// Writes the identity lookup; the bitmap must be a lookup image.
void FillIdentityLut24(TSysBitmap* bitmap);
// Adds the identity to every byte modulo 256, turning a stored difference into a lookup.
void AddIdentityLut24(TSysBitmap* bitmap);
