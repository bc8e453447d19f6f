/*
 * Finds the current room's active and deactivated lists through the hooks in g_ObjectHooks, afresh
 * on each call; with no room or no hook set, reads give null or 0 and an insert does nothing.
 */
#include "runner/objects/room_lists.h"

#include "runner/objects/current_room.h"
#include "runner/objects/instance.h"
#include "runner/objects/instance_list.h"
#include "runner/objects/object_hooks.h"

namespace {

// The current room's list, null while no room is current.
CInstanceList* Active()
{
    // Read once, so that the null test and the hook call see the same room.
    CRoom* room = CurrentRoom;
    return room != nullptr && g_ObjectHooks.activeList != nullptr ? g_ObjectHooks.activeList(room) : nullptr;
}

CInstanceList* Deactivated()
{
    CRoom* room = CurrentRoom;
    return room != nullptr && g_ObjectHooks.deactivatedList != nullptr ? g_ObjectHooks.deactivatedList(room)
                                                                       : nullptr;
}

} // namespace

CInstance* Room_FirstActive()
{
    const CInstanceList* list = Active();
    return list != nullptr ? list->m_pFirst : nullptr;
}

CInstance* Room_FirstDeactivated()
{
    const CInstanceList* list = Deactivated();
    return list != nullptr ? list->m_pFirst : nullptr;
}

// 0 means either an empty list or no list at all; callers can't tell which.
int32_t Room_ActiveCount()
{
    const CInstanceList* list = Active();
    return list != nullptr ? list->m_count : 0;
}

void RoomList_Insert(CInstance* instance)
{
    // Without a list the instance stays unlinked, and the caller gets no sign of it.
    if (CInstanceList* list = Active()) list->InsertSorted(instance);
}
