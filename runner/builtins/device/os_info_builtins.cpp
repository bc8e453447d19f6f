#include "runner/builtins/device/os_info_builtins.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/shell/shell_services.h"
#include "runner/data/ds_lock.h"
#include "runner/data/ds_map.h"
#include "runner/foundation/arg_getters.h"
#include "runner/foundation/builtin_convert.h"
#include "runner/foundation/console.h"
#include "runner/foundation/error.h"
#include "runner/foundation/platform_string.h"
#include "runner/foundation/timing.h"
#include "runner/gamefile/game_header.h"
#include "runner/gamefile/startup_settings.h"
#include "runner/graphics/d3d/d3d_device.h"

OsLocaleState g_OsLocale;

namespace {

// The locale name's room: 85 characters and the terminator.
constexpr size_t kLocaleNameSize = 86;

// The user's locale name, logged; false when the system names none (the
// portable locale, or no locale variable), which is logged as a failure the
// first time only: a game that asks every frame would fill its console with
// it. No system error code stands behind the failure here: the log gives 0.
bool QueryLocaleName(char (&name)[kLocaleNameSize])
{
    if (!Shell_Services().LocaleName(name, sizeof name)) {
        if (!g_OsLocale.failureLogged)
            DebugConsole->Output("GetUserDefaultLocaleName() failed with error code: 0x%x\n", 0u);
        g_OsLocale.failureLogged = true;
        return false;
    }
    DebugConsole->Output("The Locale Name from GetUserDefaultLocaleName: %s\n", name);
    return true;
}

// The integer an analytics value is sent as: truncated, saturated at
// int32's ends, NaN as 0.
int32_t AnalyticsInteger(double value)
{
    if (std::isnan(value)) return 0;
    if (value <= -2147483648.0) return INT32_MIN;
    if (value >= 2147483647.0) return INT32_MAX;
    return static_cast<int32_t>(value);
}

// The desktop's analytics: the texts are formed as a sender would need them
// and let go again; nothing leaves the process.
void FormPlatformTexts(const std::vector<const char*>& texts)
{
    for (const char* text : texts) {
        PlatformString wide = UTF8_ToPlatformString(text);
        PlatformString_Release(&wide);
    }
}

bool AnalyticsOn() { return g_Startup.analyticsId != nullptr; }

} // namespace

const char* OS_GetLanguage()
{
    std::string& cache = g_OsLocale.language;
    char name[kLocaleNameSize];
    if (!QueryLocaleName(name)) return cache.c_str();
    const char* dash = std::strchr(name, '-');
    if (dash == nullptr) return cache.c_str();
    if (dash - name == 2) {
        for (const char* code : {"en", "ar", "zh", "fr", "de", "el", "it", "ja", "nb", "pl", "pt", "ru", "es", "sv", "nl"}) {
            if (std::strncmp(name, code, 2) == 0) {
                cache = code;
                break;
            }
        }
    }
    return cache.c_str();
}

const char* OS_GetRegion()
{
    std::string& cache = g_OsLocale.region;
    char name[kLocaleNameSize];
    if (!QueryLocaleName(name)) return cache.c_str();
    const char* dash = std::strchr(name, '-');
    if (dash == nullptr) return cache.c_str();
    if (cache != dash + 1) cache = dash + 1;
    return cache.c_str();
}

int32_t OS_FillInfoMap()
{
    DS_AutoMutex lock;
    d3d11::AdapterDesc adapter;
    if (d3d11::Device* device = g_D3DHost.GR_D3D_Device) device->GetAdapterDesc(&adapter);
    const std::string description(adapter.description, strnlen(adapter.description, sizeof adapter.description));
    const DsMapPair facts[] = {
        {"video_adapter_description", 0, description.c_str()},
        {"video_adapter_vendorid", static_cast<double>(adapter.vendorId), nullptr},
        {"video_adapter_deviceid", static_cast<double>(adapter.deviceId), nullptr},
        {"video_adapter_subsysid", static_cast<double>(adapter.subSysId), nullptr},
        {"video_adapter_revision", static_cast<double>(adapter.revision), nullptr},
        {"video_adapter_dedicatedvideomemory", static_cast<double>(adapter.dedicatedVideoMemory), nullptr},
        {"video_adapter_dedicatedsystemmemory", static_cast<double>(adapter.dedicatedSystemMemory), nullptr},
        {"video_adapter_sharedsystemmemory", static_cast<double>(adapter.sharedSystemMemory), nullptr},
    };
    const int32_t index = DsMap_CreateFromPairs(static_cast<int32_t>(std::size(facts)), facts);
    DsMap_AddPointer(index, "video_d3d11_device", g_D3DHost.GR_D3D_Device);
    DsMap_AddPointer(index, "video_d3d11_context", g_D3DHost.GR_D3D_Context);
    DsMap_AddString(index, "device_family", Shell_Services().DeviceFamily());
    return index;
}

void Analytics_SendEvent(const char* name)
{
    if (Shell_Services().AnalyticsEvent(name) || !AnalyticsOn()) return;
    FormPlatformTexts({name});
}

void Analytics_SendEventExt(const char* name, int32_t count, const AnalyticsPair* pairs)
{
    std::vector<std::string> values;
    for (int32_t i = 0; i < count; ++i) {
        char text[16];
        std::snprintf(text, sizeof text, "%d", AnalyticsInteger(pairs[i].value));
        values.emplace_back(text);
    }
    std::vector<const char*> texts;
    for (int32_t i = 0; i < count; ++i) {
        texts.push_back(pairs[i].key);
        texts.push_back(values[i].c_str());
    }
    if (Shell_Services().AnalyticsEventWithParameters(name, texts.data(), count) || !AnalyticsOn()) return;
    texts.insert(texts.begin(), name);
    FormPlatformTexts(texts);
}

void F_OS_GetTimer(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    builtin::SetReal(&result, static_cast<double>(Timing_Time()));
}

// The number os_type reads: the app shell's (18 on the desktop, 7 behind the
// phone host).
void F_OS_GetPlatform(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    builtin::SetReal(&result, Shell_Services().OsType());
}

void F_OS_GetConfig(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    builtin::SetText(&result, g_GameHeader.configName.c_str());
}

// The map belongs to the script, which frees it with the ds_map builtins.
// A host with a device identifier of its own (the phone) makes no map.
void F_OS_GetInfo(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    if (Shell_Services().QueryDeviceId()) {
        builtin::SetReal(&result, -1);
        return;
    }
    const int32_t index = OS_FillInfoMap();
    // This platform's device identifier text.
    DsMap_AddString(index, "udid", "0");
    builtin::SetReal(&result, index);
}

void F_OS_GetLanguage(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    char text[kLocaleNameSize];
    builtin::SetText(&result, Shell_Services().HostLanguage(text, sizeof text) ? text : OS_GetLanguage());
}

void F_OS_GetRegion(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    char text[kLocaleNameSize];
    builtin::SetText(&result, Shell_Services().HostRegion(text, sizeof text) ? text : OS_GetRegion());
}

void F_Analytics_Event(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    builtin::SetReal(&result, 0);
    const char* name = Arg_GetString(args, 0);
    Analytics_SendEvent(name != nullptr ? name : "");
}

// The event's name, then key/value pairs; a trailing unpaired argument is
// ignored. Any pair that is not a text and a number refuses the whole event.
void F_Analytics_EventExt(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    builtin::SetReal(&result, 0);
    if (argc < 1) return;
    const char* name = Arg_GetString(args, 0);
    const int32_t count = (argc - 1) / 2;
    bool malformed = false;
    std::vector<AnalyticsPair> pairs;
    for (int32_t i = 0; i < count; ++i) {
        RValue* key = &args[1 + 2 * i];
        RValue* value = &args[2 + 2 * i];
        if (RValue_Kind(key) != VALUE_STRING || !Arg_IsNumber(value)) {
            malformed = true;
            continue;
        }
        pairs.push_back({Arg_GetString(args, 1 + 2 * i), Arg_GetReal(args, 2 + 2 * i)});
    }
    if (malformed) {
        Error_Show("malformed analytics parameter must be string, number pair", false);
        return;
    }
    if (name == nullptr) name = "";
    if (pairs.empty())
        Analytics_SendEvent(name);
    else
        Analytics_SendEventExt(name, static_cast<int32_t>(pairs.size()), pairs.data());
}
