/*
 * Carries out commands on instances and rooms: creation, change and destruction, collision and
 * distance queries, motion, room changes and saving the screen. Queries either walk the target's
 * instances or search the collision index, and both routes feed one collector that fills the
 * caller's list or keeps a single hit. The contact, outside and bounce motions try places by
 * moving the instance briefly, running those same queries and putting it back. Room commands only
 * store a number in GameStateCode, which also gates most events performed here, so a requested
 * room change silences them for ordinary instances.
 */
#include "runner/world/instance_commands.h"

#include <cmath>
#include <cstdio>

#include "runner/objects/collision_tree.h"
#include "runner/world/events.h"
#include "runner/objects/instance.h"
#include "runner/objects/instance_list.h"
#include "runner/objects/objects.h"
#include "runner/world/room_table.h"
#include "runner/gamefile/run_state.h"
#include "runner/foundation/console.h"
#include "runner/foundation/error.h"
#include "runner/foundation/memory_manager.h"
#include "runner/foundation/saturate.h"
#include "runner/graphics/d3d/d3d_device.h"
#include "runner/graphics/d3d/d3d_functions.h"
#include "runner/graphics/png_write.h"
#include "runner/world/room.h"
#include "runner/assets/sprite.h"

namespace {

// Directions are held in degrees, while std::cos and std::sin take radians.
constexpr double kDegToRad = 3.14159265358979323846 / 180.0;

void ReportNumber(const char* text, int32_t number, bool fatal)
{
    char message[128];
    std::snprintf(message, sizeof message, "%s%d", text, number);
    Error_Report(message, fatal);
}

// Events perform while no room change or game end is pending, or for a
// persistent instance, or in a persistent room.
bool EventsAllowed(const CInstance* instance)
{
    return GameStateCode == GAME_STATE_RUNNING || instance->m_bPersistent || Run_RoomPersistent;
}

// Runs Pre-Create and then Create on a new instance, using the object index it has at that moment.
void PerformCreation(CInstance* instance)
{
    if (EventsAllowed(instance))
        PerformEvent(instance, instance, instance->m_ObjectIndex, EVENT_PRECREATE, 0);
    // The gate is asked again because Pre-Create may itself have requested a room change or
    // destroyed the instance.
    if (EventsAllowed(instance) && !instance->m_bMarked)
        PerformEvent(instance, instance, instance->m_ObjectIndex, EVENT_CREATE, 0);
    // Set even when the events were skipped, so the flag does not prove that Create ran.
    instance->m_bCreated = true;
}

// Marked or deactivated instances can still turn up in a list or by id, so both the plain walk and
// the index search filter with this.
bool Usable(const CInstance* instance) { return !instance->m_bMarked && !instance->m_bDeactivated; }

// The plain walk over a target: the room's active list, an object's
// all-instances list, or one instance by id. f returns false to stop.
template <class F>
void WalkTarget(int32_t target, F&& f)
{
    // Target -3 stands for all active instances of the room; values from kInstanceIdFirst up are
    // instance ids, and the rest are looked up as object indexes. An unknown id or object visits
    // nothing.
    if (target == -3) {
        for (CInstance* i = Room_FirstActive(); i != nullptr;) {
            // The link is read before f runs, because f may destroy or change the instance and so
            // alter its links.
            CInstance* next = i->m_pNext;
            if (Usable(i) && !f(i)) return;
            i = next;
        }
    } else if (target >= kInstanceIdFirst) {
        CInstance* i = Instance_FindById(target);
        // With a single instance there is nothing to stop, so the answer of f is ignored.
        if (i != nullptr && Usable(i)) f(i);
    } else if (const CObject* object = Object_Lookup(target)) {
        for (auto* node = object->m_InstancesAll.m_pFirst; node != nullptr;) {
            auto* next = node->next;
            if (Usable(node->element) && !f(node->element)) return;
            node = next;
        }
    }
}

// Collects hits: every one into the list when there is one, else the first.
struct Hits {
    // Borrowed from the caller; null means that one instance is wanted, not a collection.
    CInstancePtrList* list;
    CInstance* first = nullptr;
    // False when the search may stop.
    bool Add(CInstance* instance)
    {
        if (list != nullptr) {
            list->Add(instance);
            return true;
        }
        first = instance;
        return false;
    }
    // With a list the result is null even after hits were added, so such callers must look at the
    // list instead.
    CInstance* Result() const { return list != nullptr ? nullptr : first; }
};

// Decides nothing but the spelling of the debug message in Accept; both kinds are searched alike.
enum class Search { kRectangle, kPlace };

// One index search: the candidate filter, then the command's own test.
template <class Test>
struct IndexSearch {
    int32_t target;
    const CInstance* excluded;  // the asking instance when it is excluded
    int32_t excludedId;         // an id to skip (the empty and free tests)
    Search kind;
    // The test and the hits are references to locals of IndexedQuery, so a search must not outlive
    // that call.
    Test& test;
    Hits& hits;
    // Limits the message to one per search, however many candidates arrive.
    bool logged = false;

    // The cheap checks on state, identity and object come first, so the geometric test runs only
    // for candidates that could count.
    bool Accept(CInstance* candidate)
    {
        if (!Usable(candidate) || candidate->m_kind != OBJECT_KIND_INSTANCE) return false;
        if (candidate == excluded || (excludedId != 0 && candidate->m_ID == excludedId)) return false;
        if (target == -3) {
        } else if (target >= kInstanceIdFirst) {
            if (candidate->m_ID != target) return false;
        } else {
            // UseIndex lets every negative target through, so one other than -3 arrives here and
            // is then compared like an object index.
            if (target < 0 && !logged) {
                DebugConsole->Output(kind == Search::kPlace ? "Not sure if this should happen\n"
                                                             : "not sure if this should happen\n");
                logged = true;
            }
            // Descendants count as well, so a search for a parent object finds instances of its
            // children.
            if (candidate->m_ObjectIndex != target &&
                (candidate->m_pObject == nullptr || !candidate->m_pObject->IsDescendantOf(target)))
                return false;
        }
        return test(candidate);
    }
    static bool Visit(CInstance* candidate, void* context)
    {
        auto* search = static_cast<IndexSearch*>(context);
        // True means go on. A rejected candidate never ends the search; an accepted one ends it
        // when no list is being filled.
        return !search->Accept(candidate) || search->hits.Add(candidate);
    }
};

// Whether a query over the target goes through the collision index; false
// with *none set when the target names a missing object.
bool UseIndex(int32_t target, bool* none)
{
    *none = false;
    // An id names at most one instance, so looking it up directly beats any search.
    if (!CollisionIndex_InUse() || target >= kInstanceIdFirst || g_CollisionTree == nullptr) return false;
    // Negative targets have no object whose instance count could be weighed below.
    if (target < 0) return true;
    const CObject* object = Object_Lookup(target);
    if (object == nullptr) {
        *none = true;
        return false;
    }
    // The tree's height is read as its waiting entries would leave it.
    CollisionTree_CatchUp();
    // The index is chosen once the object has at least as many instances as the tree has levels:
    // at level 3, two instances are walked and three are searched through the tree.
    return object->m_InstancesAll.m_Count >= g_CollisionTree->Root()->level;
}

// A query that can use the index: over the box when it is on, else the
// plain walk; test is the per-instance test.
template <class Test>
CInstance* IndexedQuery(int32_t target, const CInstance* excluded, int32_t excludedId, Search kind,
                        const CCollisionTree::Rect& box, const int32_t* segment, CInstancePtrList* list, Test test)
{
    Hits hits{list};
    bool none = false;
    if (UseIndex(target, &none)) {
        IndexSearch<Test> search{target, excluded, excludedId, kind, test, hits};
        // A segment, when given, takes the place of the box in the index search.
        if (segment != nullptr)
            CollisionTree_SearchSegment(segment[0], segment[1], segment[2], segment[3],
                                        [](CInstance* i, void* c) { return IndexSearch<Test>::Visit(i, c) || true; },
                                        &search);
        else CollisionTree_QueryRect(box, IndexSearch<Test>::Visit, &search);
        // A segment search cannot stop early: keep the first hit only.
        return hits.Result();
    }
    // The plain walk would find nothing for a missing object either; this just skips it.
    if (none) return nullptr;
    WalkTarget(target, [&](CInstance* i) {
        // The same two exclusions as in Accept, so the asking instance is left out on either
        // route. An excludedId of 0 excludes nobody.
        if (i == excluded || (excludedId != 0 && i->m_ID == excludedId) || !test(i)) return true;
        return hits.Add(i);
    });
    return hits.Result();
}

// Rounds downward, so -0.5 becomes -1 where a plain cast would give 0.
int32_t Floor(float v) { return SaturateToInt32(std::floor(v)); }

// The corners may come in any order: (10.7, 5) and (2.2, 8) give left 2, top 5, right 10, bottom
// 8.
CCollisionTree::Rect BoxOfArea(float x1, float y1, float x2, float y2)
{
    return CCollisionTree::Rect{Floor(std::fmin(x1, x2)), Floor(std::fmin(y1, y2)), Floor(std::fmax(x1, x2)),
                                Floor(std::fmax(y1, y2))};
}

// Moves self to (x, y) for a test and back, without marking it moved.
class TriedPlace {
public:
    TriedPlace(CInstance* self, float x, float y) : m_self(self)
    {
        // Boxes are brought up to date first, so that the index never takes
        // the tried box for the instance's own.
        if (CollisionIndex_InUse()) CollisionTree_ProcessMoved();
        // The dirty flag is saved along with the position and box, because computing the tried box
        // may change it.
        m_x = self->m_X;
        m_y = self->m_Y;
        m_dirty = self->m_bBBoxDirty;
        m_box[0] = self->m_BBoxLeft, m_box[1] = self->m_BBoxTop, m_box[2] = self->m_BBoxRight,
        m_box[3] = self->m_BBoxBottom;
        self->m_X = x;
        self->m_Y = y;
        // The position must be in place first, since the box is computed from it.
        self->ComputeBoundingBox(false);
    }
    // The saved box is put back rather than computed again, together with its flag, so a box that
    // was stale before the test is still known to be stale.
    ~TriedPlace()
    {
        m_self->m_X = m_x;
        m_self->m_Y = m_y;
        m_self->m_BBoxLeft = m_box[0], m_self->m_BBoxTop = m_box[1], m_self->m_BBoxRight = m_box[2],
        m_self->m_BBoxBottom = m_box[3];
        m_self->m_bBBoxDirty = m_dirty;
    }
    // A copy would restore the instance a second time, possibly after it had moved on.
    TriedPlace(const TriedPlace&) = delete;
    TriedPlace& operator=(const TriedPlace&) = delete;

private:
    // Not owned; it must stay alive until the destructor has written to it.
    CInstance* m_self;
    float m_x, m_y;
    bool m_dirty;
    int32_t m_box[4];
};

// With all set, any instance in the way blocks the place; otherwise only solid ones do. Either
// test returns self to where it was.
bool PlaceFree(CInstance* self, float x, float y, bool all) { return all ? Command_IsEmpty(self, x, y) : Command_IsFree(self, x, y); }

} // namespace

void Action_KillObject(CInstance* instance)
{
    // A Destroy or Clean Up event that destroys its own instance again comes back here and stops,
    // so neither event is run twice.
    if (instance == nullptr || instance->m_bDestroyStarted) return;
    instance->m_bDestroyStarted = true;
    if (EventsAllowed(instance)) PerformEvent(instance, instance, instance->m_ObjectIndex, EVENT_DESTROY, 0);
    // Clean Up is not held back by a pending room change, unlike Destroy, but a script error does
    // suppress it.
    if (!ErrorFlag) PerformEvent(instance, instance, instance->m_ObjectIndex, EVENT_CLEANUP, 0);
    // Marking comes last: a marked instance is no longer Usable, so queries made by the two events
    // above could not have found it.
    Room_MarkDestroyed(instance);
}

// ---------------------------------------------------------------------------
// Creation and change

CInstance* Command_InstanceCreate(int32_t objectIndex, float x, float y)
{
    if (Object_Lookup(objectIndex) == nullptr) {
        ReportNumber("Creating instance for non-existing object: ", objectIndex, false);
        return nullptr;
    }
    CInstance* instance = Room_CreateInstance(x, y, objectIndex);
    PerformCreation(instance);
    // The instance is returned even if its own Create event destroyed it, so the caller may
    // receive a marked one.
    return instance;
}

CInstance* Command_InstanceCreateDepth(int32_t objectIndex, float x, float y, float depth)
{
    if (Object_Lookup(objectIndex) == nullptr) {
        ReportNumber("Creating instance for non-existing object: ", objectIndex, false);
        return nullptr;
    }
    CInstance* instance = Room_CreateInstanceDepth(x, y, depth, objectIndex);
    PerformCreation(instance);
    return instance;
}

CInstance* Command_InstanceCreateLayer(int32_t objectIndex, float x, float y, int32_t layerId)
{
    if (Object_Lookup(objectIndex) == nullptr) {
        ReportNumber("Creating instance for non-existing object: ", objectIndex, false);
        return nullptr;
    }
    // The layer is checked before anything is created, so a wrong id leaves the room unchanged and
    // costs only a console message.
    if (CurrentRoom == nullptr || CurrentRoom->FindLayerById(layerId) == nullptr) {
        DebugConsole->Output("Specified layer does not exist\n");
        return nullptr;
    }
    CInstance* instance = Room_CreateInstanceLayer(x, y, layerId, objectIndex);
    PerformCreation(instance);
    return instance;
}

CInstance* Command_InstanceCreateLayerByName(int32_t objectIndex, float x, float y, const char* layerName)
{
    // Having no current room is treated like an unknown name. Unlike the lookup by id, this
    // failure is reported as fatal.
    const CLayer* layer = CurrentRoom != nullptr ? CurrentRoom->FindLayerByName(layerName) : nullptr;
    if (layer == nullptr) {
        char message[1024];
        std::snprintf(message, sizeof message, "instance_create_layer :: specified layer \"%s\" does not exist",
                      layerName != nullptr ? layerName : "");
        Error_Report(message, true);
        return nullptr;
    }
    // The object index is checked only in this call, so when both arguments are wrong the layer is
    // what gets reported.
    return Command_InstanceCreateLayer(objectIndex, x, y, layer->m_id);
}

CInstance* Command_InstanceChange(CInstance* instance, int32_t objectIndex, bool performEvents)
{
    if (instance == nullptr) return nullptr;
    if (Object_Lookup(objectIndex) == nullptr) {
        ReportNumber("Asking to change into non-existing object: ", objectIndex, false);
        return nullptr;
    }
    // Changing into the same object succeeds without running any events.
    if (instance->m_ObjectIndex == objectIndex) return instance;
    // Once destruction has started, the kill action takes care of these two events, so they are
    // not run again here.
    if (performEvents && !instance->m_bDestroyStarted) {
        if (EventsAllowed(instance)) PerformEvent(instance, instance, instance->m_ObjectIndex, EVENT_DESTROY, 0);
        if (!ErrorFlag) PerformEvent(instance, instance, instance->m_ObjectIndex, EVENT_CLEANUP, 0);
    }
    // The object index changes at this point: the events above belonged to the old object, those
    // below belong to the new one.
    instance->ChangeObject(objectIndex);
    if (performEvents) {
        if (EventsAllowed(instance)) PerformEvent(instance, instance, instance->m_ObjectIndex, EVENT_PRECREATE, 0);
        if (EventsAllowed(instance)) PerformEvent(instance, instance, instance->m_ObjectIndex, EVENT_CREATE, 0);
    }
    return instance;
}

void Command_PositionDestroy(float x, float y)
{
    // The kill action: the room-change guard on Destroy, no Clean Up after a
    // script error, and one instance change counted for the room.
    WalkTarget(-3, [&](CInstance* i) {
        if (i->CollisionPoint(x, y, true)) Action_KillObject(i);
        // Returning true keeps the walk going, so the command reaches all instances under the
        // point and not just the first.
        return true;
    });
}

void Command_PositionChange(float x, float y, int32_t objectIndex, bool performEvents)
{
    WalkTarget(-3, [&](CInstance* i) {
        if (i->CollisionPoint(x, y, true)) Command_InstanceChange(i, objectIndex, performEvents);
        return true;
    });
}

CInstance* Command_SetSprite(CInstance* instance, int32_t spriteIndex)
{
    // Checked before the instance is touched, so a bad index leaves the old sprite in place.
    if (Sprite_Data(spriteIndex) == nullptr) {
        ReportNumber("Setting instance to non-existing sprite: ", spriteIndex, false);
        return nullptr;
    }
    instance->SetSpriteIndex(spriteIndex);
    return instance;
}

// ---------------------------------------------------------------------------
// Queries

CInstance* Command_CollisionPoint(CInstance* self, float x, float y, int32_t target, bool precise, bool notMe,
                                  CInstancePtrList* list)
{
    // Point, position and ellipse queries walk the target directly and do not consult the
    // collision index.
    Hits hits{list};
    WalkTarget(target, [&](CInstance* i) {
        // True here means no match, carry on; only a real hit lets the collector decide whether to
        // stop.
        if ((notMe && i == self) || !i->CollisionPoint(x, y, precise)) return true;
        return hits.Add(i);
    });
    return hits.Result();
}

CInstance* Command_CollisionRectangle(CInstance* self, float x1, float y1, float x2, float y2, int32_t target,
                                      bool precise, bool notMe, CInstancePtrList* list)
{
    // The box, rounded to whole numbers, merely narrows the candidates; the final test uses the
    // corners as they were given.
    return IndexedQuery(target, notMe ? self : nullptr, 0, Search::kRectangle, BoxOfArea(x1, y1, x2, y2), nullptr,
                        list, [&](CInstance* i) { return i->CollisionRectangle(x1, y1, x2, y2, precise); });
}

CInstance* Command_CollisionEllipse(CInstance* self, float x1, float y1, float x2, float y2, int32_t target,
                                    bool precise, bool notMe, CInstancePtrList* list)
{
    Hits hits{list};
    WalkTarget(target, [&](CInstance* i) {
        if ((notMe && i == self) || !i->CollisionEllipse(x1, y1, x2, y2, precise)) return true;
        return hits.Add(i);
    });
    return hits.Result();
}

CInstance* Command_CollisionLine(CInstance* self, float x1, float y1, float x2, float y2, int32_t target,
                                 bool precise, bool notMe, CInstancePtrList* list)
{
    // The segment keeps its end points in the order given, whereas BoxOfArea sorts them into a
    // box.
    const int32_t segment[4] = {Floor(x1), Floor(y1), Floor(x2), Floor(y2)};
    return IndexedQuery(target, notMe ? self : nullptr, 0, Search::kRectangle, BoxOfArea(x1, y1, x2, y2), segment,
                        list, [&](CInstance* i) { return i->CollisionLine(x1, y1, x2, y2, precise); });
}

CInstance* Command_InstancePosition(float x, float y, int32_t target, CInstancePtrList* list)
{
    Hits hits{list};
    // A miss yields true and the walk continues; a hit yields whatever the collector answers. The
    // asking instance is not known here, so it can be found too.
    WalkTarget(target, [&](CInstance* i) { return !i->CollisionPoint(x, y, true) || hits.Add(i); });
    return hits.Result();
}

CInstance* Command_InstancePlace(CInstance* self, float x, float y, int32_t target, CInstancePtrList* list)
{
    // Must come before the query, whose box is taken from self at the tried position. It lives
    // until the result has been worked out.
    TriedPlace place(self, x, y);
    return IndexedQuery(target, self, 0, Search::kPlace, CollisionTree_BoxOf(self), nullptr, list,
                        [&](CInstance* i) { return i->CollisionInstance(self); });
}

bool Command_IsEmpty(CInstance* self, float x, float y)
{
    TriedPlace place(self, x, y);
    return IndexedQuery(-3, self, self->m_ID, Search::kPlace, CollisionTree_BoxOf(self), nullptr, nullptr,
                        [&](CInstance* i) { return i->CollisionInstance(self); }) == nullptr;
}

bool Command_IsFree(CInstance* self, float x, float y)
{
    TriedPlace place(self, x, y);
    // The solid flag is tested first, which spares non-solid instances the costlier collision
    // test.
    return IndexedQuery(-3, self, self->m_ID, Search::kPlace, CollisionTree_BoxOf(self), nullptr, nullptr,
                        [&](CInstance* i) { return i->m_bSolid && i->CollisionInstance(self); }) == nullptr;
}

int Command_InstanceNumber(int32_t target)
{
    int count = 0;
    if (target == -3 || target >= kInstanceIdFirst) {
        // The comma expression counts the instance and then returns true, so the walk runs to its
        // end.
        WalkTarget(target, [&](CInstance*) { return ++count, true; });
        return count;
    }
    if (Object_Lookup(target) == nullptr) return 0;
    WalkTarget(target, [&](CInstance*) { return ++count, true; });
    // Instances in the change list are added to those of the object's own list. Here the object
    // index must match exactly, so a child object's instance does not count for its parent.
    for (int32_t i = 0; i < g_ObjectChangeList.m_count; ++i) {
        const CInstance* instance = g_ObjectChangeList.m_items[i];
        if (Usable(instance) && instance->m_ObjectIndex == target) ++count;
    }
    return count;
}

CInstance* Command_InstanceNearest(float x, float y, int32_t target)
{
    // Only groups are compared: an instance id gives null even if that instance exists.
    if (target >= kInstanceIdFirst) return nullptr;
    CInstance* best = nullptr;
    double bestDistance = 3.4028235e38;
    WalkTarget(target, [&](CInstance* i) {
        // Squared distances order the same way as real ones, so no root is needed: an offset of 3
        // and 4 compares as 25.
        const double dx = i->m_X - x, dy = i->m_Y - y, d = dx * dx + dy * dy;
        // The strict comparison keeps the instance met first when two are equally near.
        if (d < bestDistance) best = i, bestDistance = d;
        return true;
    });
    return best;
}

CInstance* Command_InstanceFurthest(float x, float y, int32_t target)
{
    if (target >= kInstanceIdFirst) return nullptr;
    CInstance* best = nullptr;
    // Starts below zero so that an instance exactly on the point, at distance 0, can still be
    // chosen.
    double bestDistance = -1.0;
    WalkTarget(target, [&](CInstance* i) {
        const double dx = i->m_X - x, dy = i->m_Y - y, d = dx * dx + dy * dy;
        if (d > bestDistance) best = i, bestDistance = d;
        return true;
    });
    return best;
}

// ---------------------------------------------------------------------------
// Motion

void Command_MoveSnap(CInstance* self, float hsnap, float vsnap)
{
    float x = self->m_X, y = self->m_Y;
    // A snap of zero or less leaves the axis alone, which also avoids dividing by zero. In the
    // default rounding mode halves go to the even multiple: with a snap of 16, both 24 and 40
    // become 32.
    if (hsnap > 0.0f) x = static_cast<float>(std::nearbyint(x / hsnap) * hsnap);
    if (vsnap > 0.0f) y = static_cast<float>(std::nearbyint(y / vsnap) * vsnap);
    self->SetPosition(x, y);
}

void Command_MoveWrap(CInstance* self, bool horizontal, bool vertical, float roomWidth, float roomHeight)
{
    const CSprite* sprite = Sprite_Data(self->m_SpriteIndex);
    // An instance without a valid sprite wraps as if it had no size.
    const float width = sprite != nullptr ? static_cast<float>(sprite->m_Width) : 0.0f;
    const float height = sprite != nullptr ? static_cast<float>(sprite->m_Height) : 0.0f;
    float x = self->m_X, y = self->m_Y;
    if (horizontal) {
        // Wraps only when moving outward, so an instance just placed beyond the far edge is not
        // sent straight back. In a room 640 wide with an unscaled 32 pixel sprite, -5 moving left
        // becomes 667, and 650 moving right becomes -22.
        if (self->m_HSpeed < 0.0f && x < 0.0f) x = roomWidth + x + width * self->m_ImageXScale;
        else if (self->m_HSpeed > 0.0f && x >= roomWidth) x = x - roomWidth - width * self->m_ImageXScale;
    }
    if (vertical) {
        if (self->m_VSpeed < 0.0f && y < 0.0f) y = roomHeight + y + height * self->m_ImageYScale;
        else if (self->m_VSpeed > 0.0f && y >= roomHeight) y = y - roomHeight - height * self->m_ImageYScale;
    }
    self->SetPosition(x, y);
}

void Command_MoveTowardsPoint(CInstance* self, float x, float y, float speed)
{
    // The whole offset serves as a temporary speed to obtain the direction, and the wanted speed
    // then rescales it. For an offset of (30, 40) and speed 5 the components go from (30, 40) to
    // (3, 4).
    const float h = x - self->m_X, v = y - self->m_Y;
    if (h != self->m_HSpeed || v != self->m_VSpeed) {
        self->m_HSpeed = h;
        self->m_VSpeed = v;
        self->UpdateDirectionSpeed();
    }
    if (speed != self->m_Speed) {
        self->m_Speed = speed;
        self->UpdateHVSpeed();
    }
}

void Command_MoveContact(CInstance* self, float direction, float maxDistance, bool all)
{
    // A distance of zero or less means up to 1000 steps; otherwise it is rounded to a whole number
    // of one-pixel steps.
    const int steps = maxDistance <= 0.0f ? 1000 : SaturateToInt32(std::nearbyint(maxDistance));
    // An instance that already overlaps something is not moved at all.
    if (!PlaceFree(self, self->m_X, self->m_Y, all)) return;
    // The sine is negated because y grows downward: direction 90 gives a dy of -1.
    const double dx = std::cos(direction * kDegToRad), dy = -std::sin(direction * kDegToRad);
    for (int i = 0; i < steps; ++i) {
        const float x = static_cast<float>(self->m_X + dx), y = static_cast<float>(self->m_Y + dy);
        // The place is tested before the move, so the instance ends on the last free spot before
        // contact.
        if (!PlaceFree(self, x, y, all)) break;
        self->SetPosition(x, y);
    }
}

bool Command_MoveOutside(CInstance* self, float direction, float maxDistance, bool all)
{
    const int steps = maxDistance <= 0.0f ? 1000 : SaturateToInt32(std::nearbyint(maxDistance));
    const double dx = std::cos(direction * kDegToRad), dy = -std::sin(direction * kDegToRad);
    // The current place is tested before each step, so an instance that is already free does not
    // move.
    for (int i = 0; i < steps && !PlaceFree(self, self->m_X, self->m_Y, all); ++i)
        self->SetPosition(static_cast<float>(self->m_X + dx), static_cast<float>(self->m_Y + dy));
    // Tested once more because the loop may have ended by running out of steps while still
    // blocked.
    return PlaceFree(self, self->m_X, self->m_Y, all);
}

void Command_MoveBounce(CInstance* self, bool advanced, bool all)
{
    bool collided = false;
    // An overlap at the start is undone by going back to the previous position, and it counts as a
    // collision for the advanced branch.
    if (!PlaceFree(self, self->m_X, self->m_Y, all)) {
        self->SetPosition(self->m_XPrevious, self->m_YPrevious);
        collided = true;
    }
    if (advanced) {
        // The scan works in steps of ten degrees from the nearest multiple, so 47 is treated as
        // 50.
        const double d = std::nearbyint(self->m_Direction / 10.0) * 10.0;
        // Tries the place one step ahead at the current speed in the given direction.
        auto freeAt = [&](double direction) {
            const double r = direction * kDegToRad;
            return PlaceFree(self, static_cast<float>(self->m_X + std::cos(r) * self->m_Speed),
                             static_cast<float>(self->m_Y - std::sin(r) * self->m_Speed), all);
        };
        double down = d, up = d;
        // Looks for the first free direction on one side, from 10 up to 350 degrees away; the next
        // loop does the same on the other side.
        for (int i = 1; i <= 35; ++i) {
            down = d - 10.0 * i;
            if (freeAt(down)) break;
            collided = true;
        }
        for (int i = 1; i <= 35; ++i) {
            up = d + 10.0 * i;
            if (freeAt(up)) {
                // Both neighbouring directions are free and nothing was hit, so the motion stays
                // as it is.
                if (i == 1 && !collided) return;
                break;
            }
        }
        // The two free directions approximate the surface, and the motion is mirrored on it.
        // Falling at 300 onto a floor, with 180 and 360 free, gives 360 + 180 + 180 - 300 = 420,
        // which becomes 60.
        double direction = std::fmod(up + down + 180.0 - d, 360.0);
        // std::fmod keeps the sign of its first argument, so a negative result is brought back
        // into the range from 0 to 360.
        if (direction < 0.0) direction += 360.0;
        self->m_Direction = static_cast<float>(direction);
        self->UpdateHVSpeed();
        return;
    }
    const float x = self->m_X, y = self->m_Y, h = self->m_HSpeed, v = self->m_VSpeed;
    // Each axis is tried alone and then both together, to tell which component runs into
    // something.
    const bool hFree = PlaceFree(self, x + h, y, all);
    const bool vFree = PlaceFree(self, x, y + v, all);
    const bool bFree = PlaceFree(self, x + h, y + v, all);
    bool negateH = false, negateV = false;
    // One blocked axis flips only its own component. If both are blocked, or each is free alone
    // but the diagonal is not, as at an outer corner, both are flipped.
    if (!hFree && vFree) negateH = true;
    else if (hFree && !vFree) negateV = true;
    else if (!hFree && !vFree) negateH = negateV = true;
    else if (!bFree) negateH = negateV = true;
    if (negateH && h != 0.0f) {
        self->m_HSpeed = -h;
        // Direction and speed are derived again so that they agree with the flipped component.
        self->UpdateDirectionSpeed();
    }
    if (negateV && v != 0.0f) {
        self->m_VSpeed = -v;
        self->UpdateDirectionSpeed();
    }
}

// ---------------------------------------------------------------------------
// Rooms

void Command_RoomGoto(int32_t room)
{
    // A bad number ends in the abort state instead of being stored, since the state code doubles
    // as the number of the wanted room.
    if (room < 0 || room >= Room_Count() || Room_Get(room) == nullptr) {
        ReportNumber("Unexisting room number: ", room, true);
        GameStateCode = GAME_STATE_ABORT;
        return;
    }
    // Only records the request; the calling code runs on in the current room.
    GameStateCode = room;
}

namespace {

// Turns a room number into its place in the room order, which need not be the same; -1 if the room
// is not listed.
int OrderPosition(int32_t room)
{
    for (int i = 0; i < RoomOrder_Count(); ++i)
        if (RoomOrder_Get(i) == room) return i;
    return -1;
}

} // namespace

void Command_RoomGotoPrevious()
{
    const int position = OrderPosition(CurrentRoomIndex);
    // Covers both the first room and a current room that is missing from the order, at position
    // -1.
    if (position <= 0) {
        Error_Report("Moving to previous room before the first room.", true);
        GameStateCode = GAME_STATE_ABORT;
        return;
    }
    Command_RoomGoto(RoomOrder_Get(position - 1));
}

void Command_RoomGotoNext()
{
    const int position = OrderPosition(CurrentRoomIndex);
    // With five rooms in the order, position 4 is the last, because 4 + 1 reaches the count.
    if (position < 0 || position + 1 >= RoomOrder_Count()) {
        Error_Report("Moving to next room after the last room.", true);
        GameStateCode = GAME_STATE_ABORT;
        return;
    }
    Command_RoomGoto(RoomOrder_Get(position + 1));
}

// ---------------------------------------------------------------------------
// Screen

void Command_SaveScreen(const char* name)
{
    if (name == nullptr || name[0] == '\0') {
        Error_Report("Trying to save screen to empty image file name.", false);
        return;
    }
    // The presented frame, at the back buffer's full size (the read flushes
    // the pending drawing first); without a device there is no frame to save.
    const int32_t width = g_D3DHost.backBufferWidth, height = g_D3DHost.backBufferHeight;
    // The pixels belong to this function once returned and must be released with
    // MemoryManager::Free.
    uint8_t* pixels = GR_D3D_ReadBackBuffer();
    if (pixels == nullptr) return;
    write_png_file(name, pixels, width, height);
    MemoryManager::Free(pixels);
}
