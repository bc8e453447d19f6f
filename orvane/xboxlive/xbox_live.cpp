#include "orvane/xboxlive/xbox_live.h"

#include "orvane/xboxlive/user_manager.h"
#include "platform/online/sim/online_sim.h"
#include "runner/foundation/console.h"

XboxLiveServicesState g_XboxLiveServices;

XboxLiveServicesState::XboxLiveServicesState() = default;
XboxLiveServicesState::~XboxLiveServicesState() = default;

void XboxLiveServicesState::Reset()
{
    if (simulation != nullptr && &Online_Service() == simulation.get()) Online_InstallService(nullptr);
    simulation.reset();
    XboxLiveEnabled = false;
    decided = false;
}

void XboxLive_Start(const std::string& configuration, const std::string& folder, void* dispatcher)
{
    std::string error;
    g_XboxLiveServices.simulation = std::make_unique<OnlineSim>(configuration, folder, &error);
    if (!error.empty()) DebugConsole->Output("xboxservices.config: %s\n", error.c_str());
    Online_InstallService(g_XboxLiveServices.simulation.get());
    XboxLiveEnabled = true;
    XUM_Init(dispatcher);
    XSM_Init();
}
