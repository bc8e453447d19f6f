#pragma once
// The application's page: it makes the game host and the on-screen keyboard
// controller, takes the window's events on the UI thread and hands them to
// the runner (window and display changes into the host under the page lock,
// pointer events into the input buffers and keys into the key queue under
// the input-event lock), carries out the runner's messages once per UI frame,
// and offers the host to the rest of the shell (DPI, full screen, the
// online-services package, the UI dispatcher).

#include <atomic>
#include <bitset>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "orvane/shell/dialog_geometry.h"
#include "orvane/shell/game.h"
#include "orvane/shell/keyboard_controller.h"
#include "orvane/shell/page_layout.h"
#include "platform/window/window.h"

class DirectXPage final : public window::PageEvents {
public:
    struct Options {
        // Starts the runner thread at once (tests drive the ticks instead).
        bool startRunner = true;
        // A player sees the page's dialogs and answers them (a window).
        // Without one (the headless host) a dialog answers at once as its
        // Cancel button does, unless a test holds the dialogs.
        bool playerAnswersDialogs = false;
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
    // BlockingMessageFlag. Where a player sees the page (a window with a
    // device) the page draws it over the frame, above the other dialogs,
    // one message at a time in the order they came, until the player
    // presses its OK (Return, Space, Escape or a click); meanwhile it takes
    // the keys, text and clicks. Otherwise the window shows it (standard
    // error headless).
    void ShowBlockingMessage(const std::string& text);
    // OK of the message shown: the next one shows, or the flag clears.
    void OnBlockingMessageOk();
    // The page's dialogs (page_dialogs.cpp): each show fills its dialog's
    // elements, makes it visible and keeps the request id that its buttons
    // answer; a dialog whose elements the layout lacks is not shown (and
    // its request never completes). A player types into the shown dialog
    // and presses its buttons; without a player, a dialog no test holds
    // (HoldDialogs) answers at once as its Cancel button does.
    // ShowMessage: 0, or -1 when an element is missing.
    int32_t ShowMessage(const std::u16string& caption, const std::u16string& text, int32_t requestId);
    void ShowInputDialog(const std::u16string& caption, const std::u16string& prompt,
                         const std::u16string& defaultText, int32_t requestId);
    void ShowQuestionDialog(const std::u16string& caption, const std::u16string& question, int32_t requestId);
    void ShowLoginDialog(const std::u16string& userName, const std::u16string& password, int32_t requestId);
    // The buttons: each completes the request of the dialog request id with
    // its answer and collapses its dialog; nothing when the dialog's
    // elements are missing.
    void OnInputOk();
    void OnInputCancel();
    void OnQuestionYes();
    void OnQuestionNo();
    void OnLoginOk();
    void OnLoginCancel();
    void OnMessageOk();
    int32_t DialogRequestId() const { return m_dialogRequestId.load(); }
    void HoldDialogs(bool hold) { m_holdDialogs.store(hold); }
    PageLayout& Layout() { return m_layout; }
    // Runner thread, at the end of each frame put on the back buffer: the
    // open app bar, the dialog shown and the blocking message, drawn over
    // the game.
    void DrawDialogs();
    // Runner thread, while the application is held for a blocking message
    // (no game frames run): the last frame again with what is shown over
    // it; presented too by the second.
    void DrawHeldFrame();
    void PresentHeldFrame();
    // The app bar (page_app_bar.cpp): where a player sees the page, a right
    // click or the menu key opens it along the bottom edge (when the game
    // enabled it and gave it an element); a click on a button runs the
    // button's script through the runner, and it closes on that click, a
    // click elsewhere or Escape. While open it takes the clicks and Escape
    // (the private AppBar* members below).
    // The on-screen keyboard, through the keyboard controller (the status and
    // height from any thread; the height cut to whole pixels).
    void ShowVirtualKeyboard(bool show, int32_t keyboardType);
    bool IsVirtualKeyboardVisible();
    int32_t GetVirtualKeyboardStatus();
    int32_t GetVirtualKeyboardHeight();
    RunnerKeyboardController& KeyboardController() { return *m_keyboard; }
    // The runner's cursor number: -1 hides the pointer, -22 shows the kept
    // cursor again, the `cr_*` numbers their shapes, any other the arrow.
    // With the game's show-cursor option off (as the runner read it when it
    // asked) only -1 has an effect.
    void SetCursor(int32_t number, bool showCursor);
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
    // While a dialog is shown its keys, typed text and pointer presses are
    // its own (with the releases of what went to it) and the game gets none.
    void OnAcceleratorKey(int32_t eventType, int32_t virtualKey) override;
    // The screen keyboard's pane, to the keyboard controller.
    void OnInputPaneShowing(float occludedHeight) override;
    void OnInputPaneHiding(float occludedHeight) override;
    // A button of the app bar (app_bar.h).
    void OnAppBarButtonClick(int32_t elementId) override;

private:
    void AddPointerEvent(int32_t kind, uint32_t pointerId, int32_t button, float x, float y);
    // A dialog was shown (its kind, a dialog_geometry::Kind): the focus and
    // the order of the dialogs; without a player, the Cancel press.
    void DialogShown(int32_t kind);
    // Collapses the dialog's panel (under the layout's mutex); false when
    // the layout lacks it.
    bool CollapseLocked(const char* panel);
    // Gives the focus to the layout's element of that name ("" none),
    // through the keyboard controller, which follows its hidden box's focus
    // (under the layout's mutex).
    void FocusLocked(const std::string& name);
    // The dialog the player is in: the last shown that is still visible
    // (-1 none); under the layout's mutex.
    int32_t OpenDialogLocked();
    // The page's input while a dialog may be open; true when the dialog (or
    // the hidden keyboard box) took it.
    // `act`: the key does what it does in a dialog (a key pressed with Alt
    // held is only taken).
    bool DialogKeyDown(int32_t virtualKey, bool act = true);
    bool DialogKeyUp(int32_t virtualKey);
    bool DialogCharacter(uint16_t unit);
    bool DialogPointerPressed(uint32_t pointerId, int32_t button, float x, float y);
    bool DialogPointerReleased(uint32_t pointerId);
    // Return, Escape and clicks press these.
    void PressYes(int32_t kind);
    void PressNo(int32_t kind);
    // The window's size in pixels where the overlays were drawn last, or
    // where its size puts them; under the layout's mutex.
    void OverlaySizeLocked(int32_t* width, int32_t* height);
    // The app bar's share of the input; true when the bar took it.
    bool AppBarPointerPressed(uint32_t pointerId, int32_t button, float x, float y);
    bool AppBarKeyDown(int32_t virtualKey);
    // Whether the bar has something to show (enabled, with an element).
    bool AppBarCanOpen();
    void DrawAppBar(int32_t width, int32_t height);
    void DrawBlockingMessage(int32_t width, int32_t height);

    window::WindowService& m_window;
    Options m_options;
    std::recursive_mutex m_lock;
    std::unique_ptr<Game> m_game;
    PageLayout m_layout;
    std::unique_ptr<RunnerKeyboardController> m_keyboard;
    std::atomic<bool> m_windowClosed{false};
    std::atomic<bool> m_visible{true};
    std::atomic<int32_t> m_dialogRequestId{-1};
    std::atomic<bool> m_holdDialogs{false};
    // Under the layout's mutex: the dialogs in the order they were shown
    // (the last is on top), and the back buffer's size the dialog was last
    // drawn at (0 x 0: not yet; the window's size then).
    std::vector<int32_t> m_shownOrder;
    int32_t m_drawnWidth = 0, m_drawnHeight = 0;
    // Under the layout's mutex: the blocking messages the page holds, the
    // first shown, and where its OK was drawn last (width 0: not yet).
    std::deque<std::u16string> m_blockingMessages;
    dialog_geometry::Rect m_blockingOk;
    // The app bar is open (the UI thread opens and closes it, the runner
    // thread draws it).
    std::atomic<bool> m_appBarOpen{false};
    // UI thread only: the keys and pointers whose press a dialog took (their
    // release is the dialog's too), and the control character (Backspace,
    // Tab, Enter) that follows a key the dialog took.
    std::bitset<256> m_keysToDialog;
    std::vector<uint32_t> m_pointersToDialog;
    int32_t m_controlCharacterTaken = -1;
    // The cursor that -22 shows again: the window's when the page was made,
    // then the last shape asked for (kNone after -1). UI thread only.
    int32_t m_keptCursor = window::cursor::kArrow;
};

// Maps the runner's cursor number to the window's cursor (the table of the
// page's cursor): -21 hand, -20 help, -18 no, -17 and -11 wait, -10 up arrow,
// -9, -8, -7 and -6 the size arrows, -4 I-beam, -3 cross, -1 none; any other
// number the arrow (-22 is the page's own).
int32_t Page_CursorForNumber(int32_t number);
