#pragma once
// The online services' builtin family and constants, registered by the
// host's services: the family at each game start (a step of the device
// family), the constants at each rebuild of the constant table.

#include <string>

struct RValue;
class CInstance;

// The multiplayer service configuration id (UTF-8): "hello" after every
// registration of the family, then what the game sets.
struct XboxLiveConfigState {
    std::string serviceConfigurationId;
    void Reset();
};
extern XboxLiveConfigState g_XboxLiveConfig;
inline std::string& XboxLive_ServiceConfigurationId = g_XboxLiveConfig.serviceConfigurationId;

// The id every registration starts from.
std::string XboxLive_DefaultServiceConfigurationId();

// Registers the family's names with the bindings of the services' state
// (134 names when on, 125 when off), then sets the configuration id.
void InitXboxLiveFunctions();
// The family's 60 constants, whatever the state.
void InitXboxLiveConstants();

// The stub behind the names while the services are off: result -1 and a
// console line.
void F_XBOXLIVE_NotAvailable(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
