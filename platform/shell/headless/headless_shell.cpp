/*
 * Carries out the shell, dialog and tile operations of a host that has no window. Dialog,
 * keyboard, URL, cursor and full-screen requests become entries in the process-wide record of
 * launched_urls.h. The full-screen and keyboard status queries read their answers back from that
 * record, so clearing it changes what they report. Tile and app bar requests go on to the model
 * that Tiles_Model() returns at that moment. The accessors at the end hand out the static
 * instances that the service slots fall back on while nothing is installed.
 */
#include "platform/shell/headless/headless_shell.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/shell/ads_service.h"
#include "platform/shell/analytics_service.h"
#include "platform/shell/device_info_service.h"
#include "platform/shell/launched_urls.h"

namespace {

// Without a window the drawing surface is the game's default size.
constexpr int32_t kHeadlessWidth = 1024;
constexpr int32_t kHeadlessHeight = 768;

// The null backends: each operation does what its interface's default does.
class NullAds final : public AdsService {};
class NullDeviceInfo final : public DeviceInfoService {};
class NullAnalytics final : public AnalyticsService {};

// Constant-initialized: no virtual call can reach them before their
// construction.
constinit HeadlessShell g_headless;
constinit HeadlessDialogs g_headlessDialogs;
constinit HeadlessTiles g_headlessTiles;
constinit NullAds g_nullAds;
constinit NullDeviceInfo g_nullDeviceInfo;
constinit NullAnalytics g_nullAnalytics;

} // namespace

void HeadlessShell::SurfaceSize(int32_t* width, int32_t* height)
{
    *width = kHeadlessWidth;
    *height = kHeadlessHeight;
}

bool HeadlessShell::LaunchURL(const char* url)
{
    // A null URL is recorded as an empty string, so the request still counts as one entry.
    Shell_RecordLaunchedURL(url != nullptr ? url : "");
    return false;
}

void HeadlessShell::SetFullScreen(bool fullScreen) { Shell_RecordFullScreenRequest(fullScreen); }

bool HeadlessShell::IsFullScreen()
{
    // Works on a copy taken under the record's lock. The newest request decides: true then false
    // gives false, and an empty record counts as windowed.
    const std::vector<bool> requests = Shell_FullScreenRequests();
    return !requests.empty() && requests.back();
}

void HeadlessShell::SetCursor(int32_t cursor) { Shell_RecordCursorRequest(cursor); }

namespace {

// Constructing a std::string from a null pointer is undefined, so null becomes empty here.
// Returning a std::string also lets the callers join the parts with +.
std::string Text(const char* text) { return text != nullptr ? text : ""; }

} // namespace

void HeadlessDialogs::PostInputDialog(const char* caption, const char* prompt, const char* defaultText, int32_t id)
{
    // A null text leaves its field empty but keeps the separators: caption "Name", prompt "Who?",
    // a null default and id 7 give "input Name|Who?||7".
    Shell_RecordDialogRequest("input " + Text(caption) + "|" + Text(prompt) + "|" + Text(defaultText) + "|" +
                              std::to_string(id));
}

void HeadlessDialogs::PostQuestionDialog(const char* caption, const char* question, int32_t id)
{
    Shell_RecordDialogRequest("question " + Text(caption) + "|" + Text(question) + "|" + std::to_string(id));
}

void HeadlessDialogs::PostShowMessage(const char* caption, const char* text, int32_t id)
{
    Shell_RecordDialogRequest("message " + Text(caption) + "|" + Text(text) + "|" + std::to_string(id));
}

void HeadlessDialogs::PostLoginDialog(const char* userName, const char*, int32_t id)
{
    // The password is not kept anywhere.
    Shell_RecordDialogRequest("login " + Text(userName) + "|" + std::to_string(id));
}

void HeadlessDialogs::VirtualKeyboardToggle(int32_t show, int32_t keyboardType, int32_t, int32_t, bool)
{
    // Any nonzero show asks for the keyboard. The return key, capitalisation and predictive text
    // settings are dropped.
    Shell_RecordKeyboardRequest(show != 0, keyboardType);
}

int32_t HeadlessDialogs::VirtualKeyboardStatus() { return Shell_RecordedKeyboardStatus(); }

// The model is looked up afresh on each call, so a model installed later receives the requests
// that follow.
void HeadlessTiles::TileClear() { Tiles_Model().ClearApplicationTile(); }
void HeadlessTiles::TileQueueEnable(bool enable) { Tiles_Model().EnableNotificationQueue(enable); }
void HeadlessTiles::BadgeClear() { Tiles_Model().ClearApplicationBadge(); }

void HeadlessTiles::SetBadge(const char* tileId, bool isText, const char* text, int32_t value)
{
    Tiles_Model().SetBadge(Text(tileId), isText, Text(text), value);
}

void HeadlessTiles::PinSecondaryTile(const char* const* texts, const char* const* options, int32_t optionCount)
{
    std::vector<std::string> textList, optionList;
    // No count comes with texts, so the caller must supply at least seven entries; a single entry
    // may be null.
    for (int i = 0; i < 7; ++i) textList.push_back(Text(texts[i]));
    // With an optionCount of 0 or less the loop does not run and options is not read.
    for (int32_t i = 0; i < optionCount; ++i) optionList.push_back(Text(options[i]));
    Tiles_Model().PinSecondaryTile(textList, optionList);
}

void HeadlessTiles::DeleteSecondaryTile(const char* tileId) { Tiles_Model().DeleteSecondaryTile(Text(tileId)); }
void HeadlessTiles::AppBarEnable(bool enable) { Tiles_Model().AppBarEnable(enable); }

void HeadlessTiles::AppBarAddElement(const char* kind, const char* symbol, const char* label, const char* location,
                                     const char* tooltip, int32_t script)
{
    Tiles_Model().AppBarAddElement(Text(kind), Text(symbol), Text(label), Text(location), Text(tooltip), script);
}

void HeadlessTiles::AppBarRemoveElement(int32_t elementId) { Tiles_Model().AppBarRemoveElement(elementId); }

void HeadlessDialogs::ShowBlockingMessage(const char* text)
{
    std::fprintf(stderr, "%s\n", text != nullptr ? text : "");
}

void HeadlessShell::ExitApplication(int code)
{
    // std::exit runs the atexit handlers and static destructors before the process ends, and it
    // does not return, as [[noreturn]] requires.
    std::exit(code);
}

ShellServices& Shell_DefaultService() { return g_headless; }
DialogService& Dialog_DefaultService() { return g_headlessDialogs; }
TilesService& Tiles_DefaultService() { return g_headlessTiles; }
AdsService& Ads_DefaultService() { return g_nullAds; }
DeviceInfoService& DeviceInfo_DefaultService() { return g_nullDeviceInfo; }
AnalyticsService& Analytics_DefaultService() { return g_nullAnalytics; }
