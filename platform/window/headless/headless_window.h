#pragma once
// The headless host's window service: no window and no GL context, a panel
// that tests (and a desktop run without a display) drive by hand. Every
// change is queued and reaches the page's handlers on the UI loop, in order,
// as a window's events would.

#include <cstdint>
#include <string>
#include <vector>

#include "platform/window/window.h"

namespace window {

class HeadlessWindow : public WindowService {
public:
    HeadlessWindow();
    ~HeadlessWindow() override;

    const char* Name() const override { return "headless"; }
    // The panel takes the preferred size (0 x 0 stays 0 x 0).
    bool Open(const char* title, float width, float height, std::string* error) override;
    void TryResize(float width, float height) override;
    void PanelSize(float* width, float* height) override;
    void CompositionScale(float* scaleX, float* scaleY) override;
    float LogicalDpi() override;
    void RawDpi(float* dpiX, float* dpiY) override;
    // The panel's size in pixels.
    void DisplayBounds(int32_t* width, int32_t* height) override;
    int32_t NativeOrientation() override;
    int32_t CurrentOrientation() override;
    bool IsVisible() override;
    bool IsFullScreen() override;
    int32_t PreviousExecutionState() override;
    int Run(PageEvents* page) override;
    void Quit(int code) override;
    void Post(std::function<void()> work) override;
    GlContext* Context() override { return nullptr; }
    // The cursor is kept and recorded; nothing shows it.
    void SetPointerCursor(int32_t cursor) override;
    int32_t PointerCursor() override;
    // Refused (the window stays as it is) unless a test allowed full screen.
    void RequestFullScreen(bool fullScreen) override;
    // Kept for Title (nothing shows it).
    void SetTitle(const std::string& title) override;
    // Written to standard error and recorded. It counts as dismissed once
    // written, unless a test holds messages: then it stays shown until
    // DismissMessage.
    void ShowMessage(const std::string& text, std::function<void()> dismissed) override;
    // Recorded; the pane reports only what a test injects.
    void SetScreenKeyboard(bool show, int32_t inputScope) override;
    // Recorded, never opened: there is no desktop.
    void OpenURL(const std::string& url) override;
    // What a test set (none at first).
    bool HasTouchDevice() override;

    // What tests (and only tests) change; each is also delivered to the
    // page's handler of the same event.
    void SetPanelSize(float width, float height);
    void SetCompositionScale(float scaleX, float scaleY);
    void SetRawDpi(float dpiX, float dpiY);
    void SetOrientation(int32_t orientation);
    void SetVisible(bool visible);
    void SetFullScreen(bool fullScreen);
    void SetPreviousExecutionState(int32_t state);
    void InvalidateDisplayContents();
    void RequestSuspend();
    void RequestResume();
    void Close();
    // Input, delivered as the window's key, text and mouse events are:
    // virtual keys, UTF-8 text, the mouse pointer (kMousePointerId) in
    // device-independent pixels, and wheel deltas.
    void InjectKeyDown(int32_t virtualKey);
    void InjectKeyUp(int32_t virtualKey);
    void InjectText(const std::string& utf8);
    void InjectMousePressed(int32_t button, float x, float y);
    void InjectMouseMoved(float x, float y);
    void InjectMouseReleased(int32_t button, float x, float y);
    void InjectWheel(int32_t delta);
    // A key pressed or released with Alt held (kAcceleratorKeyDown or Up).
    void InjectAcceleratorKey(int32_t eventType, int32_t virtualKey);
    // The screen keyboard's pane showing or hiding, covering that height.
    void InjectInputPaneShowing(float occludedHeight);
    void InjectInputPaneHiding(float occludedHeight);
    // A touch finger of its own pointer id, in device-independent pixels.
    void InjectTouchPressed(uint32_t pointerId, float x, float y);
    void InjectTouchMoved(uint32_t pointerId, float x, float y);
    void InjectTouchReleased(uint32_t pointerId, float x, float y);
    // A press of the app bar's button of that element id.
    void InjectAppBarClick(int32_t elementId);
    void SetTouchDevice(bool present);

    // What the page asked of the window, oldest first: the cursors set and
    // the full-screen requests; the messages shown.
    std::vector<int32_t> PointerCursors();
    std::vector<bool> FullScreenRequests();
    std::vector<std::string> MessagesShown();
    // The title given last (Open's, then SetTitle's).
    std::string Title();
    // The screen keyboard's requests, oldest first: the input scope of each
    // show, -1 for each hide.
    std::vector<int32_t> ScreenKeyboardRequests();
    // The URLs the page asked to open, oldest first.
    std::vector<std::string> URLsOpened();
    void AllowFullScreen(bool allow);
    // Holds the messages shown from now on until the test dismisses them.
    void HoldMessages(bool hold);
    // How many held messages are still shown.
    int HeldMessages();
    // Dismisses the oldest message still shown (any thread); its dismissal
    // runs on the UI thread.
    void DismissMessage();

private:
    struct State;
    State* m_state;
};

} // namespace window
