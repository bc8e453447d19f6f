#include "platform/shell/blocking_message.h"

#include <mutex>

#include "platform/shell/dialog_service.h"

std::atomic<bool> BlockingMessageFlag{false};

namespace {

ShellLogFn g_log = nullptr;

std::mutex& QueueMutex()
{
    static std::mutex mutex;
    return mutex;
}

std::vector<std::string>& Queue()
{
    static std::vector<std::string> queue;
    return queue;
}

} // namespace

void Shell_SetLog(ShellLogFn log)
{
    g_log = log;
}

void Shell_Log(const char* text)
{
    if (g_log != nullptr && text != nullptr) g_log(text);
}

namespace {

void ShowBlockingMessage(const char* text, bool logged)
{
    if (text == nullptr) text = "";
    if (logged && g_log != nullptr) {
        // A whole line, whatever the text ends with: the console's next line
        // must not run into it.
        std::string line = "Quillmoor: ";
        line += text;
        if (line.back() != '\n') line += '\n';
        g_log(line.c_str());
    }
    {
        std::lock_guard<std::mutex> guard(QueueMutex());
        Queue().emplace_back(text);
        BlockingMessageFlag = true;
    }
    // The host shows it (in a window, a dialog on the UI thread; without
    // one, standard error); the caller goes on at once.
    Dialog_Service().ShowBlockingMessage(text);
}

} // namespace

void UWP_ShowBlockingMessage(const char* text) { ShowBlockingMessage(text, true); }

void Shell_ShowBlockingMessageUnlogged(const char* text) { ShowBlockingMessage(text, false); }

void Shell_DismissBlockingMessage()
{
    BlockingMessageFlag = false;
}

std::vector<std::string> Shell_BlockingMessages()
{
    std::lock_guard<std::mutex> guard(QueueMutex());
    return Queue();
}

void Shell_ClearBlockingMessages()
{
    std::lock_guard<std::mutex> guard(QueueMutex());
    Queue().clear();
    BlockingMessageFlag = false;
}
