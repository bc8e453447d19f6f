/*
 * Builds small object graphs, runs collections over them and checks which objects keep their entry
 * in the object table. Objects stay alive through the globals' object or through a list that a
 * root walker reports, and the tests then cut those references and collect again. The later tests
 * attach a dispose function that can store objects while the sweep is running, steered by flags in
 * a shared record. The fixture sets up the globals and the walker anew for each test, and survival
 * is read from an object's table slot.
 */
#include "runner/objects/gc.h"

#include <gtest/gtest.h>

#include <vector>

#include "runner/gamefile/game_header.h"
#include "runner/objects/object_base.h"
#include "runner/objects/variable_names.h"
#include "tests/support/object_helpers.h"

namespace gc_test {

namespace {

// Stands in for the roots that other subsystems hold (instances of the room,
// values of data structures).
std::vector<ZVObjectBase*> g_extraRoots;

// Reads the list at the time of each collection, so a test can add or drop roots after SetUp has
// registered the walker.
void WalkExtraRoots(GCRootVisitor visit, void* context)
{
    for (ZVObjectBase* o : g_extraRoots) visit(o, context);
}

// Tells DisposeFunction what to store in the global object and counts its calls. SetUp resets it,
// so no flag carries over between tests.
struct DisposeBehaviour {
    int calls = 0;
    bool storeSelfInGlobal = false;
    bool storeNewObjectInGlobal = false;
};
DisposeBehaviour g_dispose;

// The dying object arrives in the self instance parameter, hence the cast back to an object before
// it is stored.
void DisposeFunction(RValue&, CInstance* selfInstance, CInstance*, int, RValue*)
{
    ZVObjectBase* self = reinterpret_cast<ZVObjectBase*>(selfInstance);
    ++g_dispose.calls;
    if (g_dispose.storeSelfInGlobal) g_pGlobal->AddObject("saved", self, 0);
    if (g_dispose.storeNewObjectInGlobal) {
        // The first new object takes the dying object's entry; the second the
        // next free one, which the sweep has not reached yet.
        g_pGlobal->AddObject("first", ZVObjectBase::Allocate(0, VALUE_UNSET, false), 0);
        g_pGlobal->AddObject("made", ZVObjectBase::Allocate(0, VALUE_UNSET, false), 0);
    }
}

struct Collector : testing::Test {
    void SetUp() override
    {
        g_GameHeader.version15 = true;
        // GC_Collect does nothing without this flag, so the tests that expect objects to be freed
        // depend on it.
        g_GameHeader.infoFlags = kInfoScriptObjects;
        Variable_InitNameTables(0, 8);
        g_pGlobal = ZVObjectBase::Allocate(0, VALUE_UNSET, false);
        g_extraRoots.clear();
        GC_SetRootWalker(WalkExtraRoots);
        g_dispose = DisposeBehaviour{};
    }
    void TearDown() override
    {
        GC_SetRootWalker(nullptr);
        // Releases whatever function a test left here. A test whose function object has already
        // been freed must unset the property first, or this would touch freed memory.
        RValue_Release(&g_DisposeProperty);
        Variable_InitNameTables(0, 0);
    }
    static ZVObjectBase* New() { return ZVObjectBase::Allocate(0, VALUE_UNSET, false); }
    // The slot is tested first, since a freed object has slot -1 and must not index the table. The
    // entry must also point back to the same object.
    static bool Registered(ZVObjectBase* o)
    {
        return o->m_tableSlot >= 0 && g_ObjectTable.entries[o->m_tableSlot] == o;
    }
    // Objects freed by a collection lie on the free list, so reading their
    // table slot stays valid.
    static bool Freed(ZVObjectBase* o) { return o->m_tableSlot == -1; }
};

TEST_F(Collector, ReachableObjectsSurviveAndUnreachableOnesAreFreed)
{
    ZVObjectBase* a = New();
    ZVObjectBase* b = New();
    ZVObjectBase* proto = New();
    ZVObjectBase* lost = New();
    ZVObjectBase* lostChild = New();
    g_pGlobal->AddObject("a", a, 0);
    a->AddObject("b", b, 0);
    b->m_prototype = proto;
    lost->AddObject("child", lostChild, 0);
    lostChild->AddObject("a", a, 0);  // garbage may point at live objects

    GC_Collect();
    EXPECT_TRUE(Registered(g_pGlobal));
    EXPECT_TRUE(Registered(a));
    EXPECT_TRUE(Registered(b));
    EXPECT_TRUE(Registered(proto));
    EXPECT_TRUE(Freed(lost));
    EXPECT_TRUE(Freed(lostChild));
    // The four are the globals' object, a, b and proto.
    EXPECT_EQ(GC_RegisteredCount(), 4);
    EXPECT_EQ(a->m_markStamp, static_cast<uint32_t>(g_GCPassNumber));

    // Dropping the last reference makes them garbage at the next collection.
    g_pGlobal->AddReal("a", 0);
    GC_Collect();
    EXPECT_TRUE(Freed(a));
    EXPECT_TRUE(Freed(b));
    EXPECT_TRUE(Freed(proto));
    EXPECT_EQ(GC_RegisteredCount(), 1);
}

// Covers three kinds of cycle: two objects naming each other, an object that is its own prototype,
// and a function whose captured scope holds the function. Only reachability from the roots counts,
// so none of them keeps itself alive.
TEST_F(Collector, UnreachableCyclesAreFreed)
{
    ZVObjectBase* x = New();
    ZVObjectBase* y = New();
    x->AddObject("peer", y, 0);
    y->AddObject("peer", x, 0);
    ZVObjectBase* self = New();
    self->m_prototype = self;
    auto* f = new CScriptRef();
    ZVObjectBase* scope = New();
    scope->AddObject("fn", f, 0);
    f->m_capturedScope = ObjectValueOf(scope);

    GC_Collect();
    // The function object f is left out because it was deleted and its slot can no longer be read;
    // the count below covers it.
    for (ZVObjectBase* o : {x, y, self, scope}) EXPECT_TRUE(Freed(o));
    EXPECT_EQ(GC_RegisteredCount(), 1) << "the function object was deleted too";
}

// Only f hangs off the global object. The others survive through its captured scope, its bound
// this and, one step further, the scope link from captured to outer.
TEST_F(Collector, FunctionsKeepTheirCapturedScopeAndLocalsTheirEnclosingScope)
{
    auto* f = new CScriptRef();
    ZVObjectBase* captured = New();
    ZVObjectBase* bound = New();
    ZVObjectBase* outer = New();
    captured->m_scopeLink = outer;
    f->m_capturedScope = ObjectValueOf(captured);
    f->m_boundThis = ObjectValueOf(bound);
    g_pGlobal->AddObject("fn", f, 0);

    GC_Collect();
    for (ZVObjectBase* o : {static_cast<ZVObjectBase*>(f), captured, bound, outer}) EXPECT_TRUE(Registered(o));
}

// Neither object is reachable from the globals. The child shows that marking continues from a root
// reported by the walker into what that root references.
TEST_F(Collector, RootsOfOtherSubsystemsKeepTheirObjects)
{
    ZVObjectBase* held = New();
    ZVObjectBase* child = New();
    held->AddObject("child", child, 0);
    g_extraRoots.push_back(held);
    GC_Collect();
    EXPECT_TRUE(Registered(held));
    EXPECT_TRUE(Registered(child));

    g_extraRoots.clear();  // the holder (a data structure) was destroyed
    GC_Collect();
    EXPECT_TRUE(Freed(held));
    EXPECT_TRUE(Freed(child));
}

// Without the flag a collection does nothing, and the game's end frees only
// the globals' object (the next game's globals start unset).
TEST_F(Collector, WithoutTheScriptObjectFlagOnlyTheGameEndFreesTheGlobals)
{
    ZVObjectBase* lost = New();
    g_GameHeader.infoFlags = 0;
    // An unchanged pass number shows that the collection did not even begin a pass.
    const int32_t pass = g_GCPassNumber;
    GC_Collect();
    EXPECT_TRUE(Registered(lost));
    EXPECT_EQ(g_GCPassNumber, pass);
    GC_FreeAllObjects();
    EXPECT_TRUE(Registered(lost));
    EXPECT_EQ(g_pGlobal, nullptr);
    EXPECT_EQ(GC_RegisteredCount(), 1);
}

TEST_F(Collector, FreeAllObjectsEmptiesTheTableWithoutDispose)
{
    g_DisposeProperty = ObjectValueOf(new CScriptRef());
    static_cast<CScriptRef*>(g_DisposeProperty.pObj)->m_nativeEntry = reinterpret_cast<void*>(DisposeFunction);
    // Two names are reused in turn, so only the last two objects stay referenced and the other 298
    // are garbage. Freeing everything must handle both kinds.
    for (int i = 0; i < 300; ++i) {
        ZVObjectBase* o = New();
        // Gives each object a way to reach DisposeFunction, so the zero calls below mean that
        // dispose was held off, not that it was absent.
        o->m_getOwnProperty = DisposeProperty;
        g_pGlobal->AddObject(i % 2 == 0 ? "even" : "odd", o, 0);
    }
    GC_FreeAllObjects();
    EXPECT_EQ(GC_RegisteredCount(), 0);
    EXPECT_EQ(g_pGlobal, nullptr);
    EXPECT_EQ(g_dispose.calls, 0);
    EXPECT_TRUE(g_DisposeEnabled) << "dispose calls are on again";
    g_DisposeProperty = RValue_Unset();  // its function object was freed with the rest
}

TEST_F(Collector, ADisposeThatStoresItsObjectKeepsItUntilItIsUnreachableAgain)
{
    auto* function = new CScriptRef();
    function->m_nativeEntry = reinterpret_cast<void*>(DisposeFunction);
    // The global object must hold the function, or the collection would free it along with the
    // dying object.
    g_pGlobal->AddObject("dispose_fn", function, 0);
    g_DisposeProperty = ObjectValueOf(function);
    ZVObjectBase* dying = New();
    dying->m_getOwnProperty = DisposeProperty;
    dying->AddReal("hp", 5);
    g_dispose.storeSelfInGlobal = true;

    GC_Collect();
    EXPECT_EQ(g_dispose.calls, 1);
    ASSERT_TRUE(Registered(dying)) << "the reference in the global object must not dangle";
    ASSERT_EQ(g_pGlobal->FindVar("saved")->pObj, dying);
    EXPECT_EQ(dying->FindVar("hp")->val, 5);
    // A new allocation must not be given the memory of the object that dispose saved.
    ZVObjectBase* fresh = New();
    EXPECT_NE(fresh, dying);

    GC_Collect();
    EXPECT_TRUE(Registered(dying)) << "still referenced";
    EXPECT_EQ(g_dispose.calls, 1);

    // Turned off before the reference is dropped; otherwise the next dispose would store the
    // object again and it would survive once more.
    g_dispose.storeSelfInGlobal = false;
    g_pGlobal->AddReal("saved", 0);
    GC_Collect();
    EXPECT_EQ(g_dispose.calls, 2);
    EXPECT_TRUE(Freed(dying));
}

// The objects that dispose creates did not exist when marking ran, yet the sweep has still to pass
// the entry of the second one. It must tell them from garbage, because the global object already
// refers to them.
TEST_F(Collector, AnObjectMadeByDisposeDuringASweepIsNotFreedByIt)
{
    auto* function = new CScriptRef();
    function->m_nativeEntry = reinterpret_cast<void*>(DisposeFunction);
    g_pGlobal->AddObject("dispose_fn", function, 0);
    g_DisposeProperty = ObjectValueOf(function);
    // A free entry behind the dying object, which the sweep reaches later.
    ZVObjectBase* dying = New();
    dying->m_getOwnProperty = DisposeProperty;
    ZVObjectBase* gap = New();
    ZVObjectBase* after = New();
    g_pGlobal->AddObject("after", after, 0);
    // Read before the object is freed, since freeing gives up the slot.
    const int32_t gapSlot = gap->m_tableSlot;
    ZVObjectBase::Free(gap);
    g_dispose.storeNewObjectInGlobal = true;

    GC_Collect();
    EXPECT_EQ(g_dispose.calls, 1);
    RValue* made = g_pGlobal->FindVar("made");
    ASSERT_NE(made, nullptr);
    ASSERT_EQ(RValue_Kind(made), VALUE_OBJECT);
    // Confirms that the new object really landed in the gap ahead of the sweep; in any other entry
    // the test would not exercise this case.
    EXPECT_EQ(made->pObj->m_tableSlot, gapSlot);
    EXPECT_TRUE(Registered(g_pGlobal->FindVar("first")->pObj));
    EXPECT_TRUE(Registered(made->pObj)) << "the global object's new value must not dangle";
}

} // namespace

} // namespace gc_test
