/*
 * Holds the slot of each installable service and forwards the runner's calls to whatever is in
 * force. A call such as Shell_SetCursor goes through Services() to the shell slot, which yields
 * the installed object or else the default backend's, and then to the virtual method. The slot is
 * read on every call, so an installation takes effect from the next one. The default reading of
 * the user's locale from the environment is here too.
 */
#include "platform/shell/shell_services.h"

#include <atomic>
#include <cstdlib>
#include <cstring>

#include "platform/shell/ads_service.h"
#include "platform/shell/analytics_service.h"
#include "platform/shell/device_info_service.h"
#include "platform/shell/dialog_service.h"
#include "platform/shell/tiles_service.h"

namespace {

// Each service's slot: null stands for the default, so that no start-up
// order is needed.
template <class Service, Service& (*Default)()>
class Slot {
public:
    // The acquire load pairs with the release store in Install, so a thread that sees a new
    // pointer also sees the object's construction. The returned reference stays bound to that
    // object even if another is installed afterwards.
    Service& Get()
    {
        Service* service = m_installed.load(std::memory_order_acquire);
        return service != nullptr ? *service : Default();
    }
    // Stores only the pointer and takes no ownership; null brings Default back.
    void Install(Service* service) { m_installed.store(service, std::memory_order_release); }

private:
    std::atomic<Service*> m_installed{nullptr};
};

// The tiles' model until the runner installs its own: it keeps nothing.
constinit TilesModel g_emptyTilesModel;
// Slot takes its default as a function, so the empty model needs this accessor.
TilesModel& EmptyTilesModel() { return g_emptyTilesModel; }

constinit Slot<ShellServices, Shell_DefaultService> g_shell;
constinit Slot<TilesService, Tiles_DefaultService> g_tiles;
constinit Slot<TilesModel, EmptyTilesModel> g_tilesModel;
constinit Slot<AdsService, Ads_DefaultService> g_ads;
constinit Slot<DialogService, Dialog_DefaultService> g_dialogs;
constinit Slot<DeviceInfoService, DeviceInfo_DefaultService> g_deviceInfo;
constinit Slot<AnalyticsService, Analytics_DefaultService> g_analytics;

ShellServices& Services() { return g_shell.Get(); }

} // namespace

bool DeviceInfoService::LocaleName(char* name, size_t size)
{
    const char* value = nullptr;
    // The first variable that is set and not empty decides, even when it holds "C": with LC_ALL=C
    // and LANG=de_DE the answer is false, because LANG is not consulted. Resetting value to null
    // keeps an empty last variable from passing as a find.
    for (const char* variable : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        value = std::getenv(variable);
        if (value != nullptr && value[0] != '\0') break;
        value = nullptr;
    }
    // A size of 0 must stop here, as the terminator below needs one byte.
    if (value == nullptr || size == 0) return false;
    // language[_territory][.codeset][@modifier]: the codeset and modifier
    // are no part of the name, and the territory joins with '-'.
    size_t n = 0;
    // The test n + 1 < size reserves room for the terminator, so a long name is cut short: "de_DE"
    // with size 4 gives "de-".
    for (; value[n] != '\0' && value[n] != '.' && value[n] != '@' && n + 1 < size; ++n)
        name[n] = value[n] == '_' ? '-' : value[n];
    // The name is written before it is judged, so after a false result the buffer may hold "C" or
    // an empty string.
    name[n] = '\0';
    // The portable locale ("C", "C.UTF-8", "POSIX") names no user's locale.
    return n > 0 && std::strcmp(name, "C") != 0 && std::strcmp(name, "POSIX") != 0;
}

// Each pair below reads and sets one slot. An installed object must outlive its use, including any
// references already handed out.
ShellServices& Shell_Service() { return g_shell.Get(); }
void Shell_InstallService(ShellServices* service) { g_shell.Install(service); }
TilesService& Tiles_Service() { return g_tiles.Get(); }
void Tiles_InstallService(TilesService* service) { g_tiles.Install(service); }
TilesModel& Tiles_Model() { return g_tilesModel.Get(); }
void Tiles_InstallModel(TilesModel* model) { g_tilesModel.Install(model); }
AdsService& Ads_Service() { return g_ads.Get(); }
void Ads_InstallService(AdsService* service) { g_ads.Install(service); }
DialogService& Dialog_Service() { return g_dialogs.Get(); }
void Dialog_InstallService(DialogService* service) { g_dialogs.Install(service); }
DeviceInfoService& DeviceInfo_Service() { return g_deviceInfo.Get(); }
void DeviceInfo_InstallService(DeviceInfoService* service) { g_deviceInfo.Install(service); }
AnalyticsService& Analytics_Service() { return g_analytics.Get(); }
void Analytics_InstallService(AnalyticsService* service) { g_analytics.Install(service); }

void Page_SurfaceSize(int32_t* width, int32_t* height) { Services().SurfaceSize(width, height); }
void Page_Dpi(float* dpiX, float* dpiY) { Services().SurfaceDpi(dpiX, dpiY); }
void Page_RawDpi(float* dpiX, float* dpiY) { Services().RawDpi(dpiX, dpiY); }
void OS_UpdatePauseEvent() { Services().UpdatePauseEvent(); }
bool Shell_LaunchURL(const char* url) { return Services().LaunchURL(url); }
void Shell_SetFullScreen(bool fullScreen) { Services().SetFullScreen(fullScreen); }
bool Shell_IsFullScreen() { return Services().IsFullScreen(); }
void Shell_SetCursor(int32_t cursor) { Services().SetCursor(cursor); }
void Shell_SetWindowCaption(const char* caption) { Services().SetWindowCaption(caption); }
