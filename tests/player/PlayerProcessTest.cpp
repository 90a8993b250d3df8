// The player program itself, run headless: a show that cannot be opened is reported through the
// message box (which answers at once here) and ends the player with status 1, never with a crash.
#include "tests/common/TempDir.h"
#include "tests/player/PlayerRun.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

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

// A project text with nothing to play is refused with a word, not opened as a blank window.
TEST(PlayerProcess, AProjectWithoutSlidesIsRefused) {
    TempDir dir;
    const std::pair<const char*, std::string> cases[] = {
        {"empty", ""},
        {"binary", std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR\xff\xfe\0\x01", 20)},
        {"without-times", "[Main]\r\nopt_scr_caption=Trip\r\n[slide_0]\r\nPicture=photo.jpg\r\n"},
        {"count-minus-one", "[Main]\r\n[Times]\r\nopt_slidescount=-1\r\n[slide_0]\r\nPicture=photo.jpg\r\n"},
    };
    for (const auto& [name, text] : cases) {
        std::filesystem::create_directory(dir.path(name));
        dir.write(std::string(name) + "/Project.vrx", text);
        TPlayerRun run;
        run.Args = {"-filename", dir.path(std::string(name) + "/Project.vrx")};
        run.RuntimeFolder = dir.path();
        const TRunResult result = RunPlayer(run);
        EXPECT_TRUE(result.Exited) << name << ": " << result.Errors;
        EXPECT_EQ(result.Status, 1) << name << ": " << result.Errors;
        EXPECT_NE(result.Errors.find("[Slideshow Error] No Slides in Presentation"), std::string::npos)
            << name << ": " << result.Errors;
    }
}

// Nobody may be there to answer the error box: the player must neither wait on a window nobody
// sees nor hold back a termination request while the box is up. Under a display (the Xvfb run of
// this test) the box really waits until the request comes.
TEST(PlayerProcess, ATerminationRequestEndsThePlayerWhileItsErrorBoxWaits) {
    TempDir dir;
    struct BoxCase {
        const char* Name;
        std::vector<std::string> Args;
        std::vector<std::string> Environment;
    };
    std::vector<BoxCase> cases = {
        {"no display, SDL's own driver", {"-exename", dir.path("missing.vxshow")}, {"SDL_VIDEODRIVER="}},
        {"no display, the offscreen driver", {"-exename", dir.path("missing.vxshow")}, {"SDL_VIDEODRIVER=offscreen"}},
        {"no display, no arguments", {}, {"SDL_VIDEODRIVER="}},
    };
    if (const char* display = std::getenv("DISPLAY"))
        cases.push_back({"a display",
                         {"-exename", dir.path("missing.vxshow")},
                         {"SDL_VIDEODRIVER=x11", std::string("DISPLAY=") + display}});
    for (const BoxCase& c : cases) {
        TPlayerRun run;
        run.Args = c.Args;
        run.Environment = c.Environment;
        run.RuntimeFolder = dir.path();
        run.RequestCloseAfter = std::chrono::seconds(1);
        run.TimeBound = std::chrono::seconds(10);
        const TRunResult result = RunPlayer(run);
        ASSERT_FALSE(result.TimedOut) << c.Name << ": " << result.Errors;
        EXPECT_TRUE(result.Exited) << c.Name << ": " << result.Errors;
        EXPECT_EQ(result.Status, 1) << c.Name << ": " << result.Errors;
        if (result.ClosingTime) {
            EXPECT_LT(result.ClosingTime->count(), 2000) << c.Name;
        }
        EXPECT_NE(result.Errors.find("[Slideshow Error] "), std::string::npos) << c.Name << ": " << result.Errors;
    }
}

} // namespace
