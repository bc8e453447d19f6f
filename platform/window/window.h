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

    // The keyboard: keys as the runner's virtual-key numbers (the `vk_*`
    // constants: 8 Backspace, 9 Tab, 13 Enter, 16 Shift, 17 Control, 18 Alt,
    // 27 Escape, 32 Space, 37 to 40 the arrows, 48 to 57 the digits, 65 to 90
    // the letters, 96 to 111 the keypad, 112 to 123 F1 to F12); typed text
    // as UTF-16 code units, one call per unit (a character above U+FFFF as
    // its two surrogate units), with the control codes that Backspace (8),
    // Tab (9) and Enter (13) type after their key's press.
    virtual void OnKeyDown(int32_t virtualKey) { (void)virtualKey; }
    virtual void OnKeyUp(int32_t virtualKey) { (void)virtualKey; }
    virtual void OnCharacterReceived(uint16_t unit) { (void)unit; }
    // The pointer: positions in device-independent pixels (the page turns
    // them into pixels by the logical DPI), buttons 0 left, 1 right,
    // 2 middle. The mouse is one pointer of the fixed id kMousePointerId.
    virtual void OnPointerPressed(uint32_t pointerId, int32_t button, float x, float y)
    {
        (void)pointerId, (void)button, (void)x, (void)y;
    }
    virtual void OnPointerMoved(uint32_t pointerId, float x, float y) { (void)pointerId, (void)x, (void)y; }
    virtual void OnPointerReleased(uint32_t pointerId, int32_t button, float x, float y)
    {
        (void)pointerId, (void)button, (void)x, (void)y;
    }
    // Wheel movement: positive away from the player.
    virtual void OnPointerWheelChanged(int32_t delta) { (void)delta; }
    // A key pressed or released while Alt is held, which takes the
    // accelerator road instead of OnKeyDown and OnKeyUp:
    // kAcceleratorKeyDown or kAcceleratorKeyUp with the virtual key.
    virtual void OnAcceleratorKey(int32_t eventType, int32_t virtualKey) { (void)eventType, (void)virtualKey; }

    // The screen keyboard's pane appeared (Showing) or went away (Hiding),
    // asked for or not, with the height of the window area it covers in
    // pixels.
    virtual void OnInputPaneShowing(float occludedHeight) { (void)occludedHeight; }
    virtual void OnInputPaneHiding(float occludedHeight) { (void)occludedHeight; }

    // A button of the page's app bar was clicked (the element's id).
    virtual void OnAppBarButtonClick(int32_t elementId) { (void)elementId; }
};

// What the screen keyboard is laid out for (its input scope).
namespace input_scope {
constexpr int32_t kDefault = 0;
constexpr int32_t kUrl = 1;
constexpr int32_t kNumber = 29;
constexpr int32_t kTelephoneNumber = 32;
constexpr int32_t kText = 57;
constexpr int32_t kNameOrPhoneNumber = 59;
} // namespace input_scope

// The mouse keeps this pointer id; a touch finger has its own id, folded to
// 32 bits, which is never this one.
constexpr uint32_t kMousePointerId = 1;
// Accelerator event types (the system key's down and up).
constexpr int32_t kAcceleratorKeyDown = 4;
constexpr int32_t kAcceleratorKeyUp = 5;

// The window's pointer cursors, and none (the pointer hidden). A backend
// without one of these shapes shows the arrow in its place.
namespace cursor {
constexpr int32_t kNone = -1;
constexpr int32_t kArrow = 0;
constexpr int32_t kCross = 1;
constexpr int32_t kHand = 3;
constexpr int32_t kHelp = 4;
constexpr int32_t kIBeam = 5;
constexpr int32_t kSizeNortheastSouthwest = 7;
constexpr int32_t kSizeNorthSouth = 8;
constexpr int32_t kSizeNorthwestSoutheast = 9;
constexpr int32_t kSizeWestEast = 10;
constexpr int32_t kUniversalNo = 11;
constexpr int32_t kUpArrow = 12;
constexpr int32_t kWait = 13;
} // namespace cursor

// Hands UTF-8 text to the page as UTF-16 units, one call per unit; a
// malformed sequence is skipped. Inline: every backend uses it.
inline void DeliverText(PageEvents* page, const char* utf8)
{
    if (utf8 == nullptr) return;
    const auto* p = reinterpret_cast<const unsigned char*>(utf8);
    while (*p != 0) {
        const unsigned lead = *p;
        int length;
        uint32_t c;
        if (lead < 0x80) length = 1, c = lead;
        else if ((lead & 0xE0) == 0xC0) length = 2, c = lead & 0x1F;
        else if ((lead & 0xF0) == 0xE0) length = 3, c = lead & 0x0F;
        else if ((lead & 0xF8) == 0xF0) length = 4, c = lead & 0x07;
        else {
            ++p;
            continue;
        }
        int k = 1;
        for (; k < length; ++k) {
            if ((p[k] & 0xC0) != 0x80) break;
            c = c << 6 | (p[k] & 0x3F);
        }
        p += k;
        if (k < length || c > 0x10FFFF) continue;
        if (c >= 0x10000) {
            c -= 0x10000;
            page->OnCharacterReceived(static_cast<uint16_t>(0xD800 + (c >> 10)));
            page->OnCharacterReceived(static_cast<uint16_t>(0xDC00 + (c & 0x3FF)));
        } else {
            page->OnCharacterReceived(static_cast<uint16_t>(c));
        }
    }
}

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

    // UI thread. Asks for the screen keyboard, laid out for the input scope
    // (show), or asks it away; what comes of it arrives, if ever, as the
    // pane's Showing and Hiding events. A window without a screen keyboard
    // (a desktop's) ignores both, and its pane never reports. Typed text
    // keeps arriving either way.
    virtual void SetScreenKeyboard(bool show, int32_t inputScope) = 0;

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

    // UI thread. The pointer's cursor over the window (a cursor:: value;
    // kNone hides the pointer), and the one in force.
    virtual void SetPointerCursor(int32_t cursor) = 0;
    virtual int32_t PointerCursor() = 0;
    // UI thread. Asks for full screen on the window's display (true) or
    // windowed mode; the platform may refuse. IsFullScreen tells what came
    // of it.
    virtual void RequestFullScreen(bool fullScreen) = 0;
    // UI thread. The window's title (UTF-8); a host without a window keeps
    // it for its tests.
    virtual void SetTitle(const std::string& title) = 0;
    // UI thread. Shows a message without a title over the window;
    // `dismissed` runs on the UI thread once the player dismissed it. A
    // window may show it modally, its loop waiting for the answer: the
    // runner thread goes on meanwhile.
    virtual void ShowMessage(const std::string& text, std::function<void()> dismissed) = 0;
    // UI thread. Opens a URL with the desktop's handler for it, without
    // waiting for the handler and without a shell reading the text; a URL
    // that nothing opens is not reported.
    virtual void OpenURL(const std::string& url) = 0;
    // Any thread. Whether the system has a touch device.
    virtual bool HasTouchDevice() { return false; }
};

// The service in force (the default backend's unless a host installed
// another).
WindowService& Window_Service();
// Puts a service in force; null puts the default back. It must outlive its
// use.
void Window_InstallService(WindowService* service);
// The default service: defined by the default backend that the program links
// (platform_window_headless).
WindowService& Window_DefaultService();

} // namespace window
