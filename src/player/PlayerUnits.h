// The start-up order of the player units.
#pragma once

#include "base/zpUnits.h"

std::span<const TUnit> PlayerUnits();
