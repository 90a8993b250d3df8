// Writers of the two stored glyph records: the glyph cache of one font and the cached vector
// text of one text, built field by field so that tests can also damage them.
#pragma once

#include "base/zvStream.h"
#include "text/zvRasterizerTypes.h"

#include <bit>
#include <cstdint>
#include <vector>

struct TStoredGlyph {
    uint16_t Glyph = 0;
    int32_t A = 0;
    int32_t B = 0;
    int32_t C = 0;
    int32_t Ascent = 0;
    int32_t Descent = 0;
    float Size = 72;
    std::vector<TPathPoint> Points;
};

struct TStoredPointer {
    int32_t Position = 0;
    float Size = 72;
    uint16_t Glyph = 0;
    WideString Key;
};

struct TStoredText {
    int32_t Ascent = 0;
    int32_t Descent = 0;
    float Metrics[4] = {}; // underline position and size, strike-out position and size
    std::vector<std::vector<TStoredPointer>> Lines;
};

inline void WriteStoredSingle(TStream* stream, float value) {
    stream->WriteDWord(std::bit_cast<uint32_t>(value));
}

inline void WriteStoredKey(TStream* stream, const WideString& key) {
    stream->WriteInteger(int32_t(key.size()));
    stream->WriteWideString(key);
}

inline TRef<TMemoryStream> GlyphCacheRecord(const WideString& key, const std::vector<TStoredGlyph>& glyphs) {
    auto stream = MakeRef<TMemoryStream>();
    stream->WriteInteger(int32_t(glyphs.size()));
    WriteStoredKey(stream.get(), key);
    for (const TStoredGlyph& g : glyphs) {
        stream->WriteWord(g.Glyph);
        for (int32_t value : {g.A, g.B, g.C, g.Ascent, g.Descent})
            stream->WriteInteger(value);
        WriteStoredSingle(stream.get(), g.Size);
        stream->WriteInteger(int32_t(g.Points.size()));
        for (const TPathPoint& p : g.Points) {
            WriteStoredSingle(stream.get(), p.X);
            WriteStoredSingle(stream.get(), p.Y);
            stream->WriteInteger(p.Command);
        }
    }
    stream->SetPosition(0);
    return stream;
}

inline TRef<TMemoryStream> VectorTextRecord(const TStoredText& text) {
    auto stream = MakeRef<TMemoryStream>();
    stream->WriteInteger(int32_t(text.Lines.size()));
    stream->WriteInteger(text.Ascent);
    stream->WriteInteger(text.Descent);
    for (float value : text.Metrics)
        WriteStoredSingle(stream.get(), value);
    for (const auto& line : text.Lines) {
        stream->WriteInteger(int32_t(line.size()));
        for (const TStoredPointer& p : line) {
            stream->WriteInteger(p.Position);
            WriteStoredSingle(stream.get(), p.Size);
            stream->WriteWord(p.Glyph);
            WriteStoredKey(stream.get(), p.Key);
        }
    }
    stream->SetPosition(0);
    return stream;
}

// A closed square of side pixels standing on the baseline at x = 0.
inline std::vector<TPathPoint> SquareOutline(float side) {
    return {{0, -side, 0}, {side, -side, 1}, {side, 0, 1}, {0, 0, 1}};
}
