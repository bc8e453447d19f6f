/*
 * Owns the start and end of the online services around one global state object. XboxLive_Start
 * builds the simulation, installs it and starts the managers; XboxLive_End ends its work but keeps
 * the object, which Reset destroys.
 */
#include "orvane/xboxlive/xbox_live.h"

#include "orvane/xboxlive/user_manager.h"
#include "platform/online/sim/online_sim.h"
#include "runner/foundation/console.h"

XboxLiveServicesState g_XboxLiveServices;

XboxLiveServicesState::XboxLiveServicesState() = default;
XboxLiveServicesState::~XboxLiveServicesState() = default;

void XboxLiveServicesState::Reset()
{
    // Uninstalled before it is destroyed, so the installed service never points at a freed object;
    // a different service in force is left alone.
    if (simulation != nullptr && &Online_Service() == simulation.get()) Online_InstallService(nullptr);
    simulation.reset();
    XboxLiveEnabled = false;
    decided = false;
    qosTimeoutSeconds = 30.0;
}

void XboxLive_Start(const std::string& configuration, const std::string& folder, void* dispatcher)
{
    std::string error;
    // What the service does with its files is the game's console's to say
    // (from the service's own threads too).
    g_XboxLiveServices.simulation = std::make_unique<OnlineSim>(
        configuration, folder, &error, [](const std::string& line) { DebugConsole->Output("%s\n", line.c_str()); });
    if (!error.empty()) DebugConsole->Output("xboxservices.config: %s\n", error.c_str());
    g_XboxLiveServices.qosTimeoutSeconds = g_XboxLiveServices.simulation->Settings().qosTimeoutSeconds;
    Online_InstallService(g_XboxLiveServices.simulation.get());
    // This name is a reference to the state's own member, the one Reset clears.
    XboxLiveEnabled = true;
    XUM_Init(dispatcher);
    XSM_Init();
}

void XboxLive_End()
{
    if (g_XboxLiveServices.simulation != nullptr) g_XboxLiveServices.simulation->End();
}
