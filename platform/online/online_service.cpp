/*
 * Keeps the online service and the host in force, each in its own atomic pointer, and supplies a
 * statistic manager for services that bring none. Callers get the installed object or, while the
 * pointer is null, the linked default. The two pointers are independent: installing a host does
 * not put a service in force.
 */
#include "platform/online/online_service.h"

#include "platform/online/online_host.h"

#include <atomic>

namespace {

// Null stands for the default, so that no start-up order is needed.
std::atomic<OnlineService*> g_service{nullptr};

} // namespace

OnlineService& Online_Service()
{
    // Acquire pairs with the release in the install, so a thread that sees the pointer also sees
    // the object as built before it was stored.
    OnlineService* service = g_service.load(std::memory_order_acquire);
    return service != nullptr ? *service : Online_DefaultService();
}

// Swaps the pointer only: references handed out earlier still lead to the previous service, which
// is not deleted here.
void Online_InstallService(OnlineService* service) { g_service.store(service, std::memory_order_release); }

namespace {

std::atomic<OnlineHost*> g_host{nullptr};

} // namespace

OnlineHost& OnlineHost_Service()
{
    OnlineHost* host = g_host.load(std::memory_order_acquire);
    return host != nullptr ? *host : OnlineHost_DefaultService();
}

void OnlineHost_InstallService(OnlineHost* host) { g_host.store(host, std::memory_order_release); }

namespace {

// The statistic manager of a service without one: it holds no user.
class NoStatisticManager final : public OnlineStatisticManager {
public:
    using User = std::shared_ptr<OnlineUser>;
    int32_t AddLocalUser(const User&) override { return kOnlineFailed; }
    int32_t RemoveLocalUser(const User&) override { return kOnlineFailed; }
    int32_t RequestFlushToService(const User&, bool) override { return kOnlineFailed; }
    int32_t SetStatisticNumberData(const User&, const std::string&, double) override { return kOnlineFailed; }
    int32_t SetStatisticIntegerData(const User&, const std::string&, int64_t) override { return kOnlineFailed; }
    int32_t SetStatisticStringData(const User&, const std::string&, const std::string&) override
    {
        return kOnlineFailed;
    }
    int32_t DeleteStatistic(const User&, const std::string&) override { return kOnlineFailed; }
    // Clears found even though the call fails, so the flag is defined for the caller; the value
    // stays untouched.
    int32_t GetStatistic(const User&, const std::string&, OnlineStatValue*, bool* found) override
    {
        *found = false;
        return kOnlineFailed;
    }
    int32_t GetStatisticNames(const User&, std::vector<std::string>*, bool* found) override
    {
        *found = false;
        return kOnlineFailed;
    }
    int32_t GetLeaderboard(const User&, const std::string&, const OnlineLeaderboardQuery&) override
    {
        return kOnlineFailed;
    }
    int32_t GetSocialLeaderboard(const User&, const std::string&, const std::string&,
                                 const OnlineLeaderboardQuery&) override
    {
        return kOnlineFailed;
    }
    // Succeeds, unlike the other calls, and empties the list so that events from an earlier call
    // do not remain.
    int32_t DoWork(std::vector<OnlineStatEvent>* events) override
    {
        events->clear();
        return 0;
    }
};

} // namespace

OnlineStatisticManager& OnlineService::StatisticManager()
{
    // Built on the first call and shared by the services that do not override this; it has no
    // fields, so no state mixes.
    static NoStatisticManager manager;
    return manager;
}
