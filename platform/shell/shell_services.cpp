#include "platform/shell/shell_services.h"

#include <cstdlib>

namespace {

// Without a window the drawing surface is the game's default size.
constexpr int32_t kHeadlessWidth = 1024;
constexpr int32_t kHeadlessHeight = 768;

ShellServices g_headless;
ShellServices* g_services = &g_headless;

} // namespace

void ShellServices::SurfaceSize(int32_t* width, int32_t* height)
{
    *width = kHeadlessWidth;
    *height = kHeadlessHeight;
}

void ShellServices::ExitApplication(int code)
{
    std::exit(code);
}

ShellServices& Shell_Services() { return *g_services; }

void Shell_InstallServices(ShellServices* services) { g_services = services != nullptr ? services : &g_headless; }

void Page_SurfaceSize(int32_t* width, int32_t* height) { g_services->SurfaceSize(width, height); }
void IAP_DispatchEvents() { g_services->DispatchStoreEvents(); }
void ScriptCallQueue_RunPending() { g_services->RunQueuedScriptCalls(); }
void Achievement_ProcessQueue() { g_services->ProcessAchievementQueue(); }
void Achievement_SaveCache() { g_services->SaveAchievementCache(); }
void OS_UpdatePauseEvent() { g_services->UpdatePauseEvent(); }
void InitZorvFunctions() { g_services->RegisterZorvFunctions(); }
void InitWin8Functions() { g_services->RegisterWin8Functions(); }
void InitPushFunctions() { g_services->RegisterPushFunctions(); }
void InitSteamFunctions() { g_services->RegisterSteamFunctions(); }
