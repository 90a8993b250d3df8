/*
 * Runs the window layer on real SDL windows and checks both directions: SDL events pushed into the
 * queue must come out as Win32 messages, and painted or presented pixels must appear on the SDL
 * window surface. The fixture installs the SDL backend before each of its tests and resets it
 * afterwards. Most tests follow one path: a MessageRecorder creates a window, SDLWindowOf finds
 * its native window, an event is pushed or a frame presented, and the messages are pumped before
 * the result is read. Tests that present frames need OpenGL and are skipped without it.
 */
#include "platform/sdl/winSDLBackend.h"
#include "platform/sdl/winSDLPresent.h"
#include "platform/winD3D9Control.h"
#include "platform/winDialogs.h"
#include "platform/winGdi.h"
#include "platform/winUser.h"
#include "tests/common/WindowTestKit.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <functional>
#include <thread>

using namespace win;

namespace {

// Dispatches messages until the recorder has seen the message or five seconds have passed.
bool PumpUntil(MessageRecorder& recorder, UINT number) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    MSG message;
    // A message recorded earlier ends the wait at once, so clear the recorder before waiting for a
    // second message of the same kind.
    while (recorder.Of(number).empty() && std::chrono::steady_clock::now() < deadline) {
        if (PeekMessageW(message, nullptr, 0, 0, PM_REMOVE))
            DispatchMessageW(message);
        else
            std::this_thread::yield();
    }
    return !recorder.Of(number).empty();
}

// The window ID is what ties the event to a window. Scan code and key code are both filled in, as
// the key mapping takes both. SDL copies the event, so a local one is enough.
void PushKey(SDL_Window* native, SDL_Scancode scancode, SDL_Keycode keycode) {
    SDL_Event event{};
    event.type = SDL_KEYDOWN;
    event.key.windowID = SDL_GetWindowID(native);
    event.key.state = SDL_PRESSED;
    event.key.keysym.scancode = scancode;
    event.key.keysym.sym = keycode;
    SDL_PushEvent(&event);
}

// The pixel of an SDL window's surface, 0xRRGGBB.
uint32_t SurfacePixel(SDL_Window* native, int x, int y) {
    // The surface belongs to the window and must not be freed. It is fetched anew on each call
    // because SDL invalidates it when the window is resized.
    SDL_Surface* surface = SDL_GetWindowSurface(native);
    uint32_t value = 0;
    SDL_LockSurface(surface);
    std::memcpy(&value, static_cast<uint8_t*>(surface->pixels) + y * surface->pitch + x * 4, 4);
    SDL_UnlockSurface(surface);
    uint8_t r, g, b;
    // Decoding through the surface's own format makes the result independent of its channel order.
    // The copy above takes 4 bytes, so the surface must have 32-bit pixels.
    SDL_GetRGB(value, surface->format, &r, &g, &b);
    return uint32_t(r) << 16 | uint32_t(g) << 8 | b;
}

// A device of the OpenGL backend presenting into the window (X8R8G8B8 back buffer).
d3d::IDirect3DDevice9* MakeDevice(d3d::IDirect3D9* d3d, HWND window, uint32_t width, uint32_t height) {
    d3d::D3DPRESENT_PARAMETERS params;
    params.BackBufferWidth = width;
    params.BackBufferHeight = height;
    params.BackBufferFormat = d3d::D3DFMT_X8R8G8B8;
    params.BackBufferCount = 1;
    params.hDeviceWindow = window;
    // Stays null if the device cannot be created; the callers assert on that.
    d3d::IDirect3DDevice9* device = nullptr;
    d3d->CreateDevice(0, d3d::D3DDEVTYPE_HAL, window, d3d::D3DCREATE_SOFTWARE_VERTEXPROCESSING, &params, &device);
    return device;
}

// Fills the whole back buffer with one colour and presents it to the window the device was made
// for, since no other window or rectangle is given. The result is that of Present alone.
d3d::HRESULT PresentColour(d3d::IDirect3DDevice9* device, uint32_t colour) {
    device->BeginScene();
    device->Clear(0, nullptr, d3d::D3DCLEAR_TARGET, colour, 1, 0);
    device->EndScene();
    return device->Present(nullptr, nullptr, nullptr, nullptr);
}

class SDLBackendTest : public testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(SetWindowBackend(SDLWindowBackend())) << SDL_GetError(); }
    // Also runs after a test that has already reset the backend itself, so a second reset has to
    // be harmless.
    void TearDown() override { ResetWindowBackend(); }
};

TEST_F(SDLBackendTest, AWindowOpensTakesKeysAndCloses) {
    MessageRecorder recorder(u"TSDLTestWindow");
    HWND window = recorder.Create(WS_OVERLAPPEDWINDOW | WS_VISIBLE, nullptr, {50, 50, 370, 290});
    SetWindowTextW(window, u"Smoke");
    SDL_Window* native = SDLWindowOf(window);
    ASSERT_NE(native, nullptr);
    EXPECT_TRUE(SDL_GetWindowFlags(native) & SDL_WINDOW_SHOWN);
    EXPECT_STREQ(SDL_GetWindowTitle(native), "Smoke");
    int width, height;
    SDL_GetWindowSize(native, &width, &height);
    // SDL's size is that of the client area. The outer window is 320 x 240; the frame takes 4
    // pixels on each side and the caption 19 more, which leaves 312 x 213.
    EXPECT_EQ(width, 320 - 8);
    EXPECT_EQ(height, 240 - 8 - 19);

    PushKey(native, SDL_SCANCODE_RIGHT, SDLK_RIGHT);
    ASSERT_TRUE(PumpUntil(recorder, WM_KEYDOWN));
    RecordedMessage key = recorder.Of(WM_KEYDOWN).at(0);
    EXPECT_EQ(key.Window, window);
    EXPECT_EQ(key.WParam, WPARAM(VK_RIGHT));
    // The low word is the repeat count 1, bits 16 to 23 hold scan code 0x4D, and bit 24 marks an
    // extended key, as the arrow keys are.
    EXPECT_EQ(uint32_t(key.LParam), 0x014D0001u);

    // Without this the wait below would end on the recorded right arrow key.
    recorder.Clear();
    PushKey(native, SDL_SCANCODE_A, SDLK_a);
    ASSERT_TRUE(PumpUntil(recorder, WM_KEYDOWN));
    EXPECT_EQ(recorder.Of(WM_KEYDOWN).at(0).WParam, WPARAM('A'));

    SDL_Event close{};
    close.type = SDL_WINDOWEVENT;
    close.window.event = SDL_WINDOWEVENT_CLOSE;
    close.window.windowID = SDL_GetWindowID(native);
    SDL_PushEvent(&close);
    // WM_NCDESTROY is the last message a window receives, so by now the handle and its SDL window
    // must both be gone.
    ASSERT_TRUE(PumpUntil(recorder, WM_NCDESTROY));
    EXPECT_FALSE(IsWindow(window));
    EXPECT_EQ(SDLWindowOf(window), nullptr);
}

TEST_F(SDLBackendTest, TextWheelAndButtonsBecomeWin32Messages) {
    // A window class without CS_DBLCLKS gets no double-click messages, and the wait below would
    // time out.
    MessageRecorder recorder(u"TSDLInputWindow", CS_DBLCLKS);
    HWND window = recorder.Create(WS_OVERLAPPEDWINDOW | WS_VISIBLE, nullptr, {50, 50, 370, 290});
    SDL_Window* native = SDLWindowOf(window);
    ASSERT_NE(native, nullptr);
    uint32_t id = SDL_GetWindowID(native);

    SDL_Event text{};
    text.type = SDL_TEXTINPUT;
    text.text.windowID = id;
    std::strcpy(text.text.text, "\xC3\xA9\xF0\x9F\x98\x80"); // U+00E9, U+1F600
    SDL_PushEvent(&text);
    SDL_Event wheel{};
    wheel.type = SDL_MOUSEWHEEL;
    wheel.wheel.windowID = id;
    wheel.wheel.y = -2;
    SDL_PushEvent(&wheel);
    // Two press and release pairs at the same point. The second press arrives as WM_LBUTTONDBLCLK
    // in place of a second WM_LBUTTONDOWN.
    for (int i = 0; i < 2; i++) {
        SDL_Event button{};
        button.type = SDL_MOUSEBUTTONDOWN;
        button.button.windowID = id;
        button.button.button = SDL_BUTTON_LEFT;
        button.button.state = SDL_PRESSED;
        button.button.x = 30;
        button.button.y = 40;
        SDL_PushEvent(&button);
        button.type = SDL_MOUSEBUTTONUP;
        button.button.state = SDL_RELEASED;
        SDL_PushEvent(&button);
    }
    // The double click comes from the events pushed last, so waiting for it lets the text and
    // wheel messages through first.
    ASSERT_TRUE(PumpUntil(recorder, WM_LBUTTONDBLCLK));
    std::vector<WPARAM> units;
    for (auto& message : recorder.Of(WM_CHAR))
        units.push_back(message.WParam);
    // WM_CHAR carries UTF-16 units, so U+1F600 takes two messages: 0x1F600 - 0x10000 = 0xF600,
    // whose upper ten bits give 0xD83D and lower ten 0xDE00.
    EXPECT_EQ(units, (std::vector<WPARAM>{0xE9, 0xD83D, 0xDE00}));
    ASSERT_EQ(recorder.Of(WM_MOUSEWHEEL).size(), 1u);
    // Each wheel notch is 120 units, so -2 becomes -240. The cast to int16_t is needed because the
    // high word is unsigned.
    EXPECT_EQ(int16_t(HIWORD(recorder.Of(WM_MOUSEWHEEL)[0].WParam)), -240);
    RecordedMessage down = recorder.Of(WM_LBUTTONDOWN).at(0);
    EXPECT_EQ(GET_X_LPARAM(down.LParam), 30);
    EXPECT_EQ(GET_Y_LPARAM(down.LParam), 40);
    EXPECT_EQ(recorder.Of(WM_LBUTTONDBLCLK).size(), 1u);
}

// The virtual X screen is 1280 x 1024 (run-under-xvfb.sh): the window layer, the monitor
// functions and the 3D adapter all see it through the one display model.
TEST_F(SDLBackendTest, TheDisplayModelFollowsSDLsDisplays) {
    const TDisplay display = CurrentDisplay();
    ASSERT_EQ(display.Monitors.size(), 1u);
    EXPECT_EQ(display.Primary().Bounds, (RECT{0, 0, 1280, 1024}));
    EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), 1280);
    EXPECT_EQ(GetSystemMetrics(SM_CYSCREEN), 1024);
    // The recording backend is enough here, as only the display mode is asked for and nothing is
    // drawn.
    d3d::IDirect3D9* d3d = d3d::CreateDirect3D9(d3d::TD3DBackend::Recording, nullptr, nullptr);
    d3d::D3DDISPLAYMODE mode;
    ASSERT_EQ(d3d->GetAdapterDisplayMode(0, &mode), d3d::D3D_OK);
    EXPECT_EQ(mode.Width, 1280u);
    EXPECT_EQ(mode.Height, 1024u);
    d3d->Release();
    ResetWindowBackend();
    EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), 1920) << "the null backend's display again";
}

TEST_F(SDLBackendTest, AMadeCursorShowsAsAColourCursor) {
    BITMAPINFO info{};
    // The negative height makes the bitmap top-down; it has one plane and 32 bits per pixel.
    info.bmiHeader = {sizeof(BITMAPINFOHEADER), 16, -16, 1, 32};
    void* bits = nullptr;
    HBITMAP bitmap = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    ASSERT_NE(bitmap, nullptr);
    // Opaque red, with alpha in the top byte.
    std::fill_n(static_cast<uint32_t*>(bits), 16 * 16, 0xFFFF0000u);
    ICONINFO iconInfo;
    iconInfo.xHotspot = 3;
    iconInfo.hbmMask = iconInfo.hbmColor = bitmap;
    auto made = reinterpret_cast<HCURSOR>(CreateIconIndirect(&iconInfo));
    ASSERT_NE(made, nullptr);
    SetCursor(LoadCursorW(nullptr, IDC_IBEAM)); // so that the arrow below is one the backend set
    SetCursor(LoadCursorW(nullptr, IDC_ARROW));
    SDL_Cursor* arrow = SDL_GetCursor();
    SetCursor(made);
    SDL_Cursor* colour = SDL_GetCursor();
    EXPECT_NE(colour, arrow);
    EXPECT_EQ(SDL_ShowCursor(SDL_QUERY), SDL_ENABLE);
    // Selecting the arrow again must yield the same SDL cursor as before, so the pointers can be
    // compared. It also takes the made cursor out of use before it is destroyed.
    SetCursor(LoadCursorW(nullptr, IDC_ARROW));
    EXPECT_EQ(SDL_GetCursor(), arrow);
    EXPECT_TRUE(DestroyCursor(made));
    // The handle is no longer valid after the first call, so a second one must report failure.
    EXPECT_FALSE(DestroyCursor(made));
    DeleteObject(bitmap);
}

TEST_F(SDLBackendTest, APostFromAnotherThreadWakesTheWait) {
    // Taken before the thread starts, because inside the lambda the call would return the poster's
    // own ID.
    DWORD gui = GetCurrentThreadId();
    std::thread poster([&] { PostThreadMessageW(gui, WM_USER + 1, 0, 0); });
    MSG message;
    // The post may land before this call or while it is already waiting, and it has to return in
    // both cases.
    ASSERT_TRUE(GetMessageW(message, nullptr, 0, 0));
    poster.join();
    EXPECT_EQ(message.message, WM_USER + 1);
}

// A device made for a window presents into it: from the GUI thread at once, from another thread
// at the GUI thread's next event pump.
TEST_F(SDLBackendTest, AFramePresentedForAWindowShowsInIt) {
    if (!d3d::OpenGLUnavailableReason().empty())
        GTEST_SKIP() << d3d::OpenGLUnavailableReason();
    MessageRecorder recorder(u"TSDLPresentWindow");
    // A popup without a frame has a client area equal to its rectangle, 80 x 60. That is also the
    // back buffer's size, so window and frame pixels match one to one and (79, 59) is the last
    // pixel.
    HWND window = recorder.Create(WS_POPUP | WS_VISIBLE, nullptr, {10, 10, 90, 70});
    SDL_Window* native = SDLWindowOf(window);
    ASSERT_NE(native, nullptr);
    d3d::IDirect3D9* d3d = d3d::CreateDirect3D9(d3d::TD3DBackend::OpenGL, nullptr, &SDLPresentSink());
    ASSERT_NE(d3d, nullptr);
    d3d::IDirect3DDevice9* device = MakeDevice(d3d, window, 80, 60);
    ASSERT_NE(device, nullptr);
    auto pixelAt = [&](int x, int y) { return SurfacePixel(native, x, y); };
    auto present = [&](uint32_t colour) { return PresentColour(device, colour); };
    ASSERT_EQ(present(0xFFFF0000), d3d::D3D_OK);
    EXPECT_EQ(pixelAt(5, 5), 0xFF0000u);
    EXPECT_EQ(pixelAt(79, 59), 0xFF0000u);

    // The join makes sure Present has returned before the pixel is read, so the old red shows that
    // the frame is waiting and not merely late.
    std::thread([&] { present(0xFF00FF00); }).join();
    EXPECT_EQ(pixelAt(40, 30), 0xFF0000u) << "drawn on the GUI thread only";
    MSG message;
    // Peeking pumps the events even though PM_NOREMOVE leaves any message in the queue, and that
    // is enough to show the waiting frame.
    PeekMessageW(message, nullptr, 0, 0, PM_NOREMOVE);
    EXPECT_EQ(pixelAt(40, 30), 0x00FF00u);
    device->Release();
    d3d->Release();
}

// A frame presented for a child stays what the window shows through the window's own paints and
// through an expose, without a new frame; the expose's invalidation reaches the child too.
TEST_F(SDLBackendTest, AFramePresentedForAChildStaysThroughPaintsAndExposes) {
    if (!d3d::OpenGLUnavailableReason().empty())
        GTEST_SKIP() << d3d::OpenGLUnavailableReason();
    MessageRecorder recorder(u"TSDLKeepWindow");
    // Paints top-level windows in the button face colour, 0xF0F0F0. Returning false leaves the
    // child to its default handling, so this handler never paints over the child's area itself.
    recorder.OnMessage = [](HWND window, UINT message, WPARAM, LPARAM, LRESULT& result) {
        if (message != WM_PAINT || (GetWindowLongW(window, GWL_STYLE) & WS_CHILD))
            return false;
        PAINTSTRUCT paint;
        HDC dc = BeginPaint(window, paint);
        FillRect(dc, &paint.rcPaint, GetSysColorBrush(COLOR_BTNFACE));
        EndPaint(window, paint);
        result = 0;
        return true;
    };
    HWND top = recorder.Create(WS_POPUP | WS_VISIBLE, nullptr, {10, 10, 110, 90});
    // The child covers x 20 to 59 and y 10 to 39 of its parent, so (30, 20) lies inside it and (5,
    // 5) outside. Its 40 x 30 size is also that of the back buffer.
    HWND child = recorder.Create(WS_CHILD | WS_VISIBLE, top, {20, 10, 60, 40});
    SDL_Window* native = SDLWindowOf(top);
    ASSERT_NE(native, nullptr);
    d3d::IDirect3D9* d3d = d3d::CreateDirect3D9(d3d::TD3DBackend::OpenGL, nullptr, &SDLPresentSink());
    ASSERT_NE(d3d, nullptr);
    d3d::IDirect3DDevice9* device = MakeDevice(d3d, child, 40, 30);
    ASSERT_NE(device, nullptr);
    auto childPainted = [&] {
        auto paints = recorder.Of(WM_PAINT);
        return std::any_of(paints.begin(), paints.end(), [&](const RecordedMessage& m) { return m.Window == child; });
    };
    // Like PumpUntil, but it waits for any condition, which lets a test wait for a pixel or for a
    // message to one particular window.
    auto pump = [&](const std::function<bool()>& condition) {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        MSG message;
        while (!condition() && std::chrono::steady_clock::now() < deadline)
            if (PeekMessageW(message, nullptr, 0, 0, PM_REMOVE))
                DispatchMessageW(message);
        return condition();
    };
    // The first paint must be over before the frame is presented, so that the repaint checked
    // below is one the test caused.
    ASSERT_TRUE(pump([&] { return SurfacePixel(native, 5, 5) == 0xF0F0F0; })) << "the window's first paint";
    ASSERT_EQ(PresentColour(device, 0xFFFF0000), d3d::D3D_OK);
    EXPECT_EQ(SurfacePixel(native, 30, 20), 0xFF0000u);

    InvalidateRect(top, nullptr, false);
    // Sends the pending WM_PAINT at once, so the pixels can be read without pumping.
    UpdateWindow(top);
    EXPECT_EQ(SurfacePixel(native, 5, 5), 0xF0F0F0u) << "the window painted again";
    EXPECT_EQ(SurfacePixel(native, 30, 20), 0xFF0000u) << "the child's frame over it";

    // Drops the earlier paints, so that childPainted sees only those the expose brings about.
    recorder.Clear();
    SDL_FillRect(SDL_GetWindowSurface(native), nullptr, 0); // the native window lost its pixels
    SDL_Event exposed{};
    exposed.type = SDL_WINDOWEVENT;
    exposed.window.event = SDL_WINDOWEVENT_EXPOSED;
    exposed.window.windowID = SDL_GetWindowID(native);
    SDL_PushEvent(&exposed);
    ASSERT_TRUE(pump(childPainted)) << "the expose reaches the child";
    EXPECT_EQ(SurfacePixel(native, 30, 20), 0xFF0000u);
    EXPECT_EQ(SurfacePixel(native, 5, 5), 0xF0F0F0u);
    device->Release();
    d3d->Release();
}

// A message box of the dialog engine shows in its SDL window as soon as it is painted.
TEST_F(SDLBackendTest, ADialogsPaintShowsInItsWindow) {
    uint32_t face = 0, text = 0;
    SDL_Window* native = nullptr;
    // The hook runs while the message box is open and is the place where its pixels can be read.
    // It only collects values, and the checks follow once the box has closed.
    TModalDialogHook saved = SetModalDialogHook([&](HWND dialog) {
        native = SDLWindowOf(dialog);
        if (native) {
            SDL_Surface* surface = SDL_GetWindowSurface(native);
            SDL_LockSurface(surface);
            auto at = [&](int x, int y) {
                uint32_t value = 0;
                std::memcpy(&value, static_cast<uint8_t*>(surface->pixels) + y * surface->pitch + x * 4, 4);
                uint8_t r, g, b;
                SDL_GetRGB(value, surface->format, &r, &g, &b);
                return uint32_t(r) << 16 | uint32_t(g) << 8 | b;
            };
            face = at(2, 2);
            // Counts the dark pixels of the upper half by their blue channel. The background's
            // 0xF0 is above the limit of 0x80 and does not count.
            for (int y = 0; y < surface->h / 2; ++y)
                for (int x = 0; x < surface->w; ++x)
                    text += (at(x, y) & 0xFF) < 0x80;
            SDL_UnlockSurface(surface);
        }
        // Posted even when there is no native window, because MessageBoxW returns only after the
        // dialog has been closed. Escape in a box with just an OK button gives 1, the value of
        // IDOK.
        PostMessageW(dialog, WM_KEYDOWN, VK_ESCAPE, 0);
    });
    EXPECT_EQ(MessageBoxW(nullptr, u"Shown in SDL", u"Box", 0), 1);
    // Restored before the assertion below can leave the test, as the hook refers to local
    // variables by reference.
    SetModalDialogHook(saved);
    ASSERT_NE(native, nullptr);
    EXPECT_EQ(face, 0xF0F0F0u);
    EXPECT_GT(text, 20u) << "the text's ink";
}

TEST(SDLKeyCodesTest, KeysMapToVirtualKeysAndScanCodes) {
    // Right Ctrl and keypad Enter have the scan codes of left Ctrl and the main Enter key, 0x1D
    // and 0x1C, and differ from them only by the extended flag. Left Shift maps to the general
    // VK_SHIFT and not to a code for one side.
    struct Case {
        SDL_Scancode Scancode;
        SDL_Keycode Keycode;
        uint16_t VirtualKey;
        uint8_t Scan;
        bool Extended;
    } cases[] = {
        {SDL_SCANCODE_Q, SDLK_q, 'Q', 0x10, false},
        {SDL_SCANCODE_0, SDLK_0, '0', 0x0B, false},
        {SDL_SCANCODE_F10, SDLK_F10, VK_F10, 0x44, false},
        {SDL_SCANCODE_F12, SDLK_F12, VK_F1 + 11, 0x58, false},
        {SDL_SCANCODE_LSHIFT, SDLK_LSHIFT, VK_SHIFT, 0x2A, false},
        {SDL_SCANCODE_RCTRL, SDLK_RCTRL, VK_CONTROL, 0x1D, true},
        {SDL_SCANCODE_KP_ENTER, SDLK_KP_ENTER, VK_RETURN, 0x1C, true},
        {SDL_SCANCODE_ESCAPE, SDLK_ESCAPE, VK_ESCAPE, 0x01, false},
    };
    for (const Case& c : cases) {
        TKeyCode code = KeyCodeOfSDL(c.Scancode, c.Keycode);
        EXPECT_EQ(code.VirtualKey, c.VirtualKey) << SDL_GetScancodeName(c.Scancode);
        EXPECT_EQ(code.ScanCode, c.Scan) << SDL_GetScancodeName(c.Scancode);
        EXPECT_EQ(code.Extended, c.Extended) << SDL_GetScancodeName(c.Scancode);
    }
    // A key SDL does not know gives virtual key 0, which is no valid key.
    EXPECT_EQ(KeyCodeOfSDL(SDL_SCANCODE_UNKNOWN, SDLK_UNKNOWN).VirtualKey, 0);
}

} // namespace
