// A vectorizer without fonts: every character is one glyph of its code, 10 pixels of advance
// (A 1, B 8, C 1) with an 8-pixel square outline; ascent 9, descent 3. Elements count their
// measurements.
#pragma once

#include "tests/common/GlyphRecordWriter.h"
#include "text/zvTextProducer2.h"

class FakeElement : public TTextElementEx {
public:
    static constexpr int32_t kAdvance = 10;
    WideString Text;
    int32_t Measured = 0;

    FakeElement(const TFontParams& font, const WideString& text) : TTextElementEx(font, 0), Text(text) {
        // The extent and the glyph count are derived from Length, so it must match Text.
        Length = int32_t(text.size());
    }
    TTextMetrics GetFontMetrics() override { return {9, 3, 12, {}}; }
    // Character indexes start at 1: character 1 spans 0 to 10, character 3 spans 20 to 30.
    TCaretRange GetCaretRange(int32_t index) override { return {(index - 1) * kAdvance, index * kAdvance}; }
    bool IsClusterContinuation(int32_t) override { return false; }
    int32_t GetUnderlineSize() override { return 1; }
    int32_t GetUnderlinePosition() override { return -2; }
    int32_t MeasureRange(int32_t, int32_t count) override {
        ++Measured;
        return count * kAdvance;
    }
    // The run as a whole has A 1 and C 1 like a single glyph: two characters give 1 + 18 + 1 = 20.
    TTextExtent GetExtent() override { return {1, Length * kAdvance - 2, 1, Length * kAdvance}; }
    TRef<TTextElement> CloneRange(int32_t first, int32_t count) override {
        // first is 1-based while substr counts from 0. The clone starts with its own Measured of
        // 0.
        return MakeRef<FakeElement>(Font, Text.substr(size_t(first - 1), size_t(count)));
    }
    int32_t GetGlyphCount() override { return Length; }
    // The glyph index starts at 0, unlike the character indexes above, so glyph 2 is the third
    // character, at position 20.
    TGlyphInfo GetGlyphInfo(int32_t glyph) override {
        TGlyphInfo info;
        // Equal characters in the same face and size get equal IDs, wherever they stand in the
        // text.
        info.ID = {Font.Name + u":", Text[size_t(glyph)], Font.Size};
        info.A = 1;
        info.B = 8;
        info.C = 1;
        info.Advance = kAdvance;
        info.Ascent = 9;
        info.Descent = 3;
        info.Height = 12;
        info.Position = glyph * kAdvance;
        return info;
    }
};

class FakeVectorizer : public TVectorizer {
public:
    // Static because the factory makes a new vectorizer per call, while a test needs one count and
    // one switch for all of them.
    static inline int Outlines = 0;
    static inline bool Outline = true;

    TRef<TTextElementEx> CreateTextElement(const TFontParams& font, const WideString& text) override {
        return MakeRef<FakeElement>(font, text);
    }
    bool GetGlyphOutline(const TGlyphInfo& info, TPath& path) override {
        ++Outlines;
        // Shifts the square by the glyph's A, so the path includes the left bearing.
        for (const TPathPoint& p : SquareOutline(8))
            AddPathPointAt(path, p.X + float(info.A), p.Y, p.Command);
        return true;
    }
    TVectorFontMetrics GetFontMetrics(const TFontParams&) override { return {9, 3, -2, 1, 4, 1}; }
    bool IsOutlineFont(const TFontParams&) override { return Outline; }
};

// Installs the fake vectorizer for the life of the object.
class FakeVectorizerScope {
public:
    // SetVectorizerFactory hands back the factory it replaces, which the destructor restores;
    // nested scopes must therefore end in reverse order.
    FakeVectorizerScope()
        : FPrevious(SetVectorizerFactory([] { return TRef<TVectorizer>(MakeRef<FakeVectorizer>()); })) {
        FakeVectorizer::Outlines = 0;
        FakeVectorizer::Outline = true;
    }
    ~FakeVectorizerScope() { SetVectorizerFactory(FPrevious); }

private:
    TVectorizerFactory FPrevious;
};
