// The player program over the damaged shows, each in a process of its own: a show that cannot be
// opened ends the player with status 1 and its error in the message box (which answers at once
// here); any other plays until a termination request closes the player, which then ends with
// status 0. Never a crash or a hang, within the memory bounds, and no temporary folder
// stays behind.
#include "base/zpTypes.h"
#include "player/MainUnit.h"
#include "tests/common/TempDir.h"
#include "tests/player/DamagedShows.h"
#include "tests/player/PlayerRun.h"
#include "tools/showpack/ShowPacker.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

namespace {

constexpr auto kPlayTime = std::chrono::milliseconds(1000);
constexpr std::string_view kErrorBox = "[Slideshow Error] ";
// The box of an exception that reached the message loop.
constexpr std::string_view kApplicationErrorBox = "[Application Error]";
// A player asked to close is gone within this (the sanitizer builds are several times slower).
const std::chrono::milliseconds kClosingBound{SanitizerBuild() ? 12000 : 4000};
// What the player may hold in memory at its peak (the sanitizers' shadow memory counts too).
const long kPeakMemoryBoundKb = SanitizerMemoryFactor() * 1024 * 1024;

// The first line of the error box; empty for a show that opens.
std::string OpenError(const TDamagedShow& show) {
    if (show.Error.empty() && show.Opens)
        return show.HasSlides ? "" : WideToOSText(WideString(kNoSlidesText));
    return show.Error.empty() ? WideToOSText(WideString(kCantLoadShowText)) : show.Error;
}

const TDamagedShow& FindShow(std::string_view name) {
    const auto& shows = DamagedShows();
    const auto it = std::find_if(shows.begin(), shows.end(), [&](const TDamagedShow& s) { return s.Name == name; });
    if (it == shows.end())
        throw std::invalid_argument("no damaged show " + std::string(name));
    return *it;
}

// Everything in the runtime and temporary folders but the single-instance lock file and the
// (empty) root of the private folders.
std::vector<std::string> LeftBehind(const std::filesystem::path& runtime, const std::filesystem::path& temp) {
    std::vector<std::string> left;
    for (const std::filesystem::path& folder : {runtime, temp})
        for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
            const std::filesystem::path relative = entry.path().lexically_relative(folder);
            const std::string name = relative.string();
            const bool kept = folder == runtime && (name.starts_with("Instance_ID") || name == "ZORVEK_TEMP_ROOT");
            if (!kept)
                left.push_back(name);
        }
    return left;
}

// Writes the show in the form, runs the player on it and checks how it ended.
void PlayDamagedShow(const TDamagedShow& show, TShowForm form, const std::string& error) {
    TempDir files, runtime, temp;
    TShowTarget target{files.path("Show.vxshow"), form, {}};
    std::vector<std::string> args = {"-log"};
    TPlayerRun run;
    switch (form) {
    case TShowForm::ShowFile:
        args.insert(args.end(), {"-exename", target.Path});
        break;
    case TShowForm::SelfRunning:
        target.Path = files.path("Show");
        target.Program = ReadFileBytes(OSTextToWide(VRX_PLAYER));
        run.Program = target.Path;
        break;
    case TShowForm::ProjectFolder:
        target.Path = files.path("Project.vrx");
        args.insert(args.end(), {"-filename", target.Path});
        break;
    }
    show.Write(target);
    if (form == TShowForm::SelfRunning)
        std::filesystem::permissions(target.Path, std::filesystem::perms::owner_exec,
                                     std::filesystem::perm_options::add);
    run.Args = args;
    run.RuntimeFolder = runtime.path();
    run.TempFolder = temp.path();
    run.PlayFor = kPlayTime;
    if (!show.Box.empty())
        run.PlayUntil = "[] " + show.Box;
    run.TimeBound = std::chrono::seconds(45);

    const TRunResult result = RunPlayer(run);
    ASSERT_TRUE(result.Started);
    EXPECT_FALSE(result.TimedOut) << "the player did not end\n" << result.Errors;
    EXPECT_EQ(result.Signal, 0) << "the player crashed: " << strsignal(result.Signal) << "\n" << result.Errors;
    EXPECT_EQ(result.Status, error.empty() ? 0 : 1) << result.Errors;
    if (error.empty())
        EXPECT_EQ(result.Errors.find(kErrorBox), std::string::npos) << result.Errors;
    else
        EXPECT_NE(result.Errors.find(std::string(kErrorBox) + error), std::string::npos) << result.Errors;
    EXPECT_EQ(result.Errors.find(kApplicationErrorBox), std::string::npos) << result.Errors;
    if (!show.Box.empty())
        EXPECT_NE(result.Errors.find("[] " + show.Box), std::string::npos) << result.Errors;
    EXPECT_LT(result.PeakRssKb, show.PeakMb ? show.PeakMb * 1024 * SanitizerMemoryFactor() : kPeakMemoryBoundKb);
    if (result.ClosingTime) {
        EXPECT_LT(result.ClosingTime->count(), kClosingBound.count()) << "slow to close\n" << result.Errors;
    }
    EXPECT_EQ(LeftBehind(runtime.path(), temp.path()), std::vector<std::string>{});
    EXPECT_FALSE(std::filesystem::exists(files.path("marker"))) << "a program of the show ran";
}

class DamagedShowProcessTest : public testing::TestWithParam<TDamagedShow> {};

TEST_P(DamagedShowProcessTest, EndsWithItsErrorOrPlaysUntilAskedToClose) {
    PlayDamagedShow(GetParam(), TShowForm::ShowFile, OpenError(GetParam()));
}

INSTANTIATE_TEST_SUITE_P(Corpus, DamagedShowProcessTest, testing::ValuesIn(DamagedShows()),
                         [](const testing::TestParamInfo<TDamagedShow>& info) { return info.param.Name; });

// Shows whose damage lies in their content (or in a directory the packer writes in every form)
// as a self-running player and as a project folder.
struct TFormCase {
    const char* Show;
    TShowForm Form;
    std::string Error; // empty: the show plays
};

void PrintTo(const TFormCase& c, std::ostream* os) {
    *os << c.Show;
}

const std::string kNoProject = WideToOSText(WideString(kCantLoadProjectText));

class DamagedShowFormTest : public testing::TestWithParam<TFormCase> {};

TEST_P(DamagedShowFormTest, EndsWithItsErrorOrPlaysUntilAskedToClose) {
    const TFormCase& c = GetParam();
    PlayDamagedShow(FindShow(c.Show), c.Form, c.Error);
}

INSTANTIATE_TEST_SUITE_P(SelfRunning, DamagedShowFormTest,
                         testing::Values(TFormCase{"HugeEntrySize", TShowForm::SelfRunning, ""},
                                         TFormCase{"TruncatedSound", TShowForm::SelfRunning, ""},
                                         TFormCase{"VideoThatIsNoise", TShowForm::SelfRunning, ""},
                                         TFormCase{"MissingProject", TShowForm::SelfRunning,
                                                   FindShow("MissingProject").Error}),
                         [](const testing::TestParamInfo<TFormCase>& info) { return info.param.Show; });

INSTANTIATE_TEST_SUITE_P(ProjectFolder, DamagedShowFormTest,
                         testing::Values(TFormCase{"FileMapWithACycle", TShowForm::ProjectFolder, ""},
                                         TFormCase{"NoSlides", TShowForm::ProjectFolder,
                                                   OpenError(FindShow("NoSlides"))},
                                         TFormCase{"HugeSizesInObjectKeys", TShowForm::ProjectFolder, ""},
                                         TFormCase{"PictureThatIsNotWhatItsNameSays", TShowForm::ProjectFolder, ""},
                                         TFormCase{"TruncatedSound", TShowForm::ProjectFolder, ""},
                                         TFormCase{"VideoThatIsNoise", TShowForm::ProjectFolder, ""},
                                         TFormCase{"MissingProject", TShowForm::ProjectFolder, kNoProject}),
                         [](const testing::TestParamInfo<TFormCase>& info) { return info.param.Show; });

// A player killed while it holds the decoding library copied out of its show leaves that folder;
// the next start removes it, even when its own show needs no temporary folder.
TEST(PlayerTempFolderTest, AStartRemovesTheFolderOfAKilledPlayer) {
    TempDir files, runtime, temp;
    TPlayerRun run;
    run.RuntimeFolder = runtime.path();
    run.TempFolder = temp.path();
    run.PlayFor = std::chrono::milliseconds(300);
    run.TimeBound = std::chrono::seconds(45);
    const TShowTarget killed{files.path("Killed.vxshow"), TShowForm::ShowFile, {}};
    FindShow("VideoThatIsNoise").Write(killed);
    run.Args = {"-log", "-exename", killed.Path};
    run.StopSignal = SIGKILL;
    EXPECT_EQ(RunPlayer(run).Signal, SIGKILL);
    ASSERT_NE(LeftBehind(runtime.path(), temp.path()), std::vector<std::string>{}) << "the library's folder stays";

    const TShowTarget next{files.path("Next.vxshow"), TShowForm::ShowFile, {}};
    FindShow("TruncatedPictures").Write(next);
    run.Args = {"-log", "-exename", next.Path};
    run.StopSignal = SIGTERM;
    const TRunResult result = RunPlayer(run);
    EXPECT_EQ(result.Status, 0) << result.Errors;
    EXPECT_EQ(LeftBehind(runtime.path(), temp.path()), std::vector<std::string>{});
}

// A runtime folder the player cannot use (relative, a link) sends every start to the one
// private folder of this user in the temporary folder.
TEST(PlayerTempFolderTest, StartsWithAnUnusableRuntimeFolderShareOneFallbackFolder) {
    TempDir files, elsewhere;
    const std::string link = files.path("runtime-link");
    std::filesystem::create_directory_symlink(elsewhere.path(), link);
    const TShowTarget show{files.path("Show.vxshow"), TShowForm::ShowFile, {}};
    FindShow("VideoThatIsNoise").Write(show);
    for (const std::string& runtime : {std::string("relative/runtime"), link}) {
        SCOPED_TRACE(runtime);
        TempDir temp;
        TPlayerRun run;
        run.Args = {"-log", "-exename", show.Path};
        run.RuntimeFolder = runtime;
        run.TempFolder = temp.path();
        run.PlayFor = std::chrono::milliseconds(300);
        run.TimeBound = std::chrono::seconds(45);
        for (int start = 0; start < 3; ++start) {
            const TRunResult result = RunPlayer(run);
            EXPECT_EQ(result.Status, 0) << result.Errors;
        }
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(temp.path()))
            names.push_back(entry.path().filename().string());
        EXPECT_EQ(names, std::vector<std::string>{"zorvek-" + std::to_string(::geteuid())});
        EXPECT_TRUE(std::filesystem::is_empty(elsewhere.path()));
    }
}

} // namespace
