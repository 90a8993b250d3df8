// Conversions between rectangle lists and regions.
#pragma once

#include "imaging/zvGeometry.h"
#include "platform/winGdi.h"

// Appends the region's rectangles to the list and gives out its bounds; false when the region has
// no data or cannot be read.
bool RegionToRectList(win::HRGN region, TRect& bounds, TRectList& list);
// A region of the listed rectangles with the given bounds in its header; nullptr for an empty list.
[[nodiscard]] win::HRGN RectListToRegion(const TRectList& list, const TRect& bounds);
