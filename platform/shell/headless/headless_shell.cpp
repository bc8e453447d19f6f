#include "platform/shell/headless/headless_shell.h"

#include <cstdlib>

#include "platform/shell/launched_urls.h"

namespace {

// Without a window the drawing surface is the game's default size.
constexpr int32_t kHeadlessWidth = 1024;
constexpr int32_t kHeadlessHeight = 768;

// Constant-initialized: no virtual call can reach it before its construction.
constinit HeadlessShell g_headless;

} // namespace

void HeadlessShell::SurfaceSize(int32_t* width, int32_t* height)
{
    *width = kHeadlessWidth;
    *height = kHeadlessHeight;
}

void HeadlessShell::LaunchURL(const char* url) { Shell_RecordLaunchedURL(url != nullptr ? url : ""); }

void HeadlessShell::SetFullScreen(bool fullScreen) { Shell_RecordFullScreenRequest(fullScreen); }

bool HeadlessShell::IsFullScreen()
{
    const std::vector<bool> requests = Shell_FullScreenRequests();
    return !requests.empty() && requests.back();
}

void HeadlessShell::SetCursor(int32_t cursor) { Shell_RecordCursorRequest(cursor); }

void HeadlessShell::ExitApplication(int code)
{
    std::exit(code);
}

ShellServices& Shell_DefaultServices()
{
    return g_headless;
}
