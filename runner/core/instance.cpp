/*
 * Builds and tears down instances and keeps them findable by id and through their objects'
 * instance lists. The constructor joins the object lists when asked and registers with the
 * collector's table, but leaves the id map to a separate Instance_AddId call. The destructor takes
 * the instance out of its object's list, the room's active list, both change lists and the id map.
 */
#include "runner/core/instance.h"

#include <memory>

#include "runner/core/instance_list.h"
#include "runner/foundation/hash_map.h"
#include "runner/interpreter/variable_names.h"

// interim: replaced by the instances subsystem.

namespace {

// Built on the first call, so it is ready even for a caller that runs during static
// initialisation.
CHash<CInstance>& IdMap()
{
    static CHash<CInstance> map(64);
    return map;
}

} // namespace

CInstance::CInstance(float x, float y, int32_t id, int32_t objectIndex, bool addToLists)
    : ZVObjectBase(Variable_InstanceNameCount(), VALUE_UNSET)
{
    SetObjectIndex(objectIndex, addToLists);
    m_x = m_xStart = m_xPrevious = x;
    m_y = m_yStart = m_yPrevious = y;
    m_id = id;
    for (int32_t& alarm : m_alarms) alarm = -1;
    m_tableSlot = GC_RegisterObject(this);
    m_kind = OBJECT_KIND_INSTANCE;
}

CInstance::~CInstance()
{
    if (m_pObject != nullptr) m_pObject->m_instances.Remove(this);
    g_RoomActiveList.Remove(this);
    g_ObjectChangeList.Remove(this);
    g_ActivationChangeList.Remove(this);
    // Another instance may be registered under this id by now; its entry must stay.
    if (Instance_FindById(m_id) == this) Instance_RemoveId(m_id);
}

void CInstance::SetObjectIndex(int32_t objectIndex, bool addToLists)
{
    if (m_pObject != nullptr) m_pObject->m_instances.Remove(this);
    // A negative index falls back to object 0: -1 is stored and looked up as 0.
    m_objectIndex = objectIndex < 0 ? 0 : objectIndex;
    m_pObject = Object_Lookup(m_objectIndex);
    if (addToLists && m_pObject != nullptr) {
        // The instance stands in the lists of its object and every ancestor.
        // Bounded: a damaged parent chain cannot loop forever.
        int32_t steps = 0;
        for (CObject* object = m_pObject; object != nullptr && steps < 10000;
             object = Object_Lookup(object->m_parentIndex), ++steps)
            object->m_instances.Add(this);
    }
}

CInstance* Instance_FindById(int32_t id)
{
    if (id < 0) return nullptr;
    return IdMap().Find(id);
}

void Instance_AddId(int32_t id, CInstance* instance)
{
    IdMap().Insert(id, instance);
}

bool Instance_RemoveId(int32_t id)
{
    return IdMap().Delete(id);
}

void InstanceIdMap_Forget()
{
    IdMap().Clear();
}
