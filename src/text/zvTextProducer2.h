// Texts as pictures: the vector text (lines of glyph outlines with their metrics), the one taken
// live from the vectorizer, the producer that lays the lines out and paints them, the layout
// helpers that tell the picture's size beforehand, and the default font and text records.
#pragma once

#include "base/zpTypes.h"
#include "base/zvStrings.h"
#include "imaging/zvColors.h"
#include "imaging/zvFontParams.h"
#include "imaging/zvGeometry.h"
#include "imaging/zvImage.h"
#include "text/zvRasterizerUtils.h"
#include "text/zvTextVectorizer.h"

#include <cstdint>
#include <functional>
#include <vector>

struct TTextParams {
    WideString FontName;
    uint8_t Style = 0;       // bits as in TFontParams
    uint8_t Alignment = 0;   // 0 left, 1 centre, 2 right
    int32_t LineSpacing = 0; // each gap between lines is line height x LineSpacing / 200
    TFColorA TextColor;
    double Scale = 0;
    double FrameScale = 0;
    float OffsetX = 0;
    float OffsetY = 0;
};

// Arial, no style, centred, no extra spacing, opaque white, scales 1.0, no offset.
TTextParams DefaultTextParams();
// Arial, 72 points, no style, black on opaque white.
TFontParams DefaultFontParams();
// The text of a new text object: one line "Text".
WideString DefaultText();

// One laid-out line in pixels at the glyphs' own size. A is the leftmost ink minus the smallest pen
// position, C the largest advance end minus the rightmost ink.
struct TLineMetrics {
    int32_t A = 0;
    int32_t B = 0;
    int32_t C = 0;
    int32_t Advance = 0;
    int32_t Ascent = 0;
    int32_t Descent = 0;
    int32_t Height = 0;
    int32_t Reserved[3] = {};
};

struct TGlyphMetrics {
    int32_t A = 0;
    int32_t B = 0;
    int32_t C = 0;
    int32_t Advance = 0;
    int32_t Ascent = 0;
    int32_t Descent = 0;
    int32_t Height = 0;
    int32_t Reserved[3] = {};
    int32_t Position = 0; // pen x within the line
};

// A glyph's metrics at its pen position.
TGlyphMetrics GlyphMetricsOf(const TGlyphInfo& info, int32_t position);

// The metrics of a line of these glyphs; a line without glyphs has the font's ascent and descent.
TLineMetrics ComputeLineMetrics(const std::vector<TGlyphMetrics>& glyphs, int32_t fontAscent, int32_t fontDescent);

class TVectorText : public TRefObject {
public:
    int32_t LineCount = 0;
    TVectorFontMetrics Metrics;

    virtual TLineMetrics GetLineMetrics(int32_t line) = 0;
    virtual int32_t GetGlyphCount(int32_t line) = 0;
    // Pixels at the glyph's size, origin at its pen position on the baseline.
    virtual void GetGlyphOutline(int32_t line, int32_t glyph, TPath& path) = 0;
    virtual TGlyphMetrics GetGlyphMetrics(int32_t line, int32_t glyph) = 0;
};

// Lines laid out and outlined live by the vectorizer.
class TSimpleVectorText : public TVectorText {
public:
    TRef<TVectorizer> Vectorizer;
    std::vector<TRef<TTextElementEx>> Elements; // one per line

    // Raises EAbort (after an assertion line) when no vectorizer is installed.
    void Create(const TFontParams& font, TStringList* lines);

    TLineMetrics GetLineMetrics(int32_t line) override;
    int32_t GetGlyphCount(int32_t line) override;
    void GetGlyphOutline(int32_t line, int32_t glyph, TPath& path) override;
    TGlyphMetrics GetGlyphMetrics(int32_t line, int32_t glyph) override;
};

[[nodiscard]] TRef<TSimpleVectorText> CreateSimpleVectorText(const TFontParams& font, TStringList* lines);

class TTextProducer;
using TTextProgress = std::function<void(TTextProducer* sender, bool& abort)>;

class TTextProducer : public TRefObject {
public:
    TVectorText* Text = nullptr;
    bool OwnsText = false;
    // Where the lines of the last picture lie, in its pixels: from each line's pen start to its
    // advance end, and from its baseline minus the font's ascent to the baseline plus the descent.
    TRectList LineRects;
    float LineSpacing = 0;
    uint8_t Alignment = 0; // 0 left, 1 centre, 2 right
    TTextProgress OnProgress;

    void Dispose() override;

    // Frees the previous text when owned; returns OwnsText.
    bool SetText(TVectorText* text, bool owns);
    [[nodiscard]] TRef<TImage> Produce(uint32_t textColor, uint32_t backColor, double scale);
    // An A8R8G8B8 picture of the text; an abort from OnProgress returns it as far as it was painted.
    [[nodiscard]] TRef<TImage> ProduceEx(uint32_t textColor, uint32_t backColor, double scale, bool underline,
                                         bool strikeOut, const TFloatPoint& offset, const WideString& imageName);

private:
    void PaintBar(float left, float top, float right, float bottom);
    bool PaintBackground(TDirectBitmap* bitmap, uint32_t backColor);
    bool Aborted();

    TRef<TRasterHelper> FPainter;
    float FGlyphOffsetX = 0;
    float FGlyphOffsetY = 0;
    float FGlyphScale = 0;
};

TFloatPoint GetVectorTextSize(TVectorText* text, double scale, float lineSpacing);
// The line boxes inside the picture ProduceEx makes, without its one-pixel margin.
TFloatRect GetVectorTextBounds(TVectorText* text, double scale, float lineSpacing);
double GetVectorTextLineHeight(TVectorText* text, double scale);
