#pragma once
// The collision event pass of the frame, with the collision index
// (runner/objects/collision_tree.h) and without it (the candidate grids of
// runner/objects/collision_grid.h): every colliding pair runs its Collision
// events with the solid rules around them.

#include <cstdint>

class CInstance;

// Passes of HandleCollision that used the tree.
extern int32_t g_CollisionPass;

// The collision event pass of the frame.
void HandleCollision();
// What a colliding pair does in that pass: the solid rules around the
// Collision events of both instances.
void HandleCollision_ProcessPair(CInstance* self, CInstance* other);
