#include "runner/objects/collision_tree.h"

#include <algorithm>
#include <vector>

#include "runner/objects/collision_grid.h"
#include "runner/objects/collision_lists.h"
#include "runner/gamefile/game_header.h"
#include "runner/gamefile/game_options.h"
#include "runner/objects/instance.h"
#include "runner/objects/instance_box.h"
#include "runner/objects/instance_list.h"
#include "runner/objects/objects.h"
#include "runner/gamefile/run_state.h"
#include "runner/assets/skeleton_sprite.h"
#include "runner/assets/sprite.h"

CollisionIndexState g_CollisionIndex;

void* CollisionTreeLink::Leaf(CInstance* instance) { return instance->m_CollisionTreeLeaf; }
void CollisionTreeLink::SetLeaf(CInstance* instance, void* leaf) { instance->m_CollisionTreeLeaf = leaf; }

bool CollisionIndex_InUse() { return g_Options.collisionIndex || g_GameHeader.newFormat; }

using namespace collision_index;

namespace {

bool CollisionsEnabled(const CInstance* instance)
{
    return instance->m_pObject != nullptr && (instance->m_pObject->m_Flags & OBJECT_COLLISIONS_ON) != 0;
}

void DeleteTree()
{
    if (g_CollisionTree == nullptr) return;
    delete g_CollisionTree;
    g_CollisionTree = nullptr;
    if (++g_treeGeneration == 0) g_treeGeneration = 1;
}

// Removes the instance's entry through the leaf it records; only an entry
// of the index now in use has a leaf that is still a node of it. The
// index's tree climbs from that leaf and reads no box, so whatever box the
// instance has now will do.
void RemoveEntry(CCollisionTree* tree, CInstance* instance)
{
    if (!HasEntry(instance)) return;
    tree->Remove(BoxOf(instance), instance);
    instance->m_CollisionTreeGeneration = 0;
    instance->m_CollisionTreeLeaf = nullptr;
}

void InsertEntry(CCollisionTree* tree, CInstance* instance)
{
    // A leaf recorded for an index since deleted names nothing.
    if (!HasEntry(instance)) instance->m_CollisionTreeLeaf = nullptr;
    tree->Insert(BoxOf(instance), instance);
    instance->m_CollisionTreeGeneration = g_treeGeneration;
    instance->m_bIndexBoxStale = false;
}

CCollisionTree* Tree()
{
    if (g_CollisionTree == nullptr) g_CollisionTree = new CCollisionTree();
    return g_CollisionTree;
}

} // namespace

CCollisionTree::Rect CollisionTree_BoxOf(const CInstance* instance) { return BoxOf(instance); }

void CollisionTree_MarkMoved(CInstance* instance)
{
    // The pass without the index keeps its candidate grids in step (told
    // even while the index is in use, so that no grid outlives a change).
    g_CollisionGrid.NoteInstance(instance);
    // Marked again before either list moved on (x, then y, then the angle
    // of one Step event): it heads both already.
    if (g_MovedList.head == instance && g_UpdateList.head == instance) return;
    if (!CollisionIndex_InUse()) return;
    g_MovedList.PushFront(instance);
    g_UpdateList.PushFront(instance);
}

void CollisionTree_MarkForUpdate(CInstance* instance)
{
    if (!CollisionIndex_InUse()) return;
    g_UpdateList.PushFront(instance);
}

void CollisionTree_AddInstance(CInstance* instance)
{
    if (!CollisionIndex_InUse()) return;
    Tree();
    instance->ComputeBoundingBox(true);
    CollisionTree_MarkForUpdate(instance);
}

namespace {

// The index learns the new box of an instance known to be neither marked
// nor deactivated.
[[gnu::always_inline]] inline void UpdateActiveInstance(CInstance* instance, bool inUse = CollisionIndex_InUse())
{
    if (!inUse || !CollisionsEnabled(instance)) return;
    CCollisionTree* tree = g_CollisionTree;
    if (tree == nullptr) [[unlikely]] tree = Tree();
    instance->m_bIndexBoxStale = false;
    // An entry that stays gets its new box in one step, the same tree a
    // removal and a reinsert would leave.
    if (instance->m_pRoomList != nullptr && HasEntry(instance) && tree->Move(instance, BoxOf(instance))) return;
    RemoveEntry(tree, instance);
    // Instances that only run code (layer, camera, room and extension code)
    // belong to no room list and stay out of the index; every room start
    // and load rebuilds it from the room's lists.
    if (instance->m_pRoomList != nullptr) InsertEntry(tree, instance);
}

} // namespace

void CollisionTree_UpdateInstance(CInstance* instance)
{
    if (instance->m_bMarked || instance->m_bDeactivated) return;
    UpdateActiveInstance(instance);
}

void CollisionTree_RemoveInstance(CInstance* instance)
{
    // An entry goes with its instance even when the index has meanwhile been
    // switched off, so that no entry outlives the instance it names.
    if (g_CollisionTree != nullptr) RemoveEntry(g_CollisionTree, instance);
    if (!CollisionIndex_InUse()) return;
    g_MovedList.Unlink(instance);
    g_UpdateList.Unlink(instance);
}

// In a large room the instances of the moved list and their leaves are
// mostly cache misses, and a step along the list cannot start before the
// instance before it has arrived. A walk therefore runs ahead of the work:
// each step it takes one instance further, whose lines it asked for the step
// before, and asks for the two lines of the instance it reaches (its list,
// box and leaf share one); the leaves, and their parents, are asked for a
// few instances ahead, once the lines with their addresses have arrived.
namespace {

constexpr int kLinesAhead = 8;
constexpr int kLeafAhead = 4;
constexpr int kParentAhead = 2;

// kTree: the index's nodes are worked on too (their lines are asked for).
template <bool kTree>
class MovedWalk {
public:
    // Called with the list's head, about to be worked on.
    void Step(CInstance* head)
    {
        if (m_at == m_end || m_ring[m_at & kMask] != head) Restart(head);
        if (!m_done) Extend();
        if constexpr (kTree) {
            if (m_at + kLeafAhead < m_end) PrefetchLeaf(m_ring[(m_at + kLeafAhead) & kMask]);
            if (m_at + kParentAhead < m_end) PrefetchParent(m_ring[(m_at + kParentAhead) & kMask]);
        }
        ++m_at;
    }

private:
    static constexpr int kSize = 16;
    static constexpr int kMask = kSize - 1;
    static_assert(kLinesAhead + 1 <= kSize, "the walk's instances fit the ring");

    // The walk starts again from the head: the list has changed in front of
    // it (nothing here changes it but the unlinking of the head), or it is
    // the first step.
    void Restart(CInstance* head)
    {
        m_at = m_end = 0;
        m_done = false;
        m_ring[m_end++ & kMask] = head;
        PrefetchLines(head);
        while (!m_done && m_end - m_at <= kLinesAhead) Extend();
    }
    void Extend()
    {
        CInstance* front = m_ring[(m_end - 1) & kMask]->m_MovedLink.next;
        if (front == nullptr) {
            m_done = true;
            return;
        }
        m_ring[m_end++ & kMask] = front;
        PrefetchLines(front);
    }
    static void PrefetchLines(const CInstance* instance)
    {
        __builtin_prefetch(&instance->m_pObject);
        __builtin_prefetch(&instance->m_MovedLink);
    }
    static void PrefetchLeaf(const CInstance* instance)
    {
        if (const char* leaf = static_cast<const char*>(instance->m_CollisionTreeLeaf))
            for (size_t line = 0; line < sizeof(CCollisionTree::Node); line += 64) __builtin_prefetch(leaf + line);
    }
    // The leaf's parent, whose box the move reads first and mostly changes;
    // only a leaf of the index now in use names a node that is still there.
    static void PrefetchParent(const CInstance* instance)
    {
        if (!HasEntry(instance)) return;
        const auto* leaf = static_cast<const CCollisionTree::Node*>(instance->m_CollisionTreeLeaf);
        if (leaf != nullptr && leaf->parent != nullptr) CCollisionTree::Prefetch(leaf->parent);
    }

    CInstance* m_ring[kSize];
    int64_t m_at = 0;   // the step: the instance expected at the head
    int64_t m_end = 0;  // one past the walk's front
    bool m_done = false;
};

} // namespace

namespace {

// Works through the moved list, front first: each active instance's box is
// brought up to date, and with kTree its entry; without, the entry is
// marked as waiting for the box.
template <bool kTree>
void WalkMoved()
{
    // The walk only reads ahead: each instance worked on is the list's
    // head, as it would be without it. No instance is freed in here, so an
    // instance the walk met stays one to read even once unlinked.
    MovedWalk<kTree> walk;
    // Nothing in here switches the index on or off.
    const bool inUse = CollisionIndex_InUse();
    while (CInstance* instance = g_MovedList.head) {
        walk.Step(instance);
        if (!instance->m_bMarked && !instance->m_bDeactivated) {
            // A skeleton's box comes from its pose. The sprite that says
            // whether the instance is one is looked up once, for the box too.
            CSkeletonInstance* skeleton = instance->m_pSkeleton;
            const CSprite* sprite = nullptr;
            if (skeleton == nullptr) {
                sprite = Sprite_Data(instance->m_SpriteIndex);
                if (sprite != nullptr && sprite->m_Kind == SPRITE_KIND_SKELETON)
                    skeleton = instance->GetSkeletonInstance();
            }
            if (skeleton != nullptr) {
                instance->PoseSkeletonBox(skeleton, false);
                // Before its first pose a skeleton has no box of its own yet.
                if (instance->m_bBBoxDirty) instance->ComputeBoundingBox(kTree);
                else if constexpr (kTree) CollisionTree_UpdateInstance(instance);
            } else {
                // InstanceBox_Update, with the index's part worked out here
                // for an instance already known to be active.
                InstanceBox_Set(instance, instance->m_MaskIndex >= 0 ? Sprite_Data(instance->m_MaskIndex) : sprite);
                if constexpr (kTree) UpdateActiveInstance(instance, inUse);
            }
            if constexpr (!kTree) {
                instance->m_bIndexBoxStale = true;
                g_CollisionIndex.staleEntries = true;
            }
        }
        // Nothing above changes the list in front of the instance; should a
        // skeleton's pose ever do so, the plain unlink keeps the list whole.
        if (g_MovedList.head == instance) [[likely]] g_MovedList.PopFront();
        else g_MovedList.Unlink(instance);
    }
}

} // namespace

void CollisionTree_CatchUpStaleEntries()
{
    g_CollisionIndex.staleEntries = false;
    const bool inUse = CollisionIndex_InUse();
    for (CInstance* i = Room_FirstActive(); i != nullptr; i = i->m_pNext) {
        if (!i->m_bIndexBoxStale) continue;
        i->m_bIndexBoxStale = false;
        // One moved again learns its box from the moved list; a destroyed
        // or deactivated one keeps its entry as the moved list would.
        if (i->m_MovedLink.list != nullptr || i->m_bMarked || i->m_bDeactivated) continue;
        UpdateActiveInstance(i, inUse);
    }
}

void CollisionTree_ProcessMoved()
{
    CollisionTree_CatchUp();
    WalkMoved<true>();
}

void CollisionTree_SettleMovedBoxes() { WalkMoved<false>(); }

void CollisionTree_Rebuild()
{
    DeleteTree();
    g_CollisionTree = new CCollisionTree();
    for (CInstance* i = Room_FirstActive(); i != nullptr; i = i->m_pNext) {
        if (i->m_bMarked || i->m_bDeactivated || !CollisionsEnabled(i)) continue;
        if (i->m_bBBoxDirty) i->ComputeBoundingBox(true);
        else InsertEntry(g_CollisionTree, i);
    }
}

void CollisionTree_Reset()
{
    CollisionTree_Delete();
    g_CollisionTree = new CCollisionTree();
}

void CollisionTree_Delete()
{
    DeleteTree();
    g_MovedList.Empty();
    g_UpdateList.Empty();
    // The entries went with the tree; a mark an instance keeps names none
    // (a new entry clears it).
    g_CollisionIndex.staleEntries = false;
}

void CollisionIndexState::Reset()
{
    CollisionTree_Delete();
    generation = 1;
    codeAsks = false;
}

int CollisionTree_QueryRect(const CCollisionTree::Rect& box, CCollisionTree::Callback visit, void* context)
{
    CollisionTree_ProcessMoved();
    if (g_CollisionTree == nullptr) return 0;
    int found = 0;
    g_CollisionTree->QueryInOrder(box, &found,
                                  [&](CInstance* instance) { return visit == nullptr || visit(instance, context); });
    return found;
}

int CollisionTree_SearchSegment(int32_t x1, int32_t y1, int32_t x2, int32_t y2, CCollisionTree::Callback visit,
                                void* context)
{
    CollisionTree_ProcessMoved();
    if (g_CollisionTree == nullptr) return 0;
    const bool fromFirst = x1 < x2;
    const float x = static_cast<float>(fromFirst ? x1 : x2), y = static_cast<float>(fromFirst ? y1 : y2);
    const float w = static_cast<float>(fromFirst ? x2 - x1 : x1 - x2);
    const float h = static_cast<float>(fromFirst ? y2 - y1 : y1 - y2);
    return g_CollisionTree->SearchSegment(x, y, w, h, [&](CInstance* instance) { visit(instance, context); });
}

CInstance* CollisionTree_MovedHead() { return g_MovedList.head; }
CInstance* CollisionTree_UpdateHead() { return g_UpdateList.head; }
