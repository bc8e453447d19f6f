#pragma once
// The application's page: it makes the game host, takes the window's events
// on the UI thread and hands them to the host, and offers the host to the
// rest of the shell (DPI, full screen, the online-services package, the UI
// dispatcher).
// interim: the least of the page that the host needs: its lock, the window,
// size, scale, DPI, orientation, visibility and lifecycle handlers, and the
// least of its key and mouse input; touch, the accelerator keys, the runner-to-UI message drain, the dialogs and the
// keyboard controller come with the page's own events.

#include <atomic>
#include <memory>
#include <mutex>

#include "orvane/shell/game.h"
#include "platform/window/window.h"

class DirectXPage final : public window::PageEvents {
public:
    struct Options {
        // Starts the runner thread at once (tests drive the ticks instead).
        bool startRunner = true;
        // Without a dialog to wait on, a blocking message counts as
        // dismissed once it was written (to standard error).
        bool dismissBlockingMessages = true;
    };
    // Makes the host on the window (open already) and the device factory
    // (null: no device).
    DirectXPage(window::WindowService& window, d3d11::DeviceFactory* factory, Options options);
    ~DirectXPage() override;
    DirectXPage(const DirectXPage&) = delete;
    DirectXPage& operator=(const DirectXPage&) = delete;

    Game& GetGame() { return *m_game; }
    // The page lock: the runner holds it for every tick, the UI thread's
    // handlers while they change the host's fields.
    std::recursive_mutex& GetCriticalSection() { return m_lock; }
    float GetDpiX();
    float GetDpiY();
    bool IsFullScreen();
    bool HasXboxLivePackage();
    // The UI thread's dispatcher: work posted there runs on the UI thread;
    // null until the runner thread has started.
    window::WindowService* GetUIDispatcher();
    bool WindowClosed() const { return m_windowClosed.load(); }

    // The suspend: asks the game to stop, waits up to one second for it
    // (less once the window closed or the game agreed), then trims the
    // device under the page lock.
    void OnSuspendingWait();

    // The window's events (UI thread).
    void OnSizeChanged(float width, float height) override;
    void OnCompositionScaleChanged(float scaleX, float scaleY) override;
    void OnDpiChanged(float logicalDpi) override;
    void OnOrientationChanged(int32_t orientation) override;
    void OnVisibilityChanged(bool visible) override;
    void OnDisplayContentsInvalidated() override;
    void OnWindowClosed() override;
    void OnSuspending() override;
    void OnResuming() override;
    void OnRendering() override;
    // The key, text, wheel and pointer handlers: under the input-event lock
    // they queue key events (kinds 0 down, 1 up, 2 character), set the
    // pending wheel flags, or buffer pointer events in pixels (the position
    // times the logical DPI / 96, cut toward zero).
    void OnKeyDown(int32_t virtualKey) override;
    void OnKeyUp(int32_t virtualKey) override;
    void OnCharacterReceived(uint16_t unit) override;
    void OnPointerPressed(uint32_t pointerId, int32_t button, float x, float y) override;
    void OnPointerMoved(uint32_t pointerId, float x, float y) override;
    void OnPointerReleased(uint32_t pointerId, int32_t button, float x, float y) override;
    void OnPointerWheelChanged(int32_t delta) override;

private:
    void AddPointerEvent(int32_t kind, uint32_t pointerId, int32_t button, float x, float y);

    window::WindowService& m_window;
    Options m_options;
    std::recursive_mutex m_lock;
    std::unique_ptr<Game> m_game;
    std::atomic<bool> m_windowClosed{false};
};
