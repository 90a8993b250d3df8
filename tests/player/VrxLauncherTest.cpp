/*
 * Checks how a launch text becomes started programs, without starting any. A text is split at
 * commas, each command is checked against the prohibited words, and only then is it cut into file
 * and parameters and sent on: addresses and documents to xdg-open, programs directly with an
 * argument list. RecordingSpawner stands in for the shell and keeps the requests, and
 * GatedLauncher puts the player's program gate and a scripted message box in the way. Both replace
 * process-wide hooks and put the old ones back when they go out of scope, so they have to be local
 * to a test.
 */
#include "player/VrxLauncher.h"

#include "platform/winDialogs.h"
#include "platform/winShell.h"
#include "platform/winUser.h"
#include "tests/common/DebugCapture.h"
#include "tests/common/TempDir.h"
#include "tests/common/WindowTestKit.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

// Records what the shell would start instead of starting it.
class RecordingSpawner {
public:
    RecordingSpawner() {
        // The hook captures this, so the object must stay in place while it is installed.
        // Returning true tells the caller that the start succeeded.
        FSaved = win::SetSpawnHook([this](const win::TSpawnRequest& request) {
            Requests.push_back(request);
            return true;
        });
    }
    ~RecordingSpawner() { win::SetSpawnHook(FSaved); }
    std::vector<std::vector<std::string>> Argvs() const {
        std::vector<std::vector<std::string>> argvs;
        for (const win::TSpawnRequest& request : Requests)
            argvs.push_back(request.Argv);
        return argvs;
    }
    std::vector<win::TSpawnRequest> Requests;

private:
    win::TSpawnHook FSaved;
};

struct CommandCase {
    const char16_t* Text;
    // When set, Commands stays empty and is not compared.
    bool Refused;
    std::vector<TLaunchCommand> Commands;
};

TEST(Launcher, TextsSplitIntoCheckedCommandsOfFileAndParameters) {
    // Commas separate commands except inside quotes, outer blanks are dropped and quotes stay on
    // the file. A refusal needs the whole program word to match: del.exe in a quoted path, RM in
    // capitals, @bash and sudo.sh are caught, but delight.txt merely begins like del, and "my del"
    // is one quoted name. A redirection sign is refused as well.
    const CommandCase cases[] = {
        {u"http://example.org", false, {{u"http://example.org", u""}}},
        {u"viewer.bin  -a -b ", false, {{u"viewer.bin", u"-a -b"}}},
        {u"\"/opt/my app/run.bin\" -x", false, {{u"\"/opt/my app/run.bin\"", u"-x"}}},
        {u"\"/opt/app.bin\" \"a file.txt\"", false, {{u"\"/opt/app.bin\"", u"\"a file.txt\""}}},
        {u"a.txt, b.txt", false, {{u"a.txt", u""}, {u"b.txt", u""}}},
        {u"\"one, two.txt\"", false, {{u"\"one, two.txt\"", u""}}},
        {u"notes.txt, cmd /c echo", true, {}},
        {u"\"C:\\Program Files\\Tools\\del.exe\" x", true, {}},
        {u"/usr/bin/RM -rf /", true, {}},
        {u"@bash -c 'x'", true, {}},
        {u"viewer.bin > out.txt", true, {}},
        {u"sudo.sh", true, {}},
        {u"delight.txt", false, {{u"delight.txt", u""}}},
        {u"\"my del\" x", false, {{u"\"my del\"", u"x"}}},
    };
    for (const CommandCase& c : cases) {
        const std::vector<WideString> commands = SplitCommands(c.Text);
        bool refused = false;
        std::vector<TLaunchCommand> cut;
        for (const WideString& command : commands) {
            // One prohibited command is enough to refuse the whole text, whatever its place in the
            // list.
            refused |= !IsCommandAllowed(command);
            cut.push_back(CutCommand(command));
        }
        EXPECT_EQ(refused, c.Refused) << WideToOSText(c.Text);
        if (!c.Refused) {
            EXPECT_EQ(cut, c.Commands) << WideToOSText(c.Text);
        }
    }
}

TEST(Launcher, CommandWordIsTheProgramsBaseName) {
    // The word is what remains after dropping the folder, the extension, the quotes and the
    // capitals. A blank inside quotes becomes an underscore, so "my tool" cannot be taken for my.
    // The bar vanishes, which joins a|b to ab, and a > turns the whole word into that sign, so it
    // can be refused like a name.
    EXPECT_EQ(CommandWord(u"\"C:\\Program Files\\X\\Del.EXE\" a"), u"del");
    EXPECT_EQ(CommandWord(u"  /usr/bin/busybox.static sh"), u"busybox");
    EXPECT_EQ(CommandWord(u"\"my tool\" x"), u"my_tool");
    EXPECT_EQ(CommandWord(u"a|b"), u"ab");
    EXPECT_EQ(CommandWord(u"x>y"), u">");
    EXPECT_EQ(CommandWord(u""), u"");
}

TEST(Launcher, AProhibitedCommandStopsTheWholeText) {
    RecordingSpawner spawner;
    DebugCapture capture;
    // The address comes first and would be allowed alone. It stays unopened because every command
    // is checked before the first one starts, and one message box covers the whole text.
    LaunchCommands(u"https://example.org, cmd /c del x", u"/opt/show/", nullptr);
    EXPECT_TRUE(spawner.Requests.empty()) << "not even the first command runs";
    EXPECT_EQ(capture.boxes(),
              std::vector<std::string>{"|Command line contains prohibited command and will not be performed."});
}

TEST(Launcher, AddressesGoToXdgOpenAndOtherSchemesAreRefused) {
    RecordingSpawner spawner;
    // Unlike a prohibited command, a refused scheme drops only its own entry: the two before it
    // still open and no more requests follow.
    LaunchCommands(u"https://example.org/a?b=1, mailto:someone@example.org, file:///etc/passwd, "
                   u"javascript:alert(1)",
                   u"/opt/show/", nullptr);
    EXPECT_EQ(spawner.Argvs(), (std::vector<std::vector<std::string>>{
                                   {"xdg-open", "https://example.org/a?b=1"},
                                   {"xdg-open", "mailto:someone@example.org"},
                               }));
}

// The quoted program is not found under its quoted name, so the retry drops the quotes of both
// the file and the parameters: the parameters split at every blank, and nothing reaches a shell.
TEST(Launcher, ProgramsRunDirectlyWithAnArgumentVectorAndDocumentsOpenThroughXdgOpen) {
    TempDir dir;
    dir.write("run me.sh", "#!/bin/sh\n");
    // Execute permission lets the script be started as a program; notes.txt is not given it and is
    // opened as a document.
    std::filesystem::permissions(dir.path("run me.sh"), std::filesystem::perms::owner_all);
    dir.write("notes.txt", "text");
    RecordingSpawner spawner;
    // The comma after ~ ends the first command. The semicolon separates nothing and stays attached
    // to "three;", and rm, -rf and ~ arrive as plain words, with the tilde not expanded.
    LaunchCommands(u"\"" + dir.wide("run me.sh") + u"\" one \"two three\"; rm -rf ~, " + dir.wide("notes.txt"),
                   u"/opt/show/", nullptr);
    EXPECT_EQ(spawner.Argvs(), (std::vector<std::vector<std::string>>{
                                   {dir.path("run me.sh"), "one", "two", "three;", "rm", "-rf", "~"},
                                   {"xdg-open", dir.path("notes.txt")},
                               }));
}

TEST(Launcher, AMissingQuotedFileIsTriedInTheProgramFolder) {
    TempDir dir;
    dir.write("guide.txt", "text");
    RecordingSpawner spawner;
    LaunchCommands(u"\"guide.txt\"", dir.wide() + u"/", nullptr);
    ASSERT_EQ(spawner.Requests.size(), 1u);
    EXPECT_EQ(spawner.Requests[0].Argv, (std::vector<std::string>{"xdg-open", dir.path("guide.txt")}));
    EXPECT_EQ(spawner.Requests[0].Folder, dir.path() + "/") << "by its name, with the program folder as working folder";

    // Both halves share one recorder, so the first request has to go before the second is checked
    // for emptiness.
    spawner.Requests.clear();
    LaunchCommands(u"\"docs/missing.txt\"", dir.wide() + u"/", nullptr);
    EXPECT_TRUE(spawner.Requests.empty());
}

// The player's program gate with the person's answer given here, counting the questions.
class GatedLauncher {
public:
    explicit GatedLauncher(bool screenSaver = false) : FGate([screenSaver] { return screenSaver; }) {
        // The gate keeps its answer inside this object, so a new launcher asks again. The lambda
        // holds this, which the destructor makes harmless by putting back the saved gate.
        FSavedGate = win::SetProgramGate(
            [this](win::HWND owner, const std::vector<std::string>& argv) { return FGate.Allows(owner, argv); });
        FSavedBox = SetMessageBoxHook(&Answer);
        // The answer and the counters are static because Answer is, so all launchers share them.
        // Each constructor resets them; a test that wants another reply sets it afterwards, and
        // two launchers must not be alive together.
        Reply() = win::IDYES;
        Questions() = 0;
        Refusals() = 0;
    }
    ~GatedLauncher() {
        win::SetProgramGate(FSavedGate);
        SetMessageBoxHook(FSavedBox);
    }
    static int& Reply() {
        static int reply = win::IDYES;
        return reply;
    }
    static int& Questions() {
        static int questions = 0;
        return questions;
    }
    static int& Refusals() {
        static int refusals = 0;
        return refusals;
    }

private:
    static int Answer(std::string_view text, std::string_view, uint32_t flags) {
        // The notice of a prohibited command comes through the same hook as the question, so its
        // text tells them apart and it is counted separately.
        if (text == WideToOSText(kProhibitedCommandText)) {
            ++Refusals();
            return 1;
        }
        // The low four bits of the flags hold the set of buttons; the default button is a separate
        // bit.
        EXPECT_EQ(flags & 0xF, win::MB_YESNO);
        EXPECT_NE(flags & win::MB_DEFBUTTON2, 0u) << "No is the default";
        ++Questions();
        return Reply();
    }
    TProgramGate FGate;
    win::TProgramGate FSavedGate;
    TMessageBoxHook FSavedBox;
};

// Wrappers, interpreters, a link to a shell under another name and a script are refused whatever
// the person would answer; a plain program is asked about.
TEST(Launcher, ProgramsPassTheListByTheirRealFileAndWordsAndAreAskedAbout) {
    TempDir dir;
    // /bin/sh is often a link itself. Resolving it makes viewer point at the real shell file,
    // while the name viewer gives no hint of a shell.
    const std::string shell = std::filesystem::canonical("/bin/sh").string();
    std::filesystem::create_symlink(shell, dir.path("viewer"));
    // The interpreter line only leads to true, so nothing about what it runs is on the list; being
    // a script is what gets it refused.
    dir.write("tool.run", "#!/usr/bin/env true\n");
    std::filesystem::permissions(dir.path("tool.run"), std::filesystem::perms::owner_all);
    const std::string marker = dir.path("marker");
    struct Case {
        std::string Text;
        bool Asked;
    };
    // The rows hide a shell or interpreter behind a wrapper, an option, a link or a script. "true
    // sh" is refused for its argument alone, since the same program with --version is asked about.
    const Case cases[] = {
        {"nice sh -c \"touch " + marker + "\"", false},
        {"timeout 5 bash -c \"touch " + marker + "\"", false},
        {"script -qc \"touch " + marker + "\" /dev/null", false},
        {"python3 -c \"open('" + marker + "', 'w')\"", false},
        {"perl -e \"open(F, '>" + marker + "')\"", false},
        {"rbash -c \"touch " + marker + "\"", false},
        {dir.path("viewer") + " -c \"touch " + marker + "\"", false},
        {"find / -maxdepth 0 -exec touch " + marker + " ;", false},
        {dir.path("tool.run"), false},
        {"true sh", false},
        {"true --version", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Text);
        // Fresh for each row: an answer remembered from one would suppress the question expected
        // in another.
        RecordingSpawner spawner;
        GatedLauncher launcher;
        LaunchCommands(OSTextToWide(c.Text), dir.wide() + u"/", nullptr);
        // A row ends in one of two ways: one question, answered yes, and one start, or one refusal
        // with neither question nor start.
        EXPECT_EQ(GatedLauncher::Questions(), c.Asked ? 1 : 0);
        EXPECT_EQ(GatedLauncher::Refusals(), c.Asked ? 0 : 1);
        EXPECT_EQ(spawner.Requests.size(), c.Asked ? 1u : 0u);
    }
}

TEST(Launcher, TheFirstAnswerHoldsForTheRestOfTheRunAndAScreenSaverRunsNoPrograms) {
    for (const int reply : {win::IDYES, win::IDNO}) {
        RecordingSpawner spawner;
        GatedLauncher launcher;
        // Must follow the construction of the launcher, which sets the reply back to yes.
        GatedLauncher::Reply() = reply;
        LaunchCommands(u"true one", u"/opt/show/", nullptr);
        // The second program follows the first answer without another question, and the address
        // opens even after a no, since the gate covers programs only.
        LaunchCommands(u"true two, https://example.org", u"/opt/show/", nullptr);
        EXPECT_EQ(GatedLauncher::Questions(), 1);
        const std::vector<std::vector<std::string>> yes = {
            {"/usr/bin/true", "one"}, {"/usr/bin/true", "two"}, {"xdg-open", "https://example.org"}};
        const std::vector<std::vector<std::string>> no = {{"xdg-open", "https://example.org"}};
        std::vector<std::vector<std::string>> argvs = spawner.Argvs();
        for (auto& argv : argvs)
            argv[0] = argv[0] == "xdg-open" ? argv[0] : std::filesystem::canonical(argv[0]).string();
        EXPECT_EQ(argvs, reply == win::IDYES ? yes : no);
    }
    RecordingSpawner spawner;
    // In screen saver mode the program is dropped without a question, so no one is asked and only
    // the mail address opens.
    GatedLauncher screenSaver(true);
    LaunchCommands(u"true, mailto:me@example.org", u"/opt/show/", nullptr);
    EXPECT_EQ(GatedLauncher::Questions(), 0);
    EXPECT_EQ(spawner.Argvs(), (std::vector<std::vector<std::string>>{{"xdg-open", "mailto:me@example.org"}}));
}

TEST(Launcher, ShellOpenLeavesTheTopmostBandOnlyOnSuccess) {
    MessageRecorder recorder(u"LauncherTopmost");
    win::HWND window = recorder.Create();
    auto isTopmost = [&] { return (win::GetWindowLongW(window, win::GWL_EXSTYLE) & win::WS_EX_TOPMOST) != 0; };
    win::SetWindowPos(window, win::HWND_TOPMOST, 0, 0, 0, 0, win::SWP_NOMOVE | win::SWP_NOSIZE);
    ASSERT_TRUE(isTopmost());
    RecordingSpawner spawner;
    // As with ShellExecute, a result above 32 means success and anything up to 32 is an error. The
    // failed open must leave the window topmost, so it is tried before the one that succeeds and
    // takes the style away.
    EXPECT_LE(ShellOpen(window, u"", u"/no/such/folder/file.txt", win::SW_SHOW, u"", u""), 32);
    EXPECT_TRUE(isTopmost());
    EXPECT_GT(ShellOpen(window, u"", u"http://example.org", win::SW_SHOW, u"", u""), 32);
    EXPECT_FALSE(isTopmost());
}

} // namespace
