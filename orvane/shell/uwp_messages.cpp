/*
 * Moves work between the runner and UI threads as heap objects linked into one of two queues. A
 * post appends a message and gives up its ownership; a drain unhooks the whole list, runs each
 * Process on the draining thread and deletes the message. Most Process methods only forward the
 * stored values to the current page, the tiles model or a window, while the app-bar callback
 * queues a game script. The UWP_Post functions at the end convert their texts with UWP_ToUTF16
 * where they have any and post to the runner-to-UI queue.
 */
#include "orvane/shell/uwp_messages.h"

#include <exception>

#include "orvane/shell/page.h"
#include "orvane/shell/app_bar.h"
#include "platform/shell/tiles_service.h"
#include "platform/window/window.h"
#include "runner/foundation/console.h"

// Each queue has its own mutex, so traffic in one direction does not wait for the other.
UWPMessageQueue g_RunnerToUIQueue;
UWPMessageQueue g_UIToRunnerQueue;

// Unhooks the list under the mutex and deletes it afterwards, so message destructors run without
// the lock and a concurrent post starts a fresh list.
void UWPMessageQueue::Reset()
{
    CUWPMessage_Base* message = nullptr;
    {
        std::lock_guard<std::mutex> guard(mutex);
        message = head;
        head = tail = nullptr;
    }
    while (message != nullptr) {
        CUWPMessage_Base* next = message->next;
        delete message;
        message = next;
    }
}

// Links the message in at the tail, which keeps post order without walking the list. Head and tail
// are either both null or both set, and the tail's next is null. A null message is ignored; a
// posted one must not be touched by the caller again, as a drain may already have deleted it.
void UWPMessageQueue_Post(UWPMessageQueue& queue, CUWPMessage_Base* message)
{
    if (message == nullptr) return;
    // Needs no lock yet, because the message is not reachable from the queue.
    message->next = nullptr;
    std::lock_guard<std::mutex> guard(queue.mutex);
    if (queue.tail != nullptr) queue.tail->next = message;
    else queue.head = message;
    queue.tail = message;
}

void UWPMessageQueue_Drain(UWPMessageQueue& queue)
{
    CUWPMessage_Base* message = nullptr;
    {
        // The lock covers only the unhooking. Process may post to this same queue, and the mutex
        // is not recursive, so holding it across the loop would deadlock.
        std::lock_guard<std::mutex> guard(queue.mutex);
        message = queue.head;
        queue.head = queue.tail = nullptr;
    }
    while (message != nullptr) {
        // Read before the delete below, which destroys the link along with the message.
        CUWPMessage_Base* next = message->next;
        // The unhooked messages are reachable only through this loop, so an exception that left it
        // would leak the current message and lose the rest.
        try {
            message->Process();
        } catch (const std::exception& e) {
            DebugConsole->Output("UI message %d failed: %s\n", message->type, e.what());
        } catch (...) {
            DebugConsole->Output("UI message %d failed\n", message->type);
        }
        delete message;
        message = next;
    }
}

// Walks the list under the mutex. Messages a running drain has already unhooked are not counted,
// and the number may be out of date once the lock is released.
int UWPMessageQueue_Count(UWPMessageQueue& queue)
{
    std::lock_guard<std::mutex> guard(queue.mutex);
    int count = 0;
    for (CUWPMessage_Base* m = queue.head; m != nullptr; m = m->next) ++count;
    return count;
}

// Decodes one sequence per pass: the lead byte gives the length and the top bits, and each
// continuation byte adds six more.
std::u16string UWP_ToUTF16(const char* utf8)
{
    std::u16string out;
    if (utf8 == nullptr) return out;
    const auto* p = reinterpret_cast<const unsigned char*>(utf8);
    while (*p != 0) {
        const unsigned lead = *p;
        int length;
        uint32_t c;
        // Length 0 marks a byte that cannot start a sequence: a stray continuation byte (0x80 to
        // 0xBF) or 0xF8 and above.
        if (lead < 0x80) length = 1, c = lead;
        else if ((lead & 0xE0) == 0xC0) length = 2, c = lead & 0x1F;
        else if ((lead & 0xF0) == 0xE0) length = 3, c = lead & 0x0F;
        else if ((lead & 0xF8) == 0xF0) length = 4, c = lead & 0x07;
        else length = 0, c = 0;
        int k = 1;
        // The terminating zero is not a continuation byte, so a sequence cut off at the end of the
        // text stops here and nothing beyond it is read.
        for (; k < length; ++k) {
            if ((p[k] & 0xC0) != 0x80) break;
            c = c << 6 | (p[k] & 0x3F);
        }
        // A broken sequence yields a single U+FFFD for its lead and the continuation bytes
        // accepted so far; the byte that broke it is decoded afresh. E2 82 41 becomes U+FFFD and
        // then "A".
        if (length == 0 || k < length || c > 0x10FFFF) {
            out.push_back(u'\xFFFD');
            p += length == 0 ? 1 : k;
            continue;
        }
        p += k;
        if (c >= 0x10000) {
            // Above U+FFFF a surrogate pair is needed. U+1F600 leaves 0xF600, whose upper part
            // 0x3D gives 0xD83D and whose low ten bits 0x200 give 0xDE00.
            c -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (c >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(c));
        }
    }
    return out;
}

// The texts are taken by value and moved in, so the message owns them and depends on nothing of
// the sender's when it runs later.
CUWPMessage_InputDialog::CUWPMessage_InputDialog(std::u16string caption_, std::u16string prompt_, std::u16string text,
                                                 int32_t id)
    : CUWPMessage_Base(1), caption(std::move(caption_)), prompt(std::move(prompt_)), defaultText(std::move(text)),
      requestId(id)
{
}

// The page is looked up when the message runs, not when it is posted. With no current page nothing
// is shown, and the drain still deletes the message; the other page requests behave the same way.
void CUWPMessage_InputDialog::Process()
{
    if (DirectXPage* page = DirectXPage::Current()) page->ShowInputDialog(caption, prompt, defaultText, requestId);
}

CUWPMessage_QuestionDialog::CUWPMessage_QuestionDialog(std::u16string caption_, std::u16string question_, int32_t id)
    : CUWPMessage_Base(2), caption(std::move(caption_)), question(std::move(question_)), requestId(id)
{
}

void CUWPMessage_QuestionDialog::Process()
{
    if (DirectXPage* page = DirectXPage::Current()) page->ShowQuestionDialog(caption, question, requestId);
}

CUWPMessage_LoginDialog::CUWPMessage_LoginDialog(std::u16string userName_, std::u16string password_, int32_t id)
    : CUWPMessage_Base(3), userName(std::move(userName_)), password(std::move(password_)), requestId(id)
{
}

void CUWPMessage_LoginDialog::Process()
{
    if (DirectXPage* page = DirectXPage::Current()) page->ShowLoginDialog(userName, password, requestId);
}

CUWPMessage_ShowMessage::CUWPMessage_ShowMessage(std::u16string caption_, std::u16string text_, int32_t id)
    : CUWPMessage_Base(4), caption(std::move(caption_)), text(std::move(text_)), requestId(id)
{
}

void CUWPMessage_ShowMessage::Process()
{
    if (DirectXPage* page = DirectXPage::Current()) page->ShowMessage(caption, text, requestId);
}

void CUWPMessage_BlockingMessage::Process()
{
    if (DirectXPage* page = DirectXPage::Current()) page->ShowBlockingMessage(text);
}

void CUWPMessage_SetCursor::Process()
{
    if (DirectXPage* page = DirectXPage::Current()) page->SetCursor(cursor, showCursor);
}

// Goes to the tiles model, not to the AppBar_Enable function that writes to the request record;
// the other app bar, tile and badge messages use the same model.
void CUWPMessage_AppBarEnable::Process() { Tiles_Model().AppBarEnable(enable); }

CUWPMessage_AppBarAddElement::CUWPMessage_AppBarAddElement(std::string kind_, std::string symbol_, std::string label_,
                                                           std::string location_, std::string tooltip_, int32_t script_)
    : CUWPMessage_Base(8), kind(std::move(kind_)), symbol(std::move(symbol_)), label(std::move(label_)),
      location(std::move(location_)), tooltip(std::move(tooltip_)), script(script_)
{
}

void CUWPMessage_AppBarAddElement::Process()
{
    // The new id reaches nobody: a game counts its additions itself.
    (void)Tiles_Model().AppBarAddElement(kind, symbol, label, location, tooltip, script);
}

void CUWPMessage_AppBarRemoveElement::Process() { Tiles_Model().AppBarRemoveElement(elementId); }

void CUWPMessage_LiveTileClear::Process() { Tiles_Model().ClearApplicationTile(); }

CUWPMessage_BadgeNotification::CUWPMessage_BadgeNotification(bool isText_, std::string text_, int32_t value_)
    : CUWPMessage_Base(11), isText(isText_), text(std::move(text_)), value(value_)
{
}

// Text and value are both passed on, with isText beside them to tell which kind of badge was asked
// for.
void CUWPMessage_BadgeNotification::Process()
{
    Tiles_Model().SetBadge("", isText, text, value);
}

void CUWPMessage_BadgeClear::Process() { Tiles_Model().ClearApplicationBadge(); }

void CUWPMessage_QueueEnable::Process() { Tiles_Model().EnableNotificationQueue(enable); }

CUWPMessage_SecondaryTilePin::CUWPMessage_SecondaryTilePin(std::vector<std::string> texts_,
                                                           std::vector<std::string> list_)
    : CUWPMessage_Base(14), texts(std::move(texts_)), list(std::move(list_))
{
}

void CUWPMessage_SecondaryTilePin::Process() { Tiles_Model().PinSecondaryTile(texts, list); }

void CUWPMessage_SecondaryTileDelete::Process() { Tiles_Model().DeleteSecondaryTile(tileId); }

CUWPMessage_SecondaryBadgeNotification::CUWPMessage_SecondaryBadgeNotification(std::string tileId_, bool isText_,
                                                                               std::string text_, int32_t value_)
    : CUWPMessage_Base(16), tileId(std::move(tileId_)), isText(isText_), text(std::move(text_)), value(value_)
{
}

// Makes the same model call as the application's badge, with tileId naming the tile.
void CUWPMessage_SecondaryBadgeNotification::Process()
{
    Tiles_Model().SetBadge(tileId, isText, text, value);
}

// Here window is the member reference, which hides the namespace of that name. The message does
// not own the service, so the service must outlive any message still queued; the caption message
// has the same need.
void CUWPMessage_LaunchURL::Process() { window.OpenURL(url); }

void CUWPMessage_SetCaption::Process() { window.SetTitle(caption); }

void CUWPMessage_SetFullscreen::Process()
{
    if (DirectXPage* page = DirectXPage::Current()) page->SetFullscreen(fullScreen);
}

CUWPMessage_VirtualKeyboardToggle::CUWPMessage_VirtualKeyboardToggle(int32_t show_, int32_t keyboardType_,
                                                                     int32_t returnKey_, int32_t capitalisation_,
                                                                     bool predictiveText_)
    : CUWPMessage_Base(19), show(show_), keyboardType(keyboardType_), returnKey(returnKey_),
      capitalisation(capitalisation_), predictiveText(predictiveText_)
{
}

// Any non-zero show counts as true, and of the other values only keyboardType reaches the page.
void CUWPMessage_VirtualKeyboardToggle::Process()
{
    if (DirectXPage* page = DirectXPage::Current()) page->ShowVirtualKeyboard(show != 0, keyboardType);
}

// Runs on the thread that drains the UI-to-runner queue and only queues the script, so no game
// code runs inside the drain.
void CUWPMessage_AppBarCallback::Process() { AppBar_QueueScriptCall(script, 0, ""); }

// Conversion happens on the calling thread before the post, so the caller's buffers need only last
// for this call. The requestId travels with the message to the page; the other dialog posts follow
// the same pattern.
void UWP_PostInputDialog(const char* caption, const char* prompt, const char* defaultText, int32_t requestId)
{
    UWPMessageQueue_Post(g_RunnerToUIQueue, new CUWPMessage_InputDialog(UWP_ToUTF16(caption), UWP_ToUTF16(prompt),
                                                                        UWP_ToUTF16(defaultText), requestId));
}

void UWP_PostQuestionDialog(const char* caption, const char* question, int32_t requestId)
{
    UWPMessageQueue_Post(g_RunnerToUIQueue,
                         new CUWPMessage_QuestionDialog(UWP_ToUTF16(caption), UWP_ToUTF16(question), requestId));
}

void UWP_PostLoginDialog(const char* userName, const char* password, int32_t requestId)
{
    UWPMessageQueue_Post(g_RunnerToUIQueue,
                         new CUWPMessage_LoginDialog(UWP_ToUTF16(userName), UWP_ToUTF16(password), requestId));
}

void UWP_PostShowMessage(const char* caption, const char* text, int32_t requestId)
{
    UWPMessageQueue_Post(g_RunnerToUIQueue,
                         new CUWPMessage_ShowMessage(UWP_ToUTF16(caption), UWP_ToUTF16(text), requestId));
}

void UWP_PostVirtualKeyboardToggle(int32_t show, int32_t keyboardType, int32_t returnKey, int32_t capitalisation,
                                   bool predictiveText)
{
    UWPMessageQueue_Post(g_RunnerToUIQueue, new CUWPMessage_VirtualKeyboardToggle(show, keyboardType, returnKey,
                                                                                  capitalisation, predictiveText));
}
