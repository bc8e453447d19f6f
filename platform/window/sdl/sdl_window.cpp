#include "platform/window/sdl/sdl_window.h"

#include "platform/window/sdl/sdl_keys.h"
#include "platform/window/sdl/sdl_x11.h"

#include <SDL.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <utility>

#include <sys/stat.h>

namespace window {

namespace {

constexpr std::chrono::milliseconds kUiFramePeriod{16};
constexpr float kBaseDpi = 96.0f;
// A preferred size of 0 x 0 (a game file without a header) cannot make a
// desktop window; it opens at this size in device-independent pixels.
constexpr int kFallbackWidth = 1024;
constexpr int kFallbackHeight = 768;

// What URLs are opened with (SdlWindow_SetUrlOpener).
std::atomic<UrlOpener> g_urlOpener{SDL_OpenURL};

// True when a Wayland client could reach a compositor: a socket handed
// over, an absolute socket path, or a runtime folder for the socket's name.
// Without one, the Wayland library's connection attempt fails and says so
// on standard error.
bool WaylandReachable()
{
    const char* socket = std::getenv("WAYLAND_SOCKET");
    if (socket != nullptr && socket[0] != '\0') return true;
    const char* display = std::getenv("WAYLAND_DISPLAY");
    if (display != nullptr && display[0] == '/') return true;
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    struct stat info {};
    return runtime != nullptr && runtime[0] == '/' && stat(runtime, &info) == 0 && S_ISDIR(info.st_mode);
}

// Hints that must be in force before SDL's video starts: an EGL context on
// X11 as well (no GLX), and the process's signals left to the host, which
// installs its own stop handlers. Where no Wayland compositor can be
// reached (a session without a desktop, such as one over SSH), SDL is not
// asked to try its Wayland driver at all: the others, in SDL's own order.
// A driver the user names (SDL_VIDEODRIVER) still wins.
void SetStartHints()
{
    SDL_SetHint(SDL_HINT_VIDEO_X11_FORCE_EGL, "1");
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    if (WaylandReachable()) {
        SDL_ResetHint(SDL_HINT_VIDEODRIVER);
        return;
    }
    std::string drivers;
    for (int i = 0; i < SDL_GetNumVideoDrivers(); ++i) {
        const char* name = SDL_GetVideoDriver(i);
        if (name == nullptr || SDL_strcasecmp(name, "wayland") == 0) continue;
        if (!drivers.empty()) drivers += ',';
        drivers += name;
    }
    SDL_SetHint(SDL_HINT_VIDEODRIVER, drivers.c_str());
}

int32_t OrientationBits(SDL_DisplayOrientation orientation)
{
    switch (orientation) {
    case SDL_ORIENTATION_LANDSCAPE_FLIPPED: return kOrientationLandscapeFlipped;
    case SDL_ORIENTATION_PORTRAIT: return kOrientationPortrait;
    case SDL_ORIENTATION_PORTRAIT_FLIPPED: return kOrientationPortraitFlipped;
    default: return kOrientationLandscape;  // a desktop, or unknown
    }
}

// A touch finger's pointer id: SDL's 64-bit finger and device ids folded to
// 32 bits, never the mouse's id.
uint32_t FingerPointerId(SDL_TouchID touch, SDL_FingerID finger)
{
    const auto bits = static_cast<uint64_t>(finger) ^ (static_cast<uint64_t>(touch) * 0x9E3779B97F4A7C15ull);
    uint32_t id = static_cast<uint32_t>(bits ^ (bits >> 32));
    if (id == kMousePointerId) id ^= 0x80000000u;
    return id;
}

// SDL's system cursors for the window's shapes; SDL has no Help and no
// UpArrow cursor: both show the arrow.
SDL_SystemCursor SystemCursor(int32_t shape)
{
    switch (shape) {
    case cursor::kCross: return SDL_SYSTEM_CURSOR_CROSSHAIR;
    case cursor::kHand: return SDL_SYSTEM_CURSOR_HAND;
    case cursor::kIBeam: return SDL_SYSTEM_CURSOR_IBEAM;
    case cursor::kSizeNortheastSouthwest: return SDL_SYSTEM_CURSOR_SIZENESW;
    case cursor::kSizeNorthSouth: return SDL_SYSTEM_CURSOR_SIZENS;
    case cursor::kSizeNorthwestSoutheast: return SDL_SYSTEM_CURSOR_SIZENWSE;
    case cursor::kSizeWestEast: return SDL_SYSTEM_CURSOR_SIZEWE;
    case cursor::kUniversalNo: return SDL_SYSTEM_CURSOR_NO;
    case cursor::kWait: return SDL_SYSTEM_CURSOR_WAIT;
    default: return SDL_SYSTEM_CURSOR_ARROW;
    }
}

class SdlWindow;

class SdlGlContext : public GlContext {
public:
    explicit SdlGlContext(SdlWindow* owner) : m_owner(owner) {}
    bool MakeCurrent() override;
    void DrawableSize(uint32_t* width, uint32_t* height) override;
    void SetSwapInterval(int32_t interval) override;
    void SwapBuffers() override;
    double DisplayRefreshRate() override;

private:
    SdlWindow* m_owner;
};

// The window and its GL context are made on the UI thread, which alone
// pumps SDL's events. The runner thread makes the context current and
// draws and swaps there; what it reads of the window (drawable size,
// refresh rate) is a copy that the UI thread keeps up to date under the
// mutex, so that it never calls into the video driver's window state.
//
// Swapping on the runner thread while the UI thread pumps events:
// - X11: SDL's X11 driver calls XInitThreads before it opens its display
//   (and libX11 1.8 locks every display anyway); the EGL context is made on
//   that display, so Xlib serialises the two threads' requests.
// - Wayland: SDL waits for the swap's frame callback on a queue of its own
//   with the thread-safe read protocol of libwayland-client, and its event
//   pump reads with the same protocol. A configure event resizes the EGL
//   window while pumping; on Wayland the surface lock keeps that from
//   running during a swap (on X11 it is not taken, so that a swap waiting
//   for the display never holds up the UI thread).
class SdlWindow : public WindowService {
public:
    SdlWindow() : m_context(this) {}
    ~SdlWindow() override;

    const char* Name() const override { return "SDL"; }
    bool Open(const char* title, float width, float height, std::string* error) override;
    void TryResize(float width, float height) override;
    void PanelSize(float* width, float* height) override;
    void CompositionScale(float* scaleX, float* scaleY) override;
    float LogicalDpi() override;
    void RawDpi(float* dpiX, float* dpiY) override;
    void DisplayBounds(int32_t* width, int32_t* height) override;
    int32_t NativeOrientation() override { return kOrientationLandscape; }
    int32_t CurrentOrientation() override;
    bool IsVisible() override;
    bool IsFullScreen() override;
    // Linux keeps no record of how the last run ended.
    int32_t PreviousExecutionState() override { return 0; }
    int Run(PageEvents* page) override;
    void Quit(int code) override;
    void Post(std::function<void()> work) override;
    GlContext* Context() override { return m_glContext != nullptr ? &m_context : nullptr; }
    void SetPointerCursor(int32_t shape) override;
    int32_t PointerCursor() override { return m_cursor; }
    void RequestFullScreen(bool fullScreen) override;
    void SetTitle(const std::string& title) override;
    void ShowMessage(const std::string& text, std::function<void()> dismissed) override;
    // Where SDL offers a screen keyboard, it shows while SDL's text input
    // runs, which stays on; SDL knows no input scopes, so every scope shows
    // its one layout. A desktop has none: both requests change nothing.
    void SetScreenKeyboard(bool show, int32_t inputScope) override;
    bool HasTouchDevice() override;
    void OpenURL(const std::string& url) override;

private:
    friend class SdlGlContext;

    // What the other threads read; refreshed on the UI thread.
    struct Snapshot {
        float panelWidth = 0.0f, panelHeight = 0.0f;
        float scaleX = 1.0f, scaleY = 1.0f;
        float rawDpiX = kBaseDpi, rawDpiY = kBaseDpi;
        int32_t displayWidth = 0, displayHeight = 0;
        int32_t orientation = kOrientationLandscape;
        uint32_t drawableWidth = 0, drawableHeight = 0;
        double refreshRate = 0.0;
        bool visible = true;
        bool fullScreen = false;
    };

    Snapshot ReadWindow();
    void Refresh(PageEvents* page);
    void PumpAndDeliver(PageEvents* page);
    void Deliver(const SDL_Event& event, PageEvents* page);
    // Reports the screen keyboard's pane when it came or went.
    void WatchScreenKeyboard(PageEvents* page);

    bool m_videoStarted = false;
    SDL_Window* m_window = nullptr;
    SDL_GLContext m_glContext = nullptr;
    SdlGlContext m_context;
    bool m_closeReported = false;
    // UI thread only: the cursor in force and SDL's cursors made so far.
    int32_t m_cursor = cursor::kArrow;
    SDL_Cursor* m_systemCursors[SDL_NUM_SYSTEM_CURSORS] = {};
    // UI thread only: whether the screen keyboard was last seen shown.
    bool m_screenKeyboardShown = false;
    // UI thread only: where the window stood, and its size, before it went
    // full screen (width 0: it has not).
    int m_windowedX = 0, m_windowedY = 0, m_windowedWidth = 0, m_windowedHeight = 0;

    std::mutex m_mutex;  // guards m_snapshot, m_posted, m_quit*
    std::condition_variable m_wake;
    Snapshot m_snapshot;
    std::deque<std::function<void()>> m_posted;
    bool m_quitRequested = false;
    int m_quitCode = 0;

    // Held while the UI thread pumps events and while the runner swaps, on
    // a driver whose event pump resizes the EGL window (Wayland).
    std::mutex m_surfaceMutex;
    bool m_lockSurface = false;
    int32_t m_swapInterval = -1;  // runner thread only
};

SdlWindow::~SdlWindow()
{
    for (SDL_Cursor*& c : m_systemCursors)
        if (c != nullptr) SDL_FreeCursor(c);
    if (m_glContext != nullptr) SDL_GL_DeleteContext(m_glContext);
    if (m_window != nullptr) SDL_DestroyWindow(m_window);
    if (m_videoStarted) SDL_QuitSubSystem(SDL_INIT_VIDEO);
    // Only now: a window that another client destroyed answers every request
    // of its own end with an error.
    SdlX11_Watch(nullptr);
}

bool SdlWindow::Open(const char* title, float width, float height, std::string* error)
{
    auto fail = [error](const std::string& why) {
        if (error != nullptr) *error = why;
        return false;
    };
    if (m_window != nullptr) return fail("the window is already open");
    if (!(width >= 0.0f && height >= 0.0f && std::isfinite(width) && std::isfinite(height)))
        return fail("the preferred size is not a size");
    int w = static_cast<int>(std::lround(width));
    int h = static_cast<int>(std::lround(height));
    if (w < 1 || h < 1) {
        w = kFallbackWidth;
        h = kFallbackHeight;
    }

    SetStartHints();
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return fail(std::string("SDL video: ") + SDL_GetError());
    m_videoStarted = true;
    const char* driver = SDL_GetCurrentVideoDriver();
    m_lockSurface = driver != nullptr && std::strcmp(driver, "wayland") == 0;

    SDL_GL_ResetAttributes();
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_GL_SetAttribute(SDL_GL_RED_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_GREEN_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_BLUE_SIZE, 8);
    // The device draws into its own back buffer and copies it to the
    // window: the window's framebuffer needs no depth or stencil.
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 0);
    SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 0);

    m_window = SDL_CreateWindow(title != nullptr ? title : "", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, w, h,
                                SDL_WINDOW_OPENGL | SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
    if (m_window == nullptr) return fail(std::string("SDL window: ") + SDL_GetError());
    SdlX11_Watch(m_window);
    m_glContext = SDL_GL_CreateContext(m_window);
    if (m_glContext == nullptr) return fail(std::string("OpenGL 3.3 core context: ") + SDL_GetError());
    // Made here, current on the runner thread: release it on this one.
    SDL_GL_MakeCurrent(m_window, nullptr);

    const Snapshot snapshot = ReadWindow();
    std::lock_guard<std::mutex> lock(m_mutex);
    m_snapshot = snapshot;
    return true;
}

SdlWindow::Snapshot SdlWindow::ReadWindow()
{
    Snapshot s;
    int w = 0, h = 0;
    SDL_GetWindowSize(m_window, &w, &h);
    int dw = 0, dh = 0;
    SDL_GL_GetDrawableSize(m_window, &dw, &dh);
    {
        // A minimised window may report nothing: keep the last values.
        std::lock_guard<std::mutex> lock(m_mutex);
        s = m_snapshot;
    }
    if (w > 0 && h > 0) {
        s.panelWidth = static_cast<float>(w);
        s.panelHeight = static_cast<float>(h);
        if (dw > 0 && dh > 0) {
            s.scaleX = static_cast<float>(dw) / static_cast<float>(w);
            s.scaleY = static_cast<float>(dh) / static_cast<float>(h);
        }
    }
    if (dw > 0 && dh > 0) {
        s.drawableWidth = static_cast<uint32_t>(dw);
        s.drawableHeight = static_cast<uint32_t>(dh);
    }
    const int display = SDL_GetWindowDisplayIndex(m_window);
    if (display >= 0) {
        float hdpi = 0.0f, vdpi = 0.0f;
        if (SDL_GetDisplayDPI(display, nullptr, &hdpi, &vdpi) == 0 && hdpi > 0.0f && vdpi > 0.0f) {
            s.rawDpiX = hdpi;
            s.rawDpiY = vdpi;
        } else {
            s.rawDpiX = s.rawDpiY = kBaseDpi;
        }
        SDL_DisplayMode mode;
        if (SDL_GetCurrentDisplayMode(display, &mode) == 0) {
            s.displayWidth = mode.w;
            s.displayHeight = mode.h;
            s.refreshRate = mode.refresh_rate > 0 ? static_cast<double>(mode.refresh_rate) : 0.0;
        }
        s.orientation = OrientationBits(SDL_GetDisplayOrientation(display));
    }
    const Uint32 flags = SDL_GetWindowFlags(m_window);
    s.visible = (flags & SDL_WINDOW_SHOWN) != 0 && (flags & (SDL_WINDOW_HIDDEN | SDL_WINDOW_MINIMIZED)) == 0;
    s.fullScreen = (flags & SDL_WINDOW_FULLSCREEN) != 0;  // also covers full-screen desktop
    return s;
}

// Reads the window again and reports what changed to the page, in the
// order a display reports it: size, scale, DPI, orientation, visibility.
void SdlWindow::Refresh(PageEvents* page)
{
    const Snapshot now = ReadWindow();
    Snapshot before;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        before = m_snapshot;
        m_snapshot = now;
    }
    if (now.panelWidth != before.panelWidth || now.panelHeight != before.panelHeight)
        page->OnSizeChanged(now.panelWidth, now.panelHeight);
    if (now.scaleX != before.scaleX || now.scaleY != before.scaleY)
        page->OnCompositionScaleChanged(now.scaleX, now.scaleY);
    if (now.scaleX != before.scaleX || now.rawDpiX != before.rawDpiX || now.rawDpiY != before.rawDpiY)
        page->OnDpiChanged(kBaseDpi * now.scaleX);
    if (now.orientation != before.orientation) page->OnOrientationChanged(now.orientation);
    if (now.visible != before.visible) page->OnVisibilityChanged(now.visible);
}

void SdlWindow::Deliver(const SDL_Event& event, PageEvents* page)
{
    switch (event.type) {
    case SDL_WINDOWEVENT:
        if (event.window.windowID != SDL_GetWindowID(m_window)) return;
        switch (event.window.event) {
        case SDL_WINDOWEVENT_CLOSE:
            if (!m_closeReported) {
                m_closeReported = true;
                page->OnWindowClosed();
            }
            return;
        default:
            // Size, scale, display, visibility and full-screen changes all
            // show in the window's state.
            Refresh(page);
            return;
        }
    case SDL_QUIT:
        if (!m_closeReported) {
            m_closeReported = true;
            page->OnWindowClosed();
        }
        return;
    case SDL_DISPLAYEVENT:
        if (event.display.event == SDL_DISPLAYEVENT_CONNECTED || event.display.event == SDL_DISPLAYEVENT_DISCONNECTED)
            page->OnDisplayContentsInvalidated();
        Refresh(page);
        return;
    case SDL_APP_WILLENTERBACKGROUND: page->OnSuspending(); return;
    case SDL_APP_DIDENTERFOREGROUND: page->OnResuming(); return;
    case SDL_KEYDOWN:
    case SDL_KEYUP: {
        const int32_t key = SdlKeyToVirtualKey(event.key.keysym.sym, event.key.keysym.scancode);
        if (key == 0) return;
        const bool down = event.type == SDL_KEYDOWN;
        // Keys with Alt held are system keys: they take the accelerator
        // road (Alt's own press carries Alt in its modifiers, its release
        // no more).
        if ((event.key.keysym.mod & KMOD_ALT) != 0) {
            page->OnAcceleratorKey(down ? kAcceleratorKeyDown : kAcceleratorKeyUp, key);
        } else if (down) {
            page->OnKeyDown(key);
            // SDL's text events carry printable text only. Backspace, Tab
            // and Enter type the control codes of their keys (8, 9, 13) as
            // characters of their own, after the key, at every press and
            // repeat; with Control or the system key held they type nothing.
            if ((key == 8 || key == 9 || key == 13) && (event.key.keysym.mod & (KMOD_CTRL | KMOD_GUI)) == 0)
                page->OnCharacterReceived(static_cast<uint16_t>(key));
        } else {
            page->OnKeyUp(key);
        }
        return;
    }
    case SDL_TEXTINPUT:
        // Characters typed with the left Alt held are system characters, not
        // text. The right Alt is AltGr on many layouts: what it types
        // (@ { [ \ on European keyboards) is text.
        if ((SDL_GetModState() & KMOD_LALT) != 0) return;
        DeliverText(page, event.text.text);
        return;
    case SDL_FINGERDOWN:
    case SDL_FINGERMOTION:
    case SDL_FINGERUP: {
        // The touches SDL makes of the mouse are the mouse's own events.
        if (event.tfinger.touchId == SDL_MOUSE_TOUCHID) return;
        float width = 0.0f, height = 0.0f;
        PanelSize(&width, &height);
        const float x = event.tfinger.x * width, y = event.tfinger.y * height;
        const uint32_t id = FingerPointerId(event.tfinger.touchId, event.tfinger.fingerId);
        if (event.type == SDL_FINGERDOWN) page->OnPointerPressed(id, 0, x, y);
        else if (event.type == SDL_FINGERUP) page->OnPointerReleased(id, 0, x, y);
        else page->OnPointerMoved(id, x, y);
        return;
    }
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: {
        // The mouse events SDL makes of touches: the touch came already.
        if (event.button.which == SDL_TOUCH_MOUSEID) return;
        // SDL numbers the buttons 1 left, 2 middle, 3 right.
        int32_t button;
        switch (event.button.button) {
        case SDL_BUTTON_LEFT: button = 0; break;
        case SDL_BUTTON_RIGHT: button = 1; break;
        case SDL_BUTTON_MIDDLE: button = 2; break;
        default: return;
        }
        const auto x = static_cast<float>(event.button.x), y = static_cast<float>(event.button.y);
        if (event.type == SDL_MOUSEBUTTONDOWN) page->OnPointerPressed(kMousePointerId, button, x, y);
        else page->OnPointerReleased(kMousePointerId, button, x, y);
        return;
    }
    case SDL_MOUSEMOTION:
        if (event.motion.which == SDL_TOUCH_MOUSEID) return;
        page->OnPointerMoved(kMousePointerId, static_cast<float>(event.motion.x), static_cast<float>(event.motion.y));
        return;
    case SDL_MOUSEWHEEL: {
        if (event.wheel.which == SDL_TOUCH_MOUSEID) return;
        const int32_t delta = event.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -event.wheel.y : event.wheel.y;
        if (delta != 0) page->OnPointerWheelChanged(delta);
        return;
    }
    default: return;
    }
}

void SdlWindow::PumpAndDeliver(PageEvents* page)
{
    // A window another client destroyed is closed, as a close by the player.
    if (!m_closeReported && SdlX11_WindowGone()) {
        m_closeReported = true;
        page->OnWindowClosed();
    }
    if (m_lockSurface) {
        std::lock_guard<std::mutex> surface(m_surfaceMutex);
        SDL_PumpEvents();
    } else {
        SDL_PumpEvents();
    }
    SDL_Event events[32];
    for (;;) {
        const int count = SDL_PeepEvents(events, 32, SDL_GETEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT);
        if (count <= 0) break;
        for (int i = 0; i < count; ++i) Deliver(events[i], page);
    }
}

int SdlWindow::Run(PageEvents* page)
{
    PageEvents ignored;
    PageEvents* handlers = page != nullptr ? page : &ignored;
    auto nextFrame = std::chrono::steady_clock::now() + kUiFramePeriod;
    for (;;) {
        if (m_window != nullptr) PumpAndDeliver(handlers);
        std::deque<std::function<void()>> batch;
        bool quitting = false;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            batch.swap(m_posted);
            quitting = m_quitRequested;
        }
        for (auto& work : batch) work();
        if (quitting) {
            std::lock_guard<std::mutex> lock(m_mutex);
            if (m_posted.empty()) break;
            continue;
        }
        const auto now = std::chrono::steady_clock::now();
        if (now >= nextFrame) {
            if (m_window != nullptr) WatchScreenKeyboard(handlers);
            handlers->OnRendering();
            nextFrame += kUiFramePeriod;
            if (nextFrame <= now) nextFrame = now + kUiFramePeriod;
        }
        std::unique_lock<std::mutex> lock(m_mutex);
        m_wake.wait_until(lock, nextFrame, [this] { return !m_posted.empty() || m_quitRequested; });
    }
    // The window goes away from the screen; it is destroyed with the
    // service, once nothing draws into it any more.
    if (m_window != nullptr) SDL_HideWindow(m_window);
    std::lock_guard<std::mutex> lock(m_mutex);
    m_quitRequested = false;
    return m_quitCode;
}

void SdlWindow::Quit(int code)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_quitRequested) return;
    m_quitRequested = true;
    m_quitCode = code;
    m_wake.notify_one();
}

void SdlWindow::Post(std::function<void()> work)
{
    if (!work) return;
    std::lock_guard<std::mutex> lock(m_mutex);
    m_posted.push_back(std::move(work));
    m_wake.notify_one();
}

void SdlWindow::SetPointerCursor(int32_t shape)
{
    m_cursor = shape;
    if (shape == cursor::kNone) {
        SDL_ShowCursor(SDL_DISABLE);
        return;
    }
    const SDL_SystemCursor id = SystemCursor(shape);
    if (m_systemCursors[id] == nullptr) m_systemCursors[id] = SDL_CreateSystemCursor(id);
    if (m_systemCursors[id] != nullptr) SDL_SetCursor(m_systemCursors[id]);
    SDL_ShowCursor(SDL_ENABLE);
}

void SdlWindow::RequestFullScreen(bool fullScreen)
{
    if (m_window == nullptr) return;
    const bool was = (SDL_GetWindowFlags(m_window) & SDL_WINDOW_FULLSCREEN) != 0;
    if (fullScreen && !was) {
        // What leaving full screen comes back to.
        SDL_GetWindowPosition(m_window, &m_windowedX, &m_windowedY);
        SDL_GetWindowSize(m_window, &m_windowedWidth, &m_windowedHeight);
    }
    // Full screen on the desktop: the display keeps its mode.
    SDL_SetWindowFullscreen(m_window, fullScreen ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
    // A window manager carries the request out (and restores the size and
    // place after full screen); without one the window does it itself.
    const bool managed = SdlX11_WindowManagerRuns(m_window);
    if (fullScreen && !was && !managed) {
        SDL_Rect bounds{};
        if (SDL_GetDisplayBounds(std::max(0, SDL_GetWindowDisplayIndex(m_window)), &bounds) == 0)
            SdlX11_Place(m_window, bounds.x, bounds.y, bounds.w, bounds.h);
    }
    if (!fullScreen && was && m_windowedWidth > 0) {
        if (!managed) SdlX11_Place(m_window, m_windowedX, m_windowedY, m_windowedWidth, m_windowedHeight);
        // SDL took the display's size as the window's while in full screen
        // and learns of no change it did not see: it is told the size back,
        // which it reports as a resize.
        SDL_SetWindowSize(m_window, m_windowedWidth, m_windowedHeight);
        m_windowedWidth = m_windowedHeight = 0;
    }
    const bool now = (SDL_GetWindowFlags(m_window) & SDL_WINDOW_FULLSCREEN) != 0;
    std::lock_guard<std::mutex> lock(m_mutex);
    m_snapshot.fullScreen = now;
}

void SdlWindow::SetTitle(const std::string& title)
{
    if (m_window != nullptr) SDL_SetWindowTitle(m_window, title.c_str());
}

void SdlWindow::ShowMessage(const std::string& text, std::function<void()> dismissed)
{
    // The message box runs its own loop until the player answers; where
    // none can be shown (a driver without a display, or a box that fails)
    // standard error is the dialog.
    const char* driver = SDL_GetCurrentVideoDriver();
    const bool shows = driver != nullptr && std::strcmp(driver, "offscreen") != 0 && std::strcmp(driver, "dummy") != 0;
    if (!shows || SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_INFORMATION, "", text.c_str(), m_window) != 0) {
        std::fprintf(stderr, "%s\n", text.c_str());
        std::fflush(stderr);
    }
    if (dismissed) dismissed();
}

void SdlWindow::SetScreenKeyboard(bool show, int32_t inputScope)
{
    (void)inputScope;
    // A desktop has no screen keyboard: both requests change nothing.
    if (m_window == nullptr || !SDL_HasScreenKeyboardSupport()) return;
    // Where there is one, SDL shows it while its text input runs. Text input
    // is never stopped, since the game's typed text rests on it: a keyboard
    // asked away stays until the player closes it.
    if (show) SDL_StartTextInput();
}

void SdlWindow::WatchScreenKeyboard(PageEvents* page)
{
    if (!SDL_HasScreenKeyboardSupport()) return;
    const bool shown = SDL_IsScreenKeyboardShown(m_window) == SDL_TRUE;
    if (shown == m_screenKeyboardShown) return;
    m_screenKeyboardShown = shown;
    // SDL does not tell how much of the window the keyboard covers.
    if (shown) page->OnInputPaneShowing(0.0f);
    else page->OnInputPaneHiding(0.0f);
}

bool SdlWindow::HasTouchDevice() { return SDL_GetNumTouchDevices() > 0; }

void SdlWindow::OpenURL(const std::string& url)
{
    // The handler's own failure is not reported: the game goes on.
    (void)g_urlOpener.load()(url.c_str());
}

void SdlWindow::TryResize(float width, float height)
{
    if (m_window == nullptr) return;
    if (!(width >= 1.0f && height >= 1.0f && std::isfinite(width) && std::isfinite(height))) return;
    SDL_SetWindowSize(m_window, static_cast<int>(std::lround(width)), static_cast<int>(std::lround(height)));
}

void SdlWindow::PanelSize(float* width, float* height)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (width != nullptr) *width = m_snapshot.panelWidth;
    if (height != nullptr) *height = m_snapshot.panelHeight;
}

void SdlWindow::CompositionScale(float* scaleX, float* scaleY)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (scaleX != nullptr) *scaleX = m_snapshot.scaleX;
    if (scaleY != nullptr) *scaleY = m_snapshot.scaleY;
}

float SdlWindow::LogicalDpi()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return kBaseDpi * m_snapshot.scaleX;
}

void SdlWindow::RawDpi(float* dpiX, float* dpiY)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (dpiX != nullptr) *dpiX = m_snapshot.rawDpiX;
    if (dpiY != nullptr) *dpiY = m_snapshot.rawDpiY;
}

void SdlWindow::DisplayBounds(int32_t* width, int32_t* height)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (width != nullptr) *width = m_snapshot.displayWidth;
    if (height != nullptr) *height = m_snapshot.displayHeight;
}

int32_t SdlWindow::CurrentOrientation()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_snapshot.orientation;
}

bool SdlWindow::IsVisible()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_snapshot.visible;
}

bool SdlWindow::IsFullScreen()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_snapshot.fullScreen;
}

bool SdlGlContext::MakeCurrent()
{
    // SDL keeps the current context in storage of its own for each thread
    // and frees it only for threads that it started itself: free it when
    // the thread that draws ends.
    struct ThreadStorageCleanup {
        ~ThreadStorageCleanup() { SDL_TLSCleanup(); }
    };
    static thread_local ThreadStorageCleanup cleanup;
    (void)cleanup;
    return SDL_GL_MakeCurrent(m_owner->m_window, m_owner->m_glContext) == 0;
}

void SdlGlContext::DrawableSize(uint32_t* width, uint32_t* height)
{
    std::lock_guard<std::mutex> lock(m_owner->m_mutex);
    if (width != nullptr) *width = m_owner->m_snapshot.drawableWidth;
    if (height != nullptr) *height = m_owner->m_snapshot.drawableHeight;
}

void SdlGlContext::SetSwapInterval(int32_t interval)
{
    if (interval == m_owner->m_swapInterval) return;
    if (SDL_GL_SetSwapInterval(interval) == 0) m_owner->m_swapInterval = interval;
}

void SdlGlContext::SwapBuffers()
{
    // Nothing shows in a window that is gone.
    if (SdlX11_WindowGone()) return;
    if (m_owner->m_lockSurface) {
        std::lock_guard<std::mutex> surface(m_owner->m_surfaceMutex);
        SDL_GL_SwapWindow(m_owner->m_window);
    } else {
        SDL_GL_SwapWindow(m_owner->m_window);
    }
}

double SdlGlContext::DisplayRefreshRate()
{
    std::lock_guard<std::mutex> lock(m_owner->m_mutex);
    return m_owner->m_snapshot.refreshRate;
}

} // namespace

bool SdlWindow_DisplayAvailable(std::string* driver)
{
    SetStartHints();
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        if (driver != nullptr) *driver = std::string("no video: ") + SDL_GetError();
        return false;
    }
    const char* name = SDL_GetCurrentVideoDriver();
    const std::string current = name != nullptr ? name : "";
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    if (driver != nullptr) *driver = current;
    // These two start without a display and show nothing.
    return current != "offscreen" && current != "dummy" && !current.empty();
}

std::unique_ptr<WindowService> CreateSdlWindow() { return std::make_unique<SdlWindow>(); }

void SdlWindow_SetUrlOpener(UrlOpener opener) { g_urlOpener.store(opener != nullptr ? opener : SDL_OpenURL); }

} // namespace window
