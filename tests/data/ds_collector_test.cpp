// Script objects held only by a list or a map survive a collection, through
// the collector's roots as start-up installs them; dropped, they go.

#include <gtest/gtest.h>

#include "runner/gamefile/game_header.h"
#include "runner/objects/object_base.h"
#include "runner/data/ds_grid.h"
#include "runner/data/ds_list.h"
#include "runner/data/ds_map.h"
#include "runner/data/ds_priority.h"
#include "runner/data/ds_stack.h"
#include "runner/data/ds_tables.h"
#include "runner/objects/gc.h"
#include "runner/objects/variable_names.h"
#include "runner/world/room.h"

namespace ds_collector_test {

namespace {

// Holds script objects through nothing but data structures, runs GC_Collect and asks which of them
// went. SetUp makes the global object and installs the collector's roots, so a test body has only
// to allocate, store and collect. ObjectValue wraps a raw pointer as an object value for the
// containers, and Freed reads m_tableSlot, which is -1 once the collector has let the object go.
// TearDown takes the root walker out again, so that it does not outlive the test.
struct DsCollector : testing::Test {
    void SetUp() override
    {
        g_GameHeader.version15 = true;
        g_GameHeader.infoFlags = kInfoScriptObjects;
        Variable_InitNameTables(0, 8);
        g_pGlobal = ZVObjectBase::Allocate(0, VALUE_UNSET, false);
        Room_InstallCollectorRoots();
    }
    void TearDown() override
    {
        GC_SetRootWalker(nullptr);
        Variable_InitNameTables(0, 0);
    }
    static RValue ObjectValue(ZVObjectBase* o)
    {
        RValue v{};
        v.kind = VALUE_OBJECT;
        v.pObj = o;
        return v;
    }
    static bool Freed(ZVObjectBase* o) { return o->m_tableSlot == -1; }
};

TEST_F(DsCollector, ObjectsInListsAndMapsAreRoots)
{
    ZVObjectBase* inList = ZVObjectBase::Allocate(0, VALUE_UNSET, false);
    ZVObjectBase* mapKey = ZVObjectBase::Allocate(0, VALUE_UNSET, false);
    ZVObjectBase* mapValue = ZVObjectBase::Allocate(0, VALUE_UNSET, false);
    // The control: stored in no container, it must go in the first collection, which proves that
    // the collection really frees and that the other three live because of their containers.
    ZVObjectBase* loose = ZVObjectBase::Allocate(0, VALUE_UNSET, false);
    const int32_t l = DsList_Create();
    // These values are plain C++ locals, which the collector does not see; they keep nothing alive
    // by themselves.
    const RValue a = ObjectValue(inList), k = ObjectValue(mapKey), v = ObjectValue(mapValue);
    g_DsTables.lists.Get(l)->Add(&a);
    const int32_t m = DsMap_Create();
    g_DsTables.maps.Get(m)->Add(&k, &v);

    GC_Collect();
    EXPECT_FALSE(Freed(inList));
    EXPECT_FALSE(Freed(mapKey));
    EXPECT_FALSE(Freed(mapValue));
    EXPECT_TRUE(Freed(loose));

    // Two ways of letting go: the list stays and loses its entry, the map goes as a whole.
    g_DsTables.lists.Get(l)->Delete(0);
    DsMap_Free(m);
    GC_Collect();
    EXPECT_TRUE(Freed(inList));
    EXPECT_TRUE(Freed(mapKey));
    EXPECT_TRUE(Freed(mapValue));
}

// Stacks, queues, grids and priority queues are roots too; a queue's
// dequeued slot holds its object until the slot is cleared.
TEST_F(DsCollector, ObjectsInStacksQueuesGridsAndPrioritiesAreRoots)
{
    ZVObjectBase* objects[5];
    for (ZVObjectBase*& o : objects) o = ZVObjectBase::Allocate(0, VALUE_UNSET, false);
    RValue v[5];
    for (int i = 0; i < 5; ++i) v[i] = ObjectValue(objects[i]);
    const int s = ZVTESL_ds_stack_create();
    g_DsTables.stacks.Get(s)->Push(&v[0]);
    const int q = DsQueue_Create();
    g_DsTables.queues.Get(q)->Enqueue(&v[1]);
    const int g = ZVTESL_ds_grid_create(2, 2);
    g_DsTables.grids.Get(g)->SetCell(1, 1, &v[2]);
    RValue p = RValue_Real(0);
    F_DS_Priority_Create(p, nullptr, nullptr, 0, nullptr);
    // Both arguments are objects, so each side of a priority queue's entry has to be walked as a
    // root.
    g_DsTables.priorities.Get(static_cast<int32_t>(p.val))->Add(&v[3], &v[4]);

    GC_Collect();
    for (ZVObjectBase* o : objects) EXPECT_FALSE(Freed(o));

    g_DsTables.stacks.Get(s)->Pop();  // above the count: no longer a root
    g_DsTables.queues.Get(q)->Dequeue();
    GC_Collect();
    EXPECT_TRUE(Freed(objects[0]));
    EXPECT_FALSE(Freed(objects[1])) << "a dequeued slot keeps its value";
    g_DsTables.queues.Get(q)->Clear();
    const RValue zero = RValue_Real(0);
    // Overwriting the cell is enough to drop objects[2]; the grid itself stays.
    g_DsTables.grids.Get(g)->SetCell(1, 1, &zero);
    g_DsTables.priorities.Get(static_cast<int32_t>(p.val))->Clear();
    GC_Collect();
    for (ZVObjectBase* o : objects) EXPECT_TRUE(Freed(o));
}

} // namespace

} // namespace ds_collector_test
