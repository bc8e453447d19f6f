#include "runner/builtins/iap/iap_layer.h"

#include <json-c/json.h>
#include <strings.h>

#include <string>

#include "platform/shell/shell_services.h"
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

IAPState g_IAP;

namespace {

constexpr const char* kMissing = "Data structure with index does not exist.";
constexpr const char* kJson = "json";

// A record's value under a text key, or null.
const RValue* Field(const CDS_Map* record, const char* key)
{
    RValue k = RValue_Undefined();
    ZVCreateString(&k, key);
    const CDS_MapElement* e = record->FindElement(&k);
    RValue_Release(&k);
    return e != nullptr ? &e->m_value : nullptr;
}

int32_t FieldInt(const CDS_Map* record, const char* key)
{
    const RValue* value = Field(record, key);
    return value != nullptr ? SaturateToInt32(REAL_RValue_Ex(value)) : 0;
}

// The text of a string field, or null.
const char* FieldText(const CDS_Map* record, const char* key)
{
    const RValue* value = Field(record, key);
    if (value == nullptr || RValue_Kind(value) != VALUE_STRING || value->pRefString == nullptr) return nullptr;
    return value->pRefString->m_thing;
}

void RemoveField(CDS_Map* record, const char* key)
{
    RValue k = RValue_Undefined();
    ZVCreateString(&k, key);
    record->Remove(&k);
    RValue_Release(&k);
}

void AddPointer(CDS_Map* record, const char* key, void* pointer)
{
    RValue k = RValue_Undefined();
    ZVCreateString(&k, key);
    RValue v = RValue_Undefined();
    v.kind = VALUE_PTR;
    v.ptr = pointer;
    record->Add(&k, &v);
    RValue_Release(&k);
}

json_object* Document(const CDS_Map* record)
{
    const RValue* value = Field(record, kJson);
    return value != nullptr && RValue_Kind(value) == VALUE_PTR ? static_cast<json_object*>(value->ptr) : nullptr;
}

// The document goes before the game sees the map.
void DropDocument(CDS_Map* record)
{
    json_object_put(Document(record));
    RemoveField(record, kJson);
}

// The index of a number value (truncated, held at int32's bounds), or -1
// and false for another kind.
bool NumberIndex(const RValue* value, int32_t* index)
{
    const uint32_t kind = RValue_Kind(value);
    if (kind != VALUE_REAL && kind != VALUE_INT32 && kind != VALUE_INT64 && kind != VALUE_BOOL) {
        *index = -1;
        return false;
    }
    *index = SaturateToInt32(REAL_RValue_Ex(value));
    return true;
}

const char* StringText(const RValue* value)
{
    if (RValue_Kind(value) != VALUE_STRING || value->pRefString == nullptr) return nullptr;
    return value->pRefString->m_thing != nullptr ? value->pRefString->m_thing : "";
}

bool Same(const IAPText& field, const char* text) { return field && text != nullptr && *field == text; }

void Queue(CDS_Map* result)
{
    std::lock_guard<std::mutex> guard(g_IAP.lock);
    g_IAP.results.push_back(result);
    g_IAP.resultCount.fetch_add(1, std::memory_order_release);
}

// Posts {type, "json": document} when the text parses, else logs the line.
void PostDocument(int32_t type, const char* json, const char* malformed)
{
    json_object* document = json != nullptr ? json_tokener_parse(json) : nullptr;
    if (document == nullptr) {
        DebugConsole->Output(malformed, json != nullptr ? json : "");
        return;
    }
    const DsMapPair pairs[] = {{"type", static_cast<double>(type), nullptr}};
    CDS_Map* result = IAP_CreateRecord(1, pairs);
    AddPointer(result, kJson, document);
    Queue(result);
}

void Defer(CDS_Map* request)
{
    DebugConsole->Output("BILLING: Request deferred, store isn't available right now\n");
    g_IAP.deferred.push_back(request);
}

// A result's status move to 1, which lets one deferred request go.
void DeferredStep()
{
    g_IAP.status = kIAPAvailable;
    if (g_IAP.deferred.empty()) return;
    CDS_Map* request = g_IAP.deferred.front();
    g_IAP.deferred.pop_front();
    DebugConsole->Output("BILLING: Executing deferred request=%d\n", FieldInt(request, "type"));
    IAP_ExecuteRequest(request);
}

// The store leg's activation gets the JSON text of each product's map form.
void ActivateStore()
{
    std::vector<char*> texts;
    for (const auto& product : g_IAP.products) {
        if (product == nullptr) continue;
        const int32_t map = DsMap_Create();
        IAPProduct_ToDsMap(*product, map);
        char* text = JSON_EncodeDsMap(map);
        DsMap_Free(map);
        if (text != nullptr) texts.push_back(text);
    }
    Shell_Services().StoreActivate(texts.data(), static_cast<int32_t>(texts.size()));
    for (char* text : texts) MemoryManager::Free(text);
}

void OnProductDetails(CDS_Map* result)
{
    IAPProduct details;
    IAPProduct_FromJSON(&details, Document(result));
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
        entry.id = details.id;
        entry.title = details.title;
        entry.description = details.description;
        entry.price = details.price;
        entry.type = details.type;
        entry.verified = true;
    }
    result->AddText("product", 0, details.id ? details.id->c_str() : nullptr);
    result->AddText("index", index, nullptr);
    DropDocument(result);
}

void OnPurchaseResult(CDS_Map* result)
{
    IAPPurchase bought;
    const int32_t named = IAPPurchase_FromJSON(&bought, Document(result));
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
    result->AddText("index", slot, nullptr);
    result->AddText("response", bought.response, nullptr);
    DropDocument(result);
}

void OnConsumeResult(CDS_Map* result)
{
    json_object* document = Document(result);
    const char* product = nullptr;
    const char* token = nullptr;
    bool consumed = false;
    if (json_object_is_type(document, json_type_object)) {
        json_object_object_foreach(document, name, value)
        {
            if (strcasecmp(name, "productId") == 0) product = json_object_get_string(value);
            else if (strcasecmp(name, "token") == 0) token = json_object_get_string(value);
            else if (strcasecmp(name, "consumed") == 0) {
                const char* text = json_object_get_string(value);
                consumed = text != nullptr && strcasecmp(text, "true") == 0;
            }
        }
    }
    if (product != nullptr && consumed) {
        DebugConsole->Output("BILLING(R): Product %s has been consumed\n", product);
        IAP_InvalidatePurchase(product, token);
    }
    result->AddText("product", 0, product);
    result->AddText("consumed", consumed ? 1 : 0, nullptr);
    // The texts above are the document's: it goes last.
    DropDocument(result);
}

} // namespace

void IAPState::Reset()
{
    {
        std::lock_guard<std::mutex> guard(lock);
        for (CDS_Map* result : results) IAP_FreeRecord(result);
        results.clear();
        resultCount.store(0);
    }
    for (CDS_Map* request : deferred) IAP_FreeRecord(request);
    deferred.clear();
    products.clear();
    purchases.clear();
    status = kIAPNotActivated;
}

CDS_Map* IAP_CreateRecord(int32_t n, const DsMapPair* pairs)
{
    auto* record = new CDS_Map();
    for (int32_t i = 0; i < n; ++i) record->AddText(pairs[i].key, pairs[i].real, pairs[i].text);
    return record;
}

void IAP_FreeRecord(CDS_Map* record)
{
    if (record == nullptr) return;
    json_object_put(Document(record));
    CDS_Map::Delete(record);
}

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
    if (token == nullptr) return;
    auto& purchases = g_IAP.purchases;
    for (size_t i = 0; i < purchases.size(); ++i) {
        if (purchases[i] == nullptr || !Same(purchases[i]->productId, productId) || !Same(purchases[i]->token, token))
            continue;
        DebugConsole->Output("BILLING(R): Invalidating purchase %d\n", static_cast<int32_t>(i));
        purchases[i].reset();
    }
}

void IAP_SetProductsFromList(int32_t list)
{
    CDS_List* entries = g_DsTables.lists.Get(list);
    if (entries == nullptr) Error_Report(kMissing, false);
    const int32_t n = entries != nullptr ? entries->Size() : 0;
    auto& products = g_IAP.products;
    products.clear();
    products.resize(static_cast<size_t>(n));
    for (int32_t i = 0; i < n; ++i) {
        const double map = REAL_RValue_Ex(entries->Get(i));
        if (!(map >= 0)) continue;
        auto product = std::make_unique<IAPProduct>();
        IAPProduct_FromDsMap(product.get(), SaturateToInt32(map));
        products[static_cast<size_t>(i)] = std::move(product);
    }
}

void IAP_AddProductsFromJSON(const char* text)
{
    const int32_t decoded = JSON_DecodeText(text != nullptr ? text : "");
    if (decoded < 0) return;
    {
        DS_AutoMutex lock;
        CDS_Map* map = g_DsTables.maps.Get(decoded);
        if (map != nullptr) {
            auto& products = g_IAP.products;
            products.reserve(products.size() + static_cast<size_t>(map->Size()));
            map->ForEach([&](CDS_MapElement* e) {
                auto product = std::make_unique<IAPProduct>();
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

void IAP_SubmitActivation(CDS_Map* request)
{
    const int32_t status = g_IAP.status;
    if (status == kIAPNotActivated || status == kIAPUnavailable) {
        IAP_ExecuteRequest(request);
        return;
    }
    if (status == kIAPLoading || status == kIAPBusy) {
        Defer(request);
        return;
    }
    if (status == kIAPAvailable) DebugConsole->Output("BILLING: Activate request ignored; Store has already loaded\n");
    IAP_FreeRecord(request);
}

void IAP_SubmitRequest(CDS_Map* request)
{
    const int32_t status = g_IAP.status;
    if (status == kIAPLoading || status == kIAPBusy) {
        Defer(request);
        return;
    }
    if (status == kIAPAvailable) {
        IAP_ExecuteRequest(request);
        return;
    }
    if (status == kIAPNotActivated || status == kIAPUnavailable)
        DebugConsole->Output("BILLING: Request ignored; Store is not available\n");
    IAP_FreeRecord(request);
}

void IAP_ExecuteRequest(CDS_Map* request)
{
    DS_AutoMutex lock;
    switch (FieldInt(request, "type")) {
    case kIAPActivate:
        g_IAP.status = kIAPLoading;
        ActivateStore();
        break;
    case kIAPPurchase:
        g_IAP.status = kIAPBusy;
        Shell_Services().StorePurchase(FieldText(request, "product"), FieldInt(request, "purchaseIndex"),
                                       FieldText(request, "payload"));
        break;
    case kIAPConsume:
        g_IAP.status = kIAPBusy;
        Shell_Services().StoreConsume(FieldText(request, "product"));
        break;
    case kIAPDetails:
        g_IAP.status = kIAPBusy;
        // No store gives details here: the layer answers itself.
        IAP_PostProductDetails("{ \"response\":6 }");
        break;
    case kIAPRestore:
        g_IAP.status = kIAPRestoring;
        // A store that keeps the player's purchases reports them and then
        // the restore's result; without one the layer answers at once.
        if (!Shell_Services().StoreRestore()) IAP_PostRestoreResult(0);
        break;
    default:
        g_IAP.status = kIAPAvailable;
        break;
    }
    IAP_FreeRecord(request);
}

void IAP_HandleResult(CDS_Map* result)
{
    if (Field(result, "type") == nullptr) return;
    const int32_t status = g_IAP.status;
    switch (FieldInt(result, "type")) {
    case kIAPStatusResult:
        if (FieldInt(result, "status") != 0) {
            g_IAP.status = kIAPUnavailable;
            return;
        }
        break;
    case kIAPDetailsResult:
        OnProductDetails(result);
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

void IAP_PostStoreStatus(int32_t status)
{
    const DsMapPair pairs[] = {{"type", kIAPStatusResult, nullptr}, {"status", static_cast<double>(status), nullptr}};
    Queue(IAP_CreateRecord(2, pairs));
}

void IAP_PostProductDetails(const char* json)
{
    PostDocument(kIAPDetailsResult, json, "BILLING: FATAL ERROR Product details data malformed %s\n");
}

void IAP_PostPurchaseResult(const char* json)
{
    PostDocument(kIAPPurchaseResult, json, "BILLING: FATAL ERROR Purchase data malformed %s\n");
}

void IAP_PostConsumeResult(const char* json)
{
    PostDocument(kIAPConsumeResult, json, "BILLING: FATAL ERROR Consume data malformed %s\n");
}

void IAP_PostRestoreResult(int32_t result)
{
    const DsMapPair pairs[] = {{"type", kIAPRestoreResult, nullptr}, {"result", static_cast<double>(result), nullptr}};
    Queue(IAP_CreateRecord(2, pairs));
}

void IAP_DispatchEvents()
{
    // Most frames have no result: no lock is taken for them.
    if (g_IAP.resultCount.load(std::memory_order_acquire) == 0) return;
    DS_AutoMutex ds;
    std::deque<CDS_Map*> taken;
    {
        std::lock_guard<std::mutex> guard(g_IAP.lock);
        taken.swap(g_IAP.results);
        g_IAP.resultCount.store(0, std::memory_order_release);
    }
    AsyncRequestState& async = g_AsyncRequests;
    for (CDS_Map* result : taken) {
        const int32_t map = DsMap_AllocIndex(result);
        const uint64_t serial = result->m_serial;
        IAP_HandleResult(result);
        async.asyncLoad = map;
        async.iapData = map;
        Run_OtherEvent(kIAPEventSubtype);
        // Only the map placed here: the event's code may have destroyed it
        // and made another that took its index.
        DsMap_FreeIfSame(map, serial);
        async.asyncLoad = -1;
    }
}
