#pragma once
// What the game host calls of the online services each tick: whether they
// are on, the user refresh after a resume, the session manager's update and
// its connections.
// interim: the online services (the user manager, the session manager and
// its secure connections) replace these with their own records and work.

struct XboxLiveServicesState {
    // On only when the options ask for the services and the installed
    // folder holds their package files.
    bool XboxLiveEnabled = false;

    void Reset() { *this = XboxLiveServicesState{}; }
};
extern XboxLiveServicesState g_XboxLiveServices;
inline bool& XboxLiveEnabled = g_XboxLiveServices.XboxLiveEnabled;

// Refreshes the signed-in users (the first tick after a resume).
void XUM_RefreshUsers();
// One step of the session manager (every tick while not suspended).
void XSM_Update();
// Sets up the secure connections (once, when the runner thread starts).
void XSM_InitConnections();
