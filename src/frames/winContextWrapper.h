// Keeps a font selected into a device context (the window surface's back buffer) for measuring
// and drawing text, with the font's colours applied; attachments to one context nest.
#pragma once

#include "base/SysObj2.h"
#include "imaging/zvFontParams.h"
#include "platform/winGdiFonts.h"
#include "text/zvTextElement.h"

#include <cstdint>

class TWinContextWrapper : public TRefObject {
public:
    // "Tahoma", 10 points, window text on window colours, at the screen's resolution.
    void Create();
    // Detaches completely and deletes the font.
    void Dispose() override;
    // A second context while attached is an assertion failure.
    void Attach(win::HDC dc);
    void Detach();
    void SetFont(const TFontParams& font);
    void GetFontMetrics(int32_t& ascent, int32_t& descent, int32_t& height);

    win::HDC DC() const { return FDC; }
    int32_t AttachCount() const { return FAttachCount; }
    const TFontParams& Font() const { return FFont; }

private:
    win::HDC FDC = nullptr;
    int32_t FAttachCount = 0;
    TFontParams FFont;
    win::HFONT FFontHandle = nullptr; // while attached: the context's previous font
    int32_t FResolutionX = 96;
    int32_t FResolutionY = 96;
};
