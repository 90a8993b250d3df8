// The start-up order of the imaging units, run after BaseUnits().
#pragma once

#include "base/zpUnits.h"

#include <span>

std::span<const TUnit> ImagingUnits();
