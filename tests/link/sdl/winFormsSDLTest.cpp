/*
 * Checks forms on the SDL backend from both sides: what a form asks for must show in the native
 * window's flags, size, properties and focus, and what happens to the native window must reach the
 * form. The fixture chooses the backend, then creates the application and a form whose key and
 * mouse events go into an InputLog. Tests push SDL events or change the window, then run the
 * message loop with PumpUntil, because the effects arrive as messages. The X server is asked
 * directly where SDL's own view is not enough.
 */
#include "app/VrxDialogs.h"
#include "app/winApplication.h"
#include "app/winForms.h"
#include "base/zvIni.h"
#include "platform/sdl/winSDLBackend.h"
#include "platform/winDialogs.h"
#include "platform/winInput.h"
#include "tests/link/sdl/XScreen.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>
#include <vector>

using namespace win;

namespace {

// Runs the message loop's steps until the condition holds or five seconds have passed.
bool PumpUntil(const std::function<bool()>& condition) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    MSG message;
    while (!condition() && std::chrono::steady_clock::now() < deadline) {
        if (PeekMessageW(message, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(message);
            DispatchMessageW(message);
        } else {
            // With no message waiting, other threads may run before the condition is tried again.
            std::this_thread::yield();
        }
    }
    // The condition is tried once more, since the last message before the deadline may have met
    // it.
    return condition();
}

// Keeps the key and mouse events of a form in the order they arrive, so that a test can compare
// whole sequences. Mouse moves are left out, because moving the pointer into place produces them
// as well.
struct InputLog {
    std::vector<std::pair<uint8_t, uint16_t>> Keys;                    // kind, key
    std::vector<std::tuple<int32_t, uint8_t, int32_t, int32_t>> Mouse; // button, kind, x, y

    void On(TRefObject*, int32_t id, TRefObject* data) {
        // The id tells which type the data has; the mouse pointer is formed before its id is
        // tested, but is read only when the id is feMouse.
        if (id == feKey) {
            auto* key = static_cast<TKeybordData*>(data);
            Keys.emplace_back(key->Kind, key->Key);
        } else if (auto* mouse = static_cast<TMouseData*>(data); id == feMouse && mouse->Kind != kMouseMove) {
            Mouse.emplace_back(mouse->Button, mouse->Kind, mouse->X, mouse->Y);
        }
    }
    // The handler points at this log, so the log has to stay in place for as long as the form can
    // send events.
    TEventHandler Ref() { return TEventHandler::Of<&InputLog::On>(this); }
};

// SDL copies the event into its queue, so the local parameter may go when the function returns.
void Push(SDL_Event event) {
    SDL_PushEvent(&event);
}

// The window id decides which window gets the key. Zero initialisation leaves the modifiers and
// the repeat count empty, so this is a plain first press or a release.
SDL_Event KeyEvent(uint32_t windowId, SDL_Scancode scancode, SDL_Keycode keycode, bool down) {
    SDL_Event event{};
    event.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    event.key.windowID = windowId;
    event.key.state = down ? SDL_PRESSED : SDL_RELEASED;
    event.key.keysym.scancode = scancode;
    event.key.keysym.sym = keycode;
    return event;
}

// A left button event at a point given in the window's own coordinates; it does not move the
// pointer.
SDL_Event ButtonEvent(uint32_t windowId, int x, int y, bool down) {
    SDL_Event event{};
    event.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
    event.button.windowID = windowId;
    event.button.button = SDL_BUTTON_LEFT;
    event.button.state = down ? SDL_PRESSED : SDL_RELEASED;
    event.button.x = x;
    event.button.y = y;
    return event;
}

class SDLFormTest : public testing::Test {
protected:
    void SetUp() override {
        // The backend has to be in place before the application and the form create their windows.
        ASSERT_TRUE(SetWindowBackend(SDLWindowBackend())) << SDL_GetError();
        app = CreateApplication();
        app->Initialize();
        form = TRef<TZvForm>(New<TZvForm>(&NewWinFormController));
        for (int32_t id : {feKey, feMouse})
            form->Events()->Subscribe(id, log.Ref());
    }
    void TearDown() override {
        // Taken down in the reverse order of SetUp: the form goes while the application and the
        // backend are still there.
        form.Reset();
        // GoogleTest calls TearDown even when SetUp has failed, and then there may be no
        // application yet.
        if (app) {
            app->Finalize();
            Free(app);
        }
        ResetWindowBackend();
        ResetInputState();
    }
    // Looked up on each call, so it gives the form's present window even if an earlier one was
    // replaced.
    SDL_Window* Native() { return SDLWindowOf(form->Controller()->Handle()); }

    TZvApplication* app = nullptr;
    InputLog log;
    TRef<TZvForm> form;
};

TEST_F(SDLFormTest, AFramelessFormOverTheScreenOpensFullScreenAndTakesKeysAndClicks) {
    RECT screen{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
    form->SetBorderStyle(0);
    form->SetBounds(screen);
    form->Show();
    SDL_Window* native = Native();
    ASSERT_NE(native, nullptr);
    uint32_t flags = SDL_GetWindowFlags(native);
    // SDL_WINDOW_FULLSCREEN_DESKTOP has more than one bit and includes SDL_WINDOW_FULLSCREEN, so
    // the whole mask is compared; a nonzero test would accept plain full screen too.
    EXPECT_EQ(flags & SDL_WINDOW_FULLSCREEN_DESKTOP, uint32_t(SDL_WINDOW_FULLSCREEN_DESKTOP));
    EXPECT_TRUE(flags & SDL_WINDOW_BORDERLESS);
    EXPECT_TRUE(flags & SDL_WINDOW_SHOWN);
    int width, height;
    // The window system may resize the window after Show has returned, so the size is waited for.
    ASSERT_TRUE(PumpUntil([&] {
        SDL_GetWindowSize(native, &width, &height);
        return width == screen.Right && height == screen.Bottom;
    })) << width
        << " x " << height;
    EXPECT_EQ(form->Bounds(), screen);

    // The form reads the cursor when a click arrives: the pointer goes where the clicks will be.
    SDL_WarpMouseInWindow(native, 30, 40);
    // The warp takes effect some time later. GetCursorPos answers in screen coordinates, which
    // equal the window's here because the window starts at the screen's origin.
    ASSERT_TRUE(PumpUntil([] {
        POINT cursor;
        return GetCursorPos(cursor) && cursor == POINT{30, 40};
    }));
    uint32_t id = SDL_GetWindowID(native);
    Push(KeyEvent(id, SDL_SCANCODE_RIGHT, SDLK_RIGHT, true));
    Push(KeyEvent(id, SDL_SCANCODE_RIGHT, SDLK_RIGHT, false));
    Push(KeyEvent(id, SDL_SCANCODE_RETURN, SDLK_RETURN, true));
    Push(KeyEvent(id, SDL_SCANCODE_RETURN, SDLK_RETURN, false));
    Push(ButtonEvent(id, 30, 40, true));
    Push(ButtonEvent(id, 30, 40, false));
    // Four key events give five entries: Right gives down and up, while Return also gives a
    // character between the two.
    ASSERT_TRUE(PumpUntil([&] { return log.Mouse.size() == 2 && log.Keys.size() == 5; }))
        << log.Keys.size() << " keys, " << log.Mouse.size() << " clicks";
    EXPECT_EQ(
        log.Keys,
        (std::vector<std::pair<uint8_t, uint16_t>>{
            {kKeyDown, VK_RIGHT}, {kKeyUp, VK_RIGHT}, {kKeyDown, VK_RETURN}, {kKeyChar, u'\r'}, {kKeyUp, VK_RETURN}}));
    EXPECT_EQ(log.Mouse, (std::vector<std::tuple<int32_t, uint8_t, int32_t, int32_t>>{
                             {kButtonLeft, kMouseDown, 30, 40}, {kButtonLeft, kMouseUp, 30, 40}}));
    // The button is up again, so the form must have let go of the mouse.
    EXPECT_FALSE(form->HasMouseCapture());
}

TEST_F(SDLFormTest, TheNativeWindowShowsTheFormsFrameTopmostAndTaskbarButton) {
    form->SetBounds({100, 100, 500, 400});
    form->Show();
    SDL_Window* native = Native();
    ASSERT_NE(native, nullptr);
    uint32_t flags = SDL_GetWindowFlags(native);
    EXPECT_FALSE(flags & SDL_WINDOW_BORDERLESS);
    EXPECT_TRUE(flags & SDL_WINDOW_RESIZABLE);
    EXPECT_TRUE(flags & SDL_WINDOW_SKIP_TASKBAR) << "owned by the application window";
    // This bit is part of the desktop full-screen mask too, so its absence rules out both kinds.
    EXPECT_FALSE(flags & SDL_WINDOW_FULLSCREEN);

    form->SetBorderStyle(0);
    form->SetStayOnTop(1);
    // The flags are a snapshot and have to be read again after the form has changed.
    flags = SDL_GetWindowFlags(native);
    EXPECT_TRUE(flags & SDL_WINDOW_BORDERLESS);
    EXPECT_FALSE(flags & SDL_WINDOW_RESIZABLE);
    EXPECT_TRUE(flags & SDL_WINDOW_ALWAYS_ON_TOP);
    EXPECT_FALSE(flags & SDL_WINDOW_FULLSCREEN) << "it does not cover the screen";

    form->SetShowInTaskbar(true);
    // The pointer is fetched again so that the check does not rely on the old native window
    // outliving the change of taskbar button.
    native = Native();
    ASSERT_NE(native, nullptr);
    EXPECT_FALSE(SDL_GetWindowFlags(native) & SDL_WINDOW_SKIP_TASKBAR);
}

TEST_F(SDLFormTest, ResizingTheNativeWindowGoesThroughTheFormsAdjustment) {
    // Caps the form's outer width at 400: with Left at 100, a Right of 708 becomes 500.
    struct Limit {
        void On(TRefObject*, int32_t, TRefObject* data) {
            TRect& bounds = static_cast<TAdjustBoundsData*>(data)->Bounds;
            bounds.Right = std::min(bounds.Right, bounds.Left + 400);
        }
    } limit;
    form->Events()->Subscribe(feAdjustBounds, TEventHandler::Of<&Limit::On>(&limit));
    form->SetBounds({100, 100, 400, 300});
    form->Show();
    SDL_Window* native = Native();
    ASSERT_NE(native, nullptr);
    // SDL sizes the client area. The frame adds 8 to the width and 27 to the height, so 600 x 300
    // asks for a form of 608 x 327; the cap makes it 400 x 327, and the native window has to
    // follow to 392 x 300.
    SDL_SetWindowSize(native, 600, 300);
    int width = 0, height = 0;
    ASSERT_TRUE(PumpUntil([&] {
        SDL_GetWindowSize(native, &width, &height);
        return form->Bounds().Bottom - form->Bounds().Top == 300 + 27 && width == 400 - 8;
    })) << width
        << " x " << height;
    EXPECT_EQ(form->Bounds().Right - form->Bounds().Left, 400);
}

// Captions reach the window system whatever the process's locale: _NET_WM_NAME in UTF-8 and
// WM_NAME in Latin-1, both when the window is made and when the caption changes.
TEST_F(SDLFormTest, TheCaptionReachesTheWindowSystemInUTF8AndLatin1) {
    // The o umlaut is two bytes in UTF-8 and the single byte F6 in Latin-1; the capital omega has
    // no Latin-1 code and becomes a question mark. The literals are split before the final e
    // because it is a hex digit and would be taken into the escape before it.
    struct Case {
        std::u16string Caption;
        std::string Utf8, Latin1;
    } cases[] = {
        {u"Sch\u00F6ne Gr\u00FC\u00DFe",
         "Sch\xC3\xB6ne Gr\xC3\xBC\xC3\x9F"
         "e",
         "Sch\xF6ne Gr\xFC\xDF"
         "e"},
        {u"\u03A9mega", "\xCE\xA9mega", "?mega"},
    };
    form->SetBounds({100, 100, 400, 300});
    // Set before Show, so the first case is already the caption when the window appears; the
    // second case then changes it on a visible window.
    form->SetCaption(cases[0].Caption);
    form->Show();
    for (const Case& c : cases) {
        form->SetCaption(c.Caption);
        std::optional<TXProperty> name = WindowProperty(Native(), "_NET_WM_NAME");
        std::optional<TXProperty> latin1 = WindowProperty(Native(), "WM_NAME");
        ASSERT_TRUE(name && latin1) << c.Utf8;
        // The type is checked as well as the bytes, since it tells a reader of the property which
        // encoding they are in.
        EXPECT_EQ(name->Type, "UTF8_STRING");
        EXPECT_EQ(name->Bytes, c.Utf8);
        EXPECT_EQ(latin1->Type, "STRING");
        EXPECT_EQ(latin1->Bytes, c.Latin1);
    }
}

// The print and save dialog and an error box opened from a full-screen form: each is transient for
// the form, above it and has the keyboard; after Esc the form has the keyboard again and a key
// pressed then reaches it.
TEST_F(SDLFormTest, ADialogOfAFullScreenFormComesAboveItWithTheKeyboardAndGivesItBack) {
    form->SetBorderStyle(0);
    form->SetBounds({0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)});
    form->Show();
    SDL_Window* owner = Native();
    ASSERT_NE(owner, nullptr);
    TRef<TIniFile> project = MakeRef<TIniFile>();
    project->LoadFromText(TByteString("[Main]\r\nCanRestore=1\r\n"));
    const std::pair<const char*, std::function<void()>> dialogs[] = {
        {"print and save dialog",
         [&] {
             ShowVrxPrintDialog(form->Controller()->Handle(), project.get(),
                                [](uint8_t, int32_t&, WideString&, TStream*, TFastDIB*) { return false; });
         }},
        {"error box", [&] { ShowSlideshowError(form.get(), u"The show could not be read."); }},
    };
    for (const auto& [name, open] : dialogs) {
        // Adds the dialog's name to each failure message of this round.
        SCOPED_TRACE(name);
        bool shown = false;
        // The checks on the box run inside this hook, while the dialog is open. A failed ASSERT
        // leaves only the lambda, so shown is set first and the rest of the round still runs.
        SetModalDialogHook([&](HWND dialog) {
            shown = true;
            SDL_Window* box = SDLWindowOf(dialog);
            ASSERT_NE(box, nullptr);
            EXPECT_TRUE(IsTransientFor(box, owner));
            EXPECT_TRUE(IsStackedAbove(box, owner));
            // The server moves the focus first and SDL learns of it from an event, so both have to
            // agree before a key is sent.
            EXPECT_TRUE(PumpUntil([&] { return HasXInputFocus(box) && SDL_GetKeyboardFocus() == box; }));
            // The Esc events are only queued here; they are handled once the hook has returned,
            // and close the box.
            Push(KeyEvent(SDL_GetWindowID(box), SDL_SCANCODE_ESCAPE, SDLK_ESCAPE, true));
            Push(KeyEvent(SDL_GetWindowID(box), SDL_SCANCODE_ESCAPE, SDLK_ESCAPE, false));
        });
        open();
        // The hook refers to locals of this round, so it is removed before they go out of scope.
        SetModalDialogHook({});
        EXPECT_TRUE(shown);
        EXPECT_TRUE(PumpUntil([&] { return HasXInputFocus(owner) && SDL_GetKeyboardFocus() == owner; }));
        // Drops keys logged while the dialog was open or closing, so that only the next press
        // counts.
        log.Keys.clear();
        // The key goes where SDL says the keyboard is, as a key pressed on the X server would.
        SDL_Window* focused = SDL_GetKeyboardFocus();
        ASSERT_NE(focused, nullptr);
        Push(KeyEvent(SDL_GetWindowID(focused), SDL_SCANCODE_RIGHT, SDLK_RIGHT, true));
        EXPECT_TRUE(PumpUntil([&] { return !log.Keys.empty(); }));
        EXPECT_EQ(log.Keys, (std::vector<std::pair<uint8_t, uint16_t>>{{kKeyDown, VK_RIGHT}}));
        // The release is sent and waited for so that it does not end up in the log of the next
        // dialog's round.
        Push(KeyEvent(SDL_GetWindowID(focused), SDL_SCANCODE_RIGHT, SDLK_RIGHT, false));
        PumpUntil([&] { return log.Keys.size() == 2; });
    }
}

} // namespace
