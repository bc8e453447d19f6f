#pragma once
// The process's store object (current_app.h) and the host's leg of the
// in-app purchases.
//
// The store object is set up once per process, as the platform's builtin
// family registers at the first game start. With the options' sandbox flag
// the store provider library (Tolvex), looked for in the program's own
// folder, hands out an object standing on the store simulator, which then
// reloads the simulator's file "IAPStoreProxy.xml" from the game's bundle
// area. Without the flag, or without the library or its export, the store
// object is the host's own CurrentAppWrapper, with no simulator behind it.
//
// The leg: the purchase layer's requests go to the store simulator, whose
// worker answers through the layer's result operations in later frames.
// Without a loaded simulator an activation answers with a non-zero status.
// What the simulator's file says the player owns is the store's licence
// information: an activation and a restore report each of those purchases
// as a purchase result (owned, no purchase slot of the game's), the
// activation before its status, the restore before its result.

#include <cstdint>
#include <string>

class ICurrentApp;
struct DynLib;

// The provider library's file name.
inline constexpr const char* kStoreProviderLibrary = "libTolvex.so";
// The simulator's file in the bundle area.
inline constexpr const char* kStoreSimulatorFile = "IAPStoreProxy.xml";
// The status an activation answers with when no simulator is loaded.
inline constexpr int32_t kStoreStatusUnavailable = 3;

struct StoreRecord {
    // The store object, one reference held for the process; null before the
    // set-up.
    ICurrentApp* object = nullptr;
    // The provider library while its object is the store object.
    DynLib* library = nullptr;
    // Releases the object and the library: the next set-up happens again.
    void Reset();
};
extern StoreRecord g_Store;

// Once per process (later calls do nothing): sets the store object up.
// sandbox: the options' "IAPSandbox"; folder: the bundle area that holds
// the simulator's file. The library is looked for beside the program.
void Store_Init(bool sandbox, const char* folder);
// The same with the folder the library is looked for in.
void Store_InitFrom(bool sandbox, const char* folder, const std::string& libraryFolder);
// The store object (null before the set-up); no reference is added.
ICurrentApp* Store_Object();

// The host's leg (runner thread; each returns at once).
void Store_Activate();
void Store_Purchase(const char* product, int32_t purchaseIndex, const char* payload);
void Store_Consume(const char* product);
void Store_Restore();
