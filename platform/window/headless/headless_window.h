#pragma once
// The headless host's window service: no window and no GL context, a panel
// that tests (and a desktop run without a display) drive by hand. Every
// change is queued and reaches the page's handlers on the UI loop, in order,
// as a window's events would.

#include <cstdint>
#include <string>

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

private:
    struct State;
    State* m_state;
};

} // namespace window
