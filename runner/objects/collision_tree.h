#pragma once
// The collision index: one R-tree over the integer bounding boxes of the
// current room's instances, in use when the game options ask for it or the
// data is of the new format. Moving an instance only marks it; boxes are
// brought up to date in the collision pass or before a query. Where nothing
// of the game can ask the index (no Collision event, no builtin that asks
// it), the pass brings the boxes up to date and the entries wait until
// something does ask. The collision event pass of the frame is the world's
// (runner/world/collision_pass.h).

#include <cstdint>

#include "runner/objects/instance.h"
#include "runner/objects/rtree.h"

// Each instance keeps the leaf of the room's index that holds its entry, so
// that moving or removing it climbs from there instead of searching. Other
// trees of instances (a test's reference) search.
struct CollisionTreeLink {
    static constexpr bool kLinked = true;
    static inline bool Tracks(const void* tree);
    static void* Leaf(CInstance* instance);
    static void SetLeaf(CInstance* instance, void* leaf);
};

using CCollisionTree = RTree<CInstance*, int, float, 6, 2, CollisionTreeLink>;

// The switch: the index is in use when the game options set their collision
// index bit or the data is of the new format.
bool CollisionIndex_InUse();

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

} // namespace collision_index

// The collision index of the game: the tree of the current room, the lists
// of instances it has still to learn of, and the generation of the tree.
// The lists name the game's instances, which leave them as they go, so the
// reset finds them empty after the game's instances are gone.
struct CollisionIndexState {
    // The tree of the current room, or none.
    CCollisionTree* tree = nullptr;
    // The instances whose boxes moved since the index last learned them,
    // and those whose collisions the next pass asks again.
    collision_index::LinkedInstances<&CInstance::m_MovedLink> moved;
    collision_index::LinkedInstances<&CInstance::m_UpdateLink> update;
    // Each index made gets a new generation; an instance holds an entry only
    // in the index of the generation it records. So deleting an index needs
    // no walk over its entries, whose instances may already be gone.
    uint32_t generation = 1;
    // The game's code names a builtin that asks the index, or the game runs
    // compiled code: every pass brings the entries up to date as well, so
    // that such a builtin finds the index its frames have made.
    bool codeAsks = false;
    // Some instances' entries (m_bIndexBoxStale) keep an older box than
    // their instance's: a pass with no one to ask brought only the boxes up
    // to date.
    bool staleEntries = false;

    // Deletes the tree and empties the lists (CollisionTree_Delete), and
    // starts the generations again; the game's code asks nothing.
    void Reset();
};
// Hidden: only the program itself names it, so its code reaches it at a
// fixed distance instead of through the table of exported addresses.
extern CollisionIndexState g_CollisionIndex __attribute__((visibility("hidden")));

inline constexpr CCollisionTree*& g_CollisionTree = g_CollisionIndex.tree;

inline bool CollisionTreeLink::Tracks(const void* tree) { return tree == g_CollisionTree; }
// The maintenance operations; each returns at once when the index is off.
void CollisionTree_MarkMoved(CInstance* instance);
void CollisionTree_MarkForUpdate(CInstance* instance);
void CollisionTree_AddInstance(CInstance* instance);
// The index's entry of the instance takes its new box (an entry is found
// through the leaf the instance records, not by its old box).
void CollisionTree_UpdateInstance(CInstance* instance);
void CollisionTree_RemoveInstance(CInstance* instance);
// Brings the boxes of the moved list up to date and the index with them;
// entries left waiting by CollisionTree_SettleMovedBoxes learn their boxes
// first, in the room's order (an instance moved since then waits for its
// place on the list).
void CollisionTree_ProcessMoved();
// The pass of a frame in which nothing can ask the index: the boxes of the
// moved list are brought up to date as CollisionTree_ProcessMoved brings
// them, the list emptied, and the instances' entries marked as waiting.
void CollisionTree_SettleMovedBoxes();
// The waiting entries learn their boxes (the first step of
// CollisionTree_ProcessMoved), for a reader of the tree's shape before its
// query brings the moved list up to date.
void CollisionTree_CatchUpStaleEntries();
inline void CollisionTree_CatchUp()
{
    if (g_CollisionIndex.staleEntries) [[unlikely]] CollisionTree_CatchUpStaleEntries();
}
// The loader's note of a builtin the game's code names (or of compiled
// code): from then on every pass keeps the entries up to date.
inline void CollisionIndex_NoteAskingCode() { g_CollisionIndex.codeAsks = true; }

// These two do not read the switch: room start rebuilds, room end resets.
void CollisionTree_Rebuild();
void CollisionTree_Reset();
// Deletes the tree and empties the lists (the purge of many instances and
// the end of play).
void CollisionTree_Delete();

// The box the tree keeps for an instance's bounding box.
CCollisionTree::Rect CollisionTree_BoxOf(const CInstance* instance);

// Brings the moved boxes up to date and calls visit(instance, context) for
// every entry whose box meets the rectangle; a false result stops.
// Returns the number of overlapping entries met. Needs the tree.
int CollisionTree_QueryRect(const CCollisionTree::Rect& box, CCollisionTree::Callback visit, void* context);
// The segment search: calls visit for every entry that passes the segment
// pretest; returns their number.
int CollisionTree_SearchSegment(int32_t x1, int32_t y1, int32_t x2, int32_t y2, CCollisionTree::Callback visit,
                                void* context);

// Test access to the two lists' heads.
CInstance* CollisionTree_MovedHead();
CInstance* CollisionTree_UpdateHead();
