#pragma once
// The store's leg of the in-app purchases, as the runner asks for it: the
// store object's set-up, an activation, a purchase, a consumption and a
// restore. An installable service: without a store (the null backend)
// nothing answers.
#include <cstddef>
#include <cstdint>

class StoreService {
public:
    virtual ~StoreService() = default;
    // The store object's set-up that ends the Windows family's registration.
    virtual void SetUpStore() {}
    // The store's leg of the in-app purchases (runner thread; each returns
    // at once): an activation with the JSON texts of the products, a
    // purchase of a product for a purchase slot with the game's payload, a
    // consumption, a restore. A host with a store answers later through the
    // purchase layer's result operations; without one nothing answers,
    // except that a restore the host does not take (false) the layer
    // answers itself.
    virtual void StoreActivate(const char* const* products, int32_t count) { (void)products, (void)count; }
    virtual void StorePurchase(const char* product, int32_t purchaseIndex, const char* payload)
    {
        (void)product, (void)purchaseIndex, (void)payload;
    }
    virtual void StoreConsume(const char* product) { (void)product; }
    virtual bool StoreRestore() { return false; }
};

// The service in force (the default backend's unless a host installed
// another).
StoreService& Store_Service();
// Puts a host's service in force; null puts the default back. It must
// outlive its use.
void Store_InstallService(StoreService* service);
// The default service: defined by the default backend that the program
// links (platform_store_null).
StoreService& Store_DefaultService();
