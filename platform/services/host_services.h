#pragma once
// A host's choice of backends, one table: each platform service the host
// gives, the others null (their default backends stay in force). A host
// fills its table once and installs it before the runner thread starts.

#include "platform/audio_out/audio_output.h"
#include "platform/gamepad/gamepad.h"
#include "platform/http/http_transport.h"
#include "platform/online/online_host.h"
#include "platform/shell/ads_service.h"
#include "platform/shell/analytics_service.h"
#include "platform/shell/device_info_service.h"
#include "platform/shell/dialog_service.h"
#include "platform/shell/shell_services.h"
#include "platform/shell/tiles_service.h"
#include "platform/sockets/sockets.h"
#include "platform/store/store_service.h"
#include "platform/window/window.h"

struct HostServices {
    ShellServices* shell = nullptr;
    TilesService* tiles = nullptr;
    AdsService* ads = nullptr;
    DialogService* dialogs = nullptr;
    DeviceInfoService* deviceInfo = nullptr;
    AnalyticsService* analytics = nullptr;
    OnlineHost* online = nullptr;
    StoreService* store = nullptr;
    window::WindowService* window = nullptr;
    HttpTransport* http = nullptr;
    SocketService* sockets = nullptr;
    AudioOutput* audio = nullptr;
    GamepadService* gamepad = nullptr;
};

// Puts each service the table gives in force (a null entry leaves that
// service as it is). The services must outlive their use.
inline void Host_InstallServices(const HostServices& services)
{
    if (services.shell != nullptr) Shell_InstallService(services.shell);
    if (services.tiles != nullptr) Tiles_InstallService(services.tiles);
    if (services.ads != nullptr) Ads_InstallService(services.ads);
    if (services.dialogs != nullptr) Dialog_InstallService(services.dialogs);
    if (services.deviceInfo != nullptr) DeviceInfo_InstallService(services.deviceInfo);
    if (services.analytics != nullptr) Analytics_InstallService(services.analytics);
    if (services.online != nullptr) OnlineHost_InstallService(services.online);
    if (services.store != nullptr) Store_InstallService(services.store);
    if (services.window != nullptr) window::Window_InstallService(services.window);
    if (services.http != nullptr) Http_InstallService(services.http);
    if (services.sockets != nullptr) Sockets_InstallService(services.sockets);
    if (services.audio != nullptr) AudioOutput_InstallService(services.audio);
    if (services.gamepad != nullptr) Gamepad_InstallService(services.gamepad);
}

// Puts the default back for each service the table gives.
inline void Host_UninstallServices(const HostServices& services)
{
    if (services.shell != nullptr) Shell_InstallService(nullptr);
    if (services.tiles != nullptr) Tiles_InstallService(nullptr);
    if (services.ads != nullptr) Ads_InstallService(nullptr);
    if (services.dialogs != nullptr) Dialog_InstallService(nullptr);
    if (services.deviceInfo != nullptr) DeviceInfo_InstallService(nullptr);
    if (services.analytics != nullptr) Analytics_InstallService(nullptr);
    if (services.online != nullptr) OnlineHost_InstallService(nullptr);
    if (services.store != nullptr) Store_InstallService(nullptr);
    if (services.window != nullptr) window::Window_InstallService(nullptr);
    if (services.http != nullptr) Http_InstallService(nullptr);
    if (services.sockets != nullptr) Sockets_InstallService(nullptr);
    if (services.audio != nullptr) AudioOutput_InstallService(nullptr);
    if (services.gamepad != nullptr) Gamepad_InstallService(nullptr);
}
