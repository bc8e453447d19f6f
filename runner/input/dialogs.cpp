/*
 * Runs the script's dialogs as asynchronous requests that are shown one at a time. Starting one
 * puts a request at the head of the pending list and posts it if the list was empty. The answer is
 * stored later under the request-list lock, found by the request's id, and marks the request
 * complete. The process operation of its kind then turns the reply into the event's map, takes the
 * dialog off the list and posts the next. The pending list holds plain links and owns nothing.
 */
#include "runner/input/dialogs.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/shell/shell_services.h"
#include "platform/shell/dialog_service.h"
#include "runner/data/ds_map.h"
#include "runner/foundation/memory_manager.h"
#include "runner/foundation/ref_string.h"

DialogState g_Dialogs;

namespace {

constexpr int32_t kDialogEvent = 63;

// A question falls to the default: its answer comes back as text and is reported with the same
// keys as an input's.
AsyncProcessFunction ProcessOf(DialogKind kind)
{
    switch (kind) {
    case kDialogMessage: return Dialog_ProcessMessage;
    case kDialogLogin: return Dialog_ProcessLogin;
    default: return Dialog_ProcessInput;
    }
}

int32_t Start(DialogKind kind, const char* caption, const char* text, const char* defaultText)
{
    auto* dialog = new DIALOG_REQ_CONTEXT(kind, caption, text, defaultText);
    DialogState& s = g_Dialogs;
    // Read before the new dialog is linked in. If others are pending, one of them is already
    // posted, and Finish will post this one in its turn.
    const bool first = s.pending == nullptr;
    dialog->m_pNextDialog = s.pending;
    s.pending = dialog;
    if (first) Dialog_ShowNext();
    return dialog->m_id;
}

void Unlink(DIALOG_REQ_CONTEXT* dialog)
{
    // Walking the links rather than the nodes lets the head and a middle entry be removed the same
    // way. A dialog that is not on the list changes nothing, which the destructor relies on after
    // Finish has already taken it off.
    for (DIALOG_REQ_CONTEXT** link = &g_Dialogs.pending; *link != nullptr; link = &(*link)->m_pNextDialog) {
        if (*link == dialog) {
            *link = dialog->m_pNextDialog;
            dialog->m_pNextDialog = nullptr;
            return;
        }
    }
}

// The reply as text: its bytes up to the first zero, within its length.
std::string ReplyText(const HTTP_REQ_CONTEXT* c, size_t from = 0)
{
    if (c->m_pData == nullptr || c->m_dataLength <= 0) return std::string();
    const auto length = static_cast<size_t>(c->m_dataLength);
    // A start at or past the end gives an empty text; a login reply with no password part ends
    // here.
    if (from >= length) return std::string();
    const char* start = reinterpret_cast<const char*>(c->m_pData) + from;
    return std::string(start, strnlen(start, length - from));
}

// The text's leading decimal number (blanks, a sign, digits with one point,
// an exponent), as a string-to-double conversion reads it; 0 when there is
// none. Hexadecimal forms and the words of infinity and NaN are no numbers.
double LeadingNumber(const std::string& text)
{
    size_t i = 0;
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
    const size_t start = i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    // Digits on both sides of the point are counted together, so "5." and ".5" are numbers while
    // "." or a lone sign is not.
    size_t digits = 0;
    while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) ++i, ++digits;
    if (i < text.size() && text[i] == '.') {
        ++i;
        while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) ++i, ++digits;
    }
    if (digits == 0) return 0.0;
    // The exponent is taken only when at least one digit follows it: "2e3" reads 2000, but "2e"
    // and "2e+" read 2.
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        size_t j = i + 1;
        if (j < text.size() && (text[j] == '+' || text[j] == '-')) ++j;
        if (j < text.size() && std::isdigit(static_cast<unsigned char>(text[j]))) {
            while (j < text.size() && std::isdigit(static_cast<unsigned char>(text[j]))) ++j;
            i = j;
        }
    }
    // The conversion sees just the characters accepted above. "0x1F" is therefore cut to "0" and
    // gives 0, and "12.5 kg" gives 12.5.
    return std::strtod(text.substr(start, i - start).c_str(), nullptr);
}

// The end of every process operation: the dialog leaves the pending list and
// the next one is posted.
int32_t Finish(HTTP_REQ_CONTEXT* context, int32_t map, int32_t* mapOut)
{
    // The answered dialog has to go first. It is the oldest on the list, so Dialog_ShowNext would
    // otherwise post it a second time.
    Unlink(static_cast<DIALOG_REQ_CONTEXT*>(context));
    Dialog_ShowNext();
    *mapOut = map;
    return kDialogEvent;
}

// The dialog request of an id; the caller holds the request-list lock.
DIALOG_REQ_CONTEXT* FindDialog(int32_t id) { return dynamic_cast<DIALOG_REQ_CONTEXT*>(AsyncRequest_Find(id)); }

// Stores a reply (a copy of `bytes`, `length` of them and a zero) and
// completes the request.
void Complete(DIALOG_REQ_CONTEXT* dialog, int32_t status, const char* bytes, size_t length)
{
    // An earlier reply is freed first, so a second completion of the same request replaces the
    // first one.
    MemoryManager::Free(dialog->m_pData);
    auto* data = static_cast<uint8_t*>(MemoryManager::Alloc(length + 1, true));
    std::memcpy(data, bytes, length);
    dialog->m_pData = data;
    // The stored length counts the ending zero: "yes" is kept with length 4. An empty answer has
    // length 1.
    dialog->m_dataLength = static_cast<int32_t>(length + 1);
    dialog->m_httpStatus = status;
    // Set last, when the text, its length and the button's status are already in the record.
    dialog->m_status = kRequestComplete;
}

} // namespace

DIALOG_REQ_CONTEXT::DIALOG_REQ_CONTEXT(DialogKind kind, const char* caption, const char* text,
                                       const char* defaultText)
    : HTTP_REQ_CONTEXT(nullptr, ProcessOf(kind), nullptr, nullptr, false),
      m_pCaption(ZVStrDup(caption)),
      m_pText(ZVStrDup(text)),
      m_pDefault(ZVStrDup(defaultText)),
      m_dialogKind(kind)
{
}

DIALOG_REQ_CONTEXT::~DIALOG_REQ_CONTEXT()
{
    // A request deleted before its answer was processed may still be linked; leaving it there
    // would give the list a dangling pointer.
    Unlink(this);
    MemoryManager::Free(m_pCaption);
    MemoryManager::Free(m_pText);
    MemoryManager::Free(m_pDefault);
}

void DialogState::Reset()
{
    // The requests are unlinked but not deleted. Clearing each link as well keeps a request that
    // outlives the list from pointing at one already freed.
    while (pending != nullptr) {
        DIALOG_REQ_CONTEXT* dialog = pending;
        pending = dialog->m_pNextDialog;
        dialog->m_pNextDialog = nullptr;
    }
    caption.clear();
}

int32_t Dialog_InputAsync(const char* caption, const char* text, const char* defaultText)
{
    return Start(kDialogInput, caption, text, defaultText);
}

int32_t Dialog_QuestionAsync(const char* caption, const char* text)
{
    return Start(kDialogQuestion, caption, text, nullptr);
}

int32_t Dialog_ShowMessageAsync(const char* caption, const char* text)
{
    return Start(kDialogMessage, caption, text, nullptr);
}

int32_t Dialog_LoginAsync(const char* caption, const char* text) { return Start(kDialogLogin, caption, text, nullptr); }

void Dialog_ShowNext()
{
    // New dialogs enter at the head, so the oldest is the tail, reached by following the links to
    // the end.
    DIALOG_REQ_CONTEXT* oldest = g_Dialogs.pending;
    if (oldest == nullptr) return;
    while (oldest->m_pNextDialog != nullptr) oldest = oldest->m_pNextDialog;
    const int32_t id = oldest->m_id;
    switch (oldest->m_dialogKind) {
    case kDialogInput: Dialog_Service().PostInputDialog(oldest->m_pCaption, oldest->m_pText, oldest->m_pDefault, id); break;
    case kDialogQuestion: Dialog_Service().PostQuestionDialog(oldest->m_pCaption, oldest->m_pText, id); break;
    case kDialogMessage: Dialog_Service().PostShowMessage(oldest->m_pCaption, oldest->m_pText, id); break;
    case kDialogLogin: Dialog_Service().PostLoginDialog(oldest->m_pCaption, oldest->m_pText, id); break;
    }
}

int32_t Dialog_ProcessInput(HTTP_REQ_CONTEXT* context, void*, int32_t* mapOut)
{
    // The reply is reported twice, as text and as its leading number: "42 apples" gives that text
    // as the result and 42 as the value. The string must live until the map is made, because the
    // pairs point into it.
    const std::string text = ReplyText(context);
    const DsMapPair pairs[] = {
        {"id", static_cast<double>(context->m_id), nullptr},
        {"result", 0, text.c_str()},
        {"value", LeadingNumber(text), nullptr},
        {"status", static_cast<double>(context->m_httpStatus), nullptr},
    };
    return Finish(context, DsMap_CreateFromPairs(4, pairs), mapOut);
}

int32_t Dialog_ProcessMessage(HTTP_REQ_CONTEXT* context, void*, int32_t* mapOut)
{
    const DsMapPair pairs[] = {
        {"id", static_cast<double>(context->m_id), nullptr},
        {"status", static_cast<double>(context->m_httpStatus), nullptr},
    };
    return Finish(context, DsMap_CreateFromPairs(2, pairs), mapOut);
}

int32_t Dialog_ProcessLogin(HTTP_REQ_CONTEXT* context, void*, int32_t* mapOut)
{
    const std::string userName = ReplyText(context);
    // The password starts one past the zero byte that Dialog_CompleteLogin put after the user
    // name: for "bob" it is read from byte 4.
    const std::string password = ReplyText(context, userName.size() + 1);
    const DsMapPair pairs[] = {
        {"id", static_cast<double>(context->m_id), nullptr},
        {"username", 0, userName.c_str()},
        {"password", 0, password.c_str()},
        {"status", static_cast<double>(context->m_httpStatus), nullptr},
    };
    return Finish(context, DsMap_CreateFromPairs(4, pairs), mapOut);
}

void Dialog_CompleteRequest(int32_t id, int32_t status, const char* text)
{
    if (text == nullptr) text = "";
    // The lock covers both the lookup and the store, so the request found is still the one being
    // filled.
    AsyncRequestList_AutoLock list;
    if (DIALOG_REQ_CONTEXT* dialog = FindDialog(id)) Complete(dialog, status, text, std::strlen(text));
}

void Dialog_CompleteLogin(int32_t id, int32_t status, int32_t userNameUnits, const char* text)
{
    if (text == nullptr) text = "";
    const size_t length = std::strlen(text);
    // Over the user name, character by character: a character of four bytes
    // is two units.
    size_t at = 0;
    // Turns a count of UTF-16 units into a byte offset by reading each lead byte. For a user name
    // of "a" and one four-byte character, 3 units are counted: the first step gives 1 unit and
    // offset 1, the second 3 units and offset 5, where the separator stands.
    for (int32_t units = 0; units < userNameUnits && at < length;) {
        const auto lead = static_cast<unsigned char>(text[at]);
        size_t bytes = lead < 0x80 ? 1 : (lead & 0xF0) == 0xF0 ? 4 : (lead & 0x20) != 0 ? 3 : 2;
        units += bytes == 4 ? 2 : 1;
        // A character cut short at the end of the text must not carry the offset past the ending
        // zero, the last byte of the stored copy.
        at = std::min(length, at + bytes);
    }
    AsyncRequestList_AutoLock list;
    DIALOG_REQ_CONTEXT* dialog = FindDialog(id);
    if (dialog == nullptr) return;
    // The separator is overwritten in the stored copy while the list lock is still held, so a
    // thread that takes the lock finds either no reply or one already split.
    Complete(dialog, status, text, length);
    // The separator (or, for a text no longer than the user name, the end)
    // becomes the zero byte.
    dialog->m_pData[at] = 0;
}
