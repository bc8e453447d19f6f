#include "runner/core/saved_game_rooms.h"

// interim: replaced by the run loop's run state and the room states.
SaveRunValues g_SaveRunValues;
std::vector<std::unique_ptr<SavedRoomState>> g_SavedRoomStates;

SavedInstance::SavedInstance(SavedInstance&& other) noexcept = default;

SavedInstance::~SavedInstance()
{
    for (RValue& value : variables) RValue_Release(&value);
}
