#pragma once
// The room states of room switching as saved games see them: one slot per
// room index, holding a kept persistent room or the current room.

#include <cstdint>
#include <memory>
#include <vector>

class CRoom;

// The number of room-state slots and the state in a slot (null when empty
// or outside the slots).
int32_t RoomStates_Count();
CRoom* RoomStates_Get(int32_t index);

// What a load does to the rooms: every room state is freed (the current
// room's instances deleted without events, a kept room's freed as rooms are),
// the id map emptied, and the given states take their place; the state at
// currentIndex (which must exist) becomes the current room, and its
// instances join their objects, the id map and their layers. The instances
// of the other states stay inside them until their room is entered.
void RoomStates_Replace(std::vector<std::unique_ptr<CRoom>> states, int32_t currentIndex);

// The unload of a game: every room state is freed with its instances (the
// current room is one), the carried instances and the room-code
// instance are deleted, and no room is current. No game code runs: no Clean
// Up, Room End or Game End (play that ended normally has had them).
void RoomStates_FreeAll();
