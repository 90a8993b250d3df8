// Presentation into the SDL windows: what a window shows (GetWindowPixels: its paints and the 3D
// device frames presented for it or its children) is drawn into its SDL window on the GUI thread
// when a paint ends, when a frame is presented (at once on the GUI thread, else at the GUI
// thread's next event pump) and whenever the native window needs its pixels again.
#pragma once

#include "platform/winD3D9.h"

namespace win {

d3d::IPresentSink& SDLPresentSink();
// On the GUI thread: draws the frames presented from other threads since the last call.
void FlushPresentedFrames();
// On the GUI thread: shows what the window shows (GetWindowPixels) in its SDL window.
void PresentWindowPixels(HWND topLevel);

// Makes SDLPresentSink the sink of the OpenGL device backend.
void InitSDLPresent();

} // namespace win
