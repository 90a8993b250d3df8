// The screen resolution that sizes the dialogs: read once from the screen when the unit starts.
#pragma once

#include <cstdint>

struct TScreenResolution {
    int32_t PixelsPerInchX = 96;
    int32_t PixelsPerInchY = 96;
};

const TScreenResolution& ScreenResolution();
// For tests: the resolution the dialogs are sized for from now on.
void SetScreenResolution(const TScreenResolution& resolution);

// value x vertical pixels per inch / 96, rounded to nearest.
int32_t ScaleByDpi(int32_t value);
uint16_t ScaleByDpi16(uint16_t value);
// The horizontal pixels per inch.
int32_t GetScreenDpi();

void InitScreenResolution();
