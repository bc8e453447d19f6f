/*
 * Creates and frees script objects and keeps a table of pointers to the registered ones.
 * Registration returns an index that the creator stores in m_tableSlot, and the base destructor
 * uses it to empty the entry again. Empty entries are null, and g_objectHint says where the search
 * for one starts.
 */
#include "runner/core/object_base.h"

#include <cstring>

#include "runner/foundation/memory_manager.h"

// interim: replaced by the object model; objects here have no variable slots
// of their own, no free list and no marking.

namespace {

ZVObjectBase** g_objectTable = nullptr;
int g_objectCapacity = 0;
int g_objectCount = 0;
int g_objectHint = 0;

void UnregisterObject(ZVObjectBase* object)
{
    int slot = object->m_tableSlot;
    // An unregistered object holds -1. Comparing the entry too keeps a wrong index from emptying
    // another object's slot.
    if (slot < 0 || slot >= g_objectCapacity || g_objectTable[slot] != object) return;
    g_objectTable[slot] = nullptr;
    --g_objectCount;
    // With the hint at 5, freeing slot 2 moves it to 2, so the next registration reuses that slot.
    if (slot < g_objectHint) g_objectHint = slot;
    object->m_tableSlot = -1;
}

}  // namespace

// Does not register the object; Allocate and the derived constructors do, so each object takes one
// slot.
ZVObjectBase::ZVObjectBase(int slotCount, int defaultKind)
    : m_slotCount(slotCount), m_capacity(slotCount), m_defaultKind(defaultKind)
{
}

ZVObjectBase::~ZVObjectBase()
{
    UnregisterObject(this);
}

RValue* ZVObjectBase::GetVarSlot(int)
{
    return nullptr;
}

void* ZVObjectBase::operator new(size_t size)
{
    return MemoryManager::AllocCleared(size, true);
}

void ZVObjectBase::operator delete(void* block)
{
    MemoryManager::Free(block);
}

ZVObjectBase* ZVObjectBase::Allocate(int slotCount, int defaultKind, bool)
{
    auto* object = new ZVObjectBase(slotCount, defaultKind);
    object->m_tableSlot = GC_RegisterObject(object);
    return object;
}

void ZVObjectBase::Free(ZVObjectBase* object)
{
    delete object;
}

CScriptRef::CScriptRef() : ZVObjectBase(0, VALUE_UNSET)
{
    m_kind = OBJECT_KIND_SCRIPTREF;
    m_capturedScope = RValue_Unset();
    m_boundThis = RValue_Unset();
    m_tableSlot = GC_RegisterObject(this);
}

CScriptRef::~CScriptRef() = default;

int GC_RegisterObject(ZVObjectBase* object)
{
    if (g_objectCount >= g_objectCapacity) {
        // Grows from 0 to 128, then by half: 192, 288.
        int capacity = g_objectCapacity == 0 ? 128 : g_objectCapacity * 3 / 2;
        auto* table = static_cast<ZVObjectBase**>(
            MemoryManager::ReAlloc(g_objectTable, static_cast<uint64_t>(capacity) * sizeof(ZVObjectBase*)));
        // The old table and capacity remain in use when growth fails.
        if (table == nullptr) return -1;
        g_objectTable = table;
        g_objectCapacity = capacity;
    }
    for (int probe = 0; probe < g_objectCapacity; ++probe) {
        // Wraps round, so slots below the hint are tried last.
        int slot = (g_objectHint + probe) % g_objectCapacity;
        if (g_objectTable[slot] == nullptr) {
            g_objectTable[slot] = object;
            ++g_objectCount;
            g_objectHint = slot;
            return slot;
        }
    }
    return -1;
}

int GC_RegisteredCount()
{
    return g_objectCount;
}
