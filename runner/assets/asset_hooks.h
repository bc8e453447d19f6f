#pragma once
// What sprites and skeleton sprites ask of instances and rooms, which lie
// above them: marking the instances that show a sprite when the sprite
// changes, an instance's skeleton state, the events a pose runs, and the
// room speed that maps skeleton frames to time. The world installs the
// answers with the runner's other hooks (World_InstallHooks); until it has,
// no instance has a skeleton state, a pose runs no event and the speed is
// 30 frames a second.

#include <cstdint>

class CInstance;
class CSkeletonInstance;

struct AssetHooks {
    // The sprite's frames, size or mask changed: the instances showing it
    // take their bounding boxes again.
    void (*spriteChanged)(int32_t sprite) = nullptr;
    // The instance's skeleton state, made from its sprite when it has none
    // yet; null when its sprite is no skeleton sprite.
    CSkeletonInstance* (*instanceSkeleton)(CInstance* instance) = nullptr;
    // The skeleton state the instance holds now (none is made).
    CSkeletonInstance* (*heldSkeleton)(const CInstance* instance) = nullptr;
    // Performs the instance's other event of that number (Animation Update,
    // animation events) when events may run now.
    void (*skeletonEvent)(CInstance* instance, int32_t otherEvent) = nullptr;
    // Frames a second: the room speed (the game speed in new-format data).
    double (*frameRate)() = nullptr;
};
extern AssetHooks g_AssetHooks;

inline void Sprite_Changed(int32_t sprite)
{
    if (g_AssetHooks.spriteChanged != nullptr) g_AssetHooks.spriteChanged(sprite);
}
