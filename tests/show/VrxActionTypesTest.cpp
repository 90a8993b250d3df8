/*
 * Checks how a command text becomes an action's kind, number and text, by one table of texts with
 * the results expected.
 */
#include "show/VrxActionTypes.h"

#include <gtest/gtest.h>

namespace {

TEST(ActionTextTest, CommandTextsGiveTheirKindValueAndText) {
    // Command words match without regard to case, but a space before or after makes the text
    // unknown. A numeric slide gives both forms, so gotoslide(12) has Value 12 and Text "12"; a
    // name, or nothing, gives Value -1. Quoted arguments lose their quotes and keep their case,
    // and an unclosed quote gives an empty text, even for openwebsite("a.
    const struct {
        const char16_t* Text;
        TVrxActionInfo Expected;
    } cases[] = {
        {u"exit", {akExit, 0, u""}},
        {u"NextSlide", {akNextSlide, 0, u""}},
        {u"PREVSLIDE", {akPrevSlide, 0, u""}},
        {u" nextslide", {akNone, 0, u""}},
        {u"nextslide ", {akNone, 0, u""}},
        {u"gotofirstslide", {akGoToSlide, 0, u""}},
        {u"gotoslide(12)", {akGoToSlide, 12, u"12"}},
        {u"GotoSlide(Intro)", {akGoToSlide, -1, u"Intro"}},
        {u"gotoslide()", {akGoToSlide, -1, u""}},
        {u"gotoslide(", {akGoToSlide, -1, u""}},
        {u"OpenWebSite(\"https://Example.com/Path\")", {akOpenUrl, 0, u"https://Example.com/Path"}},
        {u"openwebsite(", {akOpenUrl, 0, u""}},
        {u"openwebsite(\"", {akOpenUrl, 0, u""}},
        {u"openwebsite(\"a", {akOpenUrl, 0, u""}},
        {u"writeemail(\"mailto:Me@Here\")", {akSendMail, 0, u"mailto:Me@Here"}},
        {u"runapp(\"Tools\\Viewer.exe\")", {akRunApp, 0, u"Tools\\Viewer.exe"}},
        {u"runappandexit(\"Setup.exe\")", {akRunAppAndExit, 0, u"Setup.exe"}},
        {u"runpresentation(\"Next.exe\")", {akOpenShow, 0, u"Next.exe"}},
        {u"runpresentationandreturn(\"Next.exe\")", {akOpenShowAndReturn, 0, u"Next.exe"}},
        {u"opendialog(\"Quiz\")", {akShowDialog, 0, u"Quiz"}},
        {u"closedialog", {akExitCode1, 0, u""}},
        {u"stop", {akStop, 0, u""}},
        {u"help", {akHelp, 0, u""}},
        {u"pause", {akPause, 0, u""}},
        {u"print", {akPrint, 0, u""}},
        {u"saveslide", {akSaveSlide, 0, u""}},
        {u"changeprinter", {akChangePrinter, 0, u""}},
        {u"", {akNone, 0, u""}},
        {u"jump", {akNone, 0, u""}},
    };
    for (const auto& c : cases) {
        const TVrxActionInfo info = ParseActionText(c.Text);
        // The fields are compared one at a time so that a failure shows which is wrong, and
        // PrintToString makes the UTF-16 command readable in the message.
        EXPECT_EQ(info.Kind, c.Expected.Kind) << testing::PrintToString(std::u16string(c.Text));
        EXPECT_EQ(info.Value, c.Expected.Value) << testing::PrintToString(std::u16string(c.Text));
        EXPECT_EQ(info.Text, c.Expected.Text) << testing::PrintToString(std::u16string(c.Text));
    }
    EXPECT_EQ(ParseActionText(u"nonsense"), kNoAction);
}

} // namespace
