#pragma once
// The application's page: it makes the game host and the on-screen keyboard
// controller, takes the window's events on the UI thread and hands them to
// the runner (window and display changes into the host under the page lock,
// pointer events into the input buffers and keys into the key queue under
// the input-event lock), carries out the runner's messages once per UI frame,
// and offers the host to the rest of the shell (DPI, full screen, the
// online-services package, the UI dispatcher).

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "orvane/shell/game.h"
#include "orvane/shell/ui_requests.h"
#include "platform/window/window.h"

class DirectXPage final : public window::PageEvents {
public:
    struct Options {
        // Starts the runner thread at once (tests drive the ticks instead).
        bool startRunner = true;
    };
    // Makes the host on the window (open already) and the device factory
    // (null: no device).
    DirectXPage(window::WindowService& window, d3d11::DeviceFactory* factory, Options options);
    ~DirectXPage() override;
    DirectXPage(const DirectXPage&) = delete;
    DirectXPage& operator=(const DirectXPage&) = delete;

    // The application's page (null before it is made and once it is gone).
    static DirectXPage* Current();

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
    bool Visible() const { return m_visible.load(); }

    // What the runner's messages ask of the page (UI thread).
    // A dialog over the window without a title; its dismissal clears
    // BlockingMessageFlag.
    void ShowBlockingMessage(const std::string& text);
    // The page's dialogs; the request id is the one the answer completes.
    // interim: the least of the page's dialogs, replaced by the dialog
    // overlays of the page's layout: the request is recorded (ui_requests.h,
    // a login's password left out), no dialog shows, and the dialog answers
    // at once as its Cancel button does (status 0 and an empty text; a login
    // through the login completion), so that no game waits for an answer
    // that never comes. While a test holds the dialogs (HoldDialogs) they
    // stay unanswered and the test answers them.
    void ShowMessage(const std::u16string& caption, const std::u16string& text, int32_t requestId);
    void ShowInputDialog(const std::u16string& caption, const std::u16string& prompt,
                         const std::u16string& defaultText, int32_t requestId);
    void ShowQuestionDialog(const std::u16string& caption, const std::u16string& question, int32_t requestId);
    void ShowLoginDialog(const std::u16string& userName, const std::u16string& password, int32_t requestId);
    int32_t DialogRequestId() const { return m_dialogRequestId.load(); }
    void HoldDialogs(bool hold) { m_holdDialogs.store(hold); }
    // The on-screen keyboard, through the keyboard controller (the status and
    // height from any thread).
    void ShowVirtualKeyboard(bool show, int32_t keyboardType);
    bool IsVirtualKeyboardVisible();
    int32_t GetVirtualKeyboardStatus();
    int32_t GetVirtualKeyboardHeight();
    // The runner's cursor number: -1 hides the pointer, -22 shows the kept
    // cursor again, the `cr_*` numbers their shapes, any other the arrow.
    // With the game's show-cursor option off only -1 has an effect.
    void SetCursor(int32_t number);
    // Asks the window for full screen or windowed mode when it is not in it
    // already, and reads back what the window is in.
    void SetFullscreen(bool fullScreen);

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
    // System keys: down (4) and up (5) reach the key queue as kinds 0 and 1.
    void OnAcceleratorKey(int32_t eventType, int32_t virtualKey) override;

private:
    void AddPointerEvent(int32_t kind, uint32_t pointerId, int32_t button, float x, float y);

    window::WindowService& m_window;
    Options m_options;
    std::recursive_mutex m_lock;
    std::unique_ptr<Game> m_game;
    std::unique_ptr<RunnerKeyboardController> m_keyboard;
    std::atomic<bool> m_windowClosed{false};
    std::atomic<bool> m_visible{true};
    std::atomic<int32_t> m_dialogRequestId{-1};
    std::atomic<bool> m_holdDialogs{false};
    // The cursor that -22 shows again: the window's when the page was made,
    // then the last shape asked for (kNone after -1). UI thread only.
    int32_t m_keptCursor = window::cursor::kArrow;
};

// Maps the runner's cursor number to the window's cursor (the table of the
// page's cursor): -21 hand, -20 help, -18 no, -17 and -11 wait, -10 up arrow,
// -9, -8, -7 and -6 the size arrows, -4 I-beam, -3 cross, -1 none; any other
// number the arrow (-22 is the page's own).
int32_t Page_CursorForNumber(int32_t number);
