// The player program itself, run headless: a show that cannot be opened is reported through the
// message box (which answers at once here) and ends the player with status 1, never with a crash.
#include "tests/common/TempDir.h"
#include "tests/player/PlayerRun.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

namespace {

struct FailureCase {
    const char* Name;
    std::string File;
    std::string Message; // the first line of the error box
};

TEST(PlayerProcess, AShowThatCannotBeOpenedEndsThePlayerWithStatusOne) {
    TempDir dir;
    dir.write("notes.txt", "This is no show.");
    std::string damaged = dir.read("notes.txt");
    {
        std::ifstream demo(VRX_DEMO_SHOW, std::ios::binary);
        damaged.assign(std::istreambuf_iterator<char>(demo), {});
        for (size_t i = damaged.size() - 64; i < damaged.size() - 8; ++i)
            damaged[i] = char(damaged[i] ^ 0x5A); // the directory's end and the trailer
    }
    dir.write("damaged.vxshow", damaged);
    const FailureCase cases[] = {
        {"a missing file", dir.path("missing.vxshow"), "Slideshow File not Found"},
        {"a file that is no show", dir.path("notes.txt"), "Can`t Load Show"},
        {"a damaged archive", dir.path("damaged.vxshow"), ""},
    };
    for (const FailureCase& c : cases) {
        TPlayerRun run;
        run.Args = {"-exename", c.File};
        run.RuntimeFolder = dir.path();
        const TRunResult result = RunPlayer(run);
        EXPECT_TRUE(result.Exited) << c.Name << ": " << result.Errors;
        EXPECT_EQ(result.Status, 1) << c.Name << ": " << result.Errors;
        EXPECT_NE(result.Errors.find("[Slideshow Error] " + c.Message), std::string::npos)
            << c.Name << ": " << result.Errors;
        EXPECT_EQ(result.Errors.find("Exception"), std::string::npos) << c.Name << ": " << result.Errors;
    }
}

} // namespace
