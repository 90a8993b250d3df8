/*
 * Holds the screen's pixels per inch in one shared record, 96 by 96 until it is set, and scales
 * sizes by it.
 */
#include "app/winScreenResolution.h"

#include "platform/winGdi.h"

#include <cmath>

namespace {

TScreenResolution gResolution;

} // namespace

const TScreenResolution& ScreenResolution() {
    return gResolution;
}

void SetScreenResolution(const TScreenResolution& resolution) {
    gResolution = resolution;
}

// At 144 pixels per inch 7 becomes 10.5 and is rounded to 11; halves go away from zero, so -7
// gives -11.
int32_t ScaleByDpi(int32_t value) {
    return int32_t(std::lround(double(value) * gResolution.PixelsPerInchY / 96.0));
}

uint16_t ScaleByDpi16(uint16_t value) {
    return uint16_t(ScaleByDpi(value));
}

int32_t GetScreenDpi() {
    return gResolution.PixelsPerInchX;
}

void InitScreenResolution() {
    win::HDC screen = win::GetDC(nullptr);
    gResolution = {win::GetDeviceCaps(screen, win::LOGPIXELSX), win::GetDeviceCaps(screen, win::LOGPIXELSY)};
    win::ReleaseDC(nullptr, screen);
}
