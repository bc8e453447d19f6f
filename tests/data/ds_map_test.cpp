// The ds_map builtins: adding, setting and replacing, iteration, nesting,
// the text form and the faults of copying and deleting.

#include <string>
#include <utility>
#include <vector>

#include "tests/data/ds_fixture.h"

namespace ds_map_test {

using namespace ds_fixture;

namespace {

using DsMap = DsBuiltins;

// Add returns 1 when it stores an entry and 0 when the key is already there, leaving the old
// value. Replace reads the other way round: 1 means the key existed, and 0 means a new entry was
// made, so 0 is no failure there.
TEST_F(DsMap, AddSetAndReplaceKeepOrChangeTheStoredKey)
{
    const int32_t m = NewMap();
    EXPECT_EQ(Real("ds_map_add", {m, "k", 1.0}), 1.0);
    EXPECT_EQ(Real("ds_map_add", {m, "k", 2.0}), 0.0);
    EXPECT_TRUE(IsNumber(Call("ds_map_find_value", {m, "k"}), 1.0));
    EXPECT_EQ(Real("ds_map_replace", {m, "k", 3.0}), 1.0);
    EXPECT_TRUE(IsNumber(Call("ds_map_find_value", {m, "k"}), 3.0));
    // "new" is absent, so replace inserts it and returns 0. The size of 2 below proves the
    // insertion: "k" and "new".
    EXPECT_EQ(Real("ds_map_replace", {m, "new", 4.0}), 0.0);
    EXPECT_EQ(Real("ds_map_size", {m}), 2.0);

    // int32 5 over the number key 5: set stores the int32 key, replace
    // keeps the number key.
    const int32_t s = NewMap();
    Call("ds_map_add", {s, 5.0, "a"});
    Call("ds_map_set", {s, Int32(5), "b"});
    // The map holds a single entry, so the first key is the stored key itself, and its kind shows
    // which of the two equal keys was kept.
    Val first = Call("ds_map_find_first", {s});
    EXPECT_EQ(first.get().kind, static_cast<uint32_t>(VALUE_INT32));
    // The lookup passes a number 5 and finds the int32 key, since numeric keys compare by value
    // across kinds.
    EXPECT_TRUE(IsText(Call("ds_map_find_value", {s, 5.0}), "b"));
    const int32_t r = NewMap();
    Call("ds_map_add", {r, 5.0, "a"});
    Call("ds_map_replace", {r, Int32(5), "b"});
    EXPECT_EQ(Call("ds_map_find_first", {r}).get().kind, static_cast<uint32_t>(VALUE_REAL));
    EXPECT_EQ(Real("ds_map_size", {r}), 1.0);

    // int32 3, int64 3 and 3.0 are one key; "3" is another.
    const int32_t k = NewMap();
    EXPECT_EQ(Real("ds_map_add", {k, 3.0, 1.0}), 1.0);
    // The result 0 is the evidence that int32 3 met the entry stored under 3.0; a separate key
    // would have given 1.
    EXPECT_EQ(Real("ds_map_add", {k, Int32(3), 1.0}), 0.0);
    EXPECT_EQ(Real("ds_map_add", {k, Int64(3), 1.0}), 0.0);
    EXPECT_EQ(Real("ds_map_add", {k, "3", 1.0}), 1.0);
}

// The two setters differ only in what they return: set_post gives the value held before the call,
// or the new value when the key was absent, while set_pre gives the value just passed in.
TEST_F(DsMap, SetPreAndPostResults)
{
    const int32_t m = NewMap();
    EXPECT_TRUE(IsText(Call("ds_map_set_post", {m, "k", "new"}), "new"));
    // "k" holds "new" at this point, so the call stores "newer" and hands back "new".
    EXPECT_TRUE(IsText(Call("ds_map_set_post", {m, "k", "newer"}), "new"));
    EXPECT_TRUE(IsNumber(Call("ds_map_set_pre", {m, "k", 7.0}), 7.0));
    Call("ds_map_destroy", {m});
    // Checked before the next call so that the report found afterwards can only come from set_pre
    // on the destroyed map, not from the destroy.
    EXPECT_FALSE(Reported("Data structure with index does not exist."));
    // With the map gone nothing can be stored, yet the result is still the value passed in. A
    // caller can't tell failure from the result alone, only from the report.
    EXPECT_TRUE(IsNumber(Call("ds_map_set_pre", {m, "k", 8.0}), 8.0));
    EXPECT_TRUE(Reported("Data structure with index does not exist."));
}

// Order is by bucket number, not by time of insertion: "a" is added first, but "b" comes out first
// because its bucket is lower. Changing the hash or the default bucket count changes this order.
TEST_F(DsMap, IterationFollowsBucketsThenInsertion)
{
    const int32_t m = NewMap();
    Call("ds_map_add", {m, "a", 1.0});
    Call("ds_map_add", {m, "b", 2.0});
    EXPECT_TRUE(IsText(Call("ds_map_find_first", {m}), "b"));  // bucket 6 before 188
    EXPECT_TRUE(IsText(Call("ds_map_find_next", {m, "b"}), "a"));
    // Undefined marks the end of the walk in both directions. An absent key gives the same result
    // below, so the two cases look alike to the caller.
    EXPECT_TRUE(IsUndefined(Call("ds_map_find_next", {m, "a"})));
    EXPECT_TRUE(IsText(Call("ds_map_find_last", {m}), "a"));
    EXPECT_TRUE(IsText(Call("ds_map_find_previous", {m, "a"}), "b"));
    EXPECT_TRUE(IsUndefined(Call("ds_map_find_previous", {m, "b"})));
    EXPECT_TRUE(IsUndefined(Call("ds_map_find_next", {m, "absent"})));
    const int32_t empty = NewMap();
    EXPECT_TRUE(IsUndefined(Call("ds_map_find_first", {empty})));
    EXPECT_TRUE(IsUndefined(Call("ds_map_find_last", {empty})));
    EXPECT_EQ(Real("ds_map_empty", {empty}), 1.0);
}

TEST_F(DsMap, BucketCountsOfCreate)
{
    // Any count from 1 makes that many buckets; below 1 the default 256.
    for (double n : {1.0, 3.0, 8.0, 0.0, -5.0}) {
        SCOPED_TRACE(n);
        const int32_t m = static_cast<int32_t>(Real("ds_map_create", {n}));
        // Twenty keys exceed the small bucket counts, so buckets must be shared: with one bucket
        // all twenty sit together, and with three at least one bucket holds seven. Lookups then
        // depend on comparing keys within a bucket.
        for (int i = 0; i < 20; ++i) Call("ds_map_add", {m, double(i), double(i)});
        for (int i = 0; i < 20; ++i) EXPECT_TRUE(IsNumber(Call("ds_map_find_value", {m, double(i)}), i));
        EXPECT_EQ(Real("ds_map_size", {m}), 20.0);
        Call("ds_map_destroy", {m});
    }
}

TEST_F(DsMap, NestedListsAndMapsBelongToTheirMap)
{
    // Fills list slots 0 to 3, so that the indexes used below name real lists and 9 does not. The
    // test counts on the tables being empty at the start.
    for (int i = 0; i < 4; ++i) NewList();
    const int32_t m = NewMap();
    // The index may have a fraction: 3.5 names list 3, as the destroy further down shows, but the
    // value is stored and read back as 3.5.
    EXPECT_EQ(Real("ds_map_add_list", {m, "k", 3.5}), 1.0);
    // The element is read directly because the ownership mark lives in the kind of the stored
    // value, and ds_map_find_value gives back a plain number without it.
    CDS_MapElement* e = g_DsTables.maps.Get(m)->FindElement(&Val("k").get());
    ASSERT_NE(e, nullptr);
    // The mark is combined with the kind of the value. A real adds no bits of its own, so the kind
    // equals the mark alone; the int32 case below shows both parts.
    EXPECT_EQ(e->m_value.kind, DS_MARK_LIST);
    EXPECT_EQ(e->m_value.val, 3.5);
    EXPECT_TRUE(IsNumber(Call("ds_map_find_value", {m, "k"}), 3.5));

    // An int32 value is refused by add, taken by replace.
    EXPECT_EQ(Real("ds_map_add_list", {m, "i", Int32(2)}), 0.0);
    EXPECT_TRUE(Reported("Invalid list index for value"));
    // The 0 here means that "i" was a new key, not that the value was refused. The next check
    // finds the marked entry in place.
    EXPECT_EQ(Real("ds_map_replace_list", {m, "i", Int32(2)}), 0.0);
    EXPECT_EQ(g_DsTables.maps.Get(m)->FindElement(&Val("i").get())->m_value.kind, VALUE_INT32 | DS_MARK_LIST);
    EXPECT_EQ(Real("ds_map_add_list", {m, "x", 9.0}), 0.0);
    // Replace rejects the map itself as the value and reports it. Add accepts the same thing,
    // which is how the cycle test builds a map nested in itself.
    EXPECT_EQ(Real("ds_map_replace_map", {m, "self", m}), 0.0);
    EXPECT_TRUE(Reported("Unable to use same map for replace"));
    EXPECT_EQ(Real("ds_map_add_map", {m, "bad", 42.0}), 0.0);
    EXPECT_TRUE(Reported("Invalid map index for value"));

    // Delete leaves the nested list alive; destroying the map takes lists 3
    // and 2 with it.
    Call("ds_map_add_list", {m, "gone", 1.0});
    // Removing the entry also removes the only mark on list 1, so the later destroy of the map has
    // no way to reach it.
    Call("ds_map_delete", {m, "gone"});
    EXPECT_NE(g_DsTables.lists.Get(1), nullptr);
    Call("ds_map_destroy", {m});
    // List 3 goes through the entry holding 3.5 and list 2 through the int32 entry, so both kinds
    // of marked value are followed. List 0 was not named by an entry and list 1 lost its entry.
    EXPECT_EQ(g_DsTables.lists.Get(3), nullptr);
    EXPECT_EQ(g_DsTables.lists.Get(2), nullptr);
    EXPECT_NE(g_DsTables.lists.Get(0), nullptr);
    EXPECT_NE(g_DsTables.lists.Get(1), nullptr);

    // Clear destroys nested maps too.
    const int32_t outer = NewMap(), inner = NewMap();
    Call("ds_map_add_map", {outer, "in", inner});
    Call("ds_map_clear", {outer});
    EXPECT_EQ(g_DsTables.maps.Get(inner), nullptr);
    // A size of 0 would also come back for a missing map, but the nested map is what went; the
    // outer one is emptied and keeps its slot.
    EXPECT_EQ(Real("ds_map_size", {outer}), 0.0);
}

// A copy names the nested containers as plain numbers: destroying both maps
// destroys the nested list once, and a list made in between survives.
TEST_F(DsMap, CopiesDoNotOwnTheNestedContainers)
{
    const int32_t list = NewList();
    const int32_t source = NewMap(), copy = NewMap();
    Call("ds_map_add_list", {source, "l", list});
    Call("ds_map_copy", {copy, source});
    EXPECT_TRUE(IsNumber(Call("ds_map_find_value", {copy, "l"}), list));
    Call("ds_map_destroy", {source});
    EXPECT_EQ(g_DsTables.lists.Get(list), nullptr);
    // The new list lands in the slot the nested list left. If the copy still carried the mark,
    // destroying it would take this unrelated list, since the stored index now names it.
    const int32_t between = NewList();
    ASSERT_EQ(between, list) << "the freed slot is taken again";
    Call("ds_map_destroy", {copy});
    EXPECT_NE(g_DsTables.lists.Get(between), nullptr);

    // A copy onto itself keeps the map whole.
    const int32_t self = NewMap();
    Call("ds_map_add", {self, "a", 1.0});
    // Source and destination are one map, so emptying the destination before reading the source
    // would lose the entry.
    Call("ds_map_copy", {self, self});
    EXPECT_EQ(Real("ds_map_size", {self}), 1.0);
}

// "plumless" and "buckeroo" share a CRC-32: deleting one removes that key
// alone, whichever was added first.
TEST_F(DsMap, DeleteRemovesOnlyTheKeyThatCompares)
{
    Val plumless("plumless"), buckeroo("buckeroo");
    // A precondition of the test: with different hashes the deletes below would pass even if only
    // hashes were compared.
    ASSERT_EQ(HashRValue(plumless.ptr()), HashRValue(buckeroo.ptr()));
    const int32_t m = NewMap();
    Call("ds_map_add", {m, "plumless", 1.0});
    Call("ds_map_add", {m, "buckeroo", 2.0});
    // Both entries have the same hash and so share a bucket. The delete has to compare the key
    // texts to pick the second entry and leave "plumless" with its 1.0.
    Call("ds_map_delete", {m, "buckeroo"});
    EXPECT_TRUE(IsNumber(Call("ds_map_find_value", {m, "plumless"}), 1.0));
    EXPECT_EQ(Real("ds_map_exists", {m, "buckeroo"}), 0.0);
    Call("ds_map_delete", {m, "absent"});
    EXPECT_EQ(Real("ds_map_size", {m}), 1.0);
    // A number whose hash is another's is not that key either.
    Call("ds_map_delete", {m, "plumless"});
    EXPECT_EQ(Real("ds_map_size", {m}), 0.0);
}

// A map nested in itself, and a map and a list that name each other: clear
// and destroy end, and touch nothing freed (the sanitizers watch).
TEST_F(DsMap, CyclesOfMarksEnd)
{
    const int32_t self = NewMap();
    // The entry marks the map as owned by itself, so following marks leads straight back to the
    // map being cleared.
    Call("ds_map_add_map", {self, "me", self});
    Call("ds_map_clear", {self});
    EXPECT_NE(g_DsTables.maps.Get(self), nullptr) << "a clear does not destroy the map itself";
    // The clear removed the entry, so the cycle is built again to try destroy, which unlike clear
    // must also empty the slot.
    Call("ds_map_add_map", {self, "me", self});
    Call("ds_map_destroy", {self});
    EXPECT_EQ(g_DsTables.maps.Get(self), nullptr);

    const int32_t m = NewMap(), l = NewList();
    // The map owns the list through its entry, and the list owns the map through the mark set on
    // position 0. Destroying either one leads to the other and back to a container already being
    // destroyed.
    Call("ds_map_add_list", {m, "l", l});
    Call("ds_list_add", {l, m});
    Call("ds_list_mark_as_map", {l, 0});
    Call("ds_map_destroy", {m});
    EXPECT_EQ(g_DsTables.lists.Get(l), nullptr);
    EXPECT_EQ(g_DsTables.maps.Get(m), nullptr);

    // The same cycle on a fresh pair, entered from the list this time, because lists and maps are
    // each a possible starting point.
    const int32_t m2 = NewMap(), l2 = NewList();
    Call("ds_map_add_list", {m2, "l", l2});
    Call("ds_list_add", {l2, m2});
    Call("ds_list_mark_as_map", {l2, 0});
    Call("ds_list_destroy", {l2});
    EXPECT_EQ(g_DsTables.maps.Get(m2), nullptr);
}

TEST_F(DsMap, TextFormRoundTrips)
{
    const int32_t empty = NewMap();
    // The first eight digits are the version and the next eight the entry count, here 0. Numbers
    // are written low byte first.
    EXPECT_EQ(Text("ds_map_write", {empty}), "9201000000000000");

    const int32_t m = NewMap(), list = NewList();
    Call("ds_map_add", {m, "a", 2.0});
    Call("ds_map_add", {m, 1.0, "one"});
    Call("ds_map_add_list", {m, "nested", list});
    const std::string text = Text("ds_map_write", {m});
    const int32_t back = NewMap();
    // Reading replaces the contents instead of merging: this entry must be gone afterwards.
    Call("ds_map_add", {back, "old", 1.0});
    Call("ds_map_read", {back, text.c_str()});
    EXPECT_EQ(Real("ds_map_size", {back}), 3.0);
    EXPECT_TRUE(IsNumber(Call("ds_map_find_value", {back, "a"}), 2.0));
    EXPECT_TRUE(IsText(Call("ds_map_find_value", {back, 1.0}), "one"));
    // The entry for the list survives the trip, which is why the size is 3, but its value comes
    // back undefined. A list index would be meaningless, and an ownership mark harmful, in a later
    // read.
    EXPECT_TRUE(IsUndefined(Call("ds_map_find_value", {back, "nested"})));
    EXPECT_EQ(Real("ds_map_exists", {back, "old"}), 0.0);

    // The legacy form: flags, key and value tokens.
    Call("ds_map_read", {back, "1:61,4000000000000000"});
    EXPECT_EQ(Real("ds_map_size", {back}), 1.0);
    EXPECT_TRUE(IsNumber(Call("ds_map_find_value", {back, "a"}), 2.0));
    // A repeated key gives two entries; odd and long tokens are read as far
    // as they go.
    Call("ds_map_read", {back, "3:61,62:3:61,63:2:3FF00000000000000000,616"});
    EXPECT_EQ(Real("ds_map_size", {back}), 3.0);
    // Reading adds entries without looking for an equal key, so both remain and the lookup finds
    // the earlier one.
    EXPECT_TRUE(IsText(Call("ds_map_find_value", {back, "a"}), "b"));
    EXPECT_TRUE(IsText(Call("ds_map_find_value", {back, 1.0}), "a"));

    // An unknown version empties the map and says nothing.
    Call("ds_map_read", {back, "9301000000000000"});
    EXPECT_EQ(Real("ds_map_size", {back}), 0.0);
}

TEST_F(DsMap, DamagedTextsReadWhatIsThere)
{
    const int32_t m = NewMap();
    // Count 2^31 - 1 with one entry present: the entry, then one entry of
    // zeros past the end (0 -> 0), and the read stops.
    Call("ds_map_read", {m, "92010000FFFFFF7F010000000100000061000000000000000000000040"});
    EXPECT_EQ(Real("ds_map_size", {m}), 2.0);
    EXPECT_TRUE(IsNumber(Call("ds_map_find_value", {m, "a"}), 2.0));
    EXPECT_TRUE(IsNumber(Call("ds_map_find_value", {m, 0.0}), 0.0));
    // A string claiming 2 GB in a short text.
    Call("ds_map_read", {m, "9201000001000000" "01000000FFFFFF7F6162"});
    EXPECT_EQ(Real("ds_map_size", {m}), 1.0);
}

TEST_F(DsMap, MissingMapsAndTheSecureStubs)
{
    for (const char* name : {"ds_map_size", "ds_map_clear", "ds_map_write", "ds_map_find_first"}) {
        SCOPED_TRACE(name);
        // Index 7 was not created. The result is the number 0 even from ds_map_write and
        // ds_map_find_first, which give text for the maps in the tests above.
        EXPECT_TRUE(IsNumber(Call(name, {7.0}), 0.0));
    }
    EXPECT_EQ(ReportCount("Data structure with index does not exist."), 4u);
    // A negative index takes the same path as a missing one and adds the fifth report. The two
    // destroys that follow add none, so the final count stays at 5.
    EXPECT_EQ(Real("ds_map_add", {-1, "k", 1.0}), 0.0);
    // A destroyed map's slot is ignored by destroy.
    const int32_t m = NewMap();
    Call("ds_map_destroy", {m});
    Call("ds_map_destroy", {m});
    EXPECT_EQ(ReportCount("Data structure with index does not exist."), 5u);

    // The argument lists refer to arrays that live as long as the local table of stubs, so a Stub
    // must not be copied out to outlive it.
    struct Stub {
        const char* name;
        std::initializer_list<Val> args;
        const char* text;
    };
    const Stub stubs[] = {
        {"ds_map_secure_save", {0, "f"}, "ds_map_secure_save() not currently supported on Windows UAP"},
        {"ds_map_secure_load", {"f"}, "ds_map_secure_load() not currently supported on Windows UAP"},
        {"ds_map_secure_save_buffer", {0, 0}, "ds_map_secure_save_buffer() not currently supported on Windows UAP"},
        {"ds_map_secure_load_buffer", {0}, "ds_map_secure_load_buffer() not currently supported on Windows UAP"},
    };
    for (const Stub& s : stubs) {
        SCOPED_TRACE(s.name);
        // The stubs fail with -1, not with the 0 that a missing map gives, and each reports a text
        // naming its own function.
        EXPECT_EQ(Real(s.name, s.args), -1.0);
        EXPECT_TRUE(Reported(s.text));
    }
}

TEST_F(DsMap, CompiledCodeEntryAddsOrEndsTheGame)
{
    const int32_t m = NewMap();
    Val key("k"), value(1.0);
    // This entry takes pointers to the key and value instead of an argument array, but keeps the
    // rule of the builtin: 1 when added, 0 when present.
    EXPECT_EQ(ZVTESL_ds_map_add(m, key.ptr(), value.ptr()), 1);
    EXPECT_EQ(ZVTESL_ds_map_add(m, key.ptr(), value.ptr()), 0);
    // A missing map has its own message here, with the index in it, unlike the shared text of the
    // builtins. The fixture lets the call return, so the report can be checked.
    ZVTESL_ds_map_add(99, key.ptr(), value.ptr());
    EXPECT_TRUE(Reported("Data structure with index 99, does not exist"));
}

} // namespace

namespace {

// The registry holds the 130 builtins of the family under their names,
// counts and flag 1, in their order.
TEST(DsRegistration, NamesCountsAndFlags)
{
    // The registry is emptied first so that the builtins of this family start at index 0 and the
    // count covers them alone.
    Code_Function_FreeAll();
    InitDSFunctions();
    // The order of the rows matters, since they are compared by index. A count of -1 marks the
    // three functions without a fixed number of arguments: ds_stack_push, ds_queue_enqueue and
    // ds_list_add.
    const std::vector<std::pair<std::string, int32_t>> expected = {
        {"ds_set_precision", 1}, {"ds_exists", 2}, {"ds_stack_create", 0}, {"ds_stack_destroy", 1},
        {"ds_stack_clear", 1}, {"ds_stack_copy", 2}, {"ds_stack_size", 1}, {"ds_stack_empty", 1},
        {"ds_stack_push", -1}, {"ds_stack_pop", 1}, {"ds_stack_top", 1}, {"ds_stack_write", 1},
        {"ds_stack_read", 2}, {"ds_queue_create", 0}, {"ds_queue_destroy", 1}, {"ds_queue_clear", 1},
        {"ds_queue_copy", 2}, {"ds_queue_size", 1}, {"ds_queue_empty", 1}, {"ds_queue_enqueue", -1},
        {"ds_queue_dequeue", 1}, {"ds_queue_head", 1}, {"ds_queue_tail", 1}, {"ds_queue_write", 1},
        {"ds_queue_read", 2}, {"ds_list_create", 0}, {"ds_list_destroy", 1}, {"ds_list_clear", 1},
        {"ds_list_copy", 2}, {"ds_list_size", 1}, {"ds_list_empty", 1}, {"ds_list_add", -1},
        {"ds_list_insert", 3}, {"ds_list_replace", 3}, {"ds_list_delete", 2}, {"ds_list_find_index", 2},
        {"ds_list_find_value", 2}, {"ds_list_mark_as_list", 2}, {"ds_list_mark_as_map", 2}, {"ds_list_sort", 2},
        {"ds_list_shuffle", 1}, {"ds_list_write", 1}, {"ds_list_read", 2}, {"ds_list_set", 3},
        {"ds_list_set_post", 3}, {"ds_list_set_pre", 3}, {"ds_map_create", 0}, {"ds_map_destroy", 1},
        {"ds_map_clear", 1}, {"ds_map_copy", 2}, {"ds_map_size", 1}, {"ds_map_empty", 1}, {"ds_map_add", 3},
        {"ds_map_set", 3}, {"ds_map_set_pre", 3}, {"ds_map_set_post", 3}, {"ds_map_add_list", 3},
        {"ds_map_add_map", 3}, {"ds_map_replace", 3}, {"ds_map_replace_list", 3}, {"ds_map_replace_map", 3},
        {"ds_map_delete", 2}, {"ds_map_exists", 2}, {"ds_map_find_value", 2}, {"ds_map_find_previous", 2},
        {"ds_map_find_next", 2}, {"ds_map_find_first", 1}, {"ds_map_find_last", 1}, {"ds_map_write", 1},
        {"ds_map_read", 2}, {"ds_map_secure_save", 2}, {"ds_map_secure_load", 1},
        {"ds_map_secure_load_buffer", 1}, {"ds_map_secure_save_buffer", 2}, {"ds_priority_create", 0},
        {"ds_priority_destroy", 1}, {"ds_priority_clear", 1}, {"ds_priority_copy", 2}, {"ds_priority_size", 1},
        {"ds_priority_empty", 1}, {"ds_priority_add", 3}, {"ds_priority_change_priority", 3},
        {"ds_priority_find_priority", 2}, {"ds_priority_delete_value", 2}, {"ds_priority_delete_min", 1},
        {"ds_priority_find_min", 1}, {"ds_priority_delete_max", 1}, {"ds_priority_find_max", 1},
        {"ds_priority_write", 1}, {"ds_priority_read", 2}, {"ds_grid_create", 2}, {"ds_grid_destroy", 1},
        {"ds_grid_copy", 2}, {"ds_grid_resize", 3}, {"ds_grid_width", 1}, {"ds_grid_height", 1},
        {"ds_grid_clear", 2}, {"ds_grid_set", 4}, {"ds_grid_set_pre", 4}, {"ds_grid_set_post", 4},
        {"ds_grid_add", 4}, {"ds_grid_multiply", 4}, {"ds_grid_set_region", 6}, {"ds_grid_add_region", 6},
        {"ds_grid_multiply_region", 6}, {"ds_grid_set_disk", 5}, {"ds_grid_add_disk", 5},
        {"ds_grid_multiply_disk", 5}, {"ds_grid_set_grid_region", 8}, {"ds_grid_add_grid_region", 8},
        {"ds_grid_multiply_grid_region", 8}, {"ds_grid_get", 3}, {"ds_grid_get_sum", 5}, {"ds_grid_get_max", 5},
        {"ds_grid_get_min", 5}, {"ds_grid_get_mean", 5}, {"ds_grid_get_disk_sum", 4},
        {"ds_grid_get_disk_max", 4}, {"ds_grid_get_disk_min", 4}, {"ds_grid_get_disk_mean", 4},
        {"ds_grid_value_exists", 6}, {"ds_grid_value_x", 6}, {"ds_grid_value_y", 6},
        {"ds_grid_value_disk_exists", 5}, {"ds_grid_value_disk_x", 5}, {"ds_grid_value_disk_y", 5},
        {"ds_grid_shuffle", 1}, {"ds_grid_write", 1}, {"ds_grid_read", 2}, {"ds_grid_sort", 3},
    };
    ASSERT_EQ(expected.size(), 130u);
    // This has to stop the test on a mismatch, because the loop below runs to Builtin_Count and
    // indexes the expected rows with it.
    ASSERT_EQ(Builtin_Count, static_cast<int32_t>(expected.size()));
    for (int32_t i = 0; i < Builtin_Count; ++i) {
        EXPECT_EQ(Builtin_Table[i].Name(), expected[static_cast<size_t>(i)].first);
        EXPECT_EQ(Builtin_Table[i].argumentCount, expected[static_cast<size_t>(i)].second) << expected[i].first;
        EXPECT_TRUE(Builtin_Table[i].flag) << expected[static_cast<size_t>(i)].first;
    }
    // Leaves the registry empty for whatever test registers functions next.
    Code_Function_FreeAll();
}

} // namespace

namespace {

using DsEventMaps = DsBuiltins;

TEST_F(DsEventMaps, BuildingRoutinesAndTheNetworkEventMap)
{
    const int32_t m = DsMap_Create();
    DsMap_AddInt(m, "n", 3);
    DsMap_AddReal(m, "n", 4.0);  // present: kept
    DsMap_AddString(m, "s", "text");
    int thing = 0;
    // The map stores the address itself, and the check below compares it with the address of this
    // local.
    DsMap_AddPointer(m, "p", &thing);
    EXPECT_TRUE(DsMap_TryAddReal(m, "r", 1.5));
    // The Try form answers false for a null key or a missing map and reports nothing: the report
    // count further down is 1, and that one comes from DsMap_AddReal.
    EXPECT_FALSE(DsMap_TryAddReal(m, nullptr, 1.5));
    EXPECT_FALSE(DsMap_TryAddReal(-1, "r", 1.5));
    EXPECT_TRUE(IsNumber(Call("ds_map_find_value", {m, "n"}), 3.0));
    EXPECT_TRUE(IsText(Call("ds_map_find_value", {m, "s"}), "text"));
    EXPECT_EQ(Call("ds_map_find_value", {m, "p"}).get().ptr, &thing);
    EXPECT_EQ(Real("ds_map_size", {m}), 4.0);
    // Only one map exists, so the next index is missing.
    DsMap_AddReal(m + 1, "x", 1);
    EXPECT_EQ(ReportCount("Data structure with index does not exist."), 1u);
    DsMap_Free(m);
    // Freeing twice is reported here, whereas ds_map_destroy ignores a slot that is already empty.
    DsMap_Free(m);
    EXPECT_EQ(ReportCount("Data structure with index does not exist."), 2u);

    // The test creates no map for this; after these calls the tables hold its index. The second
    // add of "port" fails and 80 is kept.
    EXPECT_TRUE(NetEventMap_AddReal("port", 80));
    EXPECT_FALSE(NetEventMap_AddReal("port", 81));
    // Takes a value without a key; the entry goes under "ip".
    EXPECT_TRUE(NetEventMap_AddString("127.0.0.1"));
    const int32_t net = g_DsTables.netEventMap;
    ASSERT_GE(net, 0);
    EXPECT_TRUE(IsText(Call("ds_map_find_value", {net, "ip"}), "127.0.0.1"));
    EXPECT_TRUE(IsNumber(Call("ds_map_find_value", {net, "port"}), 80.0));
    DS_FreeAll();
    // The index must be reset along with the tables, or the next network event would write into
    // whichever map took that slot.
    EXPECT_EQ(g_DsTables.netEventMap, -1);
    EXPECT_EQ(DsMap_Create(), 0) << "the next game's first map";
}

// A map built over texts the caller keeps is the map the pairs make: the
// same entries in the same order (past the size at which the map takes its
// bucket table), a repeated key keeping its first value; each entry holds
// a reference to the caller's text until the map goes.
TEST_F(DsEventMaps, SharedKeyTextsMakeTheMapThePairsMake)
{
    std::vector<std::string> names;
    for (int i = 0; i < 40; ++i) names.push_back("k" + std::to_string(i * 7));
    // The repeat of "k21" makes 41 names but 40 distinct keys. Its value will be 40.5 against 3.5
    // for the first, so the lookup shows which was kept.
    names.push_back(names[3]);
    std::vector<RValue> keys;
    std::vector<DsMapPair> pairs;
    std::vector<double> values;
    for (size_t i = 0; i < names.size(); ++i) {
        RValue key = RValue_Undefined();
        // Creates a separate text object for each name, the repeat included. The reference made
        // here passes to the vector of keys and is released at the end of the test.
        ZVCreateString(&key, names[i].c_str());
        keys.push_back(key);
        values.push_back(static_cast<double>(i) + 0.5);
        // The pair points into the text held by names, so names must not grow or change from here
        // until the map has been built.
        pairs.push_back({names[i].c_str(), values.back(), nullptr});
    }
    const int32_t n = static_cast<int32_t>(keys.size());
    const int32_t shared = DsMap_CreateFromTextKeys(n, keys.data(), values.data());
    const int32_t copied = DsMap_CreateFromPairs(n, pairs.data());
    // One reference belongs to the test and one to the map entry, which shows that the text is
    // shared and not copied.
    EXPECT_EQ(keys[0].pRefString->m_refCount, 2);
    EXPECT_EQ(keys[3].pRefString->m_refCount, 2) << "the repeat adds nothing";
    ASSERT_EQ(Real("ds_map_size", {shared}), 40.0);
    ASSERT_EQ(Real("ds_map_size", {copied}), 40.0);
    EXPECT_TRUE(IsNumber(Call("ds_map_find_value", {shared, names[3].c_str()}), 3.5));
    // Each entry, first to last.
    auto walk = [this](int32_t m) {
        std::vector<std::pair<std::string, double>> entries;
        std::string key;
        {
            // The inner scope ends the life of this value once its text has been copied into key,
            // so the walk holds no extra reference.
            const Val first = Call("ds_map_find_first", {m});
            if (first.get().kind != VALUE_STRING) return entries;
            key = first.get().pRefString->m_thing;
        }
        for (;;) {
            entries.emplace_back(key, Real("ds_map_find_value", {m, key.c_str()}));
            // The position is found again from the key text at every step. An undefined result,
            // which is not a string, ends the loop after the last entry.
            const Val next = Call("ds_map_find_next", {m, key.c_str()});
            if (next.get().kind != VALUE_STRING) break;
            key = next.get().pRefString->m_thing;
        }
        return entries;
    };
    const auto entries = walk(shared);
    EXPECT_EQ(entries.size(), 40u);
    // Vectors compare element by element, so this checks the order as well as the keys and values.
    EXPECT_EQ(entries, walk(copied));
    DsMap_Free(shared);
    DsMap_Free(copied);
    for (RValue& key : keys) {
        // Freeing the map gave back the references of its entries, so only the test's own remains,
        // and the release below drops it. The repeated key at the end had no entry and stayed at
        // 1.
        EXPECT_EQ(key.pRefString->m_refCount, 1);
        RValue_Release(&key);
    }
}

} // namespace

} // namespace ds_map_test
