// The creation hooks of the standard frame controls and the caption text filter. The themed
// control units install the real factories; until then each hook raises the assertion report.
#pragma once

#include "base/zpTypes.h"

class TDrawFrame;
class TFrameControl;
class TControlStyles;

// Copies the text without its ampersands; the character after a removed one stays, so "&&"
// leaves one.
void StripAmpersands(const WideString& text, WideString& result);

using TCaptionTextFilter = void (*)(const WideString& text, WideString& result);
using TAllocFrameControl = TFrameControl* (*)(TDrawFrame* frame, TControlStyles* styles);

extern TCaptionTextFilter CaptionTextFilter;
extern TAllocFrameControl AllocFrameButton;
extern TAllocFrameControl AllocFrameScrollBar;
extern TAllocFrameControl _AllocFrameCheckBox;
extern TAllocFrameControl _AllocFrameRadioButton;
extern TAllocFrameControl _AllocFrameSpeedButton;
extern TAllocFrameControl _AllocFrameProgressBar;

void InitStdFrameControls();
