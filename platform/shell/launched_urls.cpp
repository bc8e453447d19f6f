/*
 * Keeps one process-wide record of what a windowless host was asked to do: URLs, full-screen
 * switches, cursors, and dialog and keyboard lines. Each operation takes the record's single mutex
 * for its whole body, and readers get copies, so a list they hold does not change under them. The
 * mutex is not recursive, so these functions must not call one another while holding it.
 */
#include "platform/shell/launched_urls.h"

#include <mutex>

namespace {

// The record; the runner thread writes it while a test's thread may read it.
struct LaunchedURLs {
    std::mutex lock;
    std::vector<std::string> urls;
    std::vector<bool> fullScreen;
    std::vector<int32_t> cursors;
    std::vector<std::string> dialogs;
    int32_t keyboardStatus = 1;
};

LaunchedURLs& Record()
{
    // Created on first use, with initialization that the language makes thread-safe, and never
    // deleted, so code that runs during static destruction can still use it.
    static auto* record = new LaunchedURLs;
    return *record;
}

} // namespace

void Shell_RecordLaunchedURL(const std::string& url)
{
    std::lock_guard<std::mutex> guard(Record().lock);
    Record().urls.push_back(url);
}

std::vector<std::string> Shell_LaunchedURLs()
{
    std::lock_guard<std::mutex> guard(Record().lock);
    // The returned copy is made before the guard releases the lock.
    return Record().urls;
}

void Shell_ClearLaunchedURLs()
{
    std::lock_guard<std::mutex> guard(Record().lock);
    Record().urls.clear();
}

void Shell_RecordFullScreenRequest(bool fullScreen)
{
    std::lock_guard<std::mutex> guard(Record().lock);
    Record().fullScreen.push_back(fullScreen);
}

std::vector<bool> Shell_FullScreenRequests()
{
    std::lock_guard<std::mutex> guard(Record().lock);
    return Record().fullScreen;
}

void Shell_ClearFullScreenRequests()
{
    std::lock_guard<std::mutex> guard(Record().lock);
    Record().fullScreen.clear();
}

void Shell_RecordCursorRequest(int32_t cursor)
{
    std::lock_guard<std::mutex> guard(Record().lock);
    Record().cursors.push_back(cursor);
}

std::vector<int32_t> Shell_CursorRequests()
{
    std::lock_guard<std::mutex> guard(Record().lock);
    return Record().cursors;
}

void Shell_ClearCursorRequests()
{
    std::lock_guard<std::mutex> guard(Record().lock);
    Record().cursors.clear();
}

void Shell_RecordDialogRequest(const std::string& line)
{
    std::lock_guard<std::mutex> guard(Record().lock);
    Record().dialogs.push_back(line);
}

std::vector<std::string> Shell_DialogRequests()
{
    std::lock_guard<std::mutex> guard(Record().lock);
    return Record().dialogs;
}

void Shell_RecordKeyboardRequest(bool show, int32_t keyboardType)
{
    std::lock_guard<std::mutex> guard(Record().lock);
    Record().dialogs.push_back(show ? "keyboard show " + std::to_string(keyboardType) : "keyboard hide");
    // The line and the status change under one lock, so no reader sees one without the other.
    // Showing type 2 adds "keyboard show 2" and sets 3; hiding adds "keyboard hide" and sets 1.
    Record().keyboardStatus = show ? 3 : 1;
}

int32_t Shell_RecordedKeyboardStatus()
{
    std::lock_guard<std::mutex> guard(Record().lock);
    return Record().keyboardStatus;
}

void Shell_ClearDialogRequests()
{
    std::lock_guard<std::mutex> guard(Record().lock);
    Record().dialogs.clear();
    // Back to the initial hidden status, since the requests it followed are gone.
    Record().keyboardStatus = 1;
}
