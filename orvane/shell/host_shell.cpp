#include "orvane/shell/host_shell.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>
#include <unistd.h>

#include "orvane/shell/folders.h"
#include "orvane/shell/page.h"
#include "orvane/shell/pause_event.h"
#include "orvane/shell/store.h"
#include "orvane/shell/uwp_messages.h"
#include "platform/online/sim/online_sim.h"
#include "platform/storage/storage.h"
#include "platform/shell/blocking_message.h"
#include "platform/shell/stop_request.h"
#include "runner/data/async_requests.h"
#include "runner/data/ds_lock.h"
#include "runner/foundation/console.h"
#include "runner/gamefile/game_options.h"
#include "runner/gamefile/startup_settings.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

namespace {

// How long the exit waits for the UI thread to carry out the messages the
// game left.
constexpr std::chrono::seconds kExitDrainLimit{2};
// How often the held process shows its frame again.
constexpr std::chrono::milliseconds kHeldFramePeriod{16};

} // namespace

void HostShell::SurfaceSize(int32_t* width, int32_t* height)
{
    Game& game = m_page.GetGame();
    *width = static_cast<int32_t>(std::max(1.0f, game.BoundsWidth()));
    *height = static_cast<int32_t>(std::max(1.0f, game.BoundsHeight()));
}

void HostShell::SurfaceDpi(float* dpiX, float* dpiY)
{
    *dpiX = *dpiY = m_page.GetGame().logicalDpi.load();
}

void HostShell::RawDpi(float* dpiX, float* dpiY)
{
    *dpiX = m_page.GetDpiX();
    *dpiY = m_page.GetDpiY();
}

double HostShell::RefreshRate()
{
    return g_ShellDevice.g_RefreshRate.load();
}

bool HostShell::HasVerticalSync()
{
    return m_page.GetGame().PresentWaitsForDisplay();
}

void HostShell::ExitApplication(int code)
{
    // Nothing logged before the exit is lost.
    FileConsole_ExitWrite();
    Game& game = m_page.GetGame();
    if (!game.OnRunnerThread()) Host_EndProcess(code);
    // The UI thread may need the page lock for the events still queued
    // before the quit; this thread never goes back to the tick that took it.
    game.ReleasePageLockForExit();
    // Likewise the request-list and data-structure locks: an exit from
    // inside the asynchronous-event pass (a fatal error in a Dialog event)
    // holds them, and the UI thread completes dialogs under the first; left
    // held, the UI thread would wait on it before the report and the quit
    // queued behind that dialog, and the process would never end.
    AsyncRequestList_ReleaseHeld();
    DS_ReleaseHeld();
    // What the game asked of the page up to its last frame (a badge, a
    // tile, a URL, a report to show) is still carried out: the UI thread
    // drains the runner's messages before the process ends. A drain that
    // never ends does not keep the process: past the bound it ends from
    // here (a message box the window shows modally while the player reads
    // it is no such drain).
    auto drained = std::make_shared<std::atomic<bool>>(false);
    m_window.Post([drained] {
        UWPMessageQueue_Drain(g_RunnerToUIQueue);
        drained->store(true);
    });
    const auto bound = std::chrono::steady_clock::now() + kExitDrainLimit;
    while (!drained->load() && (std::chrono::steady_clock::now() < bound || BlockingMessageFlag.load()) &&
           StopRequest_Signal() == 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    if (!drained->load()) Host_EndProcess(code);
    // A blocking message (the report of the error that ends the game) is
    // read first: the window keeps the last frame with the message over it
    // until the player dismisses it. A stop signal never waits.
    while (BlockingMessageFlag.load() && StopRequest_Signal() == 0) {
        m_page.PresentHeldFrame();
        std::this_thread::sleep_for(kHeldFramePeriod);
    }
    m_window.Quit(code);
    for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
}

void Host_EndProcess(int code)
{
    std::fflush(nullptr);
#if defined(__SANITIZE_ADDRESS__)
    // _exit skips the leak checker's own exit handler.
    __lsan_do_leak_check();
#endif
    _exit(code);
}

void Host_StartStopWatchdog()
{
    std::thread([] {
        StopRequest_WaitForSignal();
        // The run loop takes a request between the passes of a frame; one
        // still pending a second on is held up by a single builtin that runs
        // on (a join of millions of elements, a parse of megabytes). The
        // process ends here then, its console written out first; saved files
        // stay whole, each written beside the old one and renamed over it.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(1);
        while (StopRequest_Pending() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        if (!StopRequest_Pending()) return;
        FileConsole_ExitWrite();
        Host_EndProcess(128 + StopRequest_Signal());
    }).detach();
}

OnlineBackend HostShell::StartBackend()
{
    if (!m_page.HasXboxLivePackage()) return {};
    // The simulated service reads its users from the package's configuration
    // and keeps what it remembers in the game's save area.
    std::string configuration;
    if (FILE* file = std::fopen(Storage_MapName(StorageArea::Bundle, "xboxservices.config").c_str(), "rb")) {
        char buffer[4096];
        size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0) configuration.append(buffer, n);
        std::fclose(file);
    }
    Storage_CreateArea(StorageArea::Save);
    // What the service does with its files is the game's console's to say
    // (from the service's own threads too). A configuration that cannot be
    // read is logged; the service then has the users read before the fault.
    std::string error;
    auto simulation = std::make_unique<OnlineSim>(configuration, Storage_AreaPath(StorageArea::Save), &error,
                                                  [](const std::string& line) {
                                                      DebugConsole->Output("%s\n", line.c_str());
                                                  });
    if (!error.empty()) DebugConsole->Output("xboxservices.config: %s\n", error.c_str());
    OnlineBackend backend;
    backend.qosTimeoutSeconds = simulation->Settings().qosTimeoutSeconds;
    backend.service = std::move(simulation);
    backend.dispatcher = m_page.GetUIDispatcher();
    return backend;
}

void HostShell::SetUpStore()
{
    // Only the sandbox reads the bundle; asking for its folder earlier would
    // log it before the game's first line.
    const bool sandbox = g_Startup.iapSandbox;
    Store_Init(sandbox, sandbox ? UWP_GetInstalledDirectory() : "");
}

namespace {

std::string Text(const char* text) { return text != nullptr ? text : ""; }

void PostToUI(CUWPMessage_Base* message) { UWPMessageQueue_Post(g_RunnerToUIQueue, message); }

} // namespace

void HostShell::TileClear() { PostToUI(new CUWPMessage_LiveTileClear()); }
void HostShell::TileQueueEnable(bool enable) { PostToUI(new CUWPMessage_QueueEnable(enable)); }
void HostShell::BadgeClear() { PostToUI(new CUWPMessage_BadgeClear()); }

void HostShell::SetBadge(const char* tileId, bool isText, const char* text, int32_t value)
{
    if (Text(tileId).empty()) PostToUI(new CUWPMessage_BadgeNotification(isText, Text(text), value));
    else PostToUI(new CUWPMessage_SecondaryBadgeNotification(Text(tileId), isText, Text(text), value));
}

void HostShell::PinSecondaryTile(const char* const* texts, const char* const* options, int32_t optionCount)
{
    std::vector<std::string> textList, optionList;
    for (int i = 0; i < 7; ++i) textList.push_back(Text(texts[i]));
    for (int32_t i = 0; i < optionCount; ++i) optionList.push_back(Text(options[i]));
    PostToUI(new CUWPMessage_SecondaryTilePin(std::move(textList), std::move(optionList)));
}

void HostShell::DeleteSecondaryTile(const char* tileId) { PostToUI(new CUWPMessage_SecondaryTileDelete(Text(tileId))); }
void HostShell::AppBarEnable(bool enable) { PostToUI(new CUWPMessage_AppBarEnable(enable)); }

void HostShell::AppBarAddElement(const char* kind, const char* symbol, const char* label, const char* location,
                                 const char* tooltip, int32_t script)
{
    PostToUI(new CUWPMessage_AppBarAddElement(Text(kind), Text(symbol), Text(label), Text(location), Text(tooltip),
                                              script));
}

void HostShell::AppBarRemoveElement(int32_t elementId) { PostToUI(new CUWPMessage_AppBarRemoveElement(elementId)); }
bool HostShell::TouchScreenPresent() { return m_window.HasTouchDevice(); }

void HostShell::StoreActivate(const char* const*, int32_t) { Store_Activate(); }

void HostShell::StorePurchase(const char* product, int32_t purchaseIndex, const char* payload)
{
    Store_Purchase(product, purchaseIndex, payload);
}

void HostShell::StoreConsume(const char* product) { Store_Consume(product); }

bool HostShell::StoreRestore()
{
    Store_Restore();
    return true;
}

bool HostShell::IsFullScreen() { return m_page.IsFullScreen(); }

void HostShell::SetFullScreen(bool fullScreen)
{
    UWPMessageQueue_Post(g_RunnerToUIQueue, new CUWPMessage_SetFullscreen(fullScreen));
}

void HostShell::SetCursor(int32_t cursor)
{
    UWPMessageQueue_Post(g_RunnerToUIQueue, new CUWPMessage_SetCursor(cursor, g_Options.showCursor));
}

void HostShell::SetWindowCaption(const char* caption)
{
    UWPMessageQueue_Post(g_RunnerToUIQueue, new CUWPMessage_SetCaption(m_window, Text(caption)));
}

bool HostShell::LaunchURL(const char* url)
{
    UWPMessageQueue_Post(g_RunnerToUIQueue, new CUWPMessage_LaunchURL(m_window, url != nullptr ? url : ""));
    return false;
}

void HostShell::ShowBlockingMessage(const char* text)
{
    UWPMessageQueue_Post(g_RunnerToUIQueue, new CUWPMessage_BlockingMessage(text != nullptr ? text : ""));
}

void HostShell::PostInputDialog(const char* caption, const char* prompt, const char* defaultText, int32_t id)
{
    UWP_PostInputDialog(caption, prompt, defaultText, id);
}

void HostShell::PostQuestionDialog(const char* caption, const char* question, int32_t id)
{
    UWP_PostQuestionDialog(caption, question, id);
}

void HostShell::PostShowMessage(const char* caption, const char* text, int32_t id)
{
    UWP_PostShowMessage(caption, text, id);
}

void HostShell::PostLoginDialog(const char* userName, const char* password, int32_t id)
{
    UWP_PostLoginDialog(userName, password, id);
}

void HostShell::VirtualKeyboardToggle(int32_t show, int32_t keyboardType, int32_t returnKey, int32_t capitalisation,
                                      bool predictiveText)
{
    UWP_PostVirtualKeyboardToggle(show, keyboardType, returnKey, capitalisation, predictiveText);
}

int32_t HostShell::VirtualKeyboardStatus() { return m_page.GetVirtualKeyboardStatus(); }

float HostShell::VirtualKeyboardHeight() { return static_cast<float>(m_page.GetVirtualKeyboardHeight()); }

void HostShell::UpdatePauseEvent() { PauseEvent_Update(); }

void HostShell::BeginFrameWait() { m_page.GetGame().ReleasePageLockForWait(); }

void HostShell::EndFrameWait() { m_page.GetGame().RetakePageLockAfterWait(); }

void HostShell::FrameEnd() { m_page.DrawDialogs(); }
