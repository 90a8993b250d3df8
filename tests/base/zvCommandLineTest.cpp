/*
 * Checks how a command line text is split into raw words and filed into a store of switches with
 * their parameters. TParsed runs the parser once per text and turns both results into plain
 * vectors, so a test can compare each with a single expectation. Further tests cover the
 * conversion of a parameter to an integer, the word list and store that belong to the running
 * process, and lookups from two threads at once.
 */
#include "base/zvCommandLine.h"
#include "base/zvFileUtils.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

// Both containers are created by their member initialisers before the constructor body hands them
// to the parser.
struct TParsed {
    TRef<TStringList> Words = MakeRef<TStringList>();
    TRef<TCommandsStorage> Store = MakeRef<TCommandsStorage>();

    explicit TParsed(std::u16string_view text) { ParseCommandLine(text, Words.get(), Store.get()); }

    std::vector<WideString> words() const {
        std::vector<WideString> out;
        for (int32_t i = 0; i < Words->Count(); ++i)
            out.push_back(Words->Get(i));
        return out;
    }
    // The parameters of a switch; {"<absent>"} when it was not given.
    std::vector<WideString> params(std::u16string_view name) const {
        TCommand* command = Store->FindCommand(name);
        // A marker word keeps a missing switch apart from one given without parameters, which
        // yields an empty vector.
        if (!command)
            return {u"<absent>"};
        std::vector<WideString> out;
        for (int32_t i = 0; i < command->Count(); ++i)
            out.push_back(command->GetItem(i)->Text);
        return out;
    }
};

using Words = std::vector<WideString>;

} // namespace

TEST(CommandLine, SplitsAndFilesSwitches) {
    TParsed parsed(u"app.exe -FileName \"C:\\My Show\\x.exe\" -slide 3");
    EXPECT_EQ(parsed.words(), (Words{u"app.exe", u"-FileName", u"C:\\My Show\\x.exe", u"-slide", u"3"}));
    EXPECT_EQ(parsed.params(u"filename"), Words{u"C:\\My Show\\x.exe"});
    EXPECT_EQ(parsed.params(u"slide"), Words{u"3"});
    // Words before the first switch belong to the command with the empty name.
    EXPECT_EQ(parsed.params(u""), Words{u"app.exe"});
    EXPECT_TRUE(parsed.Store->Exists(u"slide"));
    EXPECT_FALSE(parsed.Store->Exists(u"time"));
    EXPECT_EQ(parsed.Store->FindCommand(u"slide")->GetItem(1), nullptr);
    EXPECT_EQ(parsed.Store->FindCommand(u"slide")->GetItem(-1), nullptr);
}

TEST(CommandLine, Table) {
    struct Row {
        const char16_t* Text;
        Words Raw;
        const char16_t* Switch;
        Words Params;
    };
    // Parameters of a repeated switch add up, so -a -a 1 -a 2 holds 1 and 2. A lone dash ends the
    // current switch: in x -k v - back, the word back joins x under the empty name. A slash starts
    // no switch, and an unclosed quote runs to the end of the text.
    const Row rows[] = {
        {u"-a -a 1 -a 2", {u"-a", u"-a", u"1", u"-a", u"2"}, u"a", {u"1", u"2"}},
        {u"say\"hello world\"", {u"sayhello world"}, u"", {u"sayhello world"}},
        {u"x -k v - back", {u"x", u"-k", u"v", u"-", u"back"}, u"", {u"x", u"back"}},
        {u"-s /s", {u"-s", u"/s"}, u"s", {u"/s"}},
        {u"\"\" -e \t\r\n", {u"", u"-e"}, u"e", {}},
        {u"a\"b c\"d \"open end", {u"ab cd", u"open end"}, u"", {u"ab cd", u"open end"}},
        {u"", {}, u"", {}},
    };
    for (const Row& row : rows) {
        TParsed parsed(row.Text);
        EXPECT_EQ(parsed.words(), row.Raw) << WideToOSText(row.Text);
        EXPECT_EQ(parsed.params(row.Switch), row.Params) << WideToOSText(row.Text);
    }
}

TEST(CommandLine, IntegerParameters) {
    struct Row {
        const char16_t* Text;
        int32_t Value;
    };
    // The whole text must be a number that fits: 12a, a bare 0x and 4294967296, which is 2 to the
    // 32nd, all give the default of 99.
    const Row rows[] = {
        {u"42", 42},
        {u"  -7", -7},
        {u"$1F", 31},
        {u"x10", 16},
        {u"0x10", 16},
        {u"-0x10", -16},
        {u"", 99},
        {u"12a", 99},
        {u"0x", 99},
        {u"4294967296", 99},
        {u"2147483647", INT32_MAX},
    };
    for (const Row& row : rows)
        EXPECT_EQ(TCommandItem(row.Text).GetInteger(99), row.Value) << WideToOSText(row.Text);
}

TEST(CommandLine, ProcessArgumentsAreTheRawWords) {
    ASSERT_NE(CommandLineWords(), nullptr);
    ASSERT_GE(CommandLineWords()->Count(), 1);
    EXPECT_EQ(CommandLineExeName(), ProgramFileName());
    TCommand* unnamed = Commands()->FindCommand(u"");
    ASSERT_NE(unnamed, nullptr);
    EXPECT_EQ(unnamed->GetItem(0)->Text, CommandLineWords()->Get(0));
    EXPECT_FALSE(CommandLineText().empty());
}

// The GUI thread and the engine thread both look switches up in the process's store.
TEST(CommandLine, TwoThreadsFindSwitchesAtOnce) {
    TParsed parsed(u"app.exe -cover -resize -display 2");
    auto lookUp = [&](std::u16string_view present, std::u16string_view absent, int32_t& wrong) {
        for (int i = 0; i < 2000; ++i)
            wrong += (parsed.Store->FindCommand(present) ? 0 : 1) + (parsed.Store->FindCommand(absent) ? 1 : 0);
    };
    // Each thread counts into its own variable, and the engine's is read only after join, so the
    // counting adds no data race.
    int32_t wrongOnEngine = 0, wrongOnGui = 0;
    std::thread engine([&] { lookUp(u"cover", u"log", wrongOnEngine); });
    lookUp(u"resize", u"slide", wrongOnGui);
    engine.join();
    EXPECT_EQ(wrongOnEngine, 0);
    EXPECT_EQ(wrongOnGui, 0);
}
