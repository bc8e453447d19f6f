#pragma once
// The few calls through which the room code reaches the room's instance
// lists. The current room's active list is the runner-wide one; a room that
// is not current keeps its instances in its own lists.
//
// interim: replaced by the instance lists and commands, which keep both lists
// in the room itself (`CRoom::DeleteInactiveInstances`).

class CInstance;
class CRoom;
struct CInstanceList;

CInstanceList& RoomList_Active();
CInstanceList& RoomList_Deactivated();
// Inserts into the current room's active list by depth.
void RoomList_Insert(CInstance* instance);
// Takes the instance out of both lists of the current room.
void RoomList_Unlink(CInstance* instance);
// Moves the current lists into the room (it stops being current) and back.
void RoomList_Stash(CRoom* room);
void RoomList_Restore(CRoom* room);
