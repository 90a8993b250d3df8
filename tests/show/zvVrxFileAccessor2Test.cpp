/*
 * Covers how files named in a slide show are found, decoded and shared, and what stands in for a
 * picture that can't be loaded. LoadCachedImage asks the image hooks first, then opens the file
 * through its source, decodes it once per source and name, and hands out images that share one
 * Store. When opening or decoding fails, a placeholder picture is made instead. Names on disk are
 * resolved through path modifiers, which replace tokens such as %styles% by folders, and through
 * the accessor's base folder. The placeholder hook and the current modifier list are global, so
 * tests that change them put them back.
 */
#include "show/zvVrxFileAccessor2.h"

#include "base/zpStringUtils.h"
#include "base/zvFileUtils.h"
#include "base/zvFolders.h"
#include "imaging/SysBitmap.h"
#include "imaging/SysImage.h"
#include "imaging/zvPixelFormat.h"
#include "tests/common/DebugCapture.h"
#include "tests/common/LogToDebugOutput.h"
#include "tests/common/TempDir.h"
#include "tests/imaging/JpegTestUtils.h"
#include "tests/text/FakeVectorizer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <functional>
#include <latch>
#include <map>
#include <thread>

namespace {

TRef<TStream> MemoryStreamOf(const std::vector<uint8_t>& bytes) {
    TRef<TMemoryStream> stream = MakeRef<TMemoryStream>();
    // An empty vector's data() may be null, so nothing is written then and the stream simply stays
    // empty.
    if (!bytes.empty())
        stream->WriteData(bytes.data(), int32_t(bytes.size()));
    // Writing leaves the position at the end; without going back to 0 a reader would find no data.
    stream->SetPosition(0);
    return stream;
}

// A source of files held in memory that counts its opens (each decode opens its file once).
class TFakeSource : public TFileSource {
public:
    std::map<WideString, std::vector<uint8_t>> Files; // by upper-cased name
    // Atomic because the two-thread test may open files from either thread. It also counts
    // attempts to open names that aren't held.
    std::atomic<int32_t> Opens{0};
    // Runs inside the open, before the lookup, on the thread that is loading, so a test can hold a
    // decode halfway.
    std::function<void()> OnOpen;

    // Names are upper-cased here and again in OpenFile, so the source itself ignores letter case
    // and a miss in the cache would still find its file.
    void Put(const WideString& name, std::vector<uint8_t> bytes) { Files[UpperCase(name)] = std::move(bytes); }

protected:
    TRef<TStream> OpenFile(const WideString& fileName) override {
        ++Opens;
        if (OnOpen)
            OnOpen();
        const auto file = Files.find(UpperCase(fileName));
        // A null stream means "not found", which is a different failure from a stream whose bytes
        // don't decode.
        return file == Files.end() ? TRef<TStream>() : MemoryStreamOf(file->second);
    }
};

const std::vector<uint8_t>& SmallJpeg() {
    static const std::vector<uint8_t> bytes = MakeJpeg(JpegFixture{});
    return bytes;
}

TRef<TFakeSource> SourceWith(const WideString& name) {
    TRef<TFakeSource> source = MakeRef<TFakeSource>();
    source->Put(name, SmallJpeg());
    return source;
}

// Records what placeholder pictures were asked to show.
class PlaceholderTest : public testing::Test {
protected:
    PlaceholderTest() {
        gAsked.clear();
        // The hook is a lambda without captures, so it can't reach the fixture object; that is why
        // gAsked is static and has to be cleared for each test.
        PlaceholderPictureHook = [](const TPlaceholderText& text) -> TImage* {
            gAsked.push_back(text);
            TSysBitmap* bitmap = CreateSysBitmap(3, 2, PixelFormatA8R8G8B8);
            return BitmapToImage(bitmap, true, u"placeholder");
        };
    }
    ~PlaceholderTest() override { PlaceholderPictureHook = nullptr; }

    static inline std::vector<TPlaceholderText> gAsked;
};

TEST(ImageCacheTest, OneNameInAnyLetterCaseIsDecodedOncePerSource) {
    TRef<TFakeSource> source = SourceWith(u"Pics\\Photo.jpg");
    TRef<TImage> first = source->LoadCachedImage(u"Pics\\Photo.jpg");
    TRef<TImage> second = source->LoadCachedImage(u"PICS\\photo.JPG");
    ASSERT_TRUE(first && second);
    // The callers get separate image objects, each released on its own, while the decoded pixels
    // behind Store exist once.
    EXPECT_NE(first.get(), second.get());
    EXPECT_EQ(first->Store, second->Store);
    EXPECT_EQ(source->Opens, 1);
    EXPECT_EQ(first->GetBitmap()->Width, 64);

    TRef<TFakeSource> other = SourceWith(u"Pics\\Photo.jpg");
    TRef<TImage> third = other->LoadCachedImage(u"pics\\photo.jpg");
    // The first source's picture is still alive under the same name, so a cache keyed by name
    // alone would hand it out here. The source is part of what identifies an entry.
    EXPECT_NE(third->Store, first->Store);
    EXPECT_EQ(other->Opens, 1);
}

TEST(ImageCacheTest, TwoThreadsAskingForOnePictureWaitForOneDecode) {
    TRef<TFakeSource> source = SourceWith(u"a.jpg");
    std::latch opened(1);
    std::latch release(1);
    // Set before the threads start, because they read it without a lock.
    source->OnOpen = [&] {
        opened.count_down();
        release.wait();
    };
    TRef<TImage> first;
    TRef<TImage> second;
    std::thread a([&] { first = source->LoadCachedImage(u"a.jpg"); });
    // Makes sure the first thread is inside its open before the second one asks. The second may
    // arrive during the decode or just after it; one open is right in both cases.
    opened.wait();
    std::thread b([&] { second = source->LoadCachedImage(u"A.JPG"); });
    release.count_down();
    // The threads write first and second, so both must be joined before the images are read.
    a.join();
    b.join();
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->Store, second->Store);
    EXPECT_EQ(source->Opens, 1);
}

TEST(ImageCacheTest, FreeingTheLastPictureOfANameEmptiesItsKey) {
    TRef<TFakeSource> source = SourceWith(u"gone.jpg");
    // Other tests may have left handles alive, so the counts below are compared with this starting
    // value and not with zero.
    const int32_t live = LiveImageHandleCount();
    TRef<TImage> image = source->LoadCachedImage(u"gone.jpg");
    TRef<TImage> clone(image->Clone());
    EXPECT_EQ(clone->Store, image->Store);
    // The image and its clone together count as one handle, because the count follows the shared
    // Store.
    EXPECT_EQ(LiveImageHandleCount(), live + 1);
    image.Reset();
    // The clone still holds the Store, so the entry must outlive the image that created it.
    EXPECT_TRUE(ImageCacheHasKey(u"GONE.JPG"));
    clone.Reset();
    EXPECT_FALSE(ImageCacheHasKey(u"gone.jpg"));
    EXPECT_EQ(LiveImageHandleCount(), live);

    // The next request decodes again.
    image = source->LoadCachedImage(u"gone.jpg");
    EXPECT_EQ(source->Opens, 2);
}

TEST(ImageCacheTest, AHookedPictureComesBeforeTheFile) {
    TRef<TFakeSource> source = SourceWith(u"Shadow: a");
    static TImage* gMade = nullptr;
    // A hook that returns null passes the request on, so this one must not keep the second hook
    // from being asked. The returned handle keeps the hook registered.
    TRef<TCallbackHandle> none =
        source->AddImageHook([](void*, TFileSource*, const WideString&) -> TImage* { return nullptr; }, nullptr);
    TRef<TCallbackHandle> hook = source->AddImageHook(
        [](void*, TFileSource*, const WideString& name) -> TImage* {
            if (name != u"Shadow: a")
                return nullptr;
            // Static for the same reason as gAsked: the lambda can't capture. The caller gets a
            // clone and the test keeps its own image, so the Store can be compared before it is
            // freed.
            gMade = BitmapToImage(CreateSysBitmap(5, 5, PixelFormatA8R8G8B8), true, name);
            return gMade->Clone();
        },
        nullptr);
    TRef<TImage> image = source->LoadCachedImage(u"Shadow: a");
    ASSERT_TRUE(image);
    EXPECT_EQ(image->Store, gMade->Store);
    EXPECT_EQ(source->Opens, 0);
    FreeAndNil(gMade);

    hook.Reset();
    // Neither hook would answer this name, so the request goes on to the source. The open is
    // counted although the source has no such file.
    image = source->LoadCachedImage(u"Shadow: b");
    EXPECT_EQ(source->Opens, 1);
}

TEST_F(PlaceholderTest, AMissingOrUndecodableFileGetsAPlaceholderNamingIt) {
    TRef<TFakeSource> source = MakeRef<TFakeSource>();
    source->Put(u"broken.jpg", {0xFF, 0xD8, 0xFF, 0x00, 1, 2, 3});
    struct Case {
        const char16_t* Name;
        const char16_t* First;
        const char16_t* Second;
        const char* Logged;
    } cases[] = {
        {u"Pictures\\missing.jpg", u" Image not found ", u" missing.jpg ",
         "Image not found: \"Pictures\\missing.jpg\""},
        {u"broken.jpg", u" Image load error: ", u" broken.jpg ", "\"broken.jpg\""},
    };
    for (const Case& c : cases) {
        gAsked.clear();
        DebugCapture capture;
        LogToDebugOutput log;
        TRef<TImage> image = source->LoadCachedImage(c.Name);
        // The first image is still held, so the second request finds the placeholder in the cache.
        // That is why one log line and one call of the hook are expected for two loads.
        TRef<TImage> again = source->LoadCachedImage(c.Name); // the same slide's second use
        ASSERT_TRUE(image);
        const std::vector<std::string> lines = capture.lines();
        EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                                [&](const std::string& line) { return line.find(c.Logged) != std::string::npos; }),
                  1)
            << testing::PrintToString(lines);
        ASSERT_EQ(gAsked.size(), 1u);
        // The first line tells what went wrong, the second names the file without its folder. Both
        // carry a blank at either end as a margin.
        EXPECT_EQ(gAsked[0].Lines[0], c.First);
        EXPECT_EQ(gAsked[0].Lines[1], c.Second);
        EXPECT_EQ(gAsked[0].TextColor, 0xFFE6E6E6u);
        EXPECT_EQ(gAsked[0].BackColor, 0xFF646464u);
        EXPECT_EQ(gAsked[0].Scale, 0.5);
    }
    gAsked.clear();
    // The first flag tells a file that was found but failed to load from one that is missing; the
    // second selects the wording for videos. Called directly, so the cache plays no part.
    TRef<TImage> video = MakePlaceholderImage(u"a/b/clip.avi", true, true);
    EXPECT_EQ(gAsked.at(0).Lines[0], u" Video load error: ");
    EXPECT_EQ(gAsked.at(0).Lines[1], u" clip.avi ");
    TRef<TImage> missing = MakePlaceholderImage(u"clip.avi", false, true);
    EXPECT_EQ(gAsked.at(1).Lines[0], u" Video not found ");
}

TEST(PlaceholderPictureTest, TheTextProducerDrawsBothLinesAtHalfSize) {
    FakeVectorizerScope fonts;
    TRef<TImage> image = MakePlaceholderImage(u"dir\\x.jpg", false, false);
    ASSERT_TRUE(image);
    // The fake font: 10 pixels a character, lines 12 pixels high; " Image not found " is the longer line.
    EXPECT_NEAR(image->Params.Width, 17 * 10 * 0.5, 3);
    EXPECT_NEAR(image->Params.Height, 2 * 12 * 0.5, 3);
    TFColorA corner;
    image->GetBitmap()->GetPixels32({&corner, 1}, 0, 0, 0, 1);
    // 100 is 0x64, the grey of the placeholder's background, so the text doesn't reach the corner.
    EXPECT_EQ(corner, (TFColorA{100, 100, 100, 255}));
}

TEST(FileAccessorTest, DiskNamesResolveAgainstTheBaseFolderAndLoseTheirAlternativeName) {
    TempDir dir;
    std::filesystem::create_directory(dir.path("Sub"));
    dir.write("Sub/Data.bin", "12345");
    TRef<TFileAccessor> accessor = CreateDiskFileAccessor();
    accessor->SetBaseFolder(dir.wide() + u"/");
    // The second name differs in letter case and carries an alternative name after the bar. Both
    // have to reach the same five bytes, with backslashes as separators.
    for (const char16_t* name : {u"Sub\\Data.bin", u"sub\\data.BIN|framesatlas"}) {
        TRef<TStream> stream = accessor->OpenStream(name);
        ASSERT_TRUE(stream) << WideToOSText(name);
        EXPECT_EQ(stream->GetSize(), 5);
    }
    EXPECT_FALSE(accessor->OpenStream(u"Sub\\none.bin"));
    EXPECT_FALSE(accessor->OpenStream(u""));
    TRef<TFileAccessor> clone = accessor->Clone();
    // A clone shares the source, and with it the image cache, while taking over the base folder.
    EXPECT_EQ(clone->Source(), accessor->Source());
    EXPECT_EQ(clone->BaseFolder(), accessor->BaseFolder());
}

TEST(FileAccessorTest, ResolveDiskPathTriesThePathTheModifiersAndTheBaseFolder) {
    TempDir dir;
    std::filesystem::create_directory(dir.path("styles"));
    dir.write("styles/skin.bmp", "x");
    dir.write("clip.avi", "x");
    // A copy, not a reference, because SetPathModifiers replaces the global list that
    // PathModifiers points to.
    const TPathModifiersList saved = *PathModifiers();
    TPathModifiersList list;
    AddPathModifier(list, u"%styles%", dir.wide("styles"), false);
    SetPathModifiers(list);

    TRef<TFileAccessor> accessor = CreateDiskFileAccessor();
    accessor->SetBaseFolder(dir.wide() + u"/");
    // The token is registered in lower case and written here in upper case; matching ignores the
    // case.
    WideString path = u"%STYLES%\\skin.bmp";
    EXPECT_TRUE(accessor->ResolveDiskPath(path));
    EXPECT_TRUE(FileExists(path));
    // The folder belongs to the machine the show was made on. As the full path doesn't exist, the
    // bare file name is tried in the base folder.
    path = u"C:\\Authoring\\Media\\clip.avi";
    EXPECT_TRUE(accessor->ResolveDiskPath(path));
    EXPECT_EQ(path, dir.wide() + u"/clip.avi");
    path = u"clip.avi";
    EXPECT_TRUE(accessor->ResolveDiskPath(path));
    path = u"nothing.avi";
    EXPECT_FALSE(accessor->ResolveDiskPath(path));
    // A failed search leaves the caller's path as it was, so it can still be used in a message.
    EXPECT_EQ(path, u"nothing.avi");
    EXPECT_TRUE(accessor->OpenDiskFile(u"x\\clip.avi"));
    EXPECT_FALSE(accessor->OpenDiskFile(u"nothing.avi"));
    // Reached even after a failed EXPECT. An ASSERT added above would return early and leave the
    // changed list to the tests that follow.
    SetPathModifiers(saved);
}

TEST(PathModifiersTest, TokensTakeTheFirstFolderHoldingTheFileElseTheLastDefault) {
    TempDir dir;
    for (const char* folder : {"a", "def", "e", "l", "ldef"})
        std::filesystem::create_directory(dir.path(folder));
    dir.write("a/x.btn", "");
    dir.write("e/x", "");
    dir.write("l/y", "");
    const WideString root = dir.wide() + u"/";
    TPathModifiersList list;
    AddPathModifier(list, u"%styles%", root + u"a", false);
    AddPathModifier(list, u"%styles%", root + u"def", true);
    AddPathModifier(list, u"%effects%", root + u"e", false);
    // This default is added before the ordinary folder on purpose: "%late%\y" must still find l/y,
    // so defaults wait until the ordinary folders have been tried, whatever their position.
    AddPathModifier(list, u"%late%", root + u"ldef", true);
    AddPathModifier(list, u"%late%", root + u"l", false);
    struct Case {
        const char16_t* Path;
        WideString Expected;
    } cases[] = {
        {u"%STYLES%\\x.btn", root + u"a\\x.btn"},
        {u"%styles%\\none.btn", root + u"def\\none.btn"},
        {u"%effects%\\x|alt", root + u"e\\x|alt"},
        {u"%effects%\\none", u"%effects%\\none"},
        {u"%late%\\y", root + u"l\\y"},
        {u"%unknown%\\z", u"%unknown%\\z"},
        {u"plain\\name.jpg", u"plain\\name.jpg"},
        {u"%unknown%%styles%\\q", u"%unknown%" + root + u"def\\q"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ApplyPathModifiers(list, c.Path), c.Expected) << WideToOSText(c.Path);
}

TEST(PathModifiersTest, ItemsAreStoredFoldedAndAbsolute) {
    TPathModifiersList list;
    EXPECT_EQ(AddPathModifier(list, u"%Styles%", u"Rel\\Dir\\", false), 0);
    EXPECT_EQ(list[0].Token, u"%styles%");
    // The trailing separator is dropped and the relative folder is taken from the program's path,
    // so a later change of the working directory has no effect on it.
    EXPECT_EQ(list[0].Folder, ExpandProgramPath(u"Rel\\Dir"));
    // The list has one item, so position 2 lies beyond its end and -1 before its start; both are
    // refused and the list stays as it is.
    EXPECT_FALSE(InsertPathModifier(list, 2, u"%a%", u"/x", false));
    EXPECT_FALSE(InsertPathModifier(list, -1, u"%a%", u"/x", false));
    EXPECT_TRUE(InsertPathModifier(list, 0, u"%a%", u"/x", true));
    EXPECT_EQ(list[0].Folder, u"/x");
    EXPECT_EQ(list[1].Token, u"%styles%");
    ClearPathModifiers(list);
    EXPECT_TRUE(list.empty());
    // Cut at the first bar, so further parts after a second one go too.
    EXPECT_EQ(StripAlternativeName(u"a.gif|framesatlas|x"), u"a.gif");
    EXPECT_EQ(StripAlternativeName(u"a.gif"), u"a.gif");
}

TEST(PathModifiersTest, BuiltInStylesFallBackToTheUsersFolder) {
    const TPathModifiersList list = BuiltInPathModifiers();
    ASSERT_EQ(list.size(), 4u);
    EXPECT_EQ(list[0].Folder, ExpandProgramPath(u"All\\Themes"));
    WideString user = u"%LOCALAPPDATA%\\Zorvek\\Styles";
    ExpandFolderTokens(user, true);
    // The expected folder is expanded separately above. The program's own style folder has no
    // Blue\btn.ini, so the user's folder is taken as the default.
    EXPECT_EQ(ApplyPathModifiers(list, u"%styles%\\Blue\\btn.ini"), user + u"\\Blue\\btn.ini");
}

} // namespace
