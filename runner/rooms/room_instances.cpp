/*
 * Both public calls funnel into one helper, which gives the new instance a fresh id and returns it
 * already known to the active list, the id lookup and the collision tree.
 */
#include "runner/rooms/room_instances.h"

#include "runner/core/collision_tree.h"
#include "runner/core/instance.h"
#include "runner/core/instance_list.h"

// interim: replaced by the room subsystem's instance creation.

namespace {

CInstance* Create(float x, float y, int32_t objectIndex, const float* depth)
{
    auto* instance = new CInstance(x, y, Instance_TakeNewId(), objectIndex, true);
    // Set before InsertSorted, which places the instance by this value; without a pointer the
    // constructor's depth stands.
    if (depth != nullptr) instance->m_Depth = *depth;
    g_RoomActiveList.InsertSorted(instance);
    Instance_AddId(instance->m_ID, instance);
    CollisionTree_AddInstance(instance);
    return instance;
}

} // namespace

CInstance* Room_CreateInstance(float x, float y, int32_t objectIndex) { return Create(x, y, objectIndex, nullptr); }

CInstance* Room_CreateInstanceDepth(float x, float y, float depth, int32_t objectIndex)
{
    return Create(x, y, objectIndex, &depth);
}
