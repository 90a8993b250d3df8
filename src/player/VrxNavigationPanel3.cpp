/*
 * Connects a navigation bar, made by an installed factory, to the show: it loads the skin, places
 * the bar's pictures on the output and turns mouse events into player actions. SetPlacement comes
 * first, since Load sizes the bar from the container. Picture changes come back from the bar
 * through PlaceBar and PlaceSecond, which record the rectangles that HitTest and Route use for the
 * mouse. A button click leaves its action in FPendingAction, and Route passes that on to the
 * caller.
 */
#include "player/VrxNavigationPanel3.h"

#include "app/winScreenResolution.h"
#include "base/zpAssertions.h"
#include "base/zpStringUtils.h"
#include "base/zvFileUtils.h"
#include "base/zvIni.h"
#include "base/zvLog.h"
#include "base/zvUTF8.h"
#include "imaging/SysImage.h"
#include "imaging/zvPixelFormat.h"
#include "player/VrxThirdSlide3.h"
#include "show/zvVrxFileAccessor2.h"

#include <utility>

namespace {

TNavBarFactory gNavBarFactory = nullptr;

constexpr int32_t kLeftButton = 1;

// Where (x, y) of an output rectangle lands on a picture of the given size.
TPoint ToPicture(const TRect& rect, const TSysBitmap* picture, int32_t x, int32_t y) {
    const int32_t width = rect.Right - rect.Left, height = rect.Bottom - rect.Top;
    if (!picture || width <= 0 || height <= 0)
        return {};
    // For a rectangle from 100 to 300 and a picture 400 wide, x = 150 gives 50 / 200 * 400 = 100.
    return {RoundNearest(double(x - rect.Left) / width * picture->Width),
            RoundNearest(double(y - rect.Top) / height * picture->Height)};
}

bool InRect(const TRect& rect, int32_t x, int32_t y) {
    // The right and bottom edges are outside, so an empty rectangle contains no point.
    return x >= rect.Left && x < rect.Right && y >= rect.Top && y < rect.Bottom;
}

TVrxActionKind ButtonAction(const WideString& name) {
    static const std::pair<std::u16string_view, TVrxActionKind> kButtons[] = {
        {u"home", akGoToSlide}, {u"forward", akNextSlide}, {u"backward", akPrevSlide}, {u"print", akPrint},
        {u"pause", akPause},    {u"help", akHelp},         {u"exit", akExit},
    };
    const WideString lower = LowerCase(name);
    for (const auto& [button, kind] : kButtons)
        if (lower == button)
            return kind;
    return akNone;
}

} // namespace

TNavBarFactory SetNavBarFactory(TNavBarFactory factory) {
    // The previous factory is returned so that a caller can put it back later.
    return std::exchange(gNavBarFactory, factory);
}

TRef<TCustomNavBar> CreateNavBar(const WideString& name) {
    if (!gNavBarFactory) {
        WriteLogLine("CreateNavBar: no navigation bar is installed");
        return {};
    }
    return gNavBarFactory(name);
}

// ---- TNavPanel

void TNavPanel::SetPlacement(const TFloatPoint& anchor, const TFloatPoint& pivot, const TRect& container,
                             float viewScale) {
    FAnchor = anchor;
    FPivot = pivot;
    FContainer = container;
    FViewScale = viewScale;
    // Until this is set, PlaceBar and PlaceSecond drop picture changes. Nothing is redrawn here; a
    // new placement shows with the bar's next picture change.
    FPlaced = true;
}

void TNavPanel::Load(const WideString& skinFileName, bool useVideoScale, double showLength, double volume,
                     bool videoExit) {
    // The old bar goes first, so a skin that cannot be opened or a missing factory leaves the
    // panel without a bar. Tick, PlaceBar and Route allow for that.
    FBar.Reset();
    FShowLength = showLength;
    ZV_ASSERT_MSG(Accessor, "TNavPanel.Load: no file accessor");
    TRef<TStream> stream = Accessor->OpenStream(skinFileName);
    if (!stream) {
        WriteLogLine("TNavPanel.Load: cannot open the skin " + WideToUTF8(skinFileName));
        return;
    }
    TRef<TIniFile> skin = MakeRef<TIniFile>();
    skin->LoadFromStream(stream.get());
    FVideoStyle = skin->ReadBool(u"Common", u"VideoStyle", false);
    FBar = CreateNavBar(FVideoStyle ? u"video" : u"");
    if (!FBar)
        return;
    // The callbacks are attached before the skin is loaded and the size is set, so whatever the
    // bar calls during those steps finds them in place.
    WireBar(videoExit && FVideoStyle);
    FBar->ShowBackground = ShowBackground;
    FBar->Hue = Hue;
    FBar->LoadFromIni(skin.get(), ExtractFilePath(skinFileName, true));
    FBar->SetAreaWidth(FContainer.Right - FContainer.Left);
    // The view scale is a percentage of the container height: 800 pixels at 10 give a bar 80 high.
    // Otherwise the bar follows the screen density, so 144 pixels per inch give a scale of 1.5.
    if (useVideoScale)
        FBar->SetHeight(RoundNearest((FContainer.Bottom - FContainer.Top) * double(FViewScale) * 0.01));
    else
        FBar->SetScale(ScreenResolution().PixelsPerInchY / 96.0);
    ChooseButtons();
    FBar->SetTime(0);
    FBar->SetVolume(volume);
}

// The lambdas capture the panel itself, so the bar must not call them after the panel is gone.
// OnSeek and OnSetVolume are taken over as they are now, and handlers set on the panel later do
// not reach this bar; OnIsPlaying is looked up at each call, and false is the answer when it is
// unset.
void TNavPanel::WireBar(bool secondPicture) {
    FBar->OnPictureChanged = [this](TCustomNavBar*, const TRect&) { PlaceBar(); };
    FBar->OnButtonClicked = [this](TCustomNavBar*, int32_t index) { ButtonClicked(index); };
    FBar->OnIsPlaying = [this](TCustomNavBar*) { return OnIsPlaying && OnIsPlaying(); };
    FBar->OnSeek = OnSeek;
    FBar->OnSetVolume = OnSetVolume;
    FBar->OnLoadPicture = [this](TCustomNavBar*, const WideString& name) { return LoadPicture(name); };
    FBar->OnGetDuration = [this](TCustomNavBar*) { return FShowLength; };
    if (secondPicture) {
        FBar->OnSecondPictureChanged = [this](TCustomNavBar*, const TRect& rect) { PlaceSecond(rect); };
        // Being set also marks that the second picture is in use: InSecondArea answers false
        // without it.
        FBar->OnInSecondArea = [this](TCustomNavBar*) { return FSecondArea; };
    }
}

void TNavPanel::ChooseButtons() {
    std::vector<int32_t> visible;
    for (int32_t i = 0; i < ButtonList->Count(); ++i) {
        const int32_t index = FBar->ButtonNames->IndexOf(ButtonList->Get(i));
        // The order of ButtonList is kept, and names the bar does not have are left out.
        if (index >= 0)
            visible.push_back(index);
    }
    FBar->SetButtons(visible);
}

void TNavPanel::Tick(double time) {
    if (FBar)
        FBar->SetTime(time);
}

void TNavPanel::PlaceBar() {
    TSysBitmap* bitmap = FBar ? FBar->BarPicture.get() : nullptr;
    // The height is checked because it is the divisor for the width below.
    if (!OnBarPicture || !FPlaced || !bitmap || bitmap->Height <= 0)
        return;
    if (FVideoStyle) {
        FBarRect = PlaceAnchoredBox({0, 100}, {0, 100}, FContainer, bitmap->Width, bitmap->Height);
    } else {
        // The height follows the view scale and the width keeps the picture's proportions. A
        // container 600 high at scale 10 gives 60, and a 400 by 50 bitmap then becomes 400 * 60 /
        // 50 = 480 wide. The video style above uses the bitmap's own size instead.
        const int32_t height = RoundNearest((FContainer.Bottom - FContainer.Top) * double(FViewScale) / 100);
        const int32_t width = RoundNearest(double(bitmap->Width) * height / bitmap->Height);
        FBarRect = PlaceAnchoredBox(FAnchor, FPivot, FContainer, width, height);
    }
    ShowPicture(bitmap, FBarPicture, FBarItem, FBarRect, OnBarPicture);
}

void TNavPanel::PlaceSecond(const TRect& rect) {
    TSysBitmap* bitmap = FBar ? FBar->SecondPicture.get() : nullptr;
    if (!OnSecondPicture || !FPlaced || !bitmap)
        return;
    // Only the size of rect counts; the picture sits in the container's top right corner. With the
    // right edge at 800 and the top at 0, a 50 by 40 rect covers 750 to 800 and 0 to 40.
    FSecondRect = {FContainer.Right + rect.Left - rect.Right, FContainer.Top, FContainer.Right,
                   FContainer.Top + rect.Bottom - rect.Top};
    ShowPicture(bitmap, FSecondPicture, FSecondItem, FSecondRect, OnSecondPicture);
}

void TNavPanel::ShowPicture(TSysBitmap* bitmap, TRef<TImage>& picture, int32_t& itemIndex, const TRect& rect,
                            const TPanelPictureChanged& callback) {
    // The picture holds a reference of its own: the bar replaces its bitmaps when it redraws.
    bitmap->AddRef();
    picture.Reset(BitmapToImageHook(bitmap, true, u""));
    // The callback gets a bare pointer, and the next redraw replaces the picture, so a receiver
    // that keeps it longer needs its own reference.
    callback(picture.get(), itemIndex, rect);
}

void TNavPanel::ButtonClicked(int32_t index) {
    TVrxActionKind kind = akNone;
    // In the video style -1 stands for pause and -2 for exit. Other indexes are positions among
    // the visible buttons: with VisibleButtons {3, 5}, index 1 leads to ButtonNames entry 5.
    if (FVideoStyle && (index == -1 || index == -2))
        kind = index == -1 ? akPause : akExit;
    else if (FBar && index >= 0 && index < int32_t(FBar->VisibleButtons.size()))
        kind = ButtonAction(FBar->ButtonNames->Get(FBar->VisibleButtons[size_t(index)]));
    if (kind != akNone)
        FPendingAction = MakeActionInfo(kind, 0, u"");
}

TRef<TSysBitmap> TNavPanel::LoadPicture(const WideString& fileName) {
    ZV_ASSERT_MSG(Accessor, "TNavPanel.LoadPicture: no file accessor");
    TRef<TImage> picture = Accessor->LoadImage(fileName);
    if (!picture)
        return {};
    auto* level = BitmapAs<TSysBitmap>(picture->Store->GetLevelBitmap(0, PixelFormatA8R8G8B8, &TSysBitmap::ClassInfo));
    if (!level)
        return {};
    // The level bitmap comes from the store of a picture that is released on return, so the bar is
    // given a separate bitmap.
    TRef<TSysBitmap> copy(CreateSysBitmap(level->Width, level->Height, PixelFormatA8R8G8B8));
    copy->Assign(level);
    return copy;
}

bool TNavPanel::InSecondArea(int32_t y) {
    // The container is split at half its height, not by the picture rectangles, so a drag that has
    // left both still belongs to one of them. The result is stored for the bar's OnInSecondArea
    // callback, so this must run before MouseEvent.
    FSecondArea = FBar && FBar->OnInSecondArea && y < (FContainer.Top + FContainer.Bottom) / 2;
    return FSecondArea;
}

bool TNavPanel::HitTest(int32_t x, int32_t y) const {
    return InRect(FBarRect, x, y) || (FVideoStyle && InRect(FSecondRect, x, y));
}

void TNavPanel::MouseDown(int32_t button, uint8_t shift, int32_t x, int32_t y, TVrxActionInfo& action) {
    Route(TMouseKind::Down, button, shift, x, y, action);
}

void TNavPanel::MouseMove(uint8_t shift, int32_t x, int32_t y, TVrxActionInfo& action) {
    Route(TMouseKind::Move, kLeftButton, shift, x, y, action);
}

void TNavPanel::MouseUp(int32_t button, uint8_t shift, int32_t x, int32_t y, TVrxActionInfo& action) {
    Route(TMouseKind::Up, button, shift, x, y, action);
}

void TNavPanel::Route(TMouseKind kind, int32_t button, uint8_t shift, int32_t x, int32_t y, TVrxActionInfo& action) {
    FPendingAction = kNoAction;
    const bool over = HitTest(x, y);
    // The previous FMouseOver lets one more event through after the pointer leaves, so the bar can
    // notice it. FPressed keeps moves and the release coming while the button is held, even
    // outside the bar.
    bool ours = over || FMouseOver;
    if (kind != TMouseKind::Down)
        ours = ours || FPressed;
    if (kind != TMouseKind::Move && button != kLeftButton)
        ours = false;
    // On this path the caller's action is left untouched.
    if (!ours || !FBar) {
        FMouseOver = over;
        return;
    }
    const bool second = InSecondArea(y);
    const TPoint p = second ? ToPicture(FSecondRect, FBar->SecondPicture.get(), x, y)
                            : ToPicture(FBarRect, FBar->BarPicture.get(), x, y);
    FBar->MouseEvent(button, shift, p.X, p.Y, uint8_t(kind));
    if (kind == TMouseKind::Down)
        FPressed = true;
    else if (kind == TMouseKind::Up)
        FPressed = false;
    // Tested again because the bar may have changed its pictures, and with them the rectangles,
    // during MouseEvent. Over the bar, an event without a button action is reported as
    // akPanelEvent, so the caller can tell that the panel took it.
    FMouseOver = HitTest(x, y);
    if (FMouseOver && FPendingAction.Kind == akNone)
        FPendingAction.Kind = akPanelEvent;
    action = FPendingAction;
}
