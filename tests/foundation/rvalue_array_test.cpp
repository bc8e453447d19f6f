/*
 * Checks arrays held in an RValue: how an index splits into row and column, how rows grow, what
 * out-of-range access reports, and when a write clones a shared array. Tests write through Put and
 * read through Get or straight from the rows, because some rules show only in m_length,
 * m_capacity, m_refCount and m_owner. An array records the address of its owning value, so the
 * fixture keeps its values at fixed addresses and releases them in TearDown. Texts serve as leak
 * probes: the number alive must return to its starting figure. Failed accesses are reported
 * through the global g_ArrayIndexError, which outlives a single test.
 */
#include "runner/foundation/rvalue_array.h"

#include <gtest/gtest.h>

#include <cstring>
#include <deque>

#include "runner/foundation/memory_manager.h"
#include "runner/foundation/ref_string.h"
#include "tests/support/value_helpers.h"

namespace rvalue_array_test {

namespace {

// Values whose addresses stay put (arrays remember their owner's address);
// all are released at the end and every text must be gone.
class ArrayTest : public testing::Test {
protected:
    // The count is a baseline, not assumed to be zero, so texts that were alive before the test do
    // not disturb the comparison in TearDown.
    void SetUp() override { m_textsBefore = RefString_LiveTexts(); }
    void TearDown() override
    {
        // Values a test has already released can be released again here, since a release leaves
        // them undefined with nothing to free.
        for (RValue& v : m_values) RValue_Release(&v);
        EXPECT_EQ(RefString_LiveTexts(), m_textsBefore);
    }
    // The deque takes over the reference in the initial value, so callers do not release it.
    // Adding at the end of a deque leaves existing elements in place; a vector could move them and
    // make every recorded m_owner stale.
    RValue* Value(RValue initial = RValue_Undefined())
    {
        m_values.push_back(initial);
        return &m_values.back();
    }
    static int32_t At(int32_t row, int32_t column) { return row * ARRAY_ROW_STRIDE + column; }
    // The element is copied out and may hold a reference, hence the release after the conversion.
    // A failed read also yields 0.0, so a zero from here does not prove that the cell exists;
    // tests that care check m_length as well.
    static double Get(RValue* array, int32_t index)
    {
        RValue out = RValue_Undefined();
        Array_GetElement(&out, array, index);
        double d = REAL_RValue_Ex(&out);
        RValue_Release(&out);
        return d;
    }
    // A real carries no reference, so the temporary needs no release after it is stored.
    static void Put(RValue* array, int32_t index, double d)
    {
        RValue v = RValue_Real(d);
        RValue_SetIndexed(array, &v, index);
    }

    std::deque<RValue> m_values;
    int64_t m_textsBefore = 0;
};

TEST_F(ArrayTest, TheIndexIsRowTimes32000PlusColumn)
{
    struct Case {
        int32_t index;
        int32_t row;
        int32_t column;
    };
    // Both halves truncate toward zero and keep the sign: -32005 gives row -1 and column -5, not
    // row -2 and column 31995. A small negative index such as -5 therefore lands in row 0 with a
    // negative column.
    const Case cases[] = {{0, 0, 0}, {5, 0, 5}, {31999, 0, 31999}, {32000, 1, 0}, {32005, 1, 5},
                          {-5, 0, -5}, {-32005, -1, -5}};
    for (const Case& c : cases) {
        EXPECT_EQ(ArrayIndex_Row(c.index), c.row) << c.index;
        EXPECT_EQ(ArrayIndex_Column(c.index), c.column) << c.index;
    }

    RValue* a = Value();
    Put(a, 32005, 7);
    // Writing to row 1 also brings row 0 into being, but without cells. Row 1 gets six, because
    // column 5 is its last.
    ASSERT_EQ(a->pArray->m_rowCount, 2);
    EXPECT_EQ(a->pArray->m_rows[0].m_length, 0);
    ASSERT_EQ(a->pArray->m_rows[1].m_length, 6);
    EXPECT_EQ(a->pArray->m_rows[1].m_values[5].val, 7.0);
    EXPECT_EQ(Get(a, At(1, 5)), 7.0);
}

TEST_F(ArrayTest, WritingGrowsRowsAndColumnsWithZeros)
{
    RValue* a = Value();
    Array_Create(a);
    Put(a, At(2, 3), 9);
    RValueArray* array = a->pArray;
    // Row 2 needs three rows and column 3 needs four cells. Only the row written to gets cells,
    // and the three before the target must be real zeros, not undefined values.
    ASSERT_EQ(array->m_rowCount, 3);
    EXPECT_EQ(array->m_rows[0].m_length, 0);
    EXPECT_EQ(array->m_rows[1].m_length, 0);
    ASSERT_EQ(array->m_rows[2].m_length, 4);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(array->m_rows[2].m_values[i].kind, VALUE_REAL);
        EXPECT_EQ(array->m_rows[2].m_values[i].val, 0.0);
    }
    EXPECT_EQ(array->m_rows[2].m_values[3].val, 9.0);

    // Element by element, as a script fills an array.
    RValue* b = Value();
    for (int i = 0; i < 1000; ++i) Put(b, i, i);
    ASSERT_EQ(b->pArray->m_rows[0].m_length, 1000);
    for (int i = 0; i < 1000; ++i) ASSERT_EQ(b->pArray->m_rows[0].m_values[i].val, i);
}

TEST_F(ArrayTest, ARowGrowsInsideItsCapacityWithoutMovingAndWithZeros)
{
    RValue* a = Value();
    for (int i = 0; i < 5; ++i) Put(a, i, i + 1);
    // The pointer to the row stays usable through the test because every write goes to row 0, so
    // the table of rows never has to grow.
    RValueArrayRow* row = &a->pArray->m_rows[0];
    const RValue* block = row->m_values;
    ASSERT_GE(row->m_capacity, 5);
    const int32_t capacity = row->m_capacity;
    // Past the end with a gap, still inside the block: the gap reads 0.
    Put(a, capacity - 1, 9);
    // With a capacity of 8, for example, the write went to cell 7: the block stays put, the length
    // jumps from 5 to 8, and cells 5 and 6 are the gap that must be filled.
    EXPECT_EQ(row->m_values, block);
    ASSERT_EQ(row->m_length, capacity);
    for (int i = 5; i < capacity - 1; ++i) {
        EXPECT_EQ(row->m_values[i].kind, VALUE_REAL) << i;
        EXPECT_EQ(row->m_values[i].val, 0.0) << i;
    }
    // Beyond the capacity the row takes a bigger block and keeps its values.
    Put(a, capacity + 1, 10);
    // Continuing with a capacity of 8, the write goes to cell 9, the length becomes 10 and cell 8
    // is the new gap.
    ASSERT_EQ(row->m_length, capacity + 2);
    EXPECT_GT(row->m_capacity, capacity);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(Get(a, i), i + 1) << i;
    EXPECT_EQ(Get(a, capacity), 0.0);
    EXPECT_EQ(Get(a, capacity + 1), 10.0);
}

TEST_F(ArrayTest, RowsMadeWithTheirExactLengthGrowWithZeros)
{
    // A row as a loader or a clone makes it: the block holds the length (here
    // with stale bytes behind it) and no capacity is recorded.
    RValue* a = Value();
    RValueArray* array = Array_Create(a);
    Put(a, 0, 1);
    RValueArrayRow* row = &array->m_rows[0];
    // The replacement has to come from MemoryManager too, since the array later resizes or frees
    // it as its own. It has room for eight cells but only two are live; the 0xAB bytes expose any
    // added cell that growth fails to set.
    MemoryManager::Free(row->m_values);
    row->m_values = static_cast<RValue*>(MemoryManager::Alloc(8 * sizeof(RValue), false));
    std::memset(static_cast<void*>(row->m_values), 0xAB, 8 * sizeof(RValue));
    row->m_values[0] = RValue_Real(1);
    row->m_values[1] = RValue_Real(2);
    row->m_length = 2;
    // With no capacity recorded, growth has to go by m_length to know how many cells to keep.
    // Trusting the 0 would lose both values.
    row->m_capacity = 0;
    // The last write lands inside the capacity of the grown block, past a gap.
    for (int32_t index : {3, 5, 7}) Put(a, index, index * 10);
    ASSERT_EQ(row->m_length, 8);
    // Writing 30, 50 and 70 to cells 3, 5 and 7 skips cells 2, 4 and 6, which must read 0, while
    // the first two values survive each growth.
    const double expected[] = {1, 2, 0, 30, 0, 50, 0, 70};
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(row->m_values[i].kind, VALUE_REAL) << i;
        EXPECT_EQ(Get(a, i), expected[i]) << i;
    }

    // A clone has exact rows too; growing it leaves the original alone.
    RValue* b = Value();
    // b becomes a second holder by hand: the count goes up but the owner is left alone. The write
    // through b must therefore clone the array before it grows the row.
    b->kind = VALUE_ARRAY;
    b->pArray = a->pArray;
    ++a->pArray->m_refCount;
    Put(b, 9, 90);
    ASSERT_NE(b->pArray, a->pArray);
    EXPECT_EQ(a->pArray->m_rows[0].m_length, 8);
    EXPECT_EQ(b->pArray->m_rows[0].m_length, 10);
    for (int i = 0; i < 8; ++i) EXPECT_EQ(Get(b, i), expected[i]) << i;
    EXPECT_EQ(Get(b, 8), 0.0);
    EXPECT_EQ(Get(b, 9), 90.0);
}

// Rows grow through pool and heap blocks of every size while the memory
// they move into was left dirty by blocks freed just before: every cell
// the growth adds reads the number 0, however the row began.
TEST_F(ArrayTest, GrowthOverDirtyMemoryAddsOnlyZeros)
{
    struct Start {
        const char* what;
        int32_t length;  // cells the row starts with
        bool exact;      // made with its exact length and no capacity, as a loader does
    };
    const Start starts[] = {{"empty", 0, false}, {"grown", 3, false}, {"exact", 3, true}, {"exact pool", 5, true}};
    for (const Start& start : starts) {
        SCOPED_TRACE(start.what);
        RValue* a = Value();
        for (int32_t i = 0; i < start.length; ++i) Put(a, i, i + 1);
        if (start.exact) {
            // Swaps the grown row's block for one of exactly the current length. Copying bytes is
            // enough because the cells are plain numbers; cells with references would need their
            // counts and owners looked after.
            RValueArrayRow* row = &a->pArray->m_rows[0];
            auto* values = static_cast<RValue*>(MemoryManager::AllocCleared(start.length * sizeof(RValue), true));
            std::memcpy(static_cast<void*>(values), row->m_values, start.length * sizeof(RValue));
            MemoryManager::Free(row->m_values);
            row->m_values = values;
            row->m_capacity = 0;
        }
        int32_t length = start.length;
        // The lengths stay below 32000 so that every write falls in row 0. Each is well past the
        // previous one, so a round has a long gap to fill: going to 7 from three cells must zero
        // cells 3 to 5 before cell 6 gets its value.
        for (int32_t next : {7, 40, 300, 2000, 20000}) {
            // Dirty blocks of the sizes the row is about to take, freed.
            for (uint64_t bytes : {uint64_t(next) * sizeof(RValue), uint64_t(next) * 2 * sizeof(RValue)}) {
                // Growth may ask for just the cells needed or for twice as many, so both sizes are
                // dirtied. For 7 cells of 16 bytes these are 112 and 224 bytes.
                void* dirty = MemoryManager::Alloc(bytes, false);
                std::memset(dirty, 0xCD, bytes);
                MemoryManager::Free(dirty);
            }
            Put(a, next - 1, -1);
            const RValueArrayRow& row = a->pArray->m_rows[0];
            ASSERT_EQ(row.m_length, next);
            for (int32_t i = 0; i < next - 1; ++i) {
                const double expected = i < start.length ? i + 1 : 0.0;
                ASSERT_EQ(row.m_values[i].kind, VALUE_REAL) << i;
                ASSERT_EQ(row.m_values[i].val, expected) << i;
            }
            // Cells the length takes later, inside the capacity, read 0
            // too, though dirty bytes may lie there until then.
            if (next + 2 <= row.m_capacity) {
                RValueArrayRow* const grown = &a->pArray->m_rows[0];
                // Dirties the two cells just past the length. The write to the second one extends
                // the length by two without moving the block, so the first is a gap that has to be
                // cleared at that moment.
                std::memset(static_cast<void*>(grown->m_values + next), 0xEF, sizeof(RValue) * 2);
                const RValue* const block = grown->m_values;
                Put(a, next + 1, -2);
                ASSERT_EQ(grown->m_values, block);
                ASSERT_EQ(grown->m_values[next].kind, VALUE_REAL);
                // Comparing the payload bits is stricter than comparing val, which would also
                // accept -0.0.
                ASSERT_EQ(grown->m_values[next].v64, 0);
                ASSERT_EQ(Get(a, next + 1), -2.0);
                Put(a, next + 1, 0);
            }
            // Sets the marker back to 0, as was done with the one at next + 1, so that the
            // following round can expect zeros everywhere past the starting cells.
            Put(a, next - 1, 0);
            length = next;
        }
        EXPECT_EQ(length, 20000);
    }
}

TEST_F(ArrayTest, OutOfRangeReadsGiveZeroAndFillTheErrorRecord)
{
    RValue* a = Value();
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) Put(a, At(r, c), 1);

    struct Case {
        int32_t index;
        int32_t row, column, rowLength;
    };
    // For a row that exists the record holds its length, here 3; for row 7, which does not, it
    // holds -1. Index -5 counts as row 0, column -5.
    const Case cases[] = {{At(0, 5), 0, 5, 3}, {At(7, 0), 7, 0, -1}, {-5, 0, -5, 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.index);
        g_ArrayIndexError = {};
        // The output starts as a text to show that a failed read still releases what it held;
        // otherwise the live text count would be off in TearDown.
        RValue out = StringValue("stale");
        EXPECT_FALSE(Array_GetElement(&out, a, c.index));
        EXPECT_EQ(out.kind, VALUE_REAL);
        EXPECT_EQ(out.val, 0.0);
        EXPECT_TRUE(g_ArrayIndexError.outOfRange);
        EXPECT_EQ(g_ArrayIndexError.row, c.row);
        EXPECT_EQ(g_ArrayIndexError.column, c.column);
        EXPECT_EQ(g_ArrayIndexError.rowCount, 3);
        EXPECT_EQ(g_ArrayIndexError.rowLength, c.rowLength);
    }

    // An array value with a null record reads like an array without rows. The error record is not
    // cleared first, but the last case left 3 in both fields, so 0 and -1 can only come from this
    // read.
    RValue nullRecord{};
    nullRecord.kind = VALUE_ARRAY;
    RValue out = RValue_Undefined();
    EXPECT_FALSE(Array_GetElement(&out, &nullRecord, 0));
    EXPECT_EQ(g_ArrayIndexError.rowCount, 0);
    EXPECT_EQ(g_ArrayIndexError.rowLength, -1);
}

TEST_F(ArrayTest, NegativeWritesStoreNothing)
{
    RValue* a = Value();
    Put(a, 0, 1);
    g_ArrayIndexError = {};
    // A negative column cannot be reached by growing, so the write is dropped and reported as a
    // read would be. ARRAY_LVAL_RValue returns null for it, which callers must check before
    // storing through the result.
    Put(a, -5, 2);
    EXPECT_TRUE(g_ArrayIndexError.outOfRange);
    EXPECT_EQ(g_ArrayIndexError.column, -5);
    EXPECT_EQ(g_ArrayIndexError.rowLength, 1);
    EXPECT_EQ(a->pArray->m_rows[0].m_length, 1);
    EXPECT_EQ(ARRAY_LVAL_RValue(a, -5), nullptr);
}

// Suites named ...DeathTest run first, while the process is still small.
using ArrayTestDeathTest = ArrayTest;

TEST_F(ArrayTestDeathTest, WholeValueReadsAndIndexingANonArray)
{
    RValue* a = Value();
    Put(a, 0, 4);
    // Clearing the owner lets the test see who is given the array. Reading the whole value makes
    // the source the owner, whereas RValue_Copy on its own gives an ownerless array to the copy.
    a->pArray->m_owner = nullptr;
    RValue* out = Value();
    EXPECT_TRUE(Array_GetElement(out, a, ARRAY_INDEX_NONE));
    EXPECT_EQ(out->pArray, a->pArray);
    EXPECT_EQ(a->pArray->m_owner, a) << "the source becomes the owner";

    RValue number = RValue_Real(3);
    EXPECT_TRUE(Array_GetElement(out, &number, ARRAY_INDEX_NONE));
    EXPECT_EQ(out->kind, VALUE_REAL);
    EXPECT_EQ(out->val, 3.0);
    // The comma expression runs in the child process of the death test, so the echo is switched on
    // there and the message reaches the stderr that EXPECT_EXIT matches.
    EXPECT_EXIT((EchoConsoleToStderr(), Array_GetElement(out, &number, 1)), testing::ExitedWithCode(1),
                "trying to index a variable which is not an array");
}

// a := b, then a write: through the non-owner a it takes a clone; through the
// owner b both see it; through a sole holder it goes in place.
TEST_F(ArrayTest, WritesCopyOnWriteByOwnerAndCount)
{
    RValue* b = Value();
    Put(b, 0, 1);
    RValue* a = Value();
    RValue_Assign(a, b);
    ASSERT_EQ(a->pArray, b->pArray);
    ASSERT_EQ(b->pArray->m_owner, b);

    // The array has two holders and a is not the owner, so a gets its own clone and b's count
    // drops back to 1.
    Put(a, 0, 9);
    EXPECT_NE(a->pArray, b->pArray);
    EXPECT_EQ(a->pArray->m_owner, a);
    EXPECT_EQ(Get(a, 0), 9.0);
    EXPECT_EQ(Get(b, 0), 1.0);
    EXPECT_EQ(b->pArray->m_refCount, 1);

    RValue_Assign(a, b);
    // The count is 2 again, yet the write goes in place because b is the owner. Sharing alone does
    // not force a clone.
    Put(b, 0, 5);
    EXPECT_EQ(a->pArray, b->pArray);
    EXPECT_EQ(Get(a, 0), 5.0);

    // The owner lets go; the one remaining holder writes in place.
    RValue_Release(b);
    RValueArray* before = a->pArray;
    ASSERT_EQ(before->m_refCount, 1);
    // Releasing the owner clears m_owner instead of passing it on. A count of 1 is then enough for
    // a to write without a clone.
    EXPECT_EQ(before->m_owner, nullptr);
    Put(a, 1, 6);
    EXPECT_EQ(a->pArray, before);
}

TEST_F(ArrayTest, AssigningOverANonArrayAndOverTheWholeValue)
{
    RValue* v = Value(StringValue("was text"));
    Put(v, 2, 3);
    ASSERT_EQ(v->kind, VALUE_ARRAY);
    EXPECT_EQ(v->pArray->m_owner, v);
    EXPECT_EQ(v->pArray->m_rows[0].m_length, 3);

    RValue* x = Value(RValue_Real(4));
    // The source is also the destination, so its number must be taken before x turns into an
    // array; read afterwards, the 4 would be gone.
    RValue_SetIndexed(x, x, 1);  // x[1] = x, x a number
    EXPECT_EQ(Get(x, 1), 4.0);

    RValue* src = Value();
    Put(src, 0, 8);
    src->pArray->m_owner = nullptr;
    // With ARRAY_INDEX_NONE the call replaces the whole value: v drops its old array and shares
    // the one of src, and src becomes its owner.
    RValue_SetIndexed(v, src, ARRAY_INDEX_NONE);
    EXPECT_EQ(v->pArray, src->pArray);
    EXPECT_EQ(src->pArray->m_owner, src);
}

TEST_F(ArrayTest, CloneCopiesElementsByTheCopyRule)
{
    RValue* a = Value();
    RValue s = StringValue("s");
    RValue_SetIndexed(a, &s, 0);
    RValue* inner = Value();
    Put(inner, 0, 1);
    RValue_SetIndexed(a, inner, 1);
    RValue_Release(inner);  // the element is the only holder now
    // Leaves the nested array without an owner, so that the copy made by the clone has an owner to
    // assign.
    a->pArray->m_rows[0].m_values[1].pArray->m_owner = nullptr;

    RValue* b = Value();
    RValue_Copy(b, a);
    // The clone uses up b's reference to the source, whose count falls from 2 to 1. The result
    // must therefore simply be stored in b; releasing b first would drop a second reference.
    RValueArray* clone = Array_Clone(a->pArray, b);
    EXPECT_EQ(a->pArray->m_refCount, 1);
    b->pArray = clone;
    EXPECT_EQ(clone->m_refCount, 1);
    EXPECT_EQ(clone->m_owner, b);
    // One reference belongs to s, one to the element in a and one to the element in the clone. The
    // nested array is shared by the two elements, not cloned in depth, so its count is 2.
    EXPECT_EQ(s.pRefString->m_refCount, 3);
    RValue* nestedElement = &clone->m_rows[0].m_values[1];
    EXPECT_EQ(nestedElement->pArray->m_refCount, 2);
    EXPECT_EQ(nestedElement->pArray->m_owner, nestedElement);
    EXPECT_EQ(Array_Clone(nullptr, b), nullptr);
    RValue_Release(&s);
}

TEST_F(ArrayTest, GrowingARowKeepsNestedOwnersPointingAtTheirElements)
{
    RValue* a = Value();
    RValue* inner = Value();
    Put(inner, 0, 1);
    inner->pArray->m_owner = nullptr;
    RValue_SetIndexed(a, inner, 0);
    RValueArray* nested = inner->pArray;
    EXPECT_EQ(nested->m_owner, &a->pArray->m_rows[0].m_values[0]);
    // Growing to 5001 cells can move the row's block. The nested array records the address of its
    // cell as owner, so moving only the bytes would leave m_owner pointing into freed memory.
    Put(a, 5000, 2);
    EXPECT_EQ(nested->m_owner, &a->pArray->m_rows[0].m_values[0]);
}

TEST_F(ArrayTest, LvalMakesClonesAndGrows)
{
    RValue* v = Value(StringValue("gone"));
    // Asking for a cell to write does all the work of a write up front: the text is released, an
    // array takes its place, and row 1 grows to three cells.
    RValue* slot = ARRAY_LVAL_RValue(v, At(1, 2));
    ASSERT_NE(slot, nullptr);
    EXPECT_EQ(v->kind, VALUE_ARRAY);
    EXPECT_EQ(v->flags, 0u);
    EXPECT_EQ(v->pArray->m_owner, v);
    *slot = RValue_Real(3);
    EXPECT_EQ(Get(v, At(1, 2)), 3.0);

    RValue* shared = Value();
    RValue_Assign(shared, v);
    // The clone has to happen before the slot is handed out, because the store through the pointer
    // bypasses the array code and would otherwise change v as well.
    slot = ARRAY_LVAL_RValue(shared, At(1, 2));
    EXPECT_NE(shared->pArray, v->pArray);
    *slot = RValue_Real(4);
    EXPECT_EQ(Get(v, At(1, 2)), 3.0);
}

TEST_F(ArrayTest, ReleasingTheLastHolderFreesEveryElementAndNestedArray)
{
    RValue* a = Value();
    RValue s = StringValue("inside");
    RValue* inner = Value();
    RValue_SetIndexed(inner, &s, 0);
    RValue_SetIndexed(a, inner, 3);
    RValue_SetIndexed(a, &s, At(1, 0));
    RValue_Release(&s);
    RValue_Release(inner);
    // The count is of texts, not references: two cells, one of them in the nested array, still
    // hold the same text, so it counts once. Both must let go when a is released.
    EXPECT_EQ(RefString_LiveTexts(), m_textsBefore + 1);
    RValue_Release(a);
    EXPECT_EQ(RefString_LiveTexts(), m_textsBefore);
}

TEST_F(ArrayTest, ADeepChainIsFreedWithoutRecursion)
{
    RValue* chain = Value();
    RValue s = StringValue("deep");
    RValue_SetIndexed(chain, &s, 0);
    RValue_Release(&s);
    for (int i = 0; i < 200000; ++i) {
        // Each round wraps the chain in a new one-cell array and makes chain its sole holder,
        // ending 200000 levels deep. A release that called itself once per level would be likely
        // to exhaust the stack.
        RValue outer = RValue_Undefined();
        RValue_SetIndexed(&outer, chain, 0);
        RValue_Assign(chain, &outer);
        RValue_Release(&outer);
    }
    RValue_Release(chain);  // the sanitizer reports whatever is left
    EXPECT_EQ(RefString_LiveTexts(), m_textsBefore);
}

}  // namespace

} // namespace rvalue_array_test
