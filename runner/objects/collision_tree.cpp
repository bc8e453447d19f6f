#include "runner/objects/collision_tree.h"

#include <algorithm>
#include <vector>

#include "runner/world/collision_grid.h"
#include "runner/world/events.h"
#include "runner/gamefile/game_header.h"
#include "runner/gamefile/game_options.h"
#include "runner/objects/instance.h"
#include "runner/objects/instance_box.h"
#include "runner/objects/instance_list.h"
#include "runner/objects/objects.h"
#include "runner/gamefile/run_state.h"
#include "runner/network/debugger_link.h"
#include "runner/assets/skeleton_sprite.h"
#include "runner/assets/sprite.h"

CCollisionTree* g_CollisionTree = nullptr;
int32_t g_CollisionPass = 0;

void* CollisionTreeLink::Leaf(CInstance* instance) { return instance->m_CollisionTreeLeaf; }
void CollisionTreeLink::SetLeaf(CInstance* instance, void* leaf) { instance->m_CollisionTreeLeaf = leaf; }

bool CollisionIndex_InUse() { return g_Options.collisionIndex || g_GameHeader.newFormat; }

namespace {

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
    void Empty()
    {
        while (head != nullptr) Unlink(head);
    }
};

LinkedInstances<&CInstance::m_MovedLink> g_MovedList;
LinkedInstances<&CInstance::m_UpdateLink> g_UpdateList;

struct InstancePair {
    CInstance* self;
    CInstance* other;
};
InstancePair* g_Pairs = nullptr;
int32_t g_PairCount = 0;
int32_t g_PairCapacity = 0;

void AddPair(CInstance* self, CInstance* other)
{
    if (g_PairCount == g_PairCapacity) {
        const int32_t capacity = 2 * std::max(g_PairCapacity, 32);
        g_Pairs = static_cast<InstancePair*>(
            MemoryManager::ReAlloc(g_Pairs, sizeof(InstancePair) * static_cast<uint64_t>(capacity)));
        g_PairCapacity = capacity;
    }
    g_Pairs[g_PairCount++] = InstancePair{self, other};
}

bool CollisionsEnabled(const CInstance* instance)
{
    return instance->m_pObject != nullptr && (instance->m_pObject->m_Flags & OBJECT_COLLISIONS_ON) != 0;
}

// Each index made gets a new generation; an instance holds an entry only in
// the index of the generation it records. So deleting an index needs no walk
// over its entries, whose instances may already be gone.
uint32_t g_treeGeneration = 1;

bool HasEntry(const CInstance* instance)
{
    return g_CollisionTree != nullptr && instance->m_CollisionTreeGeneration == g_treeGeneration;
}

void DeleteTree()
{
    if (g_CollisionTree == nullptr) return;
    delete g_CollisionTree;
    g_CollisionTree = nullptr;
    if (++g_treeGeneration == 0) g_treeGeneration = 1;
}

// Removes the instance's entry through the leaf it records; only an entry
// of the index now in use has a leaf that is still a node of it.
void RemoveEntry(CCollisionTree* tree, const CCollisionTree::Rect& box, CInstance* instance)
{
    if (!HasEntry(instance)) return;
    tree->Remove(box, instance);
    instance->m_CollisionTreeGeneration = 0;
    instance->m_CollisionTreeLeaf = nullptr;
}

CCollisionTree::Rect BoxOf(const int32_t box[4])
{
    return CCollisionTree::Rect{std::min(box[0], box[2]), std::min(box[1], box[3]), std::max(box[0], box[2]),
                                std::max(box[1], box[3])};
}

CCollisionTree::Rect BoxOf(const CInstance* instance)
{
    const int32_t box[4] = {instance->m_BBoxLeft, instance->m_BBoxTop, instance->m_BBoxRight,
                            instance->m_BBoxBottom};
    return BoxOf(box);
}

void InsertEntry(CCollisionTree* tree, CInstance* instance)
{
    // A leaf recorded for an index since deleted names nothing.
    if (!HasEntry(instance)) instance->m_CollisionTreeLeaf = nullptr;
    tree->Insert(BoxOf(instance), instance);
    instance->m_CollisionTreeGeneration = g_treeGeneration;
}

CCollisionTree* Tree()
{
    if (g_CollisionTree == nullptr) g_CollisionTree = new CCollisionTree();
    return g_CollisionTree;
}

bool HasCollisionEventFor(const CInstance* a, const CInstance* b)
{
    return a->m_pObject != nullptr && a->m_pObject->GetEventInherited(EVENT_COLLISION, b->m_ObjectIndex) != nullptr;
}

// The answers of HasCollisionEventFor by (object, other object index) while
// the pairs are gathered: no game code runs then, so the objects' events
// cannot change, and each answer is a walk of the parent chain through the
// object table. Direct-mapped; lives for one gathering.
class CollisionEventMemo {
public:
    bool Has(const CInstance* a, const CInstance* b)
    {
        const CObject* object = a->m_pObject;
        const int32_t other = b->m_ObjectIndex;
        // A negative index is reported by the lookup each time: asked anew.
        if (object == nullptr || other < 0) return HasCollisionEventFor(a, b);
        const uint64_t key = (reinterpret_cast<uintptr_t>(object) << 20) ^ static_cast<uint64_t>(other);
        Entry& e = m_entries[(key ^ (key >> 17) ^ (key >> 31)) & (kEntries - 1)];
        if (e.object != object || e.other != other) {
            e.object = object;
            e.other = other;
            e.has = HasCollisionEventFor(a, b);
        }
        return e.has;
    }

private:
    static constexpr uint64_t kEntries = 256;
    struct Entry {
        const CObject* object = nullptr;
        int32_t other = -1;
        bool has = false;
    };
    Entry m_entries[kEntries];
};

struct GatherContext {
    CInstance* self;
    CollisionEventMemo* memo;
};

bool GatherPair(CInstance* found, void* context)
{
    auto* gather = static_cast<GatherContext*>(context);
    CInstance* const self = gather->self;
    if (found == self) return true;
    if (found->m_CollisionStamp == g_CollisionPass) return true;
    if (!gather->memo->Has(self, found) && !gather->memo->Has(found, self)) return true;
    AddPair(self, found);
    return true;
}

void RestorePrevious(CInstance* instance)
{
    instance->SetPosition(instance->m_XPrevious, instance->m_YPrevious);
    instance->m_PathPosition = std::clamp(instance->m_PathPositionPrevious, 0.0f, 1.0f);
}

// Steps 3 to 5 of a colliding pair: the solid rules around both Collision
// events. The solid flags are read again after the events, which may change
// them.
void ProcessCollision(CInstance* self, CInstance* other)
{
    if (self->m_bSolid || other->m_bSolid) {
        RestorePrevious(self);
        RestorePrevious(other);
    }
    if (GameStateCode == -1) {
        PerformEvent(self, other, self->m_ObjectIndex, EVENT_COLLISION, other->m_ObjectIndex);
        if (GameStateCode == -1) PerformEvent(other, self, other->m_ObjectIndex, EVENT_COLLISION, self->m_ObjectIndex);
    }
    if (self->m_bSolid || other->m_bSolid) {
        for (CInstance* i : {self, other}) {
            i->AdvancePath();
            i->SetPosition(i->m_X + i->m_HSpeed, i->m_Y + i->m_VSpeed);
        }
        if (self->CollisionInstance(other)) {
            RestorePrevious(self);
            RestorePrevious(other);
        }
    }
}

// The pair search's walk of the update list asks ahead for what the visit
// of an instance reads: in a room of tens of thousands of instances each of
// its lines, and the leaf where its query ends and that leaf's parent, is a
// miss. Each is asked for a few places on, from what was asked for a few
// places earlier. Nothing but the head leaves the list during the walk, so
// the places further on stay valid.
class UpdateWalkAhead {
public:
    explicit UpdateWalkAhead(CInstance* head) : m_lines(head), m_leaf(head), m_parent(head)
    {
        for (int32_t i = 0; i < kLinesAhead && m_lines != nullptr; ++i) {
            PrefetchLines(m_lines);
            m_lines = m_lines->m_UpdateLink.next;
            if (i < kLeafAhead) m_leaf = m_leaf->m_UpdateLink.next;
            if (i < kParentAhead) m_parent = m_parent->m_UpdateLink.next;
        }
    }
    // Before the head is visited.
    void Step()
    {
        if (m_lines != nullptr) {
            PrefetchLines(m_lines);
            m_lines = m_lines->m_UpdateLink.next;
        }
        if (m_leaf != nullptr) {
            // The query of an instance in the index ends at least at its own
            // leaf (its box meets itself).
            if (HasEntry(m_leaf)) CCollisionTree::Prefetch(m_leaf->m_CollisionTreeLeaf);
            m_leaf = m_leaf->m_UpdateLink.next;
        }
        if (m_parent != nullptr) {
            if (HasEntry(m_parent)) {
                const auto* leaf = static_cast<const CCollisionTree::Node*>(m_parent->m_CollisionTreeLeaf);
                if (leaf != nullptr && leaf->parent != nullptr) CCollisionTree::Prefetch(leaf->parent);
            }
            m_parent = m_parent->m_UpdateLink.next;
        }
    }

private:
    static constexpr int32_t kLinesAhead = 8;
    static constexpr int32_t kLeafAhead = 4;
    static constexpr int32_t kParentAhead = 2;

    static void PrefetchLines(const CInstance* instance)
    {
        __builtin_prefetch(&instance->m_pObject);
        __builtin_prefetch(&instance->m_UpdateLink);
        // Its leaf and its room list share a line.
        __builtin_prefetch(&instance->m_CollisionTreeLeaf);
    }

    CInstance* m_lines;
    CInstance* m_leaf;
    CInstance* m_parent;
};

bool Collide(CInstance* a, CInstance* b) { return !a->m_bDeactivated && !b->m_bDeactivated && a->CollisionInstance(b); }

void HandleCollisionWithTree()
{
    g_PairCount = 0;
    if (g_CollisionTree != nullptr) {
        CollisionTree_ProcessMoved();
        CInstancePtrList keep;
        CollisionEventMemo memo;
        UpdateWalkAhead ahead(g_UpdateList.head);
        while (CInstance* instance = g_UpdateList.head) {
            ahead.Step();
            g_UpdateList.Unlink(instance);
            if (instance->m_bMarked || instance->m_bDeactivated || instance->m_pRoomList == nullptr) continue;
            const CCollisionTree::Rect box = BoxOf(instance);
            int found = 0;
            GatherContext gather{instance, &memo};
            // The query from the root, started where the instance's own leaf
            // shows that the root's walk would come to.
            const auto* leaf =
                HasEntry(instance) ? static_cast<const CCollisionTree::Node*>(instance->m_CollisionTreeLeaf) : nullptr;
            g_CollisionTree->QueryFromLeaf(leaf, box, &found,
                                           [&](CInstance* other) { return GatherPair(other, &gather); });
            // An animated precise mask can change the outcome without any
            // movement: such an instance asks again next pass.
            if (instance->m_bPrecise) {
                const CSprite* mask = instance->UsableSprite();
                if (mask != nullptr && mask->m_NumFrames > 1) keep.Add(instance);
            }
            instance->m_CollisionStamp = g_CollisionPass;
        }
        for (int32_t i = 0; i < keep.m_count; ++i) g_UpdateList.PushFront(keep.m_items[i]);
        keep.Clear();
    }
    ++g_CollisionPass;
    // Events may create, move or destroy instances; the pairs were all
    // gathered before the first one ran.
    for (int32_t p = 0; p < g_PairCount; ++p) {
        CInstance* self = g_Pairs[p].self;
        CInstance* other = g_Pairs[p].other;
        if (!Collide(self, other)) continue;
        // A lasting contact is tested again next frame.
        g_UpdateList.PushFront(other);
        ProcessCollision(self, other);
    }
}

bool Visitable(const CInstance* instance, int64_t limit)
{
    return !instance->m_bMarked && !instance->m_bDeactivated && instance->m_CreationStamp <= limit;
}

// For each entry of the object pair list, every instance S of the first
// object against every instance T of the second, in list order. The grid
// offers for each S only the T whose boxes can meet its box, in list order;
// after a colliding pair has run its events (which may move anything) the
// search is made again for the T after the one just visited.
void HandleCollisionWithoutTree()
{
    std::vector<uint32_t> candidates;
    for (int32_t p = 0; p < g_CollisionPairCount; ++p) {
        const CollisionPair& pair = g_CollisionPairs[p];
        if (!pair.active || pair.pFirst == nullptr || pair.pSecond == nullptr) continue;
        CObject* first = pair.pFirst;
        CObject* second = pair.pSecond;
        if (first->m_Instances.m_Count == 0) continue;
        // Instances created by a Collision event wait for the next frame.
        const int64_t limit = g_EventPassCounter++;
        bool built = false;
        for (auto* s = first->m_Instances.m_pFirst; s != nullptr; s = s->next) {
            CInstance* self = s->element;
            if (!Visitable(self, limit)) continue;
            if (!built) {
                g_CollisionGrid.Begin(second, limit, self);
                built = true;
            }
            int64_t after = -1;
            for (bool search = true; search;) {
                search = false;
                g_CollisionGrid.Flush();
                int32_t box[4];
                CollisionGrid_CurrentBox(self, box);
                g_CollisionGrid.Query(box, after, candidates);
                for (uint32_t ordinal : candidates) {
                    if (!Visitable(self, limit)) break;
                    CInstance* other = g_CollisionGrid.current->others[ordinal];
                    if (!Visitable(other, limit) || !self->CollisionInstance(other)) continue;
                    ProcessCollision(self, other);
                    after = ordinal;
                    search = true;
                    break;
                }
            }
        }
        g_CollisionGrid.End();
    }
}

} // namespace

void HandleCollision_ProcessPair(CInstance* self, CInstance* other) { ProcessCollision(self, other); }

CCollisionTree::Rect CollisionTree_BoxOf(const CInstance* instance) { return BoxOf(instance); }

void HandleCollision()
{
    // The profiler's "HandleCollision" item.
    if (g_ProfilerOn) Profiler_Begin(6, 0);
    if (CollisionIndex_InUse()) HandleCollisionWithTree();
    else HandleCollisionWithoutTree();
    if (g_ProfilerOn) Profiler_End();
}

void CollisionTree_MarkMoved(CInstance* instance)
{
    // The pass without the index keeps its candidate grids in step (told
    // even while the index is in use, so that no grid outlives a change).
    g_CollisionGrid.NoteInstance(instance);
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
// nor deactivated; previousBox is the box its entry was filed under.
[[gnu::always_inline]] inline void UpdateActiveInstance(CInstance* instance, const int32_t previousBox[4])
{
    if (!CollisionIndex_InUse() || !CollisionsEnabled(instance)) return;
    CCollisionTree* tree = g_CollisionTree;
    if (tree == nullptr) [[unlikely]] tree = Tree();
    // An entry that stays gets its new box in one step, the same tree a
    // removal and a reinsert would leave.
    if (instance->m_pRoomList != nullptr && HasEntry(instance) && tree->Move(instance, BoxOf(instance))) return;
    RemoveEntry(tree, BoxOf(previousBox), instance);
    // Instances that only run code (layer, camera, room and extension code)
    // belong to no room list and stay out of the index; every room start
    // and load rebuilds it from the room's lists.
    if (instance->m_pRoomList != nullptr) InsertEntry(tree, instance);
}

} // namespace

void CollisionTree_UpdateInstance(CInstance* instance, const int32_t previousBox[4])
{
    if (instance->m_bMarked || instance->m_bDeactivated) return;
    UpdateActiveInstance(instance, previousBox);
}

void CollisionTree_RemoveInstance(CInstance* instance)
{
    // An entry goes with its instance even when the index has meanwhile been
    // switched off, so that no entry outlives the instance it names.
    if (g_CollisionTree != nullptr) RemoveEntry(g_CollisionTree, CollisionTree_BoxOf(instance), instance);
    if (!CollisionIndex_InUse()) return;
    g_MovedList.Unlink(instance);
    g_UpdateList.Unlink(instance);
}

// In a large room the instances of the moved list and their leaves are
// mostly cache misses: the leaf of the next instance, and the links of the
// one after it, are fetched while this one is worked out.
static void PrefetchAhead(const CInstance* instance)
{
    const CInstance* next = instance->m_MovedLink.next;
    if (next == nullptr) return;
    if (const CInstance* after = next->m_MovedLink.next) {
        __builtin_prefetch(&after->m_MovedLink);
        __builtin_prefetch(&after->m_CollisionTreeLeaf);
    }
    if (const char* leaf = static_cast<const char*>(next->m_CollisionTreeLeaf)) {
        for (size_t line = 0; line < sizeof(CCollisionTree::Node); line += 64) __builtin_prefetch(leaf + line);
    }
}

void CollisionTree_ProcessMoved()
{
    while (CInstance* instance = g_MovedList.head) {
        PrefetchAhead(instance);
        if (!instance->m_bMarked && !instance->m_bDeactivated) {
            // A skeleton's box comes from its pose; the index learns it with
            // the box it had. The sprite that says whether the instance is
            // one is looked up once, for the box too.
            CSkeletonInstance* skeleton = instance->m_pSkeleton;
            const CSprite* sprite = nullptr;
            if (skeleton == nullptr) {
                sprite = Sprite_Data(instance->m_SpriteIndex);
                if (sprite != nullptr && sprite->m_Kind == SPRITE_KIND_SKELETON)
                    skeleton = instance->GetSkeletonInstance();
            }
            if (skeleton != nullptr) {
                const int32_t previous[4] = {instance->m_BBoxLeft, instance->m_BBoxTop, instance->m_BBoxRight,
                                             instance->m_BBoxBottom};
                instance->PoseSkeletonBox(skeleton, false);
                // Before its first pose a skeleton has no box of its own yet.
                if (instance->m_bBBoxDirty) instance->ComputeBoundingBox(true);
                else CollisionTree_UpdateInstance(instance, previous);
            } else {
                // InstanceBox_Update, with the index's part worked out here
                // for an instance already known to be active.
                const int32_t previous[4] = {instance->m_BBoxLeft, instance->m_BBoxTop, instance->m_BBoxRight,
                                             instance->m_BBoxBottom};
                InstanceBox_Set(instance, instance->m_MaskIndex >= 0 ? Sprite_Data(instance->m_MaskIndex) : sprite);
                UpdateActiveInstance(instance, previous);
            }
        }
        g_MovedList.Unlink(instance);
    }
}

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
