// Small helpers shared by the imaging tests: bitmaps filled from pixel lists and assertion checks.
#pragma once

#include "base/zpExceptions.h"
#include "imaging/SysBitmap.h"
#include "tests/common/DebugCapture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

// Runs fn, expects the silent abort of a failed assertion whose line holds text.
template <class F> void ExpectAssertion(F fn, const std::string& text) {
    DebugCapture capture;
    EXPECT_THROW(fn(), EAbort);
    auto lines = capture.lines();
    ASSERT_FALSE(lines.empty());
    EXPECT_NE(lines.back().find(text), std::string::npos) << lines.back();
}

inline TRef<TSysBitmap> MakeSys(int32_t w, int32_t h, TCommonPixelFormat* format) {
    return TRef<TSysBitmap>(CreateSysBitmap(w, h, format));
}

// A bitmap of pixels P whose pixel (x, y) is f(x, y).
template <class P, class F> TRef<TSysBitmap> MakeSysOf(int32_t w, int32_t h, TCommonPixelFormat* format, F f) {
    TRef<TSysBitmap> b = MakeSys(w, h, format);
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x)
            reinterpret_cast<P*>(b->Line(y))[x] = f(x, y);
    return b;
}

template <class F> TRef<TSysBitmap> MakeSys32(int32_t w, int32_t h, F f) {
    return MakeSysOf<TFColorA>(w, h, PixelFormatA8R8G8B8, f);
}

template <class F> TRef<TSysBitmap> MakeSys24(int32_t w, int32_t h, F f) {
    return MakeSysOf<TFColor>(w, h, PixelFormatR8G8B8, f);
}

inline uint32_t Pixel32(TSysBitmap* b, int32_t x, int32_t y) {
    TFColorA p = b->Line32(y)[x];
    return uint32_t(p.A) << 24 | uint32_t(p.R) << 16 | uint32_t(p.G) << 8 | p.B;
}

inline TFColorA ColorA(uint32_t c) {
    return {uint8_t(c), uint8_t(c >> 8), uint8_t(c >> 16), uint8_t(c >> 24)};
}
