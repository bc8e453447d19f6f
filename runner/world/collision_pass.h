#pragma once
// The collision event pass of the frame, with the collision index
// (runner/objects/collision_tree.h) and without it (the candidate grids of
// runner/objects/collision_grid.h): every colliding pair runs its Collision
// events with the solid rules around them.

#include <cstdint>

class CInstance;

// A colliding pair found by the pass with the index, before its events run.
struct CollisionPassPair {
    CInstance* self;
    CInstance* other;
};

// The state of the game's collision pass: the number of passes that used
// the index (an instance records the pass that last asked for it), and the
// pairs of the pass gathered before their events run, kept for the next
// pass.
struct CollisionPassState {
    int32_t pass = 0;
    CollisionPassPair* pairs = nullptr;
    int32_t pairCount = 0;
    int32_t pairCapacity = 0;

    // Frees the pairs and counts the passes from 0 again.
    void Reset();
};
// Hidden: only the program itself names it, so its code reaches it at a
// fixed distance instead of through the table of exported addresses.
extern CollisionPassState g_CollisionPassState __attribute__((visibility("hidden")));

// Passes of HandleCollision that used the tree.
inline constexpr int32_t& g_CollisionPass = g_CollisionPassState.pass;

// The collision event pass of the frame.
void HandleCollision();
// What a colliding pair does in that pass: the solid rules around the
// Collision events of both instances.
void HandleCollision_ProcessPair(CInstance* self, CInstance* other);
