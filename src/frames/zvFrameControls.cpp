/*
 * Implements a tree of controls on top of a tree of frames: parents, children and siblings are
 * looked up through the handlers of the frames, and changes of state go out as tag events. Focus
 * and activity follow one chain of focused children, and a key climbs that chain from its deepest
 * control until one handles it. Refresh ticks come from a timer held by a notifier, either the
 * root's own or a shared global one. Freed controls wait in a single list until a flush deletes
 * them. InitFrameControls makes the shared styles, and DoneFrameControls flushes the list before
 * it releases the globals.
 */
#include "frames/zvFrameControls.h"

#include "app/zvTimer2.h"
#include "base/zpAssertions.h"
#include "imaging/winScreen.h"
#include "imaging/zvImage.h"

#include <algorithm>
#include <functional>
#include <utility>
#include <vector>

bool DefaultWheelEnabled = true;
TControlStyles* ControlStyles = nullptr;

namespace {

constexpr uint16_t kTabChar = 9;
constexpr uint16_t kVkLeft = 37;
constexpr uint16_t kVkUp = 38;
constexpr uint16_t kVkDown = 40;
constexpr uint8_t kShiftBit = 2;
// An inverted rectangle, the neutral element of UnionOf: its left and top lose against any
// minimum, its right and bottom against any maximum.
constexpr TRect kNothing = {2147483647, 2147483647, int32_t(-2147483647 - 1), int32_t(-2147483647 - 1)};

std::vector<TFrameControl*>& DeferredFrees() {
    static std::vector<TFrameControl*> list;
    return list;
}

TTimeRefreshNotifier* gGlobalRefresh = nullptr;

// Right and bottom are exclusive: in {0, 0, 10, 10} the point (9, 9) lies inside and (10, 9) does
// not.
bool PointInRect(const TRect& r, int32_t x, int32_t y) {
    return x >= r.Left && x < r.Right && y >= r.Top && y < r.Bottom;
}

TRect UnionOf(const TRect& a, const TRect& b) {
    return {std::min(a.Left, b.Left), std::min(a.Top, b.Top), std::max(a.Right, b.Right), std::max(a.Bottom, b.Bottom)};
}

// One tick per displayed frame; 16 ms when the screen reports no rate.
uint32_t RefreshInterval() {
    const int32_t rate = GetScreen() ? GetScreen()->GetRefreshRate() : 0;
    // The division rounds down, so the period is never longer than a frame: 60 Hz gives 16 ms, 144
    // Hz gives 6 ms.
    return rate > 0 ? uint32_t(1000 / rate) : 16;
}

TRefreshNotifier* NotifierOf(TRootControl* root) {
    return root ? root->RefreshNotifier() : GlobalRefreshNotifier();
}

} // namespace

bool TKeyboardData::IsKeyDown(uint16_t key) {
    bool down = false;
    GetKeyStates(key, 1, &down);
    return down;
}

void TEventsWithTags::Dispose() {
    if (FAttachments) {
        FAttachments->ClearAndFree();
        FreeAndNil(FAttachments);
    }
    // The registrations go last, so the list still has its receivers while the attachments are
    // released.
    TEvents::Dispose();
}

TList* TEventsWithTags::GetAttachments() {
    if (!FAttachments)
        FAttachments = New<TList>();
    return FAttachments;
}

// Refresh notifier.

void TTimeRefreshNotifier::Create(TRootControl* root) {
    FRoot = root;
    TEvents::Create(root ? static_cast<TRefObject*>(root) : this, 16);
}

void TTimeRefreshNotifier::Dispose() {
    Stop();
    TRefreshNotifier::Dispose();
}

void TTimeRefreshNotifier::Stop() {
    if (FTimer)
        RemoveTimerEvent(FTimer);
}

// Compares the wanted state with the running one and switches only when they differ: the first
// subscriber finds no timer and starts one, the last to leave finds a timer and has it removed.
// FTimer therefore has to be null exactly while no clock runs.
void TTimeRefreshNotifier::Update() {
    const bool subscribed = Lookup(kRefreshEvent);
    if (subscribed == (FTimer != nullptr))
        return;
    if (FTimer)
        RemoveTimerEvent(FTimer);
    else
        FTimer = AddTimerEvent(RefreshInterval(), 0, TTimerCallback::Of<&TTimeRefreshNotifier::Tick>(this));
}

void TTimeRefreshNotifier::Tick(TTimerEvent*) {
    // A receiver that dies unregisters itself without calling Update, so the clock may still run
    // with nobody subscribed. The first tick that reaches no one stops it.
    if (!Fire(kRefreshEvent, nullptr))
        RemoveTimerEvent(FTimer);
    else if (FRoot)
        FRoot->RefreshDone();
}

TTimeRefreshNotifier* GlobalRefreshNotifier() {
    if (!gGlobalRefresh)
        gGlobalRefresh = New<TTimeRefreshNotifier>(nullptr);
    return gGlobalRefresh;
}

void SubscribeRefresh(TRootControl* root, zvEvents::TEventHandler* receiver) {
    TRefreshNotifier* notifier = NotifierOf(root);
    notifier->Subscribe(kRefreshEvent, receiver);
    // Update looks the event up in the list, so it has to follow the registration.
    notifier->Update();
}

bool UnsubscribeRefresh(TRootControl* root, zvEvents::TEventHandler* receiver) {
    TRefreshNotifier* notifier = NotifierOf(root);
    if (!notifier->Unsubscribe(kRefreshEvent, receiver))
        return false;
    notifier->Update();
    return true;
}

// Deferred freeing.

void TFrameControl::FreeInstance() {
    // Only the pointer is queued here; Dispose has its own work, and the memory goes in
    // FinalFreeInstance.
    DeferredFrees().push_back(this);
}

void TFrameControl::FinalFreeInstance() {
    delete this;
}

// A release may free further controls (an owner held by its child): the flush goes on until the
// list stays empty.
void FlushDeferredFrees() {
    std::vector<TFrameControl*>& list = DeferredFrees();
    while (!list.empty()) {
        // Taking the whole list leaves an empty one behind, so a control freed during the loop is
        // appended there and cannot invalidate the iteration over the batch.
        std::vector<TFrameControl*> batch = std::exchange(list, {});
        for (TFrameControl* control : batch)
            control->FinalFreeInstance();
    }
}

size_t DeferredFreeCount() {
    return DeferredFrees().size();
}

// Construction and tree.

void TFrameControl::Create(TDrawFrame* frame) {
    ZV_ASSERT(frame);
    ZV_ASSERT(!frame->Handler());
    // Copied once, so a later change of the default affects only controls created after it.
    WheelEnabled = DefaultWheelEnabled;
    SetFrame(frame);
}

void TFrameControl::Dispose() {
    bool failed = false;
    try {
        // Fired first, while the children, the frame and the tag list still exist for the
        // receivers to use.
        FireTag(ftDestroying, nullptr);
        FreeChildControls();
        if (TDrawFrame* frame = Frame()) {
            // Detaching before the frame is freed lets SetFrame clear the parent's focus and
            // report the removal through a frame that is still valid. The tag list is freed after
            // this because these steps may still fire tags.
            SetFrame(nullptr);
            Free(frame);
        }
        FreeAndNil(FTags);
    } catch (...) {
        // An exception skips the rest of the block, but the base class still cleans up before the
        // failure is reported.
        failed = true;
    }
    TFrameHandler::Dispose();
    if (failed)
        AssertFailed(ClassName(), __FILE__, __LINE__);
}

// A child that somebody else still holds survives its free: it is detached, so the loop ends.
void TFrameControl::FreeChildControls() {
    // The focused child gives up focus and activity by the normal route before any child is freed.
    SetFocusedChild(nullptr);
    while (TFrameControl* child = FirstChild()) {
        Free(child);
        if (FirstChild() == child)
            child->SetFrame(nullptr);
    }
}

TFrameControl* TFrameControl::ControlOf(TDrawFrame* frame) {
    // A frame may have no handler, or one that is not a control; both give nullptr.
    return frame ? dynamic_cast<TFrameControl*>(frame->Handler()) : nullptr;
}

// Looks at the directly enclosing frame only: when that frame carries no control the result is
// nullptr, even if a control sits further up.
TFrameControl* TFrameControl::GetParentControl() const {
    return Frame() ? ControlOf(Frame()->Parent()) : nullptr;
}

// Unlike GetParentControl, this climbs over frames without a control and keeps the topmost control
// it meets. A control without a frame is its own root.
TFrameControl* TFrameControl::GetRootControl() {
    TFrameControl* root = this;
    for (TDrawFrame* frame = Frame(); frame; frame = frame->Parent())
        if (TFrameControl* control = ControlOf(frame))
            root = control;
    return root;
}

TRootControl* RootControlOf(TFrameControl* control) {
    return control ? dynamic_cast<TRootControl*>(control->GetRootControl()) : nullptr;
}

TFrameControl* TFrameControl::FirstChild() const {
    for (TDrawFrame* f = Frame() ? Frame()->FirstChild() : nullptr; f; f = f->NextSibling())
        if (TFrameControl* control = ControlOf(f))
            return control;
    return nullptr;
}

TFrameControl* TFrameControl::LastChild() const {
    for (TDrawFrame* f = Frame() ? Frame()->LastChild() : nullptr; f; f = f->PrevSibling())
        if (TFrameControl* control = ControlOf(f))
            return control;
    return nullptr;
}

TFrameControl* TFrameControl::NextSibling() {
    for (TDrawFrame* f = Frame() ? Frame()->NextSibling() : nullptr; f; f = f->NextSibling())
        if (TFrameControl* control = ControlOf(f))
            return control;
    return nullptr;
}

TFrameControl* TFrameControl::PrevSibling() const {
    for (TDrawFrame* f = Frame() ? Frame()->PrevSibling() : nullptr; f; f = f->PrevSibling())
        if (TFrameControl* control = ControlOf(f))
            return control;
    return nullptr;
}

void TFrameControl::SetFrame(TDrawFrame* frame) {
    if (frame == Frame())
        return;
    // The parent is found through the current frame, so it must be read before the base class
    // switches frames. The old parent also drops its focus on this control while the two are still
    // connected.
    TFrameControl* oldParent = GetParentControl();
    if (oldParent && oldParent->FFocusedChild == this)
        oldParent->SetFocusedChild(nullptr);
    TFrameHandler::SetFrame(frame);
    // Both notices follow the switch: when the old parent hears of the removal, this control
    // already has its new frame or none.
    if (oldParent)
        oldParent->ChildRemoved(this);
    if (TFrameControl* parent = GetParentControl())
        parent->ChildAdded(this);
}

TDrawFrame* TFrameControl::NewChildFrame() {
    return Frame() ? Frame()->InsertFrameAfter(nullptr) : nullptr;
}

// Geometry.

void TFrameControl::GetPosition(TPoint& point) const {
    point = Frame() ? Frame()->Position() : TPoint{};
}

void TFrameControl::SetPosition(int32_t x, int32_t y) {
    if (Frame())
        Frame()->SetPos(x, y);
}

void TFrameControl::SetPositionPt(TPoint point) {
    SetPosition(point.X, point.Y);
}

void TFrameControl::SetSize(int32_t width, int32_t height) {
    // Constraining comes before the comparison, so a request that is clamped to the present size
    // causes no resize events.
    ConstrainSize(width, height);
    if (width == FWidth && height == FHeight)
        return;
    // BeforeResize invalidates the area of the old size and AfterResize that of the new one, so
    // both shrinking and growing get repainted.
    BeforeResize();
    FWidth = width;
    FHeight = height;
    AfterResize();
}

void TFrameControl::SetSizePt(TPoint size) {
    SetSize(size.X, size.Y);
}

int32_t TFrameControl::SetWidth(int32_t width) {
    // An override of GetHeight can derive the height from the width; the base version keeps the
    // present height. The value returned is the one requested, before ConstrainSize has adjusted
    // it.
    const int32_t height = GetHeight(width);
    SetSize(width, height);
    return height;
}

void TFrameControl::ConstrainSize(int32_t& width, int32_t& height) {
    width = std::max(width, 0);
    height = std::max(height, 0);
}

int32_t TFrameControl::GetWidth() {
    return FWidth;
}

int32_t TFrameControl::GetHeight(int32_t) {
    return FHeight;
}

int32_t TFrameControl::PtInClient(int32_t x, int32_t y) {
    return x >= 0 && x < FWidth && y >= 0 && y < FHeight;
}

// Each level adds its own position and hands the sum to its parent. The point (3, 4) of a control
// at (10, 20) in a root at (100, 100) becomes (13, 24) and then (113, 124).
void TFrameControl::ClientToRoot(int32_t x, int32_t y, TPoint& point) {
    TPoint position;
    GetPosition(position);
    if (TFrameControl* parent = GetParentControl())
        parent->ClientToRoot(x + position.X, y + position.Y, point);
    else
        point = {position.X + x, position.Y + y};
}

// Painting.

void TFrameControl::Invalidate(const TRect& rect) {
    // A count of zero means that FDirtyRect is left over from an earlier paint and must be
    // replaced, not extended. After that the rectangles are merged: {0, 0, 10, 10} and {20, 5, 30,
    // 15} give {0, 0, 30, 15}. Empty rectangles never enlarge the result.
    if (FDirtyCount == 0)
        FDirtyRect = rect;
    else if (IsRectEmpty(FDirtyRect))
        FDirtyRect = IsRectEmpty(rect) ? kNothing : rect;
    else if (!IsRectEmpty(rect))
        FDirtyRect = UnionOf(FDirtyRect, rect);
    ++FDirtyCount;
    if (Frame())
        Frame()->HandlerInvalidated();
}

void TFrameControl::InvalidateAll() {
    Invalidate({0, 0, FWidth, FHeight});
}

void TFrameControl::TakeInvalidRect(TRect& rect) {
    rect = FDirtyRect;
    // Resetting the count is enough, since the next Invalidate then overwrites the rectangle.
    FDirtyCount = 0;
}

// Enabled state.

bool TFrameControl::IsVisible() const {
    return Frame() && Frame()->Visible();
}

// An explicit mode ends the search, so kEnabledOn holds even below a disabled parent. Inheriting
// controls ask upwards, and one without a parent counts as enabled.
bool TFrameControl::IsEnabled() const {
    if (FEnabledMode == kEnabledOn)
        return true;
    if (FEnabledMode == kEnabledOff)
        return false;
    const TFrameControl* parent = GetParentControl();
    return !parent || parent->IsEnabled();
}

void TFrameControl::SetEnabled(bool enabled) {
    // Enabling returns to inheritance, not to kEnabledOn, so the control stays disabled for as
    // long as its parent is.
    SetEnabledMode(enabled ? kEnabledInherit : kEnabledOff);
}

void TFrameControl::SetEnabledMode(uint8_t mode) {
    if (mode == FEnabledMode)
        return;
    // Only the effective state counts: going from inherit to on below an enabled parent changes
    // the mode but reports nothing.
    const bool before = IsEnabled();
    FEnabledMode = mode;
    if (IsEnabled() != before)
        EnabledChanged();
}

void TFrameControl::EnabledChanged() {
    FireTag(ftEnabledChanged, nullptr);
    for (TFrameControl* child = FirstChild(); child; child = child->NextSibling())
        if (child->FEnabledMode == kEnabledInherit)
            child->EnabledChanged();
}

// Tags.

TEventsWithTags* TFrameControl::GetTags() {
    if (!FTags)
        FTags = New<TEventsWithTags>(this, 16);
    return FTags;
}

void TFrameControl::FireTag(int32_t tag, TRefObject* data) {
    // Does not create the list, so a control whose tags were never asked for fires into nothing.
    if (FTags)
        FTags->Fire(tag, data);
}

TList* TFrameControl::GetAttachments() {
    return GetTags()->GetAttachments();
}

void TFrameControl::HandleEvent(TRefObject*, int32_t tag, TRefObject*) {
    // The tick arrives here from the notifier's list and RefreshTick passes it on as ftRefreshTick
    // in the control's own list. Both numbers are 2, but they belong to different lists.
    if (tag == kRefreshEvent)
        RefreshTick();
}

void TFrameControl::BeforeMove() {
    FireTag(ftBeforeMove, nullptr);
}
void TFrameControl::AfterMove() {
    FireTag(ftAfterMove, nullptr);
}
int32_t TFrameControl::HitTest(zvDrawFrames::TMouseData* mouse) {
    // Reporting a miss keeps wheel events from hitting a control that does not take them.
    if (mouse->Kind == zvDrawFrames::kMouseWheel && !WheelEnabled)
        return 0;
    return PtInClient(mouse->LocalX, mouse->LocalY);
}
void TFrameControl::MouseEvent(zvDrawFrames::TMouseData* mouse) {
    FireTag(ftMouseEvent, mouse);
}
void TFrameControl::MouseLeave() {
    FireTag(ftMouseLeave, nullptr);
}
bool TFrameControl::GetTabStop() {
    return FTabStop;
}
void TFrameControl::SetTabStop(bool tabStop) {
    FTabStop = tabStop;
}
uint32_t TFrameControl::GetFocusKeys() {
    return FocusKeyBit(kFocusByTab) | FocusKeyBit(kFocusByArrows);
}
void TFrameControl::BeforeFocusChange() {
    FireTag(ftBeforeFocusChange, nullptr);
}
void TFrameControl::AfterFocusChange() {
    FireTag(ftAfterFocusChange, nullptr);
}
void TFrameControl::ChildAdded(TFrameControl* child) {
    FireTag(ftChildAdded, child);
}
void TFrameControl::ChildRemoved(TFrameControl* child) {
    FireTag(ftChildRemoved, child);
}
void TFrameControl::BeforeResize() {
    InvalidateAll();
    FireTag(ftBeforeResize, nullptr);
}
void TFrameControl::AfterResize() {
    InvalidateAll();
    FireTag(ftAfterResize, nullptr);
}
void TFrameControl::SpareNotify() {
    FireTag(ftSpareNotify, nullptr);
}
void TFrameControl::ActiveChanged() {
    FireTag(ftActiveChanged, nullptr);
}
void TFrameControl::FocusChanged(bool focused) {
    FireTag(focused ? ftGotFocus : ftLostFocus, nullptr);
}
void TFrameControl::KeyPreview(TKeyboardData* key) {
    FireTag(ftKeyPreview, key);
}
void TFrameControl::Key(TKeyboardData* key) {
    FireTag(ftKey, key);
}
void TFrameControl::Changed(TRefObject* data) {
    FireTag(ftChanged, data);
}
void TFrameControl::Click() {
    FireTag(ftClick, nullptr);
}
void TFrameControl::RefreshTick() {
    FireTag(ftRefreshTick, nullptr);
}

// Refresh.

void TFrameControl::StartRefresh() {
    SubscribeRefresh(RootControlOf(this), this);
}

void TFrameControl::StopRefresh() {
    // The root is looked up anew, so this must run under the same root as StartRefresh to find the
    // registration.
    UnsubscribeRefresh(RootControlOf(this), this);
}

// Focus.

void TFrameControl::SetFocusedChild(TFrameControl* child) {
    // Only a direct child can be focused; any other control is ignored without an event.
    if (child == FFocusedChild || (child && child->GetParentControl() != this))
        return;
    BeforeFocusChange();
    try {
        // The field is cleared before the old child is told, so its handlers already see a parent
        // without a focused child.
        if (TFrameControl* old = std::exchange(FFocusedChild, nullptr))
            old->SetFocused(false);
        if (child) {
            FFocusedChild = child;
            child->SetFocused(true);
        }
    } catch (...) {
        // Every BeforeFocusChange gets its AfterFocusChange, even when a handler throws.
        AfterFocusChange();
        throw;
    }
    AfterFocusChange();
}

void TFrameControl::SetFocused(bool focused) {
    FocusChanged(focused);
    if (focused) {
        TFrameControl* parent = GetParentControl();
        // Gaining focus activates a control only below an active parent, so in an inactive tree
        // the focus is merely remembered until SetActive comes down the chain.
        if (parent && parent->FActive && !FActive)
            SetActive(true);
    } else if (FActive) {
        SetActive(false);
    }
}

void TFrameControl::SetActive(bool active) {
    if (active == FActive)
        return;
    // The flag is set before the notice and the descent, so handlers see the new state and a
    // repeated call returns at once.
    FActive = active;
    ActiveChanged();
    if (FFocusedChild && FFocusedChild->FActive != active)
        FFocusedChild->SetActive(active);
}

// Climbs to the top, making each control the focused child of its parent, and activates the
// topmost one, from where SetActive runs back down the chain. An ancestor that is already active
// ends the climb early, because SetFocused has then activated the new branch.
void TFrameControl::SetFocus() {
    if (FActive)
        return;
    if (TFrameControl* parent = GetParentControl()) {
        if (parent->FFocusedChild != this)
            parent->SetFocusedChild(this);
        parent->SetFocus();
    } else {
        SetActive(true);
    }
}

// Input.

void TFrameControl::DispatchKey(TKeyboardData* key) {
    // The recursion reaches the deepest control first, and only that one gets KeyPreview. Key then
    // runs while the calls return, each level testing Handled, so a preview that handles the key
    // suppresses every Key call.
    if (FFocusedChild)
        FFocusedChild->DispatchKey(key);
    else
        KeyPreview(key);
    if (!key->Handled)
        Key(key);
}

void TFrameControl::SendMouseEvent(zvDrawFrames::TMouseData* mouse) {
    if (!Frame())
        return;
    // The caller goes on using the same record, so its local position is put back afterwards, also
    // when the handler throws.
    const int32_t oldX = mouse->LocalX;
    const int32_t oldY = mouse->LocalY;
    TPoint local;
    AbsoluteToClient(Frame(), {mouse->AbsX, mouse->AbsY}, local);
    mouse->LocalX = local.X;
    mouse->LocalY = local.Y;
    try {
        MouseEvent(mouse);
    } catch (...) {
        mouse->LocalX = oldX;
        mouse->LocalY = oldY;
        throw;
    }
    mouse->LocalX = oldX;
    mouse->LocalY = oldY;
}

void TFrameControl::PassMouseToParent(zvDrawFrames::TMouseData* mouse) {
    if (TFrameControl* parent = GetParentControl())
        parent->SendMouseEvent(mouse);
}

TFrameControl* TFrameControl::ControlAtPoint(int32_t x, int32_t y, bool& inside, TPoint& local) {
    if (!Frame() || (Frame()->Clipping() && !PointInRect(Frame()->ClipRect(), x, y)))
        return nullptr;
    // Children are tried before the control itself, with the point moved into their coordinates:
    // (15, 25) becomes (5, 5) for a child at (10, 20). Without clipping, a child is found even
    // where it extends beyond its parent.
    for (TFrameControl* child = LastChild(); child; child = child->PrevSibling()) {
        TPoint position;
        child->GetPosition(position);
        if (TFrameControl* hit = child->ControlAtPoint(x - position.X, y - position.Y, inside, local))
            return hit;
    }
    inside = PtInClient(x, y) != 0;
    if (!inside)
        return nullptr;
    local = {x, y};
    return this;
}

void TFrameControl::UpdateHover() {
    TFrameControl* root = GetRootControl();
    if (root != this)
        root->UpdateHover();
}

// Fonts and styles.

void TFrameControl::GetFont(TFontParams& font) {
    if (TFrameControl* parent = GetParentControl())
        parent->GetFont(font);
    else
        font = ControlStyles ? ControlStyles->DefaultFont : TFontParams{};
}

void TFrameControl::ParentFontChanged(bool&) {}

TControlStyles* TFrameControl::GetStyles() {
    TFrameControl* parent = GetParentControl();
    return parent ? parent->GetStyles() : ControlStyles;
}

void TFrameControl::FontChanged() {
    // An override of ParentFontChanged can clear the flag to keep the notice from its subtree.
    bool passOn = true;
    ParentFontChanged(passOn);
    if (passOn)
        NotifyChildrenFontChanged();
}

void TFrameControl::NotifyChildrenFontChanged() {
    for (TFrameControl* child = FirstChild(); child; child = child->NextSibling())
        child->FontChanged();
}

// Root control.

void TRootControl::Create(TDrawFrame* frame) {
    TFrameControl::Create(frame);
    FRefreshNotifier = CreateRefreshNotifier();
    // Checked after the base Create, because the parent can only be found once the frame is
    // attached.
    ZV_ASSERT(!GetParentControl());
}

void TRootControl::Dispose() {
    if (FRefreshNotifier) {
        // The clock stops before the tree comes down, so no tick can reach controls that are being
        // released.
        FRefreshNotifier->Stop();
        FreeAndNil(FRefreshNotifier);
    }
    try {
        TFrameControl::Dispose();
    } catch (...) {
        // A failed clean-up of the tree has written its assertion line; the root goes all the same.
    }
}

TRefreshNotifier* TRootControl::CreateRefreshNotifier() {
    return New<TTimeRefreshNotifier>(this);
}

void TRootControl::RefreshDone() {}

void TRootControl::UpdateHover() {}

bool TRootControl::IsActive() {
    return Active();
}

void TRootControl::Key(TKeyboardData* key) {
    // The tag receivers get the key first and can keep it from moving the focus by setting
    // Handled.
    TFrameControl::Key(key);
    if (key->Handled)
        return;
    // Tab is taken as a character, with no shift state other than Shift: a Shift value of 0 or 2
    // passes, 4 does not. The arrows are key-down events, and the range 37 to 40 also covers the
    // right arrow, 39.
    const bool tab = key->Kind == 2 && key->Key == kTabChar && (key->Shift & ~kShiftBit) == 0;
    const bool arrow = key->Kind == 1 && key->Key >= kVkLeft && key->Key <= kVkDown;
    if (!tab && !arrow)
        return;
    // Must be set before MoveFocus, since CanFocus tests each candidate's focus keys against it.
    FFocusMoveKind = tab ? kFocusByTab : kFocusByArrows;
    MoveFocus((tab && key->Shift == kShiftBit) || key->Key == kVkLeft || key->Key == kVkUp);
    key->Handled = true;
}

bool TRootControl::CanFocus(TFrameControl* control) {
    return control->GetTabStop() && (control->GetFocusKeys() & FocusKeyBit(FFocusMoveKind)) && control->IsEnabled() &&
           control->IsVisible();
}

namespace {

// Pre-order over the controls of a tree, skipping invisible frames with their subtrees; the visit
// answers true to end the walk.
bool WalkControls(TFrameControl* control, const std::function<bool(TFrameControl*)>& visit) {
    if (!control->IsVisible())
        return false;
    if (visit(control))
        return true;
    for (TFrameControl* child = control->FirstChild(); child; child = child->NextSibling())
        if (WalkControls(child, visit))
            return true;
    return false;
}

} // namespace

// Backwards: the last focusable control before the current one, else the last of the tree.
// Forwards: the first focusable control after the current one, else the first of the tree.
TFrameControl* TRootControl::FindNextFocus(TFrameControl* start, bool backwards) {
    // The search begins at the end of the focus chain, the control that really has the focus.
    TFrameControl* current = start;
    while (current->FocusedChild())
        current = current->FocusedChild();
    TFrameControl* result = nullptr;
    bool passedCurrent = false;
    WalkControls(this, [&](TFrameControl* control) {
        // With A, B, C in walk order, going backwards from B stops here with A. From A nothing has
        // been found yet, so the walk runs on and ends with C, which is the wrap-around.
        if (control == current) {
            passedCurrent = true;
            return backwards && result != nullptr;
        }
        if (!CanFocus(control))
            return false;
        if (backwards) {
            result = control;
            return false;
        }
        if (!passedCurrent)
            return false;
        result = control;
        return true;
    });
    // Going forwards from the last control finds nothing in the first walk, so a second one takes
    // the first focusable control. This may be the current one if it is the only candidate.
    if (!result && !backwards)
        WalkControls(this, [&](TFrameControl* control) {
            if (CanFocus(control))
                result = control;
            return result != nullptr;
        });
    return result;
}

void TRootControl::MoveFocus(bool backwards) {
    if (TFrameControl* found = FindNextFocus(this, backwards)) {
        // Ends the focus chain at the found control, so that keys go to it and not to a descendant
        // focused earlier. When it is an active ancestor of the old focus, SetFocus returns at
        // once and this line alone moves the focus.
        found->SetFocusedChild(nullptr);
        found->SetFocus();
    }
}

TFrameControl* TRootControl::ControlAtPos(int32_t x, int32_t y, bool& inside, TPoint& local) {
    if (Width() <= 0 || Height() <= 0)
        return nullptr;
    TPoint origin;
    // The root's client origin in outer coordinates is subtracted: with a root at (100, 50), the
    // point (110, 55) becomes (10, 5). Points outside the root's size are refused before any child
    // is asked.
    ClientToRoot(0, 0, origin);
    x -= origin.X;
    y -= origin.Y;
    if (!PointInRect({0, 0, Width(), Height()}, x, y))
        return nullptr;
    return ControlAtPoint(x, y, inside, local);
}

// Brushes and control styles.

void TFrameBrush::Fill(TDrawSurface* surface, const TRect& rect) {
    FillClipped(surface, rect, rect);
}

void TControlStyles::Create(TFrameBrush* brush) {
    FBrush = brush;
}

void TControlStyles::Dispose() {
    FreeAndNil(FBrush);
    FreeAndNil(PatternImage);
    if (FThemeList) {
        FThemeList->ClearAndFree();
        FreeAndNil(FThemeList);
    }
    TRefObject::Dispose();
}

void TControlStyles::Assign(TControlStyles* source) {
    TextFont = source->TextFont;
    SelectionFont = source->SelectionFont;
    DefaultFont = source->DefaultFont;
    WindowColor = source->WindowColor;
    BorderColor = source->BorderColor;
    InfoColor = source->InfoColor;
    SelectionColor = source->SelectionColor;
    FaceColor = source->FaceColor;
    FrameColor = source->FrameColor;
    LightColor = source->LightColor;
    HighlightColor = source->HighlightColor;
    ShadowColor = source->ShadowColor;
    DarkShadowColor = source->DarkShadowColor;
    // The reference is added before the old brush is released, so the brush survives when both
    // styles already share it.
    if (source->FBrush)
        source->FBrush->AddRef();
    Free(std::exchange(FBrush, source->FBrush));
    // The clone is made before the old pattern is freed, so assigning styles to themselves also
    // works.
    Free(std::exchange(PatternImage, source->PatternImage ? source->PatternImage->Clone() : nullptr));
}

TList* TControlStyles::GetThemeList() {
    if (!FThemeList)
        FThemeList = New<TList>();
    return FThemeList;
}

void InitFrameControls() {
    ControlStyles = New<TControlStyles>();
}

void DoneFrameControls() {
    // The flush comes first, so that controls released by it still find the notifier and the
    // styles.
    FlushDeferredFrees();
    if (gGlobalRefresh)
        gGlobalRefresh->Stop();
    FreeAndNil(gGlobalRefresh);
    FreeAndNil(ControlStyles);
}
