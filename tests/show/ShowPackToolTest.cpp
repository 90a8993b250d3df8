// The packer program refuses what would give a show the player cannot play, with a word.
#include "tests/common/RunProgram.h"
#include "tests/common/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

// The packer run with the arguments in the folder's "run", where a relative output would land.
TProgramRun RunShowpack(const TempDir& dir, std::vector<std::string> args) {
    // The program's path goes in front as the first argument. The list is taken by value, so the
    // caller's table stays as it was.
    args.insert(args.begin(), VRX_SHOWPACK);
    // An existing folder is no error here, so a test may run the program several times over one
    // TempDir.
    std::filesystem::create_directories(dir.path("run"));
    return RunProgram(std::move(args), dir.path("run"));
}

TEST(ShowpackTool, RefusesWhatWouldNotPlayAndSaysWhy) {
    TempDir dir;
    std::filesystem::create_directories(dir.path("show"));
    std::filesystem::create_directories(dir.path("noproject"));
    dir.write("show/Project.vrx", "[Main]\r\n");
    dir.write("noproject/photo.jpg", "jpg");
    // Status 2 stands for a command line that is wrong in itself, 1 for a well-formed one that
    // fails on the files it names. Says is a fragment to be found in the error output; the two
    // that end in a quote and a colon demand the path followed by a reason.
    const struct {
        const char* Name;
        std::vector<std::string> Args;
        int Status;
        const char* Says;
    } cases[] = {
        {"a folder without its project", {"--folder", dir.path("noproject"), dir.path("out.vxshow")}, 1, "Project.vrx"},
        {"an unknown method", {"--method", "7", "--folder", dir.path("show"), dir.path("out.vxshow")}, 2, "method"},
        {"an appended show without the player",
         {"--form", "appended", "--folder", dir.path("show"), dir.path("out.vxshow")},
         2,
         "--prefix"},
        {"an unknown option", {"-x", dir.path("out.vxshow")}, 2, "\"-x\""},
        {"no output", {"--folder", dir.path("show")}, 2, "output"},
        {"a missing prefix file",
         {"--form", "appended", "--prefix", dir.path("nowhere/vrxviewer"), "--folder", dir.path("show"),
          dir.path("out.vxshow")},
         1,
         "nowhere/vrxviewer\": "},
        {"an output folder that does not exist",
         {"--folder", dir.path("show"), dir.path("nowhere/out.vxshow")},
         1,
         "nowhere/out.vxshow\": "},
    };
    for (const auto& c : cases) {
        const TProgramRun run = RunShowpack(dir, c.Args);
        EXPECT_EQ(run.Status, c.Status) << c.Name << ": " << run.Errors;
        EXPECT_NE(run.Errors.find(c.Says), std::string::npos) << c.Name << ": " << run.Errors;
        // The cases share one folder, so an output left by one would fail the cases after it too.
        EXPECT_FALSE(std::filesystem::exists(dir.path("out.vxshow"))) << c.Name;
        // An unknown option taken for the output name would leave a file of that name in the
        // working folder.
        EXPECT_FALSE(std::filesystem::exists(dir.path("run/-x"))) << c.Name;
    }
}

TEST(ShowpackTool, HelpDescribesEachOptionOnStandardOutput) {
    TempDir dir;
    for (const char* help : {"--help", "-h"}) {
        const TProgramRun run = RunShowpack(dir, {help});
        EXPECT_EQ(run.Status, 0) << help;
        EXPECT_EQ(run.Errors, "") << help;
        // The two spaces before the option ask for an indented entry of its own, not a mere
        // mention in a sentence.
        for (const char* option : {"--form", "--prefix", "--version", "--method", "--entry", "--folder"})
            EXPECT_NE(run.Output.find(std::string("  ") + option), std::string::npos) << help << " " << option;
        // The help option must not be taken for an output name either.
        EXPECT_FALSE(std::filesystem::exists(dir.path("run/") + help));
    }
}

TEST(ShowpackTool, PacksAProjectFolder) {
    TempDir dir;
    std::filesystem::create_directories(dir.path("show"));
    // The spelling differs in case from the "Project.vrx" of the refusal, so the project must be
    // found in any letter case.
    dir.write("show/project.VRX", "[Main]\r\n");
    const TProgramRun run = RunShowpack(dir, {"--folder", dir.path("show"), dir.path("out.vxshow")});
    EXPECT_EQ(run.Status, 0) << run.Errors;
    EXPECT_TRUE(std::filesystem::exists(dir.path("out.vxshow")));
}

} // namespace
