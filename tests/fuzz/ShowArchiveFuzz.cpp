// A whole show over any project text: the text is packed with two pictures into an archive,
// opened through the show locator (directory, project text, file map), and its slides are
// produced around the start, the middle and the end of the show and drawn into a recording
// drawer. A show the model refuses raises one of our exceptions; nothing crashes.
#include "base/zpExceptions.h"
#include "imaging/ImagingUnits.h"
#include "platform/PlatformUnits.h"
#include "render/RenderUnits.h"
#include "show/ShowUnits.h"
#include "show/zvVrxLoader2.h"
#include "show/zvVrxSlideUtils3.h"
#include "tests/common/BmpWriter.h"
#include "tests/fuzz/FuzzSupport.h"
#include "tests/show/SlideCacheDrawing.h"
#include "text/TextUnits.h"
#include "tools/showpack/ShowPacker.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>

namespace {

std::string gPath;

void RemoveFile() {
    std::remove(gPath.c_str());
}

TDynByteArray Bytes(const std::string& text) {
    return TDynByteArray(text.begin(), text.end());
}

void PackShow(const uint8_t* data, size_t size) {
    TShowPacker packer;
    packer.AddEntry(u"Project.vrx", TDynByteArray(data, data + size), 1);
    packer.AddEntry(u"pic.bmp",
                    Bytes(MakeBmp24(16, 9,
                                    [](int32_t x, int32_t) {
                                        return BmpPixel{200, 100, uint8_t(x)};
                                    })),
                    1);
    packer.AddEntry(u"odd.bmp", Bytes("not a picture"), 0);
    packer.SaveToFile(OSTextToWide(gPath), TArchiveForm::WholeFile);
}

void PlayShow(TVrxShowLocator* locator) {
    TVrxSource* source = locator->GetSource();
    if (!source)
        return;
    TRef<TTiming> timing = MakeRef<TTiming>();
    TRef<TSlideProducer> producer = MakeRef<TSlideProducer>(source, TVrxSlideHost::TEffectResourceProc{}, nullptr);
    producer->CurrentTiming = timing;
    producer->Configure({320, 180}, false, 100, 100);
    TRef<TSlideCache> cache = MakeRef<TSlideCache>(producer.get(), 3);
    const double length = std::clamp(source->ShowLength(), 0.0, 1e9);
    for (double t : {0.0, length / 2, length}) {
        timing->Time = t;
        DrawSlidesAround(cache.get(), t);
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    StartFuzzUnits({BaseUnits(), PlatformUnits(), ImagingUnits(), TextUnits(), RenderUnits(), ShowUnits()});
    gPath = (std::filesystem::temp_directory_path() / ("vrx-show-fuzz-" + std::to_string(getpid()))).string();
    std::atexit(RemoveFile);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (!UsableText(data, size))
        return 0;
    PackShow(data, size);
    WideString error;
    TRef<TVrxShowLocator> locator = OpenPackedShow(OSTextToWide(gPath), error);
    FuzzCheck(locator || !error.empty(), "a packed show opens or names its error");
    if (!locator)
        return 0;
    try {
        PlayShow(locator.get());
    } catch (const Exception&) {
    }
    return 0;
}
