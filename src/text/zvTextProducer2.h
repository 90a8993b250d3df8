// The parameters of a text object, as its "Text: " key carries them.
#pragma once

#include "base/zpTypes.h"
#include "imaging/zvColors.h"

#include <cstdint>

struct TTextParams {
    WideString FontName;
    uint8_t Style = 0;       // bits as in TFontParams
    uint8_t Alignment = 0;   // 0 left, 1 centre, 2 right
    int32_t LineSpacing = 0; // each gap between lines is line height x LineSpacing / 200
    TFColorA TextColor;
    double Scale = 0;
    double FrameScale = 0;
    float OffsetX = 0;
    float OffsetY = 0;
};

// Arial, no style, centred, no extra spacing, opaque white, scales 1.0, no offset.
TTextParams DefaultTextParams();
