#include "runner/objects/current_room.h"

#include "runner/world/room.h"

int32_t Room_CurrentWidth()
{
    return CurrentRoom != nullptr ? CurrentRoom->m_width : 640;
}

int32_t Room_CurrentHeight()
{
    return CurrentRoom != nullptr ? CurrentRoom->m_height : 480;
}

