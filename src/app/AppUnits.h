// The start-up order of the application units.
#pragma once

#include "zpUnits.h"

std::span<const TUnit> AppUnits();
