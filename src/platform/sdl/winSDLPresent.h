// Presentation into the SDL windows: a 3D device frame presented for a window (a top-level window
// or a child region of one) is drawn into its top-level SDL window on the GUI thread, at once when
// presented there, else at the GUI thread's next event pump; the pixels of windows' paints are
// drawn when a paint ends.
#pragma once

#include "platform/winD3D9.h"

namespace win {

d3d::IPresentSink& SDLPresentSink();
// On the GUI thread: draws the frames presented from other threads since the last call.
void FlushPresentedFrames();
// On the GUI thread: shows what the window's paints drew (GetWindowPixels) in its SDL window.
void PresentWindowPixels(HWND topLevel);

// Makes SDLPresentSink the sink of the OpenGL device backend.
void InitSDLPresent();

} // namespace win
