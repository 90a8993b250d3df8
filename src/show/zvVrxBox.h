// Boxes and frames: a rectangle of one colour or a two-colour gradient; a frame is a box that
// serves as a container of other objects.
#pragma once

#include "show/zvVrxObjects4.h"

constexpr uint8_t kBoxSolid = 0;
constexpr uint8_t kBoxHGradient = 1;
constexpr uint8_t kBoxVGradient = 2;
constexpr uint8_t kBoxTLBRGradient = 3;
constexpr uint8_t kBoxTRBLGradient = 4;

class TVrxBox : public TVrxObject {
public:
    void DrawSelf(TDeviceDrawer* drawer) override;
    void ReadProperties() override;

    // The fill of the current state: kind, both colours with their alphas, opacity.
    TQuadFill FillRecord();
    uint8_t FillMode() const { return FFillMode; }

private:
    uint8_t FFillMode = kBoxSolid;
    uint32_t FColor1 = 0xFF000000; // ARGB
    uint32_t FColor2 = 0xFF000000;
    bool FAntialiased = false;
    TQuadFill FLastFill;
};

class TVrxFrame : public TVrxBox {};
