/*
 * Exercises the life of runner objects: how they are allocated, registered in the object table,
 * given variables, disposed, recycled and marked. The ObjectModel fixture resets the shared
 * globals before each test and afterwards frees the objects still in its list, so a test that
 * frees one itself has to take it off that list first. Dispose tests put the value to be found in
 * g_DisposeProperty, install a lookup on an object or its prototype, free the object, and read
 * from g_log what DisposeFunction saw. Pool, string and visit counters are compared with a
 * baseline taken inside the test, as they are process-wide.
 */
#include "runner/objects/object_base.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "runner/gamefile/game_header.h"
#include "runner/foundation/hash_map.h"
#include "runner/foundation/ref_string.h"
#include "runner/objects/js_object.h"
#include "runner/objects/variable_names.h"
#include "tests/support/object_helpers.h"
#include "tests/support/value_helpers.h"

namespace object_base_test {

namespace {

struct DisposeLog {
    int calls = 0;
    // Holds the object of the latest call and stays null while no call was made.
    ZVObjectBase* self = nullptr;
    // Where the dispose function stores its object, when set.
    ZVObjectBase* keeper = nullptr;
};
// Global because DisposeFunction has a fixed native signature with no room for a fixture pointer.
DisposeLog g_log;

void DisposeFunction(RValue&, CInstance* selfInstance, CInstance*, int argc, RValue*)
{
    // The object being disposed arrives in the self parameter typed as an instance. It is an
    // object base here, so nothing of CInstance may be read through it.
    ZVObjectBase* self = reinterpret_cast<ZVObjectBase*>(selfInstance);
    ++g_log.calls;
    g_log.self = self;
    EXPECT_EQ(argc, 0);
    // Storing the object while it is being freed makes a new reference to it, which the release
    // has to notice. The 7 becomes the flags of the stored variable.
    if (g_log.keeper != nullptr) g_log.keeper->AddObject("kept", self, 7);
}

struct ObjectModel : testing::Test {
    void SetUp() override
    {
        g_GameHeader.infoFlags = 0;
        g_GameHeader.version15 = true;
        // Fresh name tables keep names registered by one test from being known in the next. Tests
        // on unused names and on "dispose" depend on this.
        Variable_InitNameTables(4, 4);
        g_log = DisposeLog{};
        g_DisposeLookups = 0;
        // Assigned without a release because TearDown has already released the value of the
        // previous test.
        g_DisposeProperty = RValue_Unset();
    }
    void TearDown() override
    {
        // The value can refer to a function object that is also in m_objects, so it is let go
        // while that object still exists.
        RValue_Release(&g_DisposeProperty);
        for (ZVObjectBase* o : m_objects) ZVObjectBase::Free(o);
        // Comes after the frees, because releasing an object can still consult the name tables for
        // "dispose".
        Variable_InitNameTables(0, 0);
    }
    // Makes an object without a slot array, so its variables live in the slot map. The default
    // kind is what a cell holds when it is first made.
    ZVObjectBase* NewObject(int defaultKind = VALUE_UNSET)
    {
        ZVObjectBase* o = ZVObjectBase::Allocate(0, defaultKind, false);
        m_objects.push_back(o);
        return o;
    }
    // A function object whose call runs DisposeFunction; the fixture frees it.
    CScriptRef* NewDisposeFunction()
    {
        auto* f = new CScriptRef();
        // This entry is what a dispose call on the function object ends up running.
        f->m_nativeEntry = reinterpret_cast<void*>(DisposeFunction);
        m_objects.push_back(f);
        return f;
    }
    // Drops an object from the fixture's list (the test freed it itself).
    void Forget(ZVObjectBase* o) { std::erase(m_objects, o); }

    // Objects to free at teardown, in the order they were made. An object may therefore go before
    // others that still refer to it.
    std::vector<ZVObjectBase*> m_objects;
};

TEST_F(ObjectModel, SlotMapIsMadeOnDemandAndGivesTheSameCellForAnId)
{
    ZVObjectBase* o = NewObject(VALUE_UNDEFINED);
    EXPECT_EQ(o->m_slotMap, nullptr);
    // Baseline before the first cell exists, so that the later counts show just this test's cells.
    const int32_t cellsBefore = ObjectBlockPool.UsedCount();

    RValue* cell = o->GetVarSlot(7);
    ASSERT_NE(o->m_slotMap, nullptr);
    // Size is the room in the map, not the number of variables: one cell has been made and the map
    // already has 8 places.
    EXPECT_EQ(o->m_slotMap->Size(), 8);
    EXPECT_EQ(RValue_Kind(cell), VALUE_UNDEFINED);
    EXPECT_EQ(cell->flags, 0u);
    EXPECT_EQ(o->GetVarSlot(7), cell);
    EXPECT_NE(o->GetVarSlot(8), cell);
    EXPECT_EQ(o->GetVarRef(7), cell) << "without a slot array the rule asks the map";
    // Two cells, for ids 7 and 8. The repeated requests for 7 made no more.
    EXPECT_EQ(ObjectBlockPool.UsedCount(), cellsBefore + 2);

    ZVObjectBase* unset = NewObject(VALUE_UNSET);
    EXPECT_EQ(RValue_Kind(unset->GetVarSlot(7)), VALUE_UNSET);

    Forget(o);
    ZVObjectBase::Free(o);
    // Three cells were in use, two of this object and one of the unset object. Freeing the first
    // object leaves one.
    EXPECT_EQ(ObjectBlockPool.UsedCount(), cellsBefore + 1) << "freed cells go back to the pool";
}

TEST_F(ObjectModel, SlotArrayObjectsUseTheArrayAndCheckTheirBounds)
{
    ZVObjectBase* o = ZVObjectBase::Allocate(3, VALUE_UNSET, true);
    m_objects.push_back(o);
    ASSERT_NE(o->m_slots, nullptr);
    EXPECT_EQ(o->m_slotCount, 3);
    EXPECT_EQ(o->m_capacity, 3);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(RValue_Kind(&o->m_slots[i]), VALUE_UNSET);
    EXPECT_EQ(o->GetVarRef(2), &o->m_slots[2]);
    // With three slots the valid indexes are 0 to 2, so 3 is the first one past the end.
    EXPECT_EQ(o->VarRef(3), nullptr);
    EXPECT_EQ(o->VarRef(-1), nullptr);
    // Neither the valid nor the refused lookups fell back to making a map.
    EXPECT_EQ(o->m_slotMap, nullptr);
}

TEST_F(ObjectModel, ConstructionSetsTheDocumentedState)
{
    // A recognisable pass number, to show that both stamps are taken from the current pass at
    // construction.
    g_GCPassNumber = 41;
    ZVObjectBase* o = NewObject();
    EXPECT_EQ(o->m_markStamp, 41u);
    EXPECT_EQ(o->m_birthStamp, 41u);
    EXPECT_EQ(o->m_flags, OBJECT_FLAG_EXTENSIBLE);
    EXPECT_EQ(o->m_kind, OBJECT_KIND_PLAIN);
    EXPECT_GE(o->m_tableSlot, 0);
    EXPECT_EQ(g_ObjectTable.entries[o->m_tableSlot], o);

    // Made with new instead of Allocate, yet it has to be registered in the same table by its
    // constructor.
    auto* f = new CScriptRef();
    m_objects.push_back(f);
    EXPECT_EQ(f->m_kind, OBJECT_KIND_SCRIPTREF);
    EXPECT_EQ(g_ObjectTable.entries[f->m_tableSlot], f);
    EXPECT_EQ(RValue_Kind(&f->m_capturedScope), VALUE_UNSET);
    EXPECT_EQ(RValue_Kind(&f->m_boundThis), VALUE_UNSET);
}

TEST_F(ObjectModel, TheTableGrowsToOneAndAHalfAndReusesTheLowestFreeEntry)
{
    // The capacities below hold only if the table starts empty, so an object leaked by an earlier
    // test stops this one here.
    ASSERT_EQ(GC_RegisteredCount(), 0);
    for (int i = 0; i < kObjectTableInitialCapacity; ++i) NewObject();
    EXPECT_EQ(g_ObjectTable.capacity, 128);
    EXPECT_EQ(GC_RegisteredCount(), 128);
    // The 129th object finds all 128 entries taken, so the table grows by half: 128 + 64 = 192.
    NewObject();
    EXPECT_EQ(g_ObjectTable.capacity, 192);
    EXPECT_EQ(GC_RegisteredCount(), 129);
    for (int i = 128; i < 192; ++i) {
        // Entry 128 holds the object that caused the growth. The 63 after it must be null.
        if (i == 128) continue;
        EXPECT_EQ(g_ObjectTable.entries[i], nullptr) << "new entries are cleared";
    }

    ZVObjectBase* fifth = m_objects[5];
    const int32_t slot = fifth->m_tableSlot;
    Forget(fifth);
    ZVObjectBase::Free(fifth);
    EXPECT_EQ(g_ObjectTable.entries[slot], nullptr);
    // Reading the object after its release works because plain objects go to a free list and their
    // memory stays.
    EXPECT_EQ(fifth->m_tableSlot, -1);
    // Unused entries from 129 up are free as well, so getting this one back shows that the lowest
    // is chosen.
    EXPECT_EQ(NewObject()->m_tableSlot, slot);
}

// Entries emptied in any order, high and low in a full table of several
// growths, are taken again lowest first, and only then does the table hand
// out entries it never used.
TEST_F(ObjectModel, EmptiedEntriesAreTakenLowestFirstBeforeUnusedOnes)
{
    ASSERT_EQ(GC_RegisteredCount(), 0);
    std::vector<ZVObjectBase*> made;
    for (int i = 0; i < 1000; ++i) made.push_back(NewObject());
    const int32_t capacity = g_ObjectTable.capacity;
    // The first entry never used, given that the last object made sits in the highest one taken so
    // far.
    const int32_t next = made.back()->m_tableSlot + 1;
    std::vector<int32_t> emptied;
    // Neither ascending nor descending, so that a table reusing entries in the order of release,
    // or its reverse, would fail.
    for (int i : {700, 3, 999, 128, 4, 500}) {
        emptied.push_back(made[static_cast<size_t>(i)]->m_tableSlot);
        Forget(made[static_cast<size_t>(i)]);
        ZVObjectBase::Free(made[static_cast<size_t>(i)]);
    }
    std::sort(emptied.begin(), emptied.end());
    for (int32_t slot : emptied) EXPECT_EQ(NewObject()->m_tableSlot, slot);
    // All six gaps are filled by now, so the seventh new object is the first to get an unused
    // entry.
    EXPECT_EQ(NewObject()->m_tableSlot, next);
    EXPECT_EQ(g_ObjectTable.capacity, capacity);
    // 1000 made, 6 freed, 6 put back and 1 more.
    EXPECT_EQ(GC_RegisteredCount(), 1001);
}

TEST_F(ObjectModel, FreedPlainObjectsAreRecycledAsNewOnes)
{
    ZVObjectBase* o = NewObject();
    ZVObjectBase* proto = NewObject();
    RValue text = StringValue("kept");
    o->AddValue("name", &text, 0);
    o->m_prototype = proto;
    o->m_className = "Object";
    // Cleared after AddValue, since the setters do nothing on an object that is not extensible.
    o->m_flags = 0;
    o->m_getOwnProperty = DisposeProperty;
    Forget(o);
    ZVObjectBase::Free(o);
    // The test's own reference is the one left. It was 2 while the variable held the string too.
    EXPECT_EQ(text.pRefString->m_refCount, 1) << "the slot's reference was released";
    RValue_Release(&text);

    // Asks for another default kind than the first time, so that a value left over from the old
    // life would show.
    ZVObjectBase* again = NewObject(VALUE_UNDEFINED);
    // Earlier tests leave objects on the free list too, so this also relies on the last one freed
    // being the first handed out.
    EXPECT_EQ(again, o) << "the free list hands the object out again";
    EXPECT_EQ(again->m_slotMap, nullptr);
    EXPECT_EQ(again->m_prototype, nullptr);
    EXPECT_EQ(again->m_className, nullptr);
    EXPECT_EQ(again->m_flags, OBJECT_FLAG_EXTENSIBLE);
    EXPECT_EQ(again->m_getOwnProperty, nullptr);
    EXPECT_EQ(again->m_defaultKind, VALUE_UNDEFINED);
    EXPECT_GE(again->m_tableSlot, 0);
}

// The slot map lives in the object: it grows (its elements move) while the
// cells stay where they are, the object's copy takes cells of its own, and a
// recycled object makes a fresh map of 8 in the same place.
TEST_F(ObjectModel, TheSlotMapGrowsInsideItsObjectAndARecycledObjectStartsAFreshOne)
{
    ZVObjectBase* o = NewObject(VALUE_UNSET);
    std::vector<RValue*> cells;
    for (int id = 0; id < 40; ++id) {
        // Ids 0, 3, 6 up to 117, so they are spread out rather than consecutive. Each cell stores
        // its index, which lets the checks below tell the cells apart.
        cells.push_back(o->GetVarSlot(id * 3));
        *cells.back() = RValue_Real(id);
    }
    ASSERT_NE(o->m_slotMap, nullptr);
    EXPECT_EQ(static_cast<void*>(o->m_slotMap), static_cast<void*>(o->m_slotMapStorage));
    // Forty variables have taken the map from its first size of 8 up to 128.
    EXPECT_EQ(o->m_slotMap->Size(), 128);
    EXPECT_EQ(o->m_slotMap->Count(), 40);
    for (int id = 0; id < 40; ++id) {
        EXPECT_EQ(o->GetVarSlot(id * 3), cells[id]) << "a cell keeps its place when the map grows";
        EXPECT_EQ(cells[id]->val, id);
    }

    ZVObjectBase* copy = NewObject(VALUE_UNSET);
    copy->CopyVars(o);
    ASSERT_NE(copy->m_slotMap, nullptr);
    EXPECT_EQ(static_cast<void*>(copy->m_slotMap), static_cast<void*>(copy->m_slotMapStorage));
    EXPECT_EQ(copy->m_slotMap->Count(), 40);
    EXPECT_NE(copy->GetVarSlot(9), o->GetVarSlot(9));
    // Id 9 was the fourth one made, with index 9 / 3 = 3, so the copied cell must hold 3.
    EXPECT_EQ(copy->GetVarSlot(9)->val, 3);

    const int32_t cellsBefore = ObjectBlockPool.UsedCount();
    Forget(o);
    ZVObjectBase::Free(o);
    // Just the 40 cells of the freed object go back. Those of the copy are its own and stay in
    // use.
    EXPECT_EQ(ObjectBlockPool.UsedCount(), cellsBefore - 40);
    ZVObjectBase* again = NewObject(VALUE_UNSET);
    ASSERT_EQ(again, o);
    EXPECT_EQ(again->m_slotMap, nullptr);
    RValue* cell = again->GetVarSlot(3);
    // Id 3 held 1 in the object's former life, so an unset cell proves that nothing was carried
    // over.
    EXPECT_EQ(RValue_Kind(cell), VALUE_UNSET);
    EXPECT_EQ(again->m_slotMap->Size(), 8);
    EXPECT_EQ(again->m_slotMap->Count(), 1);
}

TEST_F(ObjectModel, FreedScriptReferencesAreDeletedNotRecycled)
{
    // A plain object on the free list first: a recycled function object
    // would come back before it.
    ZVObjectBase* plain = NewObject();
    Forget(plain);
    ZVObjectBase::Free(plain);
    auto* f = new CScriptRef();
    const int32_t slot = f->m_tableSlot;
    // No Forget is needed, as this function object was never put in the fixture's list.
    ZVObjectBase::Free(f);
    EXPECT_EQ(g_ObjectTable.entries[slot], nullptr);
    EXPECT_EQ(NewObject(), plain);
}

// --- dispose -----------------------------------------------------------------

struct DisposeCase {
    const char* what;
    // Gets both a function object and a plain one, and picks whichever the case needs. The lambdas
    // capture nothing, so they convert to this plain function pointer.
    RValue (*make)(CScriptRef* function, ZVObjectBase* plain);
    bool called;
};

// Joins the fixture with the parameter, so each case runs with its own SetUp and TearDown.
class DisposeKinds : public ObjectModel, public testing::WithParamInterface<DisposeCase> {};

TEST_P(DisposeKinds, OnlyAFunctionObjectIsCalledOnceWithTheObjectAsThis)
{
    ZVObjectBase* o = NewObject();
    ZVObjectBase* plain = NewObject();
    g_DisposeProperty = GetParam().make(NewDisposeFunction(), plain);
    o->m_getOwnProperty = DisposeProperty;
    Forget(o);
    ZVObjectBase::Free(o);
    EXPECT_EQ(g_log.calls, GetParam().called ? 1 : 0);
    if (GetParam().called) {
        // Checked only for the callable case, because self stays null when no call is made.
        EXPECT_EQ(g_log.self, o);
    }
    EXPECT_EQ(o->m_tableSlot, -1) << "nothing kept the object";
}

INSTANTIATE_TEST_SUITE_P(
    Values, DisposeKinds,
    testing::Values(DisposeCase{"function", [](CScriptRef* f, ZVObjectBase*) { return ObjectValueOf(f); }, true},
                    DisposeCase{"number", [](CScriptRef*, ZVObjectBase*) { return RValue_Real(3); }, false},
                    DisposeCase{"string", [](CScriptRef*, ZVObjectBase*) { return StringValue("x"); }, false},
                    DisposeCase{"undefined", [](CScriptRef*, ZVObjectBase*) { return RValue_Undefined(); }, false},
                    DisposeCase{"bool", [](CScriptRef*, ZVObjectBase*) { return RValue_Bool(true); }, false},
                    DisposeCase{"absent", [](CScriptRef*, ZVObjectBase*) { return RValue_Unset(); }, false},
                    DisposeCase{"plain object", [](CScriptRef*, ZVObjectBase* p) { return ObjectValueOf(p); }, false}),
    [](const testing::TestParamInfo<DisposeCase>& info) {
        // GoogleTest allows no spaces in a parameter name, so "plain object" becomes
        // "plainobject".
        std::string name = info.param.what;
        std::erase(name, ' ');
        return name;
    });

TEST_F(ObjectModel, DisposeIsFoundOnThePrototype)
{
    ZVObjectBase* proto = NewObject();
    proto->m_getOwnProperty = DisposeProperty;
    g_DisposeProperty = ObjectValueOf(NewDisposeFunction());
    // Gets no lookup function of its own, so the dispose value can come only through the
    // prototype.
    ZVObjectBase* o = NewObject();
    o->m_prototype = proto;
    Forget(o);
    ZVObjectBase::Free(o);
    EXPECT_EQ(g_log.calls, 1);
    EXPECT_EQ(g_log.self, o);
}

TEST_F(ObjectModel, ObjectsWithASlotArrayOrAnotherKindAreFreedWithoutTheLookup)
{
    g_DisposeProperty = ObjectValueOf(NewDisposeFunction());
    ZVObjectBase* withArray = ZVObjectBase::Allocate(2, VALUE_UNSET, true);
    withArray->m_getOwnProperty = DisposeProperty;
    ZVObjectBase::Free(withArray);
    ZVObjectBase* accessor = ZVObjectBase::Allocate(0, VALUE_UNSET, false);
    accessor->m_kind = OBJECT_KIND_ACCESSOR;
    accessor->m_getOwnProperty = DisposeProperty;
    ZVObjectBase::Free(accessor);
    // Counting lookups says more than counting calls: it shows the search was never started, not
    // merely that it found nothing.
    EXPECT_EQ(g_DisposeLookups, 0);
    EXPECT_EQ(g_log.calls, 0);
}

TEST_F(ObjectModel, DisposeIsSkippedWhileDisposeCallsAreOff)
{
    g_DisposeProperty = ObjectValueOf(NewDisposeFunction());
    ZVObjectBase* o = NewObject();
    o->m_getOwnProperty = DisposeProperty;
    Forget(o);
    g_DisposeEnabled = false;
    ZVObjectBase::Free(o);
    // Switched back on at once, since the flag is global and SetUp does not reset it.
    g_DisposeEnabled = true;
    EXPECT_EQ(g_log.calls, 0);
}

// Freeing skips the search while no name table holds "dispose" and the
// chain reads only slots; a "dispose" set later, on the object or on its
// prototype, must be found again.
TEST_F(ObjectModel, ADisposeNamedAfterObjectsWereFreedIsStillCalled)
{
    for (const bool onPrototype : {false, true}) {
        SCOPED_TRACE(onPrototype ? "on the prototype" : "own");
        g_log = DisposeLog{};
        // Run again for each round. Otherwise the second round would start with "dispose" already
        // named by the first, and the skipped search would not be tested.
        Variable_InitNameTables(4, 4);
        ZVObjectBase* before = NewObject();
        before->m_getOwnProperty = JS_GetOwnProperty;
        Forget(before);
        // A release while "dispose" is still unknown. Whatever it concludes from that must not
        // outlast the name being added below.
        ZVObjectBase::Free(before);
        ASSERT_EQ(g_log.calls, 0);

        ZVObjectBase* holder = NewObject();
        holder->m_getOwnProperty = JS_GetOwnProperty;
        // Setting the variable is what brings the name into the table, after an object has already
        // been freed without it.
        holder->AddObject("dispose", NewDisposeFunction(), 0);
        ZVObjectBase* o = holder;
        // In this round the freed object is a new one that merely inherits from the holder, while
        // the holder itself stays alive until teardown.
        if (onPrototype) {
            o = NewObject();
            o->m_getOwnProperty = JS_GetOwnProperty;
            o->m_prototype = holder;
        }
        Forget(o);
        ZVObjectBase::Free(o);
        EXPECT_EQ(g_log.calls, 1);
        EXPECT_EQ(g_log.self, o);
    }
}

TEST_F(ObjectModel, ADisposeThatStoresItsObjectKeepsItAlive)
{
    ZVObjectBase* holder = NewObject();
    g_DisposeProperty = ObjectValueOf(NewDisposeFunction());
    g_log.keeper = holder;
    ZVObjectBase* o = NewObject();
    o->m_getOwnProperty = DisposeProperty;
    o->AddReal("hp", 12);
    Forget(o);

    // Dispose runs in the middle of this call and stores the object in the holder, so the release
    // has to be given up and the object stays usable.
    ZVObjectBase::Free(o);
    ASSERT_EQ(g_log.calls, 1);
    RValue* kept = holder->FindVar("kept");
    ASSERT_NE(kept, nullptr);
    ASSERT_EQ(kept->pObj, o);
    EXPECT_GE(o->m_tableSlot, 0) << "registered again";
    EXPECT_EQ(g_ObjectTable.entries[o->m_tableSlot], o);
    ASSERT_NE(o->FindVar("hp"), nullptr) << "its variables are intact";
    EXPECT_EQ(o->FindVar("hp")->val, 12);
    ZVObjectBase* next = NewObject();
    EXPECT_NE(next, o) << "a kept object is not handed out again";

    // Once nothing holds it, the next release recycles it.
    g_log.keeper = nullptr;
    // Overwriting the variable with a number drops the last reference to the object.
    holder->AddReal("kept", 0);
    ZVObjectBase::Free(o);
    // Surviving once does not use up the dispose call: it runs again at the second release, giving
    // 2 in total.
    EXPECT_EQ(g_log.calls, 2);
    EXPECT_EQ(o->m_tableSlot, -1);
    EXPECT_EQ(NewObject(), o);
}

// Suites named ...DeathTest run first, while the process is still small.
using ObjectModelDeathTest = ObjectModel;

TEST_F(ObjectModelDeathTest, ADisposeValueOfAnUncallableKindIsFatal)
{
    // The statement runs in a child process that must exit with code 1, so the globals it sets do
    // not reach this fixture. The message is matched against stderr, which is why the console is
    // echoed there first. The 3 in it is the kind of the value, VALUE_PTR.
    EXPECT_EXIT(
        {
            EchoConsoleToStderr();
            RValue pointer{};
            pointer.kind = VALUE_PTR;
            g_DisposeProperty = pointer;
            ZVObjectBase* o = ZVObjectBase::Allocate(0, VALUE_UNSET, false);
            o->m_getOwnProperty = DisposeProperty;
            ZVObjectBase::Free(o);
        },
        testing::ExitedWithCode(1), "unhandled type for JS_IsCallable 3");
}

// --- names and properties -----------------------------------------------------

TEST_F(ObjectModel, FindVarOfAnUnusedNameCreatesNothing)
{
    ZVObjectBase* o = NewObject();
    EXPECT_EQ(o->FindVar("never_used"), nullptr);
    EXPECT_EQ(o->m_slotMap, nullptr);
    // The search must not register the name either, or looking up arbitrary names would fill the
    // table.
    EXPECT_EQ(Variable_FindInstanceSlot("never_used"), -1);

    // Unlike FindVar, this makes what is missing: a slot id for the name and a cell for it in the
    // object.
    RValue* made = ZVObjectBase::GetVarByName(o, "now_used");
    ASSERT_NE(made, nullptr);
    const int32_t slot = Variable_FindInstanceSlot("now_used");
    ASSERT_GE(slot, 0);
    EXPECT_EQ(o->FindVar("now_used"), made);
    EXPECT_EQ(o->GetVarSlot(slot), made);
}

TEST_F(ObjectModel, PropertySettersStoreKindPayloadAndFlags)
{
    ZVObjectBase* o = NewObject();
    ZVObjectBase* other = NewObject();
    int marker = 0;
    o->AddObject("obj", other, 5);
    o->AddBool("flag", true);
    o->AddInt("count", 7, 4);
    o->AddReal("ratio", 0.5);
    o->AddString("label", "hello", 1);
    o->AddPtr("raw", &marker, 2);

    struct Expect {
        const char* name;
        uint32_t kind;
        uint32_t flags;
    };
    // AddInt stores a real, so "count" is expected as VALUE_REAL. AddBool and AddReal were called
    // without flags, which gives 0.
    for (const Expect& e : {Expect{"obj", VALUE_OBJECT, 5}, Expect{"flag", VALUE_BOOL, 0}, Expect{"count", VALUE_REAL, 4},
                            Expect{"ratio", VALUE_REAL, 0}, Expect{"label", VALUE_STRING, 1}, Expect{"raw", VALUE_PTR, 2}}) {
        RValue* v = o->FindVar(e.name);
        ASSERT_NE(v, nullptr) << e.name;
        EXPECT_EQ(RValue_Kind(v), e.kind) << e.name;
        EXPECT_EQ(v->flags, e.flags) << e.name;
    }
    EXPECT_EQ(o->FindVar("obj")->pObj, other);
    EXPECT_EQ(o->FindVar("flag")->val, 1.0);
    EXPECT_EQ(o->FindVar("count")->val, 7.0);
    EXPECT_EQ(o->FindVar("ratio")->val, 0.5);
    EXPECT_STREQ(o->FindVar("label")->pRefString->Text(), "hello");
    EXPECT_EQ(o->FindVar("raw")->ptr, &marker);

    // Overwriting releases the old value.
    RValue shared = StringValue("shared");
    o->AddValue("label", &shared, 3);
    // One reference is held by the local value and one by the variable. The flags are replaced
    // along with the value, from 1 to 3.
    EXPECT_EQ(shared.pRefString->m_refCount, 2);
    EXPECT_EQ(o->FindVar("label")->flags, 3u);
    o->AddReal("label", 1);
    EXPECT_EQ(shared.pRefString->m_refCount, 1);
    RValue_Release(&shared);
}

TEST_F(ObjectModel, SettersDoNothingOnANonExtensibleObject)
{
    ZVObjectBase* o = NewObject();
    o->m_flags &= ~OBJECT_FLAG_EXTENSIBLE;
    // Taken to show that the refused AddString leaves no string text alive, besides storing
    // nothing.
    const int64_t textsBefore = RefString_LiveTexts();
    o->AddString("label", "hello", 0);
    o->AddReal("ratio", 1);
    RValue v = RValue_Real(2);
    o->AddValue("other", &v, 0);
    EXPECT_EQ(o->m_slotMap, nullptr);
    EXPECT_EQ(RefString_LiveTexts(), textsBefore);
}

TEST_F(ObjectModel, CopyVarsGivesIndependentCopiesThatShareStrings)
{
    ZVObjectBase* source = NewObject();
    source->AddString("label", "hello", 1);
    source->AddReal("hp", 3);
    ZVObjectBase* copy = NewObject();
    copy->CopyVars(source);
    ASSERT_NE(copy->m_slotMap, nullptr);
    EXPECT_EQ(copy->m_slotMap->Count(), 2);
    RValue* label = copy->FindVar("label");
    ASSERT_NE(label, nullptr);
    EXPECT_NE(label, source->FindVar("label"));
    EXPECT_EQ(label->pRefString, source->FindVar("label")->pRefString);
    // Both variables refer to the same text, so copying adds a reference instead of duplicating
    // the characters.
    EXPECT_EQ(label->pRefString->m_refCount, 2);
    EXPECT_EQ(label->flags, 1u);
    copy->AddReal("hp", 9);
    EXPECT_EQ(source->FindVar("hp")->val, 3);

    ZVObjectBase* empty = NewObject();
    ZVObjectBase* target = NewObject();
    target->CopyVars(empty);
    // A source without variables must not cause an empty map to be made in the target.
    EXPECT_EQ(target->m_slotMap, nullptr);
}

TEST_F(ObjectModel, FindCallstackWantsASetCallstackVariable)
{
    ZVObjectBase* o = NewObject();
    EXPECT_FALSE(o->FindCallstack());
    // Makes the variable without giving it a value, so its name exists while its kind is still
    // unset.
    ZVObjectBase::GetVarByName(o, "callstack");
    EXPECT_FALSE(o->FindCallstack()) << "made but unset";
    o->AddString("callstack", "at line 1", 0);
    EXPECT_TRUE(o->FindCallstack());
}

// --- marking --------------------------------------------------------------------

TEST_F(ObjectModel, MarkingVisitsEachObjectOnceAndFollowsEveryReference)
{
    ZVObjectBase* a = NewObject();
    ZVObjectBase* b = NewObject();
    ZVObjectBase* proto = NewObject();
    ZVObjectBase* inArray = NewObject();
    ZVObjectBase* scope = NewObject();
    ZVObjectBase* bound = NewObject();
    auto* f = new CScriptRef();
    m_objects.push_back(f);
    // Has a slot array instead of a map, so that marking is shown to follow references held in
    // either place.
    ZVObjectBase* arrayHolder = ZVObjectBase::Allocate(1, VALUE_UNSET, true);
    m_objects.push_back(arrayHolder);
    ZVObjectBase* unreached = NewObject();

    a->AddObject("next", b, 0);
    b->AddObject("back", a, 0);  // a cycle
    b->m_prototype = proto;
    b->AddObject("fn", f, 0);
    f->m_capturedScope = ObjectValueOf(scope);
    f->m_boundThis = ObjectValueOf(bound);
    proto->AddObject("holder", arrayHolder, 0);
    arrayHolder->m_slots[0] = ObjectValueOf(inArray);

    // New objects carry the current pass number as their mark stamp, so the pass has to move on
    // before a stamp can show that marking reached them.
    ++g_GCPassNumber;
    const int32_t n = g_ObjectTable.capacity;
    // One bit per table entry, rounded up to whole words: 128 entries take 4 words and 129 would
    // take 5.
    std::vector<uint32_t> bitmap((n + 31) / 32, 0);
    const int64_t visits = g_GCMarkVisits;
    a->Mark(bitmap.data(), n);
    // A second call in the same pass must find everything already marked and add no visits.
    a->Mark(bitmap.data(), n);
    // These are a, b, proto, f, scope, bound, arrayHolder and inArray. The cycle back to a does
    // not count it twice.
    EXPECT_EQ(g_GCMarkVisits - visits, 8) << "each reachable object once";

    // An object's bit follows from its table entry: entry 37 is bit 5 of word 1.
    auto marked = [&](ZVObjectBase* o) { return (bitmap[o->m_tableSlot / 32] >> (o->m_tableSlot % 32)) & 1u; };
    for (ZVObjectBase* o : {a, b, proto, inArray, scope, bound, static_cast<ZVObjectBase*>(f), arrayHolder})
        EXPECT_TRUE(marked(o)) << o->m_tableSlot;
    EXPECT_FALSE(marked(unreached));
    EXPECT_EQ(a->m_markStamp, static_cast<uint32_t>(g_GCPassNumber));
    // Marking also clears the unmarked flag, besides setting the bit and the stamp.
    EXPECT_EQ(a->m_flags & OBJECT_FLAG_UNMARKED, 0u);
}

TEST_F(ObjectModel, MarkingALongChainDoesNotRecurse)
{
    // Long enough that a marker using one stack frame per object would be likely to run out of
    // stack.
    constexpr int kLength = 200000;
    ZVObjectBase* head = NewObject();
    ZVObjectBase* tail = head;
    // Starts at 1 because the head already counts, so the chain has exactly kLength objects.
    for (int i = 1; i < kLength; ++i) {
        ZVObjectBase* next = NewObject();
        tail->AddObject("next", next, 0);
        tail = next;
    }
    ++g_GCPassNumber;
    const int32_t n = g_ObjectTable.capacity;
    std::vector<uint32_t> bitmap((n + 31) / 32, 0);
    const int64_t visits = g_GCMarkVisits;
    head->Mark(bitmap.data(), n);
    EXPECT_EQ(g_GCMarkVisits - visits, kLength);
    // The last object carrying the new stamp shows that the walk reached the end of the chain.
    EXPECT_EQ(tail->m_markStamp, static_cast<uint32_t>(g_GCPassNumber));
}

} // namespace

} // namespace object_base_test
