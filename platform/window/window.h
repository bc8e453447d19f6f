#pragma once
// The window service: what the app shell asks of the window, the display and
// the page. The process's main thread is the UI thread: it runs the service's
// loop, which delivers the window's events to the page's handlers and one UI
// frame about every 16 ms. The runner thread reads the panel and display
// values through the page's fields, which the handlers write.
//
// An installable service: one instance is in force; the headless backend's
// (no window; tests drive it) until a host installs another (SDL2's window).

#include <cstdint>
#include <functional>
#include <string>

namespace window {

// The window's OpenGL context (null on the headless host). The graphics
// device makes it current on the thread that draws and swaps through it.
class GlContext {
public:
    virtual ~GlContext() = default;
    // Makes the context current on the calling thread (false on failure).
    virtual bool MakeCurrent() = 0;
    // The framebuffer size in pixels.
    virtual void DrawableSize(uint32_t* width, uint32_t* height) = 0;
    // 0: swaps at once; n: each swap waits for n refreshes.
    virtual void SetSwapInterval(int32_t interval) = 0;
    virtual void SwapBuffers() = 0;
    // The display's refresh rate in hertz, 0 when unknown.
    virtual double DisplayRefreshRate() = 0;
};

// Display orientations, in the runner's bits (a desktop is landscape).
constexpr int32_t kOrientationLandscapeFlipped = 1;
constexpr int32_t kOrientationLandscape = 2;
constexpr int32_t kOrientationPortrait = 4;
constexpr int32_t kOrientationPortraitFlipped = 8;

// The page's handlers, called on the UI thread by the loop.
class PageEvents {
public:
    virtual ~PageEvents() = default;
    // The panel's new size in device-independent pixels.
    virtual void OnSizeChanged(float width, float height) { (void)width, (void)height; }
    virtual void OnCompositionScaleChanged(float scaleX, float scaleY) { (void)scaleX, (void)scaleY; }
    virtual void OnDpiChanged(float logicalDpi) { (void)logicalDpi; }
    virtual void OnOrientationChanged(int32_t orientation) { (void)orientation; }
    virtual void OnVisibilityChanged(bool visible) { (void)visible; }
    virtual void OnDisplayContentsInvalidated() {}
    // The player closed the window.
    virtual void OnWindowClosed() {}
    // The application lifecycle (where the platform sends it).
    virtual void OnSuspending() {}
    virtual void OnResuming() {}
    // One UI frame.
    virtual void OnRendering() {}
};

class WindowService {
public:
    virtual ~WindowService() = default;
    // "headless" or "SDL".
    virtual const char* Name() const = 0;
    // Opens the window (or the headless panel) at the preferred size in
    // device-independent pixels; false with *error on failure.
    virtual bool Open(const char* title, float width, float height, std::string* error) = 0;
    // Asks the window for a new size in device-independent pixels (the
    // answer is not reported).
    virtual void TryResize(float width, float height) = 0;

    // The panel: its size in device-independent pixels and its composition
    // scale (pixels per device-independent pixel).
    virtual void PanelSize(float* width, float* height) = 0;
    virtual void CompositionScale(float* scaleX, float* scaleY) = 0;
    // Logical DPI (96 x the composition scale) and the display's raw DPI
    // (96 when unknown).
    virtual float LogicalDpi() = 0;
    virtual void RawDpi(float* dpiX, float* dpiY) = 0;
    // The bounds of the window's display in pixels.
    virtual void DisplayBounds(int32_t* width, int32_t* height) = 0;
    virtual int32_t NativeOrientation() = 0;
    virtual int32_t CurrentOrientation() = 0;
    virtual bool IsVisible() = 0;
    virtual bool IsFullScreen() = 0;
    // How the previous run of the application ended: 0 not running, 3
    // terminated, 4 closed by the user.
    virtual int32_t PreviousExecutionState() = 0;

    // The UI thread's loop: delivers events to the page's handlers until
    // Quit, then closes the window; returns Quit's code.
    virtual int Run(PageEvents* page) = 0;
    // Any thread: ends the loop with the code.
    virtual void Quit(int code) = 0;
    // Any thread: queues work to run on the UI thread, in order (the UI
    // dispatcher).
    virtual void Post(std::function<void()> work) = 0;

    // The window's OpenGL context; null without a window.
    virtual GlContext* Context() = 0;
};

// The service in force (the default backend's unless a host installed
// another).
WindowService& Window_Service();
// Puts a service in force; null puts the default back. It must outlive its
// use.
void Window_Install(WindowService* service);
// The default service: defined by the default backend that the program links
// (platform_window_headless).
WindowService& Window_DefaultService();

} // namespace window
