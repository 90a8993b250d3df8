// The start-up order of the text units, run after ImagingUnits().
#pragma once

#include "base/zpUnits.h"

#include <span>

std::span<const TUnit> TextUnits();
