// Damaged shows made by the show packer, opened the way the player opens a show: the locator,
// the show source, the slide producer and cache around the start, the middle and the end, and the
// soundtrack's source and channels where the show names a sound. Each one either names its error or plays
// what it can, within a time and a memory bound, and leaves no temporary folder behind.
#include "base/zpExceptions.h"
#include "base/zvTempFolders.h"
#include "media/MusicClasses.h"
#include "platform/winSoundBackend.h"
#include "player/zvVrxMusicLoader2.h"
#include "player/zvVrxMusicSource2.h"
#include "show/zvVrxLoader2.h"
#include "show/zvVrxSlideUtils3.h"
#include "tests/common/BmpWriter.h"
#include "tests/common/TempDir.h"
#include "tests/show/SlideCacheDrawing.h"
#include "tools/showpack/ShowPacker.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr auto kTimeBound = std::chrono::seconds(20);
constexpr long kMemoryBoundKb = 768 * 1024;

TDynByteArray Bytes(const std::string& text) {
    return TDynByteArray(text.begin(), text.end());
}

std::string Noise(size_t size, uint32_t seed) {
    std::mt19937 random(seed);
    std::string bytes(size, '\0');
    for (char& byte : bytes)
        byte = char(random());
    return bytes;
}

std::string Le32(uint32_t v) {
    std::string bytes(4, '\0');
    std::memcpy(bytes.data(), &v, 4);
    return bytes;
}

// A PCM wave whose header promises far more samples than the file holds.
std::string TruncatedWave() {
    const std::string format = "fmt " + Le32(16) + std::string("\x01\x00\x02\x00", 4) + Le32(44100) + Le32(44100 * 4) +
                               std::string("\x04\x00\x10\x00", 4);
    return "RIFF" + Le32(0x7FFFFFF0) + "WAVE" + format + "data" + Le32(0x7FFFFF00) + Noise(1000, 3);
}

std::string Picture() {
    return MakeBmp24(16, 9, [](int32_t x, int32_t y) { return BmpPixel{uint8_t(x * 10), uint8_t(y * 20), 90}; });
}

// A project text: slides ending at the given times, each with the object lines given.
std::string Project(const std::vector<int>& ends, const std::string& main = "", const std::string& objects = "",
                    const std::string& sections = "") {
    std::string text = "\xEF\xBB\xBF[Main]\r\nopt_scr_width=320\r\nopt_scr_height=180\r\n" + main +
                       "[Times]\r\nopt_slidescount=" + std::to_string(ends.size()) + "\r\n";
    for (size_t i = 0; i < ends.size(); ++i)
        text += "opt_synchpos" + std::to_string(i + 1) + "=" + std::to_string(ends[i]) + "\r\n";
    for (size_t i = 0; i < ends.size(); ++i)
        text += "[Slide" + std::to_string(i + 1) + "]\r\nobject Root:Frame\r\n" + objects + "end\r\n";
    return text + sections;
}

std::string ImageObject(const std::string& fileName, const std::string& keys = "") {
    return "object p:Image\r\nFileName=" + fileName + "\r\n" + keys + "object :KeyPoint\r\nTime=0\r\nend\r\nend\r\n";
}

std::string Music(const std::string& fileName) {
    return "object Music:Music\r\nobject i:TMusicItem\r\nFileName=" + fileName + "\r\nend\r\nend\r\n";
}

struct TDamagedShow;
void PrintTo(const TDamagedShow& show, std::ostream* os);

struct TDamagedShow {
    const char* Name;
    std::function<void(const std::string& path)> Write;
    std::string Error; // the open error; empty: the show opens and plays what it can
    std::string SoundName = "";
};

void PrintTo(const TDamagedShow& show, std::ostream* os) {
    *os << show.Name;
}

TPackedArchive Pack(const std::string& path, const std::vector<std::pair<WideString, std::string>>& files,
                    TShowPacker::TDirectoryHook hook = {}) {
    TShowPacker packer;
    if (hook)
        packer.SetDirectoryHook(std::move(hook));
    for (const auto& [name, bytes] : files)
        packer.AddEntry(name, Bytes(bytes), 1);
    return packer.SaveToFile(OSTextToWide(path), TArchiveForm::WholeFile);
}

std::string ReadAll(const std::string& path) {
    const TDynByteArray bytes = ReadFileBytes(OSTextToWide(path));
    return std::string(bytes.begin(), bytes.end());
}

void WriteAll(const std::string& path, const std::string& bytes) {
    FILE* file = std::fopen(path.c_str(), "wb");
    ASSERT_TRUE(file);
    std::fwrite(bytes.data(), 1, bytes.size(), file);
    std::fclose(file);
}

TPackedArchive PackGood(const std::string& path) {
    return Pack(path, {{u"Project.vrx", Project({3000, 6000}, "", ImageObject("pic.bmp"))}, {u"pic.bmp", Picture()}});
}

// The archive's entries followed by another directory, D and the mark.
void ReplaceDirectory(const std::string& path, const std::string& directory) {
    const TPackedArchive packed = PackGood(path);
    std::string bytes = ReadAll(path).substr(0, size_t(packed.DirectoryPosition));
    const int64_t position = packed.DirectoryPosition;
    bytes += directory + std::string(reinterpret_cast<const char*>(&position), 8) + ".dne";
    WriteAll(path, bytes);
}

// Raw deflate of the text repeated count times, made without holding the whole of it.
std::string DeflatedRepeat(const std::string& text, int count) {
    z_stream stream{};
    EXPECT_EQ(deflateInit2(&stream, 9, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY), Z_OK);
    std::string packed, out(1 << 16, '\0');
    for (int i = 0; i < count; ++i) {
        const int flush = i + 1 < count ? Z_NO_FLUSH : Z_FINISH;
        stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
        stream.avail_in = uInt(text.size());
        do {
            stream.next_out = reinterpret_cast<Bytef*>(out.data());
            stream.avail_out = uInt(out.size());
            deflate(&stream, flush);
            packed.append(out.data(), out.size() - stream.avail_out);
        } while (stream.avail_out == 0);
    }
    deflateEnd(&stream);
    return packed;
}

std::string Deflated(const std::string& text) {
    const TDynByteArray packed = RawDeflate(std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()), 1);
    return std::string(packed.begin(), packed.end());
}

const std::vector<TDamagedShow>& Corpus() {
    static const std::vector<TDamagedShow> shows = {
        {"TruncatedArchive",
         [](const std::string& path) {
             PackGood(path);
             const std::string bytes = ReadAll(path);
             WriteAll(path, bytes.substr(0, bytes.size() / 2));
         },
         ""},
        {"ArchiveCutBeforeItsMark",
         [](const std::string& path) {
             PackGood(path);
             const std::string bytes = ReadAll(path);
             WriteAll(path, bytes.substr(0, bytes.size() - 2));
         },
         ""},
        {"WrongDirectoryPosition",
         [](const std::string& path) {
             PackGood(path);
             std::string bytes = ReadAll(path);
             const int64_t wrong = 3;
             std::memcpy(bytes.data() + bytes.size() - 12, &wrong, 8);
             WriteAll(path, bytes);
         },
         "data error"},
        {"DirectoryPositionBeyondTheFile",
         [](const std::string& path) {
             PackGood(path);
             std::string bytes = ReadAll(path);
             const int64_t wrong = int64_t(1) << 60;
             std::memcpy(bytes.data() + bytes.size() - 12, &wrong, 8);
             WriteAll(path, bytes);
         },
         ""},
        {"HugeEntrySize",
         [](const std::string& path) {
             Pack(path, {{u"Project.vrx", Project({3000}, "", ImageObject("pic.bmp"))}, {u"pic.bmp", Picture()}},
                  [](TIniFile& directory) {
                      directory.FindSection(u"pic.bmp")->WriteString(u"_sz", u"9000000000000000000");
                  });
         },
         ""},
        {"HugeProjectSize",
         [](const std::string& path) {
             Pack(path, {{u"Project.vrx", Project({3000})}}, [](TIniFile& directory) {
                 directory.FindSection(u"Project.vrx")->WriteString(u"_sz", u"4611686018427387904");
             });
         },
         std::string(WideToOSText(WideString(kShowOpenErrorText)))},
        {"DirectoryThatInflatesWithoutBound",
         [](const std::string& path) { ReplaceDirectory(path, Deflated(std::string(size_t(48) << 20, ' '))); },
         kDirectoryErrorText},
        {"DirectoryOfEndlessLines",
         [](const std::string& path) { ReplaceDirectory(path, Deflated(std::string(size_t(4) << 20, '\n'))); },
         kDirectoryErrorText},
        {"DirectoryOfNoise", [](const std::string& path) { ReplaceDirectory(path, Noise(5000, 7)); }, "data error"},
        {"ProjectTextThatInflatesHugely",
         [](const std::string& path) {
             TShowPacker packer;
             packer.AddEntry(u"Project.vrx", Bytes(DeflatedRepeat(std::string(1 << 20, ' '), 100)), 0);
             packer.SetDirectoryHook(
                 [](TIniFile& directory) { directory.FindSection(u"Project.vrx")->WriteString(u"_pm", u"1"); });
             packer.SaveToFile(OSTextToWide(path), TArchiveForm::WholeFile);
         },
         std::string(WideToOSText(WideString(kShowOpenErrorText)))},
        {"ProjectTextOfEndlessKeys",
         [](const std::string& path) {
             std::string lines;
             for (int i = 0; i < 1 << 16; ++i)
                 lines += "k=1\n";
             TShowPacker packer;
             packer.AddEntry(u"Project.vrx", Bytes(DeflatedRepeat(lines, 230)), 0);
             packer.SetDirectoryHook(
                 [](TIniFile& directory) { directory.FindSection(u"Project.vrx")->WriteString(u"_pm", u"1"); });
             packer.SaveToFile(OSTextToWide(path), TArchiveForm::WholeFile);
         },
         std::string(WideToOSText(WideString(kShowOpenErrorText)))},
        {"AppendedLengthBeyondTheFile",
         [](const std::string& path) {
             TShowPacker packer;
             packer.SetPrefix(Bytes("MZ the player"));
             packer.AddEntry(u"Project.vrx", Bytes(Project({3000})), 1);
             packer.SaveToFile(OSTextToWide(path), TArchiveForm::AppendedAfterPrefix);
             std::string bytes = ReadAll(path);
             const int64_t wrong = int64_t(bytes.size()) + 5;
             std::memcpy(bytes.data() + bytes.size() - 8, &wrong, 8);
             WriteAll(path, bytes);
         },
         ""},
        {"EntryPositionsOutsideTheArchive",
         [](const std::string& path) {
             Pack(path,
                  {{u"Project.vrx", Project({3000}, "", ImageObject("pic.bmp") + ImageObject("two.bmp"))},
                   {u"pic.bmp", Picture()},
                   {u"two.bmp", Picture()}},
                  [](TIniFile& directory) {
                      directory.FindSection(u"pic.bmp")->WriteString(u"_ps", u"-100");
                      directory.FindSection(u"two.bmp")->WriteString(u"_ps", u"9223372036854775807");
                  });
         },
         ""},
        {"SlideCountBeyondTheSlides",
         [](const std::string& path) {
             std::string text = Project({3000, 2000, -5}, "", ImageObject("pic.bmp"));
             text.replace(text.find("opt_slidescount=3"), 17, "opt_slidescount=2000000000");
             Pack(path, {{u"Project.vrx", text}, {u"pic.bmp", Picture()}});
         },
         ""},
        {"TruncatedPictures",
         [](const std::string& path) {
             const std::string bmp = Picture();
             Pack(path, {{u"Project.vrx", Project({3000}, "", ImageObject("cut.bmp") + ImageObject("empty.bmp"))},
                         {u"cut.bmp", bmp.substr(0, bmp.size() / 2)},
                         {u"empty.bmp", ""}});
         },
         ""},
        {"MissingProject",
         [](const std::string& path) {
             Pack(path, {{u"pic.bmp", Picture()}});
         },
         std::string(WideToOSText(WideString(kShowOpenErrorText)))},
        {"FileMapWithACycle",
         [](const std::string& path) {
             Pack(path,
                  {{u"Project.vrx", Project({3000}, "", ImageObject("a.bmp") + ImageObject("self.bmp"),
                                            "[FileMap]\r\n;a.bmp=b.bmp\r\n;b.bmp=A.BMP\r\n;self.bmp=self.bmp\r\n")},
                   {u"pic.bmp", Picture()}});
         },
         ""},
        {"NoSlides",
         [](const std::string& path) {
             Pack(path, {{u"Project.vrx", Project({})}});
         },
         ""},
        {"ShowOfLengthZero",
         [](const std::string& path) {
             Pack(path, {{u"Project.vrx", Project({0, 0}, "", ImageObject("pic.bmp"))}, {u"pic.bmp", Picture()}});
         },
         ""},
        {"HugeSizesInObjectKeys",
         [](const std::string& path) {
             Pack(path, {{u"Project.vrx",
                          Project({2000000000}, "opt_scr_width=2000000000\r\nopt_scr_height=-5\r\n",
                                  ImageObject("pic.bmp", "AnimCount=2000000000\r\nAnimRepCount=2147483647\r\n"
                                                         "BorderWidth=1e300\r\nShadowSize=1e30\r\n") +
                                      "object b:Box\r\nSize=2147483647,2147483647\r\nobject :KeyPoint\r\nTime=0\r\n"
                                      "end\r\nend\r\nobject v:Viewport\r\nSize=-2147483648,2000000000\r\nend\r\n")},
                         {u"pic.bmp", Picture()}});
         },
         ""},
        {"PictureThatIsNotWhatItsNameSays",
         [](const std::string& path) {
             Pack(path,
                  {{u"Project.vrx",
                    Project({3000}, "", ImageObject("photo.jpg") + ImageObject("noise.png") + ImageObject("anim.gif"))},
                   {u"photo.jpg", Picture()},
                   {u"noise.png", Noise(4096, 11)},
                   {u"anim.gif", "GIF89a" + Noise(200, 12)}});
         },
         ""},
        {"TruncatedSound",
         [](const std::string& path) {
             Pack(path, {{u"Project.vrx", Project({4000}, Music("song.wav"))}, {u"song.wav", TruncatedWave()}});
         },
         "", "song.wav"},
        {"SoundThatIsNoise",
         [](const std::string& path) {
             Pack(path, {{u"Project.vrx", Project({4000}, Music("song.mp3"))}, {u"song.mp3", Noise(20000, 5)}});
         },
         "", "song.mp3"},
        {"VideoThatIsNoise",
         [](const std::string& path) {
             Pack(path, {{u"Project.vrx",
                          Project({4000}, "",
                                  "object v:Video\r\nFileName=clip.mp4\r\nDuration=4000\r\nobject :KeyPoint\r\n"
                                  "Time=0\r\nend\r\nend\r\n")},
                         {u"clip.mp4", Noise(64 * 1024, 9)}});
         },
         ""},
    };
    return shows;
}

// Ends the process when the body does not return within the bound: a hang fails the run.
class Watchdog {
public:
    explicit Watchdog(std::string name)
        : FName(std::move(name)), FThread([this] {
              std::unique_lock lock(FLock);
              if (!FDone.wait_for(lock, kTimeBound, [this] { return FFinished; })) {
                  std::fprintf(stderr, "The damaged show %s did not finish in time\n", FName.c_str());
                  std::abort();
              }
          }) {}
    ~Watchdog() {
        {
            std::lock_guard lock(FLock);
            FFinished = true;
        }
        FDone.notify_all();
        FThread.join();
    }

private:
    std::string FName;
    std::mutex FLock;
    std::condition_variable FDone;
    bool FFinished = false;
    std::thread FThread;
};

long PeakRssKb() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

std::vector<std::string> TempFolderEntries() {
    std::vector<std::string> names;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(WideToOSText(GetVendorTempRoot()), error))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// What playing the show ended with: empty, or the error it raised.
std::string PlaySlides(TVrxSource* source) {
    TRef<TTiming> timing = MakeRef<TTiming>();
    TRef<TSlideProducer> producer = MakeRef<TSlideProducer>(source, TVrxSlideHost::TEffectResourceProc{}, nullptr);
    producer->CurrentTiming = timing;
    producer->Configure({320, 180}, false, 100, 100);
    TRef<TSlideCache> cache = MakeRef<TSlideCache>(producer.get(), 3);
    const double length = std::clamp(source->ShowLength(), 0.0, 1e9);
    try {
        for (int loop = 0; loop < 2; ++loop)
            for (double t : {0.0, length / 2, length, length + 1})
                DrawSlidesAround(cache.get(), loop * length + t);
    } catch (const Exception& e) {
        return e.what();
    }
    return "";
}

// Opens the named sound through the soundtrack's loader and plays a little of it.
void PlaySound(TFileAccessor* accessor, const std::string& name) {
    ASSERT_TRUE(win::ds::SetSoundBackend(win::ds::ManualSoundBackend()));
    {
        TRef<TMusicPlayer> player = MusicPlayerFactory();
        ASSERT_TRUE(player);
        TRef<TMusicLoader> loader = MakeRef<TMusicLoader>(accessor, nullptr, player.get());
        TRef<TChannelOperator> op = MakeRef<TChannelOperator>();
        TRef<TVrxChannel> channel = MakeRef<TVrxChannel>(op.get(), 1, OSTextToWide(name), 0, 0.0, 4000.0);
        OpenVrxChannel(player.get(), *channel);
        if (channel->Channel) {
            EXPECT_LE(channel->End, 4000.0);
            channel->Channel->Play(0);
            win::ds::PumpSound(4410);
            channel->Stop();
        }
        loader->Dispose();
    }
    win::ds::ResetSoundBackend();
}

class DamagedShowTest : public testing::TestWithParam<TDamagedShow> {
protected:
    ~DamagedShowTest() override { PopShowLocator(); }
    TempDir FDir;
};

TEST_P(DamagedShowTest, NamesItsErrorOrPlaysWhatItCanWithinBounds) {
    const TDamagedShow& show = GetParam();
    const std::string path = FDir.path("Show.vxshow");
    show.Write(path);
    const std::vector<std::string> tempBefore = TempFolderEntries();
    const long rssBefore = PeakRssKb();
    {
        Watchdog watchdog(show.Name);
        WideString error = u"unset";
        TRef<TVrxShowLocator> locator = OpenPackedShow(OSTextToWide(path), error);
        EXPECT_EQ(WideToOSText(error), show.Error);
        if (locator) {
            SetCurrentShowLocator(locator);
            TVrxSource* source = locator->GetSource();
            ASSERT_TRUE(source);
            TRef<TVrxMusicSource> soundtrack = MakeRef<TVrxMusicSource>(source);
            const std::string playError = PlaySlides(source);
            if (source->SlideCount() == 0)
                EXPECT_NE(playError.find("No Slides in Presentation"), std::string::npos) << playError;
            else
                EXPECT_EQ(playError, "");
            if (!show.SoundName.empty())
                PlaySound(locator->Accessor(), show.SoundName);
            PopShowLocator();
        }
    }
    EXPECT_LT(PeakRssKb() - rssBefore, kMemoryBoundKb);
    EXPECT_EQ(TempFolderEntries(), tempBefore);
}

INSTANTIATE_TEST_SUITE_P(Corpus, DamagedShowTest, testing::ValuesIn(Corpus()),
                         [](const testing::TestParamInfo<TDamagedShow>& info) { return info.param.Name; });

} // namespace
