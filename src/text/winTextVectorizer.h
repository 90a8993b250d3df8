// TWinVectorizer: the outline provider over the installed fonts. Lines are laid out by the GDI text
// element; glyph outlines come from GetGlyphOutlineW, unhinted, y downward, fitted into the
// glyph's ABC ink box. One screen device context, under one lock, serves every outline and metric.
#pragma once

#include "text/zvTextVectorizer.h"

class TWinVectorizer : public TVectorizer {
public:
    TRef<TTextElementEx> CreateTextElement(const TFontParams& font, const WideString& text) override;
    // An empty path when the glyph has no outline or the font layer refuses it.
    bool GetGlyphOutline(const TGlyphInfo& info, TPath& path) override;
    TVectorFontMetrics GetFontMetrics(const TFontParams& font) override;
    bool IsOutlineFont(const TFontParams& font) override;
};

// Face name and style bits of a font key "face:Bold, Italic".
void ParseFontKey(std::u16string_view key, WideString& face, uint8_t& style);
// The polygons of a GetGlyphOutlineW buffer as path points (16.16 coordinates), without closes.
void ConvertGlyphOutline(const uint8_t* buffer, uint32_t size, TPath& path);
// Moves and narrows the outline's x so that its ink lies within A .. A + B.
void FitInk(TPath& path, int32_t a, int32_t b);

void InitTextVectorizerWin();
void DoneTextVectorizerWin();
