/*
 * Opens one slide show by several routes and checks that each gives the same project, slides and
 * files: from a project folder, from an archive behind a program and from an archive that is a
 * whole file. TShowFiles keeps the files in memory and writes them as a folder or an archive, so a
 * test can run the same lookups on both. The fixture owns the temporary folder, opens shows in it
 * by name and checks the error text. The current show, the replace pair and the path modifiers are
 * global state, which is why the fixture puts them back after a test.
 */
#include "show/zvVrxLoader2.h"

#include "base/zvFolders.h"
#include "imaging/VrxColorProfile.h"
#include "tests/common/TempDir.h"
#include "tests/imaging/JpegTestUtils.h"
#include "tools/showpack/ShowPacker.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

// The UTF-8 byte order mark; AddProject puts it in front of the project text.
const std::string kBom = "\xEF\xBB\xBF";

// Encoded on the first call and shared afterwards. The tests below count on the default
// JpegFixture being 64 wide and 48 high.
const std::vector<uint8_t>& Photo() {
    static const std::vector<uint8_t> bytes = MakeJpeg(JpegFixture{});
    return bytes;
}

std::string ReadAll(TStream* stream) {
    std::string bytes(size_t(stream->GetSize()), '\0');
    // The rewind makes the result the whole stream, wherever its position stood before.
    stream->SetPosition(0);
    stream->ReadData(bytes.data(), int32_t(bytes.size()));
    return bytes;
}

std::vector<std::string> SlideSections(const TIniFile* project) {
    std::vector<std::string> names;
    for (int i = 0; i < project->Sections().Count(); ++i) {
        const std::string name = WideToOSText(TIniItem::GetName(project->Sections().GetSection(i)));
        // At least one character must follow the prefix, so a section named just "Slide" is left
        // out. Only these two spellings count; "SLIDE1" would be skipped.
        if (name.size() > 5 && (name.starts_with("Slide") || name.starts_with("slide")))
            names.push_back(name);
    }
    return names;
}

// The files of a show, written as a project folder or packed into an archive.
struct TShowFiles {
    // Name goes into an archive, DiskPath into a folder. They may differ in separator and letter
    // case, and DiskPath can stay empty for a file that is only packed.
    struct TFile {
        WideString Name;      // as the project refers to it
        std::string DiskPath; // inside the project folder
        std::vector<uint8_t> Bytes;
    };
    std::vector<TFile> Files;

    void Add(const WideString& name, const std::string& diskPath, std::vector<uint8_t> bytes) {
        Files.push_back({name, diskPath, std::move(bytes)});
    }
    void AddProject(const std::string& text) {
        const std::string bytes = kBom + text;
        Add(u"Project.vrx", "Project.vrx", std::vector<uint8_t>(bytes.begin(), bytes.end()));
    }

    void WriteFolder(const TempDir& dir, const std::string& folder) const {
        for (const TFile& file : Files) {
            const std::filesystem::path path = dir.path(folder + "/" + file.DiskPath);
            // DiskPath may contain subfolders, as in "pics/photo.jpg", so the parent folders have
            // to exist before the write.
            std::filesystem::create_directories(path.parent_path());
            dir.write(folder + "/" + file.DiskPath, std::string(file.Bytes.begin(), file.Bytes.end()));
        }
    }
    TPackedArchive Pack(const TempDir& dir, const std::string& name, TArchiveForm form, int32_t method = 1) const {
        TShowPacker packer;
        // Both appended forms get these eight bytes as the program in front of the archive; a
        // whole-file archive gets no prefix.
        if (form != TArchiveForm::WholeFile)
            packer.SetPrefix({'M', 'Z', 'p', 'l', 'a', 'y', 'e', 'r'});
        for (const TFile& file : Files)
            packer.AddEntry(file.Name, TDynByteArray(file.Bytes), method);
        // The result tells where the archive directory lies, which the damage test uses to pick
        // the byte it overwrites.
        return packer.SaveToFile(dir.wide(name), form);
    }
};

// The two slide sections differ in letter case and both must be listed. The folder of opt_exefn,
// C:\Out\, is expected back as the base folder when the show is opened from its project. The
// picture name sits two objects deep, which gives the first test a nested path to follow.
const char kTwoSlides[] = "[Main]\r\n"
                          "VrxVersion=7.1\r\n"
                          "opt_exefn=C:\\Out\\Show.exe\r\n"
                          "[Times]\r\n"
                          "opt_slidescount=2\r\n"
                          "[Slide1]\r\n"
                          "object Container:Root\r\n"
                          "  object p:Image\r\n"
                          "    FileName=Pics\\Photo.JPG\r\n"
                          "  end\r\n"
                          "end\r\n"
                          "[slide2]\r\n"
                          "k=1\r\n";

TShowFiles TwoSlideShow() {
    TShowFiles show;
    show.AddProject(kTwoSlides);
    // In the archive the name is the one the project uses; on disk the separator and the case
    // differ. The folder form therefore finds the picture only if the lookup accepts "\" and
    // ignores case.
    show.Add(u"Pics\\Photo.JPG", "pics/photo.jpg", Photo());
    return show;
}

// Every test starts and ends with no current show and the built-in path modifiers.
class ShowLoaderTest : public testing::Test {
protected:
    ShowLoaderTest() { SetPathModifiers(BuiltInPathModifiers()); }
    ~ShowLoaderTest() override {
        // The body runs before FDir is destroyed, so a show that is still current is popped while
        // its files exist.
        PopShowLocator();
        SetReplacePair({});
        SetPathModifiers(BuiltInPathModifiers());
    }

    TRef<TVrxShowLocator> OpenPacked(const std::string& name) {
        // Starting from "unset" shows that a successful open empties the error text instead of
        // leaving it alone.
        WideString error = u"unset";
        TRef<TVrxShowLocator> locator = OpenPackedShow(FDir.wide(name), error);
        EXPECT_EQ(error, u"");
        return locator;
    }
    // Expects the open to fail and returns the reason. An empty result means that the call cleared
    // the text, since it starts as "unset".
    std::string Error(const std::string& name) {
        WideString error = u"unset";
        EXPECT_FALSE(OpenPackedShow(FDir.wide(name), error));
        return WideToOSText(error);
    }

    TempDir FDir;
};

TEST_F(ShowLoaderTest, EveryShowFormOpensAndListsItsSlides) {
    const TShowFiles show = TwoSlideShow();
    show.Pack(FDir, "Show.exe", TArchiveForm::AppendedAfterPrefix);
    // The method argument varies along with the form: 1 by default above, 2 here and 0 below.
    show.Pack(FDir, "Start0.exe", TArchiveForm::Appended, 2);
    show.Pack(FDir, "Show.vxshow", TArchiveForm::WholeFile, 0);
    show.WriteFolder(FDir, "Project");

    // The checks after the loop use positions in this list: 0 is a packed show, 3 the project
    // folder. The project is asked for as "project.VRX" although the file is "Project.vrx", so its
    // own name must be matched without regard to case too.
    std::vector<TRef<TVrxShowLocator>> shows = {OpenPacked("Show.exe"), OpenPacked("Start0.exe"),
                                                OpenPacked("Show.vxshow"),
                                                OpenProjectShow(FDir.wide("Project/project.VRX"))};
    for (const TRef<TVrxShowLocator>& locator : shows) {
        ASSERT_TRUE(locator && locator->Project());
        EXPECT_EQ(SlideSections(locator->Project()), (std::vector<std::string>{"Slide1", "slide2"}));
        EXPECT_EQ(locator->Version(), u"7.1");
        ASSERT_TRUE(locator->GetSource());
        EXPECT_EQ(locator->GetSource()->SlideCount(), 2);
        // The section is looked up as SLIDE1 though the text says Slide1. Objects are found by the
        // word before the colon, so "object p:Image" answers to "p".
        const WideString picture = locator->Project()
                                       ->FindSection(u"SLIDE1")
                                       ->FindObject(u"Container")
                                       ->FindObject(u"p")
                                       ->ReadString(u"FileName", u"");
        TRef<TImage> image = locator->Accessor()->LoadImage(picture);
        ASSERT_TRUE(image);
        EXPECT_EQ(image->GetBitmap()->Width, 64);
    }
    EXPECT_EQ(shows[0]->ProjectName(), u"Project.vrx");
    // A packed show takes the folder of its archive as base, here the temporary folder with a
    // closing slash. The project show takes the folder of opt_exefn and keeps its Windows
    // separators.
    EXPECT_EQ(shows[0]->Accessor()->BaseFolder(), FDir.wide() + u"/");
    EXPECT_EQ(shows[3]->Accessor()->BaseFolder(), u"C:\\Out\\");
}

TEST_F(ShowLoaderTest, PackedShowsThatDoNotOpenSayWhy) {
    TShowFiles noProject;
    noProject.Add(u"Pics\\Photo.JPG", "", Photo());
    noProject.Pack(FDir, "NoProject.exe", TArchiveForm::Appended);
    // A file without an archive gives no show but also no message, unlike an archive that lacks a
    // project.
    FDir.write("Plain.exe", "MZ a program without a show appended to it");
    const TPackedArchive packed = TwoSlideShow().Pack(FDir, "Damaged.vxshow", TArchiveForm::WholeFile);
    std::string bytes = FDir.read("Damaged.vxshow");
    // The archive is written whole first and then spoilt at the first byte of its directory, so
    // the failure comes from reading the directory and not from a missing archive.
    bytes[size_t(packed.DirectoryPosition)] = '\xFF';
    FDir.write("Damaged.vxshow", bytes);

    EXPECT_EQ(Error("Missing.exe"), "Slideshow File not Found");
    EXPECT_EQ(Error("Plain.exe"), "");
    EXPECT_EQ(Error("NoProject.exe"), "Executable SlideShow Open Error");
    EXPECT_EQ(Error("Damaged.vxshow"), "data error");
    // OpenProjectShow has no error text; a null result is the only sign of failure.
    EXPECT_FALSE(OpenProjectShow(FDir.wide("Nowhere/Project.vrx")));
}

TEST_F(ShowLoaderTest, TheReplacePairOpensTheRememberedProject) {
    TwoSlideShow().WriteFolder(FDir, "Work");
    // Nothing is written under "Out", so the show can come only from the project in the pair. The
    // program path is given as SHOW.EXE and opened as show.exe, so the match ignores case.
    // ProjectName() is then the full project path and not the entry name "Project.vrx".
    SetReplacePair({FDir.wide("Out/SHOW.EXE"), FDir.wide("Work/Project.vrx")});
    TRef<TVrxShowLocator> locator = OpenPacked("Out/show.exe");
    ASSERT_TRUE(locator);
    EXPECT_EQ(locator->ProjectName(), FDir.wide("Work/Project.vrx"));
    EXPECT_EQ(SlideSections(locator->Project()).size(), 2u);
}

// A project authored on Windows names its files with "\", one written on Linux with "/"; the
// files play from the folder, from an archive whose writer kept the project's names and from one
// packed from the folder (names with "/").
TEST_F(ShowLoaderTest, NamesWithEitherSeparatorOpenInEveryForm) {
    TShowFiles show;
    show.AddProject("[Main]\r\n[Times]\r\nopt_slidescount=0\r\n");
    show.Add(u"Pictures\\Photo One.jpg", "Pictures/Photo One.jpg", {'1'});
    show.Add(u"clips/Sub/Intro.bin", "clips/Sub/Intro.bin", {'2', '2'});
    show.WriteFolder(FDir, "P");
    show.Pack(FDir, "kept.vxshow", TArchiveForm::WholeFile);
    TShowPacker packer;
    packer.AddFolder(FDir.wide("P"), 1);
    packer.SaveToFile(FDir.wide("folder.vxshow"), TArchiveForm::WholeFile);
    // The contents differ in length, so a mix-up of the two files shows. The last name leaves out
    // the "Sub" folder and must fail: a lookup may not fall back on the bare file name.
    const std::pair<const char16_t*, const char*> cases[] = {
        {u"Pictures\\Photo One.jpg", "1"}, {u"pictures/photo one.JPG", "1"}, {u"PICTURES\\photo ONE.jpg", "1"},
        {u"clips\\sub\\intro.BIN", "22"},  {u"Clips/Sub/Intro.bin", "22"},   {u"clips\\Intro.bin", "<missing>"},
    };
    for (const char* form : {"folder", "kept.vxshow", "folder.vxshow"}) {
        // "folder" is no file name here; it selects the project on disk, while the other two are
        // archives.
        TRef<TVrxShowLocator> locator =
            std::string(form) == "folder" ? OpenProjectShow(FDir.wide("P/Project.vrx")) : OpenPacked(form);
        ASSERT_TRUE(locator) << form;
        for (auto [name, content] : cases) {
            TRef<TStream> stream = locator->Accessor()->OpenStream(name);
            EXPECT_EQ(stream ? ReadAll(stream.get()) : "<missing>", content) << form << ": " << WideToOSText(name);
        }
    }
}

TEST_F(ShowLoaderTest, FileMapRedirectsNamesInAnyLetterCase) {
    TShowFiles show;
    // Entries count with or without the leading semicolon. Quotes may enclose either side, and a
    // quoted name may contain "=", as in "Old Pics\a=1.jpg". The two entries with an empty name
    // must not catch other names, which "unmapped.jpg" checks.
    show.AddProject("[FileMap]\r\n"
                    ";\"Old Pics\\a=1.jpg\" = \"real\\one.bin\"\r\n"
                    ";bare.jpg = real\\two.bin\r\n"
                    "plain.jpg=real\\two.bin\r\n"
                    "\"key=quoted.jpg\"=\"real\\one.bin\"\r\n"
                    ";=real\\one.bin\r\n"
                    ";empty.jpg=\r\n"
                    ";\"\"=real\\one.bin\r\n"
                    ";chain1.jpg=chain2.jpg\r\n"
                    ";chain2.jpg=real\\one.bin\r\n"
                    ";cycA=cycB\r\n"
                    ";cycB=cycA\r\n"
                    ";self=SELF\r\n"
                    ";first.jpg=real\\one.bin\r\n"
                    ";FIRST.JPG=real\\two.bin\r\n"
                    ";anim.gif=real\\two.bin\r\n");
    show.Add(u"real\\one.bin", "Real/One.bin", {'1'});
    show.Add(u"real\\two.bin", "Real/Two.bin", {'2', '2'});
    show.WriteFolder(FDir, "P");
    show.Pack(FDir, "P.vxshow", TArchiveForm::WholeFile);
    // chain1.jpg leads through chain2.jpg to one.bin and gives "1". The cycle cycA, cycB and the
    // entry that names itself must end as missing instead of looping. Of the two entries for
    // first.jpg the earlier wins, so the content is "1" and not "22". A name with "|framesatlas"
    // behind it uses the entry of the plain name.
    const struct {
        const char16_t* Name;
        // Null means that the name must not open.
        const char* Content;
    } cases[] = {
        {u"old pics\\A=1.JPG", "1"}, {u"BARE.jpg", "22"},
        {u"plain.jpg", "22"},        {u"key=quoted.jpg", "1"},
        {u"empty.jpg", nullptr},     {u"chain1.jpg", "1"},
        {u"cycA", nullptr},          {u"self", nullptr},
        {u"first.jpg", "1"},         {u"anim.gif|framesatlas", "22"},
        {u"real\\one.bin", "1"},     {u"unmapped.jpg", nullptr},
    };
    for (const TRef<TVrxShowLocator>& locator : {OpenProjectShow(FDir.wide("P/Project.vrx")), OpenPacked("P.vxshow")}) {
        ASSERT_TRUE(locator);
        for (const auto& c : cases) {
            TRef<TStream> stream = locator->Accessor()->OpenStream(c.Name);
            EXPECT_EQ(stream ? ReadAll(stream.get()) : "<missing>", c.Content ? c.Content : "<missing>")
                << WideToOSText(c.Name);
        }
    }
}

TEST_F(ShowLoaderTest, RotationStateTurnsNamedPictures) {
    TShowFiles show;
    // Here the semicolon is required, unlike in [FileMap]: bare.jpg without it gets no turn. 6
    // turns clockwise, 3 by half and 8 counter-clockwise; 1, 2 and the non-number "6x" give no
    // hook.
    show.AddProject("[RotationState]\r\n"
                    ";\"Pics\\turn.jpg\"=6\r\n"
                    ";\"half.jpg\"=3\r\n"
                    ";\"ccw.jpg\"=8\r\n"
                    ";\"as stored.jpg\"=1\r\n"
                    ";\"two.jpg\"=2\r\n"
                    ";\"letters.jpg\"=6x\r\n"
                    ";\"\"=6\r\n"
                    "\"bare.jpg\"=6\r\n");
    show.Add(u"Pics\\turn.jpg", "Pics/Turn.jpg", Photo());
    show.Add(u"two.jpg", "two.jpg", Photo());
    show.WriteFolder(FDir, "P");
    TRef<TVrxShowLocator> locator = OpenProjectShow(FDir.wide("P/Project.vrx"));
    ASSERT_TRUE(locator);
    // The hook function needs the concrete source, since it looks the picture up in that source's
    // own rotation entries.
    auto* source = dynamic_cast<TMappedFileSource*>(locator->Accessor()->Source());
    ASSERT_TRUE(source);
    EXPECT_EQ(source->LoadHookFactory, &TMappedFileSource::GetRotationHook);

    const struct {
        const char16_t* Name;
        TLoadHook Hook;
        // A quarter turn exchanges width and height, so the 64 passed in becomes 48; a half turn
        // leaves it.
        bool Swapped;
    } cases[] = {
        {u"PICS\\TURN.JPG", RotateClockwiseHook, true},
        {u"half.jpg", RotateHalfTurnHook, false},
        {u"ccw.jpg", RotateCounterClockwiseHook, true},
        {u"as stored.jpg", nullptr, false},
        {u"two.jpg", nullptr, false},
        {u"letters.jpg", nullptr, false},
        {u"bare.jpg", nullptr, false},
        {u"", nullptr, false},
    };
    for (const auto& c : cases) {
        // GetRotationHook changes the size in place, so each case needs fresh parameters.
        TImageParams params{c.Name, 64, 48, nullptr};
        EXPECT_EQ(TMappedFileSource::GetRotationHook(source, params), c.Hook) << WideToOSText(c.Name);
        EXPECT_EQ(params.Width, c.Swapped ? 48 : 64) << WideToOSText(c.Name);
    }
    // The same entry through a real load: the stored 64 by 48 picture comes out 48 by 64, and the
    // parameters agree with the bitmap.
    TRef<TImage> turned = locator->Accessor()->LoadImage(u"Pics\\turn.jpg");
    EXPECT_EQ(turned->Params.Width, 48);
    EXPECT_EQ(turned->GetBitmap()->Width, 48);
    EXPECT_EQ(turned->GetBitmap()->Height, 64);
    EXPECT_EQ(locator->Accessor()->LoadImage(u"two.jpg")->GetBitmap()->Width, 64);
}

TEST_F(ShowLoaderTest, PathModifiersOfAProjectReplaceTheBuiltInOnesForOneOpen) {
    TShowFiles cleared;
    cleared.AddProject("[PathModifiers]\r\nCount=0\r\n");
    cleared.WriteFolder(FDir, "Cleared");
    TShowFiles own;
    // The token is expected in lower case and the folder without its closing "\". A relative
    // folder is expanded from the program's path, an absolute one stays as it is. Def1 is absent
    // and reads as false.
    own.AddProject("[PathModifiers]\r\nCount=2\r\n"
                   "Env0=%Styles%\r\nPath0=My\\Styles\\\r\nDef0=1\r\n"
                   "Env1=%effects%\r\nPath1=/opt/effects\r\n");
    own.WriteFolder(FDir, "Own");
    TShowFiles none;
    none.AddProject("[Main]\r\n");
    none.WriteFolder(FDir, "None");

    // The order matters. Count=0 empties the list, and the next project, which has no such
    // section, must bring the four built-in modifiers back instead of inheriting the empty list.
    ASSERT_TRUE(OpenProjectShow(FDir.wide("Cleared/Project.vrx")));
    EXPECT_TRUE(PathModifiers()->empty());
    ASSERT_TRUE(OpenProjectShow(FDir.wide("None/Project.vrx")));
    EXPECT_EQ(PathModifiers()->size(), 4u);
    ASSERT_TRUE(OpenProjectShow(FDir.wide("Own/Project.vrx")));
    const TPathModifiersList list = *PathModifiers();
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].Token, u"%styles%");
    EXPECT_EQ(list[0].Folder, ExpandProgramPath(u"My\\Styles"));
    EXPECT_TRUE(list[0].Default);
    EXPECT_EQ(list[1].Folder, u"/opt/effects");
    EXPECT_FALSE(list[1].Default);
    TwoSlideShow().Pack(FDir, "Show.vxshow", TArchiveForm::WholeFile);
    // A packed show without the section also resets the list, here after the two modifiers of
    // "Own".
    ASSERT_TRUE(OpenPacked("Show.vxshow"));
    EXPECT_EQ(PathModifiers()->size(), 4u);
}

TEST_F(ShowLoaderTest, TheCurrentShowAnswersStoredColourLookups) {
    TShowFiles show = TwoSlideShow();
    // Only packed, so it needs no path on disk.
    show.Add(u"ColorSpaceExe_a.jpg].ZVGFX", "", {'l', 'u', 't'});
    show.Pack(FDir, "Show.vxshow", TArchiveForm::WholeFile);
    ASSERT_TRUE(ShowEntryOpenHook);
    const WideString entry = u"ColorSpaceExe_a.jpg].ZVGFX";
    // With no current show the hook finds nothing. The same call succeeds once the show is set and
    // fails again after the pop, so the answer depends on the current show alone.
    EXPECT_FALSE(TRef<TStream>(ShowEntryOpenHook(entry)));
    SetCurrentShowLocator(OpenPacked("Show.vxshow"));
    ASSERT_TRUE(CurrentShowLocator());
    TRef<TStream> stream(ShowEntryOpenHook(entry));
    ASSERT_TRUE(stream);
    EXPECT_EQ(ReadAll(stream.get()), "lut");
    PopShowLocator();
    EXPECT_EQ(CurrentShowLocator(), nullptr);
    EXPECT_FALSE(TRef<TStream>(ShowEntryOpenHook(entry)));
}

} // namespace
