/*
 * Sends window calls through a replaceable table and keeps a list of the subclassed windows.
 * WndAPI answers the table in use, and the default one forwards to the system's window functions.
 * SubclassWindow wraps a function and its object in a thunk, installs that as the window procedure
 * and records it. UnsubclassWindow takes it out again or, when another procedure sits on top,
 * turns it into a forwarder that stays until the window is destroyed. The list has no lock, so
 * both assert that they run on the main thread.
 */
#include "app/winWndAPI.h"

#include "base/zpAssertions.h"
#include "platform/winDialogs.h"

#include <cfenv>
#include <list>

using namespace win;

namespace {

// ShowWindow takes a position in this table, not an SW_ value: 3 means SW_RESTORE, whose own value
// is 9. Changing the order changes what callers get.
constexpr int kShowCommands[] = {SW_HIDE,           SW_MAXIMIZE,      SW_MINIMIZE,      SW_RESTORE,         SW_SHOW,
                                 SW_SHOWDEFAULT,    SW_SHOWMAXIMIZED, SW_SHOWMINIMIZED, SW_SHOWMINNOACTIVE, SW_SHOWNA,
                                 SW_SHOWNOACTIVATE, SW_SHOWNORMAL};

TWndAPI gDefaultAPI;
TWndAPI* gAPI = &gDefaultAPI;

// The record owns Thunk, which DropRecord frees. Previous is the procedure the thunk replaced;
// together with window, code and object it identifies the record on removal.
struct TSubclassRecord {
    HWND Window;
    TWndMethod Code;
    void* Object;
    WNDPROC Thunk;
    WNDPROC Previous;
};

// Newest first; GUI thread only.
std::list<TSubclassRecord>& Subclasses() {
    static std::list<TSubclassRecord> records;
    return records;
}

void AssertMainThread() {
    ZV_ASSERT_MSG(GetCurrentThreadId() == MainThreadID(), "Window subclassing outside the main thread");
}

// The window must not call the thunk any more when this runs, since the thunk is deleted here.
void DropRecord(std::list<TSubclassRecord>::iterator record) {
    FreeWndProcThunk(record->Thunk);
    Subclasses().erase(record);
}

// Forwards the messages of a window whose subclass was removed while another one sat on top.
class TReleaseThunk : public TRefObject {
public:
    explicit TReleaseThunk(WNDPROC previous) : FPrevious(previous) {}

    static LRESULT Proc(void* object, HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
        auto* self = static_cast<TReleaseThunk*>(object);
        // The message is forwarded first because Release deletes this object, FPrevious included.
        // After that only the local result is used.
        LRESULT result = WndAPI()->CallWindowProc(self->FPrevious, window, message, wParam, lParam);
        // The last message: no procedure above will forward to this one again.
        if (message == WM_NCDESTROY)
            self->Release(window);
        return result;
    }

private:
    void Release(HWND window) {
        auto& records = Subclasses();
        for (auto it = records.begin(); it != records.end(); ++it)
            if (it->Window == window && it->Object == this && it->Code == &Proc) {
                // Erasing ends the life of the iterator, so the loop has to stop here.
                DropRecord(it);
                break;
            }
        Free(this);
    }

    WNDPROC FPrevious;
};

} // namespace

ATOM TWndAPI::RegisterClass(const WNDCLASSW& windowClass) {
    return RegisterClassW(windowClass);
}

bool TWndAPI::UnregisterClass(const WideString& className, HINSTANCE instance) {
    return UnregisterClassW(className, instance);
}

HWND TWndAPI::CreateWindow(const TWndCreateParams& params, void* param) {
    return CreateWindowKeepFpu(params.ExStyle, params.ClassName, params.WindowName, params.Style, params.X, params.Y,
                               params.Width, params.Height, params.Parent, ProgramInstance(), param);
}

bool TWndAPI::DestroyWindow(HWND window) {
    return win::DestroyWindow(window);
}

bool TWndAPI::ShowWindow(HWND window, int showIndex, bool direct) {
    if (showIndex < 0 || showIndex >= int(std::size(kShowCommands)))
        return false;
    // The system call answers whether the window was visible before, not whether it succeeded, so
    // its result is not passed on.
    if (direct) {
        win::ShowWindow(window, kShowCommands[showIndex]);
        return true;
    }
    // The indirect way reads the placement, changes only the show command and writes it back,
    // which keeps the stored positions.
    WINDOWPLACEMENT placement;
    if (!GetWindowPlacement(window, placement))
        return false;
    placement.showCmd = UINT(kShowCommands[showIndex]);
    return SetWindowPlacement(window, placement);
}

LRESULT TWndAPI::CallWindowProc(WNDPROC procedure, HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    return CallWindowProcW(procedure, window, message, wParam, lParam);
}

LRESULT TWndAPI::DefWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    return DefWindowProcW(window, message, wParam, lParam);
}

bool TWndAPI::GetMessage(MSG& message, HWND window, UINT first, UINT last) {
    return GetMessageW(message, window, first, last);
}

bool TWndAPI::PeekMessage(MSG& message, HWND window, UINT first, UINT last, bool remove) {
    return PeekMessageW(message, window, first, last, remove ? PM_REMOVE : PM_NOREMOVE);
}

bool TWndAPI::PostMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    return PostMessageW(window, message, wParam, lParam);
}

LRESULT TWndAPI::SendMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    return SendMessageW(window, message, wParam, lParam);
}

bool TWndAPI::SendNotifyMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    return SendNotifyMessageW(window, message, wParam, lParam);
}

bool TWndAPI::TranslateMessage(const MSG& message) {
    return win::TranslateMessage(message);
}

LRESULT TWndAPI::DispatchMessage(const MSG& message) {
    return DispatchMessageW(message);
}

WideString TWndAPI::GetWindowText(HWND window) {
    return GetWindowTextW(window);
}

bool TWndAPI::SetWindowText(HWND window, const WideString& text) {
    return SetWindowTextW(window, text);
}

LONG_PTR TWndAPI::GetWindowLong(HWND window, int8_t index) {
    return GetWindowLongW(window, index);
}

LONG_PTR TWndAPI::SetWindowLong(HWND window, int8_t index, LONG_PTR value) {
    return SetWindowLongW(window, index, value);
}

void TWndAPI::GetWindowRectInParent(HWND window, RECT& rect) {
    WINDOWPLACEMENT placement;
    // The window rectangle of a minimized window is that of its icon, so the restored position is
    // taken instead.
    if (IsIconic(window) && GetWindowPlacement(window, placement))
        rect = placement.rcNormalPosition;
    else
        GetWindowRect(window, rect);
    if (!(DWORD(GetWindowLong(window, GWL_STYLE)) & WS_CHILD))
        return;
    // Both corners move into the parent's client coordinates. With the parent's client area
    // starting at (100, 50) on the screen, a child at (120, 80)-(220, 180) gives (20, 30)-(120,
    // 130).
    HWND parent = reinterpret_cast<HWND>(GetWindowLong(window, GWL_HWNDPARENT));
    POINT topLeft{rect.Left, rect.Top}, bottomRight{rect.Right, rect.Bottom};
    ScreenToClient(parent, topLeft);
    ScreenToClient(parent, bottomRight);
    rect = {topLeft.x, topLeft.y, bottomRight.x, bottomRight.y};
}

int TWndAPI::MessageBox(HWND window, const WideString& text, const WideString& caption, UINT type) {
    return MessageBoxW(window, text, caption, type);
}

UINT TWndAPI::RegisterWindowMessage(const WideString& name) {
    return RegisterWindowMessageW(name);
}

TWndAPI* WndAPI() {
    return gAPI;
}

// Null brings the default table back. Only the pointer is kept, so the caller's table has to live
// as long as it is set; the answer lets the caller restore the former one.
TWndAPI* SetWndAPI(TWndAPI* table) {
    TWndAPI* old = gAPI;
    gAPI = table ? table : &gDefaultAPI;
    return old;
}

HWND CreateWindowKeepFpu(DWORD exStyle, const WideString& className, const WideString& windowName, DWORD style,
                         int32_t x, int32_t y, int32_t width, int32_t height, HWND parent, HINSTANCE instance,
                         void* param) {
    // Code that runs while the window is created may change the floating-point environment. The
    // destructor below puts it back after the call, also when an exception passes through.
    std::fenv_t saved;
    std::fegetenv(&saved);
    struct TRestore {
        std::fenv_t* Saved;
        ~TRestore() { std::fesetenv(Saved); }
    } restore{&saved};
    return CreateWindowExW(exStyle, className, windowName, style, x, y, width, height, parent, instance, param);
}

WNDPROC MakeWndProcThunk(TWndMethod code, void* object) {
    return new TWndProc{code, object};
}

void FreeWndProcThunk(WNDPROC& thunk) {
    delete thunk;
    thunk = nullptr;
}

// The caller keeps the answered procedure: it is needed to remove the subclass again.
WNDPROC SubclassWindow(TWndAPI* api, HWND window, TWndMethod code, void* object) {
    AssertMainThread();
    ZV_ASSERT_MSG(IsWindow(window), "Subclassing something that is not a window");
    WNDPROC thunk = MakeWndProcThunk(code, object);
    auto previous = reinterpret_cast<WNDPROC>(api->SetWindowLong(window, GWL_WNDPROC, LONG_PTR(thunk)));
    Subclasses().push_front({window, code, object, thunk, previous});
    return previous;
}

void UnsubclassWindow(TWndAPI* api, HWND window, WNDPROC previous, TWndMethod code, void* object) {
    AssertMainThread();
    auto& records = Subclasses();
    auto record = records.begin();
    // All four values have to match, so previous must be exactly what SubclassWindow answered.
    while (record != records.end() && !(record->Window == window && record->Object == object && record->Code == code &&
                                        record->Previous == previous))
        ++record;
    ZV_ASSERT_MSG(record != records.end(), "Removing a subclass that was never made");
    // A window already destroyed has no procedure to restore; only the record and its thunk are
    // dropped.
    bool exists = IsWindow(window);
    // Another procedure was installed later and may still call this thunk, so freeing the thunk or
    // resetting the window's procedure would break that one.
    if (exists && reinterpret_cast<WNDPROC>(api->GetWindowLong(window, GWL_WNDPROC)) != record->Thunk) {
        auto* release = New<TReleaseThunk>(previous);
        // The thunk keeps its address but now forwards to previous. If A and then B were
        // subclassed and A is removed first, messages go from B through A's old thunk to the
        // procedure before A. The record changes along with it so that Release can find it.
        record->Code = record->Thunk->Code = &TReleaseThunk::Proc;
        record->Object = record->Thunk->Object = release;
        return;
    }
    if (exists)
        api->SetWindowLong(window, GWL_WNDPROC, LONG_PTR(previous));
    DropRecord(record);
}

// Forwarders left by UnsubclassWindow are counted too, until their window gets WM_NCDESTROY.
int SubclassCount() {
    return int(Subclasses().size());
}
