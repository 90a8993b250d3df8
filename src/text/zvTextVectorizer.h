// The outline provider of outline text and the factory hook through which every user makes one.
#pragma once

#include "text/zvRasterizerTypes.h"
#include "text/zvTextElementEx.h"

class TVectorizer : public TRefObject {
public:
    // One line laid out with per-character font fallback.
    [[nodiscard]] virtual TRef<TTextElementEx> CreateTextElement(const TFontParams& font, const WideString& text) = 0;
    // Pixels at the glyph's size, baseline at y = 0, y downward.
    virtual bool GetGlyphOutline(const TGlyphInfo& info, TPath& path) = 0;
    virtual TVectorFontMetrics GetFontMetrics(const TFontParams& font) = 0;
    virtual bool IsOutlineFont(const TFontParams& font) = 0;
};

using TVectorizerFactory = TRef<TVectorizer> (*)();

// A new vectorizer from the installed factory; empty when none is installed.
[[nodiscard]] TRef<TVectorizer> CreateVectorizer();
// Installs a factory (nullptr restores the default, which makes none) and returns the previous one.
TVectorizerFactory SetVectorizerFactory(TVectorizerFactory factory);

void InitTextVectorizer();
void DoneTextVectorizer();
