// The start-up order of the imaging units, run after BaseUnits().
#pragma once

#include "zpUnits.h"

#include <span>

std::span<const TUnit> ImagingUnits();
