/*
 * Exercises creation, deletion and root selection of temporary folders on the real file system.
 * The fixture points the environment at a fresh folder and resets the module around each test, so
 * the root is chosen anew on first use. Each created folder has a ".lock" file beside it, which
 * tells live folders from stale ones. DoneTempFolders followed by another creation stands for a
 * new start of the program, and forked children stand for other processes that crashed or still
 * run.
 */
#include "base/zvTempFolders.h"
#include "base/zpExceptions.h"

#include "tests/common/DebugCapture.h"
#include "tests/common/EnvScope.h"
#include "tests/common/LogToDebugOutput.h"
#include "tests/common/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

class TempFolders : public testing::Test {
protected:
    void SetUp() override {
        FEnv.set("XDG_RUNTIME_DIR", FDir.path());
        FEnv.set("TMP", FDir.path());
        // Comes after the variables are set, so that the next call picks its root from this test's
        // folder and not from a choice made earlier in the process.
        DoneTempFolders();
    }
    // Runs while FDir and FEnv still exist, so the clean-up finds the folder it has to empty.
    void TearDown() override { DoneTempFolders(); }

    std::string Root() const { return FDir.path("ZORVEK_TEMP_ROOT"); }
    // Uses lstat so that a link counts as itself: a link whose target is gone still exists, and a
    // removed link is not confused with its target.
    static bool Exists(const std::string& path) {
        struct stat st;
        return ::lstat(path.c_str(), &st) == 0;
    }

    // Runs a child process that makes a temporary folder, reports its path and then either
    // ends at once without clean-up (as a crash would) or waits until told to end.
    pid_t Child(bool waitForParent, std::string& folder) {
        // The report pipe carries the folder path to the parent. The hold pipe only blocks the
        // child until the parent closes its write end.
        int report[2], hold[2];
        EXPECT_EQ(::pipe(report), 0);
        EXPECT_EQ(::pipe(hold), 0);
        pid_t pid = ::fork();
        if (pid == 0) {
            ::close(report[0]);
            ::close(hold[1]);
            std::string path = WideToOSText(CreateTempFolder(false));
            std::ofstream(path + "/data.bin") << "payload";
            ::write(report[1], path.data(), path.size());
            ::close(report[1]);
            // No byte is ever sent: the read returns when the parent closes its end. The _exit
            // after it skips destructors and exit handlers, so the folder and its lock file stay
            // on disk.
            char c;
            if (waitForParent)
                ::read(hold[0], &c, 1);
            ::_exit(0);
        }
        ::close(report[1]);
        ::close(hold[0]);
        char buffer[4096];
        // The parent has closed its own write end by now, so a child that dies early gives end of
        // file here instead of a wait without end. A failed read leaves an empty path, which the
        // caller checks.
        ssize_t n = ::read(report[0], buffer, sizeof buffer);
        ::close(report[0]);
        folder.assign(buffer, size_t(std::max<ssize_t>(n, 0)));
        FHold = hold[1];
        return pid;
    }

    TempDir FDir;
    EnvScope FEnv;
    // Write end of the latest child's hold pipe. The next Child call overwrites it, so the caller
    // has to close it before that.
    int FHold = -1;
};

} // namespace

TEST_F(TempFolders, MakesLockedPrivateFoldersUnderTheRoot) {
    WideString folder = CreateTempFolder(true);
    EXPECT_EQ(folder.back(), u'/');
    // Without its final delimiter the path can take ".lock" as a suffix, which names the file
    // beside the folder and not one inside it.
    std::string path = WideToOSText(ExcludeTrailingBackslash(folder));
    EXPECT_EQ(GetVendorTempRoot(), OSTextToWide(Root()) + u"/");
    std::string name = path.substr(Root().size() + 1);
    // A GUID has 32 hex digits and 4 hyphens; the two brackets make 38.
    ASSERT_EQ(name.size(), 38u);
    EXPECT_EQ(name.front(), '[');
    EXPECT_EQ(name.back(), ']');
    struct stat st;
    ASSERT_EQ(::stat(Root().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_TRUE(Exists(path + ".lock"));

    // Held by this process: nobody can take its lock.
    EXPECT_EQ(
        FileAPI().CreateFile(OSTextToWide(path + ".lock"), win::GENERIC_READ, 0, nullptr, win::OPEN_EXISTING, 0, 0),
        win::INVALID_HANDLE_VALUE);

    // Gives the folder some content, so the deletion has to work on a folder that is not empty.
    std::ofstream(path + "/inside.txt") << "x";
    EXPECT_TRUE(DeleteTempFolder(folder));
    EXPECT_FALSE(Exists(path));
    EXPECT_FALSE(Exists(path + ".lock"));
    EXPECT_FALSE(DeleteTempFolder(folder)) << "no longer one of ours";
}

TEST_F(TempFolders, WithoutRuntimeFolderUsesAPerUserTempFolder) {
    // TMP still points at FDir, so the root moves into a folder there named after the effective
    // user: user 1000 gets zorvek-1000/ZORVEK_TEMP_ROOT/.
    FEnv.set("XDG_RUNTIME_DIR", std::nullopt);
    std::string user = FDir.path("zorvek-" + std::to_string(::geteuid()));
    EXPECT_EQ(GetVendorTempRoot(), OSTextToWide(user + "/ZORVEK_TEMP_ROOT/"));
    struct stat st;
    ASSERT_EQ(::stat(user.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST_F(TempFolders, ASharedRuntimeFolderKeepsItsMode) {
    ASSERT_EQ(::chmod(FDir.path().c_str(), 01777), 0);
    CreateTempFolder(false);
    struct stat st;
    ASSERT_EQ(::stat(FDir.path().c_str(), &st), 0);
    // The mask 07777 includes the sticky bit, so losing that bit would show as well as a change of
    // permissions.
    EXPECT_EQ(st.st_mode & 07777, 01777u);
    ASSERT_EQ(::stat(Root().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0700u);
}

// A runtime folder that cannot hold ours (relative, a link, another user's, not a folder), or a
// root in it that is a link, is left alone: the one per-user folder takes its place, whichever
// start it is, and the log says so.
TEST_F(TempFolders, AnUnusableRuntimeFolderFallsBackToTheOnePerUserFolder) {
    // Target of the links below. It has to stay empty, which proves that nothing was created
    // through a link.
    TempDir elsewhere;
    const std::string runtime = FDir.path("runtime");
    const std::string user = FDir.path("zorvek-" + std::to_string(::geteuid()));
    struct Row {
        const char* Name;
        std::function<std::string()> Make; // gives $XDG_RUNTIME_DIR
    };
    const Row rows[] = {
        {"relative", [] { return std::string("relative/runtime"); }},
        {"a link",
         [&] {
             EXPECT_EQ(::symlink(elsewhere.path().c_str(), runtime.c_str()), 0);
             return runtime;
         }},
        {"another user's",
         [&] {
             EXPECT_EQ(::mkdir(runtime.c_str(), 0700), 0);
             // Giving a folder to another user normally needs root rights, so this row depends on
             // the account that runs the test.
             EXPECT_EQ(::chown(runtime.c_str(), ::geteuid() + 1000, ::getegid()), 0);
             return runtime;
         }},
        {"a file",
         [&] {
             std::ofstream(runtime) << "x";
             return runtime;
         }},
        {"its root a link",
         [&] {
             EXPECT_EQ(::mkdir(runtime.c_str(), 0700), 0);
             EXPECT_EQ(::symlink(elsewhere.path().c_str(), (runtime + "/ZORVEK_TEMP_ROOT").c_str()), 0);
             return runtime;
         }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.Name);
        // Each row builds its own object at the same path. For a link, remove_all takes away the
        // link and leaves its target.
        std::filesystem::remove_all(runtime);
        FEnv.set("XDG_RUNTIME_DIR", row.Make());
        // Repeated starts must land in the same per-user folder rather than in a new fallback each
        // time.
        for (int start = 0; start < 3; ++start) {
            DoneTempFolders();
            const std::string folder = WideToOSText(CreateTempFolder(false));
            EXPECT_EQ(folder.rfind(user + "/ZORVEK_TEMP_ROOT/", 0), 0u) << folder;
        }
        DoneTempFolders();
        EXPECT_TRUE(std::filesystem::is_empty(elsewhere.path()));
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(FDir.path()))
            if (entry.path() != runtime)
                names.push_back(entry.path().filename().string());
        // Apart from the runtime entry, only the per-user folder may be left in FDir; a folder
        // made per process would show up here.
        EXPECT_EQ(names, std::vector<std::string>{std::filesystem::path(user).filename().string()});
    }
}

// When the per-user folder is taken too (another user made it first), a fresh private folder
// holds the root for this process alone and goes at its end.
TEST_F(TempFolders, ATakenPerUserFolderFallsBackToAFolderOfThisProcess) {
    FEnv.set("XDG_RUNTIME_DIR", std::nullopt);
    const std::string user = FDir.path("zorvek-" + std::to_string(::geteuid()));
    ASSERT_EQ(::mkdir(user.c_str(), 0777), 0);
    ASSERT_EQ(::chown(user.c_str(), ::geteuid() + 1000, ::getegid()), 0);
    // Capture and log are set up before the folder is made, because the choice of the fallback is
    // logged at that moment.
    DebugCapture capture;
    LogToDebugOutput log;
    const std::string folder = WideToOSText(CreateTempFolder(false));
    const std::string prefix = user + "-";
    ASSERT_EQ(folder.rfind(prefix, 0), 0u) << folder;
    // Cuts the path at the first slash after the prefix: ".../zorvek-1000-x/ZORVEK_TEMP_ROOT/..."
    // gives ".../zorvek-1000-x".
    const std::string fallback = folder.substr(0, folder.find('/', prefix.size()));
    struct stat st;
    ASSERT_EQ(::lstat(fallback.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0700u);
    bool logged = false;
    for (const std::string& line : capture.lines())
        logged |= line.find("no private folder of this user; using " + fallback) != std::string::npos;
    EXPECT_TRUE(logged);
    DoneTempFolders();
    EXPECT_FALSE(Exists(fallback));
    EXPECT_TRUE(Exists(user));
}

TEST_F(TempFolders, DeletingAFolderKeepsWhatItsEntryNamesPointAt) {
    WideString folder = CreateTempFolder(false);
    std::string path = WideToOSText(folder);
    // [GUID] lies in ZORVEK_TEMP_ROOT in FDir: three levels up is FDir's parent.
    TempDir victims;
    // A backslash is an ordinary character in a POSIX file name, so this makes one entry with a
    // strange name. A deletion that turned backslashes into slashes would climb out of the folder
    // and reach the victims folder.
    const std::string up = "..\\..\\..\\" + std::filesystem::path(victims.path()).filename().string();
    ASSERT_EQ(::mkdir((path + "/" + up).c_str(), 0700), 0);
    std::ofstream(path + "/" + up + "\\victim.txt") << "x";
    victims.write("victim.txt", "v");
    EXPECT_TRUE(DeleteTempFolder(folder));
    EXPECT_FALSE(Exists(path));
    EXPECT_FALSE(Exists(path + ".lock"));
    EXPECT_EQ(victims.read("victim.txt"), "v");
}

TEST_F(TempFolders, NextRunRemovesStaleFoldersAndKeepsLiveOnes) {
    GetVendorTempRoot(); // the children inherit a root that is already clean
    std::string stale, live;
    // The child is waited for below, so its lock has gone with the process while the folder and
    // lock file remain: the state of a crash.
    pid_t crashed = Child(false, stale);
    ::waitpid(crashed, nullptr, 0);
    ::close(FHold);
    pid_t running = Child(true, live);
    ASSERT_FALSE(stale.empty());
    ASSERT_FALSE(live.empty());
    EXPECT_TRUE(Exists(stale + "/data.bin"));

    // Foreign names stay, and a stale "[GUID]" link goes without touching what it points to.
    TempDir outside;
    outside.write("keep.txt", "k");
    std::ofstream(Root() + "/notes.lock") << "";
    // Has the form of a real folder name, so the clean-up takes it for one; the unlocked ".lock"
    // file made below marks it as stale.
    std::string linkName = Root() + "/[01234567-89AB-CDEF-0123-456789ABCDEF]";
    ASSERT_EQ(::symlink(outside.path().c_str(), linkName.c_str()), 0);
    std::ofstream(linkName + ".lock") << "";

    DoneTempFolders(); // a new run of this process
    WideString mine = CreateTempFolder(false);
    EXPECT_FALSE(Exists(stale));
    EXPECT_FALSE(Exists(stale + ".lock"));
    // The running child still holds its lock, which is what protects its folder from the clean-up.
    EXPECT_TRUE(Exists(live + "/data.bin"));
    EXPECT_TRUE(Exists(live + ".lock"));
    EXPECT_TRUE(Exists(Root() + "/notes.lock"));
    EXPECT_FALSE(Exists(linkName));
    EXPECT_EQ(outside.read("keep.txt"), "k");

    ::close(FHold);
    ::waitpid(running, nullptr, 0);
    DeleteAllTempFolders();
    EXPECT_FALSE(Exists(WideToOSText(mine)));
}
