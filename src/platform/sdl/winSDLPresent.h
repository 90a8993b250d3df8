// Presentation of the 3D device's frames into the SDL windows: a frame presented for a window
// (a top-level window or a child region of one) is drawn into its top-level SDL window on the
// GUI thread, at once when presented there, else at the GUI thread's next event pump.
#pragma once

#include "platform/winD3D9.h"

namespace win {

d3d::IPresentSink& SDLPresentSink();
// On the GUI thread: draws the frames presented from other threads since the last call.
void FlushPresentedFrames();

// Makes SDLPresentSink the sink of the OpenGL device backend.
void InitSDLPresent();

} // namespace win
