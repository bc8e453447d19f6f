#pragma once
// The online services: whether they are on, the host's backend put in force
// when they were switched on, and what the game host calls of them each
// tick: the user refresh after a resume, the session manager's update and
// its connections.

#include <memory>
#include <string>

class OnlineService;
class XUMuser;
struct OnlineSessionChange;

struct XboxLiveServicesState {
    // On only when the options ask for the services and the installed
    // folder holds their package files. Decided once a process.
    bool XboxLiveEnabled = false;
    bool decided = false;
    // The host's backend, put in force with the services (kept for the
    // process).
    std::unique_ptr<OnlineService> service;
    // How long a finder waits in a matched session for the others to join
    // it (the QOS wait), in seconds: the service's configuration says.
    double qosTimeoutSeconds = 30.0;

    XboxLiveServicesState();
    ~XboxLiveServicesState();
    // Puts the default service back and ends the backend (after the user
    // manager's records, which use it, went).
    void Reset();
};
extern XboxLiveServicesState g_XboxLiveServices;
inline bool& XboxLiveEnabled = g_XboxLiveServices.XboxLiveEnabled;

// Start-up read "XboxLive" as 1 in the options: the services are switched
// on (decided once a process) where the host starts its backend
// (OnlineHost_Service()): the backend put in force, the flag set, the user
// manager started with the host's UI dispatcher, then the session manager.
// A host without the services leaves them off.
void XboxLive_Start();

// Ends the family's records (the runner's state, for the process): the
// session manager's (its waits stopped) before the users they name, the
// users before the backend they use; then what the backend's end ran.
void XboxLive_ResetRecords();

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
