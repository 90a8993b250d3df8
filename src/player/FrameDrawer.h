// What the player calls on the 3D draw manager, beyond what show objects call (TDeviceDrawer):
// binding to the form's draw device, the state of its 3D screen, and the frame operations of
// the root item. The render library's draw manager reaches the player through an adapter.
#pragma once

#include "imaging/zvGeometry.h"
#include "render/Dev3DCore.h"
#include "show/zvDrawItem.h"

#include <cstdint>

class TVrxFilter;

class TFrameDrawer : public TDeviceDrawer {
public:
    // The draw controller owns its drawer alone.
    ~TFrameDrawer() override = default;

    // The 3D screen has a usable renderer.
    virtual bool IsRendererReady() = 0;
    // The 3D screen's rectangle.
    virtual TRect GetScreenRect() = 0;
    // The 3D screen's device-lost callback.
    virtual void SetOnDeviceLost(TNotifyEvent handler) = 0;

    virtual void BeginUnsharp() = 0;
    virtual void EndUnsharp(float amount) = 0;
    // Paints the area outside the clip rectangle (color 0xRRGGBB).
    virtual void FillOutsideClip(uint32_t color) = 0;
    using TDeviceDrawer::DrawTransition;
    virtual void DrawTransition(TDrawItem* outgoing, TDrawItem* incoming, TVrxFilter* transition) = 0;
    // After a frame: the transition's draw filter (made by the drawer) finishes its pass.
    virtual void AfterDrawFilter(TRefObject* drawFilter) = 0;
};
