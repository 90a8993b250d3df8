// Filled parallelograms with smoothed edges: a white texture drawn through the screen's edge grid
// with a colour per corner.
#pragma once

#include "render/Dev3DApp2.h"

#include <array>

// The white texture of the box drawer.
class TBoxAntiTexture : public TCustomTexture {
public:
    TSysBitmap* Bitmap = nullptr; // not owned
    void FillLevel0(TSysBitmap* view, int32_t level) override;
};

class TBoxAntialiaser : public TRefObject {
public:
    TSysBitmap* Bitmap = nullptr;
    TBoxAntiTexture* Texture = nullptr;

    explicit TBoxAntialiaser(T3DScreen* screen);
    void Dispose() override;
    // The parallelogram origin + s x axisX + t x axisY for s, t in 0 .. 1, the edges in flags
    // smoothed, colours C0 to C3 from the top-left corner clockwise.
    void Draw(const TVector3& origin, const TVector3& axisX, uint32_t flags, const std::array<uint32_t, 4>& colors,
              const TVector3& axisY);
};
