// Object definitions from the OBJT chunk, the object table, dispatch lists
// and collision pairs, and event dispatch through parents.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "runner/world/events.h"
#include "runner/gamefile/game_header.h"
#include "runner/objects/instance.h"
#include "runner/objects/objects.h"
#include "runner/gamefile/run_state.h"
#include "runner/interpreter/code.h"
#include "tests/interpreter/bytecode_fixture.h"
#include "tests/support/game_file.h"

namespace objects_events_test {

namespace {

// Handlers run as compiled functions, so that a test sees which handler ran
// and with which current-event state.
struct Run {
    const char* handler;
    int32_t type, subtype, object;
};
std::vector<Run> g_runs;

void Record(CInstance*, CInstance*, CCode* code, RValue*)
{
    g_runs.push_back({code->i_pName, Event_CurrentType, Event_CurrentSubtype, Event_CurrentObject});
}

int g_depthSeen = 0;
void Recurse(CInstance* self, CInstance* other, CCode*, RValue*)
{
    ++g_depthSeen;
    PerformEvent(self, other, self->m_ObjectIndex, EVENT_OTHER, 10);
}

class Objects : public BytecodeTest {
protected:
    void SetUp() override
    {
        BytecodeTest::SetUp();
        g_runs.clear();
    }

    // Code entries 0.. named for the handlers; events refer to them.
    static int Code(gamedata::GameDataBuilder& b, const std::string& name)
    {
        gamedata::CodeEntry e;
        e.name = name;
        e.words = {bc::Op(OP_EXIT, VT_INT)};
        return b.AddCode(e);
    }

    // Binds a handler's code object to a compiled function.
    void Bind(CEvent* event, void (*function)(CInstance*, CInstance*, CCode*, RValue*))
    {
        records.push_back(std::make_unique<CompiledFunctionRecord>(CompiledFunctionRecord{event->m_pCode->i_pName, function}));
        event->m_pCode->i_pFunc = records.back().get();
    }
    void BindAll(int32_t objectCount)
    {
        for (int32_t i = 0; i < objectCount; ++i) {
            CObject* o = Object_Lookup(i);
            if (o == nullptr) continue;
            for (CEventList& list : o->m_Events)
                for (int32_t s = 0; s < list.count; ++s)
                    if (list.events[s] != nullptr && list.events[s]->m_pCode != nullptr) Bind(list.events[s], &Record);
        }
    }

    std::vector<std::unique_ptr<CompiledFunctionRecord>> records;
};

// A (0) handles Step and a collision with Y's parent; B (1) is A's child, C
// (2) B's child; index 3 is a hole; X (4) handles nothing; P (5) is Y's
// parent; Y (6).
gamedata::GameDataBuilder FamilyGame()
{
    gamedata::GameDataBuilder b;
    const int stepA = 0, hitP = 1, createB = 2, alarm12 = 3;
    for (const char* name : {"A_Step", "A_Collision_P", "B_Create", "C_Alarm12"}) {
        gamedata::CodeEntry e;
        e.name = name;
        e.words = {bc::Op(OP_EXIT, VT_INT)};
        b.AddCode(e);
    }
    gamedata::ObjectInfo a;
    a.name = "A";
    a.events = {{EVENT_STEP, 0, stepA}, {EVENT_COLLISION, 5, hitP}};
    gamedata::ObjectInfo bObj;
    bObj.name = "B";
    bObj.parent = 0;
    bObj.events = {{EVENT_CREATE, 0, createB}};
    gamedata::ObjectInfo c;
    c.name = "C";
    c.parent = 1;
    c.solid = true;
    c.depth = -7;
    c.events = {{EVENT_ALARM, 12, alarm12}};
    gamedata::ObjectInfo x;
    x.name = "X";
    x.visible = false;
    x.persistent = true;
    gamedata::ObjectInfo p;
    p.name = "P";
    gamedata::ObjectInfo y;
    y.name = "Y";
    y.parent = 5;
    for (auto* o : {&a, &bObj, &c}) b.AddObject(*o);
    b.AddObject(gamedata::ObjectInfo{});  // hole at 3
    for (auto* o : {&x, &p, &y}) b.AddObject(*o);
    return b;
}

} // namespace

TEST_F(Objects, ChunkGivesRecordsParentsAndHoles)
{
    ASSERT_TRUE(LoadGame(FamilyGame()));
    EXPECT_EQ(g_ObjectCount, 7);
    EXPECT_EQ(Object_Lookup(3), nullptr);
    EXPECT_STREQ(Object_GetName(3), "<undefined>");
    EXPECT_STREQ(Object_GetName(2), "C");
    EXPECT_EQ(Object_FindByName("Y"), 6);
    EXPECT_EQ(Object_FindByName("y"), -1);
    const CObject* c = Object_Lookup(2);
    EXPECT_EQ(c->m_Flags, OBJECT_SOLID | OBJECT_VISIBLE | OBJECT_COLLISIONS_ON);
    EXPECT_EQ(c->m_Depth, -7);
    EXPECT_EQ(c->m_pParent, Object_Lookup(1));
    EXPECT_EQ(Object_Lookup(4)->m_Flags, OBJECT_PERSISTENT | OBJECT_COLLISIONS_ON);
    EXPECT_TRUE(c->IsDescendantOf(0));
    EXPECT_FALSE(c->IsDescendantOf(2));
    EXPECT_FALSE(Object_Lookup(0)->IsDescendantOf(2));
    // The version-17 default file: friction, awake and kinematic are read.
    EXPECT_FLOAT_EQ(c->m_Friction, 0.2f);
    EXPECT_TRUE(c->m_Awake);
    // An alarm handler for alarm 12 still is a handler.
    EXPECT_NE(c->GetEvent(EVENT_ALARM, 12), nullptr);
    EXPECT_EQ(c->GetEvent(EVENT_ALARM, 11), nullptr);
    EXPECT_TRUE(c->HasEvent(EVENT_STEP, 0));
}

TEST_F(Objects, OldDataVersionsDefaultTheLaterPhysicsFields)
{
    gamedata::GameDataBuilder b = FamilyGame();
    b.Header().bytecodeVersion = 7;
    ASSERT_TRUE(LoadGame(b));
    const CObject* a = Object_Lookup(0);
    EXPECT_FLOAT_EQ(a->m_Friction, 0.2f);
    EXPECT_TRUE(a->m_Awake);
    EXPECT_FALSE(a->m_Kinematic);
    EXPECT_NE(a->GetEvent(EVENT_STEP, 0), nullptr);
}

TEST_F(Objects, RunTimeObjectIsNamedByItsIndex)
{
    ASSERT_TRUE(LoadGame(FamilyGame()));
    EXPECT_EQ(Object_Add(), 7);
    const CObject* added = Object_Lookup(7);
    EXPECT_STREQ(added->m_pName, "__newobject7");
    EXPECT_EQ(added->m_Flags, 0x12u);
    EXPECT_EQ(added->m_SpriteIndex, -1);
    EXPECT_EQ(added->m_Depth, 0);
    EXPECT_EQ(added->m_pParent, nullptr);
    EXPECT_TRUE(Object_Delete(7));
    EXPECT_FALSE(Object_Delete(7));
    // Deleting does not lower the count.
    EXPECT_EQ(Object_Add(), 8);
}

TEST_F(Objects, RunTimeObjectOfAGameWithTenObjects)
{
    gamedata::GameDataBuilder b;
    for (int i = 0; i < 10; ++i) {
        gamedata::ObjectInfo o;
        o.name = "o" + std::to_string(i);
        b.AddObject(o);
    }
    ASSERT_TRUE(LoadGame(b));
    EXPECT_EQ(Object_Add(), 10);
    EXPECT_STREQ(Object_GetName(10), "__newobject10");
    EXPECT_EQ(Object_Lookup(10)->m_Flags, 0x12u);
}

TEST_F(Objects, DispatchListsAndCollisionPairs)
{
    ASSERT_TRUE(LoadGame(FamilyGame()));
    ObjectLists_Rebuild();
    auto list = [](int32_t type, int32_t subtype) {
        const EventObjectList& l = EventObjectLists(type, subtype);
        return std::vector<int32_t>(l.objects, l.objects + l.count);
    };
    EXPECT_EQ(list(EVENT_STEP, 0), (std::vector<int32_t>{0, 1, 2}));
    EXPECT_EQ(list(EVENT_CREATE, 0), (std::vector<int32_t>{1, 2}));  // C through its parent
    EXPECT_EQ(list(EVENT_ALARM, 12), (std::vector<int32_t>{2}));
    EXPECT_TRUE(list(EVENT_DRAW, 0).empty());
    // A, B and C collide with P and, through its parent, with Y: one pair
    // each, flagged on both sides.
    ASSERT_EQ(g_CollisionPairCount, 6);
    EXPECT_EQ(g_CollisionPairs[0].first, 0);
    EXPECT_EQ(g_CollisionPairs[0].second, 5);
    EXPECT_EQ(g_CollisionPairs[1].second, 6);
    EXPECT_NE(Object_Lookup(5)->m_Flags & OBJECT_HAS_COLLISIONS, 0u);
    EXPECT_EQ(Object_Lookup(4)->m_Flags & OBJECT_HAS_COLLISIONS, 0u);
}

TEST_F(Objects, MutualCollisionEventsMakeOnePair)
{
    gamedata::GameDataBuilder b;
    const int code = Code(b, "hit");
    gamedata::ObjectInfo first, second;
    first.name = "First";
    first.events = {{EVENT_COLLISION, 1, code}};
    second.name = "Second";
    second.events = {{EVENT_COLLISION, 0, code}};
    b.AddObject(first);
    b.AddObject(second);
    ASSERT_TRUE(LoadGame(b));
    g_GameHeader.featureMask = ~0ull;
    ObjectLists_Rebuild();
    ASSERT_EQ(g_CollisionPairCount, 1);
    EXPECT_EQ(g_CollisionPairs[0].first, 0);
    EXPECT_EQ(g_CollisionPairs[0].second, 1);
}

namespace {

using Pairs = std::vector<std::pair<int32_t, int32_t>>;

// The pairs, flags and dispatch lists as the handler lookup gives them,
// asked of every (object, object) and (object, event): what the rebuild
// must come to. A pair is left out when its mirror image came first.
Pairs PairsByLookup()
{
    Pairs pairs;
    for (int32_t a = 0; a < g_ObjectCount; ++a) {
        const CObject* first = Object_Lookup(a);
        for (int32_t j = 0; first != nullptr && j < g_ObjectCount; ++j) {
            if (first->GetEventInherited(EVENT_COLLISION, j) == nullptr || Object_Lookup(j) == nullptr) continue;
            const std::pair<int32_t, int32_t> mirror{j, a};
            if (j < a && std::find(pairs.begin(), pairs.end(), mirror) != pairs.end()) continue;
            pairs.push_back({a, j});
        }
    }
    return pairs;
}

std::vector<int32_t> FlaggedByLookup()
{
    std::vector<int32_t> flagged;
    for (int32_t a = 0; a < g_ObjectCount; ++a) {
        const CObject* object = Object_Lookup(a);
        bool any = false;
        for (int32_t j = 0; object != nullptr && j < g_ObjectCount; ++j) {
            const CObject* other = Object_Lookup(j);
            any = any || (other != nullptr && (object->GetEventInherited(EVENT_COLLISION, j) != nullptr ||
                                               other->GetEventInherited(EVENT_COLLISION, a) != nullptr));
        }
        if (any) flagged.push_back(a);
    }
    return flagged;
}

Pairs BuiltPairs()
{
    Pairs pairs;
    for (int32_t p = 0; p < g_CollisionPairCount; ++p) {
        const CollisionPair& pair = g_CollisionPairs[p];
        EXPECT_EQ(pair.pFirst, Object_Lookup(pair.first));
        EXPECT_EQ(pair.pSecond, Object_Lookup(pair.second));
        EXPECT_EQ(pair.active, 1);
        pairs.push_back({pair.first, pair.second});
    }
    return pairs;
}

std::vector<int32_t> BuiltFlags()
{
    std::vector<int32_t> flagged;
    for (int32_t i = 0; i < g_ObjectCount; ++i) {
        const CObject* object = Object_Lookup(i);
        if (object != nullptr && (object->m_Flags & OBJECT_HAS_COLLISIONS) != 0) flagged.push_back(i);
    }
    return flagged;
}

// Every dispatch list against the lookup of each object's handler.
void ExpectListsAsLookedUp()
{
    const std::pair<int32_t, int32_t> ranges[] = {{EVENT_CREATE, 0},   {EVENT_DESTROY, 0},     {EVENT_ALARM, 12},
                                                  {EVENT_STEP, 16},    {EVENT_KEYBOARD, 128},  {EVENT_MOUSE, 128},
                                                  {EVENT_OTHER, 128},  {EVENT_DRAW, 77},       {EVENT_KEYPRESS, 128},
                                                  {EVENT_KEYRELEASE, 128}, {EVENT_GESTURE, 128}, {EVENT_PRECREATE, 0}};
    for (const auto& [type, highest] : ranges) {
        for (int32_t s = 0; s < kEventSubtypeLists; ++s) {
            std::vector<int32_t> expected;
            for (int32_t i = 0; s <= highest && i < g_ObjectCount; ++i) {
                const CObject* object = Object_Lookup(i);
                if (object != nullptr && object->GetEventInherited(type, s) != nullptr) expected.push_back(i);
            }
            const EventObjectList& l = EventObjectLists(type, s);
            EXPECT_EQ(std::vector<int32_t>(l.objects, l.objects + l.count), expected) << type << " " << s;
        }
    }
}

// An object of a generated game: its parent and handlers.
gamedata::ObjectInfo Described(const std::string& name, int32_t parent, std::vector<gamedata::EventInfo> events)
{
    gamedata::ObjectInfo o;
    o.name = name;
    o.parent = parent;
    o.events = std::move(events);
    return o;
}

} // namespace

// The pairs come from the Collision events that exist, through the parents
// of the object that has them and the children of the object they name, as
// the handler lookup finds them; in ascending order of the first object and
// then the second, a mirror image left out.
TEST_F(Objects, CollisionPairsFollowTheEventsThroughParentsAndChildren)
{
    struct Case {
        const char* name;
        std::vector<gamedata::ObjectInfo> objects;  // an empty name: a hole
        Pairs pairs;
    };
    const int hit = 0;
    auto on = [&](int32_t other) { return gamedata::EventInfo{EVENT_COLLISION, other, hit}; };
    const Case cases[] = {
        {"the named object's children and grandchildren",
         {Described("A", -1, {on(1)}), Described("P", -1, {}), Described("C", 1, {}), Described("G", 2, {})},
         {{0, 1}, {0, 2}, {0, 3}}},
        {"a child of the object that has the event",
         {Described("P", -1, {on(1)}), Described("X", -1, {}), Described("C", 0, {})},
         {{0, 1}, {2, 1}}},
        {"mutual events and an object with itself",
         {Described("A", -1, {on(0), on(1)}), Described("B", -1, {on(0)})},
         {{0, 0}, {0, 1}}},
        {"an object named itself and through its parent, once",
         {Described("A", -1, {on(1), on(2)}), Described("P", -1, {}), Described("C", 1, {})},
         {{0, 1}, {0, 2}}},
        {"parents in a loop",
         {Described("L", 1, {on(2)}), Described("M", 0, {}), Described("X", -1, {}), Described("Y", -1, {on(0)})},
         {{0, 2}, {1, 2}, {3, 0}, {3, 1}}},
        {"parents and named objects that do not exist",
         {Described("A", 9, {on(2), on(7)}), Described("B", -1, {on(0)}), Described("", -1, {}),
          Described("C", 2, {on(1)})},
         {{1, 0}, {3, 1}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        gamedata::GameDataBuilder b;
        Code(b, "hit");
        for (const gamedata::ObjectInfo& o : c.objects) b.AddObject(o);
        ASSERT_TRUE(LoadGame(b));
        g_GameHeader.featureMask = ~0ull;
        ObjectLists_Rebuild();
        EXPECT_EQ(BuiltPairs(), c.pairs);
        EXPECT_EQ(BuiltPairs(), PairsByLookup());
        EXPECT_EQ(BuiltFlags(), FlaggedByLookup());
        Code_FreeTable();
    }
}

// A game of objects with parents (loops, holes and missing parents among
// them) and handlers of every kind: the pairs, the flags (also where only
// the flags are worked out, with the collision index on) and every dispatch
// list are what the lookup of each pair and each handler gives.
TEST_F(Objects, RebuiltListsAndPairsAreWhatTheLookupGives)
{
    gamedata::GameDataBuilder b;
    const int code = Code(b, "h");
    uint32_t seed = 12345;
    auto next = [&](uint32_t n) {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 8) % n;
    };
    constexpr int kObjects = 60;
    for (int i = 0; i < kObjects; ++i) {
        if (i % 13 == 5) {
            b.AddObject(gamedata::ObjectInfo{});
            continue;
        }
        std::vector<gamedata::EventInfo> events;
        const int32_t kinds[][2] = {{EVENT_CREATE, 1}, {EVENT_ALARM, 14}, {EVENT_STEP, 3}, {EVENT_DRAW, 80},
                                    {EVENT_OTHER, 30}, {EVENT_KEYPRESS, 130}, {EVENT_COLLISION, kObjects + 4}};
        for (const auto& kind : kinds) {
            if (next(3) != 0) continue;
            const int32_t subtype = static_cast<int32_t>(next(static_cast<uint32_t>(kind[1])));
            bool again = false;
            for (const gamedata::EventInfo& e : events) again = again || (e.type == kind[0] && e.subtype == subtype);
            if (!again) events.push_back({kind[0], subtype, code});
        }
        const int32_t parent = next(5) < 2 ? -1 : static_cast<int32_t>(next(kObjects + 4));
        b.AddObject(Described("o" + std::to_string(i), parent, events));
    }
    ASSERT_TRUE(LoadGame(b));
    g_GameHeader.featureMask = ~0ull;
    ObjectLists_Rebuild();
    const Pairs expected = PairsByLookup();
    EXPECT_GT(expected.size(), 20u);
    EXPECT_EQ(BuiltPairs(), expected);
    EXPECT_EQ(BuiltFlags(), FlaggedByLookup());
    ExpectListsAsLookedUp();
    // The handlers and pairs of 60 objects, not the 3,600 pairs of objects
    // and 60 objects' 800 subtypes looked up one by one.
    EXPECT_LT(g_ObjectTables.rebuildSteps, 20u * kObjects);
    // With the collision index on and nothing asking for pairs, only the
    // flags are worked out.
    for (int32_t i = 0; i < g_ObjectCount; ++i)
        if (Object_Lookup(i) != nullptr) Object_Lookup(i)->m_Flags &= ~OBJECT_HAS_COLLISIONS;
    g_GameHeader.featureMask = 0;
    g_GameHeader.newFormat = true;
    ObjectLists_Rebuild();
    EXPECT_EQ(g_CollisionPairCount, 0);
    EXPECT_EQ(BuiltFlags(), FlaggedByLookup());
}

// The rebuild looks at the handlers each object has and inherits, never at
// every pair of objects: its steps grow with the objects, not with their
// square (4,000 objects would take 16 million lookups pair by pair).
TEST_F(Objects, RebuildLooksAtHandlersNotAtEveryPairOfObjects)
{
    gamedata::GameDataBuilder b;
    const int code = Code(b, "h");
    constexpr int kObjects = 4000;
    for (int i = 0; i < kObjects; ++i) {
        std::vector<gamedata::EventInfo> events = {{EVENT_CREATE, 0, code}};
        // A family of ten (its first object the others' parent) in four
        // holds a Collision event, with one of the last family's objects.
        if (i % 40 == 0) events.push_back({EVENT_COLLISION, kObjects - 1 - i % 7, code});
        b.AddObject(Described("o" + std::to_string(i), i % 10 == 0 ? -1 : i / 10 * 10, events));
    }
    ASSERT_TRUE(LoadGame(b));
    g_GameHeader.featureMask = ~0ull;
    ObjectLists_Rebuild();
    EXPECT_EQ(EventObjectLists(EVENT_CREATE, 0).count, kObjects);
    EXPECT_EQ(g_CollisionPairCount, kObjects / 4);
    EXPECT_LT(g_ObjectTables.rebuildSteps, 16u * kObjects);
}

TEST_F(Objects, DamagedSubtypesFailTheLoad)
{
    // A subtype below 0, and one far beyond both the subtype range and the
    // object count, would size the event list from the file.
    for (int32_t subtype : {-1, 256, 0x7FFFFFFF}) {
        SCOPED_TRACE(subtype);
        gamedata::GameDataBuilder b;
        const int code = Code(b, "h");
        gamedata::ObjectInfo o;
        o.name = "O";
        o.events = {{EVENT_KEYBOARD, subtype, code}};
        b.AddObject(o);
        EXPECT_FALSE(LoadGame(b));
        EXPECT_TRUE(Reported("OBJT chunk, event subtype"));
        Code_FreeTable();
    }
}

TEST_F(Objects, EventRunsTheNearestAncestorsHandler)
{
    ASSERT_TRUE(LoadGame(FamilyGame()));
    BindAll(g_ObjectCount);
    CInstance c(0, 0, 1, 2, true);
    CInstance y(0, 0, 2, 6, true);
    PerformEvent(&c, &c, 2, EVENT_STEP, 0);
    ASSERT_EQ(g_runs.size(), 1u);
    EXPECT_STREQ(g_runs[0].handler, "A_Step");
    EXPECT_EQ(g_runs[0].object, 0);  // the object whose list held it
    EXPECT_EQ(Event_CurrentObject, -1);  // restored
    // Collision of C with Y: no handler for Y, but A's for Y's parent P.
    PerformEvent(&c, &y, 2, EVENT_COLLISION, 6);
    ASSERT_EQ(g_runs.size(), 2u);
    EXPECT_STREQ(g_runs[1].handler, "A_Collision_P");
    EXPECT_EQ(g_runs[1].subtype, 6);
    // Nothing for Draw, nor for a missing object.
    PerformEvent(&c, &c, 2, EVENT_DRAW, 0);
    PerformEvent(&c, &c, 3, EVENT_STEP, 0);
    EXPECT_EQ(g_runs.size(), 2u);
}

TEST_F(Objects, BadEventArgumentsAreReported)
{
    ASSERT_TRUE(LoadGame(FamilyGame()));
    EXPECT_EQ(Object_Lookup(0)->GetEvent(EVENT_STEP, -1), nullptr);
    EXPECT_TRUE(Reported("Invalid event argument"));
    int32_t holder;
    EXPECT_EQ(Event_Find(0, 15, 0, &holder), nullptr);
}

TEST_F(Objects, PerformEventNestsAtMost32Deep)
{
    gamedata::GameDataBuilder b;
    const int code = Code(b, "again");
    gamedata::ObjectInfo o;
    o.name = "Loop";
    o.events = {{EVENT_OTHER, 10, code}};
    b.AddObject(o);
    ASSERT_TRUE(LoadGame(b));
    Bind(Object_Lookup(0)->GetEvent(EVENT_OTHER, 10), &Recurse);
    CInstance self(0, 0, 1, 0, true);
    g_depthSeen = 0;
    PerformEvent(&self, &self, 0, EVENT_OTHER, 10);
    EXPECT_EQ(g_depthSeen, 32);
    EXPECT_TRUE(Reported("PerformEvent recursion depth failure - check for infinite loops, check objects for parenting"));
    EXPECT_EQ(Event_Depth, 0);
}

TEST_F(Objects, PendingRoomChangeLimitsWhichEventsReachAnInstance)
{
    ASSERT_TRUE(LoadGame(FamilyGame()));
    BindAll(g_ObjectCount);
    CInstance plain(0, 0, 1, 2, true);
    GameStateCode = 3;
    ZVTESL_event_perform(&plain, &plain, EVENT_STEP, 0);
    ZVTESL_event_perform(&plain, &plain, EVENT_CREATE, 0);
    EXPECT_TRUE(g_runs.empty());
    plain.m_bPersistent = true;
    ZVTESL_event_perform(&plain, &plain, EVENT_CREATE, 0);
    ZVTESL_event_perform(&plain, &plain, EVENT_STEP, 0);
    ASSERT_EQ(g_runs.size(), 1u);
    EXPECT_STREQ(g_runs[0].handler, "B_Create");
    ZVTESL_event_perform(nullptr, &plain, EVENT_CREATE, 0);
    EXPECT_EQ(g_runs.size(), 1u);
}

TEST_F(Objects, HandlerCodeFromTheFileRunsOnTheInterpreter)
{
    gamedata::GameDataBuilder b;
    b.AddCode(gamedata::AssembleCode("tesl_Object_O_Create_0", "push.i 5\nconv.i.v\nret.v\n"));
    gamedata::ObjectInfo o;
    o.name = "O";
    o.events = {{EVENT_CREATE, 0, 0}};
    b.AddObject(o);
    ASSERT_TRUE(LoadGame(b));
    CEvent* event = Object_Lookup(0)->GetEvent(EVENT_CREATE, 0);
    ASSERT_NE(event, nullptr);
    ASSERT_NE(event->m_pCode, nullptr);
    EXPECT_EQ(event->m_pCode->i_pFunc, nullptr);
    EXPECT_STREQ(event->m_pCode->i_pName, "tesl_Object_O_Create_0");
    RValue result = RValue_Unset();
    EXPECT_TRUE(Code_Execute(nullptr, nullptr, event->m_pCode, &result));
    EXPECT_EQ(REAL_RValue_Ex(&result), 5.0);
}

TEST(EventNames, KeysMiceAndCurrentEvents)
{
    struct Case {
        const char* (*name)(int32_t);
        int32_t code;
        const char* text;
    };
    const Case cases[] = {
        {&Event_KeyName, 65, "A-key"},        {&Event_KeyName, 100, "Keypad-4"},
        {&Event_KeyName, 115, "F4"},          {&Event_KeyName, 200, "<unknown>"},
        {&Event_KeyName, 13, "<Enter>"},      {&Event_MouseName, 23, "Joystick 1 Button 3"},
        {&Event_MouseName, 33, "Joystick 2 Up"}, {&Event_MouseName, 61, "Mouse Wheel Down"},
        {&Event_OtherName, 25, "User Defined 15"}, {&Event_OtherName, 52, "Boundary View 2"},
        {&Event_AsyncName, 72, "Save-Load"},  {&Event_AsyncName, 64, "<unknown>"},
    };
    for (const Case& c : cases) EXPECT_STREQ(c.name(c.code), c.text) << c.code;

    Object_InitTable();
    Object_Add();
    struct Current {
        int32_t type, subtype;
        const char* text;
    };
    const Current current[] = {
        {EVENT_COLLISION, 0, " Step Event__newobject0"},
        {EVENT_STEP, 2, " Step Event2"},
        {EVENT_KEYPRESS, 65, "Key Press Event for A-key Key"},
        {EVENT_OTHER, 62, "Async Event: HTTP"},
        {EVENT_OTHER, 4, "Other Event: Room Start"},
        {EVENT_GESTURE, 0, "<Unknown Event>"},
    };
    for (const Current& c : current) {
        Event_CurrentType = c.type;
        Event_CurrentSubtype = c.subtype;
        EXPECT_STREQ(Event_GetCurrentName(), c.text);
    }
}

} // namespace objects_events_test
