// The page's dialogs: the shows that the runner's dialog messages call, the
// buttons that answer them, the player's keys, text and clicks while one is
// open, and its drawing over the game at the end of each frame.
//
// A dialog is drawn as one panel in the middle of the window
// (dialog_geometry.h): its texts, its boxes with the caret in the focused
// one, a password as bullets, and its buttons. While it is open it takes the
// keys and the typed text: text goes into the focused box, Backspace takes
// its last character back, Tab moves between the login's two boxes, Return
// presses OK or Yes and Escape Cancel or No (a message's OK); a click on a
// button presses it and a click on a box focuses it.
//
// A blocking message (a report, show_message's text) is drawn above all of
// them, its lines wrapped to its panel, with one button, OK, which Return,
// Space, Escape and a click press; it takes every key, character and click
// while it is shown.

#include "orvane/shell/page.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "orvane/shell/dialog_geometry.h"
#include "orvane/shell/folders.h"
#include "orvane/shell/uwp_messages.h"
#include "platform/shell/blocking_message.h"
#include "runner/foundation/console.h"
#include "runner/foundation/memory_manager.h"
#include "runner/input/dialogs.h"
#include "runner/render/frame_overlay.h"

namespace {

using dialog_geometry::Kind;

constexpr const char* kPanels[4] = {"InputDialog", "QuestionDialog", "LoginDialog", "MessageDialog"};
// Each dialog's rows, from the top (dialog_geometry.h).
constexpr const char* kRows[4][2] = {{"InputTitle", "InputTextBox"},
                                     {"QuestionTitle", nullptr},
                                     {"LoginUserName", "LoginPassword"},
                                     {"MessageTitle", "MessageBody"}};
constexpr const char16_t* kYesLabels[4] = {u"OK", u"Yes", u"OK", u"OK"};
constexpr const char16_t* kNoLabels[4] = {u"Cancel", u"No", u"Cancel", nullptr};

constexpr int32_t kBackspace = 8;
constexpr int32_t kTab = 9;
constexpr int32_t kReturn = 13;
constexpr int32_t kEscape = 27;
constexpr int32_t kSpace = 32;
constexpr const char* kKeyboardBox = "KeyboardInputTextbox";

// Colours (0xRRGGBB).
constexpr uint32_t kPanelColour = 0x2B2B2B;
constexpr uint32_t kPanelEdge = 0x7A7A7A;
constexpr uint32_t kTextColour = 0xFFFFFF;
constexpr uint32_t kBoxColour = 0xFFFFFF;
constexpr uint32_t kBoxText = 0x000000;
constexpr uint32_t kFocusEdge = 0x3C78D8;
constexpr uint32_t kButtonColour = 0x4A4A4A;
constexpr uint32_t kButtonEdge = 0x9A9A9A;
constexpr float kBoxInset = 6.0f;

std::string ToUTF8(const std::u16string& text)
{
    char* utf8 = UTF16_ToUTF8(text.c_str(), nullptr);
    std::string out = utf8 != nullptr ? utf8 : "";
    MemoryManager::Free(utf8);
    return out;
}

bool IsBox(const PageElement* e)
{
    return e != nullptr && (e->kind == PageElementKind::TextBox || e->kind == PageElementKind::PasswordBox);
}

// What the runner thread draws of the open dialog, taken under the lock.
struct DialogView {
    int32_t kind = -1;
    std::u16string rows[2];
    bool password[2] = {};
    int32_t focusedRow = -1;
};

// A password as the box shows it: a bullet a character.
std::u16string Bullets(const std::u16string& text)
{
    std::u16string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] >= 0xDC00 && text[i] < 0xE000 && i > 0 && text[i - 1] >= 0xD800 && text[i - 1] < 0xDC00) continue;
        out += u'\u2022';
    }
    return out;
}

// The end of the text that fits the width (the caret's side of a box).
std::u16string TailThatFits(const std::u16string& text, float width)
{
    size_t start = 0;
    while (start < text.size() && FrameOverlay_TextWidth(text.substr(start)) > width) {
        const bool pair = start + 1 < text.size() && text[start] >= 0xD800 && text[start] < 0xDC00;
        start += pair ? 2 : 1;
    }
    return text.substr(start);
}

void DrawDialog(const DialogView& view, int32_t width, int32_t height)
{
    const dialog_geometry::Layout l = dialog_geometry::Of(static_cast<Kind>(view.kind), width, height);
    const float line = FrameOverlay_LineHeight();
    FrameOverlay_FillRect(l.panel.x, l.panel.y, l.panel.width, l.panel.height, kPanelColour, 1.0f);
    FrameOverlay_FrameRect(l.panel.x, l.panel.y, l.panel.width, l.panel.height, 1.0f, kPanelEdge);
    for (int32_t i = 0; i < l.rowCount; ++i) {
        const dialog_geometry::Rect& r = l.rows[i];
        const float textY = std::floor(r.y + (r.height - line) / 2.0f);
        if (!l.rowIsBox[i]) {
            const std::u16string& text = view.rows[i];
            FrameOverlay_DrawText(r.x, textY, text.substr(0, FrameOverlay_FittingUnits(text, r.width)), kTextColour);
            continue;
        }
        const bool focused = view.focusedRow == i;
        FrameOverlay_FillRect(r.x, r.y, r.width, r.height, kBoxColour, 1.0f);
        FrameOverlay_FrameRect(r.x, r.y, r.width, r.height, focused ? 2.0f : 1.0f, focused ? kFocusEdge : kPanelEdge);
        const std::u16string shown =
            TailThatFits(view.password[i] ? Bullets(view.rows[i]) : view.rows[i], r.width - 2.0f * kBoxInset - 2.0f);
        FrameOverlay_DrawText(r.x + kBoxInset, textY, shown, kBoxText);
        if (focused) {
            const float caretX = std::floor(r.x + kBoxInset + FrameOverlay_TextWidth(shown));
            FrameOverlay_FillRect(caretX, r.y + 5.0f, 1.0f, r.height - 10.0f, kBoxText, 1.0f);
        }
    }
    for (int32_t i = 0; i < l.buttonCount; ++i) {
        const dialog_geometry::Rect& b = l.buttons[i];
        FrameOverlay_FillRect(b.x, b.y, b.width, b.height, kButtonColour, 1.0f);
        FrameOverlay_FrameRect(b.x, b.y, b.width, b.height, 1.0f, kButtonEdge);
        const std::u16string label = i == 0 ? kYesLabels[view.kind] : kNoLabels[view.kind];
        FrameOverlay_DrawText(std::floor(b.x + (b.width - FrameOverlay_TextWidth(label)) / 2.0f),
                              std::floor(b.y + (b.height - line) / 2.0f), label, kTextColour);
    }
}

// The message's text as lines that fit the width: its own line ends (CR, LF
// or both), each line broken at its last blank that fits, or where it
// fits when it has none.
std::vector<std::u16string> WrappedLines(const std::u16string& text, float width)
{
    std::vector<std::u16string> lines;
    std::u16string line;
    auto wrap = [&](std::u16string rest) {
        while (!rest.empty()) {
            size_t fit = FrameOverlay_FittingUnits(rest, width);
            if (fit >= rest.size()) {
                lines.push_back(rest);
                return;
            }
            const size_t blank = rest.rfind(u' ', fit);
            if (blank != std::u16string::npos && blank > 0) fit = blank;
            // At least one character a line, whatever the width.
            if (fit == 0) fit = rest.size() > 1 && rest[0] >= 0xD800 && rest[0] < 0xDC00 ? 2 : 1;
            lines.push_back(rest.substr(0, fit));
            rest.erase(0, fit);
            if (!rest.empty() && rest[0] == u' ') rest.erase(0, 1);
        }
    };
    for (size_t i = 0; i < text.size(); ++i) {
        const char16_t c = text[i];
        if (c != u'\r' && c != u'\n') {
            line += c == u'\t' ? u' ' : c;
            continue;
        }
        if (i + 1 < text.size() && (text[i + 1] == u'\r' || text[i + 1] == u'\n') && text[i + 1] != c) ++i;
        if (line.empty()) lines.emplace_back();
        else wrap(std::move(line));
        line.clear();
    }
    if (!line.empty()) wrap(std::move(line));
    if (lines.empty()) lines.emplace_back();
    return lines;
}

} // namespace

// ---------------------------------------------------------------------------
// The shows (UI thread).

void DirectXPage::ShowInputDialog(const std::u16string&, const std::u16string& prompt,
                                  const std::u16string& defaultText, int32_t requestId)
{
    {
        std::lock_guard<std::mutex> lock(m_layout.mutex);
        PageElement* title = m_layout.Find("InputTitle");
        PageElement* box = m_layout.Find("InputTextBox");
        PageElement* panel = m_layout.Find("InputDialog");
        if (title == nullptr || box == nullptr || panel == nullptr) return;
        // The caption is not shown.
        title->text = prompt;
        box->text = defaultText;
        m_dialogRequestId.store(requestId);
        panel->visible = true;
    }
    DialogShown(dialog_geometry::kInput);
}

void DirectXPage::ShowQuestionDialog(const std::u16string&, const std::u16string& question, int32_t requestId)
{
    {
        std::lock_guard<std::mutex> lock(m_layout.mutex);
        PageElement* title = m_layout.Find("QuestionTitle");
        PageElement* panel = m_layout.Find("QuestionDialog");
        if (title == nullptr || panel == nullptr) return;
        title->text = question;
        m_dialogRequestId.store(requestId);
        panel->visible = true;
    }
    DialogShown(dialog_geometry::kQuestion);
}

void DirectXPage::ShowLoginDialog(const std::u16string& userName, const std::u16string& password, int32_t requestId)
{
    {
        std::lock_guard<std::mutex> lock(m_layout.mutex);
        PageElement* name = m_layout.Find("LoginUserName");
        PageElement* secret = m_layout.Find("LoginPassword");
        PageElement* panel = m_layout.Find("LoginDialog");
        if (name == nullptr || secret == nullptr || panel == nullptr) return;
        name->text = userName;
        secret->text = password;
        m_dialogRequestId.store(requestId);
        panel->visible = true;
    }
    DialogShown(dialog_geometry::kLogin);
}

int32_t DirectXPage::ShowMessage(const std::u16string& caption, const std::u16string& text, int32_t requestId)
{
    {
        std::lock_guard<std::mutex> lock(m_layout.mutex);
        PageElement* title = m_layout.Find("MessageTitle");
        PageElement* body = m_layout.Find("MessageBody");
        PageElement* panel = m_layout.Find("MessageDialog");
        if (title == nullptr || body == nullptr || panel == nullptr) return -1;
        title->text = caption;
        body->text = text;
        m_dialogRequestId.store(requestId);
        panel->visible = true;
    }
    DialogShown(dialog_geometry::kMessage);
    return 0;
}

void DirectXPage::ShowBlockingMessage(const std::string& text)
{
    BlockingMessageFlag = true;
    // Without a window the console tool has the message already, on the
    // game's console ("Quillmoor: "): standard error would print it again.
    if (!m_options.playerAnswersDialogs && FileConsole_ToolReads()) {
        Shell_DismissBlockingMessage();
        return;
    }
    // Without a player, or without a device to draw it with, the window
    // shows it (standard error on the headless host).
    if (!m_options.playerAnswersDialogs || !m_game->DeviceMade()) {
        m_window.ShowMessage(text, [] { Shell_DismissBlockingMessage(); });
        return;
    }
    std::lock_guard<std::mutex> lock(m_layout.mutex);
    m_blockingMessages.push_back(UWP_ToUTF16(text.c_str()));
}

void DirectXPage::OnBlockingMessageOk()
{
    {
        std::lock_guard<std::mutex> lock(m_layout.mutex);
        if (m_blockingMessages.empty()) return;
        m_blockingMessages.pop_front();
        m_blockingOk = dialog_geometry::Rect{};
        if (!m_blockingMessages.empty()) return;
    }
    Shell_DismissBlockingMessage();
}

void DirectXPage::DialogShown(int32_t kind)
{
    {
        std::lock_guard<std::mutex> lock(m_layout.mutex);
        m_shownOrder.erase(std::remove(m_shownOrder.begin(), m_shownOrder.end(), kind), m_shownOrder.end());
        m_shownOrder.push_back(kind);
        // Typing goes to the dialog's first box.
        FocusLocked(kind == dialog_geometry::kInput   ? "InputTextBox"
                    : kind == dialog_geometry::kLogin ? "LoginUserName"
                                                      : "");
    }
    if (m_options.playerAnswersDialogs || m_holdDialogs.load()) return;
    // Nobody can answer: the dialog answers as its Cancel button does
    // (a message, which has none, with status 0 and no text), so that no
    // game waits for an answer that never comes.
    switch (kind) {
    case dialog_geometry::kInput: OnInputCancel(); break;
    case dialog_geometry::kQuestion: OnQuestionNo(); break;
    case dialog_geometry::kLogin: OnLoginCancel(); break;
    default: {
        Dialog_CompleteRequest(m_dialogRequestId.load(), 0, "");
        std::lock_guard<std::mutex> lock(m_layout.mutex);
        CollapseLocked("MessageDialog");
        break;
    }
    }
}

bool DirectXPage::CollapseLocked(const char* panel)
{
    PageElement* element = m_layout.Find(panel);
    if (element == nullptr) return false;
    element->visible = false;
    // The focus leaves the dialog's boxes with it.
    for (const auto& rows : kRows)
        for (const char* row : rows)
            if (row != nullptr && m_layout.focused == row) m_layout.focused.clear();
    // The screen keyboard's box, asked for while the dialog held the focus,
    // takes it once no dialog is left.
    if (m_layout.focused.empty() && !m_layout.DialogOpen() && IsVirtualKeyboardVisible() &&
        m_layout.Find(kKeyboardBox) != nullptr)
        FocusLocked(kKeyboardBox);
    return true;
}

void DirectXPage::FocusLocked(const std::string& name)
{
    if (m_keyboard) m_keyboard->FocusLocked(name);
    else m_layout.focused = name;
}

int32_t DirectXPage::OpenDialogLocked()
{
    for (auto it = m_shownOrder.rbegin(); it != m_shownOrder.rend(); ++it) {
        const PageElement* panel = m_layout.Find(kPanels[*it]);
        if (panel != nullptr && panel->visible) return *it;
    }
    return -1;
}

// ---------------------------------------------------------------------------
// The buttons (UI thread). Each reads what it answers, completes the request
// of the dialog request id outside the layout's lock (the completion takes
// the request-list lock), then collapses its dialog.

void DirectXPage::OnInputOk()
{
    std::u16string text;
    {
        std::lock_guard<std::mutex> lock(m_layout.mutex);
        const PageElement* box = m_layout.Find("InputTextBox");
        if (m_layout.Find("InputDialog") == nullptr || box == nullptr) return;
        text = box->text;
    }
    Dialog_CompleteRequest(m_dialogRequestId.load(), 1, ToUTF8(text).c_str());
    std::lock_guard<std::mutex> lock(m_layout.mutex);
    CollapseLocked("InputDialog");
}

void DirectXPage::OnInputCancel()
{
    if (std::lock_guard<std::mutex> lock(m_layout.mutex); m_layout.Find("InputDialog") == nullptr) return;
    Dialog_CompleteRequest(m_dialogRequestId.load(), 0, "");
    std::lock_guard<std::mutex> lock(m_layout.mutex);
    CollapseLocked("InputDialog");
}

void DirectXPage::OnQuestionYes()
{
    if (std::lock_guard<std::mutex> lock(m_layout.mutex); m_layout.Find("QuestionDialog") == nullptr) return;
    Dialog_CompleteRequest(m_dialogRequestId.load(), 1, "1");
    std::lock_guard<std::mutex> lock(m_layout.mutex);
    CollapseLocked("QuestionDialog");
}

void DirectXPage::OnQuestionNo()
{
    if (std::lock_guard<std::mutex> lock(m_layout.mutex); m_layout.Find("QuestionDialog") == nullptr) return;
    Dialog_CompleteRequest(m_dialogRequestId.load(), 0, "0");
    std::lock_guard<std::mutex> lock(m_layout.mutex);
    CollapseLocked("QuestionDialog");
}

void DirectXPage::OnLoginOk()
{
    std::u16string userName, password;
    {
        std::lock_guard<std::mutex> lock(m_layout.mutex);
        const PageElement* name = m_layout.Find("LoginUserName");
        const PageElement* secret = m_layout.Find("LoginPassword");
        if (m_layout.Find("LoginDialog") == nullptr || name == nullptr || secret == nullptr) return;
        userName = name->text;
        password = secret->text;
    }
    // The user name, "#" and the password; the completion steps over the
    // name's UTF-16 units to put the zero byte where the "#" is.
    PlatformString withSeparator = PlatformString_Concat(userName.c_str(), u"#");
    PlatformString joined = PlatformString_Concat(withSeparator, password.c_str());
    char* utf8 = UTF16_ToUTF8(joined, nullptr);
    Dialog_CompleteLogin(m_dialogRequestId.load(), 1, static_cast<int32_t>(userName.size()), utf8);
    MemoryManager::Free(utf8);
    PlatformString_Release(&joined);
    PlatformString_Release(&withSeparator);
    std::lock_guard<std::mutex> lock(m_layout.mutex);
    CollapseLocked("LoginDialog");
}

void DirectXPage::OnLoginCancel()
{
    if (std::lock_guard<std::mutex> lock(m_layout.mutex); m_layout.Find("LoginDialog") == nullptr) return;
    Dialog_CompleteLogin(m_dialogRequestId.load(), 0, 0, "");
    std::lock_guard<std::mutex> lock(m_layout.mutex);
    CollapseLocked("LoginDialog");
}

void DirectXPage::OnMessageOk()
{
    if (std::lock_guard<std::mutex> lock(m_layout.mutex); m_layout.Find("MessageDialog") == nullptr) return;
    Dialog_CompleteRequest(m_dialogRequestId.load(), 1, "OK");
    std::lock_guard<std::mutex> lock(m_layout.mutex);
    CollapseLocked("MessageDialog");
}

void DirectXPage::PressYes(int32_t kind)
{
    switch (kind) {
    case dialog_geometry::kInput: OnInputOk(); break;
    case dialog_geometry::kQuestion: OnQuestionYes(); break;
    case dialog_geometry::kLogin: OnLoginOk(); break;
    case dialog_geometry::kMessage: OnMessageOk(); break;
    default: break;
    }
}

void DirectXPage::PressNo(int32_t kind)
{
    switch (kind) {
    case dialog_geometry::kInput: OnInputCancel(); break;
    case dialog_geometry::kQuestion: OnQuestionNo(); break;
    case dialog_geometry::kLogin: OnLoginCancel(); break;
    // A message's one button.
    case dialog_geometry::kMessage: OnMessageOk(); break;
    default: break;
    }
}

// ---------------------------------------------------------------------------
// The player's input while a dialog is open (UI thread).

bool DirectXPage::DialogKeyDown(int32_t virtualKey, bool act)
{
    m_controlCharacterTaken = -1;
    int32_t kind;
    bool message = false;
    {
        std::lock_guard<std::mutex> lock(m_layout.mutex);
        message = !m_blockingMessages.empty();
        kind = message ? -1 : OpenDialogLocked();
        if (!message && kind < 0) return false;
        if (virtualKey >= 0 && virtualKey < static_cast<int32_t>(m_keysToDialog.size())) m_keysToDialog.set(virtualKey);
        if (!act) return true;
        if (message) {
            if (virtualKey != kReturn && virtualKey != kEscape && virtualKey != kSpace) return true;
            // The character the key types after its press goes with it.
            if (virtualKey != kEscape) m_controlCharacterTaken = virtualKey;
        } else {
            // The character these keys type after their press is the
            // dialog's too.
            if (virtualKey == kBackspace || virtualKey == kTab || virtualKey == kReturn)
                m_controlCharacterTaken = virtualKey;
            PageElement* box = m_layout.Find(m_layout.focused);
            if (virtualKey == kBackspace && IsBox(box)) PageLayout_RemoveLastCharacter(&box->text);
            if (virtualKey == kTab && kind == dialog_geometry::kLogin) {
                const char* next = m_layout.focused == "LoginUserName" ? "LoginPassword" : "LoginUserName";
                if (m_layout.Find(next) != nullptr) m_layout.focused = next;
            }
        }
    }
    if (message) OnBlockingMessageOk();
    else if (virtualKey == kReturn) PressYes(kind);
    else if (virtualKey == kEscape) PressNo(kind);
    return true;
}

bool DirectXPage::DialogKeyUp(int32_t virtualKey)
{
    if (virtualKey < 0 || virtualKey >= static_cast<int32_t>(m_keysToDialog.size()) || !m_keysToDialog.test(virtualKey))
        return false;
    m_keysToDialog.reset(virtualKey);
    return true;
}

bool DirectXPage::DialogCharacter(uint16_t unit)
{
    if (static_cast<int32_t>(unit) == m_controlCharacterTaken) {
        m_controlCharacterTaken = -1;
        return true;
    }
    m_controlCharacterTaken = -1;
    const bool printable = unit >= 32 && unit != 127;
    std::lock_guard<std::mutex> lock(m_layout.mutex);
    if (!m_blockingMessages.empty()) return true;
    if (OpenDialogLocked() >= 0) {
        PageElement* box = m_layout.Find(m_layout.focused);
        if (printable && IsBox(box)) box->text += static_cast<char16_t>(unit);
        return true;
    }
    // The hidden box of the on-screen keyboard, while it has the focus,
    // takes what is typed and is emptied again at once; the game still gets
    // the character.
    if (printable && m_layout.focused == kKeyboardBox) {
        if (PageElement* box = m_layout.Find(kKeyboardBox)) {
            box->text += static_cast<char16_t>(unit);
            if (m_keyboard) {
                // Its text changes, then its caret moves.
                m_keyboard->OnTextChangingLocked();
                m_keyboard->OnSelectionChangingLocked();
            }
        }
    }
    return false;
}

void DirectXPage::OverlaySizeLocked(int32_t* width, int32_t* height)
{
    *width = m_drawnWidth;
    *height = m_drawnHeight;
    if (*width > 0 && *height > 0) return;
    float w = 0.0f, h = 0.0f, sx = 1.0f, sy = 1.0f;
    m_window.PanelSize(&w, &h);
    m_window.CompositionScale(&sx, &sy);
    *width = static_cast<int32_t>(w * sx);
    *height = static_cast<int32_t>(h * sy);
}

bool DirectXPage::DialogPointerPressed(uint32_t pointerId, int32_t button, float x, float y)
{
    int32_t kind = -1;
    int32_t pressed = -1;
    bool messageOk = false;
    {
        std::lock_guard<std::mutex> lock(m_layout.mutex);
        const bool message = !m_blockingMessages.empty();
        if (!message) kind = OpenDialogLocked();
        if (!message && kind < 0) return false;
        m_pointersToDialog.push_back(pointerId);
        const float scale = m_game->logicalDpi.load() / 96.0f;
        const float px = x * scale, py = y * scale;
        if (message) {
            // Where its OK was drawn: a press before the first drawing
            // presses nothing.
            messageOk = button == 0 && m_blockingOk.width > 0.0f && m_blockingOk.Contains(px, py);
        } else if (button == 0) {
            // Where it was last drawn, or where the window's size puts it.
            int32_t width = 0, height = 0;
            OverlaySizeLocked(&width, &height);
            const dialog_geometry::Layout l = dialog_geometry::Of(static_cast<Kind>(kind), width, height);
            for (int32_t i = 0; i < l.buttonCount; ++i)
                if (l.buttons[i].Contains(px, py)) pressed = i;
            for (int32_t i = 0; i < l.rowCount; ++i)
                if (l.rowIsBox[i] && l.rows[i].Contains(px, py) && kRows[kind][i] != nullptr &&
                    m_layout.Find(kRows[kind][i]) != nullptr)
                    m_layout.focused = kRows[kind][i];
        }
    }
    if (messageOk) OnBlockingMessageOk();
    else if (pressed == 0) PressYes(kind);
    else if (pressed == 1) PressNo(kind);
    return true;
}

bool DirectXPage::DialogPointerReleased(uint32_t pointerId)
{
    const auto found = std::find(m_pointersToDialog.begin(), m_pointersToDialog.end(), pointerId);
    if (found == m_pointersToDialog.end()) return false;
    m_pointersToDialog.erase(found);
    return true;
}

// ---------------------------------------------------------------------------
// The drawing (runner thread, at the end of a frame on the back buffer).

void DirectXPage::DrawDialogs()
{
    DialogView view;
    bool message = false;
    {
        std::lock_guard<std::mutex> lock(m_layout.mutex);
        message = !m_blockingMessages.empty();
        view.kind = OpenDialogLocked();
        for (int32_t i = 0; view.kind >= 0 && i < 2; ++i) {
            const char* name = kRows[view.kind][i];
            const PageElement* e = name != nullptr ? m_layout.Find(name) : nullptr;
            if (e == nullptr) continue;
            view.rows[i] = e->text;
            view.password[i] = e->kind == PageElementKind::PasswordBox;
            if (m_layout.focused == name) view.focusedRow = i;
        }
    }
    // While a blocking message is on its way or shown, the game's frame
    // under it is kept: a process held for the message shows it again.
    if (m_options.playerAnswersDialogs && (message || BlockingMessageFlag.load())) m_game->SaveCleanFrame();
    const bool bar = m_appBarOpen.load();
    if (view.kind < 0 && !message && !bar) return;
    int32_t width = 0, height = 0;
    if (!FrameOverlay_Begin(&width, &height)) return;
    if (bar) DrawAppBar(width, height);
    if (view.kind >= 0) DrawDialog(view, width, height);
    if (message) DrawBlockingMessage(width, height);
    FrameOverlay_End();
    std::lock_guard<std::mutex> lock(m_layout.mutex);
    m_drawnWidth = width;
    m_drawnHeight = height;
}

void DirectXPage::DrawBlockingMessage(int32_t width, int32_t height)
{
    std::u16string text;
    {
        std::lock_guard<std::mutex> lock(m_layout.mutex);
        if (m_blockingMessages.empty()) return;
        text = m_blockingMessages.front();
    }
    using namespace dialog_geometry;
    const float line = FrameOverlay_LineHeight();
    const float textWidth =
        std::max(0.0f, std::min(kMessagePanelWidth, static_cast<float>(width) - 2.0f * kWindowMargin)) - 2.0f * kPadding;
    std::vector<std::u16string> lines = WrappedLines(text, textWidth);
    const MessageLayout m = OfMessage(static_cast<int32_t>(lines.size()), line, width, height);
    if (static_cast<size_t>(m.lines) < lines.size()) {
        // What the window cannot hold ends in an ellipsis.
        lines.resize(static_cast<size_t>(m.lines));
        std::u16string& last = lines.back();
        while (!last.empty() && FrameOverlay_TextWidth(last + u"\u2026") > textWidth) last.pop_back();
        last += u"\u2026";
    }
    FrameOverlay_FillRect(m.panel.x, m.panel.y, m.panel.width, m.panel.height, kPanelColour, 1.0f);
    FrameOverlay_FrameRect(m.panel.x, m.panel.y, m.panel.width, m.panel.height, 1.0f, kPanelEdge);
    for (int32_t i = 0; i < m.lines; ++i)
        FrameOverlay_DrawText(m.text.x, m.text.y + static_cast<float>(i) * line, lines[static_cast<size_t>(i)],
                              kTextColour);
    FrameOverlay_FillRect(m.ok.x, m.ok.y, m.ok.width, m.ok.height, kButtonColour, 1.0f);
    FrameOverlay_FrameRect(m.ok.x, m.ok.y, m.ok.width, m.ok.height, 1.0f, kButtonEdge);
    const std::u16string label = u"OK";
    FrameOverlay_DrawText(std::floor(m.ok.x + (m.ok.width - FrameOverlay_TextWidth(label)) / 2.0f),
                          std::floor(m.ok.y + (m.ok.height - line) / 2.0f), label, kTextColour);
    std::lock_guard<std::mutex> lock(m_layout.mutex);
    m_blockingOk = m.ok;
}

void DirectXPage::DrawHeldFrame()
{
    if (!m_options.playerAnswersDialogs) return;
    // The game's frame as it was, then what is shown over it.
    m_game->RestoreCleanFrame();
    DrawDialogs();
}

void DirectXPage::PresentHeldFrame()
{
    if (!m_options.playerAnswersDialogs) return;
    DrawHeldFrame();
    m_game->Present();
}
