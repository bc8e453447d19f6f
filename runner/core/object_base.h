#pragma once
// The object model base: every value a script treats as an object with named
// variables is a ZVObjectBase.
//
// interim: replaced by the object model (variable slots, the object free list,
// the object table and the collector's marking); this holds only the fields
// and the creation that script values need.

#include <cstddef>
#include <cstdint>

#include "runner/foundation/rvalue.h"

class ZVObjectBase;
class CScriptRef;

// Asked for an own property of an object: (object, out value, name). The out
// value stays unset when the object has no such property.
using GetOwnPropertyHook = void (*)(ZVObjectBase* object, RValue* out, const char* name);
using DeletePropertyHook = bool (*)(ZVObjectBase* object, const char* name);
using DefineOwnPropertyHook = bool (*)(ZVObjectBase* object, const char* name, RValue* value);
// interim: the call hook's signature is fixed by the script object runtime.
using ScriptRefCallHook = void (*)(CScriptRef* function, ZVObjectBase* self, RValue* result, int argc,
                                   RValue* args);

class CInstanceBase {
public:
    virtual ~CInstanceBase() = default;
    virtual RValue* GetVarSlot(int id) = 0;

    RValue* m_slots = nullptr;
};

// Object kinds.
constexpr int32_t OBJECT_KIND_PLAIN = 0;
constexpr int32_t OBJECT_KIND_INSTANCE = 1;
constexpr int32_t OBJECT_KIND_ACCESSOR = 2;
constexpr int32_t OBJECT_KIND_SCRIPTREF = 3;

constexpr uint32_t OBJECT_FLAG_EXTENSIBLE = 1;

class ZVObjectBase : public CInstanceBase {
public:
    ZVObjectBase(int slotCount, int defaultKind);
    ~ZVObjectBase() override;
    RValue* GetVarSlot(int id) override;

    static void* operator new(size_t size);
    static void operator delete(void* block);

    // A new plain object (kind 0), registered with the collector.
    static ZVObjectBase* Allocate(int slotCount, int defaultKind, bool withArray);
    // Removes the object from the object table and deletes it.
    static void Free(ZVObjectBase* object);

    ZVObjectBase* m_nextFree = nullptr;
    ZVObjectBase* m_scopeLink = nullptr;
    void* m_ownedBlock = nullptr;
    const char* m_traceTag = nullptr;
    ZVObjectBase* m_prototype = nullptr;
    void* m_regex = nullptr;
    void* m_regexStudy = nullptr;
    int32_t m_slotCount = 0;
    uint32_t m_flags = OBJECT_FLAG_EXTENSIBLE;
    int32_t m_capacity = 0;
    uint32_t m_markStamp = 0;
    int32_t m_age = 0;
    uint32_t m_birthStamp = 0;
    const char* m_className = nullptr;
    int32_t m_tableSlot = -1;
    int32_t m_kind = OBJECT_KIND_PLAIN;
    GetOwnPropertyHook m_getOwnProperty = nullptr;
    DeletePropertyHook m_deleteProperty = nullptr;
    DefineOwnPropertyHook m_defineOwnProperty = nullptr;
    int32_t m_defaultKind = VALUE_UNSET;
    void* m_slotMap = nullptr;
    // The text conversion's visit stamp: kept apart from the collector's mark
    // stamp, which the collector compares with its collection number.
    uint64_t m_textVisitStamp = 0;
};

// A script or function reference (object kind 3).
class CScriptRef : public ZVObjectBase {
public:
    CScriptRef();
    ~CScriptRef() override;

    void* m_scriptCode = nullptr;
    void* m_nativeEntry = nullptr;
    RValue m_capturedScope;
    RValue m_boundThis;
    void* m_reserved = nullptr;
    ScriptRefCallHook m_callHook = nullptr;
    void* m_constructHook = nullptr;
};

// Registers an object in the object table; returns its index.
int GC_RegisterObject(ZVObjectBase* object);
// Number of objects registered in the object table.
int GC_RegisteredCount();
