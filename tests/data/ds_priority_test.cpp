// Priority queues through their registered builtins: the lowest-slot
// tie-break, the moves of removal and the text form.

#include <string>

#include "runner/data/ds_priority.h"
#include "tests/data/ds_fixture.h"

namespace ds_priority_test {

using namespace ds_fixture;

namespace {

using DsPriorities = DsBuiltins;

TEST_F(DsPriorities, EqualPrioritiesGoToTheLowestSlot)
{
    const double p = Real("ds_priority_create", {});
    Call("ds_priority_add", {p, "a", 5});
    Call("ds_priority_add", {p, "b", 1});
    Call("ds_priority_add", {p, "c", 1});
    // b and c tie at priority 1, and b was added first, so it sits in slot 1 below c in slot 2.
    // Both the find and the first delete must therefore answer b.
    EXPECT_TRUE(IsText(Call("ds_priority_find_min", {p}), "b"));
    EXPECT_TRUE(IsText(Call("ds_priority_find_max", {p}), "a"));
    EXPECT_TRUE(IsText(Call("ds_priority_delete_min", {p}), "b"));
    EXPECT_TRUE(IsText(Call("ds_priority_delete_min", {p}), "c"));
    EXPECT_TRUE(IsText(Call("ds_priority_delete_max", {p}), "a"));
    EXPECT_EQ(Real("ds_priority_empty", {p}), 1);
    // An empty queue answers a delete with the number 0 but a find with undefined, so the two
    // pairs need different checks.
    EXPECT_TRUE(IsNumber(Call("ds_priority_delete_min", {p}), 0));
    EXPECT_TRUE(IsNumber(Call("ds_priority_delete_max", {p}), 0));
    EXPECT_TRUE(IsUndefined(Call("ds_priority_find_min", {p})));
    EXPECT_TRUE(IsUndefined(Call("ds_priority_find_max", {p})));
}

TEST_F(DsPriorities, DeletingAValueMovesTheLastEntryIntoItsSlot)
{
    const double p = Real("ds_priority_create", {});
    for (const char* v : {"a", "b", "c"}) Call("ds_priority_add", {p, v, 2});
    Call("ds_priority_delete_value", {p, "a"});
    // Removing a from slot 0 brings c down from slot 2 while b stays in slot 1. All priorities are
    // 2, so the tie goes to slot 0 and shows c; closing the gap by shifting would have shown b.
    EXPECT_TRUE(IsText(Call("ds_priority_find_max", {p}), "c"));
    EXPECT_EQ(Real("ds_priority_size", {p}), 2);

    // Within the precision, 1 and 1.000000001 are one priority.
    const double q = Real("ds_priority_create", {});
    Call("ds_priority_add", {q, "first", 1});
    Call("ds_priority_add", {q, "second", 1.000000001});
    EXPECT_TRUE(IsText(Call("ds_priority_find_min", {q}), "first"));
    // The maximum needs the tolerant comparison as well: a plain greater-than would pick second,
    // whose raw priority is larger by 0.000000001.
    EXPECT_TRUE(IsText(Call("ds_priority_find_max", {q}), "first"));
}

TEST_F(DsPriorities, DuplicatesChangeAndFind)
{
    const double p = Real("ds_priority_create", {});
    Call("ds_priority_add", {p, "v", 3});
    Call("ds_priority_add", {p, "v", 4});
    // Only the first of the two equal values changes, so the priorities go from 3 and 4 to 9 and
    // 4, and the find below reports the first.
    Call("ds_priority_change_priority", {p, "v", 9});
    EXPECT_TRUE(IsNumber(Call("ds_priority_find_priority", {p, "v"}), 9));
    EXPECT_TRUE(IsUndefined(Call("ds_priority_find_priority", {p, "w"})));
    // A delete also takes one entry only: the 9 goes, and the duplicate with 4 becomes the one
    // found.
    Call("ds_priority_delete_value", {p, "v"});
    EXPECT_TRUE(IsNumber(Call("ds_priority_find_priority", {p, "v"}), 4));
    // Neither deleting nor changing an absent value has an effect; in particular the change does
    // not add w, so the size stays 1.
    Call("ds_priority_delete_value", {p, "w"});
    Call("ds_priority_change_priority", {p, "w", 1});
    EXPECT_EQ(Real("ds_priority_size", {p}), 1);
}

TEST_F(DsPriorities, TextFormCopyAndRefusedTexts)
{
    const double p = Real("ds_priority_create", {});
    Call("ds_priority_add", {p, "x", 3});
    const std::string written = Text("ds_priority_write", {p});
    // Words are stored low byte first. After the leading word and the word 1 comes the priority as
    // a number record (kind 0, then 3.0, which is 0x4008000000000000), then the value as a text
    // record: kind 1, length 1, byte 0x78 for x.
    EXPECT_EQ(written, "F6010000" "01000000" "00000000" "0000000000000840" "01000000" "01000000" "78");
    const double q = Real("ds_priority_create", {});
    Call("ds_priority_read", {q, written.c_str()});
    EXPECT_TRUE(IsNumber(Call("ds_priority_find_priority", {q, "x"}), 3));

    const double copy = Real("ds_priority_create", {});
    Call("ds_priority_copy", {copy, p});
    // Source and target are the same queue here, so a copy that emptied its target before reading
    // the source would lose x.
    Call("ds_priority_copy", {p, p});
    EXPECT_EQ(Text("ds_priority_write", {copy}), written);
    EXPECT_EQ(Text("ds_priority_write", {p}), written);

    // The texts have a leading word one too high, a second word of -1, and a second word of
    // 0x7FFFFFFF with only four bytes behind it. A read must refuse each before touching what the
    // queue holds.
    for (const char* damaged : {"F7010000", "F6010000FFFFFFFF", "F6010000FFFFFF7F00000000"}) {
        Call("ds_priority_read", {p, damaged});
        EXPECT_EQ(Text("ds_priority_write", {p}), written) << damaged;
    }
    Call("ds_priority_add", {p + 5, "x", 1});
    EXPECT_EQ(ReportCount("Data structure with index does not exist."), 1u);
}

} // namespace

} // namespace ds_priority_test
