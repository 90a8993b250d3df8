// Bilinear resampling between two pictures described by their rows, used to fit pictures to
// texture sizes. The horizontal weights are computed once per call and reused for every row.
#pragma once

#include "imaging/SysBitmap.h"

#include <cstdint>

struct TBitmapParams {
    int32_t Width = 0;
    int32_t Height = 0;
    int32_t BitsPerPixel = 0;
    TScanLines ScanLines; // top-down
};

// Index is the source column, Weight (0..256) the share of column Index + 1.
struct TBilinearWeight {
    uint16_t Index = 0;
    uint16_t Weight = 0;
};

struct TBilinearParams;
using TBilinearRow = void (*)(const TBilinearParams& params, uint8_t* dest, const uint8_t* source);

struct TBilinearParams {
    TBilinearRow Row = nullptr;
    TDynByteArray Work;
    std::vector<TBilinearWeight> Weights;
    int32_t SourceWidth = 0;
    int32_t DestWidth = 0;
};

void GetBitmapParams(TSysBitmap* bitmap, TBitmapParams& params);
// Allocates width x height pixels into buffer (negative sizes count as 0, bits below 1 as 1) and
// points the rows into it.
void AllocBitmapParams(int32_t width, int32_t height, int32_t bitsPerPixel, TBitmapParams& params,
                       TDynByteArray& buffer);
// Resamples the whole source onto the whole destination (25 to 32 bits a pixel each).
void BilinearResize(const TBitmapParams& dest, const TBitmapParams& source);
