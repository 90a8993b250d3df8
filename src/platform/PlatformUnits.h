// The start-up order of the platform units.
#pragma once

#include "zpUnits.h"

std::span<const TUnit> PlatformUnits();
