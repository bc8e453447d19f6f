#include "runner/objects/room_lists.h"

#include "runner/objects/instance.h"
#include "runner/objects/instance_list.h"
#include "runner/objects/current_room.h"
#include "runner/world/room.h"

CInstance* Room_FirstActive() { return CurrentRoom != nullptr ? CurrentRoom->m_active.m_pFirst : nullptr; }

CInstance* Room_FirstDeactivated() { return CurrentRoom != nullptr ? CurrentRoom->m_deactivated.m_pFirst : nullptr; }

int32_t Room_ActiveCount() { return CurrentRoom != nullptr ? CurrentRoom->m_active.m_count : 0; }

void RoomList_Insert(CInstance* instance)
{
    if (CurrentRoom != nullptr) CurrentRoom->m_active.InsertSorted(instance);
}
