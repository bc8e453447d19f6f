// The collision, instance, position and activation builtins: queries over a
// target (single and list forms), finding, counting, creating, copying and
// destroying instances, and activating and deactivating them.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "runner/builtins/game/action_builtins.h"
#include "runner/objects/collision_tree.h"
#include "runner/world/events.h"
#include "runner/builtins/game/game_builtins.h"
#include "runner/gamefile/game_header.h"
#include "runner/objects/instance.h"
#include "runner/world/instance_commands.h"
#include "runner/objects/instance_list.h"
#include "runner/objects/objects.h"
#include "runner/gamefile/run_state.h"
#include "runner/data/ds_list.h"
#include "runner/data/ds_tables.h"
#include "runner/foundation/arg_getters.h"
#include "runner/foundation/builtin_registry.h"
#include "runner/foundation/error.h"
#include "runner/foundation/rvalue.h"
#include "runner/foundation/saturate.h"
#include "runner/objects/current_room.h"
#include "runner/world/layers.h"
#include "runner/world/room.h"
#include "runner/assets/sprite.h"

namespace {

// The id given to scripts when a search finds no instance.
constexpr double kNoOne = -4.0;

// The common filter of the searches here: a marked or deactivated instance can still sit in a
// list, so list membership alone does not make it count.
bool Usable(const CInstance* i) { return !i->m_bMarked && !i->m_bDeactivated; }

// Writes a real 1 or 0, not a boolean value; position_meeting differs by returning VALUE_BOOL
// through RValue_Bool.
void SetBool(RValue& result, bool b) { result = RValue_Real(b ? 1.0 : 0.0); }

// Always a number: the instance's id, or -4 for null.
void SetInstance(RValue& result, const CInstance* instance)
{
    result = RValue_Real(instance != nullptr ? instance->m_ID : kNoOne);
}

// The instance itself as an object value when the game uses script objects,
// else its id (missing: null object, else the given number).
void SetInstanceOrObject(RValue& result, CInstance* instance, double missing)
{
    if ((g_GameHeader.infoFlags & kInfoScriptObjects) != 0) {
        RValue v{};
        v.kind = VALUE_OBJECT;
        v.pObj = instance;
        result = v;
        return;
    }
    result = RValue_Real(instance != nullptr ? instance->m_ID : missing);
}

// ---------------------------------------------------------------------------
// Collision queries

using Query = CInstance* (*)(CInstance* self, const float* c, int32_t obj, bool prec, bool notMe,
                             CInstancePtrList* list);

// The adapters give each shape the same signature, so the templates below can take the shape as a
// parameter. Each one picks the coordinates it needs from c; here these are x and y.
CInstance* PointQuery(CInstance* self, const float* c, int32_t obj, bool prec, bool notMe, CInstancePtrList* list)
{
    return Command_CollisionPoint(self, c[0], c[1], obj, prec, notMe, list);
}
// c holds two opposite corners as x1, y1, x2, y2, passed on in the order given.
CInstance* RectangleQuery(CInstance* self, const float* c, int32_t obj, bool prec, bool notMe,
                          CInstancePtrList* list)
{
    return Command_CollisionRectangle(self, c[0], c[1], c[2], c[3], obj, prec, notMe, list);
}
CInstance* EllipseQuery(CInstance* self, const float* c, int32_t obj, bool prec, bool notMe, CInstancePtrList* list)
{
    return Command_CollisionEllipse(self, c[0], c[1], c[2], c[3], obj, prec, notMe, list);
}
// A circle is passed on as the ellipse in its bounding square: centre (100, 50) with radius 10
// becomes the corners (90, 40) and (110, 60).
CInstance* CircleQuery(CInstance* self, const float* c, int32_t obj, bool prec, bool notMe, CInstancePtrList* list)
{
    return Command_CollisionEllipse(self, c[0] - c[2], c[1] - c[2], c[0] + c[2], c[1] + c[2], obj, prec, notMe,
                                    list);
}
// c holds the start point followed by the end point. The list form measures distances from the
// start, so this order matters.
CInstance* LineQuery(CInstance* self, const float* c, int32_t obj, bool prec, bool notMe, CInstancePtrList* list)
{
    return Command_CollisionLine(self, c[0], c[1], c[2], c[3], obj, prec, notMe, list);
}

// The result list of a list form; reports a missing one.
CDS_List* ResultList(int32_t index)
{
    // Null is reported here, and the callers then return before running their query.
    CDS_List* list = g_DsTables.lists.Get(index);
    if (list == nullptr) Error_Report("Data structure with index does not exist.", false);
    return list;
}

// Appends the found instances' ids to the list, nearest to the origin first
// when ordered; the result is their number.
void FillList(RValue& result, CDS_List* target, CInstancePtrList& found, bool ordered, float ox, float oy)
{
    // Works on a copy of the pointers, so sorting does not disturb the list the query filled.
    std::vector<CInstance*> order(found.m_items, found.m_items + found.m_count);
    if (ordered) {
        // Squared distance gives the same order as the true distance and saves the square root. It
        // is measured to the instance's position, not to its bounding box: from (0, 0), an
        // instance at (3, 4) counts 25 and comes before one at (6, 0) with 36.
        const auto distance = [ox, oy](const CInstance* i) {
            const float dx = i->m_X - ox, dy = i->m_Y - oy;
            return dx * dx + dy * dy;
        };
        // Stable, so instances at equal distance stay in the order in which the query found them.
        std::stable_sort(order.begin(), order.end(),
                         [&](const CInstance* a, const CInstance* b) { return distance(a) < distance(b); });
    }
    // The target is not emptied first: ids from earlier calls stay in front, and an ordered call
    // sorts only its own additions.
    for (const CInstance* i : order) {
        const RValue id = RValue_Real(i->m_ID);
        target->Add(&id);
    }
    // Counts this call's finds only, which can be fewer than the target list now holds.
    result = RValue_Real(found.m_count);
    found.Clear();
}

// A single-form shape query: coordinates, obj, prec, notme.
template <Query query, int kCoords>
void F_Collision(RValue& result, CInstance* self, CInstance*, int, RValue* args)
{
    // kCoords fixes where the other arguments begin. For a circle it is 3, so the object is
    // argument 3, prec 4 and notme 5, six in all. Coordinates the shape does not use stay 0.
    float c[4] = {};
    for (int i = 0; i < kCoords; ++i) c[i] = Arg_GetFloat(args, i);
    const int32_t obj = Arg_GetTarget(args, kCoords);
    const bool prec = Arg_GetBool(args, kCoords + 1), notMe = Arg_GetBool(args, kCoords + 2);
    // The null list selects the single form, where the returned instance is the whole answer.
    SetInstance(result, query(self, c, obj, prec, notMe, nullptr));
}

// The list origins: the point, the rectangle's centre, the line's start.
enum class Origin { kPoint, kCentre };

// Extends the single form by two arguments, the target list and the ordering flag. A rectangle
// with its 4 coordinates reads the list from argument 7 and the flag from argument 8, nine in all.
template <Query query, int kCoords, Origin origin>
void F_CollisionList(RValue& result, CInstance* self, CInstance*, int, RValue* args)
{
    float c[4] = {};
    for (int i = 0; i < kCoords; ++i) c[i] = Arg_GetFloat(args, i);
    const int32_t obj = Arg_GetTarget(args, kCoords);
    const bool prec = Arg_GetBool(args, kCoords + 1), notMe = Arg_GetBool(args, kCoords + 2);
    CDS_List* target = ResultList(Arg_GetInt32(args, kCoords + 3));
    const bool ordered = Arg_GetBool(args, kCoords + 4);
    // Without a target list the query is not run and the result is left as it came in.
    if (target == nullptr) return;
    CInstancePtrList found;
    query(self, c, obj, prec, notMe, &found);
    // Only the shapes given by two corners need a computed centre: (0, 0, 100, 50) is ordered from
    // (50, 25). A circle already starts with its centre and a line with its start, so both use
    // c[0] and c[1] directly.
    const bool centre = origin == Origin::kCentre;
    FillList(result, target, found, ordered, centre ? (c[0] + c[2]) / 2 : c[0], centre ? (c[1] + c[3]) / 2 : c[1]);
}

// Needs no calling instance, as the test is made at a given point rather than with the caller's
// own shape.
void F_InstancePosition(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    const float x = Arg_GetFloat(args, 0), y = Arg_GetFloat(args, 1);
    SetInstance(result, Command_InstancePosition(x, y, Arg_GetTarget(args, 2), nullptr));
}

void F_InstancePositionList(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    const float x = Arg_GetFloat(args, 0), y = Arg_GetFloat(args, 1);
    const int32_t obj = Arg_GetTarget(args, 2);
    CDS_List* target = ResultList(Arg_GetInt32(args, 3));
    // Registered with four arguments: the ordering flag is read only when
    // the caller passed it.
    const bool ordered = argc > 4 && Arg_GetBool(args, 4);
    // Tested after all arguments have been read, so the conversions happen whether or not the list
    // exists.
    if (target == nullptr) return;
    CInstancePtrList found;
    Command_InstancePosition(x, y, obj, &found);
    FillList(result, target, found, ordered, x, y);
}

void F_InstancePlace(RValue& result, CInstance* self, CInstance*, int, RValue* args)
{
    const float x = Arg_GetFloat(args, 0), y = Arg_GetFloat(args, 1);
    const int32_t obj = Arg_GetTarget(args, 2);
    // The test places the calling instance at x, y, so without one there is nothing to place and
    // the answer is -4.
    SetInstance(result, self != nullptr ? Command_InstancePlace(self, x, y, obj, nullptr) : nullptr);
}

void F_InstancePlaceList(RValue& result, CInstance* self, CInstance*, int, RValue* args)
{
    const float x = Arg_GetFloat(args, 0), y = Arg_GetFloat(args, 1);
    const int32_t obj = Arg_GetTarget(args, 2);
    CDS_List* target = ResultList(Arg_GetInt32(args, 3));
    const bool ordered = Arg_GetBool(args, 4);
    if (target == nullptr) return;
    CInstancePtrList found;
    // Without a calling instance nothing is found: the target list stays as it was and the result
    // is 0. Ordering is measured from the tested position x, y, not from where the instance stands
    // now.
    if (self != nullptr) Command_InstancePlace(self, x, y, obj, &found);
    FillList(result, target, found, ordered, x, y);
}

// ---------------------------------------------------------------------------
// Instances

CInstance* FindNth(int32_t obj, int32_t n, CInstance* self, CInstance* other)
{
    // Walks the instances that the target stands for and counts the usable ones from 0. Skipped
    // instances take no number: with A usable, B deactivated and C usable, n = 1 gives C. Null
    // means there are n or fewer usable ones.
    CInstanceIterator it;
    int32_t seen = 0;
    for (it.Start(obj, self, other); CInstance* i = it.Current(); it.Advance()) {
        if (!Usable(i)) continue;
        if (seen++ == n) return i;
    }
    return nullptr;
}

void F_InstanceFind(RValue& result, CInstance* self, CInstance* other, int, RValue* args)
{
    const int32_t obj = Arg_GetTarget(args, 0), n = Arg_GetInt32(args, 1);
    // A negative index is answered without a walk, since the count in FindNth starts at 0 and
    // would never equal it.
    SetInstanceOrObject(result, n >= 0 ? FindNth(obj, n, self, other) : nullptr, kNoOne);
}

// Shares its body with the typed entry, so compiled code and scripts get the same answer.
void F_InstanceExists(RValue& result, CInstance* self, CInstance* other, int, RValue* args)
{
    SetBool(result, ZVTESL_instance_exists(self, other, Arg_GetTarget(args, 0)));
}

void F_InstanceNumber(RValue& result, CInstance* self, CInstance* other, int, RValue* args)
{
    result = RValue_Real(ZVTESL_instance_number(self, other, Arg_GetTarget(args, 0)));
}

// Position comes first and the target last; a search without a match gives -4.
void F_InstanceNearest(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    const float x = Arg_GetFloat(args, 0), y = Arg_GetFloat(args, 1);
    SetInstance(result, Command_InstanceNearest(x, y, Arg_GetTarget(args, 2)));
}

void F_InstanceFurthest(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    const float x = Arg_GetFloat(args, 0), y = Arg_GetFloat(args, 1);
    SetInstance(result, Command_InstanceFurthest(x, y, Arg_GetTarget(args, 2)));
}

void F_InstanceCreate(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    const float x = Arg_GetFloat(args, 0), y = Arg_GetFloat(args, 1);
    // A failed creation gives -1 here, not the -4 that the searches use.
    SetInstanceOrObject(result, Command_InstanceCreate(Arg_GetInt32(args, 2), x, y), -1.0);
}

// The depth comes before the object, so the object index is argument 3 here and not 2.
void F_InstanceCreateDepth(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    const float x = Arg_GetFloat(args, 0), y = Arg_GetFloat(args, 1), depth = Arg_GetFloat(args, 2);
    SetInstanceOrObject(result, Command_InstanceCreateDepth(Arg_GetInt32(args, 3), x, y, depth), -1.0);
}

void F_InstanceCreateLayer(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    const float x = Arg_GetFloat(args, 0), y = Arg_GetFloat(args, 1);
    CInstance* made = nullptr;
    // The layer may be given by name or by number, and the kind of the value decides. A string
    // holding digits is therefore still looked up as a name.
    if (RValue_Kind(&args[2]) == VALUE_STRING) {
        const char* name = Arg_GetString(args, 2);
        made = Command_InstanceCreateLayerByName(Arg_GetInt32(args, 3), x, y, name);
    } else {
        const int32_t layer = Arg_GetInt32(args, 2);
        made = Command_InstanceCreateLayer(Arg_GetInt32(args, 3), x, y, layer);
    }
    // Reports a failed creation as -4, unlike the plain and depth forms, which use -1.
    SetInstanceOrObject(result, made, kNoOne);
}

// Events run while the game state is running. In other states they run only for a persistent
// instance or while Run_RoomPersistent is set.
bool EventsAllowed(const CInstance* instance)
{
    return GameStateCode == GAME_STATE_RUNNING || instance->m_bPersistent || Run_RoomPersistent;
}

void F_InstanceCopy(RValue& result, CInstance* self, CInstance*, int, RValue* args)
{
    const bool performEvent = Arg_GetBool(args, 0);
    if (self == nullptr) return;
    CInstance* copy = Room_CreateInstance(self->m_X, self->m_Y, self->m_ObjectIndex);
    // The new instance's own id is saved before CopyFrom and put back after it, so the copy cannot
    // end up sharing the id of its source.
    const int32_t id = copy->m_ID;
    copy->CopyFrom(self, true);
    copy->m_ID = id;
    // Queued after the fields are copied, so the copy is sorted with its source's values and not
    // with those it was created with.
    Instance_QueueDepthSort(copy);
    if (performEvent) {
        // The condition is tested afresh before each event, because the first event's code may
        // change the state it depends on.
        if (EventsAllowed(copy)) PerformEvent(copy, copy, copy->m_ObjectIndex, EVENT_PRECREATE, 0);
        if (EventsAllowed(copy)) PerformEvent(copy, copy, copy->m_ObjectIndex, EVENT_CREATE, 0);
        copy->m_bCreated = true;
    }
    // Uses the saved id and does not go back to the copy, which its own events may have altered by
    // now.
    result = RValue_Real(id);
}

// Hands on argc unchanged, as both the target and the event flag are optional and are judged by
// the count.
void F_InstanceDestroy(RValue&, CInstance* self, CInstance* other, int argc, RValue* args)
{
    ZVTESL_instance_destroy(self, other, argc, args);
}

void F_InstanceSprite(RValue&, CInstance* self, CInstance*, int, RValue* args)
{
    const int32_t sprite = Arg_GetInt32(args, 0);
    if (self != nullptr) Command_SetSprite(self, sprite);
}

void F_InstanceIdGet(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    const int32_t n = Arg_GetInt32(args, 0);
    CInstance* found = nullptr;
    // The index is checked against the number of active instances, so the walk below stays within
    // the list; anything outside gives -4.
    if (n >= 0 && n < Room_ActiveCount()) {
        found = Room_FirstActive();
        // Follows n links from the first instance, so the cost grows with the index. The position
        // is that in the active list and shifts as instances come and go.
        for (int32_t i = 0; i < n && found != nullptr; ++i) found = found->m_pNext;
    }
    SetInstance(result, found);
}

void F_PositionEmpty(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    const float x = Arg_GetFloat(args, 0), y = Arg_GetFloat(args, 1);
    // The target -3 stands for every object, so a single instance at the point makes the position
    // not empty.
    SetBool(result, Command_InstancePosition(x, y, -3, nullptr) == nullptr);
}

void F_PositionMeeting(RValue& result, CInstance* self, CInstance* other, int, RValue* args)
{
    const float x = Arg_GetFloat(args, 0), y = Arg_GetFloat(args, 1);
    const int32_t obj = Arg_GetTarget(args, 2);
    // Returns a boolean value, where position_empty returns a real 1 or 0.
    result = RValue_Bool(ZVTESL_position_meeting(self, other, x, y, obj));
}

void F_PositionDestroy(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    const float x = Arg_GetFloat(args, 0), y = Arg_GetFloat(args, 1);
    Command_PositionDestroy(x, y);
}

void F_PositionChange(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    const float x = Arg_GetFloat(args, 0), y = Arg_GetFloat(args, 1);
    // Read as a plain number and not as a target, since it names the object to change into and not
    // the instances to look for.
    const int32_t obj = Arg_GetInt32(args, 2);
    const bool performEvents = Arg_GetBool(args, 3);
    Command_PositionChange(x, y, obj, performEvents);
}

// ---------------------------------------------------------------------------
// Activation

void Activate(CInstance* instance)
{
    g_ActivationChangeList.Add(instance);
    // Must come before the flag is cleared, as it asks for the old state: only an instance coming
    // back from deactivation has its collision entry marked as moved.
    if (instance->m_bDeactivated) CollisionTree_MarkMoved(instance);
    instance->m_bDeactivated = false;
    // Called once the flag has its new value, so the layer is brought in line with the new state.
    Layer_UpdateInstanceActivation(CurrentRoom, instance);
}

// The part of deactivation without an entry in the change list, kept separate so that
// instance_deactivate_object can add its entries after its walk.
void SetDeactivated(CInstance* instance)
{
    instance->m_bDeactivated = true;
    Layer_UpdateInstanceActivation(CurrentRoom, instance);
}

// Notes the change and sets the flag. The flag is what the filters here test, not which room list
// holds the instance.
void Deactivate(CInstance* instance)
{
    g_ActivationChangeList.Add(instance);
    SetDeactivated(instance);
}

// Calls f for every instance of both lists of the current room.
template <class F>
void ForRoomInstances(F&& f)
{
    if (CurrentRoom == nullptr) return;
    for (CInstanceList* list : {&CurrentRoom->m_active, &CurrentRoom->m_deactivated}) {
        for (CInstance* i = list->m_pFirst; i != nullptr;) {
            // The successor is read before f runs, so the walk goes on correctly even if f unlinks
            // the instance.
            CInstance* next = i->m_pNext;
            f(i);
            i = next;
        }
    }
}

// A rectangle by its corners. The flag inside tells whether a call acts on the instances that
// touch the rectangle or on those wholly outside it.
struct Region {
    float x1, y1, x2, y2;
    bool inside;
};

// Scripts pass left, top, width and height, and the far corner is derived from them: (10, 20, 100,
// 50) becomes x2 = 110 and y2 = 70. The corner must be read first, as x2 and y2 build on it.
Region ReadRegion(RValue* args)
{
    Region r{};
    r.x1 = Arg_GetFloat(args, 0);
    r.y1 = Arg_GetFloat(args, 1);
    r.x2 = r.x1 + Arg_GetFloat(args, 2);
    r.y2 = r.y1 + Arg_GetFloat(args, 3);
    r.inside = Arg_GetBool(args, 4);
    return r;
}

bool BoxOutside(CInstance* i, const Region& r)
{
    // The stored box may lag behind the instance's position, so it is refreshed before its edges
    // are read.
    i->BringBoxUpToDate();
    // True only when the box lies wholly beyond one side. The comparisons are strict, so a box
    // that overlaps partly or just touches counts as not outside: with x1 = 10, a right edge of 10
    // is still in.
    return r.x1 > i->m_BBoxRight || i->m_BBoxLeft > r.x2 || r.y1 > i->m_BBoxBottom || i->m_BBoxTop > r.y2;
}

void F_InstanceDeactivateAll(RValue&, CInstance* self, CInstance*, int, RValue* args)
{
    const bool notMe = Arg_GetBool(args, 0);
    ForRoomInstances([](CInstance* i) {
        if (Usable(i)) Deactivate(i);
    });
    // The walk deactivates the caller along with the rest, so notMe is met by activating it again
    // afterwards. A marked caller is left alone.
    if (self != nullptr && notMe && !self->m_bMarked) Activate(self);
}

void F_InstanceDeactivateObject(RValue&, CInstance* self, CInstance* other, int, RValue* args)
{
    const int32_t obj = Arg_GetTarget(args, 0);
    std::vector<CInstance*> collected;
    CInstanceIterator it;
    for (it.Start(obj, self, other); CInstance* i = it.Current(); it.Advance()) {
        if (!Usable(i)) continue;
        SetDeactivated(i);
        collected.push_back(i);
    }
    // The change list is filled only after the iterator is done; during the walk just the flags
    // change.
    for (CInstance* i : collected) g_ActivationChangeList.Add(i);
}

// The keep and deactivate lists of the special region form: the first row
// of an array argument (nothing for any other value).
struct MatchList {
    std::vector<RValue> items;

    explicit MatchList(const RValue* value)
    {
        // Any value other than an array leaves the list empty, and an empty list matches nothing.
        if (RValue_Kind(value) != VALUE_ARRAY || value->pArray == nullptr) return;
        const RValueArray* array = value->pArray;
        if (array->m_rowCount < 1 || array->m_rows == nullptr) return;
        const RValueArrayRow& row = array->m_rows[0];
        for (int32_t i = 0; i < row.m_length; ++i) {
            // Starts from an unset value, so that RValue_Copy finds nothing to let go of in the
            // destination. The list keeps its own copies and does not lean on the script's array.
            RValue copy = RValue_Unset();
            RValue_Copy(&copy, &row.m_values[i]);
            items.push_back(copy);
        }
    }
    ~MatchList()
    {
        // Balances the copies made in the constructor.
        for (RValue& v : items) RValue_Release(&v);
    }
    // Copying is forbidden because two lists holding the same values would each release them.
    MatchList(const MatchList&) = delete;
    MatchList& operator=(const MatchList&) = delete;

    // An entry can name an instance, an instance id, or an object, which then also covers that
    // object's descendants. The first entry that fits decides.
    bool Matches(const CInstance* instance) const
    {
        for (const RValue& v : items) {
            // An instance given as a value matches that instance.
            if (int32_t target = 0; Arg_InstanceTarget(&v, &target)) {
                if (target == instance->m_ID) return true;
                // An instance value stands for that instance alone, so it is not tried as a number
                // afterwards.
                continue;
            }
            const uint32_t kind = RValue_Kind(&v);
            // Strings and other kinds that are not numbers are passed over without a report.
            if (kind != VALUE_REAL && kind != VALUE_INT32 && kind != VALUE_INT64 && kind != VALUE_BOOL) continue;
            const double n = REAL_RValue_Ex(&v);
            // Compared as doubles, so a fractional entry such as 3.5 equals neither an object
            // index nor an id.
            if (n == instance->m_ObjectIndex || n == instance->m_ID) return true;
            const int32_t index = SaturateToInt32(n);
            if (Object_Lookup(index) != nullptr && instance->m_pObject != nullptr &&
                instance->m_pObject->m_ParentIndex >= 0) {
                const CObject* parent = Object_Lookup(instance->m_pObject->m_ParentIndex);
                // The search begins at the parent, as the instance's own object was compared
                // above. If object 7 has parent 5 and 5 has parent 2, the entry 2 matches an
                // instance of 7, because 5 descends from 2.
                if (parent != nullptr && (parent->m_Index == index || parent->IsDescendantOf(index))) return true;
            }
        }
        return false;
    }
};

void DeactivateRegion(CInstance* self, const Region& r, bool notMe, const MatchList* keep,
                      const MatchList* deactivate)
{
    ForRoomInstances([&](CInstance* i) {
        if (!Usable(i)) return;
        // The deactivate list is asked first, so an instance named in both lists is deactivated.
        // The keep list in turn wins over the region.
        if (deactivate != nullptr && deactivate->Matches(i)) {
            Deactivate(i);
            return;
        }
        if (keep != nullptr && keep->Matches(i)) return;
        // With inside true, a box that touches the region gives false != true and is deactivated,
        // while one outside gives true != true and stays. With inside false the two outcomes swap.
        if (BoxOutside(i, r) != r.inside) Deactivate(i);
    });
    // Comes last, so notMe also overrides a deactivate list that names the caller. The flag test
    // avoids a needless entry in the change list when the caller was not affected.
    if (self != nullptr && notMe && !self->m_bMarked && self->m_bDeactivated) Activate(self);
}

void F_InstanceDeactivateRegion(RValue&, CInstance* self, CInstance*, int, RValue* args)
{
    const Region r = ReadRegion(args);
    const bool notMe = Arg_GetBool(args, 5);
    DeactivateRegion(self, r, notMe, nullptr, nullptr);
}

void F_InstanceDeactivateRegionSpecial(RValue&, CInstance* self, CInstance*, int, RValue* args)
{
    const Region r = ReadRegion(args);
    const bool notMe = Arg_GetBool(args, 5);
    // Both lists hold copies until the function ends, so they remain valid throughout the walk.
    const MatchList keep(&args[6]), deactivate(&args[7]);
    DeactivateRegion(self, r, notMe, &keep, &deactivate);
}

void F_InstanceActivateAll(RValue&, CInstance*, CInstance*, int, RValue*)
{
    ForRoomInstances([](CInstance* i) {
        // Instances that are already active are skipped, so only real changes enter the change
        // list.
        if (i->m_bDeactivated && !i->m_bMarked) Activate(i);
    });
}

void F_InstanceActivateObject(RValue&, CInstance* self, CInstance* other, int, RValue* args)
{
    const int32_t obj = Arg_GetTarget(args, 0);
    // Here -1 is the caller and -2 the other instance. They are resolved without a walk, and
    // nothing happens when the one meant is null or marked.
    if (obj == -1 || obj == -2) {
        CInstance* i = obj == -1 ? self : other;
        if (i != nullptr && !i->m_bMarked) Activate(i);
        return;
    }
    // Numbers from kInstanceIdFirst on are instance ids, smaller ones are object indexes, so at
    // most one instance is concerned here.
    if (obj >= kInstanceIdFirst) {
        CInstance* i = Instance_FindById(obj);
        if (i != nullptr && !i->m_bMarked && i->m_bDeactivated) Activate(i);
        return;
    }
    ForRoomInstances([obj](CInstance* i) {
        if (!i->m_bDeactivated || i->m_bMarked) return;
        // The check obj >= 0 keeps special negative targets such as -3 away from the descent test,
        // which expects an object index.
        const bool ofObject = obj >= 0 && i->m_pObject != nullptr && i->m_pObject->IsDescendantOf(obj);
        if (obj == -3 || i->m_ObjectIndex == obj || ofObject)
            Activate(i);
    });
}

void F_InstanceActivateRegion(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    const Region r = ReadRegion(args);
    ForRoomInstances([&r](CInstance* i) {
        if (!i->m_bDeactivated || i->m_bMarked) return;
        bool outside;
        // With neither a sprite nor a mask there is no meaningful box, so the instance's position
        // is tested against the region instead. Points on the border count as in, as with boxes.
        if (Sprite_Data(i->m_SpriteIndex) != nullptr || Sprite_Data(i->m_MaskIndex) != nullptr)
            outside = BoxOutside(i, r);
        else outside = i->m_Y > r.y2 || r.y1 > i->m_Y || i->m_X > r.x2 || i->m_X < r.x1;
        // The same rule as for deactivation: with inside true, instances touching the region are
        // activated, otherwise those outside it.
        if (outside != r.inside) Activate(i);
    });
}

// ---------------------------------------------------------------------------
// position_meeting over the collision index

struct MeetingSearch {
    // The target as an object index, an instance id, or -3 for every object.
    int32_t target;
    int32_t x, y;
    bool found = false;

    // Called for each candidate of the tree query. Returning true goes on to the next candidate;
    // returning false ends the search, which is done at the first hit.
    static bool Visit(CInstance* candidate, void* context)
    {
        auto* s = static_cast<MeetingSearch*>(context);
        if (!Usable(candidate)) return true;
        if (s->target >= kInstanceIdFirst) {
            if (candidate->m_ID != s->target) return true;
        } else if (s->target != -3) {
            // An instance of the object itself or of any descendant passes; others are skipped
            // before the costlier shape test.
            if (candidate->m_ObjectIndex != s->target &&
                (candidate->m_pObject == nullptr || !candidate->m_pObject->IsDescendantOf(s->target)))
                return true;
        }
        // The tree only narrows down the candidates by rectangle, so the instance's own collision
        // test has the final word.
        if (!candidate->CollisionPoint(static_cast<float>(s->x), static_cast<float>(s->y), true)) return true;
        s->found = true;
        return false;
    }
};

} // namespace

// The template arguments choose the shape, its number of coordinates and the origin for ordering.
// The registered count follows from them: coordinates plus 3 for a single form, plus 5 for a list
// form, as with 4 + 5 = 9 for a rectangle list.
void GameFunctions_RegisterInstances()
{
    Code_Function_Add("collision_point", F_Collision<PointQuery, 2>, 5, false);
    Code_Function_Add("collision_point_list", F_CollisionList<PointQuery, 2, Origin::kPoint>, 7, false);
    Code_Function_Add("collision_rectangle", F_Collision<RectangleQuery, 4>, 7, false);
    Code_Function_Add("collision_rectangle_list", F_CollisionList<RectangleQuery, 4, Origin::kCentre>, 9, false);
    Code_Function_Add("collision_circle", F_Collision<CircleQuery, 3>, 6, false);
    Code_Function_Add("collision_circle_list", F_CollisionList<CircleQuery, 3, Origin::kPoint>, 8, false);
    Code_Function_Add("collision_ellipse", F_Collision<EllipseQuery, 4>, 7, false);
    Code_Function_Add("collision_ellipse_list", F_CollisionList<EllipseQuery, 4, Origin::kCentre>, 9, false);
    Code_Function_Add("collision_line", F_Collision<LineQuery, 4>, 7, false);
    Code_Function_Add("collision_line_list", F_CollisionList<LineQuery, 4, Origin::kPoint>, 9, false);
    Code_Function_Add("instance_find", F_InstanceFind, 2, false);
    Code_Function_Add("instance_exists", F_InstanceExists, 1, false);
    Code_Function_Add("instance_number", F_InstanceNumber, 1, false);
    Code_Function_Add("instance_position", F_InstancePosition, 3, false);
    Code_Function_Add("instance_position_list", F_InstancePositionList, 4, false);
    Code_Function_Add("instance_nearest", F_InstanceNearest, 3, false);
    Code_Function_Add("instance_furthest", F_InstanceFurthest, 3, false);
    Code_Function_Add("instance_place", F_InstancePlace, 3, false);
    Code_Function_Add("instance_place_list", F_InstancePlaceList, 5, false);
    // Offered only to games whose header has a major number below 2; others create by depth or by
    // layer.
    if (g_GameHeader.major < 2) Code_Function_Add("instance_create", F_InstanceCreate, 3, false);
    Code_Function_Add("instance_create_depth", F_InstanceCreateDepth, 4, false);
    Code_Function_Add("instance_create_layer", F_InstanceCreateLayer, 4, false);
    Code_Function_Add("instance_copy", F_InstanceCopy, 1, false);
    Code_Function_Add("instance_change", F_ActionChangeObject, 2, false);
    // Registered with -1 because it takes none, one or two arguments; the body works out the
    // defaults from argc.
    Code_Function_Add("instance_destroy", F_InstanceDestroy, -1, false);
    Code_Function_Add("instance_sprite", F_InstanceSprite, 1, false);
    Code_Function_Add("position_empty", F_PositionEmpty, 2, false);
    Code_Function_Add("position_meeting", F_PositionMeeting, 3, false);
    Code_Function_Add("position_destroy", F_PositionDestroy, 2, false);
    Code_Function_Add("position_change", F_PositionChange, 4, false);
    Code_Function_Add("instance_id_get", F_InstanceIdGet, 1, false);
    Code_Function_Add("instance_deactivate_all", F_InstanceDeactivateAll, 1, false);
    Code_Function_Add("instance_deactivate_object", F_InstanceDeactivateObject, 1, false);
    Code_Function_Add("instance_deactivate_region", F_InstanceDeactivateRegion, 6, false);
    Code_Function_Add("instance_activate_all", F_InstanceActivateAll, 0, false);
    Code_Function_Add("instance_activate_object", F_InstanceActivateObject, 1, false);
    Code_Function_Add("instance_activate_region", F_InstanceActivateRegion, 5, false);
    Code_Function_Add("instance_deactivate_region_special", F_InstanceDeactivateRegionSpecial, 8, false);
}

extern "C" {

bool ZVTESL_instance_exists(CInstance* self, CInstance* other, int obj)
{
    // Asks for the first usable instance, so the walk stops at the first hit instead of counting
    // them all.
    return FindNth(obj, 0, self, other) != nullptr;
}

int ZVTESL_instance_number(CInstance* self, CInstance* other, int obj)
{
    // The caller and the other instance are single instances, so the count can only be 1 or 0,
    // with 0 for a null, marked or deactivated one.
    if (obj == -1 || obj == -2) {
        const CInstance* i = obj == -1 ? self : other;
        return i != nullptr && Usable(i) ? 1 : 0;
    }
    return Command_InstanceNumber(obj);
}

int ZVTESL_instance_create(float x, float y, int obj)
{
    const CInstance* instance = Command_InstanceCreate(obj, x, y);
    // Gives the id as a plain number even in games that use script objects, where the builtin
    // returns an object value.
    return instance != nullptr ? instance->m_ID : -1;
}

void ZVTESL_instance_destroy(CInstance* self, CInstance* other, int argc, RValue* args)
{
    // Without arguments the caller itself is destroyed, and without a second argument the event is
    // performed.
    const int32_t target = argc < 1 ? -1 : Arg_GetTarget(args, 0);
    const bool executeEvent = argc < 2 || Arg_GetBool(args, 1);
    // Collected first: the events may create or destroy instances.
    std::vector<CInstance*> targets;
    CInstanceIterator it;
    for (it.Start(target, self, other); CInstance* i = it.Current(); it.Advance())
        if (Usable(i)) targets.push_back(i);
    for (CInstance* i : targets) {
        // Tested again because an event run for an earlier target may have marked this one in the
        // meantime; it would otherwise be destroyed twice.
        if (i->m_bMarked) continue;
        if (executeEvent) {
            Action_KillObject(i);
            continue;
        }
        // Leaving out the destroy event does not leave out the clean-up event, which still runs
        // unless an error is pending. It has to precede the marking, while the instance is still
        // usable.
        if (!ErrorFlag) PerformEvent(i, i, i->m_ObjectIndex, EVENT_CLEANUP, 0);
        Room_MarkDestroyed(i);
    }
}

bool ZVTESL_position_meeting(CInstance* self, CInstance* other, float x, float y, int obj)
{
    // Turns the caller and the other instance into their ids, so the next test sends them down the
    // direct path for single instances.
    if (obj == -1 && self != nullptr) obj = self->m_ID;
    else if (obj == -2 && other != nullptr) obj = other->m_ID;
    // The tree helps when many instances may match. A single id, or a game without the collision
    // index, goes through the direct query.
    if (obj >= kInstanceIdFirst || !CollisionIndex_InUse() || g_CollisionTree == nullptr)
        return Command_InstancePosition(x, y, obj, nullptr) != nullptr;
    if (obj != -3) {
        const CObject* object = Object_Lookup(obj);
        if (object == nullptr) return false;
        // The tree's height is read as its waiting entries would leave it.
        CollisionTree_CatchUp();
        // With fewer instances than the tree has levels, testing each one directly is cheaper than
        // descending the tree: two instances against a level of 3 take the direct query. The count
        // includes descendants through m_InstancesAll.
        if (object->m_InstancesAll.m_Count < g_CollisionTree->Root()->level)
            return Command_InstancePosition(x, y, obj, nullptr) != nullptr;
    }
    // The tree works on whole coordinates, so the point is converted once here, limited to the
    // 32-bit range, and the shape test then uses the same whole numbers.
    MeetingSearch search{obj, SaturateToInt32(x), SaturateToInt32(y)};
    // A rectangle whose corners coincide makes this a query for one point. Visit records a hit in
    // search, which must outlive the call.
    CollisionTree_QueryRect(CCollisionTree::Rect{search.x, search.y, search.x, search.y}, MeetingSearch::Visit,
                            &search);
    return search.found;
}

} // extern "C"
