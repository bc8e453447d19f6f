// Feeds arbitrary bytes to the store simulator as its file
// ("IAPStoreProxy.xml" of the bundle): the reload, then what the file says
// is owned, a purchase and a consumption, each reading the file again under
// its lock as a second process of the game would have left it. A file that
// is not the simulator's leaves it unloaded and answers nothing owned; every
// purchase it reports owned names a product, and a purchase of a product
// already owned is refused as owned, with the file left as it was.

#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <future>
#include <string>
#include <vector>

#include "platform/store/store_async.h"
#include "platform/store/store_simulator.h"

namespace {

std::string ReadBack(const std::string& path)
{
    std::string text;
    FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) return text;
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) text.append(buffer, n);
    std::fclose(f);
    return text;
}

std::vector<StorePurchase> Owned(bool* loaded)
{
    std::promise<std::vector<StorePurchase>> answer;
    StoreSimulator_Owned([&](bool isLoaded, const std::vector<StorePurchase>& owned) {
        *loaded = isLoaded;
        answer.set_value(owned);
    });
    return answer.get_future().get();
}

StorePurchase Buy(const std::string& product)
{
    std::promise<StorePurchase> answer;
    StoreSimulator_Purchase(product, [&](const StorePurchase& bought) { answer.set_value(bought); });
    return answer.get_future().get();
}

bool Consume(const std::string& product)
{
    std::promise<bool> answer;
    StoreSimulator_Consume(product, [&](bool consumed, const std::string&) { answer.set_value(consumed); });
    return answer.get_future().get();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const std::string folder = [] {
        char root[] = "/tmp/store-simulator-fuzz-XXXXXX";
        if (mkdtemp(root) == nullptr) abort();
        return std::string(root);
    }();
    const std::string path = folder + "/IAPStoreProxy.xml";
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) abort();
    if (size > 0 && std::fwrite(data, 1, size, f) != size) abort();
    std::fclose(f);

    StorageFile* file = nullptr;
    AsyncOperation* lookup = StorageFolder_GetFileAsync(folder, "IAPStoreProxy.xml");
    if (AsyncOperation_Wait(lookup, &file) != 0 || file == nullptr) abort();
    lookup->Release();
    AsyncOperation* reload = StoreSimulator_ReloadAsync(file);
    const int32_t error = AsyncOperation_Wait(reload);
    reload->Release();
    file->Release();

    bool loaded = false;
    const std::vector<StorePurchase> owned = Owned(&loaded);
    if (loaded != (error == 0) || loaded != StoreSimulator_Loaded()) abort();
    if (!loaded && !owned.empty()) abort();
    for (const StorePurchase& purchase : owned)
        if (purchase.response != kStoreResponseOk) abort();
    if (!owned.empty()) {
        // Owned already: refused, and the file is not written.
        const std::string before = ReadBack(path);
        const StorePurchase again = Buy(owned.front().product);
        if (again.response != kStoreResponseOwned && again.response != kStoreResponseUnknownItem) abort();
        if (ReadBack(path) != before) abort();
        Consume(owned.front().product);
    }
    const StorePurchase bought = Buy("gems");
    if (!loaded && bought.response != kStoreResponseUnavailable) abort();
    if (bought.response == kStoreResponseOk && (bought.order.empty() || bought.token.empty())) abort();
    StoreSimulator_Unload();
    return 0;
}
