#pragma once
// What a host gives the online builtin family: which of the family's names
// its games see, and, where it has the online services, the backend it puts
// in force when a game's options switch them on. An installable service;
// the default is a host without the services, whose games see none of the
// family's names.

#include <memory>

#include "platform/online/online_service.h"

enum class OnlineNames {
    // None of the family's names or constants.
    None,
    // The family's names (all but a few) on one stub that answers -1 and
    // logs nothing; no constants. For a host whose games must run without
    // the services.
    Stubs,
    // The whole family and its constants: with the services once a game's
    // options switch them on and the host's backend starts, else the names'
    // answers of a host whose services are off.
    Family,
};

// A backend the host started: the service (the family keeps it for the
// process and puts it in force), the UI thread's dispatcher the sign-in
// pickers run on, and how long a finder waits in a matched session for the
// others to join it (the QOS wait, in seconds).
struct OnlineBackend {
    std::unique_ptr<OnlineService> service;
    void* dispatcher = nullptr;
    double qosTimeoutSeconds = 30.0;
};

class OnlineHost {
public:
    virtual ~OnlineHost() = default;
    virtual OnlineNames Names() { return OnlineNames::None; }
    // Start-up read "XboxLive" as 1 in the options (asked once a process):
    // the host's backend, configured, or none where the host has no
    // services or its installed folder lacks their package files.
    virtual OnlineBackend StartBackend() { return {}; }
};

// The host in force (the default's unless a host installed another).
OnlineHost& OnlineHost_Service();
// Puts a host's service in force; null puts the default back. It must
// outlive its use.
void OnlineHost_InstallService(OnlineHost* host);
// The default: a host without the online services (platform_online_null).
OnlineHost& OnlineHost_DefaultService();
