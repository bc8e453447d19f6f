#pragma once
// The in-app purchase layer, shared by both builds: the store status, the
// product and purchase tables, the requests the builtins make and their
// deferral while the store is not ready, their execution through the build's
// store leg (the app shell's services), the results the store posts back from
// any thread, and their delivery to the game as the asynchronous event
// "other" 66 (IAP), with async_load and iap_data naming the result's map.
//
// Requests and results travel as free-standing ds_map records (outside the
// game's table): a result takes a slot of the table only while its event
// runs. Both queues are the layer's own, so that no game's end or restart
// frees a record the layer still holds.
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
#include <vector>

#include "runner/builtins/iap/iap_records.h"

class CDS_Map;
struct DsMapPair;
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

// The layer's state; it lives for the process (a game's end keeps it).
struct IAPState {
    int32_t status = kIAPNotActivated;
    // Named by position; an empty slot is null (a product list's negative
    // entry, a consumed purchase).
    std::vector<std::unique_ptr<IAPProduct>> products;
    std::vector<std::unique_ptr<IAPPurchase>> purchases;
    // Requests made while the store was loading or busy (runner thread).
    std::deque<CDS_Map*> deferred;
    // Results posted and not yet dispatched, guarded by the purchase lock;
    // how many, read without it by the frame's dispatch.
    std::mutex lock;
    std::deque<CDS_Map*> results;
    std::atomic<int32_t> resultCount{0};

    // Frees every record and table: a fresh process's layer.
    void Reset();
};
extern IAPState g_IAP;

// A record of (key text, number, text or null) triples: the text when
// given, else the number; a repeated key keeps its first value.
CDS_Map* IAP_CreateRecord(int32_t n, const DsMapPair* pairs);
// Frees a record and the JSON document it carries.
void IAP_FreeRecord(CDS_Map* record);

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

// Submits a request the builtin made (the layer takes the record): the
// activation's rule, or the common rule of the others.
void IAP_SubmitActivation(CDS_Map* request);
void IAP_SubmitRequest(CDS_Map* request);
// Executes a request through the store leg, then frees it.
void IAP_ExecuteRequest(CDS_Map* request);
// Brings the state up to a result and turns the record into what the game
// reads.
void IAP_HandleResult(CDS_Map* result);

// The store leg's side (any thread). A JSON text that does not parse is
// logged and dropped.
void IAP_PostStoreStatus(int32_t status);
void IAP_PostProductDetails(const char* json);
void IAP_PostPurchaseResult(const char* json);
void IAP_PostConsumeResult(const char* json);
void IAP_PostRestoreResult(int32_t result);

// Once a frame (the run loop's asynchronous pass): each result posted since
// the last, in posting order, handled and performed as the IAP event.
void IAP_DispatchEvents();
