#pragma once
// The messages between the runner and the UI thread. The runner thread may
// not touch the window and the UI thread may not run game code: every
// request that crosses between them is a small heap object that knows how to
// carry itself out (Process) on the thread that drains its queue. The
// runner-to-UI queue carries the messages, dialogs, cursor, full screen, app
// bar, tiles, badges and on-screen keyboard requests, drained by the page
// once per UI frame; the UI-to-runner queue carries the app bar's clicks,
// drained at the start of every tick.
//
// A drain takes the queue's messages out under its mutex and carries them
// out after releasing it, in post order: a message that shows a modal
// dialog on the UI thread never holds up the runner's next post. A message
// posted during a drain is carried out by the next drain. A message whose
// Process fails is logged and the others still run.

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace window {
class WindowService;
}

class CUWPMessage_Base {
public:
    explicit CUWPMessage_Base(int32_t messageType) : type(messageType) {}
    virtual ~CUWPMessage_Base() = default;
    CUWPMessage_Base(const CUWPMessage_Base&) = delete;
    CUWPMessage_Base& operator=(const CUWPMessage_Base&) = delete;
    virtual void Process() = 0;

    int32_t type;
    CUWPMessage_Base* next = nullptr;
};

struct UWPMessageQueue {
    CUWPMessage_Base* head = nullptr;
    CUWPMessage_Base* tail = nullptr;
    std::mutex mutex;
    // Deletes the messages still queued without carrying them out.
    void Reset();
};
// The runner-to-UI and the UI-to-runner queue; both live for the whole
// process.
extern UWPMessageQueue g_RunnerToUIQueue;
extern UWPMessageQueue g_UIToRunnerQueue;

// Appends the message (any thread); the queue owns it from then on.
void UWPMessageQueue_Post(UWPMessageQueue& queue, CUWPMessage_Base* message);
// Carries out and deletes every message queued before the call, in order.
void UWPMessageQueue_Drain(UWPMessageQueue& queue);
// How many messages wait in the queue.
int UWPMessageQueue_Count(UWPMessageQueue& queue);

// Texts: the dialogs' as UTF-16, the others' as UTF-8, each an owned copy.

// Types 1 to 4: the dialogs (the result reaches the game as a Dialog event
// that completes the request of the id).
class CUWPMessage_InputDialog final : public CUWPMessage_Base {
public:
    CUWPMessage_InputDialog(std::u16string caption, std::u16string prompt, std::u16string text, int32_t id);
    void Process() override;
    std::u16string caption, prompt, defaultText;
    int32_t requestId;
};
class CUWPMessage_QuestionDialog final : public CUWPMessage_Base {
public:
    CUWPMessage_QuestionDialog(std::u16string caption, std::u16string question, int32_t id);
    void Process() override;
    std::u16string caption, question;
    int32_t requestId;
};
class CUWPMessage_LoginDialog final : public CUWPMessage_Base {
public:
    CUWPMessage_LoginDialog(std::u16string userName, std::u16string password, int32_t id);
    void Process() override;
    std::u16string userName, password;
    int32_t requestId;
};
class CUWPMessage_ShowMessage final : public CUWPMessage_Base {
public:
    CUWPMessage_ShowMessage(std::u16string caption, std::u16string text, int32_t id);
    void Process() override;
    std::u16string caption, text;
    int32_t requestId;
};
// Type 5.
class CUWPMessage_BlockingMessage final : public CUWPMessage_Base {
public:
    explicit CUWPMessage_BlockingMessage(std::string message) : CUWPMessage_Base(5), text(std::move(message)) {}
    void Process() override;
    std::string text;
};
// Type 6: the runner's cursor number.
class CUWPMessage_SetCursor final : public CUWPMessage_Base {
public:
    // showCursor: the game's show-cursor option as it stood when the runner
    // asked (the UI thread does not read the runner's options).
    CUWPMessage_SetCursor(int32_t number, bool show) : CUWPMessage_Base(6), cursor(number), showCursor(show) {}
    void Process() override;
    int32_t cursor;
    bool showCursor;
};
// Types 7 to 9: the app bar.
class CUWPMessage_AppBarEnable final : public CUWPMessage_Base {
public:
    explicit CUWPMessage_AppBarEnable(bool on) : CUWPMessage_Base(7), enable(on) {}
    void Process() override;
    bool enable;
};
class CUWPMessage_AppBarAddElement final : public CUWPMessage_Base {
public:
    CUWPMessage_AppBarAddElement(std::string kind, std::string symbol, std::string label, std::string location,
                                 std::string tooltip, int32_t script);
    void Process() override;
    std::string kind, symbol, label, location, tooltip;
    int32_t script;
};
class CUWPMessage_AppBarRemoveElement final : public CUWPMessage_Base {
public:
    explicit CUWPMessage_AppBarRemoveElement(int32_t id) : CUWPMessage_Base(9), elementId(id) {}
    void Process() override;
    int32_t elementId;
};
// Types 10 to 16: the application's tile and badge, and secondary tiles.
class CUWPMessage_LiveTileClear final : public CUWPMessage_Base {
public:
    CUWPMessage_LiveTileClear() : CUWPMessage_Base(10) {}
    void Process() override;
};
class CUWPMessage_BadgeNotification final : public CUWPMessage_Base {
public:
    CUWPMessage_BadgeNotification(bool isText, std::string text, int32_t value);
    void Process() override;
    bool isText;
    std::string text;
    int32_t value;
};
class CUWPMessage_BadgeClear final : public CUWPMessage_Base {
public:
    CUWPMessage_BadgeClear() : CUWPMessage_Base(12) {}
    void Process() override;
};
class CUWPMessage_QueueEnable final : public CUWPMessage_Base {
public:
    explicit CUWPMessage_QueueEnable(bool on) : CUWPMessage_Base(13), enable(on) {}
    void Process() override;
    bool enable;
};
class CUWPMessage_SecondaryTilePin final : public CUWPMessage_Base {
public:
    // texts: the pin builtin's arguments 0 to 3 and 5 to 7; list: the entries
    // of its ds_list.
    CUWPMessage_SecondaryTilePin(std::vector<std::string> texts, std::vector<std::string> list);
    void Process() override;
    std::vector<std::string> texts;
    std::vector<std::string> list;
};
class CUWPMessage_SecondaryTileDelete final : public CUWPMessage_Base {
public:
    explicit CUWPMessage_SecondaryTileDelete(std::string id) : CUWPMessage_Base(15), tileId(std::move(id)) {}
    void Process() override;
    std::string tileId;
};
class CUWPMessage_SecondaryBadgeNotification final : public CUWPMessage_Base {
public:
    CUWPMessage_SecondaryBadgeNotification(std::string tileId, bool isText, std::string text, int32_t value);
    void Process() override;
    std::string tileId;
    bool isText;
    std::string text;
    int32_t value;
};
// Type 17.
class CUWPMessage_SetFullscreen final : public CUWPMessage_Base {
public:
    explicit CUWPMessage_SetFullscreen(bool on) : CUWPMessage_Base(17), fullScreen(on) {}
    void Process() override;
    bool fullScreen;
};
// Type 19: the return key, capitalisation and predictive text travel but
// are not used.
class CUWPMessage_VirtualKeyboardToggle final : public CUWPMessage_Base {
public:
    CUWPMessage_VirtualKeyboardToggle(int32_t show, int32_t keyboardType, int32_t returnKey, int32_t capitalisation,
                                      bool predictiveText);
    void Process() override;
    int32_t show, keyboardType, returnKey, capitalisation;
    bool predictiveText;
};
// Type 21, a type of this host's own: a URL for the desktop's handler,
// opened by the window (the app shell's launcher).
class CUWPMessage_LaunchURL final : public CUWPMessage_Base {
public:
    CUWPMessage_LaunchURL(window::WindowService& opener, std::string text)
        : CUWPMessage_Base(21), window(opener), url(std::move(text))
    {
    }
    void Process() override;
    window::WindowService& window;
    std::string url;
};
// Type 22, a type of this host's own: the game's caption, which the
// window's title follows.
class CUWPMessage_SetCaption final : public CUWPMessage_Base {
public:
    CUWPMessage_SetCaption(window::WindowService& titled, std::string text)
        : CUWPMessage_Base(22), window(titled), caption(std::move(text))
    {
    }
    void Process() override;
    window::WindowService& window;
    std::string caption;
};
// Type 20, on the UI-to-runner queue: the clicked app-bar element's script.
class CUWPMessage_AppBarCallback final : public CUWPMessage_Base {
public:
    explicit CUWPMessage_AppBarCallback(int32_t clickedScript) : CUWPMessage_Base(20), script(clickedScript) {}
    void Process() override;
    int32_t script;
};

// The dialog requests: UTF-8 texts (null counts as empty) converted to
// UTF-16; each returns after the post.
void UWP_PostInputDialog(const char* caption, const char* prompt, const char* defaultText, int32_t requestId);
void UWP_PostQuestionDialog(const char* caption, const char* question, int32_t requestId);
void UWP_PostLoginDialog(const char* userName, const char* password, int32_t requestId);
void UWP_PostShowMessage(const char* caption, const char* text, int32_t requestId);
// keyboard_virtual_show (show 1 with its four arguments) and
// keyboard_virtual_hide (all 0).
void UWP_PostVirtualKeyboardToggle(int32_t show, int32_t keyboardType, int32_t returnKey, int32_t capitalisation,
                                   bool predictiveText);

// UTF-8 to UTF-16 (null counts as empty; a malformed byte becomes U+FFFD).
std::u16string UWP_ToUTF16(const char* utf8);
