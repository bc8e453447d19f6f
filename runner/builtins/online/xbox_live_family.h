#pragma once
// The online services' builtin family and constants: the family at each
// game start (a step of the device family's registration), the constants at
// each rebuild of the constant table. What a host's games see of them is the
// host's to say (OnlineHost_Service().Names()): the whole family, its names
// on the silent stub, or none.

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

// The family's registration for the host in force: InitXboxLiveFunctions,
// InitOnlineStubFunctions (online_stubs.h) or nothing.
void InitOnlineFunctions();
// The constants for the host in force: InitXboxLiveConstants where the host
// gives the whole family, else none.
void InitOnlineConstants();

// Registers the family's names with the bindings of the services' state
// (134 names when on, 125 when off), then sets the configuration id.
void InitXboxLiveFunctions();
// The family's 60 constants, whatever the state.
void InitXboxLiveConstants();

// The stub behind the names while the services are off: result -1 and a
// console line.
void F_XBOXLIVE_NotAvailable(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
