// The start-up order of the platform units.
#pragma once

#include "base/zpUnits.h"

std::span<const TUnit> PlatformUnits();
