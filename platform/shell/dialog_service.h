#pragma once
// The dialogs and the on-screen keyboard: the blocking message, the
// asynchronous dialogs and the keyboard's requests and status. An
// installable service; the headless host's is the default.
#include <cstddef>
#include <cstdint>

class DialogService {
public:
    virtual ~DialogService() = default;
    // Shows a blocking message's text to the player (any thread; returns at
    // once). The caller has logged it and raised BlockingMessageFlag; the
    // player's dismissal clears the flag.
    virtual void ShowBlockingMessage(const char* text) { (void)text; }
    // True when blocking messages are shown in a dialog that a player reads
    // and dismisses (a host with a window). Without a window they go to
    // standard error and nobody answers them, so that an error shown there
    // does not stop the game as a dialog does.
    virtual bool ShowsDialogs() { return false; }
    // The asynchronous dialogs (any thread; each returns at once): the host
    // shows the dialog and, once the player closes it, completes the request
    // of the id with the answer (the runner's Dialog_CompleteRequest, or
    // Dialog_CompleteLogin for a login). UTF-8 texts; null counts as empty.
    virtual void PostInputDialog(const char* caption, const char* prompt, const char* defaultText, int32_t id)
    {
        (void)caption, (void)prompt, (void)defaultText, (void)id;
    }
    virtual void PostQuestionDialog(const char* caption, const char* question, int32_t id)
    {
        (void)caption, (void)question, (void)id;
    }
    virtual void PostShowMessage(const char* caption, const char* text, int32_t id)
    {
        (void)caption, (void)text, (void)id;
    }
    virtual void PostLoginDialog(const char* userName, const char* password, int32_t id)
    {
        (void)userName, (void)password, (void)id;
    }
    // The on-screen keyboard: shown (show 1, with the keyboard type, return
    // key type, capitalisation and predictive text) or hidden (all 0). A host
    // without one ignores the request.
    virtual void VirtualKeyboardToggle(int32_t show, int32_t keyboardType, int32_t returnKey, int32_t capitalisation,
                                       bool predictiveText)
    {
        (void)show, (void)keyboardType, (void)returnKey, (void)capitalisation, (void)predictiveText;
    }
    // Its status (0 hiding, 1 hidden, 2 showing, 3 visible) and the height of
    // the area it covers, in pixels.
    virtual int32_t VirtualKeyboardStatus() { return 1; }
    virtual float VirtualKeyboardHeight() { return 0.0f; }
};

// The service in force (the default backend's unless a host installed
// another).
DialogService& Dialog_Service();
// Puts a host's service in force; null puts the default back. It must
// outlive its use.
void Dialog_InstallService(DialogService* service);
// The default service: defined by the default backend that the program
// links (platform_shell_headless).
DialogService& Dialog_DefaultService();
