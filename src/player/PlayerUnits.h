// The start-up order of the player units.
#pragma once

#include "base/zpUnits.h"

std::span<const TUnit> PlayerUnits();
// Every library's units in the order the program starts them.
std::span<const std::span<const TUnit>> ProgramUnits();
