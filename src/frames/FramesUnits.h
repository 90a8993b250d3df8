// The start-up order of the frame toolkit's units; they start after the application's.
#pragma once

#include "base/zpUnits.h"

std::span<const TUnit> FramesUnits();
