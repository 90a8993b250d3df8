// Producing the slides of a 20-slide show around successive times through the slide cache
// (each slide a full-screen JPEG background, a stored text and a box, prepared and drawn into a
// recording drawer), against the plainest work on the same data in the same run: the JPEG and BMP
// loaders decoding the same 20 backgrounds and 20 texts. Aim: ratio at most 1.2.
#include "base/zvFileStream.h"
#include "base/zvIni.h"
#include "bench/BenchRatio.h"
#include "imaging/ImagingUnits.h"
#include "imaging/SysBitmapLoader.h"
#include "imaging/winJpegLoader.h"
#include "show/ShowUnits.h"
#include "show/zvVrxFileAccessor2.h"
#include "show/zvVrxSlideUtils3.h"
#include "tests/common/BmpWriter.h"
#include "tests/common/TempDir.h"
#include "tests/imaging/JpegTestUtils.h"
#include "tests/show/RecordingDrawer.h"
#include "text/TextUnits.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>

namespace {

constexpr int kSlides = 20;
constexpr int kSlideMs = 3000;

std::string Picture(int i) {
    return "bg" + std::to_string(i) + ".jpg";
}

// A text stored rasterized in the show, as the authoring tool leaves it.
std::string StoredText(int i) {
    return "text" + std::to_string(i) + ".bmp";
}

struct TShowFixture {
    TempDir Dir;
    std::string Project;
    TShowFixture() {
        Project = "[Main]\nopt_repeat=repeat\nopt_scr_width=1280\nopt_scr_height=720\n[Times]\nopt_slidescount=" +
                  std::to_string(kSlides) + "\n";
        for (int i = 0; i < kSlides; ++i)
            Project += "opt_synchpos" + std::to_string(i + 1) + "=" + std::to_string((i + 1) * kSlideMs) + "\n";
        for (int i = 0; i < kSlides; ++i) {
            JpegFixture spec;
            spec.Width = 1280;
            spec.Height = 720;
            spec.Quality = 90;
            spec.Pixel = [i](int x, int y, uint8_t* p) {
                p[0] = uint8_t(x + i);
                p[1] = uint8_t(y);
                p[2] = uint8_t((x ^ y) + i);
            };
            const std::vector<uint8_t> jpeg = MakeJpeg(spec);
            Dir.write(Picture(i), std::string(jpeg.begin(), jpeg.end()));
            Dir.write(StoredText(i), MakeBmp24(480, 96, [i](int32_t x, int32_t y) {
                          const uint8_t ink = (x / 12 + y / 16 + i) % 3 == 0 ? 255 : 0;
                          return BmpPixel{ink, ink, ink};
                      }));
            // The text's shadow is generated work of its own, left out of the model's share.
            Project += "[Slide" + std::to_string(i + 1) + "]\nbstyle=2\nbfn=" + Dir.path(Picture(i)) +
                       "\nobject Container:Root\nobject :KeyPoint\nTime=0\nend\nobject B:Box\nGUID={B}\nSize=200,100\n"
                       "object :KeyPoint\nTime=0\nend\nend\nobject T:Text\nGUID={T}\nRasterize=1\nShadowEnable=0\n"
                       "Text=Slide " +
                       std::to_string(i + 1) + "\nImageName=" + Dir.path(StoredText(i)) +
                       "\nobject :KeyPoint\nTime=0\nScaleY=20\nend\nend\nend\n";
        }
    }
};

TShowFixture& Fixture() {
    static TShowFixture fixture;
    return fixture;
}

// A fresh show (so no picture comes from a cache) whose slides are produced at every slide's middle.
struct TProducedShow {
    TRef<TIniFile> Project = MakeRef<TIniFile>();
    TRef<TVrxSource> Source;
    TRef<TSlideProducer> Producer;
    TRef<TSlideCache> Cache;
    TRef<TTiming> Timing = MakeRef<TTiming>();
};

void Produce(TProducedShow& show) {
    RecordingDrawer drawer;
    for (int i = 0; i < kSlides; ++i) {
        const double t = i * kSlideMs + kSlideMs / 2.0;
        show.Timing->Time = t;
        while (show.Cache->Update(t)) {
        }
        int drawn = 0;
        for (int32_t c = 0; c < show.Cache->Count(); ++c) {
            TDrawContainer* container = show.Cache->Container(c);
            if (!container->Slide)
                continue;
            container->SetTime(t);
            container->Slide->PrepareDevice(&drawer);
            drawer.DrawItem(container->Slide.get());
            ++drawn;
        }
        // Every slide drawn shows its background and its stored text.
        if (drawer.Of("DrawImage3D").size() < size_t(2 * drawn))
            abort();
        drawer.Calls.clear();
    }
}

void DecodeDirectly() {
    for (int i = 0; i < kSlides; ++i) {
        const WideString name = Fixture().Dir.wide(Picture(i));
        TRef<TBitmapStore> store(LoadJpegStore(OpenFileRead(name), name, true, nullptr, nullptr));
        const WideString textName = Fixture().Dir.wide(StoredText(i));
        TRef<TBitmapStore> text(LoadBmpStore(OpenFileRead(textName), textName, true, nullptr, nullptr));
        if (!store || !store->GetLevelBitmap(0) || !text || !text->GetLevelBitmap(0))
            abort();
    }
}

void BM_ProduceSlidesAroundTimes(benchmark::State& state) {
    TProducedShow show;
    RunAgainst(
        state,
        [&] {
            show = TProducedShow();
            show.Project->LoadFromText(TByteString(Fixture().Project));
            show.Source = MakeRef<TVrxSource>(CreateDiskFileAccessor().get(), show.Project.get());
            show.Producer = MakeRef<TSlideProducer>(show.Source.get(), TVrxSlideHost::TEffectResourceProc{}, nullptr);
            show.Producer->CurrentTiming = show.Timing;
            show.Producer->Configure({1280, 720}, false, 100, 100);
            show.Cache = MakeRef<TSlideCache>(show.Producer.get(), 3);
        },
        [&] { Produce(show); }, [] { DecodeDirectly(); });
}

BENCHMARK(BM_ProduceSlidesAroundTimes)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    return RunBenchmarks(argc, argv, {BaseUnits(), ImagingUnits(), TextUnits(), ShowUnits()});
}
