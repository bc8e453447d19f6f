// The ds_list builtins: growth, positions, sorting, marks, copying and the
// text form.

#include <vector>

#include "tests/data/ds_fixture.h"

namespace ds_list_test {

using namespace ds_fixture;

namespace {

using DsList = DsBuiltins;

// Drives lists through the registered builtins and looks at the stored entries behind them where a
// builtin would hide the detail. Call and Real go the way a script does, while ListOf fetches the
// CDS_List itself, so that capacity, the kind of a slot and the marks on nested containers can be
// checked. Lists are named by their index in g_DsTables; an index outlives its list and may be
// given to a new one, which the tests of marks and copies depend on. ListOf's pointer is used at
// once and not kept across a destroy.
CDS_List* ListOf(int32_t index) { return g_DsTables.lists.Get(index); }

TEST_F(DsList, CapacityGrowsBySixteenThenByAnEighth)
{
    const int32_t l = NewList();
    std::vector<int32_t> capacities;
    for (int i = 0; i < 170; ++i) {
        Call("ds_list_add", {l, double(i)});
        if (capacities.empty() || capacities.back() != ListOf(l)->m_capacity)
            capacities.push_back(ListOf(l)->m_capacity);
    }
    // The numbers fit a step of 16 or an eighth of the capacity, whichever is larger: 128 + 16 =
    // 144, 144 + 18 = 162, 162 + 20 = 182. With 170 values the last step is taken and the next is
    // not.
    EXPECT_EQ(capacities, (std::vector<int32_t>{16, 32, 48, 64, 80, 96, 112, 128, 144, 162, 182}));
    EXPECT_EQ(Real("ds_list_size", {l}), 170.0);
    EXPECT_TRUE(IsNumber(Call("ds_list_find_value", {l, 169}), 169.0));
}

TEST_F(DsList, SetPastTheEndExposesWhatStorageHolds)
{
    const int32_t l = NewList();
    Call("ds_list_set", {l, 5, "x"});
    EXPECT_EQ(Real("ds_list_size", {l}), 6.0);
    // Setting position 5 of an empty list makes it six long; the five skipped positions read as
    // the number 0.
    for (int i = 0; i < 5; ++i) EXPECT_TRUE(IsNumber(Call("ds_list_find_value", {l, i}), 0.0)) << i;
    // After a clear the old positions read undefined.
    Call("ds_list_clear", {l});
    EXPECT_EQ(Real("ds_list_empty", {l}), 1.0);
    EXPECT_TRUE(IsUndefined(Call("ds_list_set_post", {l, 5, 1.0})));
    EXPECT_TRUE(IsUndefined(Call("ds_list_find_value", {l, 0})));
    // set_pre answers with the value just stored, set_post with the one it replaced, hence 4 from
    // both calls. The negative position below is ignored and leaves the size at 6.
    EXPECT_TRUE(IsNumber(Call("ds_list_set_pre", {l, 1, 4.0}), 4.0));
    EXPECT_TRUE(IsNumber(Call("ds_list_set_post", {l, 1, 5.0}), 4.0));
    Call("ds_list_set", {l, -1, 9.0});
    EXPECT_EQ(Real("ds_list_size", {l}), 6.0);
}

TEST_F(DsList, InsertDeleteReplaceAndFind)
{
    const int32_t l = NewList();
    Call("ds_list_add", {l, 1.0, "two", 3.0});
    Call("ds_list_insert", {l, 3, 4.0});   // at the count: appends
    Call("ds_list_insert", {l, 5, 9.0});   // past it: nothing
    Call("ds_list_insert", {l, -1, 9.0});
    // Inserting at 0 shifts the rest up: the list is now 0, 1, "two", 3, 4.
    Call("ds_list_insert", {l, 0, 0.0});
    EXPECT_EQ(Real("ds_list_size", {l}), 5.0);
    Call("ds_list_replace", {l, 2, "TWO"});
    // Position 5 equals the count. Replace does not append there as insert does, so after the
    // delete below the size is 4 and not 5.
    Call("ds_list_replace", {l, 5, "none"});
    EXPECT_EQ(Real("ds_list_find_index", {l, "TWO"}), 2.0);
    EXPECT_EQ(Real("ds_list_find_index", {l, 0.1 + 0.2 + 2.7}), 3.0);
    // Texts are compared with their case: "TWO" is in the list, "two" no longer is, and a failed
    // search gives -1.
    EXPECT_EQ(Real("ds_list_find_index", {l, "two"}), -1.0);
    Call("ds_list_delete", {l, 0});
    EXPECT_EQ(Real("ds_list_size", {l}), 4.0);
    EXPECT_TRUE(IsNumber(Call("ds_list_find_value", {l, 0}), 1.0));
    // The vacated last slot holds the number 0.
    EXPECT_EQ(ListOf(l)->m_items[4].kind, static_cast<uint32_t>(VALUE_REAL));
    EXPECT_TRUE(IsUndefined(Call("ds_list_find_value", {l, 4})));
    EXPECT_TRUE(IsUndefined(Call("ds_list_find_value", {l, -1})));
}

TEST_F(DsList, SortsNumbersBeforeTexts)
{
    struct Case {
        bool ascending;
        // Val owns its string, so the expected texts live as long as the table of cases.
        std::vector<Val> expected;
    };
    const Case cases[] = {
        {true, {1.0, 2.0, "a", "b"}},
        {false, {"b", "a", 2.0, 1.0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ascending);
        const int32_t l = NewList();
        Call("ds_list_add", {l, 2.0, "b", 1.0, "a"});
        Call("ds_list_sort", {l, c.ascending ? 1.0 : 0.0});
        for (size_t i = 0; i < c.expected.size(); ++i)
            EXPECT_EQ(ZVCompareVal(ListOf(l)->Get(static_cast<int32_t>(i)), &c.expected[i].get(), 0), 0) << i;
    }
    // Equal values: ascending keeps their order, descending reverses it.
    const int32_t l = NewList();
    // The two values compare equal but differ in kind, which is what tells their order apart. The
    // second sort starts from the result of the first, so the reversal puts the real in front.
    Call("ds_list_add", {l, Int32(1), 1.0});
    Call("ds_list_sort", {l, 1.0});
    EXPECT_EQ(ListOf(l)->Get(0)->kind, static_cast<uint32_t>(VALUE_INT32));
    Call("ds_list_sort", {l, 0.0});
    EXPECT_EQ(ListOf(l)->Get(0)->kind, static_cast<uint32_t>(VALUE_REAL));
}

TEST_F(DsList, ShuffleKeepsTheValues)
{
    const int32_t l = NewList();
    for (int i = 0; i < 20; ++i) Call("ds_list_add", {l, double(i)});
    Call("ds_list_shuffle", {l});
    double sum = 0;
    for (int i = 0; i < 20; ++i) sum += ListOf(l)->Get(i)->val;
    // The order is random, so the sum is checked instead: 0 + 1 + ... + 19 = 190.
    EXPECT_EQ(sum, 190.0);
    Call("ds_list_shuffle", {NewList()});
}

TEST_F(DsList, MissingListsAndAddWithoutValues)
{
    const int32_t l = NewList();
    // With no value to add, the call reports the same message as for a missing list, although l
    // exists, and adds nothing.
    Call("ds_list_add", {l});
    EXPECT_EQ(ReportCount("Data structure with index does not exist."), 1u);
    EXPECT_EQ(Real("ds_list_size", {l}), 0.0);
    for (const char* name : {"ds_list_size", "ds_list_clear", "ds_list_shuffle", "ds_list_write"}) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(IsNumber(Call(name, {l + 1}), 0.0));
    }
    // One message from the add above and one from each of the four names. Their result is the
    // number 0 that Call presets.
    EXPECT_EQ(ReportCount("Data structure with index does not exist."), 5u);
    Call("ds_list_destroy", {l});
    Call("ds_list_destroy", {l});  // an empty slot: no message
    Call("ds_list_destroy", {l + 5});
    EXPECT_EQ(ReportCount("Data structure with index does not exist."), 6u);
    EXPECT_TRUE(IsNumber(Call("ds_list_set_pre", {l, 0, 3.0}), 0.0));
}

TEST_F(DsList, MarksNameNestedContainers)
{
    const int32_t l = NewList(), inner = NewList(), map = NewMap();
    Call("ds_list_add", {l, inner, map, 7.0});
    EXPECT_TRUE(IsNumber(Call("ds_list_mark_as_list", {l, 0}), inner));
    EXPECT_TRUE(IsNumber(Call("ds_list_mark_as_map", {l, 1}), map));
    EXPECT_TRUE(IsUndefined(Call("ds_list_mark_as_list", {l, 10})));
    EXPECT_EQ(ListOf(l)->Get(0)->kind, DS_MARK_LIST);
    EXPECT_EQ(ListOf(l)->Get(1)->kind, DS_MARK_MAP);
    EXPECT_EQ(ListOf(l)->Get(2)->kind, static_cast<uint32_t>(VALUE_REAL));
    // find_value hands the number back unmarked; set_post hands back the
    // stored value, mark and all, yet storing it again makes no owner.
    EXPECT_EQ(Call("ds_list_find_value", {l, 0}).get().kind, static_cast<uint32_t>(VALUE_REAL));
    // The old value comes back with its map mark, while the new one goes in as a plain number, so
    // l does not own the map from here on.
    Val previous = Call("ds_list_set_post", {l, 1, map});
    EXPECT_EQ(previous.get().kind, DS_MARK_MAP);
    const int32_t other = NewList();
    Call("ds_list_add", {other, previous});
    EXPECT_EQ(ListOf(other)->Get(0)->kind, static_cast<uint32_t>(VALUE_REAL));
    Call("ds_list_destroy", {other});
    EXPECT_NE(g_DsTables.maps.Get(map), nullptr);

    // The text "text" reads as index 0: the list itself, which is going.
    Call("ds_list_add", {l, "text"});
    Call("ds_list_mark_as_list", {l, 3});
    // Marked again because set_post stored a bare number here; without the mark, destroying l
    // would leave the map alive.
    Call("ds_list_mark_as_map", {l, 1});
    Call("ds_list_destroy", {l});
    EXPECT_EQ(g_DsTables.lists.Get(inner), nullptr);
    EXPECT_EQ(g_DsTables.maps.Get(map), nullptr);
}

// The copy names the nested list as a plain number: destroying both lists
// destroys it once, and a list made in between survives. The destination's
// old nested containers stay.
TEST_F(DsList, CopiesDoNotOwnTheNestedContainers)
{
    const int32_t nested = NewList(), oldNested = NewList();
    const int32_t source = NewList(), copy = NewList();
    Call("ds_list_add", {source, nested, "s"});
    Call("ds_list_mark_as_list", {source, 0});
    Call("ds_list_add", {copy, oldNested, 1.0, 2.0, 3.0});
    Call("ds_list_mark_as_list", {copy, 0});
    Call("ds_list_copy", {copy, source});
    EXPECT_EQ(Real("ds_list_size", {copy}), 2.0);
    EXPECT_NE(g_DsTables.lists.Get(oldNested), nullptr);
    EXPECT_EQ(ListOf(copy)->Get(0)->kind, static_cast<uint32_t>(VALUE_REAL));
    Call("ds_list_destroy", {source});
    EXPECT_EQ(g_DsTables.lists.Get(nested), nullptr);
    const int32_t between = NewList();
    // The slots of nested and source are both free now. The new list has to land on nested's
    // index, or the check below would prove nothing: the copy still holds that number, and
    // treating it as an owner would destroy this list.
    ASSERT_EQ(between, nested);
    Call("ds_list_destroy", {copy});
    EXPECT_NE(g_DsTables.lists.Get(between), nullptr);

    const int32_t self = NewList();
    Call("ds_list_add", {self, 1.0});
    // Source and destination are the same list, so its value must not be cleared before it has
    // been read.
    Call("ds_list_copy", {self, self});
    EXPECT_EQ(Real("ds_list_size", {self}), 1.0);
}

TEST_F(DsList, TextFormRoundTrips)
{
    const int32_t l = NewList();
    EXPECT_EQ(Text("ds_list_write", {l}), "2E01000000000000");
    Call("ds_list_add", {l, 1.0});
    // Against the empty list's text the version stays, the count goes from 0 to 1, low byte first,
    // and one entry follows: its kind, then the eight bytes of the double 1.0.
    EXPECT_EQ(Text("ds_list_write", {l}), "2E0100000100000000000000000000000000F03F");

    const int32_t nested = NewList();
    Call("ds_list_add", {l, "two", Int32(3), nested});
    Call("ds_list_mark_as_list", {l, 3});
    const std::string text = Text("ds_list_write", {l});
    const int32_t back = NewList();
    // Put in first to show that a read replaces the contents: the size below is 4, not 5.
    Call("ds_list_add", {back, 9.0});
    Call("ds_list_read", {back, text.c_str()});
    EXPECT_EQ(Real("ds_list_size", {back}), 4.0);
    EXPECT_TRUE(IsNumber(Call("ds_list_find_value", {back, 0}), 1.0));
    EXPECT_TRUE(IsText(Call("ds_list_find_value", {back, 1}), "two"));
    EXPECT_EQ(Call("ds_list_find_value", {back, 2}).get().kind, static_cast<uint32_t>(VALUE_INT32));
    // A marked entry does not survive the text form: it keeps its position but reads as undefined.
    EXPECT_TRUE(IsUndefined(Call("ds_list_find_value", {back, 3})));

    // A wrong version changes nothing.
    Call("ds_list_read", {back, "2F01000000000000"});
    EXPECT_EQ(Real("ds_list_size", {back}), 4.0);

    // Version 301 reads first-version records; the legacy flag reads every
    // record as kind, double and text.
    Call("ds_list_read", {back, "2D0100000100000001000000020000006869"});
    EXPECT_TRUE(IsText(Call("ds_list_find_value", {back, 0}), "hi"));
    // The last argument is the legacy flag. The record holds a kind, the double 4.0 and a text of
    // length 0, a field that is present even for a number.
    Call("ds_list_read", {back, "2E010000" "01000000" "00000000" "0000000000001040" "00000000", 1});
    EXPECT_TRUE(IsNumber(Call("ds_list_find_value", {back, 0}), 4.0));
}

// A count of 2^31 - 1 in a short text: the storage is held to what the text
// could hold, and what lies past the end reads as zeros.
TEST_F(DsList, DamagedCountsAllocateOnlyWhatTheTextHolds)
{
    const int32_t l = NewList();
    Call("ds_list_read", {l, "2E010000FFFFFF7F" "00000000000000000000F03F"});
    EXPECT_LE(ListOf(l)->m_capacity, 16);
    // Twelve bytes follow the version and count. At four bytes for the shortest entry, a bare
    // kind, they could hold 3, and that becomes the size; the one real entry uses up all twelve.
    EXPECT_EQ(Real("ds_list_size", {l}), 3.0);
    EXPECT_TRUE(IsNumber(Call("ds_list_find_value", {l, 0}), 1.0));
    EXPECT_TRUE(IsNumber(Call("ds_list_find_value", {l, 2}), 0.0));
    // Read as a signed number this count is -1. The list ends up empty, whereas a wrong version
    // leaves the old entries in place.
    Call("ds_list_read", {l, "2E010000FFFFFFFF"});
    EXPECT_EQ(Real("ds_list_size", {l}), 0.0);
}

} // namespace

} // namespace ds_list_test
