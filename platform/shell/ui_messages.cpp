/*
 * Keeps a mutex-guarded list of type and value pairs that any thread may append to and that the
 * draining thread carries out in posting order through the shell's services.
 */
#include "platform/shell/ui_messages.h"

#include <mutex>

#include "platform/shell/shell_services.h"

namespace {

struct UIQueue {
    std::mutex lock;
    std::vector<ShellUIMessage> messages;
};

UIQueue& Queue()
{
    // Never destroyed: a thread may post while the process ends.
    static auto* queue = new UIQueue;
    return *queue;
}

} // namespace

void Shell_PostUIMessage(int32_t type, int32_t value)
{
    UIQueue& q = Queue();
    const std::lock_guard<std::mutex> guard(q.lock);
    q.messages.push_back({type, value});
}

std::vector<ShellUIMessage> Shell_PendingUIMessages()
{
    UIQueue& q = Queue();
    const std::lock_guard<std::mutex> guard(q.lock);
    return q.messages;
}

void Shell_DrainUIMessages()
{
    UIQueue& q = Queue();
    const std::lock_guard<std::mutex> guard(q.lock);
    // The mutex stays held while the services run, so neither call may post to or read this queue
    // on the same thread: std::mutex is not recursive. Unknown types are skipped and dropped with
    // the rest.
    for (const ShellUIMessage& m : q.messages) {
        switch (m.type) {
        case kUIMessageSetFullscreen: Shell_Services().SetFullScreen(m.value != 0); break;
        case kUIMessageSetCursor: Shell_Services().SetCursor(m.value); break;
        default: break;
        }
    }
    q.messages.clear();
}

void Shell_ClearUIMessages()
{
    UIQueue& q = Queue();
    const std::lock_guard<std::mutex> guard(q.lock);
    q.messages.clear();
}
