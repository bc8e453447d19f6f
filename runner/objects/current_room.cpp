/*
 * Asks the hooks for the running room's size; a missing hook gives the 640 or 480 default just as
 * a missing room does.
 */
#include "runner/objects/current_room.h"

#include "runner/objects/object_hooks.h"

CurrentRoomState g_CurrentRoom;

int32_t Room_CurrentWidth()
{
    const CRoom* room = CurrentRoom;
    return room != nullptr && g_ObjectHooks.roomWidth != nullptr ? g_ObjectHooks.roomWidth(room) : 640;
}

int32_t Room_CurrentHeight()
{
    const CRoom* room = CurrentRoom;
    return room != nullptr && g_ObjectHooks.roomHeight != nullptr ? g_ObjectHooks.roomHeight(room) : 480;
}

