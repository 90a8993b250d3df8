// The start-up order of the application units.
#pragma once

#include "base/zpUnits.h"

std::span<const TUnit> AppUnits();
