/*
 * Both sizes are read from CurrentRoom at each call, so nothing here is cached.
 */
#include "runner/rooms/current_room.h"

#include "runner/rooms/room.h"

int32_t Room_CurrentWidth()
{
    return CurrentRoom != nullptr ? CurrentRoom->m_width : 640;
}

int32_t Room_CurrentHeight()
{
    return CurrentRoom != nullptr ? CurrentRoom->m_height : 480;
}

