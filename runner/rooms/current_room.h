#pragma once
// What the builtins read and count of the running room: its size and the
// instance-change counter by which the purge of destroyed instances decides
// to rebuild the collision index.

#include <cstdint>

// The running room's size; 640 x 480 when no room runs.
int32_t Room_CurrentWidth();
int32_t Room_CurrentHeight();

// Raised by one for every instance destroyed.
// interim: replaced by the room subsystem's purge counter.
extern int32_t Room_InstanceChangeCount;
