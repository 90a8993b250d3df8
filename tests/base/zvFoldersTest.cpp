/*
 * Checks how relative paths and percent tokens are turned into full paths, and how folders are
 * listed. Expansion starts from a given base, the program's folder or the current directory, while
 * tokens take their values from environment variables with fixed fallbacks. The FolderTokens
 * fixture therefore sets those variables for each test. The listing tests cover counting,
 * filtering and stopping through a callback, and the way a refused folder is retried through its
 * link target.
 */
#include "base/zvFolders.h"
#include "base/zpExceptions.h"

#include "tests/common/EnvScope.h"
#include "tests/common/TempDir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

TEST(RelativePaths, ExpandAgainstABase) {
    struct Row {
        WideString Base, Path, Expected;
    };
    const Row rows[] = {
        {u"C:\\App\\Bin\\", u"..\\Common\\x.dll", u"C:\\App\\Common\\x.dll"},
        {u"C:\\App\\Bin\\", u"..\\..\\..\\x.dll", u"x.dll"},
        {u"C:\\App\\Bin\\", u"D:\\y", u"D:\\y"},
        {u"C:\\App\\Bin\\", u"sub\\z", u"C:\\App\\Bin\\sub\\z"},
        {u"C:\\App\\Bin\\", u"\\z", u"C:\\App\\Bin\\z"},
        {u"C:\\App\\Bin\\", u"..\\", u"C:\\App"},
        {u"C:\\App\\Bin\\", u"\\\\srv\\share\\f", u"\\\\srv\\share\\f"},
        {u"/opt/show/bin/", u"../Common/x.dll", u"/opt/show/Common/x.dll"},
        {u"/opt/show/bin/", u"/home/u/show.exe", u"/home/u/show.exe"},
    };
    for (const Row& row : rows)
        EXPECT_EQ(ExpandRelativePath(row.Base, row.Path), row.Expected) << WideToOSText(row.Path);

    WideString saved = ProgramFileName();
    SetProgramFileName(u"/opt/show/bin/player");
    // Only the leading step up is resolved against the base; the backslash later in the path stays
    // as written.
    EXPECT_EQ(ExpandProgramPath(u"..\\Common\\zvPngLib.dll"), u"/opt/show/Common\\zvPngLib.dll");
    // The flag chooses the starting point: true takes the program's folder, false the current
    // directory.
    EXPECT_EQ(ResolveRelativePath(u"x", true), u"/opt/show/bin/x");
    SetProgramFileName(saved);
    EXPECT_EQ(ResolveRelativePath(u"x", false), GetCurrentDir(true) + u"x");
}

TEST(RelativePaths, TrailingSeparatorAndNames) {
    WideString path = u"C:\\a";
    SetTrailingBackslash(path, true);
    EXPECT_EQ(path, u"C:\\a\\");
    SetTrailingBackslash(path, false);
    EXPECT_EQ(path, u"C:\\a");
    WideString empty;
    // An empty path stays empty, unlike with IncludeTrailingBackslash, which would return a lone
    // backslash.
    SetTrailingBackslash(empty, true);
    EXPECT_EQ(empty, u"");
    EXPECT_EQ(ExtractLastName(u"C:\\a\\b\\"), u"b");
    EXPECT_EQ(ExtractParentFolder(u"C:\\a\\b", true), u"C:\\a\\");
}

TEST(PercentTokens, NextToken) {
    // Counted from one, the percent signs stand at 2, 5, 7, 8 and 10. The first token ends at 5,
    // so the position becomes 6. The next is the empty pair at 7 and 8. The sign at 10 has no
    // partner, so the search fails and leaves the position one past the end.
    WideString text = u"a%Xy%b%%c%";
    int position = 0;
    WideString token;
    // The last argument asks for the token in lower case.
    EXPECT_TRUE(NextPercentToken(text, position, token, true));
    EXPECT_EQ(token, u"%xy%");
    EXPECT_EQ(position, 6);
    EXPECT_TRUE(NextPercentToken(text, position, token, false));
    EXPECT_EQ(token, u"%%");
    EXPECT_FALSE(NextPercentToken(text, position, token, false));
    EXPECT_EQ(position, int(text.size()) + 1);
}

class FolderTokens : public testing::Test {
protected:
    void SetUp() override {
        FEnv.set("XDG_CONFIG_HOME", FDir.path("config"));
        FEnv.set("XDG_DATA_HOME", FDir.path("data"));
        // TMP names a folder that does not exist, so the lookup has to move on to TEMP.
        FEnv.set("TMP", FDir.path("missing"));
        FEnv.set("TEMP", FDir.path());
        // Without these two variables the fallbacks apply: C:\Windows and the XDG configuration
        // folder.
        FEnv.set("SYSTEMROOT", std::nullopt);
        FEnv.set("APPDATA", std::nullopt);
    }
    TempDir FDir;
    EnvScope FEnv;
};

TEST_F(FolderTokens, ExpandsTheFiveTokensAtTheStart) {
    struct Row {
        WideString Path, Expected;
        bool Replaced;
    };
    const WideString dir = FDir.wide();
    // The separator after a token becomes the one that fits the folder's style: a slash after
    // /config, a backslash after C:\Windows. The rest of the path keeps its own. A token must
    // match as a whole, so %LOCALAPPDATAXX% stays as it is.
    const Row rows[] = {
        {u"%appdata%\\Maker\\f.ini", dir + u"/config/Maker\\f.ini", true},
        {u"%LOCALAPPDATA%/x", dir + u"/data/x", true},
        {u"%ProgramData%\\x", u"/var/lib/x", true},
        {u"%SYSTEMROOT%\\Fonts", u"C:\\Windows\\Fonts", true},
        {u"%TEMP%", dir + u"/", true},
        {u"%FOO%\\x", u"%FOO%\\x", false},
        {u"x\\%TEMP%", u"x\\%TEMP%", false},
        {u"%TEMP", u"%TEMP", false},
        {u"%LOCALAPPDATAXX%\\x", u"%LOCALAPPDATAXX%\\x", false},
    };
    for (const Row& row : rows) {
        // The expansion edits the text in place, so each row works on a copy.
        WideString path = row.Path;
        EXPECT_EQ(ExpandFolderTokens(path, true), row.Replaced) << WideToOSText(row.Path);
        EXPECT_EQ(path, row.Expected) << WideToOSText(row.Path);
    }
    // With false, a token is also replaced in the middle of the text.
    WideString anywhere = u"x\\%TEMP%\\y";
    EXPECT_TRUE(ExpandFolderTokens(anywhere, false));
    EXPECT_EQ(anywhere, u"x\\" + dir + u"/y");
}

TEST_F(FolderTokens, TempFolderTakesTheFirstThatExists) {
    EXPECT_EQ(GetTempFolder(false), FDir.wide());
    EXPECT_EQ(GetTempFolder(true), FDir.wide() + u"/");
    FEnv.set("TEMP", std::nullopt);
    FEnv.set("TMPDIR", FDir.path("missing-too"));
    // When none of the variables names an existing folder, /tmp is used.
    EXPECT_EQ(GetTempFolder(false), u"/tmp");
}

TEST_F(FolderTokens, AppDataKindsAndFallbacks) {
    EXPECT_EQ(AppDataFolder(kAppDataRoaming, true), FDir.wide("config") + u"/");
    EXPECT_EQ(AppDataFolder(kAppDataLocal, false), FDir.wide("data"));
    EXPECT_EQ(AppDataFolder(kAppDataCommon, false), u"/var/lib");
    // An unknown kind gives an empty text even when a trailing separator is asked for, unless
    // APPDATA supplies a folder, as it does below.
    EXPECT_EQ(AppDataFolder(7, false), u"");
    FEnv.set("APPDATA", "/roaming");
    EXPECT_EQ(AppDataFolder(7, true), u"/roaming/");
    EXPECT_EQ(SystemRootFolder(false), u"C:\\Windows");
    FEnv.set("SystemRoot", "/win");
    EXPECT_EQ(SystemRootFolder(true), u"/win/");
}

namespace {

bool StopAtSecond(void* data, int index, const TFileParams& params, bool& stop) {
    static_cast<std::vector<WideString>*>(data)->push_back(params.Name);
    // The index starts at zero, so the second entry ends the listing. It returns true as well, so
    // it is still counted.
    stop = index == 1;
    return true;
}

// The return value decides whether an entry is counted.
bool OnlyFolders(void*, int, const TFileParams& params, bool&) {
    return params.Directory;
}

} // namespace

TEST(EnumFolder, CountsFiltersAndStops) {
    TempDir dir;
    dir.write("a.txt", "12345");
    dir.write("b.txt", "");
    dir.write("c.bin", "");
    ::mkdir(dir.path("sub").c_str(), 0700);
    // A null callback counts every match. The two dot entries are left out, so three files and one
    // folder give 4.
    EXPECT_EQ(EnumFolder(nullptr, dir.wide(), u"*.*", nullptr), 4);
    EXPECT_EQ(EnumFolder(nullptr, dir.wide(), u"*.TXT", nullptr), 2);
    EXPECT_EQ(EnumFolder(nullptr, dir.wide(), u"*.png", nullptr), 0);
    EXPECT_EQ(EnumFolder(nullptr, dir.wide(), u"*", OnlyFolders), 1);
    std::vector<WideString> seen;
    EXPECT_EQ(EnumFolder(&seen, dir.wide(), u"*", StopAtSecond), 2);
    EXPECT_EQ(seen.size(), 2u);
    EXPECT_THROW(EnumFolder(nullptr, dir.wide("missing"), u"*.*", nullptr), EFolderNotFound);
}

TEST(EnumFolder, FileParamsOfAnEntry) {
    TempDir dir;
    dir.write("pic.big.jpg", "12345");
    TFileParams params;
    // The file is found in spite of the different case, and the name reported is the one on disk.
    ASSERT_TRUE(GetFileParams(dir.wide("PIC.big.JPG"), params));
    EXPECT_EQ(params.Name, u"pic.big.jpg");
    // Counted from one, the last dot of pic.big.jpg stands at 8.
    EXPECT_EQ(params.ExtensionPos, 8);
    EXPECT_EQ(params.ShortName, u"pic.big.jpg");
    EXPECT_EQ(params.Size, 5);
    EXPECT_FALSE(params.Directory);
    EXPECT_GE(params.LastWriteTime.Year, 2020);
    ::mkdir(dir.path("sub").c_str(), 0700);
    ASSERT_TRUE(GetFileParams(dir.wide("sub"), params));
    EXPECT_TRUE(params.Directory);
    EXPECT_EQ(params.Size, 0);
    EXPECT_FALSE(GetFileParams(dir.wide("missing"), params));
}

TEST(EnumFolder, ReparseTargetOfALink) {
    TempDir dir;
    ::mkdir(dir.path("real").c_str(), 0700);
    ::symlink("real", dir.path("rel").c_str());
    ::symlink(dir.path("real").c_str(), dir.path("abs").c_str());
    WideString target;
    // Starts as true so that the check below proves the call has written it.
    bool junction = true;
    ASSERT_TRUE(ReparseTarget(dir.wide("rel"), target, junction));
    // A relative link text is resolved against the folder that holds the link.
    EXPECT_EQ(target, dir.wide("real"));
    EXPECT_FALSE(junction);
    ASSERT_TRUE(ReparseTarget(dir.wide("abs"), target, junction));
    EXPECT_EQ(target, dir.wide("real"));
    EXPECT_FALSE(ReparseTarget(dir.wide("real"), target, junction));
}

TEST(EnumFolder, AccessDeniedFollowsTheReparseTarget) {
    // Refuses to list anything below a folder named "denied" or "link", as a protected junction would.
    class TDenyingGate : public TFileAPI {
    public:
        // Only the path as asked is refused. Once the link is resolved, the pattern names /real
        // and goes through to the base.
        win::HANDLE FindFirstFile(const WideString& pattern, win::TWin32FindData& data) override {
            if (pattern.find(u"/denied") != WideString::npos || pattern.find(u"/link") != WideString::npos) {
                win::SetLastError(win::ERROR_ACCESS_DENIED);
                return win::INVALID_HANDLE_VALUE;
            }
            return TFileAPI::FindFirstFile(pattern, data);
        }
    };
    TempDir dir;
    ::mkdir(dir.path("real").c_str(), 0700);
    ::mkdir(dir.path("denied").c_str(), 0700);
    dir.write("real/a.txt", "");
    dir.write("real/b.txt", "");
    ::symlink(dir.path("real").c_str(), dir.path("link").c_str());
    auto gate = MakeRef<TDenyingGate>();
    TFileAPI* old = SetFileAPI(gate.get());
    EXPECT_EQ(EnumFolder(nullptr, dir.wide("link"), u"*.txt", nullptr), 2);
    // This is a plain folder with no target to fall back on, so the refusal reaches the caller as
    // an exception.
    EXPECT_THROW(EnumFolder(nullptr, dir.wide("denied"), u"*.*", nullptr), EFolderAccessDenied);
    TFileParams params;
    EXPECT_TRUE(GetFileParams(dir.wide("link"), params)) << "the target's entry";
    EXPECT_EQ(params.Name, u"real");
    // Puts the old gate back while the local reference still keeps the refusing one alive.
    SetFileAPI(old);
}
