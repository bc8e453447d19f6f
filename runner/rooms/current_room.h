#pragma once
// What the builtins read and count of the running room: its size and the
// instance-change counter by which the purge of destroyed instances decides
// to rebuild the collision index.
//
// interim: replaced by the running room's record (its width and height) and
// the room subsystem's purge counter; until then they are set here (640 x
// 480 by default).

#include <cstdint>

extern int32_t Room_CurrentWidth;
extern int32_t Room_CurrentHeight;
// Raised by one for every instance destroyed.
extern int32_t Room_InstanceChangeCount;
