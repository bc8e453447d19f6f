#pragma once
// The collision index: one R-tree over the integer bounding boxes of the
// current room's instances, in use when the game options ask for it or the
// data is of the new format. Moving an instance only marks it; boxes are
// brought up to date in the collision pass or before a query. The collision
// event pass of the frame is the world's (runner/world/collision_pass.h).

#include <cstdint>

#include "runner/objects/rtree.h"

class CInstance;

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

// The tree of the current room, or none.
extern CCollisionTree* g_CollisionTree;

inline bool CollisionTreeLink::Tracks(const void* tree) { return tree == g_CollisionTree; }
// The maintenance operations; each returns at once when the index is off.
void CollisionTree_MarkMoved(CInstance* instance);
void CollisionTree_MarkForUpdate(CInstance* instance);
void CollisionTree_AddInstance(CInstance* instance);
// previousBox: left, top, right, bottom as they were when last inserted.
void CollisionTree_UpdateInstance(CInstance* instance, const int32_t previousBox[4]);
void CollisionTree_RemoveInstance(CInstance* instance);
void CollisionTree_ProcessMoved();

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
