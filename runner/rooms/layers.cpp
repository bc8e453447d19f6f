#include "runner/rooms/layers.h"

// interim: replaced by the layers of the room subsystem (`CLayer`,
// `Layer_Destroy`).
void Layer_RoomStart(CRoom*) {}
void Layer_AddInstance(CRoom*, CInstance*) {}
void Layer_RoomEnd(CRoom*) {}
