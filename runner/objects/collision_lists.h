#pragma once
// What the collision index shares with the collision pass of the frame
// (runner/world/collision_pass.h), inline because the pass runs it for every
// instance it visits: the lists of moved instances and of instances to ask
// again, the generation test of an instance's entry and the box the index
// files an instance under.

#include <algorithm>
#include <cstdint>

#include "runner/objects/collision_tree.h"
#include "runner/objects/instance.h"

namespace collision_index {

// The instances whose boxes moved since the index last learned them, and
// those whose collisions the next pass asks again (members of the index's
// record, CollisionIndexState).
inline constexpr auto& g_MovedList = g_CollisionIndex.moved;
inline constexpr auto& g_UpdateList = g_CollisionIndex.update;

// The generation of the index now in use.
inline constexpr uint32_t& g_treeGeneration = g_CollisionIndex.generation;

inline bool HasEntry(const CInstance* instance)
{
    return g_CollisionTree != nullptr && instance->m_CollisionTreeGeneration == g_treeGeneration;
}

inline CCollisionTree::Rect BoxOf(const int32_t box[4])
{
    return CCollisionTree::Rect{std::min(box[0], box[2]), std::min(box[1], box[3]), std::max(box[0], box[2]),
                                std::max(box[1], box[3])};
}

inline CCollisionTree::Rect BoxOf(const CInstance* instance)
{
    const int32_t box[4] = {instance->m_BBoxLeft, instance->m_BBoxTop, instance->m_BBoxRight,
                            instance->m_BBoxBottom};
    return BoxOf(box);
}

} // namespace collision_index
