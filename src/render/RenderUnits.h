// The start-up order of the rendering units, run after ImagingUnits().
#pragma once

#include "base/zpUnits.h"

#include <span>

std::span<const TUnit> RenderUnits();
