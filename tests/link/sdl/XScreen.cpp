/*
 * Answers questions about an SDL window by asking the X server through Xlib: the pixel on the
 * screen, a property, the owner, the stacking order and the keyboard focus. Each function first
 * gets the display and window id from XWindowOf and gives an empty or false answer when there is
 * no X11 window. The queries run on SDL's own connection, which is never closed here, while
 * TXCover opens and closes a connection of its own.
 */
#include "tests/link/sdl/XScreen.h"

#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {

// A null XDisplay means that there is no X11 window, and callers test it before they use the
// handle.
struct TXWindow {
    Display* XDisplay = nullptr;
    Window Handle = 0;
};

TXWindow XWindowOf(SDL_Window* window) {
    SDL_SysWMinfo info;
    // SDL reads the version to learn which layout of the structure the caller was built with, so
    // it has to be set before the call.
    SDL_VERSION(&info.version);
    // The x11 member of the union holds meaningful data only when the subsystem is X11, so another
    // video driver gives the empty result.
    if (!window || !SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11)
        return {};
    return {info.info.x11.display, info.info.x11.window};
}

// The child of the root window that holds the window: itself, or a window manager's frame.
Window TopLevelOf(Display* display, Window window) {
    // Climbs one parent at a time. A client inside a frame has the frame as its parent, so the
    // loop moves to the frame, whose parent is the root, and returns it; an unframed window is
    // returned at once. A failed query gives 0.
    for (;;) {
        Window root = 0, parent = 0, *children = nullptr;
        unsigned count = 0;
        if (!XQueryTree(display, window, &root, &parent, &children, &count))
            return 0;
        // Only the parent is wanted, but Xlib allocates the list of children too, and it has to be
        // freed at every step.
        if (children)
            XFree(children);
        if (parent == root)
            return window;
        window = parent;
    }
}

} // namespace

bool IsTransientFor(SDL_Window* window, SDL_Window* owner) {
    TXWindow native = XWindowOf(window), ownerNative = XWindowOf(owner);
    Window transientFor = 0;
    return native.XDisplay && ownerNative.XDisplay &&
           XGetTransientForHint(native.XDisplay, native.Handle, &transientFor) && transientFor == ownerNative.Handle;
}

bool IsStackedAbove(SDL_Window* window, SDL_Window* other) {
    TXWindow upper = XWindowOf(window), lower = XWindowOf(other);
    if (!upper.XDisplay || !lower.XDisplay)
        return false;
    const Window upperTop = TopLevelOf(upper.XDisplay, upper.Handle);
    // Window ids are valid across the whole server, so both windows can be looked up over one
    // connection.
    const Window lowerTop = TopLevelOf(upper.XDisplay, lower.Handle);
    Window root = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(upper.XDisplay, DefaultRootWindow(upper.XDisplay), &root, &parent, &children, &count))
        return false;
    // The root's children come bottom first.
    int upperAt = -1, lowerAt = -1;
    // A window that is not among the root's children keeps the index -1.
    for (unsigned i = 0; i < count; i++) {
        if (children[i] == upperTop)
            upperAt = int(i);
        if (children[i] == lowerTop)
            lowerAt = int(i);
    }
    if (children)
        XFree(children);
    // With the lower window at 3 and the upper at 5 this is true. A missing upper window stays at
    // -1 and cannot exceed a found one, and a window is not above itself.
    return lowerAt >= 0 && upperAt > lowerAt;
}

bool HasXInputFocus(SDL_Window* window) {
    TXWindow native = XWindowOf(window);
    if (!native.XDisplay)
        return false;
    Window focus = 0;
    int revert = 0;
    XGetInputFocus(native.XDisplay, &focus, &revert);
    // The focus has to be on this very window; focus on a frame around it or on no window gives
    // false.
    return focus == native.Handle;
}

std::optional<uint32_t> ScreenPixel(SDL_Window* window, int x, int y) {
    TXWindow native = XWindowOf(window);
    if (!native.XDisplay)
        return std::nullopt;
    // Read from the root window: what the screen shows there, whatever window lies on top.
    Window root = DefaultRootWindow(native.XDisplay), child;
    int rootX = 0, rootY = 0;
    // The image is read from the root, so the point is moved from the window's coordinates to the
    // root's. It has to lie on the screen, because XGetImage raises an X error for an area outside
    // it.
    XTranslateCoordinates(native.XDisplay, native.Handle, root, x, y, &rootX, &rootY, &child);
    XImage* image = XGetImage(native.XDisplay, root, rootX, rootY, 1, 1, AllPlanes, ZPixmap);
    if (!image)
        return std::nullopt;
    // The mask drops whatever the server keeps above the 24 colour bits.
    const uint32_t pixel = uint32_t(XGetPixel(image, 0, 0)) & 0xFFFFFF;
    XDestroyImage(image);
    return pixel;
}

std::optional<TXProperty> WindowProperty(SDL_Window* window, const char* name) {
    TXWindow native = XWindowOf(window);
    if (!native.XDisplay)
        return std::nullopt;
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, left = 0;
    unsigned char* data = nullptr;
    // The length counts 32-bit units, so up to 256 KiB are read, and the first False leaves the
    // property in place. A missing property is still reported as Success, with type 0, so both are
    // tested.
    if (XGetWindowProperty(native.XDisplay, native.Handle, XInternAtom(native.XDisplay, name, False), 0, 1 << 16, False,
                           AnyPropertyType, &type, &format, &count, &left, &data) != Success ||
        type == 0) {
        if (data)
            XFree(data);
        return std::nullopt;
    }
    TXProperty property;
    char* typeName = XGetAtomName(native.XDisplay, type);
    property.Type = typeName ? typeName : "";
    if (typeName)
        XFree(typeName);
    property.Bytes.assign(reinterpret_cast<const char*>(data), count * size_t(format / 8));
    XFree(data);
    return property;
}

TXCover::TXCover(SDL_Window* window) {
    TXWindow native = XWindowOf(window);
    int width = 0, height = 0;
    SDL_GetWindowSize(window, &width, &height);
    // A connection of its own makes the cover a window of another client. If none can be opened,
    // FDisplay stays null and the destructor has nothing to undo.
    Display* display = native.XDisplay ? XOpenDisplay(nullptr) : nullptr;
    if (!display)
        return;
    Window root = DefaultRootWindow(display), child;
    int x = 0, y = 0;
    XTranslateCoordinates(native.XDisplay, native.Handle, DefaultRootWindow(native.XDisplay), 0, 0, &x, &y, &child);
    XSetWindowAttributes attributes{};
    // The window manager leaves an override-redirect window alone, so it gets no frame and stays
    // exactly over the target.
    attributes.override_redirect = True;
    attributes.background_pixel = WhitePixel(display, DefaultScreen(display));
    FWindow = XCreateWindow(display, root, x, y, unsigned(width), unsigned(height), 0, CopyFromParent, InputOutput,
                            CopyFromParent, CWOverrideRedirect | CWBackPixel, &attributes);
    XMapRaised(display, FWindow);
    // Waits until the server has carried out the requests. The pixels are read over another
    // connection, which could otherwise be served before the cover is mapped.
    XSync(display, False);
    FDisplay = display;
}

TXCover::~TXCover() {
    auto* display = static_cast<Display*>(FDisplay);
    if (!display)
        return;
    // The window has to go while its connection is still open, and the sync makes sure it is gone
    // from the server before the caller reads the screen again.
    XDestroyWindow(display, FWindow);
    XSync(display, False);
    XCloseDisplay(display);
}
