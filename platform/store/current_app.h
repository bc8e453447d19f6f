#pragma once
// The store object: the program's own reference-counted interface to the
// store, shared by the host program and the store provider library (Tolvex),
// which hands out an object standing on the store simulator. The host keeps
// one for the process.
//
// The interface's operations come in a fixed order, the six every runtime
// object has (interface query, the two reference counts, its interface ids,
// its class name, its trust level), then `SetObject` and `ReloadSimulator`:
// the two libraries are built apart and meet only through this table.

#include <cstdint>

#include "platform/store/store_async.h"

struct Guid {
    uint32_t data1;
    uint16_t data2;
    uint16_t data3;
    uint8_t data4[8];
    friend bool operator==(const Guid&, const Guid&) = default;
};

// {CCFB94D2-5BBC-33E4-8EE4-A8D110EC5705}
inline constexpr Guid kCurrentAppIid = {0xCCFB94D2u, 0x5BBCu, 0x33E4u, {0x8E, 0xE4, 0xA8, 0xD1, 0x10, 0xEC, 0x57, 0x05}};

// The operations of every runtime object. An object is freed by its last
// Release, never through this interface.
class IRuntimeObject {
public:
    // 0 and *object with a reference for an interface the object has;
    // kStoreErrorNoInterface and null otherwise.
    virtual int32_t QueryInterface(const Guid& iid, void** object) = 0;
    // The count after the change.
    virtual uint32_t AddRef() = 0;
    virtual uint32_t Release() = 0;
    // The ids of the interfaces the object offers (its own table; the caller
    // frees nothing).
    virtual int32_t GetIids(uint32_t* count, const Guid** iids) = 0;
    virtual int32_t GetRuntimeClassName(const char** name) = 0;
    virtual int32_t GetTrustLevel(int32_t* level) = 0;

protected:
    ~IRuntimeObject() = default;
};

class ICurrentApp : public IRuntimeObject {
public:
    // Keeps a reference to the object (null may be kept): a different
    // object takes a reference and the one kept before is released.
    virtual int32_t SetObject(IRuntimeObject* object);
    // Starts reloading the store simulator's configuration from the file:
    // 0 and *action, an operation the caller owns that ends with the
    // reload's error code; or a failure code and no action. The base has no
    // simulator: null action, success.
    virtual int32_t ReloadSimulator(StorageFile* file, AsyncOperation** action);

protected:
    ~ICurrentApp();
    IRuntimeObject* m_object = nullptr;
};

// The six operations for both store objects: an atomic count (one at
// construction), the class name given, the store object's interface id.
class CurrentAppBase : public ICurrentApp {
public:
    explicit CurrentAppBase(const char* className) : m_className(className) {}
    CurrentAppBase(const CurrentAppBase&) = delete;
    CurrentAppBase& operator=(const CurrentAppBase&) = delete;

    int32_t QueryInterface(const Guid& iid, void** object) override;
    uint32_t AddRef() override;
    uint32_t Release() override;
    int32_t GetIids(uint32_t* count, const Guid** iids) override;
    int32_t GetRuntimeClassName(const char** name) override;
    int32_t GetTrustLevel(int32_t* level) override;

protected:
    virtual ~CurrentAppBase() = default;

private:
    std::atomic<uint32_t> m_references{1};
    const char* m_className;
};

// The provider library's export: a new store object with one reference,
// which the caller owns.
using GetCurrentAppFunction = ICurrentApp* (*)();
