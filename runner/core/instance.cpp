#include "runner/core/instance.h"

#include "runner/foundation/hash_map.h"
#include "runner/foundation/memory_manager.h"

// interim: replaced by the instances subsystem and the object definitions.

CInstanceList g_RoomActiveList;
CInstance** g_ObjectChangeList = nullptr;
int32_t g_ObjectChangeCount = 0;
CInstance** g_ActivationChangeList = nullptr;
int32_t g_ActivationChangeCount = 0;

namespace {

CObject** g_objects = nullptr;
int32_t g_objectCount = 0;

// Instance id -> instance; grows by doubling, open addressing.
CInstance** g_idTable = nullptr;
int32_t g_idCapacity = 0;
int32_t g_idUsed = 0;

template <typename T>
void Append(T** array, int32_t* count, int32_t* capacity, T item)
{
    if (*count == *capacity) {
        *capacity = *capacity == 0 ? 8 : *capacity * 2;
        *array = static_cast<T*>(MemoryManager::ReAlloc(*array, sizeof(T) * static_cast<uint64_t>(*capacity)));
    }
    (*array)[(*count)++] = item;
}

int32_t IdSlot(int32_t id)
{
    const uint32_t mask = static_cast<uint32_t>(g_idCapacity - 1);
    uint32_t at = (static_cast<uint32_t>(id) * 2654435761u) & mask;
    while (g_idTable[at] != nullptr && g_idTable[at]->i_id != id) at = (at + 1) & mask;
    return static_cast<int32_t>(at);
}

void IdInsert(CInstance* instance)
{
    if ((g_idUsed + 1) * 2 > g_idCapacity) {
        CInstance** old = g_idTable;
        const int32_t oldCapacity = g_idCapacity;
        g_idCapacity = g_idCapacity == 0 ? 64 : g_idCapacity * 2;
        g_idTable = static_cast<CInstance**>(
            MemoryManager::AllocCleared(sizeof(CInstance*) * static_cast<uint64_t>(g_idCapacity), true));
        for (int32_t i = 0; i < oldCapacity; ++i)
            if (old[i] != nullptr) g_idTable[IdSlot(old[i]->i_id)] = old[i];
        MemoryManager::Free(old);
    }
    g_idTable[IdSlot(instance->i_id)] = instance;
    ++g_idUsed;
}

void IdRemove(const CInstance* instance)
{
    if (g_idCapacity == 0) return;
    int32_t at = IdSlot(instance->i_id);
    if (g_idTable[at] != instance) return;
    g_idTable[at] = nullptr;
    --g_idUsed;
    // Re-enter the cluster that followed, so that lookups still reach it.
    const int32_t mask = g_idCapacity - 1;
    for (at = (at + 1) & mask; g_idTable[at] != nullptr; at = (at + 1) & mask) {
        CInstance* moved = g_idTable[at];
        g_idTable[at] = nullptr;
        g_idTable[IdSlot(moved->i_id)] = moved;
    }
}

void RemoveFrom(CInstance** array, int32_t* count, const CInstance* instance)
{
    int32_t kept = 0;
    for (int32_t i = 0; i < *count; ++i)
        if (array[i] != instance) array[kept++] = array[i];
    *count = kept;
}

} // namespace

CInstance::CInstance(int32_t id, int32_t objectIndex) : ZVObjectBase(0, VALUE_UNSET), i_id(id), i_objectIndex(objectIndex)
{
    m_kind = OBJECT_KIND_INSTANCE;
    m_className = "instance";
    if (id >= kInstanceIdFirst) IdInsert(this);
}

CInstance::~CInstance()
{
    if (i_id >= kInstanceIdFirst) IdRemove(this);
    for (int32_t i = 0; i < g_objectCount; ++i)
        if (g_objects[i] != nullptr) RemoveFrom(g_objects[i]->m_instances, &g_objects[i]->m_instanceCount, this);
    RemoveFrom(g_ObjectChangeList, &g_ObjectChangeCount, this);
    RemoveFrom(g_ActivationChangeList, &g_ActivationChangeCount, this);
    CInstanceList& room = g_RoomActiveList;
    for (CInstance* at = room.head; at != nullptr; at = at->m_pNext) {
        if (at != this) continue;
        (m_pPrev != nullptr ? m_pPrev->m_pNext : room.head) = m_pNext;
        (m_pNext != nullptr ? m_pNext->m_pPrev : room.tail) = m_pPrev;
        --room.count;
        break;
    }
}

CObject* Object_Lookup(int32_t index)
{
    return index >= 0 && index < g_objectCount ? g_objects[index] : nullptr;
}

CInstance* Instance_FindById(int32_t id)
{
    if (id < 0 || g_idCapacity == 0) return nullptr;
    return g_idTable[IdSlot(id)];
}

CObject* Object_Add(int32_t index)
{
    if (index < 0) return nullptr;
    if (index >= g_objectCount) {
        g_objects = static_cast<CObject**>(
            MemoryManager::ReAlloc(g_objects, sizeof(CObject*) * static_cast<uint64_t>(index + 1)));
        g_objectCount = index + 1;
    }
    if (g_objects[index] == nullptr) g_objects[index] = new CObject();
    return g_objects[index];
}

void Object_AddInstance(CObject* object, CInstance* instance)
{
    Append(&object->m_instances, &object->m_instanceCount, &object->m_instanceCapacity, instance);
}

void InstanceList_Append(CInstanceList* list, CInstance* instance)
{
    instance->m_pPrev = list->tail;
    instance->m_pNext = nullptr;
    (list->tail != nullptr ? list->tail->m_pNext : list->head) = instance;
    list->tail = instance;
    ++list->count;
}

void InstanceChange_Add(CInstance*** list, int32_t* count, CInstance* instance)
{
    int32_t capacity = *count;  // grown on every append past a power of two
    if (capacity > 0 && (capacity & (capacity - 1)) == 0) {
        *list = static_cast<CInstance**>(
            MemoryManager::ReAlloc(*list, sizeof(CInstance*) * static_cast<uint64_t>(capacity * 2)));
    } else if (capacity == 0) {
        *list = static_cast<CInstance**>(MemoryManager::ReAlloc(*list, sizeof(CInstance*)));
    }
    (*list)[(*count)++] = instance;
}

void Object_FreeAll()
{
    for (int32_t i = 0; i < g_objectCount; ++i) {
        if (g_objects[i] == nullptr) continue;
        MemoryManager::Free(g_objects[i]->m_instances);
        delete g_objects[i];
    }
    MemoryManager::Free(g_objects);
    g_objects = nullptr;
    g_objectCount = 0;
    MemoryManager::Free(g_ObjectChangeList);
    MemoryManager::Free(g_ActivationChangeList);
    g_ObjectChangeList = g_ActivationChangeList = nullptr;
    g_ObjectChangeCount = g_ActivationChangeCount = 0;
    g_RoomActiveList = CInstanceList{};
}
