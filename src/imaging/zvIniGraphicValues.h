// Readers of ini values that hold points, colours, rectangles and vectors. Each takes a possibly
// nil item and falls back to the caller's default.
#pragma once

#include "imaging/zvColors.h"
#include "imaging/zvGeometry.h"

#include <cstdint>

class TIniItem;

// Exactly two fields "x,y"; a field that does not read keeps the default's coordinate.
void ReadIniPoint(const TIniItem* item, const TPoint& defaultPoint, TPoint& point);
// A colour text without alpha; the default stands for the whole value when it does not read.
void ReadIniRGB(const TIniItem* item, TFColor& color, TFColor defaultColor);
uint32_t ReadIniColor(const TIniItem* item, uint32_t defaultColor);
// Exactly four fields "left,top,right,bottom".
void ReadIniFloatRect(const TIniItem* item, const TFloatRect& defaultRect, TFloatRect& rect);
// Exactly three fields "x,y,z".
void ReadIniVector(const TIniItem* item, const TVector3& defaultVector, TVector3& vector);
