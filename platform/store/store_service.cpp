#include "platform/store/store_service.h"

#include <atomic>

namespace {

// Null stands for the default, so that no start-up order is needed.
constinit std::atomic<StoreService*> g_store{nullptr};
constinit std::atomic<StoreResults*> g_storeResults{nullptr};

// What answers arriving with no results installed reach: nothing keeps them.
constinit StoreResults g_droppedResults;

} // namespace

StoreService& Store_Service()
{
    StoreService* store = g_store.load(std::memory_order_acquire);
    return store != nullptr ? *store : Store_DefaultService();
}

void Store_InstallService(StoreService* service) { g_store.store(service, std::memory_order_release); }

StoreResults& Store_Results()
{
    StoreResults* results = g_storeResults.load(std::memory_order_acquire);
    return results != nullptr ? *results : g_droppedResults;
}

void Store_InstallResults(StoreResults* results) { g_storeResults.store(results, std::memory_order_release); }
