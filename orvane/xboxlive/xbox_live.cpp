#include "orvane/xboxlive/xbox_live.h"

XboxLiveServicesState g_XboxLiveServices;

// interim: no user manager, session manager or secure connection exists yet;
// with the services never on, the host does not reach these.
void XUM_RefreshUsers() {}
void XSM_Update() {}
void XSM_InitConnections() {}
