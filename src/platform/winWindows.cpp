/*
 * Keeps a Win32-style window manager in process memory: window classes, window records, z-order,
 * focus, capture, cursors, update regions, screen-saver state and system colours. One table behind
 * a recursive mutex holds the window state; functions read or change it under the lock and release
 * it before sending messages, because a window procedure may re-enter or destroy the window.
 * Geometry, visibility and show-state changes run through ApplyWindowPos, whose closing message
 * DefWindowProcW turns into WM_MOVE and WM_SIZE. Changes go out to the native side through
 * WindowBackend(), and the Backend... functions bring its reports in. InitWindows records the main
 * thread, and DoneWindows destroys the calling thread's windows before it clears the classes.
 */
#include "base/winError.h"
#include "base/zpDebug.h"
#include "base/zpExceptions.h"
#include "base/zvFileStream.h"
#include "base/zvLog.h"
#include "base/zvUTF8.h"
#include "platform/private/winGdiContext.h"
#include "platform/private/winWindowTable.h"
#include "platform/winBackend.h"
#include "platform/winGdi.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <mutex>
#include <utility>

namespace win {

using namespace detail;

namespace {

// Thickness in pixels of a sizing frame. HitTest also takes it as the height of the resize strip
// above the caption.
constexpr int kFrame = 4;
constexpr int kCaption = 19;
constexpr int kBorder = 1;
constexpr int kDoubleClickDistance = 4;
constexpr int kScrollBarSize = 17; // at 96 dpi
constexpr UINT kDoubleClickTime = 500;

// State shared by the window functions. The mutex is recursive because a function that holds it
// may call another that takes it again, as FindWindowToPaint does with MatchesWindowFilter.
struct TTable {
    std::recursive_mutex Lock;
    std::map<HWND, std::unique_ptr<TWindow>> Windows; // ordered by handle, that is by creation
    // Keyed by CaseKey of the class name. Windows share ownership of their class, so a class stays
    // alive for them even after it leaves this map.
    std::map<WideString, std::shared_ptr<TWindowClass>> Classes;
    // Child windows are not entered here; ChildAtLocked finds them through the window map instead.
    std::vector<HWND> ZOrder; // top-level windows, the topmost group first
    // Raised by 4 before use, so the first window is 0x10004. Handles are not given out twice, so
    // a stale one fails the lookup instead of naming a newer window.
    uintptr_t LastHandle = 0x10000;
    ATOM LastAtom = 0xC000;
    HWND Active = nullptr;
    HWND Focus = nullptr;
    HWND Capture = nullptr;
    HCURSOR Cursor = reinterpret_cast<HCURSOR>(IDC_ARROW); // what a display shows before any window sets one
    DWORD MainThread = 0;
};

// The local static is built on the first call, so the table is ready even when that call comes
// from another static initializer.
TTable& Table() {
    static TTable table;
    return table;
}

using TLock = std::lock_guard<std::recursive_mutex>;

// The false result becomes 0 in functions that return an ATOM or LONG_PTR; functions that return a
// handle use it in a comma expression followed by nullptr.
bool Fail(DWORD error) {
    SetLastError(error);
    return false;
}

// Half-open test: the right and bottom edges are outside, so two adjoining rectangles do not both
// claim a point, and an empty rectangle contains none.
bool Contains(const RECT& rect, POINT point) {
    return point.x >= rect.Left && point.x < rect.Right && point.y >= rect.Top && point.y < rect.Bottom;
}

RECT Offset(RECT rect, int32_t dx, int32_t dy) {
    return {rect.Left + dx, rect.Top + dy, rect.Right + dx, rect.Bottom + dy};
}

// Declared early because ScreenRectLocked and ClientOriginLocked call each other while climbing
// from a child to its top-level window.
POINT ClientOriginLocked(const TWindow& window);

// The client area with its own corner as origin. A 200 by 100 window with sizing frame and caption
// loses 4 pixels left, right and below and 23 above, which leaves 192 by 73. A minimized window
// has an empty client area, and a window smaller than its frame is clamped to zero.
RECT ClientRectLocked(const TWindow& window) {
    const RECT frame = NonClientOf(window.Style);
    const int32_t width = window.Rect.Right - window.Rect.Left - frame.Left - frame.Right;
    const int32_t height = window.Rect.Bottom - window.Rect.Top - frame.Top - frame.Bottom;
    if (window.Style & WS_MINIMIZE)
        return {};
    return {0, 0, std::max(0, width), std::max(0, height)};
}

// Adds the area (client coordinates; nullptr: all of it) to the update region of the window,
// within its client area, and of the visible children that it covers.
void InvalidateLocked(TWindow& record, const RECT* area) {
    const RECT client = ClientRectLocked(record);
    std::vector<RECT> rects = record.Update;
    rects.push_back(area ? *area : client);
    // Clipping comes after the union, so older update parts that lie outside a client area that
    // has shrunk are dropped too.
    record.Update = RegionIntersect(RegionUnion(std::move(rects)), client);
    // Records hold only a link to their parent, so children are found by scanning the whole table.
    // A hidden child is skipped together with its descendants.
    for (auto& [handle, child] : Table().Windows) {
        if (child->Parent != record.Handle || !child->IsChild() || !(child->Style & WS_VISIBLE))
            continue;
        const RECT frame = NonClientOf(child->Style);
        // A child's Rect is relative to the parent's client area, so this is the child's client
        // origin in the same coordinates as the area.
        const POINT origin{child->Rect.Left + frame.Left, child->Rect.Top + frame.Top};
        if (!area) {
            InvalidateLocked(*child, nullptr);
            continue;
        }
        // Cuts the area to the child's outer rectangle and shifts it into the child's client
        // coordinates. The area 0,0 to 100,100 over a child at 50,50 to 150,150 with a 4-pixel
        // frame gives -4,-4 to 46,46; the recursive call then clips away the negative part.
        const RECT inChild{
            std::max(area->Left, child->Rect.Left) - origin.x, std::max(area->Top, child->Rect.Top) - origin.y,
            std::min(area->Right, child->Rect.Right) - origin.x, std::min(area->Bottom, child->Rect.Bottom) - origin.y};
        // Without an overlap the clipped edges cross or meet, and such a rectangle must not enter
        // the child's region.
        if (inChild.Left < inChild.Right && inChild.Top < inChild.Bottom)
            InvalidateLocked(*child, &inChild);
    }
}

// A top-level Rect is already in screen coordinates, while a child's is relative to the parent's
// client area and is shifted by the parent's origin. If the parent is not in the table, the
// child's Rect is returned as it stands.
RECT ScreenRectLocked(const TWindow& window) {
    if (window.IsChild())
        if (TWindow* parent = FindWindowLocked(window.Parent)) {
            POINT origin = ClientOriginLocked(*parent);
            return Offset(window.Rect, origin.x, origin.y);
        }
    return window.Rect;
}

// A top-level window at 100,100 with sizing frame and caption has its client origin at 104,123, so
// its child at 10,10 starts at 114,133 on the screen.
POINT ClientOriginLocked(const TWindow& window) {
    RECT outer = ScreenRectLocked(window);
    RECT frame = NonClientOf(window.Style);
    return {outer.Left + frame.Left, outer.Top + frame.Top};
}

// Keeps topmost windows ahead of normal ones. A topmost window goes to the very front, a normal
// one just behind the last of the leading topmost windows.
void PlaceInZOrderLocked(HWND window, bool topmost) {
    auto& order = Table().ZOrder;
    // Removal comes before the search: it would invalidate the iterator found below, and it keeps
    // the window from being listed twice.
    std::erase(order, window);
    auto firstNormal = std::find_if(order.begin(), order.end(), [](HWND other) {
        TWindow* record = FindWindowLocked(other);
        return !record || !(record->ExStyle & WS_EX_TOPMOST);
    });
    order.insert(topmost ? order.begin() : firstNormal, window);
}

// Tells the backend to look at the window again, but only for windows that belong to the backend's
// thread. It is called without the table lock held by the caller in this code.
void NotifyBackend(HWND window) {
    if (GetWindowThreadProcessId(window) == BackendThread())
        WindowBackend().WindowChanged(window);
}

// Direct relatives only: child windows when children is true, owned top-level windows otherwise.
// The result is a copy, so callers can send messages and destroy windows while walking it.
std::vector<HWND> RelatedWindows(HWND window, bool children) {
    TLock lock(Table().Lock);
    std::vector<HWND> found;
    for (auto& [handle, record] : Table().Windows)
        if (record->Parent == window && record->IsChild() == children)
            found.push_back(handle);
    return found;
}

// The last step of a window's life, which sends no messages. A second call for the same handle
// stops at the lookup, so the backend is told of the destruction once.
void RemoveWindowRecord(HWND window) {
    DWORD thread = 0;
    {
        TLock lock(Table().Lock);
        auto& table = Table();
        auto found = table.Windows.find(window);
        if (found == table.Windows.end())
            return;
        // The thread must be read before the erase frees the record; the queue and backend steps
        // below still need it.
        thread = found->second->Thread;
        found->second->Class->WindowCount--;
        table.Windows.erase(found);
        std::erase(table.ZOrder, window);
        // Cleared silently, so that the active, focus and capture handles do not go on naming a
        // window that has left the table.
        for (HWND* slot : {&table.Active, &table.Focus, &table.Capture})
            if (*slot == window)
                *slot = nullptr;
    }
    ForgetWindowMessages(window, thread);
    DropWindowSurface(window);
    if (thread == BackendThread())
        WindowBackend().WindowDestroyed(window);
}

// The window hears WM_DESTROY first, then its children are destroyed completely, then it hears
// WM_NCDESTROY. A parent's procedure can thus still reach its children in WM_DESTROY, and they are
// gone by WM_NCDESTROY.
void DestroyTree(HWND window) {
    {
        TLock lock(Table().Lock);
        if (TWindow* record = FindWindowLocked(window)) {
            // The mark keeps FindWindowToPaint and TopLevelWindows from returning the window and
            // makes a nested DestroyWindow return at once. Hiding it also stops later invalidation
            // from being recorded.
            record->Destroying = true;
            record->Style &= ~WS_VISIBLE;
        }
    }
    try {
        CallCurrentProc(window, WM_DESTROY, 0, 0);
        for (HWND child : RelatedWindows(window, true))
            DestroyTree(child);
        CallCurrentProc(window, WM_NCDESTROY, 0, 0);
    } catch (...) {
        // An exception from a window procedure still takes this window's record out of the table
        // before it travels on.
        RemoveWindowRecord(window);
        throw;
    }
    RemoveWindowRecord(window);
}

// The window's move, size, visibility and z-order change, announced by WM_WINDOWPOSCHANGING and
// WM_WINDOWPOSCHANGED; a backend report does not call the backend back.
void ApplyWindowPos(WINDOWPOS pos, bool fromBackend) {
    HWND window = pos.hwnd;
    // The procedure receives a pointer to this local copy, so it can change position, size or
    // flags before they are applied below.
    SendMessageW(window, WM_WINDOWPOSCHANGING, 0, LPARAM(&pos));
    {
        TLock lock(Table().Lock);
        // Looked up only after the message, because its handler may have destroyed the window.
        TWindow* record = FindWindowLocked(window);
        if (!record)
            return;
        RECT& rect = record->Rect;
        int32_t width = rect.Right - rect.Left, height = rect.Bottom - rect.Top;
        // The move keeps the old size and the resize then works from the new corner. A window at
        // 10,10 to 110,60 placed at 20,20 with size 200 by 50 first becomes 20,20 to 120,70 and
        // then 20,20 to 220,70.
        if (!(pos.flags & SWP_NOMOVE))
            rect = {pos.x, pos.y, pos.x + width, pos.y + height};
        // Compared with the size taken before the move. An unchanged size adds no update here, and
        // negative sizes become zero.
        if (!(pos.flags & SWP_NOSIZE) && (pos.cx != width || pos.cy != height)) {
            rect.Right = rect.Left + std::max(0, pos.cx);
            rect.Bottom = rect.Top + std::max(0, pos.cy);
            InvalidateLocked(*record, nullptr);
        }
        if (pos.flags & SWP_SHOWWINDOW) {
            // InvalidateAreas records nothing for a hidden window, so on appearing the window
            // needs its whole client area painted.
            if (!(record->Style & WS_VISIBLE))
                InvalidateLocked(*record, nullptr);
            record->Style |= WS_VISIBLE;
        }
        if (pos.flags & SWP_HIDEWINDOW)
            record->Style &= ~WS_VISIBLE;
        // The topmost bit must be settled before PlaceInZOrderLocked reads it below.
        if (pos.hwndInsertAfter == HWND_TOPMOST)
            record->ExStyle |= WS_EX_TOPMOST;
        if (pos.hwndInsertAfter == HWND_NOTOPMOST)
            record->ExStyle &= ~WS_EX_TOPMOST;
        // Follows the rectangle in the normal state only; otherwise a maximized or minimized
        // rectangle would replace the one to restore.
        if (record->ShowCmd == SW_SHOWNORMAL)
            record->NormalRect = rect;
        if (!record->IsChild() && !(pos.flags & SWP_NOZORDER))
            PlaceInZOrderLocked(window, record->ExStyle & WS_EX_TOPMOST);
    }
    // Also covers a plain move. Unlike InvalidateLocked above, InvalidateRect wakes the window's
    // thread, and it takes the lock by itself.
    if (!(pos.flags & SWP_NOREDRAW))
        InvalidateRect(window, nullptr, false);
    // Carries the flags as the WM_WINDOWPOSCHANGING handler left them; AnnounceMoveAndSize decides
    // by them which messages follow.
    SendMessageW(window, WM_WINDOWPOSCHANGED, 0, LPARAM(&pos));
    if (!fromBackend)
        NotifyBackend(window);
}

// The rectangle a window has in a show state: the work area when maximized, the restored
// rectangle when normal, the present one when minimized.
RECT RectForState(const TWindow& window, UINT showCmd) {
    // A maximized child does not take the work area; it falls through and keeps its present
    // rectangle.
    if (showCmd == SW_SHOWMAXIMIZED && !window.IsChild())
        return CurrentDisplay().Primary().WorkArea;
    return showCmd == SW_SHOWNORMAL ? window.NormalRect : window.Rect;
}

// Changes the show state and its style bits, then lets ApplyWindowPos carry out the geometry. The
// visibility argument is SWP_SHOWWINDOW, SWP_HIDEWINDOW, or 0 to leave visibility alone.
void SetShowState(HWND window, UINT showCmd, UINT visibility, bool fromBackend) {
    RECT target;
    {
        TLock lock(Table().Lock);
        TWindow* record = FindWindowLocked(window);
        if (!record)
            return;
        // Saved before the state changes. A normal window at 10,10 to 110,60 that is maximized
        // stores that rectangle here; on the way back the state is still maximized, so it is not
        // overwritten and RectForState returns it.
        if (record->ShowCmd == SW_SHOWNORMAL)
            record->NormalRect = record->Rect;
        target = RectForState(*record, showCmd);
        // Must be set before ApplyWindowPos runs, which would otherwise see the normal state and
        // store the maximized rectangle as the one to restore.
        record->ShowCmd = showCmd;
        record->Style &= ~(WS_MINIMIZE | WS_MAXIMIZE);
        record->Style |= showCmd == SW_SHOWMINIMIZED ? WS_MINIMIZE : showCmd == SW_SHOWMAXIMIZED ? WS_MAXIMIZE : 0;
    }
    // Position and size are always given, while z-order and activation stay out: callers such as
    // ShowWindow activate afterwards.
    ApplyWindowPos({window, nullptr, target.Left, target.Top, target.Right - target.Left, target.Bottom - target.Top,
                    SWP_NOZORDER | SWP_NOACTIVATE | visibility},
                   fromBackend);
}

// What an SW_ command asks for. With State 0, ShowWindow keeps the present state, while
// SetWindowPlacement falls back to the normal one.
struct TShowCommand {
    bool Show;
    bool Activate;
    UINT State; // 0: keep
};

// Splits a command into visibility, activation and state. SW_SHOWMINIMIZED activates the window,
// while SW_MINIMIZE and SW_SHOWMINNOACTIVE do not. An unknown command returns false and leaves out
// untouched.
bool ShowCommandOf(int command, TShowCommand& out) {
    switch (command) {
    case SW_HIDE:
        out = {false, false, 0};
        return true;
    case SW_SHOWNORMAL:
    case SW_RESTORE:
    case SW_SHOWDEFAULT:
        out = {true, true, SW_SHOWNORMAL};
        return true;
    case SW_SHOWNOACTIVATE:
        out = {true, false, SW_SHOWNORMAL};
        return true;
    case SW_SHOW:
        out = {true, true, 0};
        return true;
    case SW_SHOWNA:
        out = {true, false, 0};
        return true;
    case SW_SHOWMINIMIZED:
        out = {true, true, SW_SHOWMINIMIZED};
        return true;
    case SW_MINIMIZE:
    case SW_SHOWMINNOACTIVE:
        out = {true, false, SW_SHOWMINIMIZED};
        return true;
    case SW_SHOWMAXIMIZED:
        out = {true, true, SW_SHOWMAXIMIZED};
        return true;
    default:
        return false;
    }
}

// Default answer to WM_NCHITTEST for a point in screen coordinates. The tests run from the client
// area outwards, and each one relies on those before it having failed.
LRESULT HitTest(HWND window, POINT point) {
    TLock lock(Table().Lock);
    TWindow* record = FindWindowLocked(window);
    if (!record)
        return HTNOWHERE;
    RECT outer = ScreenRectLocked(*record);
    if (!Contains(outer, point))
        return HTNOWHERE;
    RECT frame = NonClientOf(record->Style);
    RECT client = {outer.Left + frame.Left, outer.Top + frame.Top, outer.Right - frame.Right,
                   outer.Bottom - frame.Bottom};
    if (Contains(client, point))
        return HTCLIENT;
    // frame.Left stands for the frame thickness. For a 200 by 100 window at 0,0 with sizing frame
    // and caption, the caption covers x 4 to 195 and y 4 to 22; y 0 to 3 is the top resize edge.
    if (point.y < client.Top && point.y >= outer.Top + frame.Left && point.x >= client.Left && point.x < client.Right)
        return HTCAPTION;
    // Without a sizing frame there is nothing to resize by, so the remaining border pixels answer
    // as caption.
    if (!(record->Style & WS_THICKFRAME))
        return HTCAPTION;
    bool left = point.x < client.Left, right = point.x >= client.Right;
    bool top = point.y < outer.Top + frame.Left, bottom = point.y >= client.Bottom;
    if (top)
        return left ? HTTOPLEFT : right ? HTTOPRIGHT : HTTOP;
    if (bottom)
        return left ? HTBOTTOMLEFT : right ? HTBOTTOMRIGHT : HTBOTTOM;
    // Client area, caption, top and bottom are ruled out here, so the point can only be on the
    // left or right edge.
    return left ? HTLEFT : HTRIGHT;
}

// Finds the deepest visible child under a screen point. Walking the handles backwards lets the
// newest of overlapping siblings win; with no child at the point, the window itself is the answer.
// The caller has already checked that the window contains the point.
HWND ChildAtLocked(HWND window, POINT point) {
    auto& windows = Table().Windows;
    for (auto it = windows.rbegin(); it != windows.rend(); ++it) {
        TWindow& child = *it->second;
        if (child.IsChild() && child.Parent == window && (child.Style & WS_VISIBLE) &&
            Contains(ScreenRectLocked(child), point))
            return ChildAtLocked(child.Handle, point);
    }
    return window;
}

// For handles remembered from earlier, whose window may have been destroyed by a message in
// between. A null or dead handle gets no message and yields 0.
LRESULT SendMessageIfWindow(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    return window && IsWindow(window) ? SendMessageW(window, message, wParam, lParam) : 0;
}

} // namespace

namespace detail {

// Folds only A to Z, so "Edit" and "EDIT" name the same class, while letters outside ASCII must
// match exactly.
WideString CaseKey(const WideString& name) {
    WideString key = name;
    for (char16_t& c : key)
        if (c >= u'A' && c <= u'Z')
            c = char16_t(c + 32);
    return key;
}

// Hold this lock for as long as a record returned by FindWindowLocked is in use.
std::recursive_mutex& TableLock() {
    return Table().Lock;
}

// The caller must hold the table lock. The pointer is good only until the record is removed, so
// look it up again after any message has been sent.
TWindow* FindWindowLocked(HWND window) {
    auto& windows = Table().Windows;
    auto found = windows.find(window);
    return found == windows.end() ? nullptr : found->second.get();
}

// A snapshot that can be read without the lock. It goes stale as soon as the window changes, and
// it is left untouched when the window does not exist.
bool GetWindowCopy(HWND window, TWindow& copy) {
    TLock lock(Table().Lock);
    TWindow* record = FindWindowLocked(window);
    if (record)
        copy = *record;
    return record != nullptr;
}

// Returns the oldest window of the thread that needs painting and passes the filter, skipping
// windows under destruction; nullptr when there is none.
HWND FindWindowToPaint(DWORD thread, HWND filter) {
    TLock lock(Table().Lock);
    for (auto& [handle, record] : Table().Windows)
        if (record->Thread == thread && record->NeedsPaint() && !record->Destroying &&
            MatchesWindowFilter(handle, filter))
            return handle;
    return nullptr;
}

// A null filter accepts any window. Otherwise the climb goes from the window through its parents
// and stops at the first one that is not a child, so an owned window does not match its owner.
bool MatchesWindowFilter(HWND window, HWND filter) {
    TLock lock(Table().Lock);
    for (HWND current = window; filter;) {
        if (current == filter)
            return true;
        TWindow* record = FindWindowLocked(current);
        if (!record || !record->IsChild())
            return false;
        current = record->Parent;
    }
    return true;
}

// Calls the procedure directly instead of through SendMessageW. The procedure is read afresh for
// each message, so a replacement made while handling one message is in force for the next. It runs
// outside the lock; a window that is gone yields 0.
LRESULT CallCurrentProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    WNDPROC procedure;
    {
        TLock lock(Table().Lock);
        TWindow* record = FindWindowLocked(window);
        if (!record)
            return 0;
        procedure = record->Proc;
    }
    return procedure ? CallWindowProcW(procedure, window, message, wParam, lParam)
                     : DefWindowProcW(window, message, wParam, lParam);
}

UINT ClassStyleOf(HWND window) {
    TLock lock(Table().Lock);
    TWindow* record = FindWindowLocked(window);
    return record ? record->Class->Info.style : 0;
}

// Widths of the non-client edges. WS_CAPTION is made of the WS_BORDER and WS_DLGFRAME bits, so the
// full mask is compared: one bit alone gives only a border. WS_CAPTION yields left 1, top 20,
// right 1, bottom 1; with WS_THICKFRAME it is 4, 23, 4, 4.
RECT NonClientOf(DWORD style) {
    int frame = (style & WS_THICKFRAME) ? kFrame : (style & (WS_BORDER | WS_DLGFRAME)) ? kBorder : 0;
    int caption = (style & WS_CAPTION) == WS_CAPTION ? kCaption : 0;
    return {frame, frame + caption, frame, frame};
}

// Removes a thread's windows without calling their procedures, so no WM_DESTROY is sent. The
// handles are gathered first because each removal erases from the map being walked.
void DropThreadWindows(DWORD thread) {
    std::vector<HWND> windows;
    {
        TLock lock(Table().Lock);
        for (auto& [handle, record] : Table().Windows)
            if (record->Thread == thread)
                windows.push_back(handle);
    }
    for (HWND window : windows)
        RemoveWindowRecord(window);
}

} // namespace detail

DWORD GetCurrentThreadId() {
    return DWORD(CurrentThreadId());
}

// Zero until InitWindows has stored the id of the thread that called it.
DWORD MainThreadID() {
    return Table().MainThread;
}

// A non-null instance, which makes LoadCursorW treat an id as the program's own resource and not
// as a system cursor.
HINSTANCE ProgramInstance() {
    return reinterpret_cast<HINSTANCE>(uintptr_t(0x400000));
}

ATOM RegisterClassW(const WNDCLASSW& windowClass) {
    if (windowClass.lpszClassName.empty())
        return Fail(ERROR_INVALID_PARAMETER);
    TLock lock(Table().Lock);
    // A new name gets an empty slot here, so a filled slot means that the name is taken. The
    // empty-name check above comes first and keeps such a name from leaving a slot behind.
    auto& slot = Table().Classes[CaseKey(windowClass.lpszClassName)];
    if (slot)
        return Fail(ERROR_CLASS_ALREADY_EXISTS);
    slot = std::make_shared<TWindowClass>();
    slot->Info = windowClass;
    slot->Atom = ++Table().LastAtom;
    return slot->Atom;
}

bool UnregisterClassW(const WideString& className, HINSTANCE) {
    TLock lock(Table().Lock);
    auto& classes = Table().Classes;
    auto found = classes.find(CaseKey(className));
    if (found == classes.end())
        return Fail(ERROR_CLASS_DOES_NOT_EXIST);
    // CreateWindowExW raises the count and RemoveWindowRecord lowers it, so a class can go only
    // when its last window has left the table.
    if (found->second->WindowCount > 0)
        return Fail(ERROR_CLASS_HAS_WINDOWS);
    classes.erase(found);
    return true;
}

bool GetClassInfoW(HINSTANCE, const WideString& className, WNDCLASSW& windowClass) {
    TLock lock(Table().Lock);
    auto& classes = Table().Classes;
    auto found = classes.find(CaseKey(className));
    if (found == classes.end())
        return Fail(ERROR_CLASS_DOES_NOT_EXIST);
    windowClass = found->second->Info;
    return true;
}

// Enters a hidden record first, so that the procedure can already use the handle in WM_NCCREATE
// and WM_CREATE, and shows the window only after both have succeeded. Returns nullptr when a check
// fails, the procedure refuses, or the window is destroyed on the way.
HWND CreateWindowExW(DWORD exStyle, const WideString& className, const WideString& windowName, DWORD style, int32_t x,
                     int32_t y, int32_t width, int32_t height, HWND parent, HINSTANCE instance, void* param) {
    HWND window;
    {
        TLock lock(Table().Lock);
        auto& table = Table();
        auto found = table.Classes.find(CaseKey(className));
        if (found == table.Classes.end())
            return Fail(ERROR_CANNOT_FIND_WND_CLASS), nullptr;
        if (parent && !FindWindowLocked(parent))
            return Fail(ERROR_INVALID_WINDOW_HANDLE), nullptr;
        if ((style & WS_CHILD) && !parent)
            return Fail(ERROR_INVALID_PARAMETER), nullptr;
        // CW_USEDEFAULT in x or in width replaces all four values. A work area of 1920 by 1040 at
        // 0,0 gives a window at 32,32 of 1440 by 780.
        if (x == CW_USEDEFAULT || width == CW_USEDEFAULT) {
            const RECT work = CurrentDisplay().Primary().WorkArea;
            x = work.Left + 32, y = work.Top + 32;
            width = (work.Right - work.Left) * 3 / 4, height = (work.Bottom - work.Top) * 3 / 4;
        }
        auto record = std::make_unique<TWindow>();
        window = reinterpret_cast<HWND>(table.LastHandle += 4);
        record->Handle = window;
        record->Class = found->second;
        record->Proc = found->second->Info.lpfnWndProc;
        // The visible bit is held back so that nothing is painted before the window is ready;
        // ShowWindow sets it at the end.
        record->Style = style & ~WS_VISIBLE;
        record->ExStyle = exStyle;
        record->Parent = parent;
        record->Rect = {x, y, x + std::max(0, width), y + std::max(0, height)};
        record->NormalRect = record->Rect;
        // The state is only noted here and the rectangle stays as given. The closing ShowWindow
        // with SW_SHOW keeps the state, and that is when a maximized top-level window takes the
        // work area.
        record->ShowCmd = (style & WS_MINIMIZE)   ? SW_SHOWMINIMIZED
                          : (style & WS_MAXIMIZE) ? SW_SHOWMAXIMIZED
                                                  : SW_SHOWNORMAL;
        record->Thread = GetCurrentThreadId();
        found->second->WindowCount++;
        table.Windows.emplace(window, std::move(record));
        if (!(style & WS_CHILD))
            PlaceInZOrderLocked(window, exStyle & WS_EX_TOPMOST);
    }
    CurrentQueue();
    // Lives on this stack and is valid for the two creation messages only. It carries the
    // requested style, including the WS_VISIBLE bit that the record does not have yet.
    CREATESTRUCTW create{param, instance, parent, height, width, y, x, style, windowName, className, exStyle};
    // Tells the exception handler how far creation got: after an accepted WM_NCCREATE the full
    // DestroyWindow is due, before it only the record has to go.
    bool created = false;
    try {
        created = CallCurrentProc(window, WM_NCCREATE, 0, LPARAM(&create)) != 0;
        // A refused WM_NCCREATE is answered with WM_NCDESTROY alone, whereas -1 from WM_CREATE
        // goes through DestroyWindow and so brings WM_DESTROY too.
        if (!created) {
            CallCurrentProc(window, WM_NCDESTROY, 0, 0);
            RemoveWindowRecord(window);
            return nullptr;
        }
        if (CallCurrentProc(window, WM_CREATE, 0, LPARAM(&create)) == -1) {
            DestroyWindow(window);
            return nullptr;
        }
    } catch (...) {
        if (created)
            DestroyWindow(window);
        else
            RemoveWindowRecord(window);
        throw;
    }
    NotifyBackend(window);
    // A handler may have destroyed the window during creation, and showing it sends further
    // messages, so the handle is checked both before and after.
    if ((style & WS_VISIBLE) && IsWindow(window))
        ShowWindow(window, SW_SHOW);
    return IsWindow(window) ? window : nullptr;
}

// Only the thread that created the window may destroy it. A call for a window already being
// destroyed, for example from its own WM_DESTROY handler, reports success and does nothing.
bool DestroyWindow(HWND window) {
    TWindow copy;
    if (!GetWindowCopy(window, copy))
        return Fail(ERROR_INVALID_WINDOW_HANDLE);
    if (copy.Thread != GetCurrentThreadId())
        return Fail(ERROR_ACCESS_DENIED);
    if (copy.Destroying)
        return true;
    {
        // Marked before any message goes out, because the steps below run window procedures that
        // may call DestroyWindow again.
        TLock lock(Table().Lock);
        FindWindowLocked(window)->Destroying = true;
    }
    // Owned windows go first, while their owner still exists.
    for (HWND owned : RelatedWindows(window, false))
        DestroyWindow(owned);
    // Capture and activation are given up while the window can still receive WM_CAPTURECHANGED and
    // WM_ACTIVATE. Deactivating without a successor also clears the focus.
    if (GetCapture() == window)
        ReleaseCapture();
    if (GetActiveWindow() == window)
        SetActiveWindow(nullptr);
    DestroyTree(window);
    return true;
}

bool IsWindow(HWND window) {
    TLock lock(Table().Lock);
    return FindWindowLocked(window) != nullptr;
}

DWORD GetWindowThreadProcessId(HWND window) {
    TLock lock(Table().Lock);
    TWindow* record = FindWindowLocked(window);
    return record ? record->Thread : 0;
}

// Returns whether the window was visible before, not whether the call succeeded.
bool ShowWindow(HWND window, int command) {
    TWindow copy;
    if (!GetWindowCopy(window, copy))
        return Fail(ERROR_INVALID_WINDOW_HANDLE);
    TShowCommand show;
    if (!ShowCommandOf(command, show))
        return Fail(ERROR_INVALID_PARAMETER);
    bool wasVisible = copy.Style & WS_VISIBLE;
    if (show.Show != wasVisible)
        SendMessageW(window, WM_SHOWWINDOW, show.Show, 0);
    // A command without a state of its own keeps the present one, so SW_SHOW on a hidden maximized
    // window brings it back maximized.
    SetShowState(window, show.State ? show.State : copy.ShowCmd, show.Show ? SWP_SHOWWINDOW : SWP_HIDEWINDOW, false);
    // Children are not activated. For a top-level window the command decides, and hiding the
    // active window leaves no window active.
    if (!copy.IsChild()) {
        if (show.Activate)
            SetActiveWindow(window);
        else if (!show.Show && GetActiveWindow() == window)
            SetActiveWindow(nullptr);
    }
    return wasVisible;
}

// Needs the visible bit on the window and on each parent up to the top-level window. An owner's
// visibility does not count.
bool IsWindowVisible(HWND window) {
    TLock lock(Table().Lock);
    for (TWindow* record = FindWindowLocked(window); record; record = FindWindowLocked(record->Parent)) {
        if (!(record->Style & WS_VISIBLE))
            return false;
        if (!record->IsChild())
            return true;
    }
    return false;
}

// GetWindowLongW returns 0 for a missing window, so the answer is then false; the same goes for
// IsZoomed.
bool IsIconic(HWND window) {
    return GetWindowLongW(window, GWL_STYLE) & WS_MINIMIZE;
}

bool IsZoomed(HWND window) {
    return GetWindowLongW(window, GWL_STYLE) & WS_MAXIMIZE;
}

bool SetWindowPos(HWND window, HWND insertAfter, int32_t x, int32_t y, int32_t width, int32_t height, UINT flags) {
    if (!IsWindow(window))
        return Fail(ERROR_INVALID_WINDOW_HANDLE);
    ApplyWindowPos({window, insertAfter, x, y, width, height, flags}, false);
    // Style and visibility are read again, since the position messages may have changed them or
    // destroyed the window. A window that is still hidden is not activated.
    if (!(flags & SWP_NOACTIVATE) && !(GetWindowLongW(window, GWL_STYLE) & WS_CHILD) && IsWindowVisible(window))
        SetActiveWindow(window);
    return true;
}

bool GetWindowPlacement(HWND window, WINDOWPLACEMENT& placement) {
    TWindow copy;
    if (!GetWindowCopy(window, copy))
        return Fail(ERROR_INVALID_WINDOW_HANDLE);
    placement = {};
    placement.showCmd = copy.ShowCmd;
    placement.rcNormalPosition = copy.ShowCmd == SW_SHOWNORMAL ? copy.Rect : copy.NormalRect;
    return true;
}

bool SetWindowPlacement(HWND window, const WINDOWPLACEMENT& placement) {
    TShowCommand show;
    if (!ShowCommandOf(int(placement.showCmd), show))
        return Fail(ERROR_INVALID_PARAMETER);
    bool wasVisible;
    {
        TLock lock(Table().Lock);
        TWindow* record = FindWindowLocked(window);
        if (!record)
            return Fail(ERROR_INVALID_WINDOW_HANDLE);
        // SetShowState copies Rect over NormalRect when the state is normal, which would undo this
        // assignment; the zero state below prevents that.
        record->NormalRect = placement.rcNormalPosition;
        if (record->ShowCmd == SW_SHOWNORMAL)
            record->ShowCmd = 0; // makes the restore below take the new rectangle
        wasVisible = record->Style & WS_VISIBLE;
    }
    if (show.Show != wasVisible)
        SendMessageW(window, WM_SHOWWINDOW, show.Show, 0);
    // Moves and shows the window but does not activate it, whatever the command says.
    SetShowState(window, show.State ? show.State : UINT(SW_SHOWNORMAL), show.Show ? SWP_SHOWWINDOW : SWP_HIDEWINDOW,
                 false);
    return true;
}

bool GetWindowRect(HWND window, RECT& rect) {
    TLock lock(Table().Lock);
    TWindow* record = FindWindowLocked(window);
    if (!record)
        return Fail(ERROR_INVALID_WINDOW_HANDLE);
    rect = ScreenRectLocked(*record);
    return true;
}

bool GetClientRect(HWND window, RECT& rect) {
    TLock lock(Table().Lock);
    TWindow* record = FindWindowLocked(window);
    if (!record)
        return Fail(ERROR_INVALID_WINDOW_HANDLE);
    rect = ClientRectLocked(*record);
    return true;
}

bool ClientToScreen(HWND window, POINT& point) {
    TLock lock(Table().Lock);
    TWindow* record = FindWindowLocked(window);
    if (!record)
        return Fail(ERROR_INVALID_WINDOW_HANDLE);
    POINT origin = ClientOriginLocked(*record);
    point = {point.x + origin.x, point.y + origin.y};
    return true;
}

bool ScreenToClient(HWND window, POINT& point) {
    TLock lock(Table().Lock);
    TWindow* record = FindWindowLocked(window);
    if (!record)
        return Fail(ERROR_INVALID_WINDOW_HANDLE);
    POINT origin = ClientOriginLocked(*record);
    point = {point.x - origin.x, point.y - origin.y};
    return true;
}

// The reverse of ClientRectLocked: a client area of 0,0 to 192,73 with sizing frame and caption
// becomes -4,-23 to 196,77, which is 200 by 100. The extended style has no influence.
bool AdjustWindowRectEx(RECT& rect, DWORD style, DWORD) {
    RECT frame = NonClientOf(style);
    rect = {rect.Left - frame.Left, rect.Top - frame.Top, rect.Right + frame.Right, rect.Bottom + frame.Bottom};
    return true;
}

// For a top-level window this is its owner, if it has one.
HWND GetParent(HWND window) {
    TLock lock(Table().Lock);
    TWindow* record = FindWindowLocked(window);
    return record ? record->Parent : nullptr;
}

// Steps through child windows in order of creation. Because upper_bound needs only the handle's
// value, the walk continues correctly even if childAfter has been destroyed since.
HWND FindWindowExW(HWND parent, HWND childAfter) {
    TLock lock(Table().Lock);
    auto& windows = Table().Windows;
    for (auto it = childAfter ? windows.upper_bound(childAfter) : windows.begin(); it != windows.end(); ++it)
        if (it->second->Parent == parent && it->second->IsChild())
            return it->first;
    return nullptr;
}

// Only the link changes. Style and Rect stay as they are, so a child's position now counts from
// the new parent's client area.
HWND SetParent(HWND window, HWND parent) {
    HWND old;
    {
        TLock lock(Table().Lock);
        TWindow* record = FindWindowLocked(window);
        if (!record || (parent && !FindWindowLocked(parent)))
            return Fail(ERROR_INVALID_WINDOW_HANDLE), nullptr;
        old = record->Parent;
        record->Parent = parent;
    }
    NotifyBackend(window);
    return old;
}

// A result of 0 may be a stored value or a failure, which is why SetWindowLongW asks IsWindow as
// well.
LONG_PTR GetWindowLongW(HWND window, int index) {
    TLock lock(Table().Lock);
    TWindow* record = FindWindowLocked(window);
    if (!record)
        return Fail(ERROR_INVALID_WINDOW_HANDLE);
    switch (index) {
    case GWL_WNDPROC:
        return reinterpret_cast<LONG_PTR>(record->Proc);
    case GWL_HWNDPARENT:
        return reinterpret_cast<LONG_PTR>(record->Parent);
    case GWL_ID:
        return record->Id;
    case GWL_STYLE:
        return record->Style;
    case GWL_EXSTYLE:
        return record->ExStyle;
    case GWL_USERDATA:
        return record->UserData;
    default:
        return Fail(ERROR_INVALID_PARAMETER);
    }
}

LONG_PTR SetWindowLongW(HWND window, int index, LONG_PTR value) {
    LONG_PTR old = GetWindowLongW(window, index);
    if (!IsWindow(window))
        return 0;
    bool style = index == GWL_STYLE || index == GWL_EXSTYLE;
    // The WM_STYLECHANGING handler gets a pointer to this and may alter styleNew; the style cases
    // below store that field and not the value passed in.
    STYLESTRUCT change{DWORD(old), DWORD(value)};
    if (style)
        SendMessageW(window, WM_STYLECHANGING, WPARAM(index), LPARAM(&change));
    {
        TLock lock(Table().Lock);
        TWindow* record = FindWindowLocked(window);
        if (!record)
            return 0;
        switch (index) {
        case GWL_WNDPROC:
            record->Proc = reinterpret_cast<WNDPROC>(value);
            break;
        case GWL_HWNDPARENT:
            record->Parent = reinterpret_cast<HWND>(value);
            break;
        case GWL_ID:
            record->Id = value;
            break;
        case GWL_STYLE:
            record->Style = change.styleNew;
            break;
        case GWL_EXSTYLE:
            record->ExStyle = change.styleNew;
            break;
        case GWL_USERDATA:
            record->UserData = value;
            break;
        default:
            return Fail(ERROR_INVALID_PARAMETER);
        }
    }
    // Style bits determine the frame widths and the show state, so the backend is told as well.
    if (style) {
        SendMessageW(window, WM_STYLECHANGED, WPARAM(index), LPARAM(&change));
        NotifyBackend(window);
    }
    return old;
}

// Counts UTF-16 units, so a character stored as a surrogate pair counts as two.
int GetWindowTextLengthW(HWND window) {
    return int(GetWindowTextW(window).size());
}

// Reads the stored text without sending a message; a missing window gives an empty string.
WideString GetWindowTextW(HWND window) {
    TLock lock(Table().Lock);
    TWindow* record = FindWindowLocked(window);
    return record ? record->Text : WideString();
}

// Goes through WM_SETTEXT, so the window procedure can intercept the text before DefWindowProcW
// stores it.
bool SetWindowTextW(HWND window, const WideString& text) {
    if (!IsWindow(window))
        return Fail(ERROR_INVALID_WINDOW_HANDLE);
    return SendMessageW(window, WM_SETTEXT, 0, LPARAM(&text)) != 0;
}

// A procedure is a record of a function and the object it is called with; without either the
// record or its function, the default handling takes over.
LRESULT CallWindowProcW(WNDPROC procedure, HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (!procedure || !procedure->Code)
        return DefWindowProcW(window, message, wParam, lParam);
    TWndProc call = *procedure; // the procedure may free or rewrite its own record
    return call.Code(call.Object, window, message, wParam, lParam);
}

namespace {

// The true result also serves as the answer to WM_NCCREATE, where a zero would make
// CreateWindowExW give up.
bool SetTextOf(HWND window, const WideString& text) {
    {
        TLock lock(Table().Lock);
        TWindow* record = FindWindowLocked(window);
        if (!record)
            return false;
        record->Text = text;
    }
    NotifyBackend(window);
    return true;
}

void AnnounceMoveAndSize(HWND window, const WINDOWPOS& pos) {
    if (!(pos.flags & SWP_NOMOVE)) {
        RECT rect;
        GetWindowRect(window, rect);
        POINT origin{0, 0};
        ClientToScreen(window, origin);
        // WM_MOVE reports the client origin: on the screen for a top-level window, within the
        // parent's client area for a child.
        if (HWND parent = GetParent(window); parent && (GetWindowLongW(window, GWL_STYLE) & WS_CHILD))
            ScreenToClient(parent, origin);
        SendMessageW(window, WM_MOVE, 0, MAKELPARAM(origin.x, origin.y));
    }
    // Showing or hiding also announces the size, even when SWP_NOSIZE is set. The kinds are those
    // of WM_SIZE: 1 minimized, 2 maximized, 0 otherwise.
    if (!(pos.flags & SWP_NOSIZE) || (pos.flags & (SWP_SHOWWINDOW | SWP_HIDEWINDOW))) {
        RECT client;
        GetClientRect(window, client);
        WPARAM kind = IsIconic(window) ? 1 : IsZoomed(window) ? 2 : 0;
        SendMessageW(window, WM_SIZE, kind, MAKELPARAM(client.Right, client.Bottom));
    }
}

// Fills the client area with the class's background brush; 1 when there is one.
LRESULT EraseWithClassBrush(HWND window, HDC dc) {
    HBRUSH brush = nullptr;
    {
        TLock lock(Table().Lock);
        if (TWindow* record = FindWindowLocked(window))
            brush = record->Class->Info.hbrBackground;
    }
    RECT client;
    if (!brush || !GetClientRect(window, client))
        return 0;
    FillRect(dc, &client, brush);
    return 1;
}

// The class cursor over the client area (none: the cursor stays), the arrow elsewhere.
LRESULT DefaultSetCursor(HWND window, LPARAM lParam) {
    // The low word of WM_SETCURSOR's lParam is the hit-test code.
    bool client = LOWORD(uintptr_t(lParam)) == HTCLIENT;
    HCURSOR cursor = client ? nullptr : LoadCursorW(nullptr, IDC_ARROW);
    if (client) {
        TLock lock(Table().Lock);
        if (TWindow* record = FindWindowLocked(window))
            cursor = record->Class->Info.hCursor;
    }
    if (cursor)
        SetCursor(cursor);
    return client && cursor;
}

// WM_CHANGEUISTATE climbs to the top-level window; when its flags change there, WM_UPDATEUISTATE
// goes down its tree.
LRESULT ChangeUIState(HWND window, WPARAM wParam) {
    HWND parent = nullptr;
    uint16_t before = 0, after = 0;
    {
        TLock lock(Table().Lock);
        TWindow* record = FindWindowLocked(window);
        if (!record)
            return 0;
        if (record->IsChild())
            parent = record->Parent;
        before = record->UIState;
        // The low word selects clear or set and the high word holds the flags. With flags 3 in
        // place, clearing 1 gives 2.
        after = LOWORD(wParam) == UIS_CLEAR ? uint16_t(before & ~HIWORD(wParam)) : uint16_t(before | HIWORD(wParam));
    }
    if (parent)
        return SendMessageW(parent, WM_CHANGEUISTATE, wParam, 0);
    // Nothing is stored here; the handling of WM_UPDATEUISTATE writes the flags into this window
    // and its descendants.
    if (after != before)
        SendMessageW(window, WM_UPDATEUISTATE, wParam, 0);
    return 0;
}

LRESULT UpdateUIState(HWND window, WPARAM wParam) {
    {
        TLock lock(Table().Lock);
        TWindow* record = FindWindowLocked(window);
        if (!record)
            return 0;
        if (LOWORD(wParam) == UIS_CLEAR)
            record->UIState &= uint16_t(~HIWORD(wParam));
        else
            record->UIState |= HIWORD(wParam);
    }
    // Passes the message to direct children only; each child's default handling goes one level
    // further down.
    for (HWND child : RelatedWindows(window, true))
        SendMessageW(child, WM_UPDATEUISTATE, wParam, 0);
    return 0;
}

LRESULT QueryUIState(HWND window) {
    TLock lock(Table().Lock);
    TWindow* record = FindWindowLocked(window);
    return record ? record->UIState : 0;
}

// A child asks its parent; a top-level window activates.
LRESULT DefaultMouseActivate(HWND window, WPARAM topLevel, LPARAM lParam) {
    HWND parent = (GetWindowLongW(window, GWL_STYLE) & WS_CHILD) ? GetParent(window) : nullptr;
    return parent ? SendMessageW(parent, WM_MOUSEACTIVATE, topLevel, lParam) : MA_ACTIVATE;
}

} // namespace

// Much of the visible behaviour hangs on these answers, so a procedure that swallows
// WM_WINDOWPOSCHANGED gets no WM_MOVE or WM_SIZE. Messages not listed yield 0, which for WM_CREATE
// means that creation may go on.
LRESULT DefWindowProcW(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_NCCREATE:
        return SetTextOf(window, reinterpret_cast<const CREATESTRUCTW*>(lParam)->lpszName);
    case WM_SETTEXT:
        return SetTextOf(window, lParam ? *reinterpret_cast<const WideString*>(lParam) : WideString());
    case WM_GETTEXTLENGTH:
        return GetWindowTextLengthW(window);
    case WM_CLOSE:
        DestroyWindow(window);
        return 0;
    case WM_SYSCOMMAND:
        // The low four bits of the command are reserved for the system and are masked off. Closing
        // goes through WM_CLOSE so that the procedure can still decline.
        if ((wParam & 0xFFF0) == SC_CLOSE)
            SendMessageW(window, WM_CLOSE, 0, 0);
        return 0;
    case WM_NCHITTEST:
        return HitTest(window, {GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)});
    case WM_SETCURSOR:
        return DefaultSetCursor(window, lParam);
    case WM_WINDOWPOSCHANGED:
        AnnounceMoveAndSize(window, *reinterpret_cast<const WINDOWPOS*>(lParam));
        return 0;
    // Draws nothing itself, but BeginPaint validates the window; otherwise it would go on asking
    // to be painted.
    case WM_PAINT: {
        PAINTSTRUCT paint;
        BeginPaint(window, paint);
        EndPaint(window, paint);
        return 0;
    }
    case WM_ERASEBKGND:
        return EraseWithClassBrush(window, HDC(wParam));
    case WM_ACTIVATE:
        if (LOWORD(wParam) != WA_INACTIVE)
            SetFocus(window);
        return 0;
    case WM_CANCELMODE:
        if (GetCapture() == window)
            ReleaseCapture();
        return 0;
    case WM_CHANGEUISTATE:
        return ChangeUIState(window, wParam);
    case WM_UPDATEUISTATE:
        return UpdateUIState(window, wParam);
    case WM_QUERYUISTATE:
        return QueryUIState(window);
    case WM_MOUSEACTIVATE:
        return DefaultMouseActivate(window, wParam, lParam);
    default:
        return 0;
    }
}

namespace {

// Adds the rectangles (nullptr: the whole client area) to a visible window's update region and
// wakes its thread.
bool InvalidateAreas(HWND window, const std::vector<RECT>* areas) {
    DWORD thread;
    {
        TLock lock(Table().Lock);
        TWindow* record = FindWindowLocked(window);
        if (!record)
            return Fail(ERROR_INVALID_WINDOW_HANDLE);
        // Succeeds without recording anything, since ApplyWindowPos invalidates the whole client
        // area when the window appears.
        if (!(record->Style & WS_VISIBLE))
            return true;
        if (!areas)
            InvalidateLocked(*record, nullptr);
        else
            for (const RECT& area : *areas)
                InvalidateLocked(*record, &area);
        thread = record->Thread;
    }
    if (auto queue = QueueOf(thread))
        WakeQueue(*queue);
    return true;
}

// Takes the rectangles out of the update region, or empties it for nullptr. Unlike invalidation,
// this does not reach the children.
bool ValidateAreas(HWND window, const std::vector<RECT>* areas) {
    TLock lock(Table().Lock);
    TWindow* record = FindWindowLocked(window);
    if (!record)
        return Fail(ERROR_INVALID_WINDOW_HANDLE);
    record->Update = areas ? RegionSubtract(record->Update, *areas) : std::vector<RECT>{};
    return true;
}

} // namespace

bool InvalidateRect(HWND window, const RECT* rect, bool) {
    // The empty rectangle only fills the vector when rect is null; a null pointer is then passed
    // on and means the whole client area.
    const std::vector<RECT> areas{rect ? *rect : RECT{}};
    return InvalidateAreas(window, rect ? &areas : nullptr);
}

bool InvalidateRgn(HWND window, HRGN region, bool) {
    // A null region stands for the whole client area, while a region without rectangles adds
    // nothing.
    const std::vector<RECT> areas = RegionRects(region);
    return InvalidateAreas(window, region ? &areas : nullptr);
}

bool ValidateRect(HWND window, const RECT* rect) {
    const std::vector<RECT> areas{rect ? *rect : RECT{}};
    return ValidateAreas(window, rect ? &areas : nullptr);
}

bool ValidateRgn(HWND window, HRGN region) {
    const std::vector<RECT> areas = RegionRects(region);
    return ValidateAreas(window, region ? &areas : nullptr);
}

// Copies the update region and leaves it in place. The result tells its shape: no rectangle, one,
// or several; 0 means failure.
int32_t GetUpdateRgn(HWND window, HRGN region, bool) {
    std::vector<RECT> update;
    {
        TLock lock(Table().Lock);
        TWindow* record = FindWindowLocked(window);
        if (!record) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return 0;
        }
        update = record->Update;
    }
    if (!SetRegionRects(region, update))
        return 0;
    return update.empty() ? NULLREGION : update.size() == 1 ? SIMPLEREGION : COMPLEXREGION;
}

std::vector<HWND> detail::TopLevelWindows() {
    TLock lock(Table().Lock);
    std::vector<HWND> found;
    for (auto& [handle, record] : Table().Windows)
        if (!record->IsChild() && !record->Destroying)
            found.push_back(handle);
    return found;
}

// Reads and empties the region under one lock, so anything invalidated afterwards, even while
// painting, starts a new region and is not lost.
std::vector<RECT> detail::TakeUpdateRegion(HWND window) {
    TLock lock(Table().Lock);
    TWindow* record = FindWindowLocked(window);
    return record ? std::exchange(record->Update, {}) : std::vector<RECT>{};
}

// Paints at once instead of waiting for the queue, parent before children. The children are walked
// by handle, which tolerates windows that vanish during a paint.
bool UpdateWindow(HWND window) {
    TWindow copy;
    if (!GetWindowCopy(window, copy))
        return Fail(ERROR_INVALID_WINDOW_HANDLE);
    if (copy.NeedsPaint())
        SendMessageW(window, WM_PAINT, 0, 0);
    for (HWND child = FindWindowExW(window, nullptr); child; child = FindWindowExW(window, child))
        UpdateWindow(child);
    return true;
}

HWND GetActiveWindow() {
    TLock lock(Table().Lock);
    return Table().Active;
}

HWND SetActiveWindow(HWND window) {
    HWND old;
    {
        TLock lock(Table().Lock);
        TWindow* record = FindWindowLocked(window);
        // Only a top-level window or null can be active.
        if (window && (!record || record->IsChild()))
            return Fail(ERROR_INVALID_WINDOW_HANDLE), nullptr;
        old = Table().Active;
        // Repeating the activation changes nothing: no messages and no move in the z-order.
        if (old == window)
            return old;
        // Set before the messages go out, so a handler that calls GetActiveWindow already sees the
        // new window.
        Table().Active = window;
        if (record)
            PlaceInZOrderLocked(window, record->ExStyle & WS_EX_TOPMOST);
    }
    SendMessageIfWindow(old, WM_ACTIVATE, WA_INACTIVE, LPARAM(window));
    // With no successor the focus must be dropped here; otherwise the default WM_ACTIVATE handling
    // sets it on the new window.
    if (!window)
        SetFocus(nullptr);
    SendMessageIfWindow(window, WM_ACTIVATE, WA_ACTIVE, LPARAM(old));
    return old;
}

HWND GetForegroundWindow() {
    return GetActiveWindow();
}

bool SetForegroundWindow(HWND window) {
    SetActiveWindow(window);
    // Asked again afterwards, because the handle may have been rejected or a handler may have
    // activated another window.
    return GetActiveWindow() == window;
}

HWND GetFocus() {
    TLock lock(Table().Lock);
    return Table().Focus;
}

HWND SetFocus(HWND window) {
    HWND old;
    {
        TLock lock(Table().Lock);
        if (window && !FindWindowLocked(window))
            return Fail(ERROR_INVALID_WINDOW_HANDLE), nullptr;
        old = Table().Focus;
        if (old == window)
            return old;
        // Changed before WM_KILLFOCUS and WM_SETFOCUS, so both handlers see the new focus. If the
        // first destroys the new window, the second message is not sent.
        Table().Focus = window;
    }
    SendMessageIfWindow(old, WM_KILLFOCUS, WPARAM(window), 0);
    SendMessageIfWindow(window, WM_SETFOCUS, WPARAM(old), 0);
    return old;
}

HWND GetCapture() {
    TLock lock(Table().Lock);
    return Table().Capture;
}

HWND SetCapture(HWND window) {
    HWND old;
    {
        TLock lock(Table().Lock);
        // Null is refused here as well; capture is given up through ReleaseCapture.
        if (!FindWindowLocked(window))
            return Fail(ERROR_INVALID_WINDOW_HANDLE), nullptr;
        old = std::exchange(Table().Capture, window);
    }
    // Capturing again for the same window sends no WM_CAPTURECHANGED.
    if (old != window)
        SendMessageIfWindow(old, WM_CAPTURECHANGED, 0, LPARAM(window));
    return old;
}

bool ReleaseCapture() {
    HWND old;
    {
        TLock lock(Table().Lock);
        old = std::exchange(Table().Capture, nullptr);
    }
    SendMessageIfWindow(old, WM_CAPTURECHANGED, 0, 0);
    return true;
}

HWND WindowFromPoint(POINT point) {
    return WindowFromPointExcept(point, {});
}

// Goes through the top-level windows from front to back, leaves out those in passed, and descends
// into the first visible hit. Their Rect is already in screen coordinates and can be tested
// directly.
HWND detail::WindowFromPointExcept(POINT point, const std::vector<HWND>& passed) {
    TLock lock(Table().Lock);
    for (HWND window : Table().ZOrder) {
        if (std::find(passed.begin(), passed.end(), window) != passed.end())
            continue;
        TWindow* record = FindWindowLocked(window);
        if (record && (record->Style & WS_VISIBLE) && Contains(record->Rect, point))
            return ChildAtLocked(window, point);
    }
    return nullptr;
}

HCURSOR LoadCursorW(HINSTANCE instance, uintptr_t id) {
    // System cursors are named by their id; the program's own cursor resources get ids of their own.
    return reinterpret_cast<HCURSOR>(instance ? 0x10000 + id : id);
}

HCURSOR LoadCursorW(HINSTANCE, const char16_t*) {
    return nullptr;
}

namespace {

// Made cursors by handle. Their handles count up from far above the ids of system and resource
// cursors, so the kinds never collide and a destroyed handle is not given out again.
std::map<uintptr_t, TCursorPicture>& MadeCursors() {
    static std::map<uintptr_t, TCursorPicture> cursors;
    return cursors;
}

// Handles start at 0x40000001. The table lock guards both the counter and the map.
HCURSOR AddMadeCursor(TCursorPicture picture) {
    static uintptr_t lastHandle = 0x40000000;
    TLock lock(Table().Lock);
    MadeCursors()[++lastHandle] = std::move(picture);
    return reinterpret_cast<HCURSOR>(lastHandle);
}

// Reads a little-endian number by starting at its last byte: 34 12 gives 0x1234. The caller must
// make sure that the bytes are there.
uint32_t ReadLE(const std::vector<uint8_t>& bytes, size_t at, int size) {
    uint32_t value = 0;
    for (int i = size - 1; i >= 0; --i)
        value = (value << 8) | bytes[at + size_t(i)];
    return value;
}

// The first image of a cursor file: directory (6 bytes), first entry (16 bytes: width, height,
// colours, reserved, hot spot x and y, size, offset), then a bitmap header over twice the height
// followed by bottom-up pixels.
bool ParseCursorFile(const std::vector<uint8_t>& bytes, TCursorPicture& picture, std::string& reason) {
    // Directory and first entry together take 22 bytes. Type 2 marks a cursor file, where 1 would
    // be an icon, and the image count must not be zero.
    if (bytes.size() < 22 || ReadLE(bytes, 0, 2) != 0 || ReadLE(bytes, 2, 2) != 2 || ReadLE(bytes, 4, 2) == 0) {
        reason = "not a cursor file";
        return false;
    }
    const uint32_t offset = ReadLE(bytes, 18, 4);
    // The offset is compared first, so the subtraction cannot wrap; 40 bytes is the smallest
    // bitmap header accepted.
    if (offset > bytes.size() || bytes.size() - offset < 40) {
        reason = "the image lies outside the file";
        return false;
    }
    const int32_t width = int32_t(ReadLE(bytes, offset + 4, 4));
    // The header counts the colour rows and the mask rows together, so a 32-pixel cursor states
    // 64.
    const int32_t height = int32_t(ReadLE(bytes, offset + 8, 4)) / 2;
    const uint32_t headerSize = ReadLE(bytes, offset, 4);
    if (headerSize < 40 || ReadLE(bytes, offset + 14, 2) != 32 || ReadLE(bytes, offset + 16, 4) != BI_RGB) {
        reason = "the image has no 32-bit pixels";
        return false;
    }
    if (width <= 0 || height <= 0 || width > 256 || height > 256 ||
        (bytes.size() - offset - headerSize) / 4 < size_t(width) * size_t(height)) {
        reason = "the image size does not match the file";
        return false;
    }
    picture.Width = width;
    picture.Height = height;
    picture.HotSpot = {int32_t(ReadLE(bytes, 10, 2)), int32_t(ReadLE(bytes, 12, 2))};
    picture.Pixels.resize(size_t(width) * size_t(height));
    const size_t pixels = offset + headerSize;
    // Turns the rows over: for a height of 32, row 0 of the picture comes from row 31 of the file.
    // The mask behind the colour rows is not read.
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x)
            picture.Pixels[size_t(y) * size_t(width) + size_t(x)] =
                ReadLE(bytes, pixels + (size_t(height - 1 - y) * size_t(width) + size_t(x)) * 4, 4);
    return true;
}

} // namespace

HCURSOR LoadCursorFromFileW(const char16_t* fileName) {
    const WideString name = fileName ? fileName : u"";
    std::vector<uint8_t> bytes;
    std::string reason;
    // A file that cannot be opened or read becomes a reason for the log, and the caller gets
    // nullptr instead of an exception.
    try {
        TRef<TFileStream> file(New<TFileStream>(name, GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING));
        constexpr int64_t kLargestCursorFile = 1 << 20;
        // At most 1 MiB is read, ample for the largest accepted picture of 256 by 256 pixels with
        // 262144 bytes. The second resize trims the buffer to what was actually read.
        bytes.resize(size_t(std::clamp<int64_t>(file->GetSize(), 0, kLargestCursorFile)));
        bytes.resize(size_t(file->ReadData(bytes.data(), int32_t(bytes.size()))));
    } catch (const Exception& e) {
        reason = e.what();
    }
    TCursorPicture picture;
    if (reason.empty() && ParseCursorFile(bytes, picture, reason))
        return AddMadeCursor(std::move(picture));
    GetLog()->Write(u"Cursor not loaded from " + name + u": " + UTF8ToWide(reason));
    return nullptr;
}

HICON CreateIconIndirect(const ICONINFO* info) {
    TDcPixels source;
    // Pixels are stored as 32-bit values, so a bitmap of another depth is turned down.
    if (!info || !BitmapPixels(info->hbmColor, source) || source.Bits != 32)
        return nullptr;
    TCursorPicture picture;
    picture.Width = source.Width;
    picture.Height = source.Height;
    // An icon has no hot spot of its own and gets its centre, 16,16 for a 32 by 32 picture.
    picture.HotSpot = info->fIcon ? POINT{source.Width / 2, source.Height / 2}
                                  : POINT{int32_t(info->xHotspot), int32_t(info->yHotspot)};
    picture.Pixels.resize(size_t(source.Width) * size_t(source.Height));
    // Copied row by row through Row(y), so the source rows need not lie next to each other in
    // memory.
    for (int32_t y = 0; y < source.Height; ++y)
        std::memcpy(picture.Pixels.data() + size_t(y) * size_t(source.Width), source.Row(y), size_t(source.Width) * 4);
    return reinterpret_cast<HICON>(AddMadeCursor(std::move(picture)));
}

BOOL DestroyCursor(HCURSOR cursor) {
    {
        TLock lock(Table().Lock);
        // Only made cursors are in this map; system and resource cursors have nothing to free and
        // return false.
        if (!MadeCursors().erase(uintptr_t(cursor)))
            return false;
    }
    // If the cursor is in use, the arrow replaces it, so that the current handle does not refer to
    // an erased picture.
    if (GetCursor() == cursor)
        SetCursor(LoadCursorW(nullptr, IDC_ARROW));
    return true;
}

// Hands out a copy, which stays usable after the cursor is destroyed. Returns false for handles
// that were not made here.
bool GetCursorPicture(HCURSOR cursor, TCursorPicture& picture) {
    TLock lock(Table().Lock);
    auto found = MadeCursors().find(uintptr_t(cursor));
    if (found == MadeCursors().end())
        return false;
    picture = found->second;
    return true;
}

HCURSOR SetCursor(HCURSOR cursor) {
    HCURSOR old;
    {
        TLock lock(Table().Lock);
        old = std::exchange(Table().Cursor, cursor);
    }
    // The backend hears only of real changes, and after the lock is released.
    if (old != cursor)
        WindowBackend().CursorChanged(cursor);
    return old;
}

HCURSOR GetCursor() {
    TLock lock(Table().Lock);
    return Table().Cursor;
}

int GetSystemMetrics(int index) {
    switch (index) {
    case SM_CXSCREEN:
    case SM_CYSCREEN: {
        const RECT screen = CurrentDisplay().Primary().Bounds;
        return index == SM_CXSCREEN ? screen.Right - screen.Left : screen.Bottom - screen.Top;
    }
    case SM_CYCAPTION:
        return kCaption;
    case SM_CXBORDER:
    case SM_CYBORDER:
        return kBorder;
    case SM_CXFRAME:
    case SM_CYFRAME:
        return kFrame;
    case SM_CXDOUBLECLK:
    case SM_CYDOUBLECLK:
        return kDoubleClickDistance;
    case SM_CXVSCROLL:
    case SM_CYVSCROLL:
    case SM_CYVTHUMB:
    case SM_CXHSCROLL:
    case SM_CYHSCROLL:
    case SM_CXHTHUMB: {
        const TDisplay display = CurrentDisplay();
        const bool across = index == SM_CXVSCROLL || index == SM_CXHSCROLL || index == SM_CXHTHUMB;
        const int32_t dpi = across ? display.PixelsPerInchX : display.PixelsPerInchY;
        // Scales with the resolution along the measured direction, taking 96 when none is known.
        // At 120 dpi, 21.25 becomes 21; at 144 dpi, 25.5 rounds up to 26.
        return int(std::lround(kScrollBarSize * double(dpi > 0 ? dpi : 96) / 96));
    }
    default:
        return 0;
    }
}

// System brushes are named by their colour index, solid brushes by their colour.
constexpr uintptr_t kSysBrushBase = 0x20000;
constexpr int kSysColorCount = 31;
// Leaves room for all 24-bit colours from 0x1000000 to 0x1FFFFFF, well above the system brushes.
constexpr uintptr_t kSolidBrushBase = 0x1000000;

HBRUSH GetSysColorBrush(int index) {
    return reinterpret_cast<HBRUSH>(kSysBrushBase + uintptr_t(index));
}

// The handle is the colour itself plus the base: 0x0000FF gives 0x10000FF. Nothing is allocated,
// so equal colours share a handle.
HBRUSH CreateSolidBrush(uint32_t color) {
    return reinterpret_cast<HBRUSH>(kSolidBrushBase + (color & 0xFFFFFF));
}

// Decodes the handle ranges above. A system brush is resolved at the time of the call and so
// follows SetSysColors. An unknown handle gives 0xFFFFFFFF, which no 24-bit colour can equal.
uint32_t BrushColor(HBRUSH brush) {
    const uintptr_t value = reinterpret_cast<uintptr_t>(brush);
    if (value >= kSolidBrushBase && value < 2 * kSolidBrushBase)
        return uint32_t(value - kSolidBrushBase);
    if (value < kSysBrushBase || value >= kSysBrushBase + kSysColorCount)
        return 0xFFFFFFFF;
    return GetSysColor(int(value - kSysBrushBase));
}

namespace {

// Guards the three values below, apart from the window table. It is not recursive, so functions
// that take it must not be called while it is held.
std::mutex gSaverLock;
bool gSaverActive = true;
bool gSaverRunning = false;
DWORD gExecutionState = ES_CONTINUOUS;

// The saver may run when it is switched on and no display request stands. gSaverRunning plays no
// part in this.
bool SaverAllowedLocked() {
    return gSaverActive && !(gExecutionState & ES_DISPLAY_REQUIRED);
}

// Under the lock: hands a change of the allowed state to the backend.
void ApplySaverChange(bool wasAllowed) {
    const bool allowed = SaverAllowedLocked();
    // Called with the lock held, so the backend gets the changes in order; its function must not
    // call back into the screen-saver functions here. A backend may leave the function unset.
    if (allowed != wasAllowed && WindowBackend().SetScreenSaverAllowed)
        WindowBackend().SetScreenSaverAllowed(allowed);
}

} // namespace

bool SystemParametersInfoA(UINT action, UINT param, void* value, UINT) {
    if (action == SPI_SETSCREENSAVEACTIVE || action == SPI_SETSCREENSAVERRUNNING) {
        std::lock_guard lock(gSaverLock);
        // Taken before the change, so that ApplySaverChange can tell whether the outcome differs.
        const bool wasAllowed = SaverAllowedLocked();
        (action == SPI_SETSCREENSAVEACTIVE ? gSaverActive : gSaverRunning) = param != 0;
        ApplySaverChange(wasAllowed);
        return true;
    }
    if (action == SPI_GETSCREENSAVEACTIVE && value) {
        std::lock_guard lock(gSaverLock);
        const int32_t active = gSaverActive ? 1 : 0;
        // The answer is written as a 32-bit number; copying bytes makes no demand on the alignment
        // of the caller's buffer.
        std::memcpy(value, &active, sizeof(active));
        return true;
    }
    if (action != SPI_GETWORKAREA || !value)
        return Fail(ERROR_INVALID_PARAMETER);
    const TDisplay display = CurrentDisplay();
    // A display may not know its work area, and the caller is then told so instead of getting a
    // made-up rectangle.
    if (!display.WorkAreaAvailable)
        return Fail(ERROR_NOT_SUPPORTED);
    const RECT work = display.Primary().WorkArea;
    std::memcpy(value, &work, sizeof(work));
    return true;
}

DWORD SetThreadExecutionState(DWORD flags) {
    std::lock_guard lock(gSaverLock);
    const bool wasAllowed = SaverAllowedLocked();
    const DWORD previous = gExecutionState;
    // Flags without ES_CONTINUOUS are not kept. ES_CONTINUOUS with ES_DISPLAY_REQUIRED holds the
    // saver off until a call with ES_CONTINUOUS alone lifts the request.
    if (flags & ES_CONTINUOUS)
        gExecutionState = flags;
    ApplySaverChange(wasAllowed);
    return previous;
}

bool ScreenSaverAllowed() {
    std::lock_guard lock(gSaverLock);
    return SaverAllowedLocked();
}

bool ScreenSaverRunning() {
    std::lock_guard lock(gSaverLock);
    return gSaverRunning;
}

namespace {

std::mutex gColorLock;
// Colours set by SetSysColors, which take precedence over the built-in scheme until ResetSysColors
// clears them.
std::map<int, uint32_t> gChangedColors;

// Values are 0x00BBGGRR, so 0xE1FFFF is full red and green with a little less blue, a pale yellow.
// Indexes not listed are black.
uint32_t SchemeColor(int index) {
    switch (index) {
    case COLOR_WINDOW:
    case COLOR_BTNHIGHLIGHT:
    case COLOR_HIGHLIGHTTEXT:
        return 0xFFFFFF;
    case COLOR_HIGHLIGHT:
        return 0xD77800; // blue, as 0x00BBGGRR
    case COLOR_BTNFACE:
        return 0xF0F0F0;
    case COLOR_BTNSHADOW:
        return 0xA0A0A0;
    case COLOR_GRAYTEXT:
        return 0x6D6D6D;
    case COLOR_3DDKSHADOW:
        return 0x696969;
    case COLOR_3DLIGHT:
        return 0xE3E3E3;
    case COLOR_INFOBK:
        return 0xE1FFFF;
    default:
        return 0;
    }
}

} // namespace

uint32_t GetSysColor(int index) {
    {
        std::lock_guard lock(gColorLock);
        if (auto found = gChangedColors.find(index); found != gChangedColors.end())
            return found->second;
    }
    return SchemeColor(index);
}

bool SetSysColors(int count, const int* indices, const uint32_t* colors) {
    // A count of zero is valid even with null arrays; it changes no colour but still announces.
    if (count < 0 || (count > 0 && (!indices || !colors)))
        return Fail(ERROR_INVALID_PARAMETER);
    {
        std::lock_guard lock(gColorLock);
        for (int i = 0; i < count; ++i)
            gChangedColors[indices[i]] = colors[i] & 0xFFFFFF;
    }
    // Announced after the colour lock is released: a handler will likely call GetSysColor, which
    // takes that same non-recursive lock.
    for (HWND window : TopLevelWindows())
        SendNotifyMessageW(window, WM_SYSCOLORCHANGE, 0, 0);
    return true;
}

// Sends no WM_SYSCOLORCHANGE, unlike SetSysColors.
void ResetSysColors() {
    std::lock_guard lock(gColorLock);
    gChangedColors.clear();
}

UINT GetDoubleClickTime() {
    return kDoubleClickTime;
}

void BackendWindowMoved(HWND window, const RECT& clientOnScreen) {
    RECT outer = clientOnScreen;
    // The backend reports the client area, while records hold outer rectangles. With sizing frame
    // and caption, a reported 192 by 73 becomes 200 by 100.
    AdjustWindowRectEx(outer, DWORD(GetWindowLongW(window, GWL_STYLE)), 0);
    RECT current;
    // A report that matches the record ends here, so a change this side has already applied does
    // not set off another round of messages.
    if (!GetWindowRect(window, current) || current == outer)
        return;
    bool resized = outer.Right - outer.Left != current.Right - current.Left ||
                   outer.Bottom - outer.Top != current.Bottom - current.Top;
    RECT proposed = outer;
    // A resize by the user: the window may change the rectangle being dragged.
    if (resized && !IsIconic(window) && !IsZoomed(window))
        SendMessageW(window, WM_SIZING, WMSZ_BOTTOMRIGHT, LPARAM(&outer));
    // An adjusted rectangle goes back to the native window.
    bool asReported = outer == proposed;
    ApplyWindowPos({window, nullptr, outer.Left, outer.Top, outer.Right - outer.Left, outer.Bottom - outer.Top,
                    SWP_NOZORDER | SWP_NOACTIVATE},
                   asReported);
}

void BackendWindowStateChanged(HWND window, UINT showCmd) {
    WINDOWPLACEMENT placement;
    // Only a different state is passed on. Visibility stays as it is, and the backend is not
    // called back.
    if (GetWindowPlacement(window, placement) && placement.showCmd != showCmd)
        SetShowState(window, showCmd, 0, true);
}

void BackendWindowActivated(HWND window, bool active) {
    if (active)
        SetActiveWindow(window);
    else if (GetActiveWindow() == window)
        SetActiveWindow(nullptr);
}

void BackendWindowExposed(HWND window) {
    InvalidateRect(window, nullptr, false);
}

// Call this on the thread that is to count as the main thread.
void InitWindows() {
    Table().MainThread = GetCurrentThreadId();
    CurrentQueue();
}

void DoneWindows() {
    std::vector<HWND> windows;
    {
        TLock lock(Table().Lock);
        // Only top-level windows without an owner are gathered, since DestroyWindow takes their
        // children and owned windows along.
        for (auto& [handle, record] : Table().Windows)
            if (record->Thread == GetCurrentThreadId() && !record->IsChild() && !record->Parent)
                windows.push_back(handle);
    }
    // Destroying one window may lead a handler to destroy another from the list, so each is
    // checked first.
    for (HWND window : windows)
        if (IsWindow(window))
            DestroyWindow(window);
    TLock lock(Table().Lock);
    // Classes go after the windows. A window left over from another thread keeps its class through
    // its own shared pointer.
    Table().Classes.clear();
    Table().Cursor = reinterpret_cast<HCURSOR>(IDC_ARROW);
}

} // namespace win
