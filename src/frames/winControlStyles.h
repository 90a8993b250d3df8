// The control styles taken from the system: a brush of a system colour, the styles loaded from
// the system's colours, font, resolution and scroll-bar metrics, and the scroll-bar sizes.
#pragma once

#include "frames/zvFrameControls.h"
#include "platform/winDef.h"

// Fills with a Windows system colour, opaque.
class TSysColorBrush : public TFrameBrush {
public:
    void Create(int32_t index);
    uint32_t GetColor() override;
    void Fill(TDrawSurface* surface, const TRect& rect) override;
    void FillClipped(TDrawSurface* surface, const TRect& rect, const TRect& clip) override;

private:
    int32_t FIndex = 0;
};

class TWinControlStyles : public TControlStyles {
public:
    // A brush of the button face, then the system's styles.
    void Create();
    void LoadSystemStyles();
};

// The scroll-bar metrics read by LoadSystemStyles.
extern win::POINT HScrollArrowSize; // x: width, y: height
extern win::POINT VScrollArrowSize;
extern int32_t VThumbHeight;
extern int32_t HThumbWidth;

// The system colour as ARGB with alpha 255.
uint32_t SysColorARGB(int32_t index);

// Replaces the plain global styles with the system-loaded ones.
void InitWinControlStyles();
void DoneWinControlStyles();
