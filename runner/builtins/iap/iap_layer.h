#pragma once
// The in-app purchase layer, shared by both builds: the store status, the
// product and purchase tables, the requests the builtins make and their
// deferral while the store is not ready, their execution through the build's
// store leg (the app shell's services), the results the store posts back from
// any thread, and their delivery to the game as the asynchronous event
// "other" 66 (IAP), with async_load and iap_data naming the result's map.
//
// Requests and results travel as the layer's own plain records: a store's
// JSON answer is read into its result when it is posted, and the ds_map the
// game reads as async_load is made from the result only when its event runs
// (it takes a slot of the game's table for that event alone). Both queues
// are the layer's own, so that no game's end or restart frees a record the
// layer still holds.
//
// Threads: the builtins, the execution, the handling and the dispatch run on
// the runner thread; the result operations run on any thread and take only
// the purchase lock. Lock order: the data-structure lock, then the purchase
// lock.

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/store/store_service.h"
#include "runner/builtins/iap/iap_records.h"

class CDS_Map;
struct RValue;

// The store status.
enum : int32_t {
    kIAPNotActivated = -2,
    kIAPUnavailable = -1,  // a status result reported failure
    kIAPLoading = 0,       // an activation went out, its status is awaited
    kIAPAvailable = 1,
    kIAPBusy = 2,          // a purchase, consumption or details request went out
    kIAPRestoring = 3,
};

// The request and result types (each record's "type").
enum : int32_t {
    kIAPActivate = 0,
    kIAPStatusResult = 0,
    kIAPPurchase = 1,
    kIAPDetailsResult = 1,
    kIAPConsume = 2,
    kIAPPurchaseResult = 2,
    kIAPDetails = 3,
    kIAPConsumeResult = 3,
    kIAPRestore = 4,
    kIAPRestoreResult = 4,
};

// The event the results are delivered as.
constexpr int32_t kIAPEventSubtype = 66;

// A request a builtin made: its type; the product's id (unset when the
// product has none), the game's payload and the purchase slot of a
// purchase.
struct IAPRequest {
    int32_t type = kIAPActivate;
    IAPText product;
    std::string payload;
    int32_t purchaseIndex = 0;
};

// A result the store posted, read out of its JSON text; handling it fills
// what the game reads besides.
struct IAPResult {
    int32_t type = kIAPStatusResult;
    // A status result's status, a restore result's result.
    int32_t number = 0;
    // A details result: the product the store described.
    IAPProduct product;
    // A purchase result: the purchase, and the slot its document names (-1
    // for none).
    IAPPurchase purchase;
    int32_t namedSlot = -1;
    // A consumption result: the product and token named, and whether the
    // store says the product was consumed.
    IAPText consumedProduct;
    IAPText token;
    bool consumed = false;
    // Filled by the handling: the product's or purchase's slot.
    int32_t index = -1;
};

// The store's answers as the layer's results (any thread; a JSON text that
// does not parse is logged and dropped); installed as the store's results
// when the purchase builtins register. The layer answers some requests
// itself through the same operations.
class IAPStoreResults final : public StoreResults {
public:
    void StoreStatus(int32_t status) override;
    void ProductDetails(const char* json) override;
    void PurchaseResult(const char* json) override;
    void ConsumeResult(const char* json) override;
    void RestoreResult(int32_t result) override;
};

// The layer's state; it lives for the process (a game's end keeps it).
struct IAPState {
    int32_t status = kIAPNotActivated;
    // Named by position; an empty slot is null (a product list's negative
    // entry, a consumed purchase).
    std::vector<std::unique_ptr<IAPProduct>> products;
    std::vector<std::unique_ptr<IAPPurchase>> purchases;
    // Requests made while the store was loading or busy (runner thread).
    std::deque<IAPRequest> deferred;
    // Results posted and not yet dispatched, guarded by the purchase lock;
    // how many, read without it by the frame's dispatch.
    std::mutex lock;
    std::deque<IAPResult> results;
    std::atomic<int32_t> resultCount{0};
    // What the store's results reach (it holds nothing).
    IAPStoreResults storeResults;

    // Frees every record and table: a fresh process's layer.
    void Reset();
};
extern IAPState g_IAP;

// Lookups (empty slots are never found).
// A number: the product of that index; a text: the first product of that
// id. -1 when none.
int32_t IAP_FindProduct(const RValue* value);
// A number as it is; a text: the first purchase of that order id; another
// kind -1.
int32_t IAP_FindPurchase(const RValue* value);
// The first purchase of the product id in purchase state 0, or -1.
int32_t IAP_FindOwnedPurchase(const char* productId);
// A new purchase slot: the first empty one, else a new one at the end.
int32_t IAP_AllocPurchase();
// Empties every purchase of the product whose token is set and equals the
// token (none without a token).
void IAP_InvalidatePurchase(const char* productId, const char* token);

// The product table from a ds_list of ds_map indices (a negative entry
// leaves its slot empty), or with the products of a JSON text added.
void IAP_SetProductsFromList(int32_t list);
void IAP_AddProductsFromJSON(const char* text);

// Submits a request the builtin made: the activation's rule, or the common
// rule of the others.
void IAP_SubmitActivation(IAPRequest request);
void IAP_SubmitRequest(IAPRequest request);
// Executes a request through the store leg.
void IAP_ExecuteRequest(const IAPRequest& request);
// Brings the state up to a result and fills what the game reads of it.
void IAP_HandleResult(IAPResult& result);
// Adds what the game reads of a handled result (its async_load) to the
// map: "type", then per type "status"; "product" and "index"; "index" and
// "response"; "product" and "consumed"; "result". An unset product is the
// number 0.
void IAP_FillResultMap(const IAPResult& result, CDS_Map* map);

// Once a frame (the run loop's asynchronous pass): each result posted since
// the last, in posting order, handled and performed as the IAP event.
void IAP_DispatchEvents();
