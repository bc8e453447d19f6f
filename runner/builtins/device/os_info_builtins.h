#pragma once
// What the device family's table takes of the operating-system information
// builtins: the timer, the platform code, the configuration name, the
// information map, language and region, and the analytics events; and the
// language and region caches they keep.

#include <cstdint>
#include <string>

struct RValue;
class CInstance;

// The user's language and region as last worked out from the locale: "en"
// and "us" until a query succeeds. Process-wide.
struct OsLocaleState {
    std::string language = "en";
    std::string region = "us";
    // The failure to find the user's locale was logged: it is said once,
    // the answers then being the caches.
    bool failureLogged = false;
    void Reset() { *this = OsLocaleState{}; }
};
extern OsLocaleState g_OsLocale;

// The language cache after a query of the locale: a two-letter language of
// the known list becomes the cache; the cache's text.
const char* OS_GetLanguage();
// The region cache after a query: what follows the locale name's first '-'.
const char* OS_GetRegion();
// A new ds_map of the graphics adapter's and the device's facts; its index.
int32_t OS_FillInfoMap();
// The analytics events: a host that carries them takes them; otherwise,
// with an analytics id configured, the texts are formed and nothing is sent.
struct AnalyticsPair {
    const char* key;
    double value;
};
void Analytics_SendEvent(const char* name);
void Analytics_SendEventExt(const char* name, int32_t count, const AnalyticsPair* pairs);

// get_timer and Zorv_GetTimer: microseconds since start-up, as a real.
void F_OS_GetTimer(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
// Zorv_GetPlatform: the platform number the built-in variable os_type reads.
void F_OS_GetPlatform(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
// os_get_config and Zorv_GetConfig: the game's configuration name.
void F_OS_GetConfig(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_OS_GetInfo(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_OS_GetLanguage(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_OS_GetRegion(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_Analytics_Event(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_Analytics_EventExt(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
