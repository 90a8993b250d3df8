/*
 * Keeps the slide cache in step with the show time and passes its list on to the engine. Create
 * builds the timing object, the producer and the cache. Step then updates the cache with the
 * current time, and the cache's OnChanged leads into SlideListChanged, which sends the containers
 * to TargetInbox. Create must come before Step and SetFillMode, because both go through FCache
 * without a test.
 */
#include "player/zvVrxSlideLoader2.h"

#include "base/zpAssertions.h"
#include "base/zpTime.h"
#include "base/zvIni.h"
#include "imaging/winScreen.h"
#include "show/zvVrxSource2.h"

#include <algorithm>

TSlideData::TSlideData(std::span<TDrawContainer* const> slides) {
    ZV_ASSERT(slides.size() <= kMaxSlides);
    FCount = int32_t(slides.size());
    std::copy(slides.begin(), slides.end(), FSlides.begin());
}

void TVrxSlideLoader::Create(TVrxSource* source, int32_t window, TVrxSlideHost::TEffectResourceProc effectResource,
                             bool ownsSource) {
    ZV_ASSERT(source != nullptr);
    // The screen size stands unless ReadWindowParams, called last, finds a mode that brings its
    // own size.
    OutputSize = GetScreen()->GetScreenSize();
    FTiming = MakeRef<TTiming>();
    FSource = source;
    FOwnsSource = ownsSource;
    FProjectText = source->Project();
    auto producer = MakeRef<TSlideProducer>(source, std::move(effectResource), nullptr);
    producer->CurrentTiming = FTiming;
    FCache = MakeRef<TSlideCache>(producer.get(), window);
    FCache->OnChanged = [this](TSlideCache* cache) { SlideListChanged(cache); };
    ReadWindowParams(FProjectText);
}

TVrxSlideLoader::~TVrxSlideLoader() {
    FHandedOver.clear();
    // The cache goes before the source, because its producer was built on that source.
    FCache.Reset();
    if (FOwnsSource)
        Free(FSource);
    FTiming.Reset();
}

TShowWindowParams ReadShowWindowParams(const TIniFile* project, TSize screen, const WideString& caption) {
    TShowWindowParams params{screen, caption};
    if (!project)
        return params;
    params.Caption = project->ReadString(u"main", u"projectname", params.Caption);
    params.WindowMode = project->ReadInteger(u"main", u"opt_scr_full", 1);
    params.Bordered = params.WindowMode == 0 && !project->ReadBool(u"main", u"opt_withoutborder", false);
    // A bordered window prefers opt_scr_caption, then projectname, then the caller's caption.
    if (params.Bordered)
        params.Caption = project->ReadString(u"main", u"opt_scr_caption", params.Caption);
    // With no opt_scr_full the mode is 1, so the screen size stands; modes 0 and 3 fall back to
    // 640 by 480.
    if (params.WindowMode == 0 || params.WindowMode == 3)
        params.OutputSize = {project->ReadInteger(u"main", u"opt_scr_width", 640),
                             project->ReadInteger(u"main", u"opt_scr_height", 480)};
    return params;
}

void TVrxSlideLoader::ReadWindowParams(const TIniFile* project) {
    const TShowWindowParams params = ReadShowWindowParams(project, OutputSize, Caption);
    OutputSize = params.OutputSize;
    Caption = params.Caption;
    Bordered = params.Bordered;
    FWindowMode = params.WindowMode;
}

void TVrxSlideLoader::SetFillMode(bool cover) {
    FCache->Producer()->Configure(OutputSize, cover, 100, 100);
}

int32_t TVrxSlideLoader::GetWindowMode() const {
    return TShowWindowParams{OutputSize, Caption, Bordered, FWindowMode}.ReportedMode();
}

void TVrxSlideLoader::Step() {
    FCache->Update(FTiming->GetTime());
    SleepMs(kPassInterval);
}

void TVrxSlideLoader::SlideListChanged(TSlideCache* cache) {
    if (!TargetInbox)
        return;
    std::array<TDrawContainer*, TSlideData::kMaxSlides> containers{};
    // The limit keeps a longer cache list from failing the assertion in TSlideData.
    const int32_t count = std::min(cache->Count(), TSlideData::kMaxSlides);
    for (int32_t i = 0; i < count; ++i)
        containers[size_t(i)] = cache->Container(i);
    TRef<TSlideData> data(New<TSlideData>(std::span(containers.data(), size_t(count))));
    // After a failed send FHandedOver stays as it is, since the engine still has the list before.
    if (!TargetInbox->Send(TargetId, data.get()))
        return;
    FHandedOver.clear();
    for (int32_t i = 0; i < count; ++i)
        FHandedOver.push_back(TRef<TDrawContainer>::Share(containers[size_t(i)]));
}
