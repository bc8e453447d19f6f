#include "runner/world/collision_pass.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "runner/foundation/memory_manager.h"
#include "runner/gamefile/run_state.h"
#include "runner/probes/debugger_link.h"
#include "runner/objects/collision_grid.h"
#include "runner/objects/collision_lists.h"
#include "runner/objects/collision_tree.h"
#include "runner/objects/instance.h"
#include "runner/objects/instance_list.h"
#include "runner/objects/objects.h"
#include "runner/assets/sprite.h"
#include "runner/world/events.h"

CollisionPassState g_CollisionPassState;

void CollisionPassState::Reset()
{
    MemoryManager::Free(pairs);
    *this = CollisionPassState{};
}

using namespace collision_index;

namespace {

constexpr CollisionPassPair*& g_Pairs = g_CollisionPassState.pairs;
constexpr int32_t& g_PairCount = g_CollisionPassState.pairCount;
constexpr int32_t& g_PairCapacity = g_CollisionPassState.pairCapacity;

void AddPair(CInstance* self, CInstance* other)
{
    if (g_PairCount == g_PairCapacity) {
        const int32_t capacity = 2 * std::max(g_PairCapacity, 32);
        g_Pairs = static_cast<CollisionPassPair*>(
            MemoryManager::ReAlloc(g_Pairs, sizeof(CollisionPassPair) * static_cast<uint64_t>(capacity)));
        g_PairCapacity = capacity;
    }
    g_Pairs[g_PairCount++] = CollisionPassPair{self, other};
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

// Whether the instance can be in a colliding pair: its object has a
// Collision event, or is named by one. Else its query would find nothing to
// gather, and no other instance's query gathers it.
bool MayCollide(const CInstance* instance)
{
    return instance->m_pObject == nullptr || (instance->m_pObject->m_Flags & OBJECT_HAS_COLLISIONS) != 0;
}

// An animated precise mask can change the outcome without any movement:
// such an instance asks again next pass.
bool AsksAgain(CInstance* instance)
{
    if (!instance->m_bPrecise) return false;
    const CSprite* mask = instance->UsableSprite();
    return mask != nullptr && mask->m_NumFrames > 1;
}

void HandleCollisionWithTree()
{
    g_PairCount = 0;
    if (g_CollisionTree != nullptr && !g_ObjectTables.anyCollisionEvent) {
        // No object has a Collision event: nothing is asked of the index.
        // Where the game's code can ask it, its entries are brought up to
        // date all the same, so that a builtin finds the index every frame
        // has made; else only the boxes are (game code reads them), and the
        // entries wait for whatever asks next. The list is emptied as the
        // walk below would leave it.
        if (g_CollisionIndex.codeAsks) CollisionTree_ProcessMoved();
        else CollisionTree_SettleMovedBoxes();
        CInstancePtrList keep;
        while (CInstance* instance = g_UpdateList.head) {
            g_UpdateList.Unlink(instance);
            if (!instance->m_bMarked && !instance->m_bDeactivated && instance->m_pRoomList != nullptr &&
                AsksAgain(instance))
                keep.Add(instance);
        }
        for (int32_t i = 0; i < keep.m_count; ++i) g_UpdateList.PushFront(keep.m_items[i]);
        keep.Clear();
    } else if (g_CollisionTree != nullptr) {
        CollisionTree_ProcessMoved();
        CInstancePtrList keep;
        CollisionEventMemo memo;
        UpdateWalkAhead ahead(g_UpdateList.head);
        while (CInstance* instance = g_UpdateList.head) {
            ahead.Step();
            g_UpdateList.Unlink(instance);
            if (instance->m_bMarked || instance->m_bDeactivated || instance->m_pRoomList == nullptr) continue;
            if (MayCollide(instance)) {
                const CCollisionTree::Rect box = BoxOf(instance);
                int found = 0;
                GatherContext gather{instance, &memo};
                // The query from the root, started where the instance's own
                // leaf shows that the root's walk would come to.
                const auto* leaf = HasEntry(instance)
                                       ? static_cast<const CCollisionTree::Node*>(instance->m_CollisionTreeLeaf)
                                       : nullptr;
                g_CollisionTree->QueryFromLeaf(leaf, box, &found,
                                               [&](CInstance* other) { return GatherPair(other, &gather); });
            }
            if (AsksAgain(instance)) keep.Add(instance);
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

void HandleCollision()
{
    // The profiler's "HandleCollision" item.
    if (g_ProfilerOn) Profiler_Begin(6, 0);
    if (CollisionIndex_InUse()) HandleCollisionWithTree();
    else HandleCollisionWithoutTree();
    if (g_ProfilerOn) Profiler_End();
}
