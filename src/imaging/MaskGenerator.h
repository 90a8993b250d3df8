// Preset mask pictures: a rounded rectangle or an ellipse in white on black with a soft edge,
// named by the "PresetedMask:" key that the slide host resolves through the image cache.
#pragma once

#include "imaging/zvImage.h"

#include <cstdint>
#include <functional>

constexpr uint8_t kMaskRoundRect = 0;
constexpr uint8_t kMaskEllipse = 1;

struct TMaskParams {
    uint8_t Kind = kMaskRoundRect;
    float Feather = 0; // percent
    float Radius = 0;  // percent
    int32_t Width = 0;
    int32_t Height = 0;
};

WideString MakeMaskKey(const TMaskParams& params);
// Unreadable pieces give a 512 x 512 rounded rectangle without feather or radius; sides are kept
// within the picture size cap.
void ParseMaskKey(std::u16string_view key, TMaskParams& params);

class TMaskGenerator : public TRefObject {
public:
    // Asked after every row; true stops the rendering and leaves the remaining rows unset.
    std::function<bool()> OnStop;

    // An "R8G8B8" picture named by the key; another kind is an assertion failure.
    [[nodiscard]] TImage* RenderMask(const TMaskParams& params);
};

// The grey level of a pixel at distance d from the centre of a shape of radius r with a soft edge
// of width f: white inside, an ease-in-out fall across the edge, black outside. Without an edge
// (f 0) the radius itself is inside.
uint8_t MaskPixel(float f, float r, float d);
