#include "frames/FramesUnits.h"

#include "frames/zvFrameControls.h"

std::span<const TUnit> FramesUnits() {
    static const TUnit kUnits[] = {
        {"zvFrameControls", InitFrameControls, DoneFrameControls},
    };
    return kUnits;
}
