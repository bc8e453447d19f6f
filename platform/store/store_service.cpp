#include "platform/store/store_service.h"

#include <atomic>

namespace {

// Null stands for the default, so that no start-up order is needed.
constinit std::atomic<StoreService*> g_store{nullptr};

} // namespace

StoreService& Store_Service()
{
    StoreService* store = g_store.load(std::memory_order_acquire);
    return store != nullptr ? *store : Store_DefaultService();
}

void Store_InstallService(StoreService* service) { g_store.store(service, std::memory_order_release); }
