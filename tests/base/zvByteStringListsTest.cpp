/*
 * Checks the separator-based field list, the growing list of byte strings, the parser for name and
 * value pairs, and the functions that walk a text line by line. Helpers turn each result into a
 * plain vector so that a whole outcome is compared at once. The parser needs its names registered
 * before it parses. Misuse is expected to raise EAbort and to leave an assertion message that
 * names the source file.
 */
#include "base/zvByteStringLists.h"

#include "base/zpExceptions.h"
#include "tests/common/AssertionMatch.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using B = TByteString;

// Independent model of the expected split. An empty text has no fields, while "," has two empty
// ones, because the piece after the last separator is added even when it is empty.
std::vector<std::string> SplitAt(const std::string& text, char separator) {
    std::vector<std::string> fields;
    if (text.empty())
        return fields;
    size_t begin = 0;
    for (size_t end; (end = text.find(separator, begin)) != std::string::npos; begin = end + 1)
        fields.push_back(text.substr(begin, end - begin));
    fields.push_back(text.substr(begin));
    return fields;
}

// The byte strings get(0..n-1) as texts.
template <class F> std::vector<std::string> Collect(int n, F get) {
    std::vector<std::string> texts;
    for (int i = 0; i < n; ++i)
        texts.emplace_back(get(i).View());
    return texts;
}

std::vector<std::string> FieldsOf(const TCommaList& list) {
    return Collect(list.Count(), [&](int i) { return list.GetByteString(i); });
}

TEST(CommaList, SplitsIntoUntrimmedFields) {
    struct Row {
        const char* name;
        std::string text;
    };
    // The fields must come out the same on either side of each boundary. For instance, 62 leading
    // x's put the comma at offset 62, and one more puts it at 63.
    const Row rows[] = {
        {"empty field", "1,,3"},
        {"empty text", ""},
        {"only a separator", ","},
        {"one field", "a"},
        {"blanks kept", " a , b"},
        {"five separators stay packed", "a,b,c,d,e,f"},
        {"six separators", "a,b,c,d,e,f,g"},
        {"separator at offset 62", std::string(62, 'x') + ",y"},
        {"separator at offset 63", std::string(63, 'x') + ",y"},
        {"later separator beyond 62", "a," + std::string(70, 'x') + ",y"},
        {"positions array grows", "0,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        TCommaList list;
        list.Parse(B(row.text), ',');
        EXPECT_EQ(FieldsOf(list), SplitAt(row.text, ','));
    }
}

TEST(CommaList, ReadsFieldsWithDefaults) {
    TCommaList list;
    // The third field starts at offset 3, after "1,,". An empty field has no range and reads as
    // the default, just like an index outside the list, whereas " 4" still converts because a
    // leading blank is accepted.
    list.Parse(B("1,,3, 4,2.5,x"), ',');
    EXPECT_EQ(list.Count(), 6);
    int start = -1, count = -1;
    EXPECT_FALSE(list.FieldRange(1, start, count));
    EXPECT_TRUE(list.FieldRange(2, start, count));
    EXPECT_EQ(start, 3);
    EXPECT_EQ(count, 1);
    EXPECT_FALSE(list.FieldRange(6, start, count));
    EXPECT_FALSE(list.FieldRange(-1, start, count));

    EXPECT_EQ(list.GetInteger(0, -1), 1);
    EXPECT_EQ(list.GetInteger(1, -1), -1);
    EXPECT_EQ(list.GetInteger(3, -1), 4);
    EXPECT_EQ(list.GetInteger(5, -1), -1);
    EXPECT_EQ(list.GetInteger(9, -1), -1);
    EXPECT_EQ(list.GetFloat(4, -1), 2.5);
    EXPECT_EQ(list.GetFloat(1, -1), -1);
    EXPECT_EQ(list.GetString(5), u"x");
    EXPECT_EQ(list.GetString(1), u"");

    // Parsing again replaces the earlier fields, so the six from before must be gone.
    list.Parse(B(""), ',');
    EXPECT_EQ(list.Count(), 0);
    EXPECT_EQ(list.GetInteger(0, 7), 7);
}

TEST(CommaList, ParseWideEncodesFirst) {
    TCommaList list;
    list.ParseWide(u"\u00E4;\u00F6", ';');
    EXPECT_EQ(list.Count(), 2);
    EXPECT_EQ(list.GetString(1), u"\u00F6");
    // The list holds UTF-8, so the one wide character of the first field comes back as two bytes.
    EXPECT_EQ(list.GetByteString(0).View(), "\xC3\xA4");
}

TEST(ByteStringList, AddsAndGrows) {
    TByteStringList list;
    // The empty entry takes index 0, which makes each later entry's text equal to its own index.
    EXPECT_EQ(list.AddEmpty(), 0);
    for (int i = 1; i < 40; ++i)
        EXPECT_EQ(list.Add(B(std::to_string(i))), i);
    EXPECT_EQ(list.Count(), 40);
    EXPECT_TRUE(list.Get(0).IsEmpty());
    EXPECT_EQ(list.Get(39).View(), "39");
    EXPECT_TRUE(list.Get(40).IsEmpty());
    EXPECT_TRUE(list.Get(-1).IsEmpty());
}

// The second argument is the slot in the result list that receives the value. The order of these
// calls is also the order in which names must appear in a parsed text.
TPListParser SystemNames() {
    TPListParser parser;
    parser.AddName(u"name", 0);
    parser.AddName(u"id", 1);
    parser.AddName(u"type", 2);
    parser.AddName(u"range", 3);
    return parser;
}

std::vector<std::string> ValuesOf(const TByteStringList& list) {
    return Collect(list.Count(), [&](int i) { return list.Get(i); });
}

TEST(PListParser, ReadsRegisteredNamesInOrder) {
    struct Row {
        std::string text;
        int result;
        std::vector<std::string> values;
    };
    // A result of zero or more counts the values read, empty ones included. A failure returns the
    // complement of the offset where a name could not be matched: in "type: b; name: a" the second
    // name starts at 9 and comes too late, so the result is ~9, or -10. Values read before the
    // failure stay in the list. A final ';' is accepted, but a blank after it starts another name
    // and fails.
    const Row rows[] = {
        {"name: a ; type: b", 2, {"a", "", "b", ""}},
        {"type: b; name: a", ~9, {"", "", "b", ""}},
        {"name:a;id:1;type:t;range:0-9", 4, {"a", "1", "t", "0-9"}},
        {"  NAME :  x y  ", 1, {"x y", "", "", ""}},
        {"name: a;", 1, {"a", "", "", ""}},
        {"name: a; ", ~9, {"a", "", "", ""}},
        {"name: ; id: 2", 2, {"", "2", "", ""}},
        {"name: a; bogus: 1", ~9, {"a", "", "", ""}},
        {"name a", ~0, {"", "", "", ""}},
        {"", ~0, {"", "", "", ""}},
        {"id: 5: 6", 1, {"", "5: 6", "", ""}},
    };
    TPListParser parser = SystemNames();
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        TByteStringList list;
        EXPECT_EQ(parser.Parse(list, B(row.text), ':', ';'), row.result);
        EXPECT_EQ(ValuesOf(list), row.values);
    }
}

TEST(PListParser, NamesWithGapsKeepTheirSlots) {
    TPListParser parser;
    parser.AddName(u"a", 0);
    parser.AddName(u"b", 1);
    parser.AddName(u"c", 5);
    parser.AddName(u"d", 7);
    TByteStringList list;
    EXPECT_EQ(parser.Parse(list, B("a=1,b=2,c=3,d=4"), '=', ','), 4);
    // The highest slot is 7, so the list has eight entries, and the unregistered slots 2, 3, 4 and
    // 6 are present but empty.
    EXPECT_EQ(ValuesOf(list), (std::vector<std::string>{"1", "2", "", "", "", "3", "", "4"}));
}

TEST(PListParser, SlotsMustIncrease) {
    TPListParser parser;
    parser.AddName(u"a", 2);
    // Must exist before the failing call, since the assertion message is looked up in it
    // afterwards.
    DebugCapture capture;
    EXPECT_THROW(parser.AddName(u"b", 2), EAbort);
    EXPECT_TRUE(HasAssertionFrom(capture, "zvByteStringLists.cpp"));
}

struct TLine {
    int start;
    int length;
    bool operator==(const TLine&) const = default;
};

// Lets the test library print the pair in readable form when two line vectors differ.
std::ostream& operator<<(std::ostream& out, const TLine& line) {
    return out << "(" << line.start << ", " << line.length << ")";
}

// LineLengthAt measures the first line, then NextLineRange moves the range over one break at a
// time. The body runs before the advance so that an empty last line is recorded too. When the walk
// ends, the range must be empty and sit at the end of the text.
std::vector<TLine> LinesOf(const B& text) {
    std::vector<TLine> lines;
    int start = 0, length = 0;
    if (!LineLengthAt(text, start, length))
        return lines;
    do
        lines.push_back({start, length});
    while (NextLineRange(text, start, length));
    EXPECT_EQ(start, text.Length());
    EXPECT_EQ(length, 0);
    return lines;
}

TEST(LineRanges, OneBreakAtATime) {
    struct Row {
        const char* name;
        std::string text;
        std::vector<TLine> lines;
    };
    // CR LF and LF CR each count as one break, while a doubled character counts as two. In the
    // first text the closing LF CR fills offsets 13 and 14, which leaves an empty last line at 15.
    const Row rows[] = {
        {"all break kinds", "ab\r\ncd\n\nef\rgh\n\r", {{0, 2}, {4, 2}, {7, 0}, {8, 2}, {11, 2}, {15, 0}}},
        {"CR CR is two breaks", "a\r\rb", {{0, 1}, {2, 0}, {3, 1}}},
        {"no break", "abc", {{0, 3}}},
        {"empty text", "", {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(LinesOf(B(row.text)), row.lines);
    }
}

TEST(LineRanges, LineLengthAtTheEnd) {
    int length = -1;
    EXPECT_FALSE(LineLengthAt(B("ab"), 2, length));
    EXPECT_EQ(length, 0);
    EXPECT_TRUE(LineLengthAt(B("ab\ncd"), 3, length));
    EXPECT_EQ(length, 2);
}

TEST(LineRanges, ARangeThatStopsInsideALineIsAnAssertion) {
    // The range covers just "a", so the byte after it is "b" instead of a line break or the end of
    // the text.
    int start = 0, length = 1;
    DebugCapture capture;
    EXPECT_THROW(NextLineRange(B("abc\n"), start, length), EAbort);
    EXPECT_TRUE(HasAssertionFrom(capture, "zvByteStringLists.cpp"));
}

} // namespace
