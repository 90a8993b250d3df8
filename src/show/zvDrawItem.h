// The camera of a slide's objects; the drawable item base and the drawer come from the draw
// manager, the projections between the screen plane and an object's plane from the geometry unit.
#pragma once

#include "imaging/zvGeometry.h"
#include "render/zvDrawManager2.h"

// The camera of a slide; z negative in front of the screen plane z = 0.
struct TViewRecord {
    TVector3 Camera;
};
