#include "runner/rooms/current_room.h"

// interim: replaced by the running room's record and the purge counter.
int32_t Room_CurrentWidth = 640;
int32_t Room_CurrentHeight = 480;
int32_t Room_InstanceChangeCount = 0;
