// The glyph identity and metrics records, and the text element that exposes its glyphs.
#pragma once

#include "text/zvTextElement.h"

struct TGlyphID {
    WideString FontKey; // face name, ":", the style list of the run's font (empty for regular)
    int32_t Glyph = 0;  // glyph index within the font
    float Size = 0;     // points
};

struct TGlyphInfo {
    TGlyphID ID;
    int32_t A = 0; // without ABC widths from the font, B is the advance and A and C are 0
    int32_t B = 0;
    int32_t C = 0;
    int32_t Advance = 0; // A + B + C
    int32_t Ascent = 0;
    int32_t Descent = 0;
    int32_t Height = 0; // Ascent + Descent
    int32_t Reserved[3] = {};
    int32_t Position = 0; // pen x: the sum of the advances of the glyphs before it
};

class TTextElementEx : public TTextElement {
public:
    using TTextElement::TTextElement;

    virtual int32_t GetGlyphCount() = 0;
    virtual TGlyphInfo GetGlyphInfo(int32_t glyph) = 0;
};
