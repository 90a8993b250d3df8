#include "frames/FramesUnits.h"

#include "frames/winMouseCursor.h"
#include "frames/zvFrameControls.h"

std::span<const TUnit> FramesUnits() {
    static const TUnit kUnits[] = {
        {"zvFrameControls", InitFrameControls, DoneFrameControls},
        {"winMouseCursor", InitMouseCursor, DoneMouseCursor},
    };
    return kUnits;
}
