// The start-up order of the SDL backend's units, run after PlatformUnits().
#pragma once

#include "base/zpUnits.h"

std::span<const TUnit> SDLUnits();
