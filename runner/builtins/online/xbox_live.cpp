/*
 * Switches the online services on at most once between resets and takes them down again in
 * dependency order. XboxLive_Start installs the host's backend before the user and session
 * managers start, and XboxLive_ResetRecords clears those managers before the backend object goes.
 */
#include "runner/builtins/online/xbox_live.h"

#include "platform/online/online_host.h"
#include "runner/builtins/online/secure_connections.h"
#include "runner/builtins/online/session_manager.h"
#include "runner/builtins/online/session_match_tasks.h"
#include "runner/builtins/online/statistics_builtins.h"
#include "runner/builtins/online/user_manager.h"
#include "runner/builtins/online/xbox_live_family.h"

XboxLiveServicesState g_XboxLiveServices;

XboxLiveServicesState::XboxLiveServicesState() = default;
XboxLiveServicesState::~XboxLiveServicesState() = default;

void XboxLiveServicesState::Reset()
{
    // The installed pointer is taken back before the object it points to is destroyed, and only if
    // it is still this one.
    if (service != nullptr && &Online_Service() == service.get()) Online_InstallService(nullptr);
    service.reset();
    XboxLiveEnabled = false;
    decided = false;
    qosTimeoutSeconds = 30.0;
}

void XboxLive_Start()
{
    XboxLiveServicesState& services = g_XboxLiveServices;
    if (services.decided) return;
    // Set before the backend is tried, so a host that gives no service is not asked again.
    services.decided = true;
    OnlineBackend backend = OnlineHost_Service().StartBackend();
    if (backend.service == nullptr) return;
    services.service = std::move(backend.service);
    services.qosTimeoutSeconds = backend.qosTimeoutSeconds;
    Online_InstallService(services.service.get());
    XboxLiveEnabled = true;
    XUM_Init(backend.dispatcher);
    XSM_Init();
}

void XboxLive_ResetRecords()
{
    g_XboxLiveSessions.Reset();
    g_XboxLiveConnections.Reset();
    g_XboxLiveUsers.Reset();
    g_XboxLiveConfig.Reset();
    g_XboxLiveStats.Reset();
    g_XboxLiveFindTimeout.Reset();
    g_XboxLiveServices.Reset();
    // Completions the backend ran as it ended may have started waits.
    g_XboxLiveSessions.Reset();
}

void XboxLive_End()
{
    if (g_XboxLiveServices.service != nullptr) g_XboxLiveServices.service->End();
}
