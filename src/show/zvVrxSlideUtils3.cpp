/*
 * Turns a show time into slides ready to draw. The producer fits the slide into the window, finds
 * the slide indexes for a time and builds slides, dialogs and containers; the cache asks it for
 * the index at a time and keeps a short ascending run of containers from there. Indexes run on
 * over the loops of the show, and -1 stands for the time before it. Configure sets the sizes that
 * new slides take over, and CurrentTiming must be assigned before a container is made.
 */
#include "show/zvVrxSlideUtils3.h"

#include "base/zpAssertions.h"
#include "base/zvIni.h"
#include "base/zvLog.h"
#include "show/zvVrxSlideRandom.h"

#include <algorithm>
#include <cmath>

namespace {

// Nearest integer, halves to even.
int32_t RoundEven(double v) {
    return int32_t(std::nearbyint(v));
}

// Slide times are compared in whole milliseconds, so a fraction left over from adding doubles
// can't decide which slide is visible.
int64_t WholeMs(double t) {
    return std::llround(t);
}

constexpr double kBeforeShow = -1073741823;

} // namespace

// ---- TDrawContainer

void TDrawContainer::Dispose() {
    // A plain pointer into the slide, which holds the filter, so it is cleared before the slide is
    // released.
    Transition = nullptr;
    Slide.Reset();
    Timing.Reset();
    TRefObject::Dispose();
}

void TDrawContainer::SetTime(double t) {
    // The slide runs on the time of its own loop, the transition on the time since the slide's
    // start. With a show length of 30000, a container of loop 1 gives its slide 12000 at t =
    // 42000.
    if (Slide)
        Slide->SetTimeAndLayout(t - LoopOffset, true);
    if (Transition)
        Transition->LocalTime = t - SlideTiming.Start;
}

// ---- TVrxDialog

void TVrxDialog::Draw(TDeviceDrawer* drawer) {
    for (int i = 0; i < ChildCount(); ++i)
        drawer->DrawItem(Child(i));
    SaveState(false);
}

// ---- TSlideProducer

void TSlideProducer::Create(TVrxSource* source, TVrxSlideHost::TEffectResourceProc effectResource,
                            TVrxSlideHost* host) {
    ZV_ASSERT(source != nullptr);
    FSource = TRef<TVrxSource>::Share(source);
    TIniSection* main = Main();
    if (host) {
        FHost = TRef<TVrxSlideHost>::Share(host);
    } else {
        const WideString buttons = main ? main->ReadString(u"PathToButtons", WideString()) : WideString();
        // The callbacks hold a plain pointer to this producer. Place makes each slide hold the
        // producer, so it lives as long as the slides that use this host.
        FHost = MakeRef<TVrxSlideHost>(
            source->Accessor(), false, buttons, [this] { return GetSlideSize(); },
            [this](TViewRecord& view) { GetCamera(view); },
            [this](const WideString& name) { return FindSection(name); }, std::move(effectResource));
    }
    if (main) {
        const int32_t w = TIniItem::GetInteger(main->FindItem(u"opt_scr_width"), 0);
        const int32_t h = TIniItem::GetInteger(main->FindItem(u"opt_scr_height"), 0);
        // A show without its design size is read as the default screen.
        if (w > 0 && h > 0)
            FDesignSize = {w, h};
        FFixedSize = TIniItem::GetBoolean(main->FindItem(u"opt_scr_fullfixedsize"), false);
    }
    FHost->SlideCount = source->SlideCount();
    FHost->DesignSize = FDesignSize;
}

void TSlideProducer::Dispose() {
    CurrentTiming.Reset();
    FHost.Reset();
    FSource.Reset();
    TRefObject::Dispose();
}

void TSlideProducer::Configure(const TSize& window, bool cover, float hScale, float vScale) {
    FHScale = hScale > 0 ? hScale : 100;
    FVScale = vScale > 0 ? vScale : 100;
    TIniSection* main = Main();
    // A project without MinorVersion counts as 13 and takes its aspect from the design size. Older
    // ones use opt_scr_ratio, or the window's own aspect without it.
    if (TIniItem::GetInteger(main ? main->FindItem(u"MinorVersion") : nullptr, 13) >= 13) {
        if (FDesignSize.Height > 0)
            FAspect = double(FDesignSize.Width) / FDesignSize.Height;
        else
            ReportAssertion("ZeroSize of Presentation!", __FILE__, __LINE__);
    } else {
        FAspect = window.Height > 0 ? double(window.Width) / window.Height : 4.0 / 3;
        if (TIniItem* ratio = main ? main->FindItem(u"opt_scr_ratio") : nullptr)
            FAspect = TIniItem::GetFloat(ratio, FAspect);
    }
    FScaleMode = cover ? 1 : 0;
    // Comes last because the slide size is computed from the scales, aspect and mode set above.
    SetWindowSize(window);
}

void TSlideProducer::SetWindowSize(const TSize& window) {
    FWindow = window;
    FCentre = FloatPoint(float(window.Width) / 2, float(window.Height) / 2);
    UpdateSlideSize();
}

void TSlideProducer::SetShowSize(const TSize& size) {
    FDesignSize = size;
    FHost->DesignSize = size;
}

void TSlideProducer::UpdateSlideSize() {
    const double ww = FWindow.Width, wh = FWindow.Height;
    const double dw = FDesignSize.Width, dh = FDesignSize.Height;
    if (FFixedSize) {
        // The slide keeps the design's proportions and never grows past the design size. The side
        // that runs out first decides: for a 1024x768 design, a 1920x1080 window gives 1024x768
        // and an 800x800 window gives 800x600.
        if (wh > 0 && dh > 0 && ww / wh >= dw / dh) {
            FSlideSize.Height = int32_t(std::min(dh, wh));
            FSlideSize.Width = RoundEven(FSlideSize.Height * dw / dh);
        } else {
            FSlideSize.Width = int32_t(std::min(dw, ww));
            FSlideSize.Height = dw > 0 ? RoundEven(FSlideSize.Width * dh / dw) : 0;
        }
        return;
    }
    // The window with the percent scales taken out; they are put back when the final size is set.
    const double aw = RoundEven(ww / FHScale * 100), ah = RoundEven(wh / FVScale * 100);
    double w = RoundEven(ah * FAspect), h = ah;
    double k;
    // Mode 0 fits the slide inside the window, the other mode covers it. For a 1920x1080 window
    // and aspect 4:3 the start is 1440x1080: fitting gives k = 1 and keeps it, covering gives m =
    // 0.75, k = 1.33 and 1920x1440. An empty window gives k = 0 and an empty slide.
    if (FScaleMode == 0) {
        k = w == 0 || h == 0 ? 0 : std::min(aw / w, ah / h);
    } else {
        const double m = aw == 0 || ah == 0 ? 0 : std::min(w / aw, h / ah);
        k = m > 0 ? 1 / m : 0;
    }
    if (k != 1) {
        w = RoundEven(w * k);
        h = RoundEven(h * k);
    }
    FSlideSize = {RoundEven(w * FHScale / 100), RoundEven(h * FVScale / 100)};
    // In a window of even size an even slide has its edges on whole pixels: a width of 1441 in
    // 1920 becomes 1442, with left at 960 - 721 = 239.
    if (FSlideSize.Width % 2 != 0 && FSlideSize.Width < FWindow.Width)
        ++FSlideSize.Width;
    if (FSlideSize.Height % 2 != 0 && FSlideSize.Height < FWindow.Height)
        ++FSlideSize.Height;
}

bool TSlideProducer::GetSlideRect(TRect& rect) const {
    // The slide is centred and then clipped to the window. A covering 1920x1440 slide in a
    // 1920x1080 window has top -180 and bottom 1260, which become 0 and 1080.
    const int32_t left = RoundEven(FCentre.X - FSlideSize.Width / 2.0);
    const int32_t top = RoundEven(FCentre.Y - FSlideSize.Height / 2.0);
    rect = {std::max(left, 0), std::max(top, 0), std::min(left + FSlideSize.Width, FWindow.Width),
            std::min(top + FSlideSize.Height, FWindow.Height)};
    if (rect.Right <= rect.Left || rect.Bottom <= rect.Top) {
        rect = {0, 0, 0, 0};
        return false;
    }
    return true;
}

TSize TSlideProducer::GetSlideSize() const {
    TRect rect;
    // The result can be ignored, as an empty rectangle comes back as zeros. The size is that of
    // the visible part, not FSlideSize.
    GetSlideRect(rect);
    return {rect.Right - rect.Left, rect.Bottom - rect.Top};
}

void TSlideProducer::GetCamera(TViewRecord& view) const {
    // At a vertical scale of 100 the camera stands one window height in front of the screen; a
    // scale of 50 doubles the distance.
    view.Camera = Vector3(FCentre.X, FCentre.Y, -float(FWindow.Height) * 100 / FVScale);
}

TIniSection* TSlideProducer::FindSection(const WideString& name) const {
    return FSource->Project()->FindSection(name);
}

void TSlideProducer::GetTiming(int32_t index, TSlideTiming& timing) const {
    FSource->GetSlideTiming(index, timing);
}

std::pair<int32_t, int32_t> TSlideProducer::FindSlidesAt(double t) {
    const int64_t now = WholeMs(t);
    auto timing = [this](int32_t i) {
        TSlideTiming result;
        GetTiming(i, result);
        return result;
    };
    // The search starts from the last index found, so steady playback takes few steps and a jump
    // walks slide by slide. When the time equals a slide's end, neither loop moves and the index
    // stays where it was.
    int32_t r = std::max(FIndex, -1);
    while (r > -1 && WholeMs(timing(r - 1).VisibleUntil) > now)
        --r;
    // A show without length repeats nothing: its last slide holds every later time.
    const int32_t count = FSource->SlideCount();
    const bool endless = FSource->ShowLength() > 0;
    while (WholeMs(timing(r).VisibleUntil) < now && (endless || r + 1 < count))
        ++r;
    FIndex = r;
    int32_t second = r;
    // Two slides are visible while they overlap. If slide 0 lasts until 5000 and slide 1 starts at
    // 4000, time 4500 gives {0, 1}; otherwise both indexes are the same.
    const TSlideTiming next = timing(r + 1);
    if (WholeMs(next.Start) <= now && WholeMs(next.VisibleUntil) >= now)
        second = r + 1;
    return {r, second};
}

TFloatPoint TSlideProducer::SlideUnits() const {
    return FloatPoint(FDesignSize.Width > 0 ? float(FDesignSize.Width) : float(FSlideSize.Width) * 100 / FHScale,
                      FDesignSize.Height > 0 ? float(FDesignSize.Height) : float(FSlideSize.Height) * 100 / FVScale);
}

// Runs before Load, so the slide already has its size in design units while its objects are read.
void TSlideProducer::Place(TVrxSlide* slide) {
    slide->SetProducer(this);
    const TFloatPoint units = SlideUnits();
    slide->SetSize(units.X, units.Y);
    slide->SetCentre(FCentre);
}

// Takes design units to output pixels: a 1440x1080 slide of a 1024x768 design gets 1.40625 on both
// axes. The factor is that of the slide size at the time of the call.
void TSlideProducer::ApplyDesignScale(TVrxSlide* slide) {
    const TFloatPoint units = SlideUnits();
    auto factor = [](int32_t pixels, float side) { return side > 0 ? float(pixels) / side : 1.0f; };
    slide->SetOutputScale(FloatPoint(factor(FSlideSize.Width, units.X), factor(FSlideSize.Height, units.Y)));
}

TRef<TVrxSlide> TSlideProducer::MakeSlide(int32_t index, int32_t loopCount) {
    TIniSection* main = Main();
    TIniSection* times = FindSection(u"Times");
    // The slide before the show has no objects and no transition, only the first slide's
    // background. It ends at 0 and its out length is the first slide's transition, which thus has
    // something to start from.
    if (index < 0) {
        auto slide = MakeRef<TVrxSlide>(FHost.get(), 0);
        Place(slide.get());
        TSlideTiming first;
        GetTiming(0, first);
        slide->SetTiming(kBeforeShow, 0, 0, first.TransitionIn);
        if (TIniSection* firstSection = GetSlideSection(FSource->Project(), 0))
            slide->ReadBackground(main, firstSection);
        ApplyDesignScale(slide.get());
        return slide;
    }
    const int32_t count = FSource->SlideCount();
    ZV_ASSERT_MSG(count > 0, "No Slides in Presentation");
    index %= count;
    // A slide without its section is an empty slide of the project's background for its time.
    TIniSection* section = GetSlideSection(FSource->Project(), index);
    if (!section)
        GetLog()->WriteInt(u"A slide without its section shows the background: ", index + 1);
    try {
        auto slide = MakeRef<TVrxSlide>(FHost.get(), loopCount);
        Place(slide.get());
        TSlideTiming timing;
        GetTiming(index, timing);
        slide->Load(main, section, times, false, index, timing.TransitionIn, timing.NextTransition, false);
        ApplyDesignScale(slide.get());
        auto transition = MakeRef<TVrxFilter>();
        transition->Effect = FSource->GetSlideEffect(index, transition->Duration, transition->Smoothness);
        slide->SetTransition(std::move(transition));
        return slide;
    } catch (...) {
        // A slide that fails to load is logged and comes back empty; containers accept that and
        // skip it in SetTime.
        LogCurrentException("Loading a slide");
        return {};
    }
}

TRef<TDrawContainer> TSlideProducer::MakeContainer(int32_t index) {
    ZV_ASSERT_MSG(CurrentTiming, "TSlideProducer.CurrentTiming not Assigned");
    auto container = MakeRef<TDrawContainer>();
    // Keeps the running index, by which the cache finds and orders its containers; only the slide
    // is made from the reduced one. With 3 slides, index 7 is slide 1 in loop 2, offset by two
    // show lengths.
    container->SlideIndex = index;
    container->Timing = CurrentTiming;
    GetTiming(index, container->SlideTiming);
    GetLog()->WriteInt(u"....................................... ", index);
    if (index < 0) {
        container->Slide = MakeSlide(index, 0);
    } else {
        const int32_t count = FSource->SlideCount();
        ZV_ASSERT_MSG(count > 0, "No Slides in Presentation");
        const int32_t loop = index / count;
        container->LoopOffset = loop * FSource->ShowLength();
        container->Slide = MakeSlide(index % count, loop);
    }
    container->Transition = container->Slide ? container->Slide->Transition() : nullptr;
    return container;
}

TIniSection* TSlideProducer::DialogSection(const WideString& name) const {
    auto numbered = [](int32_t n) { return u"dialog_" + IntToStr(n) + u"_"; };
    if (name == u"help") {
        // Goes through the numbered sections until one is marked as help; the first gap in the
        // numbering ends the search with nil.
        for (int32_t n = 1;; ++n) {
            TIniSection* section = FindSection(numbered(n));
            if (!section || section->ReadString(u"help", WideString()) == u"1")
                return section;
        }
    }
    TIniSection* main = Main();
    const int32_t count = main ? TIniItem::GetInteger(main->FindItem(u"opt_customdialogscount"), 0) : 0;
    // A custom name leads to the section of its number, even if that is nil; other names are
    // looked up directly.
    for (int32_t n = 1; n <= count; ++n)
        if (main->ReadString(u"custom_dialog" + IntToStr(n), u"NotFound") == name)
            return FindSection(numbered(n));
    return FindSection(u"dialog_" + name);
}

TRef<TVrxDialog> TSlideProducer::MakeDialog(const WideString& name) {
    TIniSection* section = DialogSection(name);
    if (!section)
        return {};
    auto dialog = MakeRef<TVrxDialog>(FHost.get(), 0);
    dialog->Pause = section->ReadBool(u"DialogPause", true);
    dialog->DialogName = name;
    Place(dialog.get());
    dialog->Load(Main(), section, nullptr, false, -1, 0, 0, false);
    ApplyDesignScale(dialog.get());
    dialog->SetTimeAndLayout(0, true);
    return dialog;
}

TRef<TVrxSlide> TSlideProducer::MakeCustomSlide(TIniSection* section) {
    if (!section)
        return {};
    auto slide = MakeRef<TVrxSlide>(FHost.get(), 0);
    Place(slide.get());
    // Set before Load, whose last argument keeps this start and end.
    slide->SetTiming(0, TIniItem::GetInteger(section->FindItem(u"CustomEffTime"), 2000), 0, 0);
    slide->Load(Main(), section, nullptr, false, -1, 0, 0, true);
    ApplyDesignScale(slide.get());
    return slide;
}

// ---- TSlideCache

void TSlideCache::Create(TSlideProducer* producer, int32_t windowSize) {
    ZV_ASSERT(producer != nullptr);
    ZV_ASSERT(windowSize >= 1 && windowSize <= 3);
    FProducer = TRef<TSlideProducer>::Share(producer);
    FWindowSize = std::clamp(windowSize, 1, 3);
    Clear();
}

void TSlideCache::Dispose() {
    Clear();
    FProducer.Reset();
    TRefObject::Dispose();
}

void TSlideCache::Clear() {
    FContainers.clear();
}

// Adds at most one container per call and returns true if it did, so a caller repeats it until
// false to fill the window.
bool TSlideCache::Update(double t) {
    const int32_t first = FProducer->FindSlidesAt(t).first;
    const int32_t last = first + FWindowSize - 1;
    auto inside = [&](int32_t i) { return i >= first && i <= last; };
    // The last container stays even when outside the window. With only slide 1 held and 4 to 6
    // wanted, the first call adds 4 and the next one drops 1 and adds 5.
    for (size_t i = 0; i < FContainers.size() && FContainers.size() >= 2;) {
        if (inside(FContainers[i]->SlideIndex)) {
            ++i;
            continue;
        }
        // Held here so that the container outlives the OnChanged call, which already sees the list
        // without it.
        TRef<TDrawContainer> removed = std::move(FContainers[i]);
        FContainers.erase(FContainers.begin() + ptrdiff_t(i));
        if (OnChanged)
            OnChanged(this);
    }
    int32_t a = first;
    while (inside(a) && std::any_of(FContainers.begin(), FContainers.end(),
                                    [a](const TRef<TDrawContainer>& c) { return c->SlideIndex == a; }))
        ++a;
    if (!inside(a))
        return false;
    ZV_ASSERT_MSG(FContainers.size() < 3, "A slide cache holds at most three containers");
    // A container whose slide failed to load is kept as well, so loading is not tried again while
    // it stays in the list.
    TRef<TDrawContainer> container = FProducer->MakeContainer(a);
    // The handler gets the container before it is in the list; OnChanged follows once it is.
    if (OnAdded)
        OnAdded(this, container.get());
    auto at = std::find_if(FContainers.begin(), FContainers.end(),
                           [a](const TRef<TDrawContainer>& c) { return c->SlideIndex >= a; });
    FContainers.insert(at, std::move(container));
    if (OnChanged)
        OnChanged(this);
    return true;
}
