#include "platform/online/online_service.h"

#include <atomic>

namespace {

// Null stands for the default, so that no start-up order is needed.
std::atomic<OnlineService*> g_service{nullptr};

} // namespace

OnlineService& Online_Service()
{
    OnlineService* service = g_service.load(std::memory_order_acquire);
    return service != nullptr ? *service : Online_DefaultService();
}

void Online_InstallService(OnlineService* service) { g_service.store(service, std::memory_order_release); }
