// The damaged shows; each case builds its show with the packer from small made-up files.
#include "tests/player/DamagedShows.h"

#include "base/zpExceptions.h"
#include "show/zvVrxLoader2.h"
#include "show/zvVrxUnpack.h"
#include "tests/common/BmpWriter.h"
#include "tools/showpack/ShowPacker.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>

namespace {

// Copies the characters one for one, so a text with zero bytes in it keeps its full length on the
// way to the packer.
TDynByteArray Bytes(const std::string& text) {
    return TDynByteArray(text.begin(), text.end());
}

// The engine's output is fixed by the standard, so a seed gives the same bytes on each run and a
// failing case can be repeated. Each byte is the low eight bits of one draw.
std::string Noise(size_t size, uint32_t seed) {
    std::mt19937 random(seed);
    std::string bytes(size, '\0');
    for (char& byte : bytes)
        byte = char(random());
    return bytes;
}

// Copies the number's bytes as they lie in memory, which is little-endian order on a little-endian
// host, as RIFF wants: 16 becomes 10 00 00 00.
std::string Le32(uint32_t v) {
    std::string bytes(4, '\0');
    std::memcpy(bytes.data(), &v, 4);
    return bytes;
}

// A PCM wave whose header promises far more samples than the file holds.
std::string TruncatedWave() {
    // The format chunk's 16 bytes: PCM, two channels, 44100 frames a second, 176400 bytes a
    // second, four bytes a frame, 16 bits a sample. The two literals hold zero bytes, so their
    // length is given; without it the string would end at the first zero.
    const std::string format = "fmt " + Le32(16) + std::string("\x01\x00\x02\x00", 4) + Le32(44100) + Le32(44100 * 4) +
                               std::string("\x04\x00\x10\x00", 4);
    // The data chunk promises 2147483392 bytes and 1000 follow, which is 250 frames. The outer
    // size is larger than the data size, so the two headers agree with each other and only the
    // file's real length contradicts them. Both sizes stay positive as signed 32-bit numbers.
    return "RIFF" + Le32(0x7FFFFFF0) + "WAVE" + format + "data" + Le32(0x7FFFFF00) + Noise(1000, 3);
}

std::string Picture() {
    // The largest values are 15 * 10 = 150 and 8 * 20 = 160, so no colour wraps around in its
    // byte.
    return MakeBmp24(16, 9, [](int32_t x, int32_t y) { return BmpPixel{uint8_t(x * 10), uint8_t(y * 20), 90}; });
}

// A project text: slides ending at the given times, each with the object lines given.
std::string Project(const std::vector<int>& ends, const std::string& main = "", const std::string& objects = "",
                    const std::string& sections = "") {
    // The main lines come before the next section header, so keys, a music object or a transition
    // catalogue given there belong to [Main]. The slide count is the number of end times; a case
    // that wants a false count replaces it in the finished text.
    std::string text = "\xEF\xBB\xBF[Main]\r\nopt_scr_width=320\r\nopt_scr_height=180\r\n" + main +
                       "[Times]\r\nopt_slidescount=" + std::to_string(ends.size()) + "\r\n";
    // Keys count from 1 and the times are written as given, without sorting or checks: {3000,
    // 2000, -5} gives opt_synchpos2=2000 and opt_synchpos3=-5.
    for (size_t i = 0; i < ends.size(); ++i)
        text += "opt_synchpos" + std::to_string(i + 1) + "=" + std::to_string(ends[i]) + "\r\n";
    // Each slide gets the same object lines inside its root container. They have to close their
    // own objects, because the last "end" is meant for the root.
    for (size_t i = 0; i < ends.size(); ++i)
        text += "[Slide" + std::to_string(i + 1) + "]\r\nobject Container:Root\r\n" + objects + "end\r\n";
    // Extra sections follow the last slide, so they must bring their own header or their lines
    // would fall into that slide.
    return text + sections;
}

// The keys stand before the key point, so they belong to the image and not to the key point. Each
// one given must end with its own line break, or it would run into the line after it.
std::string ImageObject(const std::string& fileName, const std::string& keys = "") {
    return "object p:Image\r\nFileName=" + fileName + "\r\n" + keys + "object :KeyPoint\r\nTime=0\r\nend\r\nend\r\n";
}

// Meant for the main lines of Project, which puts the music object and its one item into [Main].
std::string Music(const std::string& fileName) {
    return "object Music:Music\r\nobject i:TMusicItem\r\nFileName=" + fileName + "\r\nend\r\nend\r\n";
}

// Opening for writing empties an existing file, so a case can read a show, change it and write it
// back to the same path. When the file can't be opened, the assertion fails the test but leaves
// only this function; the caller goes on.
void WriteAll(const std::string& path, const std::string& bytes) {
    FILE* file = std::fopen(path.c_str(), "wb");
    ASSERT_TRUE(file);
    std::fwrite(bytes.data(), 1, bytes.size(), file);
    std::fclose(file);
}

using TShowFiles = std::vector<std::pair<WideString, std::string>>;

// The files in the target's form; the hook damages the directory of a packed form only. Where the
// archive's parts lie, for a packed form.
TPackedArchive Pack(const TShowTarget& target, const TShowFiles& files, TShowPacker::TDirectoryHook hook = {}) {
    // No archive is made here: the files go next to the path's "Project.vrx" under their own
    // names, the hook is dropped and the result is an empty description.
    if (target.Form == TShowForm::ProjectFolder) {
        const std::filesystem::path folder = std::filesystem::path(target.Path).parent_path();
        for (const auto& [name, bytes] : files)
            WriteAll((folder / WideToOSText(name)).string(), bytes);
        return {};
    }
    TShowPacker packer;
    if (hook)
        packer.SetDirectoryHook(std::move(hook));
    for (const auto& [name, bytes] : files)
        packer.AddEntry(name, Bytes(bytes), 1);
    // The prefix and the appended form go together: the player's bytes come first and the archive
    // after them. For a plain show file the target's program is ignored.
    const bool selfRunning = target.Form == TShowForm::SelfRunning;
    if (selfRunning)
        packer.SetPrefix(target.Program);
    return packer.SaveToFile(OSTextToWide(target.Path), selfRunning ? TArchiveForm::Appended : TArchiveForm::WholeFile);
}

// A string rather than a byte array, so that the cases can cut it with substr and patch it in
// place.
std::string ReadAll(const std::string& path) {
    const TDynByteArray bytes = ReadFileBytes(OSTextToWide(path));
    return std::string(bytes.begin(), bytes.end());
}

// The sound show that the archive cases start from: two slides, ending at 3000 and 6000, and one
// picture. It takes only a path, so the target's form has no influence. The result tells where the
// directory begins, which ReplaceDirectory needs.
TPackedArchive PackGood(const std::string& path) {
    return Pack({path, TShowForm::ShowFile, {}},
                {{u"Project.vrx", Project({3000, 6000}, "", ImageObject("pic.bmp"))}, {u"pic.bmp", Picture()}});
}

// The archive's entries followed by another directory, D and the mark.
void ReplaceDirectory(const std::string& path, const std::string& directory) {
    const TPackedArchive packed = PackGood(path);
    // The cut is exactly where the old directory began, so the entries stay byte for byte and the
    // new directory starts at the same position.
    std::string bytes = ReadAll(path).substr(0, size_t(packed.DirectoryPosition));
    const int64_t position = packed.DirectoryPosition;
    // The file ends with eight bytes of position and four of mark, 12 in all. The cases that
    // falsify the position rely on this and write at the size less 12. The explicit length keeps
    // the zero bytes of the position.
    bytes += directory + std::string(reinterpret_cast<const char*>(&position), 8) + ".dne";
    WriteAll(path, bytes);
}

// Raw deflate of the head and then the text repeated count times, made without holding the whole
// of it.
std::string DeflatedRepeat(const std::string& text, int count, const std::string& head = "") {
    // The zeroed structure makes zlib use its own allocation functions.
    z_stream stream{};
    // The negative window size asks for raw deflate, without the zlib header and checksum.
    EXPECT_EQ(deflateInit2(&stream, 9, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY), Z_OK);
    std::string packed, out(1 << 16, '\0');
    // Round -1 feeds the head and rounds 0 to count - 1 the text. With count 2 that is head, text,
    // text.
    for (int i = -1; i < count; ++i) {
        const std::string& piece = i < 0 ? head : text;
        // Only the last round finishes the stream: with count 2, i = 1 gives 2 < 2, which is
        // false. A count of 0 finishes right after the head.
        const int flush = i + 1 < count ? Z_NO_FLUSH : Z_FINISH;
        // The cast is for zlib's field type, which may lack const; deflate only reads its input.
        stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(piece.data()));
        stream.avail_in = uInt(piece.size());
        // A completely filled output buffer may mean that more is waiting, so deflate is called
        // again until it leaves room. Only then is the piece used up and the next one may replace
        // next_in. An empty head passes through in a single call.
        do {
            stream.next_out = reinterpret_cast<Bytef*>(out.data());
            stream.avail_out = uInt(out.size());
            deflate(&stream, flush);
            // Only the filled part is kept. The buffer is reused, and its tail may hold bytes of
            // an earlier call.
            packed.append(out.data(), out.size() - stream.avail_out);
        } while (stream.avail_out == 0);
    }
    deflateEnd(&stream);
    return packed;
}

// A show file whose project text is the head and then the text repeated count times, stored deflated.
void PackRepeatedProject(const std::string& path, const std::string& text, int count, const std::string& head = "") {
    TShowPacker packer;
    // The bytes are deflated already, so they are added with 0 for the packer to leave them as
    // they are, and the hook then writes _pm=1 into the entry's directory section. The hook has to
    // be set before SaveToFile, which writes the directory.
    packer.AddEntry(u"Project.vrx", Bytes(DeflatedRepeat(text, count, head)), 0);
    packer.SetDirectoryHook(
        [](TIniFile& directory) { directory.FindSection(u"Project.vrx")->WriteString(u"_pm", u"1"); });
    packer.SaveToFile(OSTextToWide(path), TArchiveForm::WholeFile);
}

// A show whose picture is a small BMP followed by a GiB of zeros, stored deflated (about 1 MB).
void PackPictureThatInflatesToAGibibyte(const std::string& path) {
    TShowPacker packer;
    packer.AddEntry(u"Project.vrx", Bytes(Project({3000}, "", ImageObject("pic.bmp"))), 1);
    // 1024 pieces of 1 MiB make 1073741824 zeros, while only one piece is held in memory. The head
    // is a whole picture, so the damage is in the length of what follows it and not in the
    // picture.
    packer.AddEntry(u"pic.bmp", Bytes(DeflatedRepeat(std::string(1 << 20, '\0'), 1024, Picture())), 0);
    packer.SetDirectoryHook([](TIniFile& directory) { directory.FindSection(u"pic.bmp")->WriteString(u"_pm", u"1"); });
    packer.SaveToFile(OSTextToWide(path), TArchiveForm::WholeFile);
}

// Takes the text as a whole, which will do for the directories of 4 and 48 MiB; the larger texts
// go through DeflatedRepeat.
std::string Deflated(const std::string& text) {
    const TDynByteArray packed = RawDeflate(std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()), 1);
    return std::string(packed.begin(), packed.end());
}

// Without a window that has the focus the show would stay at its start.
const std::string kPlaysHeadless = "opt_pausewheninactive=0\r\n";

// Short slides coming in through a dissolve, with only the first slide's section, so that the
// show reaches the missing slides and comes back from them within a second.
void PackMissingSlides(const TShowTarget& target, const std::string& count) {
    const std::string catalogue = "object TheEffect:AnEffect\r\ntime=150\r\nobject d:dissolve\r\nstdidx=2\r\n"
                                  "checked=1\r\nend\r\nend\r\n";
    std::string text = Project({300, 600}, kPlaysHeadless + catalogue, ImageObject("pic.bmp"));
    // Project writes the slides last when no extra sections are given, so cutting from here to the
    // end removes just the second slide. Its end time of 600 stays, because it stands in [Times].
    text.erase(text.find("[Slide2]"));
    // 17 is the length of "opt_slidescount=2". With a count of "2" the text stays the same, one
    // section for two slides; with a larger count the further slides have neither a section nor an
    // end time.
    text.replace(text.find("opt_slidescount=2"), 17, "opt_slidescount=" + count);
    Pack(target, {{u"Project.vrx", text}, {u"pic.bmp", Picture()}});
}

// A show whose second slide runs the command when it starts; the command would write the file
// "marker" beside the show. The folder also holds "viewer", a link to the shell.
void PackProgramLaunch(const TShowTarget& target, const std::string& command) {
    const std::filesystem::path folder = std::filesystem::path(target.Path).parent_path();
    std::error_code error;
    // The link points to the file that /bin/sh finally resolves to. A failure to make it, such as
    // a link left by an earlier call in the same folder, goes into the error code and is ignored.
    std::filesystem::create_symlink(std::filesystem::canonical("/bin/sh"), folder / "viewer", error);
    std::string text = Project({300, 3000}, kPlaysHeadless, ImageObject("pic.bmp"));
    const std::string launch = "Pers_RunApp=1\r\nRunAppFN=" + command + "\r\n";
    // "[Slide2]\r\n" is 10 characters long, so the launch keys land at the top of the second
    // slide's section, before its root container, and belong to the slide itself.
    text.insert(text.find("[Slide2]\r\n") + 10, launch);
    size_t at;
    // Runs after the command has been inserted, so its placeholders are replaced by the real
    // folder, however many there are.
    while ((at = text.find("{dir}")) != std::string::npos)
        text.replace(at, 5, folder.string());
    Pack(target, {{u"Project.vrx", text}, {u"pic.bmp", Picture()}});
}

} // namespace

// GoogleTest finds this by its argument's type, so it must stay in the namespace of TDamagedShow.
// Otherwise a failure would print the structure's raw bytes.
void PrintTo(const TDamagedShow& show, std::ostream* os) {
    *os << show.Name;
}

// The table is built on the first call and lives until the program ends, so references to it stay
// valid. Building it writes no file; a case does that when its Write is called with a target.
// Names serve as test names, so they must be unique and hold only letters, digits or underscores.
// The values follow the field order of TDamagedShow, and those left out take its defaults: the
// show opens, has slides, names no sound and shows no box.
const std::vector<TDamagedShow>& DamagedShows() {
    static const std::vector<TDamagedShow> shows = {
        {"TruncatedArchive",
         [](const TShowTarget& target) {
             // Half of the file goes, and with it the position and the mark at the end. Such a
             // file counts as no show at all, hence no error text and no locator.
             PackGood(target.Path);
             const std::string bytes = ReadAll(target.Path);
             WriteAll(target.Path, bytes.substr(0, bytes.size() / 2));
         },
         "", false},
        {"ArchiveCutBeforeItsMark",
         [](const TShowTarget& target) {
             PackGood(target.Path);
             const std::string bytes = ReadAll(target.Path);
             // Leaves ".d" of the mark while the entries, the directory and its position are
             // whole, so the mark alone decides that this is no show.
             WriteAll(target.Path, bytes.substr(0, bytes.size() - 2));
         },
         "", false},
        {"WrongDirectoryPosition",
         [](const TShowTarget& target) {
             PackGood(target.Path);
             std::string bytes = ReadAll(target.Path);
             // Position 3 lies inside the file but among the entries, so bytes that are no
             // directory are read as one. The mark is intact, so this is a show with an error and
             // not a file that is no show.
             const int64_t wrong = 3;
             std::memcpy(bytes.data() + bytes.size() - 12, &wrong, 8);
             WriteAll(target.Path, bytes);
         },
         "data error"},
        {"DirectoryPositionBeyondTheFile",
         [](const TShowTarget& target) {
             PackGood(target.Path);
             std::string bytes = ReadAll(target.Path);
             // Far behind the end of the file, though still a positive 64-bit number. Unlike the
             // position inside the file, this one is expected to give no show and no error.
             const int64_t wrong = int64_t(1) << 60;
             std::memcpy(bytes.data() + bytes.size() - 12, &wrong, 8);
             WriteAll(target.Path, bytes);
         },
         "", false},
        {"HugeEntrySize",
         [](const TShowTarget& target) {
             Pack(target, {{u"Project.vrx", Project({3000}, "", ImageObject("pic.bmp"))}, {u"pic.bmp", Picture()}},
                  [](TIniFile& directory) {
                      // Just below the largest signed 64-bit number, 9223372036854775807, so it
                      // can be read as a number but not be met by the file. Only the picture is
                      // hit, so the show still has to open and play.
                      directory.FindSection(u"pic.bmp")->WriteString(u"_sz", u"9000000000000000000");
                  });
         },
         ""},
        {"HugeProjectSize",
         [](const TShowTarget& target) {
             Pack(target, {{u"Project.vrx", Project({3000})}}, [](TIniFile& directory) {
                 // This is 2 to the power of 62. The entry is the project text, without which
                 // there is nothing to play, so here opening has to fail.
                 directory.FindSection(u"Project.vrx")->WriteString(u"_sz", u"4611686018427387904");
             });
         },
         std::string(WideToOSText(WideString(kShowOpenErrorText)))},
        {"DirectoryThatInflatesWithoutBound",
         [](const TShowTarget& target) { ReplaceDirectory(target.Path, Deflated(std::string(size_t(48) << 20, ' '))); },
         kDirectoryErrorText},
        {"DirectoryOfEndlessLines",
         [](const TShowTarget& target) { ReplaceDirectory(target.Path, Deflated(std::string(size_t(4) << 20, '\n'))); },
         kDirectoryErrorText},
        {"DirectoryOfNoise", [](const TShowTarget& target) { ReplaceDirectory(target.Path, Noise(5000, 7)); },
         "data error"},
        {"ProjectTextThatInflatesHugely",
         [](const TShowTarget& target) { PackRepeatedProject(target.Path, std::string(1 << 20, ' '), 100); },
         std::string(WideToOSText(WideString(kShowOpenErrorText)))},
        {"ProjectTextThatInflatesToAGibibyte",
         [](const TShowTarget& target) { PackRepeatedProject(target.Path, std::string(1 << 20, ' '), 1024); },
         std::string(WideToOSText(WideString(kShowOpenErrorText))), true, "", "", true, 300},
        {"PictureThatInflatesToAGibibyte",
         [](const TShowTarget& target) { PackPictureThatInflatesToAGibibyte(target.Path); }, "", true, "", "", true,
         300},
        {"UnclosedObjects",
         [](const TShowTarget& target) {
             // 1000 lines of 15 bytes, packed 1000 times: a million objects opened and none
             // closed, about 15 MB of text. They follow a whole project with one slide, and the
             // show is expected to open and play.
             std::string lines;
             for (int i = 0; i < 1000; ++i)
                 lines += "object a:Frame\n";
             PackRepeatedProject(target.Path, lines, 1000, Project({3000}));
         },
         "", true, "", "", true, 300},
        {"ProjectTextOfOneHugeLine",
         [](const TShowTarget& target) {
             // The head ends with "k=" and no line break, so the 60 MiB that follow become the
             // value of a single key in the slide's section.
             PackRepeatedProject(target.Path, std::string(1 << 20, 'x'), 60, Project({3000}) + "k=");
         },
         "", true, "", "", true, 300},
        {"ProjectTextOfEndlessKeys",
         [](const TShowTarget& target) {
             // 65536 lines of four bytes are 256 KiB, and 230 of them make 15073280 keys in 57.5
             // MiB. No head is given, so the text has no section header either.
             std::string lines;
             for (int i = 0; i < 1 << 16; ++i)
                 lines += "k=1\n";
             PackRepeatedProject(target.Path, lines, 230);
         },
         std::string(WideToOSText(WideString(kShowOpenErrorText)))},
        {"AppendedLengthBeyondTheFile",
         [](const TShowTarget& target) {
             TShowPacker packer;
             packer.SetPrefix(Bytes("MZ the player"));
             packer.AddEntry(u"Project.vrx", Bytes(Project({3000})), 1);
             packer.SaveToFile(OSTextToWide(target.Path), TArchiveForm::AppendedAfterPrefix);
             std::string bytes = ReadAll(target.Path);
             // In this form the last eight bytes are the archive's length. Five more than the
             // whole file would put the archive's start before the file's first byte.
             const int64_t wrong = int64_t(bytes.size()) + 5;
             std::memcpy(bytes.data() + bytes.size() - 8, &wrong, 8);
             WriteAll(target.Path, bytes);
         },
         "", false},
        {"EntryPositionsOutsideTheArchive",
         [](const TShowTarget& target) {
             Pack(target,
                  {{u"Project.vrx", Project({3000}, "", ImageObject("pic.bmp") + ImageObject("two.bmp"))},
                   {u"pic.bmp", Picture()},
                   {u"two.bmp", Picture()}},
                  [](TIniFile& directory) {
                      // One position lies before the archive. The other is the largest signed
                      // 64-bit number, so adding even one byte of size to it overflows.
                      directory.FindSection(u"pic.bmp")->WriteString(u"_ps", u"-100");
                      directory.FindSection(u"two.bmp")->WriteString(u"_ps", u"9223372036854775807");
                  });
         },
         ""},
        {"SlideCountBeyondTheSlides",
         [](const TShowTarget& target) {
             // The end times run backwards and below zero, and the count is then raised from 3 to
             // 2000000000, which still fits a signed 32-bit number. Sections exist for three
             // slides only.
             std::string text = Project({3000, 2000, -5}, "", ImageObject("pic.bmp"));
             text.replace(text.find("opt_slidescount=3"), 17, "opt_slidescount=2000000000");
             Pack(target, {{u"Project.vrx", text}, {u"pic.bmp", Picture()}});
         },
         ""},
        {"SelfReferringCatalogue",
         [](const TShowTarget& target) {
             // An effect list whose only member is another list of the same type without a name,
             // so it leads to no real transition.
             const std::string catalogue = "object TheEffect:AnEffect\r\nobject :AnEffect\r\nend\r\nend\r\n";
             Pack(target, {{u"Project.vrx", Project({3000, 6000}, catalogue, ImageObject("pic.bmp"))},
                           {u"pic.bmp", Picture()}});
         },
         ""},
        {"MissingSlideSection", [](const TShowTarget& target) { PackMissingSlides(target, "2"); }, ""},
        {"ManyMissingSlideSections", [](const TShowTarget& target) { PackMissingSlides(target, "100000"); }, ""},
        {"LargestCountOfMissingSlideSections",
         [](const TShowTarget& target) { PackMissingSlides(target, "2147483647"); }, ""},
        {"ProgramThroughAWrapper",
         [](const TShowTarget& target) { PackProgramLaunch(target, "nice sh -c \"touch {dir}/marker\""); }, "", true,
         "", "Command line contains prohibited command"},
        {"ProgramThroughAnInterpreter",
         [](const TShowTarget& target) { PackProgramLaunch(target, "python3 -c \"open('{dir}/marker', 'w')\""); }, "",
         true, "", "Command line contains prohibited command"},
        {"ProgramThroughALinkToTheShell",
         [](const TShowTarget& target) { PackProgramLaunch(target, "{dir}/viewer -c \"touch {dir}/marker\""); }, "",
         true, "", "Command line contains prohibited command"},
        {"ProgramNobodyAgreedTo", [](const TShowTarget& target) { PackProgramLaunch(target, "touch {dir}/marker"); },
         "", true, "", "The show asks to run this program"},
        {"TruncatedPictures",
         [](const TShowTarget& target) {
             // The first half keeps the header, which promises more pixels than follow. The second
             // picture has no bytes at all, not even a header.
             const std::string bmp = Picture();
             Pack(target, {{u"Project.vrx", Project({3000}, "", ImageObject("cut.bmp") + ImageObject("empty.bmp"))},
                           {u"cut.bmp", bmp.substr(0, bmp.size() / 2)},
                           {u"empty.bmp", ""}});
         },
         ""},
        {"MissingProject",
         [](const TShowTarget& target) {
             // The archive itself is in order and its directory can be read; it just has no
             // "Project.vrx" to open.
             Pack(target, {{u"pic.bmp", Picture()}});
         },
         std::string(WideToOSText(WideString(kShowOpenErrorText)))},
        {"FileMapWithACycle",
         [](const TShowTarget& target) {
             // a.bmp leads to b.bmp and that to A.BMP, which closes the circle only when names are
             // compared without case; self.bmp leads straight to itself. Neither name has an entry
             // in the archive, so following the map never reaches a file.
             Pack(target,
                  {{u"Project.vrx", Project({3000}, "", ImageObject("a.bmp") + ImageObject("self.bmp"),
                                            "[FileMap]\r\n;a.bmp=b.bmp\r\n;b.bmp=A.BMP\r\n;self.bmp=self.bmp\r\n")},
                   {u"pic.bmp", Picture()}});
         },
         ""},
        {"NoSlides",
         [](const TShowTarget& target) {
             // An empty list gives opt_slidescount=0 and no slide sections. The show opens without
             // an error, and the refusal comes only when it is played.
             Pack(target, {{u"Project.vrx", Project({})}});
         },
         "", true, "", "", false},
        {"ShowOfLengthZero",
         [](const TShowTarget& target) {
             // Both slides end at 0, so the show's length is 0 and its start, middle and end are
             // the same moment.
             Pack(target, {{u"Project.vrx", Project({0, 0}, "", ImageObject("pic.bmp"))}, {u"pic.bmp", Picture()}});
         },
         ""},
        {"HugeSizesInObjectKeys",
         [](const TShowTarget& target) {
             // The sizes in the main lines come after the usual ones, so [Main] holds both keys
             // twice. The values sit at the edges of their types: 2147483647 overflows when one is
             // added, -2147483648 has no positive counterpart in 32 bits, and 1e300 is beyond a
             // float.
             Pack(target, {{u"Project.vrx",
                            Project({2000000000}, "opt_scr_width=2000000000\r\nopt_scr_height=-5\r\n",
                                    ImageObject("pic.bmp", "AnimCount=2000000000\r\nAnimRepCount=2147483647\r\n"
                                                           "BorderWidth=1e300\r\nShadowSize=1e30\r\n") +
                                        "object b:Box\r\nSize=2147483647,2147483647\r\nobject :KeyPoint\r\nTime=0\r\n"
                                        "end\r\nend\r\nobject v:Viewport\r\nSize=-2147483648,2000000000\r\nend\r\n")},
                           {u"pic.bmp", Picture()}});
         },
         ""},
        {"PictureThatIsNotWhatItsNameSays",
         [](const TShowTarget& target) {
             // Three kinds of mismatch: a good BMP under a JPEG's name, noise without any
             // signature, and a real GIF signature with noise behind it, which gets past a check
             // of the first bytes.
             Pack(target,
                  {{u"Project.vrx",
                    Project({3000}, "", ImageObject("photo.jpg") + ImageObject("noise.png") + ImageObject("anim.gif"))},
                   {u"photo.jpg", Picture()},
                   {u"noise.png", Noise(4096, 11)},
                   {u"anim.gif", "GIF89a" + Noise(200, 12)}});
         },
         ""},
        {"TruncatedSound",
         [](const TShowTarget& target) {
             // The music goes in as main lines, and the sound's name is repeated in the table so
             // that the test also opens and plays it by itself.
             Pack(target, {{u"Project.vrx", Project({4000}, Music("song.wav"))}, {u"song.wav", TruncatedWave()}});
         },
         "", true, "song.wav"},
        {"SoundThatIsNoise",
         [](const TShowTarget& target) {
             Pack(target, {{u"Project.vrx", Project({4000}, Music("song.mp3"))}, {u"song.mp3", Noise(20000, 5)}});
         },
         "", true, "song.mp3"},
        {"VideoThatIsNoise",
         [](const TShowTarget& target) {
             // Neither the clip nor the library beside it can be used, and the show is still
             // expected to play without an error.
             Pack(target, {{u"Project.vrx",
                            Project({4000}, "",
                                    "object v:Video\r\nFileName=clip.mp4\r\nDuration=4000\r\nobject :KeyPoint\r\n"
                                    "Time=0\r\nend\r\nend\r\n")},
                           {u"clip.mp4", Noise(64 * 1024, 9)},
                           {u"ffmpeg.dll", Noise(4096, 10)}});
         },
         ""},
    };
    return shows;
}
