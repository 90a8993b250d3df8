/*
 * Lists the frame toolkit's units with their start and stop functions in start-up order; a null
 * stop function means there is none to call.
 */
#include "frames/FramesUnits.h"

#include "frames/winControlStyles.h"
#include "frames/winFrames.h"
#include "frames/winMouseCursor.h"
#include "frames/winThemes2.h"
#include "frames/zvFrameControls.h"
#include "frames/zvFrameThemes.h"
#include "frames/zvStdFrameControls.h"

std::span<const TUnit> FramesUnits() {
    // Static, because the returned span only refers to the array.
    static const TUnit kUnits[] = {
        {"zvFrameControls", InitFrameControls, DoneFrameControls},
        {"winMouseCursor", InitMouseCursor, DoneMouseCursor},
        {"winFrames", InitWinFrames, DoneWinFrames},
        {"zvFrameThemes", InitFrameThemes, nullptr},
        {"winThemes2", InitThemes2, DoneThemes2},
        {"zvStdFrameControls", InitStdFrameControls, nullptr},
        {"winControlStyles", InitWinControlStyles, DoneWinControlStyles},
    };
    return kUnits;
}
