// The camera of a slide's objects; the drawable item base, the drawer and the projections
// between the screen plane and an object's plane come from render.
#pragma once

#include "imaging/zvGeometry.h"
#include "render/Dev3DApp2.h" // ScreenPointToPlane, ProjectToScreenPlane
#include "render/zvDrawManager2.h"

// The camera of a slide; z negative in front of the screen plane z = 0.
struct TViewRecord {
    TVector3 Camera;
};
