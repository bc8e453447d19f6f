#pragma once
// The on-screen keyboard controller: games ask for the screen keyboard with
// keyboard_virtual_show and keyboard_virtual_hide, which reach the UI thread
// as messages. The controller focuses the page's hidden text box with an
// input scope for the keyboard type and asks the window's input pane to show
// or hide; it follows the pane's Showing and Hiding, keeps a status and the
// height the keyboard covers for keyboard_virtual_status and
// keyboard_virtual_height, and reports every change of status to the game
// as a System event (other event 75) whose map holds "event_type"
// "virtual keyboard status", "screen_height" and "keyboard_status".
//
// The hidden box passes no text to the game (the game's keys and characters
// come from the window's own events): whatever is typed into it is emptied
// at once.
//
// Everything runs on the UI thread; the status and the height are read from
// any thread.

#include <atomic>
#include <cstdint>
#include <string>

class PageLayout;
namespace window {
class WindowService;
}

class RunnerKeyboardController {
public:
    // Statuses.
    static constexpr int32_t kHiding = 0;
    static constexpr int32_t kHidden = 1;
    static constexpr int32_t kShowing = 2;
    static constexpr int32_t kVisible = 3;

    // The page's layout (its "KeyboardInputTextbox") and the window whose
    // input pane shows the keyboard. Status hidden, height 0.
    RunnerKeyboardController(PageLayout& layout, window::WindowService& inputPane);

    // Switches the hidden box's spell checking off.
    void Initialize();
    // Status showing, the box focused with the scope of the keyboard type
    // and predictive text off (while a dialog is open the dialog keeps the
    // focus), the pane asked to show; posts the status.
    void Show(int32_t keyboardType);
    // Status hiding, the pane asked to hide (shown or not); posts the
    // status.
    void Hide();
    // The pane's events: the height it covers, status visible or hidden.
    void OnPaneShowing(float occludedHeight);
    void OnPaneHiding(float occludedHeight);
    // The hidden box's text changed (typed into while it had the focus):
    // logged with the texts' lengths, never the texts (they may be a
    // password), and emptied. The caller holds the layout's mutex.
    void OnTextChangingLocked();
    // The hidden box's caret moved (a character typed into it): logged. The
    // caller holds the layout's mutex.
    void OnSelectionChangingLocked();
    // Gives the focus to the layout's element of that name ("" none); the
    // hidden box taking the focus or losing it is logged. The caller holds
    // the layout's mutex.
    void FocusLocked(const std::string& name);
    // The status event.
    void PostStatus();

    int32_t Status() const { return m_status.load(); }
    float Height() const { return m_height.load(); }

    // The input scope of a keyboard type (the `kbv_type_*` values): 0
    // default, 1 ASCII (text), 2 URL, 3 e-mail (the URL scope), 4 numbers,
    // 5 phone, 6 phone or name; any other type the default.
    static int32_t InputScopeFor(int32_t keyboardType);
    // "hiding", "hidden", "showing", "visible"; "" for any other status.
    static const char* StatusText(int32_t status);

private:
    PageLayout& m_layout;
    window::WindowService& m_pane;
    std::atomic<int32_t> m_status{kHidden};
    std::atomic<float> m_height{0.0f};
};
