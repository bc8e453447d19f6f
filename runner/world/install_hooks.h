#pragma once
// The world's answers to what the layers below it ask through their hook
// records: the graphics layer (whether the camera in force is a perspective
// one), the sprites (the instances that show a changed sprite, their
// skeleton states, the events a pose runs, the room speed) and the object
// model (a room's size and instance lists, an instance's teardown).

#include <cstdint>

// Puts the world's answers in force. Idempotent; called with the runner's
// other hooks (Runner_InstallHooks).
void World_InstallHooks();

// Every instance (active or deactivated) that shows the sprite takes its
// bounding box again and is marked moved in the collision index.
void Sprite_MarkInstancesDirty(int32_t index);
