#pragma once
// The online services' registration with the runner: their builtin
// family, their constants, their start and their per-frame statistic
// events. An installable service; the default (null) backend has no online
// services.
#include <cstddef>
#include <cstdint>

class OnlineRegistration {
public:
    virtual ~OnlineRegistration() = default;
    // The host's builtin families, registered with the others at each game
    // start: the online services (a step of the device family's
    // registration).
    virtual void RegisterXboxLiveFunctions() {}
    // The online services' constants, added first among the platform's at
    // each rebuild of the constant table (a host without the services adds
    // none).
    virtual void RegisterXboxLiveConstants() {}
    // Start-up read "XboxLive" as 1 in the options: a host that has the
    // online services switches them on (once a process, and only where its
    // installed folder holds their package files); without them they stay
    // off.
    virtual void StartXboxLive() {}
    // Per frame, after the input's update: the online services' statistic
    // events reach the game (a host without the services has none).
    virtual void ProcessStatisticEvents() {}
};

// The service in force (the default backend's unless a host installed
// another).
OnlineRegistration& OnlineRegistration_Service();
// Puts a host's service in force; null puts the default back. It must
// outlive its use.
void OnlineRegistration_InstallService(OnlineRegistration* service);
// The default service: defined by the default backend that the program
// links (platform_shell_headless).
OnlineRegistration& OnlineRegistration_DefaultService();
