// Opening a packed show and reading its pictures through the file accessor, against the plainest
// work on the same data in the same run: the archive reader opening the same file plus the JPEG
// loader decoding the same 50 entries.
// - cold: the show is opened and its 50 JPEG pictures are decoded (aim: ratio at most 1.1);
// - warm: the same 50 pictures asked again of the open show come from the decoded-picture cache
//   (aim: ratio far below 0.1).
#include "base/zpUnits.h"
#include "bench/BenchRatio.h"
#include "imaging/ImagingUnits.h"
#include "imaging/winJpegLoader.h"
#include "show/ShowUnits.h"
#include "show/zvVrxLoader2.h"
#include "tests/imaging/JpegTestUtils.h"
#include "text/TextUnits.h"
#include "tools/showpack/ShowPacker.h"

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr int kEntries = 2000;
constexpr int kPictures = 50;

WideString PictureName(int i) {
    return AsciiToWide("C:\\Shows\\Holiday\\Pictures\\Photo_" + std::to_string(i) + ".jpg");
}

// A 640 x 480 picture with grain, compressed about as well as a photograph; each one differs.
TDynByteArray Photo(int seed) {
    std::minstd_rand rng(uint32_t(seed + 1));
    JpegFixture spec;
    spec.Width = 640;
    spec.Height = 480;
    spec.Quality = 90;
    spec.Pixel = [&](int x, int y, uint8_t* p) {
        const int grain = int(rng() % 24);
        p[0] = uint8_t((x * 255 / 640 + grain + seed) & 0xFF);
        p[1] = uint8_t((y * 255 / 480 + grain) & 0xFF);
        p[2] = uint8_t(((x + y) * 127 / 1120 + grain) & 0xFF);
    };
    return MakeJpeg(spec);
}

// Project.vrx, 50 stored JPEG pictures and small deflated entries up to 2,000 in all.
struct TShowFile {
    std::string Path =
        (std::filesystem::temp_directory_path() / ("vrx-bench-show-" + std::to_string(getpid()) + ".vxshow")).string();

    TShowFile() {
        TShowPacker packer;
        const std::string project = "\xEF\xBB\xBF[Main]\r\nVrxVersion=7.1\r\n[Times]\r\nopt_slidescount=50\r\n";
        packer.AddEntry(u"Project.vrx", TDynByteArray(project.begin(), project.end()), kMethodDeflated);
        for (int i = 0; i < kPictures; ++i)
            packer.AddEntry(PictureName(i), Photo(i), kMethodStored);
        for (int i = kPictures + 1; i < kEntries; ++i)
            packer.AddEntry(AsciiToWide("C:\\Shows\\Holiday\\Texts\\VectTxt2_" + std::to_string(i)),
                            TDynByteArray(200, uint8_t(i)), kMethodDeflated);
        packer.SaveToFile(OSTextToWide(Path), TArchiveForm::WholeFile);
    }
    ~TShowFile() { std::remove(Path.c_str()); }
};

TShowFile& Show() {
    static TShowFile file;
    return file;
}

// The archive reader and the JPEG loader alone: each picture opened as an entry and decoded.
void ReadWithReaderAndLoader(const WideString& path) {
    TRef<TVrxUnpack> reader = MakeRef<TVrxUnpack>(path);
    for (int i = 0; i < kPictures; ++i) {
        int64_t position = 0, size = 0;
        uint8_t method = 0;
        if (!reader->FindEntry(PictureName(i), position, size, method))
            abort();
        TStream* entry = OpenArchiveEntry(reader->OpenFileStream(), method, true, position, size, reader->Key());
        TRef<TBitmapStore> store(LoadJpegStore(entry, PictureName(i), true, nullptr, nullptr));
        if (!store || !store->GetLevelBitmap(0))
            abort();
    }
}

// The pictures of the open show through its accessor, each asked for its full-size level.
std::vector<TRef<TImage>> ReadThroughAccessor(TVrxShowLocator* show) {
    std::vector<TRef<TImage>> images;
    for (int i = 0; i < kPictures; ++i) {
        images.push_back(show->Accessor()->LoadImage(PictureName(i)));
        if (!images.back()->GetBitmap())
            abort();
    }
    return images;
}

TRef<TVrxShowLocator> OpenShow(const WideString& path) {
    WideString error;
    TRef<TVrxShowLocator> show = OpenPackedShow(path, error);
    if (!show)
        abort();
    return show;
}

void BM_OpenShowAndDecodePictures(benchmark::State& state) {
    const WideString path = OSTextToWide(Show().Path);
    RunAgainst(
        state, [&] { benchmark::DoNotOptimize(ReadThroughAccessor(OpenShow(path).get()).size()); },
        [&] { ReadWithReaderAndLoader(path); });
}

void BM_PicturesFromTheCache(benchmark::State& state) {
    const WideString path = OSTextToWide(Show().Path);
    TRef<TVrxShowLocator> show = OpenShow(path);
    const std::vector<TRef<TImage>> held = ReadThroughAccessor(show.get());
    RunAgainst(
        state, [&] { benchmark::DoNotOptimize(ReadThroughAccessor(show.get()).size()); },
        [&] { ReadWithReaderAndLoader(path); });
}

BENCHMARK(BM_OpenShowAndDecodePictures)->UseManualTime()->Unit(benchmark::kMillisecond);
// Ours takes microseconds: a fixed count keeps the reference side from running for minutes.
BENCHMARK(BM_PicturesFromTheCache)->UseManualTime()->Iterations(30)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    return RunBenchmarks(argc, argv, {BaseUnits(), ImagingUnits(), TextUnits(), ShowUnits()});
}
