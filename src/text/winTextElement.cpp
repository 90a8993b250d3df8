/*
 * Turns a string into positioned glyphs, carets and ink extents with GDI, and draws from the
 * result. Each InsertText reruns Layout, which has the font replacer split the text into runs and
 * then places them from left to right. Runs, Glyphs and Advances must stay in step, because
 * drawing and glyph lookup find a run's slots by adding up the GlyphCount of the runs before it.
 * Contexts come from Acquire and go back through Release, with font selections nested between the
 * two.
 */
#include "text/winTextElement.h"

#include "base/zpSysInfo.h"
#include "platform/winGdi.h"
#include "text/winFontUtils.h"
#include "text/winTextAPI.h"
#include "text/zvTextParams.h"
#include "text/zvTextProducer2.h"

#include <algorithm>
#include <climits>
#include <mutex>

namespace {

// Serialises the run split: the replacer's caches are shared by every element.
std::mutex gFallbackLock;

constexpr win::DWORD kPlacementFlags =
    win::GCP_REORDER | win::GCP_GLYPHSHAPE | win::GCP_LIGATE | win::GCP_DIACRITIC | win::GCP_CLASSIN;
// Indexed by prefix code. Entry 0 means no prefix, so ControlCode starts its search at 1.
constexpr char16_t kPrefixes[] = {0, 0x202A, 0x202B, 0x202D, 0x202E};

// Glyphs of a text in visual slots, with each character's slot and class.
struct TPlacement {
    // Indexed by character and holding a slot, while Advances and Glyphs are indexed by slot. Two
    // characters joined in one ligature hold the same slot.
    std::vector<win::UINT> Order;
    std::vector<int32_t> Advances;
    std::vector<char> Classes;
    std::vector<uint16_t> Glyphs;
    bool Placed = false;
};

// When placement fails, glyph indices in logical order and advances from their ABC widths stand in.
TPlacement CharacterPlacement(win::HDC dc, std::u16string_view text) {
    TPlacement p;
    const size_t n = text.size();
    p.Order.assign(n + 1, win::UINT(-1));
    // Shaping can yield more glyphs than characters, so there is headroom: 10 characters get 31
    // slots.
    p.Advances.assign(n * 3 / 2 + 16, 0);
    p.Classes.assign(n, 0);
    std::vector<char16_t> glyphs(n * 3 / 2 + 16, 0);
    win::GCP_RESULTSW results;
    results.lpOrder = p.Order.data();
    results.lpDx = p.Advances.data();
    results.lpClass = p.Classes.data();
    results.lpGlyphs = glyphs.data();
    // Goes in as the capacity and comes back as the number of glyphs written, which is what the
    // arrays are trimmed to below.
    results.nGlyphs = win::UINT(glyphs.size());
    if (n > 0 && win::GetCharacterPlacementW(dc, text.data(), int32_t(n), 0, &results, kPlacementFlags) != 0) {
        p.Placed = true;
        p.Glyphs.assign(glyphs.begin(), glyphs.begin() + results.nGlyphs);
        p.Advances.resize(results.nGlyphs);
        p.Order.resize(n);
        return p;
    }
    p.Order.resize(n);
    p.Glyphs.assign(n, 0);
    p.Advances.assign(n, 0);
    // Without placement nothing is reordered: character i takes slot i, and the classes stay 0, so
    // carets treat the text as left-to-right.
    for (size_t i = 0; i < n; ++i)
        p.Order[i] = win::UINT(i);
    if (n > 0 && win::GetGlyphIndicesW(dc, text.data(), int32_t(n), p.Glyphs.data(),
                                       win::GGI_MARK_NONEXISTING_GLYPHS) != win::GDI_ERROR) {
        // A glyph's advance is the sum of its three widths: A 1, B 7 and C -1 give 7. If the query
        // fails the advances stay 0.
        std::vector<win::ABC> abc;
        if (GetGlyphABCWidths(dc, p.Glyphs, 0, int32_t(n), abc))
            for (size_t i = 0; i < n; ++i)
                p.Advances[i] = abc[i].abcA + int32_t(abc[i].abcB) + abc[i].abcC;
    }
    return p;
}

// Drops the entries of the prefix character (character 0) from a placement.
void DropPrefix(TPlacement& p) {
    if (p.Order.empty())
        return;
    const win::UINT slot = p.Order[0];
    p.Order.erase(p.Order.begin());
    p.Classes.erase(p.Classes.begin());
    // The prefix's slot may go only when no real character shares it; otherwise that character
    // would lose its glyph.
    const bool ownSlot = std::count(p.Order.begin(), p.Order.end(), slot) == 0 && slot < p.Glyphs.size();
    if (!ownSlot)
        return;
    p.Glyphs.erase(p.Glyphs.begin() + slot);
    p.Advances.erase(p.Advances.begin() + slot);
    // Slots behind the removed one move down: with slot 0 gone, an order of 2, 1 becomes 1, 0.
    for (win::UINT& o : p.Order)
        if (o > slot)
            --o;
}

// Gives the index in kPrefixes of a bidirectional control, or 0 for other characters. PlaceRuns
// uses it to carry a control on to later runs.
int32_t ControlCode(char16_t c) {
    for (int32_t code = 1; code <= 4; ++code)
        if (kPrefixes[code] == c)
            return code;
    return 0;
}

TFontParams WithSize(TFontParams font) {
    // The negated test replaces NaN as well as zero and negative sizes.
    if (!(font.Size > 0))
        font.Size = 8;
    return font;
}

// A context with the font selected, restored when it goes.
class TSelection {
public:
    TSelection(win::HDC dc, const TFontParams& font) : FDC(dc), FFont(CreateFontFromParams(font)) {
        FPrevious = win::SelectObject(FDC, FFont);
    }
    ~TSelection() {
        // The previous font goes back first, because GDI objects must not be deleted while they
        // are selected into a context.
        win::SelectObject(FDC, FPrevious);
        win::DeleteObject(FFont);
    }
    // A copy would restore and delete the same font a second time.
    TSelection(const TSelection&) = delete;
    TSelection& operator=(const TSelection&) = delete;

private:
    win::HDC FDC;
    win::HFONT FFont;
    win::HFONT FPrevious = nullptr;
};

} // namespace

TWinTextElement::TWinTextElement(const TFontParams& font, int32_t flags) : TTextElementEx(WithSize(font), flags) {
    // With no text yet, this only sets up the empty state: one caret at 0 and the lone -1 in
    // Advances.
    Layout();
}

win::HDC TWinTextElement::Acquire() {
    // The two hooks count only as a pair. If one is missing, both Acquire and Release use the
    // screen context, so a context goes back the way it came.
    return AcquireDC && ReleaseDC ? AcquireDC() : win::GetDC(nullptr);
}

void TWinTextElement::Release(win::HDC dc) {
    if (AcquireDC && ReleaseDC)
        ReleaseDC(dc);
    else
        win::ReleaseDC(nullptr, dc);
}

int32_t TWinTextElement::PrefixCode(int32_t flags) const {
    return flags >= 1 && flags <= 4 ? flags : 0;
}

void TWinTextElement::InsertText(int32_t position, std::u16string_view source, int32_t start, int32_t count) {
    // Both start and count are cut to what the source holds: start 5 and count 6 on a source of 6
    // characters insert the last 2. An empty source inserts nothing but still lays the line out
    // again.
    start = std::clamp(start, 1, std::max<int32_t>(1, int32_t(source.size())));
    count = std::clamp(count, 0, std::max(0, int32_t(source.size()) - start + 1));
    position = std::clamp(position, 1, int32_t(Text.size()) + 1);
    if (count > 0)
        Text.insert(size_t(position - 1), source.substr(size_t(start - 1), size_t(count)));
    Layout();
}

bool TWinTextElement::AddRun(int32_t first, int32_t count, const TFontParams& font, bool hasFont) {
    // False refuses the run and leaves Runs unchanged. Runs without a font are not put to
    // FontAcceptance and are taken as they come.
    if (hasFont && FontAcceptance && !FontAcceptance(first, count, font))
        return false;
    TTextRun run;
    run.Font = font;
    run.First = first - 1;
    run.Count = count;
    run.Visible = hasFont ? 1 : 0;
    if (!hasFont) {
        run.Font = Font;
        // Placing, measuring and metrics use the element's own Font for an invisible run; this
        // name shows up only in the font key that GetGlyphInfo builds.
        run.Font.Name = u"Wingdings";
    }
    Runs.push_back(run);
    return true;
}

void TWinTextElement::Layout() {
    Length = int32_t(Text.size());
    Runs.clear();
    Glyphs.clear();
    MinInk = InkWidth = RightBearing = TotalAdvance = 0;
    // These sizes hold for empty text too: one cluster per character, one caret more than
    // characters, and a closing -1 in Advances.
    Clusters.assign(size_t(Length), 0);
    Advances.assign(1, -1);
    Carets.assign(size_t(Length) + 1, 0);
    PrefixWidths.clear();
    SuffixWidths.clear();
    if (Length == 0)
        return;
    {
        // The lock ends before PlaceRuns. FontAcceptance is called under it through AddRun, so the
        // callback must not lay out another element: the mutex is not recursive. The vectorizer's
        // callback takes its own lock inside this one, so code holding that lock must not lay out
        // text either.
        std::lock_guard lock(gFallbackLock);
        FontReplacer()->SplitRuns(Text, 1, Length, Font,
                                  [this](int32_t first, int32_t count, const TFontParams& font, bool hasFont) {
                                      return AddRun(first, count, font, hasFont);
                                  });
    }
    PlaceRuns();
}

// Places the whole line once in the element's font, just to learn each character's visual slot.
// Runs that are not contiguous on screen are split, then all are sorted from left to right. The
// glyphs of this pass are thrown away, since PlaceRun shapes each run again in its own font.
void TWinTextElement::OrderRuns(win::HDC dc) {
    const int32_t prefix = PrefixCode(Flags);
    WideString text = Text;
    if (prefix)
        text.insert(text.begin(), kPrefixes[prefix]);
    TPlacement whole = CharacterPlacement(dc, text);
    if (prefix)
        DropPrefix(whole);
    // Signed 64-bit values let the differences below go negative, which the unsigned slots could
    // not.
    const auto visual = [&](int32_t i) { return int64_t(whole.Order[size_t(i)]); };
    for (size_t r = 0; r < Runs.size(); ++r) {
        TTextRun& run = Runs[r];
        for (int32_t j = 1; j < run.Count; ++j)
            if (std::abs(visual(run.First + j) - visual(run.First + j - 1)) > 1) {
                // Slots 0, 1, 5, 4 split after the second character, as 1 to 5 is a jump while 5
                // to 4 is only a right-to-left step. The rest goes to the end of Runs, where the
                // outer loop reaches it and may split it again.
                TTextRun rest = run;
                rest.First = run.First + j;
                rest.Count = run.Count - j;
                Runs[r].Count = j;
                Runs.push_back(rest);
                // The push may have moved the vector's storage and left run dangling, so the loop
                // must end here.
                break;
            }
    }
    // A run sorts by its leftmost end: a right-to-left run over slots 5, 4 has key 4.
    const auto key = [&](const TTextRun& run) {
        return std::min(visual(run.First), visual(run.First + run.Count - 1));
    };
    // Only a strictly greater key swaps, so runs with equal keys keep their order.
    for (size_t pass = 0; pass + 1 < Runs.size(); ++pass)
        for (size_t i = 0; i + 1 < Runs.size() - pass; ++i)
            if (key(Runs[i]) > key(Runs[i + 1]))
                std::swap(Runs[i], Runs[i + 1]);
}

// Shapes one run in its own font, appends its glyphs and advances, widens the ink range and sets
// the carets of its characters. The caller must pass runs in visual order, with runsWidth as the
// run's left edge, and add run.Width to TotalAdvance only afterwards, because the ink positions
// are built on it.
void TWinTextElement::PlaceRun(win::HDC dc, TTextRun& run, int32_t prefix, int32_t runsWidth, int32_t& maxInk) {
    const TFontParams& font = run.Visible ? run.Font : Font;
    const TSelection selection(dc, font);
    WideString chars = Text.substr(size_t(run.First), size_t(run.Count));
    if (prefix)
        chars.insert(chars.begin(), kPrefixes[prefix]);
    TPlacement p = CharacterPlacement(dc, chars);
    if (prefix)
        DropPrefix(p);
    const auto base = int32_t(Glyphs.size());
    const auto slots = int32_t(p.Glyphs.size());
    // Slots become line-wide here: after 5 glyphs of earlier runs, a character in slot 2 of this
    // run gets cluster 7.
    for (int32_t j = 0; j < run.Count; ++j)
        Clusters[size_t(run.First + j)] = base + int32_t(p.Order[size_t(j)]);
    if (!run.Visible)
        std::fill(p.Glyphs.begin(), p.Glyphs.end(), kInvisibleGlyph);
    Glyphs.insert(Glyphs.end(), p.Glyphs.begin(), p.Glyphs.end());
    // The closing -1 is taken off and put back behind the new advances; left in place, it would
    // shift every later slot against Glyphs.
    Advances.pop_back();
    Advances.insert(Advances.end(), p.Advances.begin(), p.Advances.end());
    Advances.push_back(-1);
    run.GlyphCount = slots;

    std::vector<win::ABC> abc;
    const bool haveABC = run.Visible && GetGlyphABCWidths(dc, p.Glyphs, 0, slots, abc);
    // Left edges of the slots, with the run's width as the last entry: advances 5 and 7 give 0, 5,
    // 12.
    std::vector<int32_t> offsets(size_t(slots) + 1, 0);
    for (int32_t k = 0; k < slots; ++k) {
        // Without ABC widths the full advance counts as ink. With them, a glyph at x 10 with A -1
        // and B 8 has ink from 9 to 17.
        const int32_t a = haveABC ? abc[size_t(k)].abcA : 0;
        const int32_t b = haveABC ? int32_t(abc[size_t(k)].abcB) : p.Advances[size_t(k)];
        const int32_t x = TotalAdvance + offsets[size_t(k)];
        MinInk = std::min(MinInk, x + a);
        maxInk = std::max(maxInk, x + a + b);
        offsets[size_t(k) + 1] = offsets[size_t(k)] + p.Advances[size_t(k)];
    }
    run.Width = offsets[size_t(slots)];

    // A right-to-left glyph's caret sits at its right edge, past the slots no character maps to.
    std::vector<bool> mapped(size_t(slots) + 1, false);
    for (int32_t j = 0; j < run.Count; ++j)
        mapped[std::min<size_t>(p.Order[size_t(j)], size_t(slots))] = true;
    const auto caretOffset = [&](int32_t j) {
        const int32_t k = std::min<int32_t>(int32_t(p.Order[size_t(j)]), slots);
        // Left-to-right characters take the left edge of their slot. Prefix 4 overrides direction,
        // so under it every character takes the right edge whatever its class.
        if (p.Classes[size_t(j)] != char(win::GCPCLASS_HEBREW) && prefix != 4)
            return offsets[size_t(k)];
        // With offsets 0, 5, 12, 15 and slot 1 mapped by no character, a right-to-left character
        // in slot 0 gets its caret at 12.
        int32_t end = k + 1;
        while (end < slots && !mapped[size_t(end)])
            ++end;
        return offsets[size_t(std::min(end, slots))];
    };
    for (int32_t j = 0; j < run.Count; ++j)
        Carets[size_t(run.First + j)] = runsWidth + caretOffset(j);
    // Only the run with the last logical character sets the closing caret, and in visual order
    // that need not be the last run placed. From a caret at 12 and an advance of 7 it lands at 19,
    // or at 5 for a Hebrew-class character.
    if (run.First + run.Count == Length) {
        const int32_t last = run.Count - 1;
        // With no glyphs in the run k is -1, and the width is taken as 0.
        const int32_t k = std::min<int32_t>(int32_t(p.Order[size_t(last)]), slots - 1);
        const int32_t width = k >= 0 ? p.Advances[size_t(k)] : 0;
        const bool rtl = p.Classes[size_t(last)] == char(win::GCPCLASS_HEBREW);
        Carets[size_t(Length)] = Carets[size_t(Length - 1)] + (rtl ? -width : width);
    }
}

void TWinTextElement::PlaceRuns() {
    if (Length == 0 || Runs.empty())
        return;
    Glyphs.clear();
    Advances.assign(1, -1);
    // Opposite extremes, so that the first glyph sets both bounds. If no glyph is placed they stay
    // crossed, which the test after the loop turns into an empty ink range at 0.
    MinInk = INT_MAX;
    int32_t maxInk = -INT_MAX;
    TotalAdvance = 0;
    win::HDC dc = Acquire();
    {
        const TSelection selection(dc, Font);
        if (Runs.size() > 1)
            OrderRuns(dc);
    }
    int32_t prefix = PrefixCode(Flags);
    for (size_t r = 0; r < Runs.size(); ++r) {
        TTextRun& run = Runs[r];
        PlaceRun(dc, run, prefix, TotalAdvance, maxInk);
        TotalAdvance += run.Width;
        // Runs are shaped separately, so a bidirectional control in one would be lost on the next.
        // The last control found in a run becomes the prefix of the runs placed after it.
        if (r + 1 < Runs.size())
            for (int32_t j = run.First; j < run.First + run.Count; ++j)
                if (const int32_t code = ControlCode(Text[size_t(j)]))
                    prefix = code;
    }
    Release(dc);
    if (MinInk > maxInk)
        MinInk = maxInk = 0;
    // Ink from -1 to 17 with a total advance of 18 gives an InkWidth of 18 and a RightBearing of
    // 1.
    InkWidth = maxInk - MinInk;
    RightBearing = TotalAdvance - maxInk;
}

TTextMetrics TWinTextElement::GetFontMetrics() {
    // A height of 0 means not asked yet. Once filled, the metrics are kept, so a later change of
    // Font does not show here.
    if (FMetrics.Height == 0) {
        win::HDC dc = Acquire();
        {
            const TSelection selection(dc, Font);
            FMetrics = GetDCTextMetrics(dc);
        }
        Release(dc);
    }
    return FMetrics;
}

TCaretRange TWinTextElement::GetCaretRange(int32_t index) {
    if (Carets.empty())
        return {};
    // Index is 1-based, and 0 gives the first caret twice. With carets 0, 5, 12, index 2 gives 5
    // and 12; in right-to-left text the first value can be the larger one.
    index = std::clamp(index, 0, Length);
    return {Carets[size_t(index > 0 ? index - 1 : 0)], Carets[size_t(index)]};
}

bool TWinTextElement::IsClusterContinuation(int32_t index) {
    // Clusters 0, 0, 1 make character 2 a continuation and character 3 not.
    return index >= 2 && index <= Length && Clusters[size_t(index - 1)] == Clusters[size_t(index - 2)];
}

int32_t TWinTextElement::GetUnderlineSize() {
    int32_t position = 0;
    int32_t size = 0;
    TWinFontUtils().GetUnderlineMetrics(Font, position, size);
    return size;
}

int32_t TWinTextElement::GetUnderlinePosition() {
    int32_t position = 0;
    int32_t size = 0;
    TWinFontUtils().GetUnderlineMetrics(Font, position, size);
    return position;
}

int32_t TWinTextElement::MeasureRange(int32_t first, int32_t count) {
    const int32_t begin = first - 1;
    const int32_t end = begin + count;
    const auto holder = std::find_if(Runs.begin(), Runs.end(), [&](const TTextRun& run) {
        return run.First <= begin && begin < run.First + run.Count;
    });
    if (count <= 0 || holder == Runs.end())
        return 0;
    int32_t width = 0;
    win::HDC dc = Acquire();
    for (auto run = holder; run != Runs.end(); ++run) {
        // The part of the range inside this run: characters 2 to 5 are begin 1 and end 5, so a run
        // with First 3 and Count 4 is measured from 3 to 5, two characters.
        const int32_t from = std::max(begin, run->First);
        const int32_t to = std::min(end, run->First + run->Count);
        if (from >= to)
            continue;
        const TSelection selection(dc, run->Visible ? run->Font : Font);
        win::SIZE size;
        if (win::GetTextExtentPoint32W(dc, Text.data() + from, to - from, &size))
            width += size.cx;
    }
    Release(dc);
    return width;
}

TTextExtent TWinTextElement::GetExtent() {
    if (Length == 0)
        return {};
    return {MinInk, InkWidth, RightBearing, TotalAdvance};
}

TRef<TTextElement> TWinTextElement::CloneRange(int32_t first, int32_t count) {
    auto clone = MakeRef<TWinTextElement>(Font, Flags);
    // The hooks must be in place before InsertText, whose layout already calls them. The
    // constructor's layout has no text and needs none of them.
    clone->FontAcceptance = FontAcceptance;
    clone->AcquireDC = AcquireDC;
    clone->ReleaseDC = ReleaseDC;
    clone->InsertText(1, Text, first, count);
    return clone;
}

TRect TWinTextElement::GetBounds(int32_t x, int32_t y) {
    TRect bounds = TTextElement::GetBounds(x, y);
    if (GetWindowsVersion() >= 8)
        bounds.Right += 1;
    return bounds;
}

TGlyphInfo TWinTextElement::GetGlyphInfo(int32_t glyph) {
    TGlyphInfo info;
    if (glyph < 0 || glyph >= int32_t(Glyphs.size()))
        return info;
    info.ID.Glyph = Glyphs[size_t(glyph)];
    info.ID.FontKey = Font.Name + u":" + FormatStyleList(Font.Style);
    info.ID.Size = Font.Size;
    // The loop reduces g to the slot within its run and raises slot to the run's first slot: glyph
    // 7 after a run of 5 ends with g 2 and slot 5.
    int32_t g = glyph;
    int32_t slot = 0;
    for (const TTextRun& run : Runs) {
        if (g >= run.GlyphCount) {
            g -= run.GlyphCount;
            slot += run.GlyphCount;
            info.Position += run.Width;
            continue;
        }
        const TFontParams& font = run.Visible ? run.Font : Font;
        info.ID.FontKey = run.Font.Name + u":" + FormatStyleList(run.Font.Style);
        info.ID.Size = run.Font.Size;
        win::HDC dc = Acquire();
        {
            const TSelection selection(dc, font);
            const TTextMetrics metrics = GetDCTextMetrics(dc);
            info.Ascent = metrics.Ascent;
            info.Descent = metrics.Descent;
            for (int32_t k = 0; k < g; ++k)
                info.Position += Advances[size_t(slot + k)];
            std::vector<win::ABC> abc;
            if (run.Visible && GetGlyphABCWidths(dc, Glyphs, slot + g, 1, abc)) {
                info.A = abc[0].abcA;
                info.B = int32_t(abc[0].abcB);
                info.C = abc[0].abcC;
            } else {
                // Invisible runs and failed queries have no bearings, so the stored advance stands
                // in as the black width.
                info.B = Advances[size_t(slot + g)];
            }
        }
        Release(dc);
        break;
    }
    info.Advance = info.A + info.B + info.C;
    info.Height = info.Ascent + info.Descent;
    return info;
}

void DrawWinTextElement(TWinTextElement* element, const TPoint& origin, const TRect& clip, win::HDC dc) {
    const TFontParams& font = element->Font;
    if (!FontParamsTransparent(font)) {
        win::SetBkColor(dc, ColorToColorRef(FColorToARGB(255, font.BkColor)));
        // With no string, ETO_OPAQUE just fills the rectangle.
        win::ExtTextOutW(dc, 0, 0, win::ETO_OPAQUE, &clip, nullptr, 0, nullptr);
    }
    // Text of spaces and control characters has no ink, but an underline or strikeout still shows
    // across it. The background is already filled at this point.
    const bool blank = std::all_of(element->Text.begin(), element->Text.end(), [](char16_t c) { return c <= 32; });
    if (blank && !(font.Style & (kFontUnderline | kFontStrikeOut)))
        return;
    SetDCTextColors(dc, font);
    win::SetBkMode(dc, win::TRANSPARENT);
    const int32_t baseline = origin.Y + element->GetFontMetrics().Ascent;
    int32_t x = origin.X;
    size_t slot = 0;
    for (const TTextRun& run : element->Runs) {
        if (run.Visible) {
            const TSelection selection(dc, run.Font);
            // Runs share one baseline, so each is raised by its own ascent: baseline 20 and ascent
            // 15 put the top at 5.
            const int32_t ascent = GetDCTextMetrics(dc).Ascent;
            std::vector<char16_t> glyphs(element->Glyphs.begin() + int64_t(slot),
                                         element->Glyphs.begin() + int64_t(slot) + run.GlyphCount);
            win::ExtTextOutW(dc, x, baseline - ascent, win::ETO_CLIPPED | win::ETO_GLYPH_INDEX, &clip, glyphs.data(),
                             win::UINT(glyphs.size()), element->Advances.data() + slot);
        }
        // Invisible runs move x and slot on too, which leaves their gap and keeps later runs on
        // their own glyphs.
        x += run.Width;
        slot += size_t(run.GlyphCount);
    }
}

namespace {

int32_t AddFamily(const win::LOGFONTW* log, const win::TEXTMETRICW*, win::DWORD fontType, win::LPARAM data) {
    auto* list = reinterpret_cast<TStringList*>(data);
    const std::u16string_view name(log->lfFaceName);
    // Returning 1 keeps the enumeration going, so a skipped name does not end it.
    if (name.empty() || name[0] == u'@' || list->IndexOf(name) >= 0)
        return 1;
    auto* info = New<TFontInfo>();
    info->Name = WideString(name);
    info->Scalable =
        fontType == win::TRUETYPE_FONTTYPE || (fontType == win::DEVICE_FONTTYPE && (log->lfPitchAndFamily & 2) != 0);
    info->FixedPitch = (log->lfPitchAndFamily & 1) != 0;
    list->AddObject(name, info);
    return 1;
}

} // namespace

void EnumFontList(TStringList* list) {
    win::HDC dc = win::GetDC(nullptr);
    win::EnumFontFamiliesW(dc, nullptr, AddFamily, reinterpret_cast<win::LPARAM>(list));
    win::ReleaseDC(nullptr, dc);
}

float FontSizeForHeight(const TFontParams& font, int32_t height) {
    const int32_t cell = GetFontTextMetrics(font).Height;
    if (cell <= 0 || height <= 0)
        return font.Size;
    TFontParams sized = font;
    // Scales linearly, then corrects once: size 9 with a cell of 15 becomes 13.2 for a height of
    // 22. If that reaches 23, 1/22 is taken off. The result is not measured again, so the height
    // is only approximate.
    sized.Size = font.Size * float(height) / float(cell);
    const int32_t reached = GetFontTextMetrics(sized).Height;
    if (reached > height)
        sized.Size += float(height - reached) / float(height);
    return sized.Size;
}

bool TWinFontThread::StartJob() {
    return Start(false, TActiveJob::Of<&TWinFontThread::Job>(this));
}

void TWinFontThread::Job() {
    TRef<TStringList> fonts(New<TStringList>());
    fonts->SetSorted(true);
    EnumFontList(fonts.get());
    SetFonts(fonts.get());
    // Terminated is asked before each font, so a stop takes effect between two layouts, not within
    // one.
    for (int32_t i = 0; i < fonts->Count() && !Terminated(); ++i) {
        TFontParams font = DefaultFontParams();
        font.Name = fonts->Get(i);
        font.Size = 9;
        font.Size = FontSizeForHeight(font, 22);
        auto element = MakeRef<TWinTextElement>(font, 0);
        element->InsertText(1, u"Sample", 1, 6);
    }
    fonts->ClearObjects(true);
}
