#pragma once
// The analytics events a host may carry. An installable service; the
// default (null) backend takes none.
#include <cstddef>
#include <cstdint>

class AnalyticsService {
public:
    virtual ~AnalyticsService() = default;
    // A host that carries analytics takes the events (true): a name, or a
    // name with count parameters as 2 x count texts (key, value, key, ...).
    // False leaves them to the runner, which sends nothing.
    virtual bool AnalyticsEvent(const char* name) { return (void)name, false; }
    virtual bool AnalyticsEventWithParameters(const char* name, const char* const* texts, int32_t count)
    {
        return (void)name, (void)texts, (void)count, false;
    }
};

// The service in force (the default backend's unless a host installed
// another).
AnalyticsService& Analytics_Service();
// Puts a host's service in force; null puts the default back. It must
// outlive its use.
void Analytics_InstallService(AnalyticsService* service);
// The default service: defined by the default backend that the program
// links (platform_shell_headless).
AnalyticsService& Analytics_DefaultService();
