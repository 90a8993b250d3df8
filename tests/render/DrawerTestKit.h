// A 3D drawer on the screen fixture's device, for tests that draw whole slides and transitions.
#pragma once

#include "render/DrawManager3D2.h"
#include "tests/render/Render3DTestKit.h"

namespace render3dtest {

class DrawerFixture : public ScreenFixture {
protected:
    T3DDrawer* Drawer = nullptr;

    void TearDown() override {
        Free(Drawer);
        ScreenFixture::TearDown();
    }
    // Opens the screen on OpenGL and the drawer on its device; the test is skipped when OpenGL
    // cannot start here (check IsSkipped()).
    void OpenDrawer(TRect bounds = {0, 0, 64, 48}) {
        Open(TD3DBackend::OpenGL, bounds);
        if (IsSkipped())
            return;
        Drawer = New<T3DDrawer>();
        Drawer->OnDraw = [](TDeviceDrawer*, TDrawItem*, int32_t) {};
        Drawer->InitDeviceObjects(Device);
    }
};

} // namespace render3dtest
