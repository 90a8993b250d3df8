// The start-up order of the show units, run after the units of the libraries below them.
#pragma once

#include "base/zpUnits.h"

#include <span>

std::span<const TUnit> ShowUnits();
