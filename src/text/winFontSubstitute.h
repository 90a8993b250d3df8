// Font substitution: a line is split into runs so that every run is drawn with a face that has
// glyphs for its characters: the requested font first, then a fixed chain of fallback faces sized
// to the requested font's ascent, then any installed face that has the character (found by its
// character set), and an invisible run where nothing covers the characters, logged once a text.
//
// A fallback face gets the largest size whose ascent does not exceed the line font's ascent, so
// its glyphs stay inside the line. Chain names resolve through fontconfig; where the named faces
// are not installed they collapse onto the same substitute face, and the chain then tries it once
// per name.
#pragma once

#include "base/zvBitUtils.h"
#include "imaging/zvFontParams.h"
#include "platform/winGdiFonts.h"
#include "text/zvTextElement.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string_view>
#include <unordered_map>
#include <vector>

// What the replacer asks of the installed fonts; the GDI service serves the player, tests give fakes.
class TFontService {
public:
    virtual ~TFontService() = default;
    // False when the face has no metrics (it then gets no item).
    virtual bool GetMetrics(const TFontParams& font, win::TEXTMETRICW& metrics) = 0;
    virtual void GetCoverage(const TFontParams& font, TBitSet* set) = 0;
    // The glyph each character is shown with; false on failure.
    virtual bool GetGlyphs(const TFontParams& font, std::u16string_view text, std::vector<uint16_t>& glyphs) = 0;
    // The visual position of each character; false on failure.
    virtual bool GetVisualOrder(const TFontParams& font, std::u16string_view text, std::vector<uint32_t>& order) = 0;
    // The name of an installed face of the font's style that has the character; empty when none.
    virtual WideString FaceWithCharacter(const TFontParams&, char32_t) { return {}; }
};

// Over the font layer, with the coverage query of the text API.
[[nodiscard]] std::unique_ptr<TFontService> CreateGdiFontService();

class TFontItem : public TRefObject {
public:
    uint8_t FixedPitch = 0;    // GDI's TMPF_FIXED_PITCH bit: set for proportional faces
    TRef<TBitSet> Coverage[4]; // by the Bold and Italic bits of the style
    TFontParams Font;
    uint16_t DefaultChar = 0;
    uint16_t DefaultGlyph = 0;
    bool Prepared = false;
    // The last fitting: the requested ascent, size and style, and the size found.
    int32_t FittedAscent = -1;
    float FittedRequestSize = 0;
    uint8_t FittedStyle = 0;
    double FittedSize = 0;
};

// Called with the 1-based first character and count of each run; answers whether it takes a run
// that has a font (one without a font is always taken).
using TRunSink = std::function<bool(int32_t first, int32_t count, const TFontParams& font, bool hasFont)>;

class TFontReplacer : public TRefObject {
public:
    // The chain faces at 10 points, regular style, in order.
    static const std::vector<WideString>& ChainNames();

    explicit TFontReplacer(std::unique_ptr<TFontService> service, int32_t dpi);

    void SplitRuns(std::u16string_view text, int32_t first, int32_t count, const TFontParams& font,
                   const TRunSink& sink);
    TFontItem* AddFont(const TFontParams& font, bool addToChain);
    TFontItem* FindItem(const TFontParams& font);
    // Leading characters from position (1-based) that the face shows.
    int32_t Covers(TFontItem* item, uint8_t style, std::u16string_view text, int32_t position, int32_t count);
    // The largest size of the item's face (searched from size + 10 points) whose ascent is at most ascent.
    double FitSize(TFontItem* item, int32_t ascent, float size, uint8_t style);

private:
    TFontItem* NewItem(const TFontParams& font, bool addToChain);
    void PrepareItem(TFontItem* item);
    void BuildChain();
    int32_t NextInChain(int32_t index, uint8_t fixedPitch) const;
    TFontItem* NextCandidate(TFontItem* item, TFontItem* own) const;
    int32_t CoveredRun(TFontItem* item, uint8_t style, std::u16string_view text, int32_t a, int32_t b, bool covered);
    void Assign(std::u16string_view text, int32_t a, int32_t b, const TFontParams& font, TFontItem* own,
                TFontItem* item, const TRunSink& sink);
    void AssignBeyondChain(std::u16string_view text, int32_t a, int32_t b, const TFontParams& font,
                           const TRunSink& sink);
    TFontItem* FaceWithCharacter(std::u16string_view text, int32_t position, const TFontParams& font);
    bool Emit(int32_t a, int32_t count, const TFontParams& font, TFontItem* item, const TRunSink& sink);
    int32_t AscentAt(TFontItem* item, int32_t pixels, uint8_t style);

    std::unique_ptr<TFontService> FService;
    std::recursive_mutex FLock;
    std::unordered_map<WideString, TRef<TFontItem>> FItems; // by folded face name
    std::vector<TFontItem*> FChain;
    bool FChainBuilt = false;
    std::vector<TFontItem*> FCharsetFaces; // found beyond the chain, tried first next time
    bool FMissingLogged = false;           // for the text being split
    int32_t FDpi = 96;
};

// Characters from position (1-based) forming one cluster: the character and its combining marks,
// not reaching end.
int32_t ClusterLength(std::u16string_view text, int32_t position, int32_t end);

TFontReplacer* FontReplacer();

void InitFontSubstitute();
void DoneFontSubstitute();
