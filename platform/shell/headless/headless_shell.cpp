#include "platform/shell/headless/headless_shell.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/shell/launched_urls.h"
#include "platform/shell/shell_state.h"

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

bool HeadlessShell::LaunchURL(const char* url)
{
    Shell_RecordLaunchedURL(url != nullptr ? url : "");
    return false;
}

void HeadlessShell::SetFullScreen(bool fullScreen) { Shell_RecordFullScreenRequest(fullScreen); }

bool HeadlessShell::IsFullScreen()
{
    const std::vector<bool> requests = Shell_FullScreenRequests();
    return !requests.empty() && requests.back();
}

void HeadlessShell::SetCursor(int32_t cursor) { Shell_RecordCursorRequest(cursor); }

namespace {

std::string Text(const char* text) { return text != nullptr ? text : ""; }

} // namespace

void HeadlessShell::PostInputDialog(const char* caption, const char* prompt, const char* defaultText, int32_t id)
{
    Shell_RecordDialogRequest("input " + Text(caption) + "|" + Text(prompt) + "|" + Text(defaultText) + "|" +
                              std::to_string(id));
}

void HeadlessShell::PostQuestionDialog(const char* caption, const char* question, int32_t id)
{
    Shell_RecordDialogRequest("question " + Text(caption) + "|" + Text(question) + "|" + std::to_string(id));
}

void HeadlessShell::PostShowMessage(const char* caption, const char* text, int32_t id)
{
    Shell_RecordDialogRequest("message " + Text(caption) + "|" + Text(text) + "|" + std::to_string(id));
}

void HeadlessShell::PostLoginDialog(const char* userName, const char*, int32_t id)
{
    // The password is not kept anywhere.
    Shell_RecordDialogRequest("login " + Text(userName) + "|" + std::to_string(id));
}

void HeadlessShell::VirtualKeyboardToggle(int32_t show, int32_t keyboardType, int32_t, int32_t, bool)
{
    Shell_RecordKeyboardRequest(show != 0, keyboardType);
}

int32_t HeadlessShell::VirtualKeyboardStatus() { return Shell_RecordedKeyboardStatus(); }

void HeadlessShell::TileClear() { Tile_ClearApplication(); }
void HeadlessShell::TileQueueEnable(bool enable) { Tile_EnableNotificationQueue(enable); }
void HeadlessShell::BadgeClear() { Badge_ClearApplication(); }

void HeadlessShell::SetBadge(const char* tileId, bool isText, const char* text, int32_t value)
{
    if (isText) Tile_SetBadgeGlyph(Text(text), Text(tileId));
    else Tile_SetBadgeNumber(value, Text(tileId));
}

void HeadlessShell::PinSecondaryTile(const char* const* texts, const char* const* options, int32_t optionCount)
{
    std::vector<std::string> textList, optionList;
    for (int i = 0; i < 7; ++i) textList.push_back(Text(texts[i]));
    for (int32_t i = 0; i < optionCount; ++i) optionList.push_back(Text(options[i]));
    Tile_PinSecondary(textList, optionList);
}

void HeadlessShell::DeleteSecondaryTile(const char* tileId) { Tile_DeleteSecondary(Text(tileId)); }
void HeadlessShell::AppBarEnable(bool enable) { AppBar_Enable(enable); }

void HeadlessShell::AppBarAddElement(const char* kind, const char* symbol, const char* label, const char* location,
                                     const char* tooltip, int32_t script)
{
    AppBar_AddElement(Text(kind), Text(symbol), Text(label), Text(location), Text(tooltip), script);
}

void HeadlessShell::AppBarRemoveElement(int32_t elementId) { AppBar_RemoveElement(elementId); }

void HeadlessShell::ShowBlockingMessage(const char* text)
{
    std::fprintf(stderr, "%s\n", text != nullptr ? text : "");
}

void HeadlessShell::ExitApplication(int code)
{
    std::exit(code);
}

ShellServices& Shell_DefaultServices()
{
    return g_headless;
}
