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

// An intrusive list of instances through one of their links; adding puts
// the instance at the front, after unlinking it from wherever it was. The
// link is known when compiled, so that each step reaches it at a fixed
// offset.
template <CollisionListLink CInstance::*link>
struct LinkedInstances {
    CInstance* head = nullptr;

    void Unlink(CInstance* instance)
    {
        CollisionListLink& l = instance->*link;
        if (l.list != this) return;
        if (l.prev != nullptr) (l.prev->*link).next = l.next;
        else head = l.next;
        if (l.next != nullptr) (l.next->*link).prev = l.prev;
        l = CollisionListLink{};
    }
    void PushFront(CInstance* instance)
    {
        Unlink(instance);
        CollisionListLink& l = instance->*link;
        l.next = head;
        l.prev = nullptr;
        l.list = this;
        if (head != nullptr) (head->*link).prev = instance;
        head = instance;
    }
    // Unlink of the head, where the list is known to hold one: it has no
    // instance before it.
    void PopFront()
    {
        CInstance* instance = head;
        CollisionListLink& l = instance->*link;
        head = l.next;
        if (l.next != nullptr) (l.next->*link).prev = nullptr;
        l = CollisionListLink{};
    }
    void Empty()
    {
        while (head != nullptr) Unlink(head);
    }
};

// The instances whose boxes moved since the index last learned them, and
// those whose collisions the next pass asks again.
extern LinkedInstances<&CInstance::m_MovedLink> g_MovedList;
extern LinkedInstances<&CInstance::m_UpdateLink> g_UpdateList;

// Each index made gets a new generation; an instance holds an entry only in
// the index of the generation it records. So deleting an index needs no walk
// over its entries, whose instances may already be gone.
extern uint32_t g_treeGeneration;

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
