// Filtered rescaling of 8-bit single-channel bitmaps in two separable passes: horizontally into a
// 16-bit buffer, then vertically, optionally through a 4096-entry contour table.
#pragma once

#include "base/zvMethodRef.h"
#include "imaging/SysBitmap.h"

#include <cstdint>
#include <span>

using TFilterFunction = float (*)(float x);

struct TResampleFilter {
    const char* Name;
    TFilterFunction Filter;
    float Support; // the half width
};

// "Box", "Triangle", "Hermite", "Bell", "B-Spline", "Lanczos3", "Mitchell".
std::span<const TResampleFilter> ResampleFilters();
float BoxFilter(float x);
float TriangleFilter(float x);
float HermiteFilter(float x);
float BellFilter(float x);
float BSplineFilter(float x);
float Lanczos3Filter(float x);
float MitchellFilter(float x);

// progress(sender, stop): setting stop ends the resampling; the destination keeps what was written.
using TResampleProgress = TMethodRef<TRefObject*, bool&>;

// Rescales source into destination, which keeps its size, by scale (destination over source
// coordinates) in both directions. Both bitmaps hold 1 byte per pixel (an assertion otherwise); a
// source under 2 pixels a side raises "Source bitmap too small". Sources are mirrored at their
// edges, and a filter reaching further than one reflection stops at the edge pixel.
void Resample(TSysBitmap* source, TSysBitmap* destination, TFilterFunction filter, float support, float scale,
              TRefObject* sender, std::span<const uint8_t> contourTable, TResampleProgress progress);
