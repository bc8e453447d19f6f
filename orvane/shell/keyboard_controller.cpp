#include "orvane/shell/keyboard_controller.h"

#include <algorithm>
#include <string>

#include "orvane/shell/page_layout.h"
#include "platform/window/window.h"
#include "runner/data/async_requests.h"
#include "runner/data/ds_map.h"
#include "runner/foundation/console.h"
#include "runner/foundation/saturate.h"

namespace {

constexpr const char* kTextBox = "KeyboardInputTextbox";
constexpr int32_t kSystemEvent = 75;
// The texts are converted into buffers of this many bytes.
constexpr size_t kTextBytes = 512;

// The byte length of the text's multibyte form, as far as it fits the
// conversion's buffer with its terminator.
int32_t MultibyteLength(const std::u16string& text)
{
    size_t bytes = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        const char16_t c = text[i];
        size_t n;
        if (c < 0x80) n = 1;
        else if (c < 0x800) n = 2;
        else if (c >= 0xD800 && c < 0xDC00 && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] < 0xE000)
            n = 4, ++i;
        else n = 3;
        if (bytes + n > kTextBytes - 1) break;
        bytes += n;
    }
    return static_cast<int32_t>(bytes);
}

} // namespace

RunnerKeyboardController::RunnerKeyboardController(PageLayout& layout, window::WindowService& inputPane)
    : m_layout(layout), m_pane(inputPane)
{
}

void RunnerKeyboardController::Initialize()
{
    std::lock_guard<std::mutex> lock(m_layout.mutex);
    if (PageElement* box = m_layout.Find(kTextBox)) box->spellCheckEnabled = false;
}

int32_t RunnerKeyboardController::InputScopeFor(int32_t keyboardType)
{
    using namespace window::input_scope;
    switch (keyboardType) {
    case 1: return kText;
    case 2:
    case 3: return kUrl;
    case 4: return kNumber;
    case 5: return kTelephoneNumber;
    case 6: return kNameOrPhoneNumber;
    default: return kDefault;
    }
}

const char* RunnerKeyboardController::StatusText(int32_t status)
{
    switch (status) {
    case kHiding: return "hiding";
    case kHidden: return "hidden";
    case kShowing: return "showing";
    case kVisible: return "visible";
    default: return "";
    }
}

void RunnerKeyboardController::Show(int32_t keyboardType)
{
    m_status.store(kShowing);
    const int32_t scope = InputScopeFor(keyboardType);
    {
        std::lock_guard<std::mutex> lock(m_layout.mutex);
        if (PageElement* box = m_layout.Find(kTextBox)) {
            // Focusable only for the moment it takes the focus.
            box->isTabStop = true;
            box->textPredictionEnabled = false;
            box->inputScope = scope;
            // An open dialog keeps the focus: what the player types there
            // is the dialog's answer. The box takes it when the dialog goes.
            if (!m_layout.DialogOpen()) FocusLocked(kTextBox);
            box->isTabStop = false;
        }
    }
    // What the pane answers comes as its events, if at all.
    m_pane.SetScreenKeyboard(true, scope);
    DebugConsole->Output("[VK] Toggling keyboard ON.\n");
    PostStatus();
}

void RunnerKeyboardController::Hide()
{
    m_status.store(kHiding);
    m_pane.SetScreenKeyboard(false, window::input_scope::kDefault);
    DebugConsole->Output("[VK] Toggling keyboard OFF.\n");
    PostStatus();
}

void RunnerKeyboardController::OnPaneShowing(float occludedHeight)
{
    m_height.store(occludedHeight);
    m_status.store(kVisible);
    DebugConsole->Output("[VK] Showing event triggered. Height: %.2f.\n", static_cast<double>(occludedHeight));
    PostStatus();
}

void RunnerKeyboardController::OnPaneHiding(float occludedHeight)
{
    m_height.store(occludedHeight);
    {
        std::lock_guard<std::mutex> lock(m_layout.mutex);
        if (PageElement* box = m_layout.Find(kTextBox)) box->isTabStop = false;
    }
    m_status.store(kHidden);
    DebugConsole->Output("[VK] Hiding event triggered. Height: %.2f.\n", static_cast<double>(occludedHeight));
    PostStatus();
}

void RunnerKeyboardController::OnTextChangingLocked()
{
    PageElement* box = m_layout.Find(kTextBox);
    if (box == nullptr) return;
    // The sender is the controller's own box: both texts and both carets
    // are its. The texts themselves stay out of the log.
    const int32_t length = MultibyteLength(box->text);
    const auto caret = static_cast<int32_t>(box->text.size());
    DebugConsole->Output("[VK] OnTextChanging. String sender: %d. String this: %d. Cursor sender: %d. Cursor this: "
                         "%d.\n",
                         length, length, caret, caret);
    box->text.clear();
}

void RunnerKeyboardController::OnSelectionChangingLocked()
{
    DebugConsole->Output("[VK] OnSelectionChanging\n");
}

void RunnerKeyboardController::FocusLocked(const std::string& name)
{
    const bool had = m_layout.focused == kTextBox;
    m_layout.focused = name;
    // The box's focus engaged and disengaged events log the same line.
    if (had != (name == kTextBox)) DebugConsole->Output("[VK] OnFocusDisengaged\n");
}

void RunnerKeyboardController::PostStatus()
{
    const int32_t map = DsMap_Create();
    DsMap_AddString(map, "event_type", "virtual keyboard status");
    DsMap_AddInt(map, "screen_height", SaturateToInt32(m_height.load()));
    DsMap_AddString(map, "keyboard_status", StatusText(m_status.load()));
    CreateAsyncEventWithDSMap(map, kSystemEvent);
}
