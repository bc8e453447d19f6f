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
    // consumption, a restore. A host with a store answers later through
    // the results (Store_Results); without one nothing answers, except that
    // a restore the host does not take (false) the layer answers itself.
    virtual void StoreActivate(const char* const* products, int32_t count) { (void)products, (void)count; }
    virtual void StorePurchase(const char* product, int32_t purchaseIndex, const char* payload)
    {
        (void)product, (void)purchaseIndex, (void)payload;
    }
    virtual void StoreConsume(const char* product) { (void)product; }
    virtual bool StoreRestore() { return false; }
};

// Where a store's answers go back to the runner (any thread): the status
// an activation ends with, and a product's details, a purchase's and a
// consumption's result as the store's JSON texts (a text that does not
// parse is logged and dropped), and a restore's result.
class StoreResults {
public:
    virtual ~StoreResults() = default;
    virtual void StoreStatus(int32_t status) { (void)status; }
    virtual void ProductDetails(const char* json) { (void)json; }
    virtual void PurchaseResult(const char* json) { (void)json; }
    virtual void ConsumeResult(const char* json) { (void)json; }
    virtual void RestoreResult(int32_t result) { (void)result; }
};

// The results in force: the runner's purchase layer installs its own when
// it registers the purchase builtins; until then answers are dropped.
StoreResults& Store_Results();
// Puts the runner's results in force; null puts the dropping ones back. It
// must outlive its use.
void Store_InstallResults(StoreResults* results);

// The service in force (the default backend's unless a host installed
// another).
StoreService& Store_Service();
// Puts a host's service in force; null puts the default back. It must
// outlive its use.
void Store_InstallService(StoreService* service);
// The default service: defined by the default backend that the program
// links (platform_store_null).
StoreService& Store_DefaultService();
