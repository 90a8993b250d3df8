// The frame settings of an image object (border, crop, fixed aspect, size and offset) and where
// its picture and border lie inside the object.
#pragma once

#include "base/zpTypes.h"
#include "imaging/zvGeometry.h"

#include <cstdint>

struct TBorderParams {
    uint8_t EnableBorder = 0;
    uint8_t EnableCrop = 0;
    uint8_t EnableAspect = 0;
    WideString Text;                   // not used by the layout
    float BorderWidth = 3.4f;          // percent of the picture height
    uint32_t BorderColor = 0xFFFFFFFF; // opaque white
    TFloatRect CropRect;               // cut from each side, percent of the picture size
    float Aspect = 0;                  // width / height; 0 is the object's own ratio
    float Size = 100;                  // percent of the fitted size
    TFloatPoint Offset;                // percent of the free room
};

// Every field but the text; floats compare exactly.
bool SameBorderParams(const TBorderParams& a, const TBorderParams& b);
// The border width and the picture's rectangle in an object of width x height; scale stretches
// the object horizontally while it is laid out (0.001 or less counts as 1). The rectangle is at
// least one pixel a side and inside the object.
void CalcBorderLayout(const TBorderParams& params, int32_t width, int32_t height, float& borderWidth,
                      TFloatRect& pictureRect, float scale);
