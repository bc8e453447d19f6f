#include "platform/window/sdl/sdl_x11.h"

#include <SDL.h>
#include <SDL_syswm.h>

#include <atomic>

#if defined(SDL_VIDEO_DRIVER_X11)
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#endif

namespace window {

namespace {

#if defined(SDL_VIDEO_DRIVER_X11)
// The window's X11 display and window, or false for another driver.
bool X11Of(SDL_Window* window, Display** display, Window* xwindow)
{
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (window == nullptr || SDL_GetWindowWMInfo(window, &info) != SDL_TRUE || info.subsystem != SDL_SYSWM_X11)
        return false;
    *display = info.info.x11.display;
    *xwindow = info.info.x11.window;
    return *display != nullptr;
}

// A window named by a stale property is gone: its lookup fails, which
// must not end the program.
int IgnoreError(Display*, XErrorEvent*) { return 0; }

// Xlib has one error handler for the whole process: the window it watches,
// whether that window is gone, and the handler that was in force before.
std::atomic<unsigned long> g_watchedWindow{0};
std::atomic<bool> g_windowGone{false};
std::atomic<XErrorHandler> g_handlerBefore{nullptr};

// Runs on whichever thread read the error (the UI thread's event pump, the
// runner thread's swap): it only marks the window gone.
int WatchError(Display* display, XErrorEvent* error)
{
    const unsigned long watched = g_watchedWindow.load();
    if (watched != 0 && error->resourceid == watched) {
        if (error->error_code == BadWindow || error->error_code == BadDrawable) g_windowGone.store(true);
        return 0;
    }
    const XErrorHandler before = g_handlerBefore.load();
    return before != nullptr ? before(display, error) : 0;
}
#endif

} // namespace

bool SdlX11_WindowManagerRuns(SDL_Window* window)
{
#if defined(SDL_VIDEO_DRIVER_X11)
    Display* display = nullptr;
    Window xwindow = 0;
    if (!X11Of(window, &display, &xwindow)) return true;
    const Atom check = XInternAtom(display, "_NET_SUPPORTING_WM_CHECK", True);
    if (check == 0) return false;
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    Window manager = 0;
    if (XGetWindowProperty(display, DefaultRootWindow(display), check, 0, 1, False, XA_WINDOW, &type, &format, &count,
                           &after, &data) == Success &&
        data != nullptr && type == XA_WINDOW && format == 32 && count == 1)
        manager = *reinterpret_cast<Window*>(data);
    if (data != nullptr) XFree(data);
    if (manager == 0) return false;
    XSync(display, False);
    XErrorHandler previous = XSetErrorHandler(IgnoreError);
    XWindowAttributes attributes{};
    const bool alive = XGetWindowAttributes(display, manager, &attributes) != 0;
    XSync(display, False);
    XSetErrorHandler(previous);
    return alive;
#else
    (void)window;
    return true;
#endif
}

bool SdlX11_Place(SDL_Window* window, int x, int y, int width, int height)
{
#if defined(SDL_VIDEO_DRIVER_X11)
    Display* display = nullptr;
    Window xwindow = 0;
    if (!X11Of(window, &display, &xwindow) || width < 1 || height < 1) return false;
    XMoveResizeWindow(display, xwindow, x, y, static_cast<unsigned>(width), static_cast<unsigned>(height));
    XRaiseWindow(display, xwindow);
    XSync(display, False);
    return true;
#else
    (void)window, (void)x, (void)y, (void)width, (void)height;
    return false;
#endif
}

void SdlX11_Watch(SDL_Window* window)
{
#if defined(SDL_VIDEO_DRIVER_X11)
    Display* display = nullptr;
    Window xwindow = 0;
    if (window == nullptr) {
        if (g_watchedWindow.exchange(0) != 0) XSetErrorHandler(g_handlerBefore.exchange(nullptr));
        return;
    }
    if (!X11Of(window, &display, &xwindow)) return;
    g_windowGone.store(false);
    if (g_watchedWindow.exchange(xwindow) == 0) g_handlerBefore.store(XSetErrorHandler(WatchError));
#else
    (void)window;
#endif
}

bool SdlX11_WindowGone()
{
#if defined(SDL_VIDEO_DRIVER_X11)
    return g_windowGone.load();
#else
    return false;
#endif
}

} // namespace window
