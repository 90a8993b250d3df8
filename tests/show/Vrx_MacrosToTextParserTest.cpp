/*
 * Checks how macros in slide text are replaced by values. The fixture gives the parser a callback
 * that answers from a table, and the tests compare the text that Replace returns. The callback
 * looks into the table at each request, so a test may change an entry between two calls.
 */
#include "show/Vrx_MacrosToTextParser.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace {

class MacroTest : public testing::Test {
protected:
    MacroTest() {
        // The lambda reaches Asked and Values through this; a macro without an entry leaves value
        // as the parser passed it.
        Parser->OnValue = [this](TMTParser*, const WideString& macro, WideString& value) {
            Asked.push_back(macro);
            auto found = Values.find(macro);
            if (found != Values.end())
                value = found->second;
        };
    }
    WideString Replace(const WideString& text) {
        WideString result;
        Parser->ReplaceMacros(text, result);
        return result;
    }

    TRef<TMTParser> Parser = MakeRef<TMTParser>();
    std::map<WideString, WideString> Values{{u"<%SlideIndex%>", u"3"},
                                            {u"<%SlidesCount%>", u"10"},
                                            {u"<%MainImg.PathNameExt%>", u"Trip\\Day1\\img01.jpg"},
                                            {u"<%MainImg.Exif.Date%>", u"2008:05:17 14:03:22"},
                                            {u"<%MainImg.Exif.Time%>", u"2008:05:17 14:03:22"}};
    std::vector<WideString> Asked;
};

TEST_F(MacroTest, MatchingIgnoresCase) {
    EXPECT_EQ(Replace(u"Slide <%slideindex%> of <%SLIDESCOUNT%>"), u"Slide 3 of 10");
}

TEST_F(MacroTest, EmptyResultBecomesOneSpace) {
    // The city has no entry in Values, so its empty answer turns into a space, while a name the
    // parser does not know stays as written.
    EXPECT_EQ(Replace(u"<%MainImg.IPTC.City%>"), u" ");
    EXPECT_EQ(Replace(u"<%NotAMacro%>"), u"<%NotAMacro%>");
}

TEST_F(MacroTest, PathPartsOfTheMainPicture) {
    struct Case {
        std::u16string Path, FileName, PathName, FileNameExt, FolderPath, FolderName;
    };
    // FolderPath keeps its trailing backslash; FolderName is empty both without a folder and
    // directly under a drive root.
    const Case cases[] = {
        {u"Trip\\Day1\\img01.jpg", u"img01", u"Trip\\Day1\\img01", u"img01.jpg", u"Trip\\Day1\\", u"Day1"},
        {u"img01.jpg", u"img01", u"img01", u"img01.jpg", u"", u""},
        {u"C:\\img01.jpg", u"img01", u"C:\\img01", u"img01.jpg", u"C:\\", u""},
    };
    for (const Case& c : cases) {
        Values[u"<%MainImg.PathNameExt%>"] = c.Path;
        EXPECT_EQ(Replace(u"<%MainImg.FileName%>|<%MainImg.PathName%>|<%MainImg.FileNameExt%>|"
                          u"<%MainImg.FolderPath%>|<%MainImg.FolderName%>"),
                  c.FileName + u"|" + c.PathName + u"|" + c.FileNameExt + u"|" + c.FolderPath + u"|" + c.FolderName);
    }
}

TEST_F(MacroTest, ExifDateAndTimeAreCutAtTheFirstSpace) {
    EXPECT_EQ(Replace(u"<%MainImg.Exif.Date%> at <%MainImg.Exif.Time%>"), u"2008:05:17 at 14:03:22");
    // With no space to cut at, the whole value counts as the date and the time becomes nothing at
    // all, not the single space of an unanswered macro.
    Values[u"<%MainImg.Exif.Date%>"] = u"2008:05:17";
    Values[u"<%MainImg.Exif.Time%>"] = u"2008:05:17";
    EXPECT_EQ(Replace(u"[<%MainImg.Exif.Date%>][<%MainImg.Exif.Time%>]"), u"[2008:05:17][]");
}

TEST_F(MacroTest, EveryOccurrenceAsksOnce) {
    EXPECT_EQ(Replace(u"<%SlideIndex%>-<%SlideIndex%>"), u"3-3");
    EXPECT_EQ(std::count(Asked.begin(), Asked.end(), u"<%SlideIndex%>"), 2);
}

TEST_F(MacroTest, AValueHoldingItsOwnMacroIsNotReplacedAgain) {
    // Scanning an inserted value again would find the same macro each time.
    Values[u"<%MainImg.IPTC.City%>"] = u"x<%MainImg.IPTC.City%>";
    EXPECT_EQ(Replace(u"<%MainImg.IPTC.City%>!"), u"x<%MainImg.IPTC.City%>!");
}

TEST(MacroParserTest, NoCallbackIsAnAssertion) {
    TRef<TMTParser> parser = MakeRef<TMTParser>();
    // The text holds no macro, so the missing callback alone must raise.
    WideString result;
    EXPECT_ANY_THROW(parser->ReplaceMacros(u"text", result));
}

} // namespace
