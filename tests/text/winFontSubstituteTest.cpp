/*
 * Tests splitting a text into runs whose faces cover their characters, and fitting a substitute's
 * size to a wanted ascent. All tests but one use a fake font service whose faces are ranges of
 * code units with a fixed ascent factor; the other asks the installed fonts. The fixture hands the
 * service to the replacer and keeps a plain pointer to it, so a test can add faces later. Split
 * gathers the runs offered through the replacer's callback, which can also turn a run down.
 */
#include "text/winFontSubstitute.h"

#include "tests/common/DebugCapture.h"
#include "tests/common/LogToDebugOutput.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>

namespace {

// Faces that cover ranges of code units; the ascent is Factor x the pixel height; a missing glyph is 0.
class FakeFonts : public TFontService {
public:
    struct Face {
        std::vector<std::pair<char16_t, char16_t>> Ranges;
        double Factor = 0.8;
    };
    std::map<WideString, Face> Faces;

    // Both ends of a range belong to it.
    bool Covered(const Face& face, char16_t c) const {
        for (const auto& [low, high] : face.Ranges)
            if (low <= c && c <= high)
                return true;
        return false;
    }
    const Face* Find(const TFontParams& font) const {
        const auto found = Faces.find(font.Name);
        return found == Faces.end() ? nullptr : &found->second;
    }
    bool GetMetrics(const TFontParams& font, win::TEXTMETRICW& metrics) override {
        const Face* face = Find(font);
        if (!face)
            return false;
        metrics = {};
        // Size * 96 comes first and in floating point, so 96 / 72 is not cut to 1. At 12 points
        // the height is 16 px, and a factor of 0.8 gives 12.8, rounded to 13.
        metrics.tmAscent = int32_t(std::nearbyint(face->Factor * std::nearbyint(font.Size * 96 / 72)));
        metrics.tmDefaultChar = 0xFFFF;
        // Despite its name, this bit is set for fonts of variable pitch.
        metrics.tmPitchAndFamily = win::TMPF_FIXED_PITCH;
        return true;
    }
    void GetCoverage(const TFontParams& font, TBitSet* set) override {
        set->SetSize(65536);
        // The counter is wider than char16_t, which would wrap to 0 after 0xFFFF and never leave a
        // range that ends there.
        if (const Face* face = Find(font))
            for (const auto& [low, high] : face->Ranges)
                for (int32_t c = low; c <= high; ++c)
                    set->SetBit(c, true);
    }
    // Gives one glyph per code unit, with the code itself as its number. An unknown face still
    // succeeds, with all glyphs 0.
    bool GetGlyphs(const TFontParams& font, std::u16string_view text, std::vector<uint16_t>& glyphs) override {
        const Face* face = Find(font);
        glyphs.clear();
        for (char16_t c : text)
            glyphs.push_back(face && Covered(*face, c) ? c : 0);
        return true;
    }
    bool GetVisualOrder(const TFontParams&, std::u16string_view, std::vector<uint32_t>&) override { return false; }
    // The face that a match by character set finds, when it covers the character.
    WideString CharsetFace;
    int CharsetQueries = 0;
    WideString FaceWithCharacter(const TFontParams&, char32_t c) override {
        ++CharsetQueries;
        const auto found = Faces.find(CharsetFace);
        // The limit is tested before the cast; otherwise U+14E00 would be cut to 0x4E00 and could
        // pass as covered.
        return found != Faces.end() && c < 0x10000 && Covered(found->second, char16_t(c)) ? CharsetFace : u"";
    }
};

// First counts characters from 1. Equality is exact in all fields, the fitted size included.
struct TextRun {
    int32_t First;
    int32_t Count;
    WideString Face;
    bool HasFont;
    float Size;
    friend bool operator==(const TextRun&, const TextRun&) = default;
};

// Lets GoogleTest print runs in failure messages. The face name is narrowed unit by unit, which
// suits the ASCII names used here.
std::ostream& operator<<(std::ostream& out, const TextRun& run) {
    return out << run.First << "+" << run.Count << " " << std::string(run.Face.begin(), run.Face.end()) << " "
               << run.HasFont << " " << run.Size;
}

class FontSubstitute : public testing::Test {
protected:
    TRef<TFontReplacer> FReplacer;
    std::vector<TextRun> FRuns;
    WideString FRefused;

    void SetUp() override {
        auto fonts = std::make_unique<FakeFonts>();
        // Gives all chain faces metrics but no characters, so the ranges set below alone decide
        // which chain face takes a character.
        for (const WideString& name : TFontReplacer::ChainNames())
            fonts->Faces[name] = {};
        fonts->Faces[u"Arial"] = {{{0x20, 0x7E}}, 0.8};
        fonts->Faces[u"Tahoma"] = {{{0x20, 0x7E}}, 0.8};
        fonts->Faces[u"Mangal"] = {{{0x900, 0x97F}}, 0.9};
        fonts->Faces[u"Ms Gothic"] = {{{0x900, 0x97F}}, 0.8};
        fonts->Faces[u"Sylfaen"] = {{{0x61, 0x65}, {0x300, 0x36F}}, 0.8};
        // Taken before the move, which empties the local pointer. FFonts does not own the service
        // and must not be used after the replacer is gone.
        FFonts = fonts.get();
        FReplacer = MakeRef<TFontReplacer>(std::move(fonts), 96);
    }
    FakeFonts* FFonts = nullptr;
    std::vector<TextRun> Split(std::u16string_view text, const WideString& face = u"Arial") {
        TFontParams font = MakeFontParams(face, 0, true, 12, {}, {});
        FRuns.clear();
        FReplacer->SplitRuns(text, 1, int32_t(text.size()), font,
                             [this](int32_t first, int32_t count, const TFontParams& run, bool hasFont) {
                                 // Returning false refuses the run and sends the replacer on to
                                 // another face; a refused run is not recorded. A run without a
                                 // font is accepted whatever its name, as it has no face left to
                                 // try.
                                 if (hasFont && run.Name == FRefused)
                                     return false;
                                 FRuns.push_back({first, count, run.Name, hasFont, run.Size});
                                 return true;
                             });
        return FRuns;
    }
};

} // namespace

TEST_F(FontSubstitute, LatinLineIsOneRunInItsOwnFont) {
    EXPECT_EQ(Split(u"Hello, World"), (std::vector<TextRun>{{1, 12, u"Arial", true, 12}}));
}

// At 14 px Mangal's ascent is 12.6, rounded to 13, which fits; at 15 px it is 13.5, rounded to 14,
// which is too much. 14 px is 14 x 72 / 96 = 10.5 points.
TEST_F(FontSubstitute, DevanagariGoesToTheFirstChainFaceThatCoversIt) {
    // Arial at 12 points has ascent 13 (16 px x 0.8); Mangal's ascent fits it up to 14 px.
    EXPECT_EQ(
        Split(u"ab\u0915cd"),
        (std::vector<TextRun>{{1, 2, u"Arial", true, 12}, {3, 1, u"Mangal", true, 10.5}, {4, 2, u"Arial", true, 12}}));
}

TEST_F(FontSubstitute, RefusedRunMovesOnToTheNextFace) {
    FRefused = u"Mangal";
    // Ms Gothic has Arial's factor of 0.8, so it fits at the full 12 points.
    EXPECT_EQ(Split(u"\u0915"), (std::vector<TextRun>{{1, 1, u"Ms Gothic", true, 12}}));
}

TEST_F(FontSubstitute, UncoveredCharactersHaveNoFont) {
    // A run without a font still reports the requested face and size.
    EXPECT_EQ(Split(u"a\u4E00"), (std::vector<TextRun>{{1, 1, u"Arial", true, 12}, {2, 1, u"Arial", false, 12}}));
}

// Past the chain, a face that has the character takes it (found once, then tried first); what no
// face has is invisible and logged once a text.
TEST_F(FontSubstitute, CharactersNoChainFaceCoversGoToAFaceThatHasThem) {
    FFonts->Faces[u"Droid Sans Fallback"] = {{{0x4E00, 0x9FFF}}, 0.8};
    FFonts->CharsetFace = u"Droid Sans Fallback";
    EXPECT_EQ(Split(u"a\u6F22\u5B57"),
              (std::vector<TextRun>{{1, 1, u"Arial", true, 12}, {2, 2, u"Droid Sans Fallback", true, 12}}));
    EXPECT_EQ(Split(u"\u5B57b"),
              (std::vector<TextRun>{{1, 1, u"Droid Sans Fallback", true, 12}, {2, 1, u"Arial", true, 12}}));
    // The first Chinese letter asks the service; the second letter and the next text use the face
    // already found.
    EXPECT_EQ(FFonts->CharsetQueries, 1);

    DebugCapture capture;
    LogToDebugOutput log;
    // Invisible characters come as runs of one, even side by side, as the first two here do.
    for (int text = 0; text < 2; ++text)
        EXPECT_EQ(Split(u"\u0E01\u0E02x\u0E03"), (std::vector<TextRun>{{1, 1, u"Arial", false, 12},
                                                                       {2, 1, u"Arial", false, 12},
                                                                       {3, 1, u"Arial", true, 12},
                                                                       {4, 1, u"Arial", false, 12}}));
    const std::vector<std::string> lines = capture.lines();
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const std::string& line) { return line.find("U+0E01") != std::string::npos; }),
              2)
        << testing::PrintToString(lines);
    // A text logs its first missing character; U+0E03 comes later in the same text and is not
    // logged.
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const std::string& line) { return line.find("U+0E03") != std::string::npos; }),
              0);
}

// On the installed fonts: Chinese letters in a Latin face are drawn with a face that has them
// (fonts-droid-fallback, which the install script adds).
TEST(FontSubstituteInstalled, ChineseLettersFindAnInstalledFaceThatHasThem) {
    TRef<TFontReplacer> replacer = MakeRef<TFontReplacer>(CreateGdiFontService(), 96);
    const std::u16string text = u"\u6F22\u5B57";
    std::vector<std::pair<WideString, bool>> runs;
    replacer->SplitRuns(text, 1, int32_t(text.size()), MakeFontParams(u"DejaVu Sans", 0, true, 12, {}, {}),
                        [&](int32_t, int32_t, const TFontParams& run, bool hasFont) {
                            runs.emplace_back(run.Name, hasFont);
                            return true;
                        });
    // Both letters must land in one run, so they share a face.
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_TRUE(runs[0].second) << "no installed face shows them";
    EXPECT_NE(runs[0].first, u"DejaVu Sans");
}

// The third argument of ClusterLength is the position after the range, so 5 takes in all four
// characters. In the split, Tahoma has the e but not the mark, while Sylfaen has both; the e
// therefore leaves Tahoma together with its mark.
TEST_F(FontSubstitute, CombiningMarkStaysWithItsBase) {
    EXPECT_EQ(ClusterLength(u"xe\u0301y", 2, 5), 2);
    EXPECT_EQ(ClusterLength(u"xe\u0301y", 2, 3), 1); // the cluster stops at the range end
    // A face outside the chain walks it from its start (Arial walks it from its own place on).
    EXPECT_EQ(
        Split(u"xe\u0301y", u"Tahoma"),
        (std::vector<TextRun>{{1, 1, u"Tahoma", true, 12}, {2, 2, u"Sylfaen", true, 12}, {4, 1, u"Tahoma", true, 12}}));
}

TEST_F(FontSubstitute, FittedSizeIsCachedPerRequest) {
    TFontParams mangal = MakeFontParams(u"Mangal", 0, true, 10, {}, {});
    TFontItem* item = FReplacer->AddFont(mangal, false);
    ASSERT_TRUE(item);
    // The arguments start with the item, the ascent to stay within and the size to start from: 13
    // and 12 points give 14 px, or 10.5 points.
    EXPECT_EQ(FReplacer->FitSize(item, 13, 12, 0), 10.5);
    EXPECT_EQ(item->FittedSize, 10.5);
    // A different request must not get the cached 10.5. 31 px would give 27.9, rounded to 28, so
    // 30 px is the largest fit, and 30 x 72 / 96 = 22.5.
    EXPECT_EQ(FReplacer->FitSize(item, 27, 24, 0), 22.5); // 30 px x 0.9 = 27
    EXPECT_EQ(FReplacer->FitSize(item, 0, 12, 0), 0.75);  // nothing fits: one pixel
}
