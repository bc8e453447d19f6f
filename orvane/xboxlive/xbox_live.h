#pragma once
// The online services of the host: whether they are on, the local service
// the host installed when it switched them on, and what the game host calls
// of them each tick: the user refresh after a resume, the session manager's
// update and its connections.

#include <memory>
#include <string>

class OnlineSim;
class XUMuser;
struct OnlineSessionChange;

struct XboxLiveServicesState {
    // On only when the options ask for the services and the installed
    // folder holds their package files. Decided once a process.
    bool XboxLiveEnabled = false;
    bool decided = false;
    // The simulated service the host put in force, with the services.
    std::unique_ptr<OnlineSim> simulation;
    // How long a finder waits in a matched session for the others to join
    // it (the QOS wait), in seconds: the service's configuration says.
    double qosTimeoutSeconds = 30.0;

    XboxLiveServicesState();
    ~XboxLiveServicesState();
    // Puts the default service back and ends the simulation (after the user
    // manager's records, which use it, went).
    void Reset();
};
extern XboxLiveServicesState g_XboxLiveServices;
inline bool& XboxLiveEnabled = g_XboxLiveServices.XboxLiveEnabled;

// Switches the services on: the simulation configured from the text of the
// package's configuration, its state kept in the folder (created), put in
// force; the flag set; the user manager started with the UI dispatcher,
// then the session manager. A configuration that cannot be read is logged;
// the simulation then has the users read before the fault.
void XboxLive_Start(const std::string& configuration, const std::string& folder, void* dispatcher);

// The process ends normally (a game end, a stop request): this device
// leaves the service at once, its users' sessions and match tickets with
// it, so that the other devices hear of it without waiting for their look
// at the devices that ended.
void XboxLive_End();

// Refreshes the signed-in users (the first tick after a resume): the user
// manager's (user_manager.h).
void XUM_RefreshUsers();
// Starts the session manager (once, when the services are switched on).
void XSM_Init();
// One step of the session manager (every tick while not suspended).
void XSM_Update();
// Sets up the secure connections (once, when the runner thread starts).
void XSM_InitConnections();
// A session of the user changed (any thread: the context's notification).
void XSM_OnSessionChangedEvent(const std::shared_ptr<XUMuser>& user, const OnlineSessionChange& change);
