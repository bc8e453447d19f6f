#pragma once
// Making instances in the current room.
//
// interim: replaced by the room subsystem's instance creation (layers and
// physics bodies included); this makes the instance, links it into the
// room's active list by depth, enters its id and adds it to the collision
// index.

#include <cstdint>

class CInstance;

CInstance* Room_CreateInstance(float x, float y, int32_t objectIndex);
CInstance* Room_CreateInstanceDepth(float x, float y, float depth, int32_t objectIndex);
