// The slide loader thread: keeps the slides around the current show time produced, so that the
// engine never waits for pictures or texts, and hands every change of the list to the engine.
// It also reads the show's window parameters from the project text.
#pragma once

#include "base/zvStrings.h"
#include "imaging/zvGeometry.h"
#include "player/zvVrxEngineTypes.h"
#include "show/zvVrxSlideUtils3.h"

#include <array>
#include <cstdint>
#include <span>
#include <vector>

class TIniFile;

// The current slides, handed to the engine by a send (the loader waits until it was taken).
// The containers are references the slide cache keeps alive until the send has returned.
class TSlideData : public TRefObject {
public:
    static constexpr int kMaxSlides = 3;
    // More than three containers fail an assertion.
    explicit TSlideData(std::span<TDrawContainer* const> slides);

    std::span<TDrawContainer* const> Slides() const { return {FSlides.data(), size_t(FCount)}; }
    int32_t Count() const { return FCount; }

private:
    std::array<TDrawContainer*, kMaxSlides> FSlides{};
    int32_t FCount = 0;
};

// The show's window by its project text: the output size, the border, the caption.
struct TShowWindowParams {
    TSize OutputSize;
    WideString Caption;
    bool Bordered = false;
    int32_t WindowMode = 1; // opt_scr_full
    // For enWindowMode: 0 full screen, 1 window with border, 2 window without border.
    int32_t ReportedMode() const { return WindowMode == 1 ? 0 : Bordered ? 1 : 2; }
};
// The screen size and the caption stand when the project says nothing else.
TShowWindowParams ReadShowWindowParams(const TIniFile* project, TSize screen, const WideString& caption);

// The show's window parameters.
class TSlideShowParams : public TVrxThread {
public:
    TSize OutputSize;
    WideString Caption = u"VrxShow";
    bool Bordered = false;
};

class TVrxSlideLoader : public TSlideShowParams {
public:
    static constexpr uint32_t kPassInterval = 10; // ms

    // A nil source fails an assertion. The producer gets the effect resource callback.
    void Create(TVrxSource* source, int32_t window, TVrxSlideHost::TEffectResourceProc effectResource, bool ownsSource);

    // The producer's output: OutputSize, fit or cover, 100 percent both ways.
    void SetFillMode(bool cover);
    bool GetOutputRect(TRect& rect) { return FCache->Producer()->GetSlideRect(rect); }
    // For enWindowMode: 0 full screen, 1 window with border, 2 window without border.
    int32_t GetWindowMode() const;
    int32_t WindowMode() const { return FWindowMode; }

    // The show time the producer reads; the engine is its only writer.
    TTiming* Timing() const { return FTiming.get(); }
    TSlideCache* Cache() const { return FCache.get(); }

    TThreadEventList* TargetInbox = nullptr;
    int32_t TargetId = eeSlideList;

protected:
    // Frees the cache with its producer and containers, and the source when owned, once the
    // body has ended.
    ~TVrxSlideLoader() override;
    void Step() override;

private:
    void ReadWindowParams(const TIniFile* project);
    void SlideListChanged(TSlideCache* cache);

    TVrxSource* FSource = nullptr;
    bool FOwnsSource = false;
    TIniFile* FProjectText = nullptr;
    TRef<TTiming> FTiming;
    TRef<TSlideCache> FCache;
    // The containers of the last list the engine took: a container the cache drops lives on here
    // until the engine has taken a list without it, or until the loader goes once the engine's
    // inbox has closed and the engine may still draw its last list.
    std::vector<TRef<TDrawContainer>> FHandedOver;
    int32_t FWindowMode = 1;
};
