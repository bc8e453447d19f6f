/*
 * Keeps the products, purchases and status of the in-app store, and moves requests out to the
 * store and answers back to the game. A submitted request runs at once, waits in the deferred
 * queue or is ignored, depending on the status; running it changes the status and calls the store
 * service. Answers arrive through IAPStoreResults, which only parses and queues them.
 * IAP_DispatchEvents later takes the queue, updates the tables, lets one deferred request go when
 * the status allows it, and raises an event with a map describing each result.
 */
#include "runner/builtins/iap/iap_layer.h"

#include <json-c/json.h>
#include <strings.h>

#include <string>

#include "platform/shell/shell_services.h"
#include "platform/store/store_service.h"
#include "runner/data/async_requests.h"
#include "runner/data/ds_list.h"
#include "runner/data/ds_lock.h"
#include "runner/data/ds_map.h"
#include "runner/data/ds_tables.h"
#include "runner/data/json_builtins.h"
#include "runner/foundation/console.h"
#include "runner/foundation/error.h"
#include "runner/foundation/memory_manager.h"
#include "runner/foundation/ref_string.h"
#include "runner/foundation/rvalue.h"
#include "runner/foundation/saturate.h"
#include "runner/world/input_events.h"

// The lock guards results and resultCount only. The tables, the status and the deferred queue are
// changed without it, so a store answer has to go through Queue instead of touching them directly.
IAPState g_IAP;

namespace {

constexpr const char* kMissing = "Data structure with index does not exist.";

// The index of a number value (truncated, held at int32's bounds), or -1
// and false for another kind.
bool NumberIndex(const RValue* value, int32_t* index)
{
    const uint32_t kind = RValue_Kind(value);
    if (kind != VALUE_REAL && kind != VALUE_INT32 && kind != VALUE_INT64 && kind != VALUE_BOOL) {
        *index = -1;
        // The return value lets a caller tell a value that is not a number from the number -1.
        return false;
    }
    *index = SaturateToInt32(REAL_RValue_Ex(value));
    return true;
}

// Null means there is no string at all, while a string value without characters gives an empty
// text. The pointer belongs to the value and must not outlive it.
const char* StringText(const RValue* value)
{
    if (RValue_Kind(value) != VALUE_STRING || value->pRefString == nullptr) return nullptr;
    return value->pRefString->m_thing != nullptr ? value->pRefString->m_thing : "";
}

// The comparison is case-sensitive, and an unset field matches nothing, not even an empty text.
bool Same(const IAPText& field, const char* text) { return field && text != nullptr && *field == text; }

void Queue(IAPResult result)
{
    std::lock_guard<std::mutex> guard(g_IAP.lock);
    g_IAP.results.push_back(std::move(result));
    // The count is raised under the lock, together with the push, so it matches the queue whenever
    // the lock is free. IAP_DispatchEvents can then test it without locking.
    g_IAP.resultCount.fetch_add(1, std::memory_order_release);
}

// A member's text as json-c gives it (a member that is not a string as its
// JSON text; null for a null member).
IAPText MemberText(json_object* value)
{
    // The characters belong to the JSON object, so they are taken into an IAPText before
    // PostDocument drops the document.
    const char* text = json_object_get_string(value);
    return text != nullptr ? IAPText(text) : std::nullopt;
}

// The consumption's document: "productId", "token" and "consumed" (names in
// any case; the last of a name counts; consumed when its text is "true").
void ReadConsumption(IAPResult* result, json_object* document)
{
    // The member loop below is valid only for a JSON object. Another type leaves the result's
    // fields at their defaults, and the result is still queued.
    if (!json_object_is_type(document, json_type_object)) return;
    json_object_object_foreach(document, name, value)
    {
        if (strcasecmp(name, "productId") == 0) result->consumedProduct = MemberText(value);
        else if (strcasecmp(name, "token") == 0) result->token = MemberText(value);
        else if (strcasecmp(name, "consumed") == 0) {
            // json-c gives a boolean true as the text "true", so true, "true" and "TRUE" all count
            // as consumed.
            const char* text = json_object_get_string(value);
            result->consumed = text != nullptr && strcasecmp(text, "true") == 0;
        }
    }
}

// Posts a result of the type read out of the JSON text when it parses, else
// logs the line.
void PostDocument(int32_t type, const char* json, const char* malformed)
{
    // json-c also returns null for the valid text "null", which is therefore logged as malformed.
    // Nothing is queued in that case.
    json_object* document = json != nullptr ? json_tokener_parse(json) : nullptr;
    if (document == nullptr) {
        DebugConsole->Output(malformed, json != nullptr ? json : "");
        return;
    }
    IAPResult result;
    result.type = type;
    if (type == kIAPDetailsResult) IAPProduct_FromJSON(&result.product, document);
    else if (type == kIAPPurchaseResult) result.namedSlot = IAPPurchase_FromJSON(&result.purchase, document);
    else if (type == kIAPConsumeResult) ReadConsumption(&result, document);
    // This releases the document, so everything needed from it must already be in the result.
    json_object_put(document);
    Queue(std::move(result));
}

void Defer(IAPRequest request)
{
    DebugConsole->Output("BILLING: Request deferred, store isn't available right now\n");
    g_IAP.deferred.push_back(std::move(request));
}

// A result's status move to 1, which lets one deferred request go.
void DeferredStep()
{
    // The status goes to available first, and executing a deferred request then moves it on again.
    // With two purchases deferred during loading, a good status result starts the first, and that
    // purchase's result starts the second.
    g_IAP.status = kIAPAvailable;
    if (g_IAP.deferred.empty()) return;
    // The request is moved out before the pop, which destroys the queue's front element.
    const IAPRequest request = std::move(g_IAP.deferred.front());
    g_IAP.deferred.pop_front();
    DebugConsole->Output("BILLING: Executing deferred request=%d\n", request.type);
    IAP_ExecuteRequest(request);
}

// The store leg's activation gets the JSON text of each product's map form.
void ActivateStore()
{
    std::vector<char*> texts;
    for (const auto& product : g_IAP.products) {
        if (product == nullptr) continue;
        // The map is only a carrier for the encoder and is freed as soon as the text exists, so no
        // map is left behind for each product.
        const int32_t map = DsMap_Create();
        IAPProduct_ToDsMap(*product, map);
        char* text = JSON_EncodeDsMap(map);
        DsMap_Free(map);
        if (text != nullptr) texts.push_back(text);
    }
    Store_Service().StoreActivate(texts.data(), static_cast<int32_t>(texts.size()));
    // The texts are freed as soon as StoreActivate returns, so the store has to take what it needs
    // during the call.
    for (char* text : texts) MemoryManager::Free(text);
}

void OnProductDetails(IAPResult& result)
{
    // Without an id there is nothing to match, and the index stays -1. Otherwise the first product
    // with that id is updated, or a new one is appended: in a table of A, empty, B, details for B
    // give index 2 and details for C give index 3.
    const IAPProduct& details = result.product;
    int32_t index = -1;
    if (details.id) {
        auto& products = g_IAP.products;
        for (size_t i = 0; i < products.size() && index < 0; ++i)
            if (products[i] != nullptr && Same(products[i]->id, details.id->c_str())) index = static_cast<int32_t>(i);
        if (index < 0) {
            products.push_back(std::make_unique<IAPProduct>());
            index = static_cast<int32_t>(products.size()) - 1;
        }
        IAPProduct& entry = *products[static_cast<size_t>(index)];
        // The fields are taken over one by one, so whatever else the entry holds is kept.
        entry.id = details.id;
        entry.title = details.title;
        entry.description = details.description;
        entry.price = details.price;
        entry.type = details.type;
        entry.verified = true;
    }
    result.index = index;
}

void OnPurchaseResult(IAPResult& result)
{
    // A document without a product id stores nothing, and the result keeps the slot number the
    // document gave. With one, the slot is looked for in a fixed order: the named slot, one with
    // the same order id, an owned one for the product, then a free one. A purchase reported again
    // thus updates its slot when one of these matches.
    const IAPPurchase& bought = result.purchase;
    const int32_t named = result.namedSlot;
    int32_t slot = named;
    if (bought.productId) {
        auto& purchases = g_IAP.purchases;
        const char* product = bought.productId->c_str();
        // The slot the document names, while it holds a purchase of that
        // product; an emptied slot or one outside the table is not taken.
        const bool namedHolds = named >= 0 && static_cast<size_t>(named) < purchases.size() &&
                                purchases[static_cast<size_t>(named)] != nullptr &&
                                purchases[static_cast<size_t>(named)]->productId &&
                                strcasecmp(purchases[static_cast<size_t>(named)]->productId->c_str(), product) == 0;
        slot = -1;
        if (namedHolds) slot = named;
        if (slot < 0 && bought.orderId) {
            // The order id is wrapped in a string value because IAP_FindPurchase searches order
            // ids only for strings and takes numbers as slot indexes.
            RValue order = RValue_Undefined();
            ZVCreateString(&order, bought.orderId->c_str());
            slot = IAP_FindPurchase(&order);
            RValue_Release(&order);
        }
        if (slot < 0) slot = IAP_FindOwnedPurchase(product);
        if (slot < 0) slot = IAP_AllocPurchase();
        IAPPurchase& entry = *purchases[static_cast<size_t>(slot)];
        entry = bought;
    }
    result.index = slot;
}

void OnConsumeResult(const IAPResult& result)
{
    if (result.consumedProduct && result.consumed) {
        const char* product = result.consumedProduct->c_str();
        DebugConsole->Output("BILLING(R): Product %s has been consumed\n", product);
        IAP_InvalidatePurchase(product, result.token ? result.token->c_str() : nullptr);
    }
}

// An optional text as a map's value: the text, or the number 0.
void AddOptional(CDS_Map* map, const char* key, const IAPText& text)
{
    map->AddText(key, 0, text ? text->c_str() : nullptr);
}

} // namespace

void IAPState::Reset()
{
    {
        // The queue and its count are cleared under one lock, so a result queued meanwhile is
        // either dropped with its count or kept with it.
        std::lock_guard<std::mutex> guard(lock);
        results.clear();
        resultCount.store(0);
    }
    deferred.clear();
    products.clear();
    purchases.clear();
    status = kIAPNotActivated;
}

// Gives an index that is safe to use with the table, or -1. In a table of A, empty, B, the number
// 2 and the text "B" both give 2, while 1 and 5 give -1.
int32_t IAP_FindProduct(const RValue* value)
{
    const auto& products = g_IAP.products;
    int32_t index = -1;
    if (NumberIndex(value, &index)) {
        const bool held = index >= 0 && static_cast<size_t>(index) < products.size() &&
                          products[static_cast<size_t>(index)] != nullptr;
        return held ? index : -1;
    }
    const char* text = StringText(value);
    if (text == nullptr) return -1;
    for (size_t i = 0; i < products.size(); ++i)
        if (products[i] != nullptr && Same(products[i]->id, text)) return static_cast<int32_t>(i);
    return -1;
}

int32_t IAP_FindPurchase(const RValue* value)
{
    int32_t index = -1;
    // A number is returned as it is, even when it is negative, past the end or names an empty
    // slot, so the caller must check it. A text is compared with order ids, not product ids.
    if (NumberIndex(value, &index)) return index;
    const char* text = StringText(value);
    if (text == nullptr) return -1;
    const auto& purchases = g_IAP.purchases;
    for (size_t i = 0; i < purchases.size(); ++i)
        if (purchases[i] != nullptr && Same(purchases[i]->orderId, text)) return static_cast<int32_t>(i);
    return -1;
}

int32_t IAP_FindOwnedPurchase(const char* productId)
{
    const auto& purchases = g_IAP.purchases;
    for (size_t i = 0; i < purchases.size(); ++i)
        if (purchases[i] != nullptr && purchases[i]->state == 0 && Same(purchases[i]->productId, productId))
            return static_cast<int32_t>(i);
    return -1;
}

// Reuses the first empty slot before growing the table. Slots that are in use never move, so
// indexes already given to scripts and the store keep their meaning.
int32_t IAP_AllocPurchase()
{
    auto& purchases = g_IAP.purchases;
    for (size_t i = 0; i < purchases.size(); ++i) {
        if (purchases[i] == nullptr) {
            purchases[i] = std::make_unique<IAPPurchase>();
            return static_cast<int32_t>(i);
        }
    }
    purchases.push_back(std::make_unique<IAPPurchase>());
    return static_cast<int32_t>(purchases.size()) - 1;
}

void IAP_InvalidatePurchase(const char* productId, const char* token)
{
    // Both the product id and the token must match, so without a token nothing can be emptied.
    if (token == nullptr) return;
    auto& purchases = g_IAP.purchases;
    for (size_t i = 0; i < purchases.size(); ++i) {
        if (purchases[i] == nullptr || !Same(purchases[i]->productId, productId) || !Same(purchases[i]->token, token))
            continue;
        DebugConsole->Output("BILLING(R): Invalidating purchase %d\n", static_cast<int32_t>(i));
        // The slot is emptied, not erased, because erasing would shift the index of every later
        // purchase.
        purchases[i].reset();
    }
}

void IAP_SetProductsFromList(int32_t list)
{
    CDS_List* entries = g_DsTables.lists.Get(list);
    // A missing list is reported and then treated as empty, so the product table is still cleared.
    if (entries == nullptr) Error_Report(kMissing, false);
    const int32_t n = entries != nullptr ? entries->Size() : 0;
    auto& products = g_IAP.products;
    products.clear();
    // List positions become product indexes. Entries 3, -1, 5 give a product at 0, nothing at 1
    // and a product at 2, which is why readers of the table test for null.
    products.resize(static_cast<size_t>(n));
    for (int32_t i = 0; i < n; ++i) {
        const double map = REAL_RValue_Ex(entries->Get(i));
        // Written as a negated test so that a NaN is skipped along with negative numbers.
        if (!(map >= 0)) continue;
        auto product = std::make_unique<IAPProduct>();
        IAPProduct_FromDsMap(product.get(), SaturateToInt32(map));
        products[static_cast<size_t>(i)] = std::move(product);
    }
}

void IAP_AddProductsFromJSON(const char* text)
{
    const int32_t decoded = JSON_DecodeText(text != nullptr ? text : "");
    // A failed decode leaves the product table unchanged.
    if (decoded < 0) return;
    {
        DS_AutoMutex lock;
        CDS_Map* map = g_DsTables.maps.Get(decoded);
        if (map != nullptr) {
            auto& products = g_IAP.products;
            products.reserve(products.size() + static_cast<size_t>(map->Size()));
            map->ForEach([&](CDS_MapElement* e) {
                auto product = std::make_unique<IAPProduct>();
                // The member's name becomes the product id, and its value is the index of a nested
                // map with the product's fields. A value that isn't a number, or is negative,
                // gives a product with nothing but the id.
                if (const char* id = StringText(&e->m_key)) product->id = id;
                int32_t nested = -1;
                if (NumberIndex(&e->m_value, &nested) && nested >= 0) IAPProduct_FromDsMap(product.get(), nested);
                products.push_back(std::move(product));
            });
            // The nested maps go with it.
            map->Clear();
        }
    }
    DsMap_Free(decoded);
}

void IAP_SubmitActivation(IAPRequest request)
{
    // An activation runs from the very two states in which other requests are ignored, so an
    // activation that failed can be tried again.
    const int32_t status = g_IAP.status;
    if (status == kIAPNotActivated || status == kIAPUnavailable) {
        IAP_ExecuteRequest(request);
        return;
    }
    if (status == kIAPLoading || status == kIAPBusy) {
        Defer(std::move(request));
        return;
    }
    if (status == kIAPAvailable) DebugConsole->Output("BILLING: Activate request ignored; Store has already loaded\n");
}

void IAP_SubmitRequest(IAPRequest request)
{
    const int32_t status = g_IAP.status;
    if (status == kIAPLoading || status == kIAPBusy) {
        Defer(std::move(request));
        return;
    }
    if (status == kIAPAvailable) {
        IAP_ExecuteRequest(request);
        return;
    }
    if (status == kIAPNotActivated || status == kIAPUnavailable)
        DebugConsole->Output("BILLING: Request ignored; Store is not available\n");
}

void IAP_ExecuteRequest(const IAPRequest& request)
{
    // IAP_DispatchEvents already holds this lock when a deferred request runs from there, so the
    // lock must allow the same thread to take it twice.
    DS_AutoMutex lock;
    const char* product = request.product ? request.product->c_str() : nullptr;
    switch (request.type) {
    case kIAPActivate:
        g_IAP.status = kIAPLoading;
        ActivateStore();
        break;
    case kIAPPurchase:
        g_IAP.status = kIAPBusy;
        Store_Service().StorePurchase(product, request.purchaseIndex, request.payload.c_str());
        break;
    case kIAPConsume:
        g_IAP.status = kIAPBusy;
        Store_Service().StoreConsume(product);
        break;
    case kIAPDetails:
        g_IAP.status = kIAPBusy;
        // No store gives details here: the layer answers itself.
        g_IAP.storeResults.ProductDetails("{ \"response\":6 }");
        break;
    case kIAPRestore:
        // Restoring has its own status so that IAP_HandleResult can accept any number of reported
        // purchases without taking the first one as the end of the restore.
        g_IAP.status = kIAPRestoring;
        // A store that keeps the player's purchases reports them and then
        // the restore's result; without one the layer answers at once.
        if (!Store_Service().StoreRestore()) g_IAP.storeResults.RestoreResult(0);
        break;
    default:
        g_IAP.status = kIAPAvailable;
        break;
    }
}

void IAP_HandleResult(IAPResult& result)
{
    // The status is read before the result is applied, because it decides whether this result
    // completes the current operation.
    const int32_t status = g_IAP.status;
    switch (result.type) {
    case kIAPStatusResult:
        if (result.number != 0) {
            // A failed activation returns before DeferredStep, so waiting requests stay queued.
            g_IAP.status = kIAPUnavailable;
            return;
        }
        break;
    case kIAPDetailsResult:
        OnProductDetails(result);
        // Products reported during loading don't end it. The status result does, and only then may
        // deferred requests run.
        if (status == kIAPLoading) return;
        break;
    case kIAPPurchaseResult:
        OnPurchaseResult(result);
        if (status == kIAPLoading || status == kIAPRestoring) return;
        break;
    case kIAPConsumeResult:
        OnConsumeResult(result);
        break;
    case kIAPRestoreResult:
        break;
    default:
        return;
    }
    DeferredStep();
}

// IAP_HandleResult must have run first, since it sets the index written here for details and
// purchases.
void IAP_FillResultMap(const IAPResult& result, CDS_Map* map)
{
    map->AddText("type", result.type, nullptr);
    switch (result.type) {
    case kIAPStatusResult:
        map->AddText("status", result.number, nullptr);
        break;
    case kIAPDetailsResult:
        AddOptional(map, "product", result.product.id);
        map->AddText("index", result.index, nullptr);
        break;
    case kIAPPurchaseResult:
        map->AddText("index", result.index, nullptr);
        map->AddText("response", result.purchase.response, nullptr);
        break;
    case kIAPConsumeResult:
        AddOptional(map, "product", result.consumedProduct);
        map->AddText("consumed", result.consumed ? 1 : 0, nullptr);
        break;
    case kIAPRestoreResult:
        map->AddText("result", result.number, nullptr);
        break;
    default:
        break;
    }
}

// The answer is only queued, so the store may call this while a request is still being executed;
// the tables change later, during dispatch.
void IAPStoreResults::StoreStatus(int32_t status)
{
    IAPResult result;
    result.type = kIAPStatusResult;
    result.number = status;
    Queue(std::move(result));
}

void IAPStoreResults::ProductDetails(const char* json)
{
    PostDocument(kIAPDetailsResult, json, "BILLING: FATAL ERROR Product details data malformed %s\n");
}

void IAPStoreResults::PurchaseResult(const char* json)
{
    PostDocument(kIAPPurchaseResult, json, "BILLING: FATAL ERROR Purchase data malformed %s\n");
}

void IAPStoreResults::ConsumeResult(const char* json)
{
    PostDocument(kIAPConsumeResult, json, "BILLING: FATAL ERROR Consume data malformed %s\n");
}

void IAPStoreResults::RestoreResult(int32_t result)
{
    IAPResult restored;
    restored.type = kIAPRestoreResult;
    restored.number = result;
    Queue(std::move(restored));
}

void IAP_DispatchEvents()
{
    // Most frames have no result: no lock is taken for them.
    if (g_IAP.resultCount.load(std::memory_order_acquire) == 0) return;
    // This lock is taken before the result lock, the same order as when IAP_ExecuteRequest queues
    // an answer itself. Reversing it in one place could deadlock two threads.
    DS_AutoMutex ds;
    std::deque<IAPResult> taken;
    {
        std::lock_guard<std::mutex> guard(g_IAP.lock);
        // The queue is swapped out and the lock released before handling, because handling may
        // queue a new answer and would block on a lock it already holds. Such answers wait for the
        // next call.
        taken.swap(g_IAP.results);
        g_IAP.resultCount.store(0, std::memory_order_release);
    }
    AsyncRequestState& async = g_AsyncRequests;
    for (IAPResult& result : taken) {
        // The game's map is made only now, for its event; it takes its
        // index before the handling, which may make maps of its own.
        auto* made = new CDS_Map();
        const int32_t map = DsMap_AllocIndex(made);
        // The serial is saved while the map certainly exists, since the pointer may be stale once
        // the event has run.
        const uint64_t serial = made->m_serial;
        IAP_HandleResult(result);
        IAP_FillResultMap(result, made);
        async.asyncLoad = map;
        async.iapData = map;
        Run_OtherEvent(kIAPEventSubtype);
        // Only the map placed here: the event's code may have destroyed it
        // and made another that took its index.
        DsMap_FreeIfSame(map, serial);
        async.asyncLoad = -1;
    }
}
