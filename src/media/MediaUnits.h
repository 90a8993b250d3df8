// The start-up order of the media units.
#pragma once

#include "base/zpUnits.h"

std::span<const TUnit> MediaUnits();
