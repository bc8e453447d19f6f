#include "platform/shell/shell_services.h"

#include <atomic>

namespace {

// Null stands for the default, so that no start-up order is needed.
std::atomic<ShellServices*> g_services{nullptr};

ShellServices& Services()
{
    ShellServices* services = g_services.load(std::memory_order_acquire);
    return services != nullptr ? *services : Shell_DefaultServices();
}

} // namespace

ShellServices& Shell_Services() { return Services(); }

void Shell_InstallServices(ShellServices* services) { g_services.store(services, std::memory_order_release); }

void Page_SurfaceSize(int32_t* width, int32_t* height) { Services().SurfaceSize(width, height); }
void Page_Dpi(float* dpiX, float* dpiY) { Services().SurfaceDpi(dpiX, dpiY); }
void IAP_DispatchEvents() { Services().DispatchStoreEvents(); }
void ScriptCallQueue_RunPending() { Services().RunQueuedScriptCalls(); }
void Achievement_ProcessQueue() { Services().ProcessAchievementQueue(); }
void Achievement_SaveCache() { Services().SaveAchievementCache(); }
void OS_UpdatePauseEvent() { Services().UpdatePauseEvent(); }
void InitZorvFunctions() { Services().RegisterZorvFunctions(); }
void InitWin8Functions() { Services().RegisterWin8Functions(); }
void InitPushFunctions() { Services().RegisterPushFunctions(); }
void InitSteamFunctions() { Services().RegisterSteamFunctions(); }
void Shell_LaunchURL(const char* url) { Services().LaunchURL(url); }
void Shell_SetFullScreen(bool fullScreen) { Services().SetFullScreen(fullScreen); }
bool Shell_IsFullScreen() { return Services().IsFullScreen(); }
void Shell_SetCursor(int32_t cursor) { Services().SetCursor(cursor); }
