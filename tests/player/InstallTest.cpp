// The installed programs as a user gets them: `cmake --install` puts the player and the packer
// into bin/ without debug information, and a self-running copy that the installed packer makes
// from the installed player plays.
#include "tests/common/RunProgram.h"
#include "tests/common/TempDir.h"
#include "tests/player/PlayerRun.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace {

// The name of a debug section, as a program that was not stripped holds it in its section names.
bool HoldsDebugInformation(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    const std::string bytes(std::istreambuf_iterator<char>(in), {});
    return bytes.find(std::string(".debug_info\0", 12)) != std::string::npos;
}

TEST(Install, GivesBothProgramsStrippedAndASelfRunningCopyPlays) {
    TempDir prefix, files;
    const TProgramRun install =
        RunProgram({VRX_CMAKE, "--install", VRX_BUILD_TREE, "--prefix", prefix.path()}, files.path());
    ASSERT_EQ(install.Status, 0) << install.Output << install.Errors;
    const std::string player = prefix.path("bin/vrxviewer"), packer = prefix.path("bin/showpack");
    for (const std::string& program : {player, packer}) {
        ASSERT_TRUE(std::filesystem::exists(program)) << program;
        EXPECT_FALSE(HoldsDebugInformation(program)) << program;
    }

    std::filesystem::create_directories(files.path("show"));
    files.write("show/Project.vrx", "[Main]\r\nopt_scr_width=320\r\nopt_scr_height=180\r\n[Times]\r\n"
                                    "opt_slidescount=1\r\nopt_synchpos1=3000\r\n[Slide1]\r\n");
    const TProgramRun pack = RunProgram(
        {packer, "--form", "appended", "--prefix", player, "--folder", files.path("show"), "myshow.bin"}, files.path());
    ASSERT_EQ(pack.Status, 0) << pack.Errors;
    std::filesystem::permissions(files.path("myshow.bin"), std::filesystem::perms::owner_exec,
                                 std::filesystem::perm_options::add);

    TPlayerRun run;
    run.Program = files.path("myshow.bin");
    run.Args = {"-log"};
    run.RuntimeFolder = files.path();
    run.PlayFor = std::chrono::milliseconds(500);
    const TRunResult result = RunPlayer(run);
    EXPECT_TRUE(result.Exited) << result.Errors;
    EXPECT_EQ(result.Status, 0) << result.Errors;
    EXPECT_TRUE(result.ClosingTime) << "the show did not play until asked to close\n" << result.Errors;
    EXPECT_EQ(result.Errors.find("[Slideshow Error]"), std::string::npos) << result.Errors;
}

} // namespace
