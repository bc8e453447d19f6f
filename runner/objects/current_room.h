#pragma once
// What the builtins read and count of the running room: its size and the
// instance-change counter by which the purge of destroyed instances decides
// to rebuild the collision index.

#include <cstdint>
#include <vector>

class CInstance;
class CRoom;

// The running room and its index (none / -1 between games).
struct CurrentRoomState {
    // Owned by the room table (or a test): a reset forgets it, never frees.
    CRoom* room = nullptr;
    int32_t index = -1;
    // The purge counter: raised by one for every instance destroyed, back to
    // 0 at every purge, which rebuilds the collision index past 250.
    int32_t instanceChangeCount = 0;
    // Set where an instance gets its destroyed mark other than by being
    // destroyed (a copy of a marked instance, a loaded game); with the
    // counter at 0 as well, no instance of the running room is marked.
    bool markedOtherwise = false;
    // The instances destroyed since the last purge, in the order they were
    // marked; an instance deleted meanwhile leaves a null entry. The record
    // is whole only while the marks it counted are all the counter counted.
    std::vector<CInstance*> destroyed;
    int32_t recordedMarks = 0;

    void Reset() { *this = CurrentRoomState{}; }
};
extern CurrentRoomState g_CurrentRoom;
inline CRoom*& CurrentRoom = g_CurrentRoom.room;
inline int32_t& CurrentRoomIndex = g_CurrentRoom.index;

// The running room's size; 640 x 480 when no room runs.
int32_t Room_CurrentWidth();
int32_t Room_CurrentHeight();

// Raised by one for every instance destroyed.
inline int32_t& Room_InstanceChangeCount = g_CurrentRoom.instanceChangeCount;
