/*
 * Checks the path text functions and the file gate, the replaceable TFileAPI object through which
 * file calls reach the system with Win32 style handles, attributes and error codes. Several tests
 * install a derived gate with SetFileAPI to record paths, to swap a folder in the middle of a
 * deletion or to force an error, and put the previous gate back afterwards. The folder tests build
 * real trees in a temporary directory and check what a deletion removes and what it must leave
 * alone. Last error, current directory, program name and gate are shared state, so the order of
 * calls matters in these tests.
 */
#include "base/zvFileUtils.h"
#include "base/zpExceptions.h"

#include "tests/common/TempDir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// Records the long form of every path that reaches the system through the gate.
class TRecordingGate : public TFileAPI {
public:
    std::vector<WideString> Paths;

protected:
    // Calls that take a path pass through this override with the long form already applied. The
    // base still does the conversion, so the calls act as usual while being recorded.
    std::string NativePath(const WideString& longPath) override {
        Paths.push_back(longPath);
        return TFileAPI::NativePath(longPath);
    }
};

// Member order matters: Gate must exist before the initialiser of Old installs it. The destructor
// body runs before the members are destroyed, so the old gate is back in place before the
// recording one is released.
struct TGateScope {
    TRef<TRecordingGate> Gate = MakeRef<TRecordingGate>();
    TFileAPI* Old = SetFileAPI(Gate.get());
    ~TGateScope() { SetFileAPI(Old); }
};

} // namespace

TEST(PathTexts, Table) {
    struct Row {
        WideString Path, FolderWith, FolderWithout, Name, Ext;
    };
    const Row rows[] = {
        {u"C:\\a\\b\\", u"C:\\a\\", u"C:\\a", u"b", u""},
        {u"C:\\a\\b.txt", u"C:\\a\\", u"C:\\a", u"b.txt", u".txt"},
        {u"file", u"", u"", u"file", u""},
        {u"a.b\\c", u"a.b\\", u"a.b", u"c", u""},
        {u"c.tar.gz", u"", u"", u"c.tar.gz", u".gz"},
        {u"name.", u"", u"", u"name.", u""},
        {u"/usr/lib/x.so", u"/usr/lib/", u"/usr/lib", u"x.so", u".so"},
        {u"/data\\mixed/f.Ini", u"/data\\mixed/", u"/data\\mixed", u"f.Ini", u".Ini"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(WideToOSText(row.Path));
        EXPECT_EQ(ExtractFilePath(row.Path, true), row.FolderWith);
        EXPECT_EQ(ExtractFilePath(row.Path, false), row.FolderWithout);
        EXPECT_EQ(ExtractFileName(row.Path), row.Name);
        EXPECT_EQ(ExtractFileExt(row.Path), row.Ext);
    }
    // Positions count from one. Without an extension the result is one past the end, here 6 for
    // five characters.
    EXPECT_EQ(ExtensionPos(u"a.b\\c"), 6);
    EXPECT_EQ(ExtensionPos(u"x.bmp"), 2);
}

TEST(PathTexts, JoinChangeAndTrailingSeparators) {
    // The dot of the new extension is optional, and an empty extension removes the old one
    // together with its dot.
    EXPECT_EQ(ChangeFileExt(u"a.txt", u"bmp"), u"a.bmp");
    EXPECT_EQ(ChangeFileExt(u"a.txt", u".bmp"), u"a.bmp");
    EXPECT_EQ(ChangeFileExt(u"a.txt", u""), u"a");
    // Joining leaves exactly one separator between the parts, and an empty folder adds none.
    EXPECT_EQ(CombinePath(u"C:\\", u"\\x"), u"C:\\x");
    EXPECT_EQ(CombinePath(u"C:\\a", u"x"), u"C:\\a\\x");
    EXPECT_EQ(CombinePath(u"", u"x"), u"x");
    EXPECT_EQ(CombinePath(u"/tmp", u"x"), u"/tmp/x");
    // An empty text becomes a lone backslash here. Otherwise the added separator follows the style
    // of the path, so /tmp gets a slash.
    EXPECT_EQ(IncludeTrailingBackslash(u""), u"\\");
    EXPECT_EQ(IncludeTrailingBackslash(u"C:\\a"), u"C:\\a\\");
    EXPECT_EQ(IncludeTrailingBackslash(u"/tmp"), u"/tmp/");
    EXPECT_EQ(IncludeTrailingBackslash(u"/tmp/"), u"/tmp/");
    EXPECT_EQ(ExcludeTrailingBackslash(u"C:\\a\\"), u"C:\\a");
}

TEST(PathTexts, DrivesAndRelativePaths) {
    EXPECT_EQ(DrivePartLength(u"c:\\x"), 2);
    // A network path counts server and share as its drive: two backslashes, srv, one backslash and
    // share make 11 characters. Without a share there is no drive part.
    EXPECT_EQ(DrivePartLength(u"\\\\srv\\share\\dir"), 11);
    EXPECT_EQ(DrivePartLength(u"\\\\srv"), 0);
    EXPECT_EQ(DrivePartLength(u"/usr/x"), 0);
    EXPECT_EQ(ExtractFileDrive(u"\\\\srv\\share\\dir"), u"\\\\srv\\share");

    // The base is taken as a folder even without a trailing separator: one step up from b reaches
    // a, and c\d.txt follows.
    EXPECT_EQ(ExtractRelativePath(u"C:\\a\\b", u"C:\\a\\c\\d.txt"), u"..\\c\\d.txt");
    EXPECT_EQ(ExtractRelativePath(u"C:\\a", u"D:\\a\\x"), u"D:\\a\\x");
    // The common part is compared without regard to case, while the result keeps the spelling of
    // the target path.
    EXPECT_EQ(ExtractRelativePath(u"c:\\A\\", u"C:\\a\\Sub\\F.txt"), u"Sub\\F.txt");
    EXPECT_EQ(ExtractRelativePath(u"C:\\a\\b\\c", u"C:\\a\\b"), u"..\\");
    EXPECT_EQ(ExtractRelativePath(u"\\dir", u"\\dir\\x"), u"\\dir\\x") << "no drive: unchanged";
}

TEST(FileGate, LongPathRule) {
    // Three characters of drive and 257 letters make 260, the longest path that is passed on
    // unchanged. One more character brings the prefix.
    WideString path260 = u"C:\\" + WideString(257, u'a');
    WideString path261 = path260 + u"b";
    EXPECT_EQ(TFileAPI::LongPathForm(path260), path260);
    EXPECT_EQ(TFileAPI::LongPathForm(path261), u"\\\\?\\" + path261);
    WideString unc = u"\\\\srv\\share\\" + WideString(260, u'x');
    // One of the two leading backslashes is dropped, because the other one already separates UNC
    // from the server name.
    EXPECT_EQ(TFileAPI::LongPathForm(unc), u"\\\\?\\UNC" + unc.substr(1));
    EXPECT_EQ(TFileAPI::LongPathForm(u"\\\\?\\" + path261), u"\\\\?\\" + path261);

    // The UNC marker is recognised in lower case too, and the two leading backslashes of a network
    // path come back.
    EXPECT_EQ(TFileAPI::RemoveLongPathPrefix(u"\\\\?\\unc\\srv\\share"), u"\\\\srv\\share");
    EXPECT_EQ(TFileAPI::RemoveLongPathPrefix(u"\\\\?\\C:\\x"), u"C:\\x");
    EXPECT_EQ(TFileAPI::RemoveLongPathPrefix(u"C:\\x"), u"C:\\x");
}

TEST(FileGate, EveryPathTakingCallSeesTheLongForm) {
    WideString path261 = u"C:\\" + WideString(258, u'a');
    WideString unc = u"\\\\srv\\share\\" + WideString(260, u'x');
    for (const WideString& path : {path261, unc}) {
        // A new scope for each path starts with an empty record.
        TGateScope scope;
        TFileAPI& api = FileAPI();
        win::TWin32FindData data;
        std::string shortName;
        // None of these paths needs to exist. The results are ignored, since only the path text
        // that reaches the gate is under test.
        api.SetCurrentDirectory(path);
        api.GetFileAttributes(path);
        api.SetFileAttributes(path, 0);
        api.CreateDirectory(path, nullptr);
        api.RemoveDirectory(path);
        api.CreateFile(path, win::GENERIC_READ, 0, nullptr, win::OPEN_EXISTING, 0, 0);
        api.DeleteFile(path);
        api.GetShortPathName(path, shortName);
        // The mask is not part of the recorded path; the gate converts the folder alone, so this
        // entry equals the others.
        api.FindFirstFile(path + u"\\*.*", data);
        // Nine calls must leave nine records, so a call that bypassed the conversion or ran it
        // twice would show up here.
        ASSERT_EQ(scope.Gate->Paths.size(), 9u);
        WideString expected = TFileAPI::LongPathForm(path);
        for (const WideString& seen : scope.Gate->Paths)
            EXPECT_EQ(seen, expected);
        EXPECT_EQ(expected.substr(0, 4), u"\\\\?\\");
    }
    TGateScope scope;
    FileAPI().GetFileAttributes(u"C:\\" + WideString(257, u'a'));
    EXPECT_EQ(scope.Gate->Paths.at(0), u"C:\\" + WideString(257, u'a')) << "260 characters pass unchanged";
}

TEST(FileGate, ErrorsMapToWin32Codes) {
    TempDir dir;
    TFileAPI& api = FileAPI();
    EXPECT_EQ(api.GetFileAttributes(dir.wide("missing")), win::INVALID_FILE_ATTRIBUTES);
    // The last error belongs to the most recent gate call, so it is read before the next one can
    // overwrite it.
    EXPECT_EQ(win::GetLastError(), win::ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(api.CreateFile(dir.wide("no\\such\\file"), win::GENERIC_READ, 0, nullptr, win::OPEN_EXISTING, 0, 0),
              win::INVALID_HANDLE_VALUE);
    // A missing folder on the way gives a different code from a missing last name.
    EXPECT_EQ(win::GetLastError(), win::ERROR_PATH_NOT_FOUND);
    try {
        FileOpen(dir.wide("missing.bin"), win::GENERIC_READ, win::FILE_SHARE_READ, win::OPEN_EXISTING);
        FAIL();
    } catch (const EFileOpenError& e) {
        // The message is the path in its native form; the reason travels separately in ErrorCode.
        EXPECT_EQ(e.Message(), dir.path("missing.bin"));
        EXPECT_EQ(e.ErrorCode, int32_t(win::ERROR_FILE_NOT_FOUND));
    }
}

TEST(FileGate, ExclusiveOpenIsASharingViolation) {
    TempDir dir;
    TFileAPI& api = FileAPI();
    // A share mode of 0 refuses every other open until this handle is closed, even one from the
    // same process that only reads.
    win::HANDLE first = api.CreateFile(dir.wide("x.lock"), win::GENERIC_READ | win::GENERIC_WRITE, 0, nullptr,
                                       win::CREATE_ALWAYS, 0, 0);
    ASSERT_NE(first, win::INVALID_HANDLE_VALUE);
    EXPECT_EQ(api.CreateFile(dir.wide("x.lock"), win::GENERIC_READ, 0, nullptr, win::OPEN_EXISTING, 0, 0),
              win::INVALID_HANDLE_VALUE);
    EXPECT_EQ(win::GetLastError(), win::ERROR_SHARING_VIOLATION);
    api.CloseHandle(first);
    win::HANDLE again = api.CreateFile(dir.wide("x.lock"), win::GENERIC_READ, 0, nullptr, win::OPEN_EXISTING, 0, 0);
    EXPECT_NE(again, win::INVALID_HANDLE_VALUE);
    api.CloseHandle(again);
}

TEST(FileGate, FindsWithWildcardsAndWithoutCase) {
    TempDir dir;
    dir.write("A.LOCK", "");
    dir.write("b.lock", "");
    dir.write("c.txt", "");
    dir.write("noext", "");
    auto names = [&](const char16_t* mask) {
        std::vector<WideString> found;
        win::TWin32FindData data;
        win::HANDLE search = FileAPI().FindFirstFile(dir.wide() + u"\\" + mask, data);
        // No search was opened, so there is nothing to close. The early return also leaves the
        // last error as it is for the check at the end of the test.
        if (search == win::INVALID_HANDLE_VALUE)
            return found;
        // FindFirstFile has already filled in the first entry, so it is stored before FindNextFile
        // is asked for another.
        do
            found.push_back(data.FileName);
        while (FileAPI().FindNextFile(search, data));
        EXPECT_EQ(win::GetLastError(), win::ERROR_NO_MORE_FILES);
        FileAPI().FindClose(search);
        // The file system lists entries in no fixed order.
        std::sort(found.begin(), found.end());
        return found;
    };
    EXPECT_EQ(names(u"*.lock"), (std::vector<WideString>{u"A.LOCK", u"b.lock"}));
    // As on Windows, *.* also matches names without a dot: four files and the two dot entries make
    // 6.
    EXPECT_EQ(names(u"*.*").size(), 6u) << "every name, with . and ..";
    EXPECT_EQ(names(u"?.TXT"), (std::vector<WideString>{u"c.txt"}));
    EXPECT_TRUE(names(u"*.bmp").empty());
    EXPECT_EQ(win::GetLastError(), win::ERROR_FILE_NOT_FOUND);
}

TEST(FileGate, FallsBackToAnotherCaseOfTheName) {
    TempDir dir;
    ::mkdir(dir.path("Project").c_str(), 0700);
    dir.write("Project/Slide1.JPG", "jpeg");
    // Both the folder and the file name are spelled in another case here, so each part of the path
    // has to be matched.
    EXPECT_TRUE(FileExists(dir.wide("project\\slide1.jpg")));
    EXPECT_FALSE(FileExists(dir.wide("project\\slide2.jpg")));
}

TEST(Folders, ExistsForceAndDelete) {
    TempDir dir;
    EXPECT_FALSE(ForceDirectories(u""));
    // Creates all missing levels at once and accepts a trailing separator.
    EXPECT_TRUE(ForceDirectories(dir.wide("a\\b\\c\\")));
    EXPECT_TRUE(DirectoryExists(dir.wide("a/b/c")));
    EXPECT_FALSE(FileExists(dir.wide("a/b/c")));
    dir.write("a/b/c/f.txt", "x");
    dir.write("a/ro.txt", "x");
    ::chmod(dir.path("a/ro.txt").c_str(), 0400);
    ::chmod(dir.path("a/b").c_str(), 0500);
    // A folder without write permission for its owner is reported as read-only. Its entries cannot
    // be removed in that state, so the deletion below has to make it writable first.
    EXPECT_EQ(FileAPI().GetFileAttributes(dir.wide("a/b")) & win::FILE_ATTRIBUTE_READONLY,
              win::FILE_ATTRIBUTE_READONLY);

    // A link inside the tree goes as a link; the folder it points to survives.
    ::mkdir(dir.path("keep").c_str(), 0700);
    dir.write("keep/precious.txt", "p");
    ::chmod(dir.path("a/b").c_str(), 0700);
    // The folder was made writable for a moment, since creating an entry needs write permission,
    // and is locked again afterwards.
    ASSERT_EQ(::symlink(dir.path("keep").c_str(), dir.path("a/b/link").c_str()), 0);
    ::chmod(dir.path("a/b").c_str(), 0500);

    EXPECT_TRUE(DeleteDirectory(dir.wide("a\\")));
    EXPECT_FALSE(DirectoryExists(dir.wide("a")));
    EXPECT_EQ(dir.read("keep/precious.txt"), "p");
    // A folder that is already gone gives false and no exception, as does an empty path.
    EXPECT_FALSE(DeleteDirectory(dir.wide("a")));
    EXPECT_FALSE(DeleteDirectory(u""));
}

TEST(Folders, DeletingALinkToAFolderKeepsItsTarget) {
    TempDir dir;
    ::mkdir(dir.path("target").c_str(), 0700);
    dir.write("target/t.txt", "t");
    ::symlink(dir.path("target").c_str(), dir.path("link").c_str());
    // Success means that the link itself was removed.
    EXPECT_TRUE(DeleteDirectory(dir.wide("link")));
    EXPECT_EQ(dir.read("target/t.txt"), "t");
}

// Entry names are the file system's own: a name holding "..\" is one entry of the tree, not a
// way out of it.
TEST(Folders, DeleteTreeTakesNamesWithBackslashesAsNames) {
    TempDir dir;
    ::mkdir(dir.path("victimdir").c_str(), 0700);
    dir.write("victimdir/keep.txt", "k");
    dir.write("victim.txt", "v");
    ASSERT_TRUE(ForceDirectories(dir.wide("a/b/tree")));
    ::mkdir(dir.path("a/b/tree/..\\..\\..\\victimdir").c_str(), 0700);
    // Read as separators, the three "..\" steps would climb from tree over b and a to the test
    // folder, where the real victimdir and victim.txt lie. Their survival shows that the names
    // were taken whole.
    dir.write("a/b/tree/..\\..\\..\\victimdir/inner.txt", "i");
    dir.write("a/b/tree/..\\..\\..\\victim.txt", "x");

    EXPECT_TRUE(DeleteDirectory(dir.wide("a/b/tree")));
    EXPECT_FALSE(DirectoryExists(dir.wide("a/b/tree")));
    EXPECT_EQ(dir.read("victimdir/keep.txt"), "k");
    EXPECT_EQ(dir.read("victim.txt"), "v");
}

// A folder of the tree swapped for a link to an outside folder while the walk runs: the link
// goes, the outside folder and the moved original keep their contents.
TEST(Folders, DeleteTreeNeverFollowsAFolderSwappedForALink) {
    // Makes the swap at the worst moment, when the walk has chosen the entry and is about to open
    // it. The base call then finds a link where a folder used to be.
    class TSwappingGate : public TFileAPI {
    public:
        std::string Folder, Outside, MovedTo;
        win::HANDLE OpenFolderAt(win::HANDLE folder, const std::string& name) override {
            // The flag limits the swap to one time; a second pass would move the new link over to
            // MovedTo.
            if (name == "swapped" && !Swapped) {
                Swapped = true;
                EXPECT_EQ(::rename((Folder + "/swapped").c_str(), MovedTo.c_str()), 0);
                EXPECT_EQ(::symlink(Outside.c_str(), (Folder + "/swapped").c_str()), 0);
            }
            return TFileAPI::OpenFolderAt(folder, name);
        }
        bool Swapped = false;
    };
    TempDir dir;
    ASSERT_TRUE(ForceDirectories(dir.wide("tree/swapped")));
    dir.write("tree/swapped/own.txt", "o");
    dir.write("tree/file.txt", "f");
    ::mkdir(dir.path("outside").c_str(), 0700);
    dir.write("outside/precious.txt", "p");
    auto gate = MakeRef<TSwappingGate>();
    gate->Folder = dir.path("tree");
    gate->Outside = dir.path("outside");
    gate->MovedTo = dir.path("moved");
    TFileAPI* old = SetFileAPI(gate.get());
    bool deleted = DeleteDirectory(dir.wide("tree"));
    // The gate is owned by a local reference, so the previous one must be back before the test
    // ends.
    SetFileAPI(old);

    EXPECT_TRUE(gate->Swapped);
    // The swap does not make the deletion fail: the link is removed as an entry of the tree, and
    // the tree goes with it.
    EXPECT_TRUE(deleted);
    EXPECT_FALSE(DirectoryExists(dir.wide("tree")));
    EXPECT_EQ(dir.read("outside/precious.txt"), "p");
    EXPECT_EQ(dir.read("moved/own.txt"), "o");
}

TEST(ForceDeleteFile, MissingAndReadOnlyFiles) {
    TempDir dir;
    EXPECT_NO_THROW(ForceDeleteFile(dir.wide("missing")));
    dir.write("ro.txt", "x");
    ::chmod(dir.path("ro.txt").c_str(), 0444);
    // A plain delete refuses a read-only file, as Windows does, although the folder's permissions
    // would let the file go. ForceDeleteFile removes the same file.
    EXPECT_FALSE(FileAPI().DeleteFile(dir.wide("ro.txt")));
    EXPECT_EQ(win::GetLastError(), win::ERROR_ACCESS_DENIED);
    ForceDeleteFile(dir.wide("ro.txt"));
    EXPECT_FALSE(FileExists(dir.wide("ro.txt")));

    // A file that still cannot go keeps its attributes, and the error names the reason.
    class TStuckGate : public TFileAPI {
    public:
        bool DeleteFile(const WideString&) override {
            // The code is set before returning false, because the caller builds its exception from
            // the last error.
            win::SetLastError(win::ERROR_SHARING_VIOLATION);
            return false;
        }
    };
    dir.write("stuck.txt", "x");
    ::chmod(dir.path("stuck.txt").c_str(), 0444);
    auto stuck = MakeRef<TStuckGate>();
    TFileAPI* old = SetFileAPI(stuck.get());
    try {
        ForceDeleteFile(dir.wide("stuck.txt"));
        // ADD_FAILURE does not leave the function as FAIL would, so the old gate is restored in
        // either case.
        ADD_FAILURE() << "no error";
    } catch (const EFileAccessError& e) {
        EXPECT_EQ(e.ErrorCode, int32_t(win::ERROR_SHARING_VIOLATION));
        EXPECT_EQ(e.Message(), "The process cannot access the file because it is being used by another process");
    }
    SetFileAPI(old);
    EXPECT_TRUE(FileExists(dir.wide("stuck.txt")));
    // Equality with the single flag shows that the read-only state is in place after the failed
    // attempt.
    EXPECT_EQ(FileAPI().GetFileAttributes(dir.wide("stuck.txt")), win::FILE_ATTRIBUTE_READONLY);
}

TEST(FileUtils, HandleCallsAndCurrentDirectory) {
    TempDir dir;
    win::HANDLE handle = FileOpen(dir.wide("f.bin"), win::GENERIC_READ | win::GENERIC_WRITE, 0, win::CREATE_ALWAYS);
    uint8_t bytes[6] = {0, 1, 2, 3, 4, 5};
    // The last two arguments are the byte count and the offset in the buffer, so the file receives
    // 2, 3, 4, 5.
    EXPECT_EQ(FileWrite(handle, bytes, 4, 2), 4);
    EXPECT_EQ(FileSize(handle), 4);
    FileSetSize(handle, 2);
    EXPECT_EQ(FileSeek(handle, win::FILE_CURRENT, 0), 4) << "the position is kept";
    // Moves to position 1 and sets the size to 3. The read that follows therefore gets two bytes,
    // the first of them 3, and stores them from index 1.
    FileTruncate(handle, 1, 3);
    EXPECT_EQ(FileSize(handle), 3);
    uint8_t back[4] = {};
    EXPECT_EQ(FileRead(handle, back, 4, 1), 2);
    EXPECT_EQ(back[1], 3);
    FileClose(handle);
    // A handle that is already closed raises an error in both calls.
    EXPECT_THROW(FileClose(handle), EFileAccessError);
    EXPECT_THROW(FileSeek(handle, win::FILE_BEGIN, 0), EFileSeekError);

    // The current directory belongs to the whole process, so it is put back for the tests that
    // follow.
    WideString old = GetCurrentDir(false);
    EXPECT_TRUE(SetCurrentDir(dir.wide()));
    EXPECT_EQ(GetCurrentDir(true), dir.wide() + u"/");
    EXPECT_TRUE(SetCurrentDir(old));
    EXPECT_FALSE(SetCurrentDir(dir.wide("missing")));
}

TEST(ProgramFile, FolderKeepsItsTrailingSeparator) {
    char self[4096];
    ssize_t n = ::readlink("/proc/self/exe", self, sizeof self);
    ASSERT_GT(n, 0);
    // readlink writes no terminating zero, so the text is built from the returned length.
    EXPECT_EQ(ProgramFileName(), OSTextToWide(std::string(self, size_t(n))));
    EXPECT_EQ(ProgramFolder().back(), u'/');
    // The program name is shared by the whole process and must be restored.
    WideString saved = ProgramFileName();
    SetProgramFileName(u"/opt/show/player.exe");
    EXPECT_EQ(ProgramFolder(), u"/opt/show/");
    SetProgramFileName(saved);
}
