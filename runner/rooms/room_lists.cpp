/*
 * Reads the heads and the count of the current room's instance lists and inserts into its active
 * one, treating a missing room as empty lists.
 */
#include "runner/rooms/room_lists.h"

#include "runner/core/instance.h"
#include "runner/core/instance_list.h"
#include "runner/rooms/current_room.h"
#include "runner/rooms/room.h"

CInstance* Room_FirstActive() { return CurrentRoom != nullptr ? CurrentRoom->m_active.m_pFirst : nullptr; }

CInstance* Room_FirstDeactivated() { return CurrentRoom != nullptr ? CurrentRoom->m_deactivated.m_pFirst : nullptr; }

int32_t Room_ActiveCount() { return CurrentRoom != nullptr ? CurrentRoom->m_active.m_count : 0; }

void RoomList_Insert(CInstance* instance)
{
    // Without a current room the instance stays unlinked.
    if (CurrentRoom != nullptr) CurrentRoom->m_active.InsertSorted(instance);
}
