#pragma once
// A current room for tests that place instances by hand: an empty room state
// made current the way a loaded saved game installs its rooms
// (RoomStates_Replace). The runner owns it, so the reset between tests frees
// it with its instances; no test frees it itself.

#include <memory>
#include <utility>
#include <vector>

#include "runner/session/room_states.h"
#include "runner/objects/current_room.h"
#include "runner/world/room.h"

inline CRoom* EnterTestRoom()
{
    std::vector<std::unique_ptr<CRoom>> states;
    states.push_back(std::make_unique<CRoom>());
    RoomStates_Replace(std::move(states), 0);
    return CurrentRoom;
}
