#include "runner/rooms/room_lists.h"

#include <initializer_list>
#include <utility>

#include "runner/core/instance.h"
#include "runner/core/instance_list.h"
#include "runner/rooms/room.h"

namespace {

// interim: the deactivated list of the current room, until the room keeps it.
CInstanceList g_deactivated;

// Moves a whole list (the instances keep their links).
void Move(CInstanceList& to, CInstanceList& from)
{
    to = from;
    from = CInstanceList{};
}

void Remove(CInstanceList& list, CInstance* instance)
{
    for (CInstance* i = list.m_pFirst; i != nullptr; i = i->m_pNext) {
        if (i != instance) continue;
        if (i->m_pPrev != nullptr) i->m_pPrev->m_pNext = i->m_pNext;
        else list.m_pFirst = i->m_pNext;
        if (i->m_pNext != nullptr) i->m_pNext->m_pPrev = i->m_pPrev;
        else list.m_pLast = i->m_pPrev;
        i->m_pNext = i->m_pPrev = nullptr;
        --list.m_count;
        return;
    }
}

} // namespace

CInstanceList& RoomList_Active() { return g_RoomActiveList; }

CInstanceList& RoomList_Deactivated() { return g_deactivated; }

void RoomList_Insert(CInstance* instance) { g_RoomActiveList.InsertSorted(instance); }

void RoomList_Unlink(CInstance* instance)
{
    g_RoomActiveList.Remove(instance);
    Remove(g_deactivated, instance);
}

void RoomList_Stash(CRoom* room)
{
    Move(room->m_active, g_RoomActiveList);
    Move(room->m_deactivated, g_deactivated);
}

void RoomList_Restore(CRoom* room)
{
    Move(g_RoomActiveList, room->m_active);
    Move(g_deactivated, room->m_deactivated);
}
