/*
 * Splits text into runs and finds each a face that can show it. SplitRuns cuts the range where the
 * visual order jumps forward; Assign tries the requested face, hands uncovered stretches to the
 * next face of the fallback chain by recursion, and at the chain's end to AssignBeyondChain, which
 * asks the font service for a face. Runs go to the caller's sink, which may refuse a shown run and
 * so send it on. Positions are 1-based and count UTF-16 units. FLock guards the shared items and
 * is taken again by nested calls, so it must be recursive.
 */
#include "text/winFontSubstitute.h"

#include "base/zpAssertions.h"
#include "base/zvLog.h"
#include "text/winFontUtils.h"
#include "text/winTextAPI.h"
#include "text/zvUnicodeCharInfo.h"
#include "text/zvWideStringUtils.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {

TFontReplacer* gReplacer = nullptr;

constexpr int32_t kLargestFittedPixels = 256;

class TGdiFontService : public TFontService {
public:
    bool GetMetrics(const TFontParams& font, win::TEXTMETRICW& metrics) override {
        const TFontDC dc(font);
        return dc.HasFont() && win::GetTextMetricsW(dc.DC(), &metrics);
    }
    void GetCoverage(const TFontParams& font, TBitSet* set) override { GetFontCoverage(font, set); }
    bool GetGlyphs(const TFontParams& font, std::u16string_view text, std::vector<uint16_t>& glyphs) override {
        std::vector<uint32_t> order;
        std::vector<char16_t> shaped;
        if (!Place(font, text, order, &shaped))
            return false;
        // The order array holds the visual place of each character, so glyphs come back one per
        // character in text order: with the order 1, 0 the first character gets the second glyph.
        // A place beyond the glyphs returned, as after ligatures, gives 0.
        glyphs.resize(text.size());
        for (size_t j = 0; j < text.size(); ++j)
            glyphs[j] = order[j] < shaped.size() ? shaped[order[j]] : 0;
        return true;
    }
    bool GetVisualOrder(const TFontParams& font, std::u16string_view text, std::vector<uint32_t>& order) override {
        return Place(font, text, order, nullptr);
    }
    WideString FaceWithCharacter(const TFontParams& font, char32_t c) override {
        return win::FindFaceWithCharacter(c, font.Style & 1, font.Style & 2);
    }

private:
    static bool Place(const TFontParams& font, std::u16string_view text, std::vector<uint32_t>& order,
                      std::vector<char16_t>* glyphs) {
        const TFontDC dc(font);
        if (!dc.HasFont() || text.empty())
            return false;
        order.assign(text.size(), 0);
        // One and a half times the text plus 16 (31 for 10 characters) leaves space for characters
        // that shape into several glyphs. nGlyphs carries this size in and the number written out.
        std::vector<char16_t> room(text.size() * 3 / 2 + 16);
        win::GCP_RESULTSW results;
        results.lpOrder = order.data();
        results.lpGlyphs = glyphs ? room.data() : nullptr;
        results.nGlyphs = win::UINT(room.size());
        if (win::GetCharacterPlacementW(dc.DC(), text.data(), int32_t(text.size()), 0, &results,
                                        win::GCP_REORDER | win::GCP_GLYPHSHAPE | win::GCP_LIGATE) == 0)
            return false;
        if (glyphs)
            glyphs->assign(room.begin(), room.begin() + results.nGlyphs);
        return true;
    }
};

// The code point at a 1-based position, a surrogate pair taken whole.
char32_t CodePointAt(std::u16string_view text, int32_t position) {
    const char16_t high = text[size_t(position - 1)];
    // A pair needs both halves: D83D DE00 gives 10000 + F400 + 200 = 1F600, all hexadecimal. A
    // high half without its partner is returned as it stands.
    if (high >= 0xD800 && high < 0xDC00 && size_t(position) < text.size()) {
        const char16_t low = text[size_t(position)];
        if (low >= 0xDC00 && low < 0xE000)
            return 0x10000 + ((char32_t(high) - 0xD800) << 10) + (low - 0xDC00);
    }
    return high;
}

bool SameFont(const TFontParams& a, const TFontParams& b) {
    return a.Name == b.Name && a.Size == b.Size && a.Style == b.Style;
}

} // namespace

// Counts a character with the combining marks after it, at least 1, so loops that advance by it
// move on. The end is one past the last position allowed: for e, a combining acute and x, position
// 1 and end 4 give 2.
int32_t ClusterLength(std::u16string_view text, int32_t position, int32_t end) {
    if (end <= 1)
        return 1;
    int32_t length = 1;
    while (position + length < end && position + length <= int32_t(text.size()) &&
           WideCharInfo(text[size_t(position + length - 1)]).Kind == kCharMark)
        ++length;
    return length;
}

std::unique_ptr<TFontService> CreateGdiFontService() {
    return std::make_unique<TGdiFontService>();
}

const std::vector<WideString>& TFontReplacer::ChainNames() {
    static const std::vector<WideString> kNames = {u"Kartika",
                                                   u"Vrinda",
                                                   u"Mv Boli",
                                                   u"Gautami",
                                                   u"Tunga",
                                                   u"Shruti",
                                                   u"Raavi",
                                                   u"Sylfaen",
                                                   u"Estrangelo Edessa",
                                                   u"Arial",
                                                   u"Latha",
                                                   u"Mangal",
                                                   u"Microsoft Sans Serif",
                                                   u"Ms Gothic"};
    return kNames;
}

// Sizes are divided by FDpi, so zero or a negative value is replaced.
TFontReplacer::TFontReplacer(std::unique_ptr<TFontService> service, int32_t dpi)
    : FService(std::move(service)), FDpi(dpi > 0 ? dpi : 96) {}

void TFontReplacer::BuildChain() {
    if (std::exchange(FChainBuilt, true))
        return;
    TFontParams font = MakeFontParams(u"", 0, false, 10, {}, {});
    for (const WideString& name : ChainNames()) {
        font.Name = name;
        AddFont(font, true);
    }
}

// Only the folded name counts: a face asked for in another size or style finds the same item,
// which keeps the parameters it was first added with.
TFontItem* TFontReplacer::FindItem(const TFontParams& font) {
    std::lock_guard lock(FLock);
    const auto found = FItems.find(FoldWideString(font.Name));
    return found == FItems.end() ? nullptr : found->second.get();
}

TFontItem* TFontReplacer::NewItem(const TFontParams& font, bool addToChain) {
    win::TEXTMETRICW metrics;
    if (!FService->GetMetrics(font, metrics)) {
        GetLog()->Write(u"The face \"" + font.Name + u"\" has no metrics and takes no runs");
        return nullptr;
    }
    auto item = MakeRef<TFontItem>();
    item->Font = font;
    // Windows sets this bit for variable-pitch faces in spite of its name, so non-zero means not
    // fixed. The chain search only compares and flips the bit, so the sense does not matter there.
    item->FixedPitch = metrics.tmPitchAndFamily & win::TMPF_FIXED_PITCH;
    TFontItem* result = item.get();
    FItems[FoldWideString(font.Name)] = std::move(item);
    if (addToChain)
        FChain.push_back(result);
    return result;
}

TFontItem* TFontReplacer::AddFont(const TFontParams& font, bool addToChain) {
    std::lock_guard lock(FLock);
    TFontItem* item = FindItem(font);
    if (!item)
        item = NewItem(font, addToChain);
    else if (addToChain && std::find(FChain.begin(), FChain.end(), item) == FChain.end())
        FChain.push_back(item);
    PrepareItem(item);
    return item;
}

void TFontReplacer::PrepareItem(TFontItem* item) {
    if (!item || item->Prepared)
        return;
    win::TEXTMETRICW metrics;
    std::vector<uint16_t> glyphs;
    if (!FService->GetMetrics(item->Font, metrics) ||
        !FService->GetGlyphs(item->Font, std::u16string_view(&metrics.tmDefaultChar, 1), glyphs) || glyphs.empty()) {
        // Stopgap values: Prepared stays false, so the next call tries again, and Covers fetches a
        // missing coverage set on demand.
        item->DefaultChar = u'?';
        item->DefaultGlyph = 3;
        return;
    }
    item->DefaultChar = metrics.tmDefaultChar;
    item->DefaultGlyph = glyphs[0];
    for (uint8_t style : {0, 2, 1, 3}) {
        TFontParams font = item->Font;
        font.Style = style;
        item->Coverage[style] = MakeRef<TBitSet>();
        FService->GetCoverage(font, item->Coverage[style].get());
    }
    item->Prepared = true;
}

int32_t TFontReplacer::NextInChain(int32_t index, uint8_t fixedPitch) const {
    for (int32_t i = index + 1; i < int32_t(FChain.size()); ++i)
        if (FChain[size_t(i)]->FixedPitch == fixedPitch)
            return i;
    return -1;
}

TFontItem* TFontReplacer::NextCandidate(TFontItem* item, TFontItem* own) const {
    const auto indexOf = [&](TFontItem* it) {
        const auto at = std::find(FChain.begin(), FChain.end(), it);
        return at == FChain.end() ? -1 : int32_t(at - FChain.begin());
    };
    // A face outside the chain has index -1, so the search starts at the first entry. When the
    // requested face's pitch is exhausted, the search restarts after that face with the other
    // pitch; the condition on own lets this switch happen only once, which ends the recursion in
    // Assign.
    int32_t next = NextInChain(indexOf(item), item->FixedPitch);
    if (next < 0 && own && own->FixedPitch == item->FixedPitch)
        next = NextInChain(indexOf(own), uint8_t(item->FixedPitch ^ win::TMPF_FIXED_PITCH));
    return next < 0 ? nullptr : FChain[size_t(next)];
}

// Returns how many units from position the face can show before the first miss. The coverage set
// is the quick test; when it falls short, the text is shaped and its glyphs compared with the
// default glyph, and that count decides. If shaping fails, the set's count stands.
int32_t TFontReplacer::Covers(TFontItem* item, uint8_t style, std::u16string_view text, int32_t position,
                              int32_t count) {
    style &= 3;
    TRef<TBitSet>& set = item->Coverage[style];
    if (!set) {
        TFontParams font = item->Font;
        font.Style = style;
        set = MakeRef<TBitSet>();
        FService->GetCoverage(font, set.get());
    }
    ZV_ASSERT_MSG(position >= 1, "APos is out of Range, APos < 1");
    ZV_ASSERT_MSG(position + count - 1 <= int32_t(text.size()),
                  "Indexes of the String: APos = " + std::to_string(position) + "; ACount = " + std::to_string(count));
    int32_t k = 0;
    while (k < count && set->Count() > 0 && set->GetBit(text[size_t(position - 1 + k)]))
        ++k;
    if (k == count)
        return count;
    std::vector<uint16_t> glyphs;
    if (!FService->GetGlyphs(item->Font, text.substr(size_t(position - 1), size_t(count)), glyphs))
        return k;
    int32_t shown = 0;
    while (shown < count && glyphs[size_t(shown)] != item->DefaultGlyph)
        ++shown;
    return shown;
}

// Both bounds are included. A cluster counts as covered only when all its units are, so the run
// does not end between a base and its marks.
int32_t TFontReplacer::CoveredRun(TFontItem* item, uint8_t style, std::u16string_view text, int32_t a, int32_t b,
                                  bool covered) {
    int32_t length = 0;
    while (a + length <= b) {
        const int32_t cluster = ClusterLength(text, a + length, b + 1);
        const bool whole = Covers(item, style, text, a + length, cluster) == cluster;
        if (whole != covered)
            break;
        length += cluster;
    }
    return length;
}

int32_t TFontReplacer::AscentAt(TFontItem* item, int32_t pixels, uint8_t style) {
    TFontParams font = item->Font;
    font.Style = style;
    font.Size = float(pixels * 72.0 / FDpi);
    win::TEXTMETRICW metrics;
    return FService->GetMetrics(font, metrics) ? metrics.tmAscent : 0;
}

// Only the last answer per face is kept. For 12 points at 96 dpi the search starts at (12 + 10) *
// 96 / 72, rounded to 29 pixels; if 16 is the largest height that fits, the result is 16 * 72 / 96
// = 12 points. The way down stops at 1 pixel even if that does not fit.
double TFontReplacer::FitSize(TFontItem* item, int32_t ascent, float size, uint8_t style) {
    std::lock_guard lock(FLock);
    if (item->FittedAscent == ascent && item->FittedRequestSize == size && item->FittedStyle == style)
        return item->FittedSize;
    // From 10 points above the requested size: down to the largest pixel height whose ascent fits,
    // or up while the next one still fits.
    int32_t pixels = std::clamp(int32_t(std::nearbyint((size + 10.0) * FDpi / 72.0)), 1, kLargestFittedPixels);
    if (AscentAt(item, pixels, style) <= ascent) {
        while (pixels < kLargestFittedPixels && AscentAt(item, pixels + 1, style) <= ascent)
            ++pixels;
    } else {
        while (pixels > 1 && AscentAt(item, pixels, style) > ascent)
            --pixels;
    }
    item->FittedAscent = ascent;
    item->FittedRequestSize = size;
    item->FittedStyle = style;
    item->FittedSize = pixels * 72.0 / FDpi;
    return item->FittedSize;
}

bool TFontReplacer::Emit(int32_t a, int32_t count, const TFontParams& font, TFontItem* item, const TRunSink& sink) {
    TFontParams run = font;
    run.Name = item->Font.Name;
    // The requested face keeps its size; a substitute is sized by ascent, so that its run does not
    // rise above the text around it.
    if (!SameFont(run, font)) {
        win::TEXTMETRICW metrics;
        const int32_t ascent = FService->GetMetrics(font, metrics) ? metrics.tmAscent : 0;
        run.Size = float(FitSize(item, ascent, font.Size, font.Style & 3));
    }
    return sink(a, count, run, true);
}

void TFontReplacer::Assign(std::u16string_view text, int32_t a, int32_t b, const TFontParams& font, TFontItem* own,
                           TFontItem* item, const TRunSink& sink) {
    PrepareItem(item);
    const uint8_t style = font.Style & 3;
    while (a <= b) {
        // Each pass sends the covered stretch to the sink and then passes the uncovered one on, so
        // "ab", an uncovered sign and "c" are handled in text order. If the sink refuses, the
        // covered stretch itself counts as missing and the next face is tried.
        const int32_t covered = CoveredRun(item, style, text, a, b, true);
        const bool accepted = covered == 0 || Emit(a, covered, font, item, sink);
        int32_t missing = covered;
        if (accepted) {
            a += covered;
            missing = CoveredRun(item, style, text, a, b, false);
        }
        if (missing > 0) {
            if (TFontItem* next = NextCandidate(item, own))
                Assign(text, a, a + missing - 1, font, own, next, sink);
            else
                AssignBeyondChain(text, a, a + missing - 1, font, sink);
        }
        a += missing;
    }
}

TFontItem* TFontReplacer::FaceWithCharacter(std::u16string_view text, int32_t position, const TFontParams& font) {
    const int32_t cluster = ClusterLength(text, position, int32_t(text.size()) + 1);
    // Faces found earlier are tried first, which spares another search by the service.
    for (TFontItem* item : FCharsetFaces)
        if (Covers(item, font.Style & 3, text, position, cluster) == cluster)
            return item;
    TFontParams found = font;
    found.Name = FService->FaceWithCharacter(font, CodePointAt(text, position));
    if (found.Name.empty())
        return nullptr;
    TFontItem* item = AddFont(found, false);
    if (item && std::find(FCharsetFaces.begin(), FCharsetFaces.end(), item) == FCharsetFaces.end())
        FCharsetFaces.push_back(item);
    return item;
}

// Characters no face of the chain covers: each run goes to an installed face that has its first
// character; what no face has stays invisible.
void TFontReplacer::AssignBeyondChain(std::u16string_view text, int32_t a, int32_t b, const TFontParams& font,
                                      const TRunSink& sink) {
    const uint8_t style = font.Style & 3;
    while (a <= b) {
        TFontItem* face = FaceWithCharacter(text, a, font);
        const int32_t covered = face ? CoveredRun(face, style, text, a, b, true) : 0;
        if (covered > 0 && Emit(a, covered, font, face, sink)) {
            a += covered;
            continue;
        }
        // A refused run is given up whole; a character without a face costs one cluster, so the
        // next one gets its own search.
        const int32_t missing = covered > 0 ? covered : ClusterLength(text, a, b + 1);
        // One log line per SplitRuns call, which resets the flag, however many characters are
        // missing.
        if (covered == 0 && !std::exchange(FMissingLogged, true)) {
            char code[16];
            std::snprintf(code, sizeof code, "U+%04X", unsigned(CodePointAt(text, a)));
            WriteLogLine(std::string("No installed face has the character ") + code + ": it is not shown");
        }
        sink(a, missing, font, false);
        a += missing;
    }
}

void TFontReplacer::SplitRuns(std::u16string_view text, int32_t first, int32_t count, const TFontParams& font,
                              const TRunSink& sink) {
    if (text.empty() || count <= 0)
        return;
    // A first position below 1 is raised without shortening count; count is then cut to the text:
    // first 4 and count 10 in a text of 5 leave 2.
    first = std::max(first, 1);
    count = std::min(count, int32_t(text.size()) - first + 1);
    if (count <= 0)
        return;
    // Held while the sink runs, so the sink must not wait for another thread that needs this
    // object.
    std::lock_guard lock(FLock);
    BuildChain();
    FMissingLogged = false;
    TFontItem* own = FindItem(font);
    if (!own)
        own = AddFont(font, false);
    const std::u16string_view range = text.substr(size_t(first - 1), size_t(count));
    std::vector<uint32_t> order;
    // Without a usable visual order the text order is taken, which has no jumps and gives one
    // stretch.
    if (!FService->GetVisualOrder(font, range, order) || order.size() != range.size()) {
        order.resize(range.size());
        for (size_t i = 0; i < order.size(); ++i)
            order[i] = uint32_t(i);
    }
    int32_t start = 0;
    for (int32_t i = 1; i <= count; ++i) {
        // Only a forward jump of more than 1 cuts, so right-to-left text, whose places fall by
        // one, stays whole: 0, 1, 2, 5, 4, 3 is cut between 2 and 5, giving positions 1 to 3 and 4
        // to 6 when first is 1. The signed type matters, since a falling step would wrap in
        // unsigned arithmetic.
        if (i < count && int64_t(order[size_t(i)]) - int64_t(order[size_t(i - 1)]) <= 1)
            continue;
        const int32_t a = first + start;
        const int32_t b = first + i - 1;
        // Without an item for the requested face there is nothing to start the chain from, so the
        // stretch is reported as not shown.
        if (own)
            Assign(text, a, b, font, own, own, sink);
        else
            sink(a, b - a + 1, font, false);
        start = i;
    }
}

TFontReplacer* FontReplacer() {
    return gReplacer;
}

void InitFontSubstitute() {
    // The screen resolution is read once here; a later change does not reach the replacer.
    gReplacer = New<TFontReplacer>(CreateGdiFontService(), ScreenDPIY());
}

void DoneFontSubstitute() {
    FreeAndNil(gReplacer);
}
