#pragma once
// The store simulator: a store that sells what a file lists and remembers what
// the player bought in the same file, so that purchases can be tried without
// a store. One per process: the store provider library reloads it, the host
// buys through it.
//
// Its work runs on the store's worker thread, one job after another, in the
// order asked: a reload, then purchases and consumptions, each answering
// through the function it was given, on that thread.
//
// The file (tinyxml2): one root element StoreSimulator; each Product element
// is a product on sale, each Purchase element one the player owns.
//
//   <StoreSimulator>
//     <Product id="gems" title="A bag of gems" price="0.99"/>
//     <Product id="sword" title="A sword" price="4.99"/>
//     <Purchase product="sword" order="order-5f0c..." token="token-9a1e..." time="1700000000"/>
//   </StoreSimulator>
//
//   Product:  id (required), title, price (texts; kept, not interpreted).
//   Purchase: product (a listed product's id), order and token (texts), time
//             (seconds since 1970). A product is owned while a Purchase
//             names it; consuming it removes that element.
// Elements and attributes of other names are kept as they are. A purchase
// adds a Purchase element and a consumption removes one, and the whole file
// is written back at once (the storage layer's replacement by rename), so
// the file is the old one or the new one whenever the process stops; the new
// file keeps the old one's permissions, so that other users sharing the
// game's folder can still read it.
//
// Several processes of one game may share the file (copies of a game on one
// machine): every purchase, consumption and reading of what is owned takes
// an exclusive lock on "<file>.lock" beside it (flock; the lock file is
// made with the file's permissions and never opened through a link), reads
// the file again and works on what it holds then, so that no process writes
// back an older copy over another's purchase. A file that cannot be read again (removed,
// damaged meanwhile) refuses the work and is not written.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class AsyncOperation;
class StorageFile;

// The store's answers to a purchase, as the store's response codes.
enum StoreResponse : int32_t {
    kStoreResponseOk = 0,
    kStoreResponseUnavailable = 3,  // no store: the simulator is not loaded
    kStoreResponseUnknownItem = 4,  // the file lists no such product
    kStoreResponseError = 6,        // the file could not be read again or written
    kStoreResponseOwned = 7,        // the product is owned already
};

struct StorePurchase {
    int32_t response = kStoreResponseOk;
    std::string product;
    std::string order;  // set when the purchase went through
    std::string token;
    int64_t time = 0;   // seconds since 1970
};

// Reloads the simulator from the file on the worker: the operation (one
// reference, the caller's) ends with 0, or with the error of a file that
// could not be read (StoreError_FromErrno) or is not the simulator's form
// (that of EBADMSG). A failed reload leaves the simulator unloaded.
AsyncOperation* StoreSimulator_ReloadAsync(StorageFile* file);
// Whether a reload succeeded and nothing unloaded it since.
bool StoreSimulator_Loaded();
// Runs `answer` on the worker after the work asked before, with whether the
// simulator is loaded then.
void StoreSimulator_Ask(std::function<void(bool loaded)> answer);
// Buys the product on the worker: a new Purchase with a fresh order id and
// token, written to the file, or the response that refused it.
void StoreSimulator_Purchase(const std::string& product, std::function<void(const StorePurchase&)> answer);
// What the file says is owned, on the worker, read again under the lock:
// answered with whether the simulator is loaded and the purchases, in the
// file's order (none when it is not loaded or the file cannot be read).
void StoreSimulator_Owned(std::function<void(bool loaded, const std::vector<StorePurchase>& owned)> answer);
// Consumes the product's purchase on the worker: removed from the file, and
// answered with true and its token; false (and no token) when the product is
// not owned or the file could not be written.
void StoreSimulator_Consume(const std::string& product,
                            std::function<void(bool consumed, const std::string& token)> answer);
// Waits until the worker has done the work asked so far, then forgets the
// loaded file (a test's fresh start).
void StoreSimulator_Unload();
