/*
 * Keeps and draws what lies over the slides: a list of picture items for the logo and the
 * navigation panel, and a stack of dialogs. CreateOverlay sets geometry and callbacks first, then
 * adds the logo and the panel from the project's "main" section. The panel hands its pictures back
 * through PanelImageChanged, which stores them as items and tells the panel their index. Mouse
 * events go to the dialogs from the top down and then to the panel, while Tick advances the dialog
 * and panel fades. Changes are collected in FChanged and FLayoutChanged, which Draw clears.
 */
#include "player/VrxThirdSlide3.h"

#include "base/zpAssertions.h"
#include "base/zpTime.h"
#include "base/zvCaseFolding.h"
#include "base/zvIni.h"
#include "base/zvLog.h"
#include "base/zvUTF8.h"
#include "imaging/SysBitmapUtils.h"
#include "imaging/SysImage.h"
#include "imaging/zvPixelFormat.h"
#include "player/RootItem.h"
#include "show/zvVrxFileAccessor2.h"
#include "show/zvVrxSlideUtils3.h"

#include <algorithm>
#include <cmath>
#include <iterator>

namespace {

// Positions 0 to 7 run clockwise from the top left corner, and 8 is the centre. GetAnchorPercents
// relies on this numbering.
constexpr int32_t kCenter = 8;

// Mouse kinds of the engine's mouse messages.
constexpr uint8_t kMove = 0, kDown = 1, kUp = 2, kDoubleClick = 3;

// The show's "opt_logo_pos" values in the order of the nine positions.
constexpr int32_t kLogoPositions[] = {7, 1, 3, 5, 8, 0, 2, 4, 6};

// The index of a name is its position number, so the order must match the cases of
// GetAnchorPercents. The centre has no name here: an empty or unknown name falls back to it.
constexpr std::u16string_view kPanelPositions[] = {u"Left-Top",     u"Top",    u"Right-Top",   u"Right",
                                                   u"Right-Bottom", u"Bottom", u"Left-Bottom", u"Left"};

// For example, 0 gives 7 (left), 4 gives 8 (centre) and 5 gives 0 (top left). Values outside 0 to
// 8 give the centre.
int32_t LogoPosition(int32_t value) {
    return value >= 0 && value < int32_t(std::size(kLogoPositions)) ? kLogoPositions[value] : kCenter;
}

int32_t PanelPosition(const WideString& name) {
    for (int32_t i = 0; i < int32_t(std::size(kPanelPositions)); ++i)
        if (SameTextFolded(name, kPanelPositions[i]))
            return i;
    return kCenter;
}

// Percent of progress from start to end at now; 100 once the end is reached or when the span is empty.
float FadeProgress(uint32_t start, uint32_t end, uint32_t now) {
    // Signed differences keep this right when the millisecond counter wraps. With start 0xFFFFFF00
    // and end 0x100 the span is 512, and at now = 0 the progress is 256 / 512, or 50. It holds for
    // spans below 2^31 ms.
    const int32_t span = int32_t(end - start);
    if (span <= 0 || int32_t(end - now) <= 0)
        return 100;
    return std::clamp(float(int32_t(now - start)) / float(span) * 100, 0.0f, 100.0f);
}

// Halves (w, h), rounding up, while the target still fits twice and halving still shrinks.
TSize ReducedSize(TSize size, double targetWidth, double targetHeight) {
    // The result never drops below the target, as a side is halved only while it is at least twice
    // as large. A 1000x500 picture for a 200x100 target goes to 500x250, then 250x125, and stops.
    // The test for sides above 1 ends the loop at 1x1, which rounding up would otherwise repeat
    // forever.
    while (targetWidth * 2 <= size.Width && targetHeight * 2 <= size.Height && (size.Width > 1 || size.Height > 1))
        size = {(size.Width + 1) / 2, (size.Height + 1) / 2};
    return size;
}

// The bitmap scaled bilinearly as a new picture: 32-bit pictures stay 32-bit, others become 24-bit.
TRef<TImage> ScaledPicture(TImage* picture, TSize size) {
    const bool alpha = picture->Store->Params.PixelFormat == PixelFormatA8R8G8B8;
    TCommonPixelFormat* format = alpha ? PixelFormatA8R8G8B8 : PixelFormatR8G8B8;
    auto* source = BitmapAs<TSysBitmap>(picture->Store->GetLevelBitmap(0, format, &TSysBitmap::ClassInfo));
    // An empty result is no error for AddLogo, which then keeps the picture at full size.
    if (!source)
        return {};
    TRef<TSysBitmap> scaled(CreateSysBitmapOfSize(size, format));
    if (alpha)
        StretchBilinear32(source, scaled.get());
    else
        StretchBilinear24(source, scaled.get());
    // Detach gives up this function's reference, so the bitmap is not released here after the new
    // picture has taken it.
    return TRef<TImage>(BitmapToImageHook(scaled.Detach(), true, picture->Params.Name));
}

} // namespace

// NaN is sorted out first because clamping would let it through and its conversion to an integer
// is undefined. Larger values saturate at the 32-bit limits. In the default rounding mode ties go
// to the even number: 2.5 gives 2 and 3.5 gives 4.
int32_t RoundNearest(double v) {
    if (std::isnan(v))
        return 0;
    return int32_t(std::clamp(std::nearbyint(v), double(INT32_MIN), double(INT32_MAX)));
}

// The anchor is a point of the container and the pivot a point of the box; both run from -100 to
// 100 with 0 in the middle. The offset moves only the anchor, inwards from the edge: position 2
// with offset 10 gives anchor (90, -90) and pivot (100, -100). Edge positions shift on one axis,
// and the centre ignores the offset.
TAnchorPercents GetAnchorPercents(int32_t position, float offset) {
    const float o = offset;
    switch (position) {
    case 0:
        return {{o - 100, o - 100}, {-100, -100}};
    case 1:
        return {{0, o - 100}, {0, -100}};
    case 2:
        return {{100 - o, o - 100}, {100, -100}};
    case 3:
        return {{100 - o, 0}, {100, 0}};
    case 4:
        return {{100 - o, 100 - o}, {100, 100}};
    case 5:
        return {{0, 100 - o}, {0, 100}};
    case 6:
        return {{o - 100, 100 - o}, {-100, 100}};
    case 7:
        return {{o - 100, 0}, {-100, 0}};
    default:
        return {};
    }
}

// Puts the box's pivot on the container's anchor. For a 200x50 box in a 1000x600 container at (0,
// 0), with anchor (90, -90) and pivot (100, -100), the anchor lies at x 950, y 30. The pivot takes
// off 200 and 0, so the box spans 750 to 950 and 30 to 80. Right and bottom are derived from left
// and top, so rounding never changes the size.
TRect PlaceAnchoredBox(const TFloatPoint& anchor, const TFloatPoint& pivot, const TRect& container, int32_t width,
                       int32_t height) {
    const double cw = container.Right - container.Left, ch = container.Bottom - container.Top;
    TRect r;
    r.Left = container.Left + RoundNearest((anchor.X / 100.0 + 1) * cw / 2) -
             RoundNearest(double(width) * (pivot.X + 100.0) / 200);
    r.Right = r.Left + width;
    r.Top = container.Top + RoundNearest((anchor.Y / 100.0 + 1) * ch / 2) -
            RoundNearest(double(height) * (pivot.Y + 100.0) / 200);
    r.Bottom = r.Top + height;
    return r;
}

// ---- TThirdSlide

void TThirdSlide::Create() {
    FDetector = MakeRef<TMouseMoveDetector>();
    FChanged = true;
}

// The panel goes before the items because its callbacks hold this overlay and write into FItems.
// The base class is disposed of last.
void TThirdSlide::Dispose() {
    FDialogs.clear();
    FDialogShown.clear();
    FPanel.Reset();
    FItems.clear();
    FLogoPicture.Reset();
    FDetector.Reset();
    TDrawItem::Dispose();
}

TOverlayItem TThirdSlide::MakeOverlayItem(TImage* picture, const TImageDrawParams& params, const TRect& rect) const {
    TOverlayItem item;
    item.Picture = picture;
    item.Params = params;
    item.Position = {float(rect.Left), float(rect.Top)};
    // The axes are output pixels per picture pixel: a 100-pixel-wide picture in a 200-pixel-wide
    // rectangle gets AxisX (2, 0). An absent or empty picture keeps the default axes, which avoids
    // a division by zero.
    if (picture && picture->Params.Width > 0 && picture->Params.Height > 0) {
        item.AxisX = {float(rect.Right - rect.Left) / float(picture->Params.Width), 0};
        item.AxisY = {0, float(rect.Bottom - rect.Top) / float(picture->Params.Height)};
    }
    return item;
}

// The returned index stays valid until Dispose, since items are replaced in place and not removed
// one by one. FLogoItem, FBarItem and FSecondItem depend on that.
int32_t TThirdSlide::AddItem(TImage* picture, const TImageDrawParams& params, const TRect& rect) {
    FItems.push_back(MakeOverlayItem(picture, params, rect));
    return int32_t(FItems.size()) - 1;
}

void TThirdSlide::SetItem(TImage* picture, const TImageDrawParams& params, int32_t index, const TRect& rect) {
    if (index >= 0 && index < int32_t(FItems.size()))
        FItems[size_t(index)] = MakeOverlayItem(picture, params, rect);
}

int32_t TThirdSlide::AddLogo(const WideString& fileName, const TImageDrawParams& params, float size,
                             const TAnchorPercents& placement) {
    // Written as a negation so that NaN is refused as well as zero and negative sizes.
    if (!(size > 0)) {
        WriteLogLine("TThirdSlide.AddLogo: the logo size is not positive");
        return -1;
    }
    TRef<TImage> picture = Accessor->LoadImage(fileName);
    if (!picture || picture->Params.Width <= 0 || picture->Params.Height <= 0) {
        WriteLogLine("TThirdSlide.AddLogo: cannot load the logo " + WideToUTF8(fileName));
        return -1;
    }
    const TSize original{picture->Params.Width, picture->Params.Height};
    // The size is a percentage of the slide height. With a slide 600 high and size 10, a 400x200
    // logo has a target of 120x60, so it is halved once to 200x100 and the drawing does the
    // remaining reduction.
    const double targetHeight = size / 100.0 * (SlideRect.Bottom - SlideRect.Top);
    const double targetWidth = double(original.Width) / original.Height * targetHeight;
    const TSize reduced = ReducedSize(original, targetWidth, targetHeight);
    if (reduced != original)
        if (TRef<TImage> scaled = ScaledPicture(picture.get(), reduced))
            picture = std::move(scaled);
    // This reference keeps the logo's picture alive for the overlay, and the drawn width below is
    // taken from its possibly reduced size.
    FLogoPicture = std::move(picture);
    const int32_t height = RoundNearest((SlideRect.Bottom - SlideRect.Top) * double(size) / 100);
    const int32_t width =
        RoundNearest(double(height) * FLogoPicture->Params.Width / FLogoPicture->Params.Height * Scale);
    FLogoItem = AddItem(FLogoPicture.get(), params,
                        PlaceAnchoredBox(placement.Anchor, placement.Pivot, SlideRect, width, height));
    return FLogoItem;
}

// HidePanel and PanelInWindow have to be set before this call, as they decide the starting opacity
// and the container. Placement, callbacks and accessor are all handed over before Load, which
// makes the bar and needs them.
void TThirdSlide::BuildPanel(const WideString& skinFileName, TRef<TStringList> buttons, float viewScale,
                             bool useVideoScale, const TAnchorPercents& placement, int32_t hue, bool showBackground,
                             bool videoExit, double showLength, double volume) {
    FPanelHidden = HidePanel;
    FPanelOpacity = HidePanel ? 0 : 100;
    FPanel = MakeRef<TNavPanel>();
    FPanel->ButtonList = std::move(buttons);
    FPanel->Hue = hue;
    FPanel->ShowBackground = showBackground;
    const TRect container = PanelInWindow ? TRect{0, 0, OutputSize.Width, OutputSize.Height} : SlideRect;
    FPanel->SetPlacement(placement.Anchor, placement.Pivot, container, viewScale);
    FPanel->OnIsPlaying = OnIsPlaying;
    FPanel->OnSeek = OnSeek;
    FPanel->OnSetVolume = OnSetVolume;
    FPanel->OnBarPicture = [this](TImage* picture, int32_t& index, const TRect& rect) {
        PanelImageChanged(picture, index, rect, FBarItem);
    };
    FPanel->OnSecondPicture = [this](TImage* picture, int32_t& index, const TRect& rect) {
        PanelImageChanged(picture, index, rect, FSecondItem);
    };
    FPanel->Accessor = Accessor;
    FPanel->Load(skinFileName, useVideoScale, showLength, volume, videoExit);
}

// The index belongs to the panel and is -1 until its first picture; item is the overlay's own
// copy, used for fading and drawing order. A replacement keeps the old item's parameters, so a new
// picture does not disturb a fade in progress. SetItem builds the new item completely before it
// overwrites the slot those parameters come from.
void TThirdSlide::PanelImageChanged(TImage* picture, int32_t& index, const TRect& rect, int32_t& item) {
    TImageDrawParams params;
    params.Opacity = FPanelOpacity;
    if (index < 0)
        index = AddItem(picture, params, rect);
    else
        SetItem(picture, FItems[size_t(index)].Params, index, rect);
    item = index;
    FChanged = true;
}

bool TThirdSlide::MouseEvent(uint8_t shift, int32_t x, int32_t y, int32_t button, uint8_t kind, TVrxActionInfo& action,
                             TVrxObject*& hit) {
    hit = nullptr;
    action = kNoAction;
    TVrxActionInfo panelAction;
    // The last dialog is the topmost, so the search runs backwards and ends at the first hit.
    // Dialogs passed on the way may change too, hence the check for each one reached.
    for (auto it = FDialogs.rbegin(); it != FDialogs.rend() && !hit; ++it) {
        WideString text;
        hit = (*it)->MouseEvent(shift, float(x), float(y), kind, button, text, true);
        if (!text.empty())
            action = ParseActionText(text);
        if ((*it)->IsChanged())
            FLayoutChanged = true;
    }
    // The detector sees every event, clicks included, since it decides when the panel counts as
    // idle.
    FDetector->MouseMove(x, y);
    if (kind > kDoubleClick)
        ReportAssertion("TThirdSlide.MouseEvent: unknown mouse kind", __FILE__, __LINE__);
    else if (FPanel && kind == kMove)
        FPanel->MouseMove(shift, x, y, panelAction);
    else if (FPanel && kind == kDown)
        FPanel->MouseDown(button, shift, x, y, panelAction);
    else if (FPanel && kind == kUp)
        FPanel->MouseUp(button, shift, x, y, panelAction);
    // The panel gets the event even after a dialog was hit, and an action from it replaces the
    // dialog's action and hit. A double click is a valid kind but is not passed to the panel.
    if (panelAction.Kind != akNone) {
        action = panelAction;
        hit = nullptr;
    }
    return hit || (FPanel && FPanel->MouseOver()) || action.Kind != akNone;
}

void TThirdSlide::Tick(double time) {
    TickDialogFade();
    if (!FPanel)
        return;
    FPanel->Tick(time);
    if (HidePanel)
        TickPanelFade();
}

void TThirdSlide::TickDialogFade() {
    // The fade waits until Draw has shown the dialog once, so time spent before its first frame is
    // not taken off the fade.
    if (FFadingDialog < 0 || FFadingDialog >= DialogCount() || !FDialogShown[size_t(FFadingDialog)])
        return;
    TVrxDialog* dialog = FDialogs[size_t(FFadingDialog)].get();
    // A closing dialog is removed on the tick after its fade has dropped below 1 percent.
    // RemoveDialog also clears FClosing, which lets dialogs be opened and closed again.
    if (FClosing && dialog->Fade < 1) {
        RemoveDialog(FFadingDialog);
        return;
    }
    const uint32_t now = GetMilliseconds();
    // Opening and closing only raise this flag; the clock is read here, on the first tick that can
    // really fade.
    if (FFadeRestart) {
        FDialogFadeStart = now;
        FDialogFadeEnd = now + kDialogFadeTime;
        FFadeRestart = false;
    }
    const float c = FadeProgress(FDialogFadeStart, FDialogFadeEnd, now);
    const float fade = FClosing ? 100 - c : c;
    if (std::abs(fade - dialog->Fade) > 0.001f) {
        dialog->Fade = fade;
        FLayoutChanged = true;
    }
}

// The idle state chooses the direction: idle fades the panel out, and activity fades it in. A
// mouse resting on the panel is kept from counting as idle, so the panel does not vanish under it.
void TThirdSlide::TickPanelFade() {
    const uint32_t now = GetMilliseconds();
    const float d = FadeProgress(FPanelFadeStart, FPanelFadeEnd, now);
    if (FPanel->MouseOver())
        FDetector->SetIdle(false);
    const bool idle = FDetector->IsIdle();
    if (idle != FPanelHidden) {
        FPanelHidden = idle;
        const int32_t length = std::max(0, FPanelHidden ? FadeOutTime : FadeInTime);
        // When the direction turns midway, the new fade starts as if partly done, so the opacity
        // does not jump. Suppose a fade-in is 40 percent done and the fade-out takes 1000 ms: the
        // end is set to now + 400 and the start to now - 600. Progress is then 60, and the opacity
        // 100 - 60 is still 40.
        FPanelFadeEnd = now + uint32_t(RoundNearest(length * double(d) / 100));
        FPanelFadeStart = FPanelFadeEnd - uint32_t(length);
        return;
    }
    SetPanelOpacity(FPanelHidden ? 100 - d : d);
}

void TThirdSlide::SetPanelOpacity(float opacity) {
    // The value is kept even when no panel item exists yet, because PanelImageChanged gives it to
    // new items.
    FPanelOpacity = opacity;
    for (int32_t index : {FBarItem, FSecondItem}) {
        if (index < 0 || index >= int32_t(FItems.size()))
            continue;
        float& current = FItems[size_t(index)].Params.Opacity;
        if (std::abs(current - opacity) > 0.001f) {
            current = opacity;
            FLayoutChanged = true;
        }
    }
}

// Gives 0 without a panel or while idle, 2 with the mouse over the panel, else 1. Idleness is
// tested first, so it outweighs the mouse position.
int32_t TThirdSlide::GetPanelState() {
    if (!FPanel || FDetector->IsIdle())
        return 0;
    return FPanel->MouseOver() ? 2 : 1;
}

bool TThirdSlide::IsPanelItem(int32_t index) const {
    return index == FBarItem || index == FSecondItem;
}

void TThirdSlide::FillOutside(TDeviceDrawer* drawer) {
    if (Root)
        Root->FillOutside(drawer);
}

// Dialogs are drawn first, so the logo and the panel lie over them. Marking a dialog as shown is
// what lets TickDialogFade begin.
void TThirdSlide::Draw(TDeviceDrawer* drawer) {
    for (size_t i = 0; i < FDialogs.size(); ++i) {
        drawer->DrawItem(FDialogs[i].get());
        FDialogShown[i] = true;
    }
    // The area outside the slides goes under the panel, which may lie outside them.
    int32_t fillBefore = -1;
    // Finds the lowest panel item. With the logo at 0 and the bar at 1, the order becomes logo,
    // outside area, bar, so parts of the logo beyond the slides are covered but the panel is not.
    for (int32_t index : {FBarItem, FSecondItem})
        if (index >= 0 && (fillBefore < 0 || index < fillBefore))
            fillBefore = index;
    bool filled = false;
    for (int32_t j = 0; j < int32_t(FItems.size()); ++j) {
        const TOverlayItem& item = FItems[size_t(j)];
        // A capture leaves the panel out. The item that would trigger the fill is then skipped as
        // well, and the fill after the loop takes its place.
        if (!item.Picture || (Capture && IsPanelItem(j)))
            continue;
        if (j == fillBefore) {
            FillOutside(drawer);
            filled = true;
        }
        drawer->DrawImage3D(item.Picture, {item.Position.X, item.Position.Y, 0}, item.Anchor,
                            {item.AxisX.X, item.AxisX.Y, 0}, {item.AxisY.X, item.AxisY.Y, 0},
                            SizeToFloatRect(item.Picture->Params.Width, item.Picture->Params.Height), item.Params);
    }
    if (!filled)
        FillOutside(drawer);
    FChanged = false;
    FLayoutChanged = false;
}

// ---- dialogs

TVrxDialog* TThirdSlide::Dialog(int32_t index) const {
    return index >= 0 && index < DialogCount() ? FDialogs[size_t(index)].get() : nullptr;
}

TVrxDialog* TThirdSlide::TopDialog() const {
    return FDialogs.empty() ? nullptr : FDialogs.back().get();
}

// The search starts at the bottom of the stack, and index is set to -1 when no name matches.
TVrxDialog* TThirdSlide::FindDialog(const WideString& name, int32_t& index) const {
    for (index = 0; index < DialogCount(); ++index)
        if (FDialogs[size_t(index)]->DialogName == name)
            return FDialogs[size_t(index)].get();
    index = -1;
    return nullptr;
}

bool TThirdSlide::HasModalDialog() const {
    return std::any_of(FDialogs.begin(), FDialogs.end(), [](const TRef<TVrxDialog>& d) { return d->Pause; });
}

void TThirdSlide::ShowDialog(TRef<TVrxDialog> dialog) {
    if (!dialog || FClosing)
        return;
    int32_t open = -1;
    // Showing a dialog whose name is already open closes the open one, and the new object is
    // dropped. The same action thus toggles a dialog.
    if (FindDialog(dialog->DialogName, open)) {
        CloseDialog(open);
        return;
    }
    FDialogs.push_back(std::move(dialog));
    FDialogShown.push_back(false);
    FChanged = true;
    FFadeRestart = true;
    FFadingDialog = DialogCount() - 1;
}

// Only starts the fade; TickDialogFade removes the dialog later. One dialog closes at a time, so
// further calls are ignored until then. An index out of range, such as -1, means the top dialog.
void TThirdSlide::CloseDialog(int32_t index) {
    if (FClosing || FDialogs.empty())
        return;
    FClosing = true;
    FFadeRestart = true;
    FFadingDialog = index >= 0 && index < DialogCount() ? index : DialogCount() - 1;
}

void TThirdSlide::RemoveDialog(int32_t index) {
    if (index == -1)
        index = DialogCount() - 1;
    if (index < 0 || index >= DialogCount()) {
        ReportAssertion("TThirdSlide.RemoveDialog: no such dialog", __FILE__, __LINE__);
        return;
    }
    FDialogs.erase(FDialogs.begin() + index);
    // Both vectors run in parallel and must lose the same entry. The fading index follows the
    // shift: if dialog 2 is fading and 0 is removed, it becomes 1.
    FDialogShown.erase(FDialogShown.begin() + index);
    if (FFadingDialog == index)
        FFadingDialog = -1;
    else if (FFadingDialog > index)
        --FFadingDialog;
    FChanged = true;
    FClosing = false;
}

// The topmost modal dialog fades out and the other modal ones go at once. With modal dialogs at 0,
// 2 and 3, the first loop keeps 3 and removes 2 and 0, so the kept one ends up at 1, where the
// second loop finds it. Running downwards keeps the indexes still to be visited valid.
void TThirdSlide::CloseModalDialogs() {
    bool firstMet = false;
    for (int32_t i = DialogCount() - 1; i >= 0; --i) {
        if (!FDialogs[size_t(i)]->Pause)
            continue;
        if (firstMet)
            RemoveDialog(i);
        firstMet = true;
    }
    for (int32_t i = 0; i < DialogCount(); ++i)
        if (FDialogs[size_t(i)]->Pause) {
            CloseDialog(i);
            return;
        }
}

// ---- creation from the project text

namespace {

void AddLogoFromProject(TThirdSlide* overlay, TIniFile* project) {
    const WideString fileName = project->ReadString(u"main", u"opt_logo_fn", u"");
    // A logo needs both a file name and the switch. If the position is not given, the value 0
    // places it at the left edge.
    if (fileName.empty() || !project->ReadBool(u"main", u"opt_logo", false))
        return;
    const int32_t position = LogoPosition(project->ReadInteger(u"main", u"opt_logo_pos", 0));
    TImageDrawParams params;
    params.Opacity = float(project->ReadFloat(u"main", u"opt_logo_opacity", 100));
    const float offset = float(project->ReadFloat(u"main", u"opt_logo_offset", 0));
    const float size = float(project->ReadFloat(u"main", u"opt_logo_size", 10));
    overlay->AddLogo(fileName, params, size, GetAnchorPercents(position, offset));
}

void AddPanelFromProject(TThirdSlide* overlay, TIniFile* project, double showLength, double volume) {
    if (!project->ReadBool(u"main", u"opt_fcp", false))
        return;
    const WideString skin = project->ReadString(u"main", u"opt_nav_inifile", u"");
    const bool showBackground = project->ReadBool(u"main", u"opt_nav_showbg", false);
    const int32_t hue = project->ReadInteger(u"main", u"opt_nav_hue", 0);
    const float viewScale = float(project->ReadFloat(u"main", u"opt_nav_viewscale", 10));
    const bool useVideoScale = project->ReadBool(u"main", u"opt_nav_usevideoscale", false);
    const float offset = float(project->ReadFloat(u"main", u"opt_nav_offset", 0));
    const int32_t position = PanelPosition(project->ReadString(u"main", u"opt_cp", u""));
    TRef<TStringList> buttons = MakeRef<TStringList>();
    const int32_t count = project->ReadInteger(u"main", u"opt_newnavbuttons_count", 0);
    // Button names are numbered from 1 in the project, and a missing one is added as an empty
    // string, so later buttons keep their places.
    for (int32_t n = 1; n <= count; ++n)
        buttons->Add(project->ReadString(u"main", u"opt_newnavbutton" + IntToStr(n), u""));
    const TAnchorPercents placement = GetAnchorPercents(position, offset);
    overlay->HidePanel = project->ReadBool(u"main", u"opt_hidenavbar", false);
    // The project gives seconds and the detector takes milliseconds: 3 becomes 3000.
    overlay->Detector()->IdleInterval = project->ReadInteger(u"main", u"opt_nav_hideinterval", 0) * 1000;
    // Starting idle matches the hidden state BuildPanel sets when HidePanel is on. Otherwise the
    // first tick would see a change and fade the panel in unasked.
    overlay->Detector()->SetIdle(true);
    overlay->FadeOutTime = project->ReadInteger(u"main", u"opt_nav_hidefadeout", 1000);
    overlay->FadeInTime = project->ReadInteger(u"main", u"opt_nav_fadein", 500);
    overlay->PanelInWindow = project->ReadBool(u"main", u"opt_nav_wndbottom", true);
    const bool videoExit = project->ReadBool(u"main", u"opt_nav_videoexit", true);
    overlay->BuildPanel(skin, std::move(buttons), viewScale, useVideoScale, placement, hue, showBackground, videoExit,
                        showLength, volume);
}

} // namespace

TRef<TThirdSlide> CreateOverlay(TFileAccessor* accessor, TIniFile* project, const TRect& slideRect, double showLength,
                                double volume, const TSize& givenSize, const TSize& outputSize,
                                std::function<bool()> isPlaying, std::function<void(double)> seek,
                                std::function<void(double)> setVolume, bool noPanel, bool noPanel2, TRootItem* root) {
    ZV_ASSERT_MSG(accessor, "CreateOverlay: no file accessor");
    TRef<TThirdSlide> overlay = MakeRef<TThirdSlide>();
    overlay->OnIsPlaying = std::move(isPlaying);
    overlay->OnSeek = std::move(seek);
    overlay->OnSetVolume = std::move(setVolume);
    overlay->Accessor = accessor;
    overlay->SlideRect = slideRect;
    overlay->OutputSize = outputSize;
    overlay->Root = root;
    // For example, a slide 960 pixels wide made for a given width of 1920 gives 0.5. A given width
    // of zero or less gives 1.
    overlay->Scale = givenSize.Width > 0 ? float(slideRect.Right - slideRect.Left) / float(givenSize.Width) : 1.0f;
    // Without a project or its "main" section the overlay has no logo and no panel, but it can
    // still show dialogs.
    if (!project || !project->FindSection(u"main"))
        return overlay;
    // The logo is added before the panel, so it gets the lower item index and is drawn beneath it.
    AddLogoFromProject(overlay.get(), project);
    if (!noPanel && !noPanel2)
        AddPanelFromProject(overlay.get(), project, showLength, volume);
    return overlay;
}
