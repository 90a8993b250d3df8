#include "player/zvVrxSlideLoader2.h"

#include "base/zpAssertions.h"
#include "base/zpTime.h"
#include "base/zvIni.h"
#include "imaging/winScreen.h"
#include "show/zvVrxSource2.h"

#include <algorithm>

TSlideData::TSlideData(std::span<TCustomDrawContainer* const> slides) {
    ZV_ASSERT(slides.size() <= kMaxSlides);
    FCount = int32_t(slides.size());
    std::copy(slides.begin(), slides.end(), FSlides.begin());
}

void TVrxSlideLoader::Create(TVrxSource* source, int32_t window, const TSlideCacheFactory& cacheFactory,
                             bool ownsSource) {
    ZV_ASSERT(source != nullptr);
    OutputSize = GetScreen()->GetScreenSize();
    FSource = source;
    FOwnsSource = ownsSource;
    FProjectText = source->Project();
    FCache = cacheFactory(source, window);
    FCache->OnChanged = TCustomSlideCache::TChangedEvent::Of<&TVrxSlideLoader::SlideListChanged>(this);
    ReadWindowParams(FProjectText);
}

TVrxSlideLoader::~TVrxSlideLoader() {
    Free(FCache);
    if (FOwnsSource)
        Free(FSource);
}

TShowWindowParams ReadShowWindowParams(const TIniFile* project, TSize screen, const WideString& caption) {
    TShowWindowParams params{screen, caption};
    if (!project)
        return params;
    params.Caption = project->ReadString(u"main", u"projectname", params.Caption);
    params.WindowMode = project->ReadInteger(u"main", u"opt_scr_full", 1);
    params.Bordered = params.WindowMode == 0 && !project->ReadBool(u"main", u"opt_withoutborder", false);
    if (params.Bordered)
        params.Caption = project->ReadString(u"main", u"opt_scr_caption", params.Caption);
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
    FCache->Configure(OutputSize, cover, 100, 100);
}

int32_t TVrxSlideLoader::GetWindowMode() const {
    return TShowWindowParams{OutputSize, Caption, Bordered, FWindowMode}.ReportedMode();
}

void TVrxSlideLoader::SetTime(double current, double next) {
    FCurrentTime = current;
    FNextTime = next;
}

void TVrxSlideLoader::Step() {
    FCache->Update(FCurrentTime);
    SleepMs(kPassInterval);
}

void TVrxSlideLoader::SlideListChanged(TCustomSlideCache*, std::span<TCustomDrawContainer* const> containers) {
    if (!TargetInbox)
        return;
    TRef<TSlideData> data(New<TSlideData>(containers));
    TargetInbox->Send(TargetId, data.get());
}
