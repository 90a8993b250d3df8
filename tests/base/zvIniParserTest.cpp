/*
 * Feeds single lines and short texts to TIniParserParams and checks what NextLine reports. A call
 * reads one line, moves Position behind its line end and leaves the kind, the indent, the line end
 * and the ranges of name and value in the parser's fields. The ranges are offsets into Text, which
 * the helper Range turns into strings for comparison.
 */
#include "base/zvIniParser.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct LineCase {
    const char* line;
    int kind;
    const char* name;
    const char* value;
};

std::string Range(const TIniParserParams& parser, int start, int count) {
    return std::string(parser.Text.View().substr(size_t(start), size_t(count)));
}

} // namespace

TEST(IniParser, ClassifiesLines) {
    // A key needs a name before its first "=", so "=lead = x" is an other line and "a = = b" has
    // the value "= b". An "=" behind the word also makes "object = 5" and "end = 1" keys. An
    // object splits at its last colon: "a:b:c" is the name "a:b" and the type "c".
    const LineCase cases[] = {
        {"", kIniOtherLine, "", ""},
        {" \t ", kIniOtherLine, "", ""},
        {" ; note ", kIniOtherLine, "", "; note"},
        {"=lead = x", kIniOtherLine, "", "=lead = x"},
        {"# note", kIniOtherLine, "", "# note"},
        {"#a=1", kIniKeyLine, "#a", "1"},
        {"a=", kIniKeyLine, "a", ""},
        {"a = = b", kIniKeyLine, "a", "= b"},
        {"my key = some value ", kIniKeyLine, "my key", "some value"},
        {"k=v:w;x", kIniKeyLine, "k", "v:w;x"},
        {"[S]", kIniSectionLine, "S", ""},
        {"[ S x ] trailing", kIniSectionLine, "S x", ""},
        {"[]", kIniSectionLine, "", ""},
        {"[S", kIniOtherLine, "", "[S"},
        {"[ ", kIniOtherLine, "", "["},
        {"object Foo:TBar", kIniObjectLine, "Foo", "TBar"},
        {"Object a:b:c", kIniObjectLine, "a:b", "c"},
        {"OBJECT  name  :  type  ", kIniObjectLine, "name", "type"},
        {"object NoType", kIniObjectLine, "NoType", ""},
        {"object", kIniObjectLine, "", ""},
        {"object:T", kIniObjectLine, "", "T"},
        {"object=5", kIniKeyLine, "object", "5"},
        {"object = 5", kIniKeyLine, "object", "5"},
        {"objects", kIniOtherLine, "", "objects"},
        {"end", kIniEndLine, "", ""},
        {"END of block", kIniEndLine, "", ""},
        {"endx=1", kIniKeyLine, "endx", "1"},
        {"end = 1", kIniKeyLine, "end", "1"},
        {"plain text", kIniOtherLine, "", "plain text"},
    };
    for (const LineCase& c : cases) {
        // A fresh parser for each case, so that no field keeps its value from the line before.
        TIniParserParams parser;
        parser.SetText(TByteString(c.line));
        EXPECT_EQ(parser.NextLine(), c.kind) << c.line;
        EXPECT_EQ(Range(parser, parser.NameStart, parser.NameLength), c.name) << c.line;
        EXPECT_EQ(Range(parser, parser.ValueStart, parser.ValueLength), c.value) << c.line;
        EXPECT_EQ(parser.Position, parser.End) << c.line;
    }
}

TEST(IniParser, LineEnds) {
    TIniParserParams parser;
    parser.SetText(TByteString("a\r\nb\n\rc\rd\ne\r\rf"));
    // CR LF and LF CR count as one line end, but CR CR as two, which leaves the empty line between
    // "e" and "f".
    const struct {
        const char* value;
        int lineEnd;
    } expected[] = {{"a", kIniCRLF}, {"b", kIniLFCR}, {"c", kIniCR},       {"d", kIniLF},
                    {"e", kIniCR},   {"", kIniCR},    {"f", kIniEndOfText}};
    for (const auto& line : expected) {
        // Makes sure that text is left before each call, so a parser that swallows two lines at
        // once stops the test here.
        ASSERT_LT(parser.Position, parser.End);
        EXPECT_EQ(parser.NextLine(), kIniOtherLine);
        EXPECT_EQ(parser.Value().View(), line.value);
        EXPECT_EQ(parser.LineEnd, line.lineEnd) << line.value;
    }
    EXPECT_EQ(parser.Position, parser.End);
}

TEST(IniParser, IndentAndLineText) {
    TIniParserParams parser;
    parser.SetText(TByteString("  \t object A : T  \r\n"));
    EXPECT_EQ(parser.NextLine(), kIniObjectLine);
    // The indent counts characters, not columns: two spaces, a tab and a space make 4.
    EXPECT_EQ(parser.Indent, 4);
    // The line text loses the blanks at both ends but keeps those inside.
    EXPECT_EQ(parser.LineText().View(), "object A : T");
}
