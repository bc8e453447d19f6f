#pragma once
// How the runner inserts into the current room's instance lists. Every room
// keeps its own active and deactivated lists (CRoom::m_active,
// CRoom::m_deactivated); a room that is left keeps its instances where they
// are, so a room change moves no instance.

class CInstance;

// Inserts into the current room's active list by depth. While no room is
// current (an extension's init function at the start of play) the instance
// joins no room list: it is reached through its object and its id, and the
// game's unload deletes it.
void RoomList_Insert(CInstance* instance);
