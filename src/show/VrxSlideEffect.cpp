/*
 * Plays a whole slide as a transition. CreateSlideEffect sizes and scales one shared producer to
 * match the output, has it make an effect slide from the transition's section and wraps that slide
 * in a filter. The filter then maps progress onto the slide's own time, hands it the backgrounds
 * and source slides, and hangs the two render targets on its pictures. SetProgress and SetSlides
 * need the slide stored by Create. BindEffectImages and UnbindEffectImages work as a pair, since
 * each added tag carries a reference.
 */
#include "show/VrxSlideEffect.h"

#include "base/zpAssertions.h"
#include "base/zvIni.h"
#include "base/zvLog.h"
#include "render/Dev3DRTPool.h"
#include "render/DrawManager3D2.h"
#include "show/VrxTransitionFactory.h"
#include "show/zvVrxImage.h"
#include "show/zvVrxSlideUtils3.h"

#include <cmath>
#include <typeinfo>

namespace {
// Held by reference: every effect slide it made keeps it alive as its producer.
TRef<TSlideProducer> SharedProducer;

// The shared producer for the show source and slide host of the item's producer.
TSlideProducer* TakeSharedProducer(TSlideProducer* item) {
    // Slides with the same source and host reuse one producer. A different source or host replaces
    // it here, which drops just this reference to the old one.
    if (!SharedProducer || SharedProducer->Source() != item->Source() || SharedProducer->Host() != item->Host())
        SharedProducer = MakeRef<TSlideProducer>(item->Source(), TVrxSlideHost::TEffectResourceProc{}, item->Host());
    return SharedProducer.get();
}

int32_t ReadInteger(const TIniSection* section, std::u16string_view key, int32_t defaultValue) {
    return TIniItem::GetInteger(section->FindItem(key), defaultValue);
}

template <class F> void ForEachObject(TVrxObject* object, const F& visit) {
    visit(object);
    // Parents are visited before their children, depth first.
    for (int i = 0; i < object->ChildCount(); ++i)
        ForEachObject(object->Child(i), visit);
}

// Only plain pictures show a slide: texts and buttons derive from the picture class but never do.
TVrxImage* PlainPicture(TVrxObject* object) {
    return typeid(*object) == typeid(TVrxImage) ? static_cast<TVrxImage*>(object) : nullptr;
}

// The cast gives null for a null item as well as for another class, and the message tells the
// callers' cases apart.
TVrxSlide* AsSlide(TDrawItem* item, const char* message) {
    auto* slide = dynamic_cast<TVrxSlide*>(item);
    ZV_ASSERT_MSG(slide, message);
    return slide;
}

// In mode kEffectBgBoth this carries the outgoing background alone; the incoming one goes through
// SetSecondBackground.
void CopyBackground(TVrxSlide* to, const TSlideBackground& from) {
    to->SetBackgroundFile(from.File);
    to->SetBackgroundSize(from.Size);
    to->SetBackgroundColor(from.Color1);
    to->SetBackgroundColor2(from.Color2);
    to->SetBackgroundStyle(from.Style);
}
} // namespace

// ---- the filter

void TRealSlideFilter::Create(TIniSection* section, TRef<TVrxSlide> slide) {
    // Without the keys the mode is 0, which matches no case in SetSlides, so the effect slide
    // keeps its own background.
    TransparentBg = section->ReadBool(u"TransparentBg", false);
    BackgroundMode = ReadInteger(section, u"CustomEffBg", 0);
    FSlide = std::move(slide);
}

void TRealSlideFilter::Dispose() {
    FSlide.Reset();
    TSlideEffFilter::Dispose();
}

void TRealSlideFilter::AfterDraw(TDeviceDrawer* drawer) {
    if (FSlide)
        FSlide->AfterDraw(drawer);
}

void TRealSlideFilter::BindEffectImages(TDrawerEffecter* executor) {
    if (!FSlide)
        return;
    ForEachObject(FSlide.get(), [executor](TVrxObject* object) {
        TVrxImage* picture = PlainPicture(object);
        // Objects that are not plain pictures count as role 0 and drop out in the next test.
        const int32_t role = picture ? picture->SlideResourceRole() : 0;
        if ((role != 1 && role != 2) || !picture->Picture())
            return;
        // Roles count from 1 and targets from 0: role 1 takes target 0, role 2 takes target 1.
        if (TRenderTargetTexture* target = executor->GetTarget(role - 1)) {
            // The tag entry gets a reference of its own, because UnbindEffectImages later takes
            // the entry out and calls Free on it.
            target->AddRef();
            picture->Picture()->GetTags()->Add(target);
        }
    });
}

void TRealSlideFilter::UnbindEffectImages() {
    if (!FSlide)
        return;
    ForEachObject(FSlide.get(), [](TVrxObject* object) {
        TVrxImage* picture = PlainPicture(object);
        if (!picture || !picture->Picture())
            return;
        // FindByClass puts the position of the texture into index, so other tags of the picture
        // stay where they are.
        TList* tags = picture->Picture()->GetTags();
        int32_t index = 0;
        if (tags->FindByClass<TCustomTexture>(index))
            Free(tags->Extract(index));
    });
    // SetSlides has to run again before the effect slide can show source slides.
    FSlide->ClearSourceSlides();
}

void TRealSlideFilter::PrepareDevice(TDeviceDrawer* drawer) {
    if (FSlide)
        FSlide->PrepareDevice(drawer);
}

void TRealSlideFilter::SetProgress(float progress) {
    ZV_ASSERT_MSG(FSlide, "Progress of a slide effect without its slide");
    const double start = FSlide->GetSlideTime(kSlideStart), end = FSlide->GetSlideTime(kSlideEnd);
    // Progress is a fraction of the slide's span: with a start of 2000 and an end of 5000,
    // progress 0.5 sets the time to 3500.
    FSlide->SetTimeAndLayout(start + (end - start) * progress, true);
    // Kept for SetSlides, which passes it on with the second background; it is 0 until the first
    // call.
    LastProgress = progress;
}

void TRealSlideFilter::SetSlides(TDrawItem* outgoing, TDrawItem* incoming) {
    TVrxSlide* first = AsSlide(outgoing, "The outgoing item of a slide effect is not a slide");
    TVrxSlide* second = AsSlide(incoming, "The incoming item of a slide effect is not a slide");
    ZV_ASSERT_MSG(FSlide, "A slide effect without its slide");
    switch (BackgroundMode) {
    case kEffectBgOutgoing:
        CopyBackground(FSlide.get(), first->Background());
        FSlide->SetSourceSlides(first, nullptr);
        break;
    case kEffectBgIncoming:
        CopyBackground(FSlide.get(), second->Background());
        // The incoming slide takes the first place here, since it is the single source slide in
        // this mode.
        FSlide->SetSourceSlides(second, nullptr);
        break;
    case kEffectBgBoth:
        CopyBackground(FSlide.get(), first->Background());
        // Uses the progress of the latest SetProgress call, not one given by the caller.
        FSlide->SetSecondBackground(second->Background(), LastProgress);
        FSlide->SetSourceSlides(first, second);
        break;
    default:
        break;
    }
}

// ---- the creator

TRef<TDrawFilter> CreateSlideEffect(TDrawItem* item, TIniSection* section, bool fixedSize) {
    TVrxSlide* slide = AsSlide(item, "A custom transition needs a slide");
    auto* producer = dynamic_cast<TSlideProducer*>(slide->Producer());
    ZV_ASSERT_MSG(producer, "A custom transition needs the slide producer of its slide");
    // Read from the item's own producer: the shared one is configured below with the section's
    // cover mode, which may differ.
    const bool itemCover = producer->IsCoverMode();
    TSlideProducer* shared = TakeSharedProducer(producer);
    if (!section)
        return MakeRef<TAlphaFilter>();

    const bool cover = section->ReadBool(u"CoverMode", true);
    // Scales are percentages from here on: an output scale of 0.5 becomes 50.
    const float sx = slide->OutputScale().X * 100, sy = slide->OutputScale().Y * 100;
    const TSize show{ReadInteger(section, u"opt_scr_width", 1920), ReadInteger(section, u"opt_scr_height", 1080)};
    shared->SetShowSize(show);
    TSize size = show;
    float hScale = 100, vScale = 100;
    if (!fixedSize) {
        const TFloatPoint pixels = slide->Size();
        // The factor 0.01 undoes the percentage: a slide 1920 wide at scale 50 gives 960.
        size = {int32_t(std::lround(sx * pixels.X * 0.01)), int32_t(std::lround(sy * pixels.Y * 0.01))};
        hScale = sx;
        vScale = sy;
    } else if (!itemCover && sx > 0 && sy > 0) {
        // Without a usable scale the show size stays.
        if (sx > sy)
            size.Height = int32_t(std::lround(float(show.Height) * sy / sx));
        else
            size.Width = int32_t(std::lround(float(show.Width) * sx / sy));
    }
    // The producer is shared between transitions, so size, cover mode and scales must be set again
    // before each slide is made.
    shared->Configure(size, cover, hScale, vScale);
    TRef<TVrxSlide> effect = shared->MakeCustomSlide(section);
    if (!effect) {
        WriteLogLine("The custom transition's slide could not be made: a crossfade instead");
        return MakeRef<TAlphaFilter>();
    }
    effect->SetEffectSlide(true);
    return MakeRef<TRealSlideFilter>(section, std::move(effect));
}

TSlideProducer* SharedEffectProducer() {
    return SharedProducer.get();
}

void InitSlideEffect() {
    SetCustomEffectCreator(CreateSlideEffect);
}

// The creator goes first, so that no new transition can call it and bring the shared producer back
// after the reset.
void DoneSlideEffect() {
    SetCustomEffectCreator(nullptr);
    SharedProducer.Reset();
}
