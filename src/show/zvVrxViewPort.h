// Viewports: a group of objects seen through a mask. The viewport's content child holds what is
// shown, its stencil child the shapes whose coverage lets the content through; the drawer
// composes the two, drawing both children itself.
#pragma once

#include "show/zvVrxObjects4.h"

class TVrxMaskStencil;
class TVrxMaskContent;

class TVrxViewPort : public TVrxObject {
public:
    void Draw(TDeviceDrawer* drawer) override;
    // Asks the drawer to compose the stencil and the content found by Draw.
    void DrawSelf(TDeviceDrawer* drawer) override;
    void ReadProperties() override;
    void SetDefaults() override { SetSize(1, 1); }

    TVrxMaskStencil* Stencil() const { return FStencil; }
    TVrxMaskContent* Content() const { return FContent; }

private:
    int32_t FTilePattern = 0; // no pattern
    TVrxMaskStencil* FStencil = nullptr;
    TVrxMaskContent* FContent = nullptr;
};

// The two mask children take their parent's size and are click-through unless told otherwise.
class TVrxMaskPart : public TVrxObject {
public:
    void ReadProperties() override;
};

class TVrxMaskStencil : public TVrxMaskPart {};
class TVrxMaskContent : public TVrxMaskPart {};

// Viewports, stencils and contents; other kinds go to the factory installed before.
TVrxObject* CreateViewportObject(uint8_t kind, TVrxObject* parent, TVrxObjectProps* props);

// Chains the viewport factory in front of the factory in use.
void InitVrxViewPort();
void DoneVrxViewPort();
