// A show's stored text in the form the tests use: the glyph cache "Arial:" holding a 4-pixel square
// (glyph 10: A 0, B 4, C 1; ascent 6, descent 2; taken at 72 points) entered as the show's, and
// vector texts of pointers to it.
#pragma once

#include "tests/common/GlyphRecordWriter.h"
#include "text/zvGlyphCache.h"

#include <gtest/gtest.h>

class StoredText : public testing::Test {
protected:
    static constexpr uint16_t kSquare = 10;

    void SetUp() override {
        GlobalFontCache()->Clear();
        TStoredGlyph square{kSquare, 0, 4, 1, 6, 2, 72, SquareOutline(4)};
        TRef<TMemoryStream> record = GlyphCacheRecord(u"Arial:", {square});
        LoadShowGlyphCache(u"Arial:", [&](const WideString&) { return TRef<TStream>::Share(record.get()); });
    }
    void TearDown() override { GlobalFontCache()->Clear(); }

    // One pointer to the square per entry, at that pen x.
    static std::vector<TStoredPointer> Squares(std::initializer_list<int32_t> positions, float size = 72) {
        std::vector<TStoredPointer> line;
        for (int32_t x : positions)
            line.push_back({x, size, kSquare, u"Arial:"});
        return line;
    }
    static TStoredText Text(std::vector<std::vector<TStoredPointer>> lines) {
        return {6, 2, {-1, 1, 3, 1}, std::move(lines)};
    }
    static TRef<TCachedVectorText> Load(const TStoredText& text) {
        TRef<TMemoryStream> record = VectorTextRecord(text);
        return LoadCachedVectorText(record.get(), TGlyphSource::Show, {});
    }
};
