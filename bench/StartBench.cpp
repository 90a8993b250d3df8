// The start of the player: from spawning the real program on a show to its first presented frame
// (the log line the engine writes then), against the plainest work that frame needs in the same
// run: decoding the first slide's pictures with libjpeg and libpng and uploading them as textures
// through a bare GL context of our own.
// - DemoShow: the demo show built with the player;
// - LargeShow: about 100 MB of full-screen (1920 x 1080) noise-textured JPEG slides, packed once
//   per run into a temporary folder.
// Aims: ratio at most 1.5, start_ms under 300 on 8 cores. The player runs headless (the window
// layer's null backend, GL through EGL, no sound device); each run is ended with SIGKILL once its
// first frame is seen, outside the timed part.
#include "base/zpUnits.h"
#include "bench/BareGLContext.h"
#include "bench/BenchRatio.h"
#include "imaging/ImagingUnits.h"
#include "show/ShowUnits.h"
#include "show/zvVrxLoader2.h"
#include "tests/common/HeadlessEnvironment.h"
#include "tests/imaging/JpegTestUtils.h"
#include "text/TextUnits.h"
#include "tools/showpack/ShowPacker.h"

#include <benchmark/benchmark.h>
#include <png.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr char kFirstFrameLine[] = "TVrxEngine.DrawFrame: first frame presented";
constexpr int kScreenWidth = 1920, kScreenHeight = 1080;
constexpr int64_t kLargeShowBytes = 100 << 20;
constexpr auto kStartDeadline = std::chrono::seconds(30);

// The run's own folder: the generated show, and the runtime and temporary folders of the player.
struct TWorkFolder {
    std::filesystem::path Root =
        std::filesystem::temp_directory_path() / ("vrx-start-bench-" + std::to_string(getpid()));

    TWorkFolder() {
        std::filesystem::create_directories(Root / "runtime");
        std::filesystem::create_directories(Root / "tmp");
        std::filesystem::permissions(Root / "runtime", std::filesystem::perms::owner_all);
    }
    ~TWorkFolder() {
        std::error_code error;
        std::filesystem::remove_all(Root, error);
    }
};

TWorkFolder& Work() {
    static TWorkFolder folder;
    return folder;
}

[[noreturn]] void Fail(const std::string& why) {
    std::fprintf(stderr, "StartBench: %s\n", why.c_str());
    std::exit(1); // the work folder goes with the static objects
}

// ---- the generated show

// A full-screen picture of grain over a gradient: it compresses about as badly as a detailed photograph.
TDynByteArray NoisePicture(int seed) {
    std::minstd_rand rng(uint32_t(seed + 1));
    JpegFixture spec;
    spec.Width = kScreenWidth;
    spec.Height = kScreenHeight;
    spec.Quality = 92;
    spec.Pixel = [&](int x, int y, uint8_t* p) {
        const uint32_t grain = rng();
        p[0] = uint8_t((x * 255 / kScreenWidth + seed * 37) ^ (grain & 0x7F));
        p[1] = uint8_t((y * 255 / kScreenHeight) ^ ((grain >> 8) & 0x7F));
        p[2] = uint8_t(((x + y) >> 3) ^ ((grain >> 16) & 0x7F));
    };
    return MakeJpeg(spec);
}

std::string LargeShowProject(int slides) {
    std::string text = "[Main]\r\nprojectname=Large show\r\nopt_scr_full=1\r\nopt_scr_width=1920\r\n"
                       "opt_scr_height=1080\r\n[Times]\r\nopt_slidescount=" +
                       std::to_string(slides) + "\r\n";
    for (int i = 1; i <= slides; ++i)
        text += "opt_synchpos" + std::to_string(i) + "=" + std::to_string(i * 6000) + "\r\n";
    for (int i = 1; i <= slides; ++i)
        text +=
            "[Slide" + std::to_string(i) + "]\r\nbstyle=2\r\nbfn=slide" + std::to_string(i) + ".jpg\r\nbsize=100\r\n";
    return text;
}

// Distinct noise slides until the pictures reach kLargeShowBytes, packed as the packer stores pictures.
std::string MakeLargeShow() {
    TShowPacker packer;
    int64_t bytes = 0;
    int slides = 0;
    while (bytes < kLargeShowBytes) {
        TDynByteArray picture = NoisePicture(slides);
        bytes += int64_t(picture.size());
        ++slides;
        packer.AddEntry(AsciiToWide("slide" + std::to_string(slides) + ".jpg"), std::move(picture), kMethodStored);
    }
    const std::string project = LargeShowProject(slides);
    packer.AddEntry(u"Project.vrx", TDynByteArray(project.begin(), project.end()), kMethodDeflated);
    const std::string path = (Work().Root / "Large.vxshow").string();
    packer.SaveToFile(OSTextToWide(path), TArchiveForm::WholeFile);
    std::fprintf(stderr, "StartBench: the large show holds %d slides, %.1f MB of pictures\n", slides,
                 double(bytes) / (1 << 20));
    return path;
}

const std::string& LargeShow() {
    static const std::string path = MakeLargeShow();
    return path;
}

// ---- the player's side

// One player process on a show, its log on a pipe; Stop ends it and waits for it.
class TPlayerRun {
public:
    explicit TPlayerRun(const std::string& show) {
        std::vector<std::string> args = {VRX_PLAYER, "-log", "-exename", show};
        std::vector<std::string> environment =
            HeadlessEnvironment((Work().Root / "runtime").string(), (Work().Root / "tmp").string());
        int fds[2];
        if (pipe2(fds, O_CLOEXEC) != 0)
            Fail("no pipe for the player's log");
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, fds[1], STDERR_FILENO);
        posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
        const int error = posix_spawn(&FPid, VRX_PLAYER, &actions, nullptr, ExecPointers(args).data(),
                                      ExecPointers(environment).data());
        posix_spawn_file_actions_destroy(&actions);
        close(fds[1]);
        FLog = fds[0];
        if (error != 0)
            Fail("cannot start " + std::string(VRX_PLAYER));
    }
    ~TPlayerRun() { Stop(); }

    // Reads the log until the first frame is reported; fails when the player ends or stalls first.
    void WaitForFirstFrame() {
        const auto deadline = std::chrono::steady_clock::now() + kStartDeadline;
        char buffer[4096];
        while (FOutput.find(kFirstFrameLine) == std::string::npos) {
            pollfd fd{FLog, POLLIN, 0};
            if (poll(&fd, 1, 100) > 0) {
                const ssize_t n = read(FLog, buffer, sizeof buffer);
                if (n <= 0)
                    Fail("the player ended before its first frame:\n" + FOutput);
                FOutput.append(buffer, size_t(n));
            }
            if (std::chrono::steady_clock::now() > deadline)
                Fail("no first frame within 30 s:\n" + FOutput);
        }
    }

    void Stop() {
        if (FPid > 0) {
            kill(FPid, SIGKILL);
            waitpid(FPid, nullptr, 0);
            FPid = 0;
        }
        if (FLog >= 0) {
            close(FLog);
            FLog = -1;
        }
    }

private:
    pid_t FPid = 0;
    int FLog = -1;
    std::string FOutput;
};

// ---- the reference's side

// The compressed pictures the first slide shows: its background and its picture objects.
void CollectPictureNames(const TIniList* list, std::vector<WideString>& names) {
    for (int i = 0; i < list->Count(); ++i) {
        const TIniItem* item = list->Item(i);
        if (const auto* nested = dynamic_cast<const TIniList*>(item)) {
            CollectPictureNames(nested, names);
            continue;
        }
        const WideString name = TIniItem::GetName(item);
        if (name == u"bfn" || name == u"ImageName")
            names.push_back(TIniItem::GetString(item));
    }
}

std::vector<TDynByteArray> FirstSlidePictures(const std::string& show) {
    WideString error;
    TRef<TVrxShowLocator> locator = OpenPackedShow(OSTextToWide(show), error);
    const TIniSection* slide = locator ? locator->Project()->FindSection(u"Slide1") : nullptr;
    if (!slide)
        Fail("cannot read the first slide of " + show);
    std::vector<WideString> names;
    CollectPictureNames(slide, names);
    std::vector<TDynByteArray> pictures;
    for (const WideString& name : names) {
        TRef<TStream> stream = locator->Accessor()->OpenStream(name);
        TDynByteArray& bytes = pictures.emplace_back(stream ? size_t(stream->GetSize()) : 0);
        if (!stream || bytes.empty() || stream->ReadData(bytes.data(), int32_t(bytes.size())) != int32_t(bytes.size()))
            Fail("cannot read the picture " + WideToOSText(name) + " of " + show);
    }
    return pictures;
}

struct TPixels {
    int Width = 0, Height = 0;
    std::vector<uint8_t> Bgra;
};

// libjpeg's full-scale decode straight into the texture's byte order.
TPixels DecodeJpeg(const TDynByteArray& bytes) {
    jpeg_decompress_struct info{};
    jpeg_error_mgr error{};
    info.err = jpeg_std_error(&error);
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, bytes.data(), bytes.size());
    jpeg_read_header(&info, TRUE);
    info.out_color_space = JCS_EXT_BGRA;
    jpeg_start_decompress(&info);
    TPixels pixels{int(info.output_width), int(info.output_height), {}};
    pixels.Bgra.resize(size_t(pixels.Width) * size_t(pixels.Height) * 4);
    while (info.output_scanline < info.output_height) {
        JSAMPROW row = pixels.Bgra.data() + size_t(info.output_scanline) * size_t(pixels.Width) * 4;
        jpeg_read_scanlines(&info, &row, 1);
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    return pixels;
}

TPixels DecodePng(const TDynByteArray& bytes) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size()))
        Fail(std::string("libpng: ") + image.message);
    image.format = PNG_FORMAT_BGRA;
    TPixels pixels{int(image.width), int(image.height), std::vector<uint8_t>(PNG_IMAGE_SIZE(image))};
    if (!png_image_finish_read(&image, nullptr, pixels.Bgra.data(), 0, nullptr))
        Fail(std::string("libpng: ") + image.message);
    return pixels;
}

TPixels Decode(const TDynByteArray& bytes) {
    const bool jpeg = bytes.size() > 2 && bytes[0] == 0xFF && bytes[1] == 0xD8;
    return jpeg ? DecodeJpeg(bytes) : DecodePng(bytes);
}

// Each picture decoded and uploaded as a texture of its own, finished on the GPU, then freed.
void DecodeAndUpload(const std::vector<TDynByteArray>& pictures) {
    std::vector<GLuint> textures(pictures.size());
    glGenTextures(GLsizei(textures.size()), textures.data());
    for (size_t i = 0; i < pictures.size(); ++i) {
        const TPixels pixels = Decode(pictures[i]);
        glBindTexture(GL_TEXTURE_2D, textures[i]);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, pixels.Width, pixels.Height, 0, GL_BGRA, GL_UNSIGNED_BYTE,
                     pixels.Bgra.data());
    }
    glFinish();
    glDeleteTextures(GLsizei(textures.size()), textures.data());
}

struct TBareGL {
    EGLDisplay Display = EGL_NO_DISPLAY;
    EGLContext Context = EGL_NO_CONTEXT;
    GLuint Target = 0, Framebuffer = 0;

    TBareGL() {
        if (!OpenBareGLTarget(Display, Context, Target, Framebuffer, kScreenWidth, kScreenHeight))
            Fail("no bare GL context");
    }
    ~TBareGL() {
        glDeleteFramebuffers(1, &Framebuffer);
        glDeleteTextures(1, &Target);
        eglMakeCurrent(Display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
        eglDestroyContext(Display, Context);
    }
};

// ---- the benchmarks

void RunStart(benchmark::State& state, const std::string& show) {
    const std::vector<TDynByteArray> pictures = FirstSlidePictures(show);
    TBareGL gl;
    std::unique_ptr<TPlayerRun> player;
    double startTotal = 0;
    RunAgainst(
        state, [] {},
        [&] {
            const auto start = std::chrono::steady_clock::now();
            player = std::make_unique<TPlayerRun>(show);
            player->WaitForFirstFrame();
            startTotal += SecondsSince(start);
        },
        [&] { player.reset(); }, [&] { DecodeAndUpload(pictures); });
    state.counters["start_ms"] = 1000 * startTotal / double(state.iterations());
}

void BM_DemoShow(benchmark::State& state) {
    RunStart(state, VRX_DEMO_SHOW);
}

void BM_LargeShow(benchmark::State& state) {
    RunStart(state, LargeShow());
}

BENCHMARK(BM_DemoShow)->UseManualTime()->Iterations(20)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LargeShow)->UseManualTime()->Iterations(20)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    return RunBenchmarks(argc, argv, {BaseUnits(), ImagingUnits(), TextUnits(), ShowUnits()});
}
