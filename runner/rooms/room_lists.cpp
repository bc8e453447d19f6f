#include "runner/rooms/room_lists.h"

#include <initializer_list>
#include <utility>

#include "runner/core/instance.h"
#include "runner/core/instance_list.h"
#include "runner/rooms/room.h"

namespace {

// Moves a whole list (the instances keep their links and learn their new
// list).
void Move(CInstanceList& to, CInstanceList& from)
{
    to = from;
    from = CInstanceList{};
    for (CInstance* i = to.m_pFirst; i != nullptr; i = i->m_pNext) i->m_pRoomList = &to;
}

} // namespace

CInstanceList& RoomList_Active() { return g_RoomActiveList; }

CInstanceList& RoomList_Deactivated() { return g_RoomDeactiveList; }

void RoomList_Insert(CInstance* instance) { g_RoomActiveList.InsertSorted(instance); }

void RoomList_Unlink(CInstance* instance)
{
    if (instance->m_pRoomList != nullptr) instance->m_pRoomList->Remove(instance);
}

void RoomList_Stash(CRoom* room)
{
    Move(room->m_active, g_RoomActiveList);
    Move(room->m_deactivated, g_RoomDeactiveList);
}

void RoomList_Restore(CRoom* room)
{
    Move(g_RoomActiveList, room->m_active);
    Move(g_RoomDeactiveList, room->m_deactivated);
}
