// The navigation bars over any skin text, the first byte choosing the classic or the video
// bar and the rest read as the skin ini: every picture the skin names loads as a small strip,
// the bar is laid out at a few widths and scales, and pressed, moved over and released across;
// the bar picture it renders stays within the picture cap and nothing crashes.
#include "base/zvIni.h"
#include "base/zvPictureLimits.h"
#include "imaging/ImagingUnits.h"
#include "imaging/SysBitmap.h"
#include "imaging/zvPixelFormat.h"
#include "platform/PlatformUnits.h"
#include "player/NavBar2.h"
#include "player/VideoNavBar.h"
#include "tests/fuzz/FuzzSupport.h"
#include "text/TextUnits.h"

#include <algorithm>
#include <numeric>

namespace {

TRef<TSysBitmap> Strip(TCustomNavBar*, const WideString&) {
    TRef<TSysBitmap> bitmap(CreateSysBitmap(64, 24, PixelFormatA8R8G8B8));
    for (int32_t y = 0; y < bitmap->Height; ++y)
        for (int32_t x = 0; x < bitmap->Width; ++x)
            bitmap->Line32(y)[x] = {uint8_t(x * 4), uint8_t(y * 10), 128, uint8_t(x < 32 ? 255 : 100)};
    return bitmap;
}

[[nodiscard]] TRef<TCustomNavBar> MakeBar(bool video) {
    TRef<TCustomNavBar> bar;
    if (video)
        bar = MakeRef<TVideoNavBar>();
    else
        bar = MakeRef<TNavBar>();
    bar->ShowBackground = true;
    bar->OnLoadPicture = Strip;
    bar->OnIsPlaying = [](TCustomNavBar*) { return true; };
    bar->OnGetDuration = [](TCustomNavBar*) { return 60000.0; };
    bar->OnSeek = [](double) {};
    bar->OnSetVolume = [](double) {};
    return bar;
}

void CheckPicture(const TCustomNavBar* bar) {
    for (const TSysBitmap* picture : {bar->BarPicture.get(), bar->SecondPicture.get()})
        FuzzCheck(!picture || (picture->Width <= kMaxPictureSide && picture->Height <= kMaxPictureSide),
                  "a bar picture stays within the cap");
}

void Sweep(TCustomNavBar* bar) {
    const int32_t width = bar->BarPicture ? bar->BarPicture->Width : 100;
    const int32_t height = bar->BarPicture ? bar->BarPicture->Height : 20;
    for (uint8_t kind : {uint8_t(0), uint8_t(1), uint8_t(0), uint8_t(2)})
        for (int32_t x = -5; x < width + 5; x += std::max(1, width / 7))
            bar->MouseEvent(1, 0, x, height / 2, kind);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    StartFuzzUnits({BaseUnits(), PlatformUnits(), ImagingUnits(), TextUnits()});
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0 || !UsableText(data + 1, size - 1))
        return 0;
    TRef<TIniFile> skin = MakeRef<TIniFile>();
    skin->LoadFromStream(FuzzStream(data + 1, size - 1).get());
    TRef<TCustomNavBar> bar = MakeBar(data[0] & 1);
    bar->LoadFromIni(skin.get(), u"skins/fuzz/");
    std::vector<int32_t> buttons(size_t(std::min(bar->ButtonNames->Count(), 8)));
    std::iota(buttons.begin(), buttons.end(), 0);
    bar->SetButtons(buttons);
    for (const auto& [width, height, scale] : {std::tuple(800, 40, 1.0), std::tuple(90, 12, 0.25)}) {
        bar->SetAreaWidth(width);
        bar->SetHeight(height);
        bar->SetScale(scale);
        bar->SetTime(30000);
        bar->SetVolume(0.5);
        CheckPicture(bar.get());
        Sweep(bar.get());
    }
    return 0;
}
