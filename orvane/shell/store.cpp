#include "orvane/shell/store.h"

#include <json-c/json.h>

#include <filesystem>

#include "platform/dynlib/dynlib.h"
#include "platform/store/current_app.h"
#include "platform/store/store_async.h"
#include "platform/store/store_service.h"
#include "platform/store/store_simulator.h"
#include "runner/foundation/console.h"

StoreRecord g_Store;

namespace {

// The host's own store object: the interface's shape, no simulator.
class CurrentAppWrapper final : public CurrentAppBase {
public:
    CurrentAppWrapper() : CurrentAppBase("CurrentAppWrapper") {}
};

void LogReloadError(int32_t error)
{
    DebugConsole->Output("Simulator reload error: %8x\n", static_cast<uint32_t>(error));
}

// Has the simulator reload the bundle's file; a failure is logged, and the
// object stays the store object whatever the outcome.
void ReloadSimulator(ICurrentApp* app, const char* folder)
{
    AsyncOperation* lookup = StorageFolder_GetFileAsync(folder != nullptr ? folder : "", kStoreSimulatorFile);
    StorageFile* file = nullptr;
    int32_t error = AsyncOperation_Wait(lookup, &file);
    lookup->Release();
    if (error != 0) {
        LogReloadError(error);
    } else {
        AsyncOperation* action = nullptr;
        error = app->ReloadSimulator(file, &action);
        if (error == 0 && action != nullptr) error = AsyncOperation_Wait(action);
        if (error != 0) LogReloadError(error);
        if (action != nullptr) action->Release();
    }
    if (file != nullptr) file->Release();
}

// The provider library's store object, or null (silently) when the library
// or its export is missing.
void LoadProvider(const char* folder, const std::string& libraryFolder)
{
    const std::string path = libraryFolder + "/" + kStoreProviderLibrary;
    DynLib* library = DynLib_Open(path.c_str());
    if (library == nullptr) return;
    auto getCurrentApp = reinterpret_cast<GetCurrentAppFunction>(DynLib_Symbol(library, "GetCurrentApp"));
    ICurrentApp* app = getCurrentApp != nullptr ? getCurrentApp() : nullptr;
    if (app == nullptr) {
        DynLib_Close(library);
        return;
    }
    // The returned reference becomes the record's.
    g_Store.object = app;
    g_Store.library = library;
    ReloadSimulator(app, folder);
}

std::string ProgramFolder()
{
    std::error_code error;
    const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? std::string(".") : program.parent_path().string();
}

void AddText(json_object* document, const char* key, const std::string& text)
{
    json_object_object_add(document, key, json_object_new_string_len(text.data(), static_cast<int>(text.size())));
}

// Posts the document's JSON text as a purchase or consumption result.
void PostDocument(json_object* document, void (StoreResults::*post)(const char*))
{
    (Store_Results().*post)(json_object_to_json_string_ext(document, JSON_C_TO_STRING_PLAIN));
    json_object_put(document);
}

// A purchase result: the product, and for a purchase that went through its
// order, token and state 0 (owned); a refused one is state 1 (cancelled).
// The purchase slot only where the game's request named one.
void PostPurchase(const std::string& product, const StorePurchase& bought, const std::string* payload,
                  int32_t purchaseIndex)
{
    json_object* document = json_object_new_object();
    AddText(document, "productId", product);
    const bool ok = bought.response == kStoreResponseOk;
    if (ok) {
        AddText(document, "orderId", bought.order);
        AddText(document, "purchaseToken", bought.token);
    }
    if (payload != nullptr) AddText(document, "developerPayload", *payload);
    json_object_object_add(document, "purchaseState", json_object_new_int(ok ? 0 : 1));
    if (purchaseIndex >= 0) json_object_object_add(document, "purchaseIndex", json_object_new_int(purchaseIndex));
    json_object_object_add(document, "response", json_object_new_int(bought.response));
    json_object_object_add(document, "purchaseTime", json_object_new_int64(bought.time));
    PostDocument(document, &StoreResults::PurchaseResult);
}

// The purchases the file holds, as owned purchase results.
void PostOwned(const std::vector<StorePurchase>& owned)
{
    for (const StorePurchase& purchase : owned) PostPurchase(purchase.product, purchase, nullptr, -1);
}

} // namespace

void StoreRecord::Reset()
{
    if (object != nullptr) object->Release();
    object = nullptr;
    if (library != nullptr) DynLib_Close(library);
    library = nullptr;
}

void Store_Init(bool sandbox, const char* folder) { Store_InitFrom(sandbox, folder, ProgramFolder()); }

void Store_InitFrom(bool sandbox, const char* folder, const std::string& libraryFolder)
{
    if (g_Store.object != nullptr) return;
    if (sandbox) LoadProvider(folder, libraryFolder);
    if (g_Store.object == nullptr) g_Store.object = new CurrentAppWrapper();
}

ICurrentApp* Store_Object() { return g_Store.object; }

void Store_Activate()
{
    // Asked behind the simulator's reload, so that it answers as loaded
    // once the reload went through. The purchases go first: while the
    // status is "loading" their results release no request the game made
    // meanwhile; the status then does.
    StoreSimulator_Owned([](bool loaded, const std::vector<StorePurchase>& owned) {
        PostOwned(owned);
        Store_Results().StoreStatus(loaded ? 0 : kStoreStatusUnavailable);
    });
}

void Store_Restore()
{
    StoreSimulator_Owned([](bool, const std::vector<StorePurchase>& owned) {
        PostOwned(owned);
        Store_Results().RestoreResult(0);
    });
}

void Store_Purchase(const char* product, int32_t purchaseIndex, const char* payload)
{
    std::string id = product != nullptr ? product : "";
    std::string developerPayload = payload != nullptr ? payload : "";
    StoreSimulator_Purchase(id, [id, developerPayload, purchaseIndex](const StorePurchase& bought) {
        PostPurchase(id, bought, &developerPayload, purchaseIndex);
    });
}

void Store_Consume(const char* product)
{
    std::string id = product != nullptr ? product : "";
    StoreSimulator_Consume(id, [id](bool consumed, const std::string& token) {
        json_object* document = json_object_new_object();
        AddText(document, "productId", id);
        if (consumed) AddText(document, "token", token);
        AddText(document, "consumed", consumed ? "true" : "false");
        PostDocument(document, &StoreResults::ConsumeResult);
    });
}
