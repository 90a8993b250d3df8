// The bilinear tiled drawer: straight-alpha bilinear samples, edge tiles tested and clamped.
#pragma once

#include "imaging/SysAffineDrawer.h"

class TBilinearDrawer : public TImageDrawer {
public:
    void Prepare() override;
};
