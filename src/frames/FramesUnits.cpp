#include "frames/FramesUnits.h"

#include "frames/winControlStyles.h"
#include "frames/winMouseCursor.h"
#include "frames/winThemes2.h"
#include "frames/zvFrameControls.h"
#include "frames/zvStdFrameControls.h"

std::span<const TUnit> FramesUnits() {
    static const TUnit kUnits[] = {
        {"zvFrameControls", InitFrameControls, DoneFrameControls},
        {"winMouseCursor", InitMouseCursor, DoneMouseCursor},
        {"winThemes2", InitThemes2, DoneThemes2},
        {"zvStdFrameControls", InitStdFrameControls, nullptr},
        {"winControlStyles", InitWinControlStyles, DoneWinControlStyles},
    };
    return kUnits;
}
