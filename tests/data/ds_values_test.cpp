// What the containers share: comparison, key hash, cell arithmetic and the
// value records of the text form.

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "runner/data/ds_compare.h"
#include "runner/foundation/byte_stream.h"
#include "runner/foundation/memory_manager.h"
#include "runner/foundation/ref_string.h"
#include "runner/foundation/rvalue.h"
#include "runner/foundation/rvalue_array.h"
#include "tests/data/ds_fixture.h"
#include "tests/support/console_capture.h"

namespace ds_values_test {

using namespace ds_fixture;

namespace {

// The text from ToHex belongs to the caller, so it is copied and then given back to the
// MemoryManager. A null text counts as empty. The stream's position does not move, and tests
// rewind it themselves before reading.
std::string Hex(const CStream& stream)
{
    char* text = nullptr;
    stream.ToHex(text);
    std::string out = text != nullptr ? text : "";
    MemoryManager::Free(text);
    return out;
}

TEST(DsCompare, NumbersStringsAndTextRecords)
{
    Val sum(0.1 + 0.2), third(0.3), two(2), twoText("2");
    // 16777217 is 2^24 + 1, the first whole number a single-precision float cannot hold; it rounds
    // to 16777216.
    Val big = Int32(16777217), near(16777216.0);
    EXPECT_EQ(ZVCompareVal(sum.ptr(), third.ptr(), DS_Precision), 0);
    EXPECT_EQ(ZVCompareVal(big.ptr(), near.ptr(), DS_Precision), 0) << "single-precision difference 0";
    // A number sorts before a text whatever the text says: "2" is not converted, and swapping the
    // operands flips the sign.
    EXPECT_EQ(ZVCompareVal(two.ptr(), twoText.ptr(), DS_Precision), -1);
    EXPECT_EQ(ZVCompareVal(twoText.ptr(), two.ptr(), DS_Precision), 1);

    // A string value without a text record is unequal even to itself; two
    // records without texts are equal.
    RValue bare{};
    bare.kind = VALUE_STRING;
    bare.pRefString = nullptr;
    EXPECT_EQ(ZVCompareVal(&bare, &bare, DS_Precision), 1);
    // These records exist but hold a null text, unlike the null record above. x and y only borrow
    // them, so the two references are let go by hand at the end.
    RefString* a = RefString::FromText(nullptr);
    RefString* b = RefString::FromText(nullptr);
    RValue x{}, y{};
    x.kind = y.kind = VALUE_STRING;
    x.pRefString = a;
    y.pRefString = b;
    EXPECT_EQ(ZVCompareVal(&x, &y, DS_Precision), 0);
    a->DecRef();
    b->DecRef();

    // Integers compare by value, not by a difference that wraps.
    Val low = Int32(INT32_MIN), one = Int32(1);
    // INT32_MIN - 1 wraps to INT32_MAX in 32 bits, and a result taken from that difference would
    // put the smaller number last.
    EXPECT_EQ(ZVCompareVal(low.ptr(), one.ptr(), DS_Precision), -1);
}

TEST_F(DsBuiltins, SetPrecisionTakesTheAbsoluteValue)
{
    Call("ds_set_precision", {-0.001});
    EXPECT_EQ(DS_Precision, 0.001);
    const int32_t list = NewList();
    Call("ds_list_add", {list, 1.0});
    // 1.0009 is 0.0009 away from the stored 1.0 and is found at index 0; 1.002 is 0.002 away,
    // beyond the precision of 0.001, and gives -1.
    EXPECT_EQ(Real("ds_list_find_index", {list, 1.0009}), 0.0);
    EXPECT_EQ(Real("ds_list_find_index", {list, 1.002}), -1.0);
}

TEST(DsHash, KeysOfTheSameNumberShareAHash)
{
    Val a("a"), oneReal(1.0), three(3.0), threeText("3");
    Val three32 = Int32(3), three64 = Int64(3);
    // The exact hashes are pinned, along with their low eight bits: 0xBC is 188 here, and 0x16 is
    // 22 for the number 1.
    EXPECT_EQ(HashRValue(a.ptr()), 0x174841BCu);
    EXPECT_EQ(HashRValue(a.ptr()) & 255u, 188u);
    EXPECT_EQ(HashRValue(oneReal.ptr()), 0x3807EC16u);
    EXPECT_EQ(HashRValue(oneReal.ptr()) & 255u, 22u);
    // Integer kinds must hash as the equal real does, or an entry stored under 3.0 could not be
    // looked up with an int32 or int64 key of 3. The text "3" is a different key and hashes apart.
    EXPECT_EQ(HashRValue(three32.ptr()), HashRValue(three.ptr()));
    EXPECT_EQ(HashRValue(three64.ptr()), HashRValue(three.ptr()));
    EXPECT_NE(HashRValue(threeText.ptr()), HashRValue(three.ptr()));
    Val undefined = Undefined();
    EXPECT_EQ(HashRValue(undefined.ptr()), 0u);
}

TEST(DsCombine, SetAddAndMultiply)
{
    struct Case {
        int op;
        Val cell, value;
        Val expected;
    };
    // Operation 1 sets, 2 adds, 3 multiplies, and the unknown 7 leaves the cell alone. Mixed kinds
    // are the less obvious rows: adding 1 to ab replaces the text with 1, multiplying ab by 4
    // keeps ab, and adding 0.5 to the int32 2 gives the real 2.5.
    const Case cases[] = {
        {1, Val(2.0), Val("x"), Val("x")},      {2, Val(2.0), Val(3.0), Val(5.0)},
        {2, Val("ab"), Val("cd"), Val("abcd")}, {2, Val("ab"), Val(1.0), Val(1.0)},
        {3, Val(2.0), Val(4.0), Val(8.0)},      {3, Val("ab"), Val(4.0), Val("ab")},
        {2, Int32(2), Val(0.5), Val(2.5)},      {7, Val(1.0), Val(9.0), Val(1.0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.op);
        // The operation changes the cell in place, so each case works on a copy of its constant.
        Val cell(c.cell);
        EXPECT_EQ(DS_CombineValue(c.op, cell.ptr(), &c.value.get()), 0);
        EXPECT_EQ(ZVCompareVal(cell.ptr(), &c.expected.get(), 0), 0);
        // The comparison accepts equal numbers of different kinds, so the kind needs a check of
        // its own.
        EXPECT_EQ(cell.get().kind, c.expected.get().kind);
    }
    // Joined texts keep at most 1023 bytes, cut between characters.
    Val cell(std::string(1022, 'a').c_str());
    // The first character takes two bytes. One byte is free below 1023, but using it would split
    // the character, so the join stops at 1022 and the z after it is dropped too.
    Val tail("\xC3\xA9z");
    DS_CombineValue(2, cell.ptr(), &tail.get());
    EXPECT_EQ(std::strlen(cell.get().pRefString->m_thing), 1022u);
}

TEST(DsRecords, EachKindWritesItsPayload)
{
    struct Case {
        const char* name;
        Val value;
        const char* hex;
    };
    // Each record is a kind word, low byte first, then the payload: eight bytes for a number or
    // int64, four for an int32, a length and the bytes without a terminator for a text, nothing
    // for undefined.
    const Case cases[] = {
        {"number", Val(1.0), "00000000000000000000F03F"},
        {"string", Val("ab"), "01000000020000006162"},
        {"int32", Int32(-2), "07000000FEFFFFFF"},
        {"int64", Int64(5), "0A0000000500000000000000"},
        {"undefined", Undefined(), "05000000"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CStream stream;
        WriteValue(&stream, &c.value.get());
        EXPECT_EQ(Hex(stream), c.hex);
        stream.position = 0;
        // The target starts as 5.0, so a read that left it untouched would not pass for any of the
        // kinds.
        Val back(5.0);
        ReadValue(back.ptr(), &stream, kDsRecordCurrent);
        EXPECT_EQ(back.get().kind, c.value.get().kind);
        EXPECT_EQ(ZVCompareVal(back.ptr(), &c.value.get(), 0), 0);
    }
}

TEST(DsRecords, ObjectsAndMarkedValuesWriteTheirKindAloneAndReadBackUndefined)
{
    ConsoleCapture console;
    RValue object{};
    object.kind = VALUE_OBJECT;
    object.pObj = nullptr;
    RValue marked = RValue_Real(3);
    // The mark is a bit on top of the number kind 0, which makes the kind 0x40000000, or
    // 1073741824 in the message. The 3 is not written.
    marked.kind |= DS_MARK_LIST;
    CStream stream;
    WriteValue(&stream, &object);
    WriteValue(&stream, &marked);
    EXPECT_EQ(Hex(stream), "0600000000000040");
    EXPECT_NE(console.Text().find("Attempting to WriteValue for unsupported type 6\n"), std::string::npos);
    EXPECT_NE(console.Text().find("Attempting to WriteValue for unsupported type 1073741824\n"), std::string::npos);
    stream.position = 0;
    Val a(1.0), b(1.0);
    ReadValue(a.ptr(), &stream, kDsRecordCurrent);
    ReadValue(b.ptr(), &stream, kDsRecordCurrent);
    // Each unsupported record takes up just its four bytes, so the second read starts at the
    // second kind word. Both targets held 1.0 before, so the undefined comes from the read.
    EXPECT_TRUE(IsUndefined(a));
    EXPECT_TRUE(IsUndefined(b));
    EXPECT_NE(console.Text().find("Attempting to ReadValue for unsupported type 6\n"), std::string::npos);
}

TEST(DsRecords, ArraysRoundTripAndDamagedCountsStayBounded)
{
    Val array(0.0);
    RValue_Release(array.ptr());
    Val one(1.0), text("t");
    Array_SetElement(array.ptr(), &one.get(), 0);
    // The index packs row and column as row * ARRAY_ROW_STRIDE + column, so this is row 1, column
    // 1. It makes the rows differ in length, which the round trip has to keep.
    Array_SetElement(array.ptr(), &text.get(), 1 * ARRAY_ROW_STRIDE + 1);
    CStream stream;
    WriteValue(&stream, &array.get());
    stream.position = 0;
    Val back(0.0);
    ReadValue(back.ptr(), &stream, kDsRecordCurrent);
    ASSERT_EQ(back.get().kind, static_cast<uint32_t>(VALUE_ARRAY));
    ASSERT_EQ(back.get().pArray->m_rowCount, 2);
    EXPECT_EQ(back.get().pArray->m_rows[0].m_values[0].val, 1.0);
    EXPECT_TRUE(IsText(Val(back.get().pArray->m_rows[1].m_values[1]), "t"));

    // An array record claiming 2^31 - 1 rows in twelve bytes: the rows are
    // held to what the bytes left could hold.
    CStream hostile;
    // After the kind and the row count only eight bytes are left. A row needs at least a four-byte
    // column count, so no more than 8 / 4 = 2 rows can be real.
    hostile.FromHex("02000000FFFFFF7F0000000000000000");
    Val read(0.0);
    ReadValue(read.ptr(), &hostile, kDsRecordCurrent);
    ASSERT_EQ(read.get().kind, static_cast<uint32_t>(VALUE_ARRAY));
    EXPECT_LE(read.get().pArray->m_rowCount, 2);

    // Arrays nested a thousand deep read back, only so deep.
    std::string deep;
    // Each 12-byte step is an array of one row and one column whose only element is the next step;
    // the undefined record closes the innermost.
    for (int i = 0; i < 1000; ++i) deep += "020000000100000001000000";
    deep += "05000000";
    CStream nested;
    nested.FromHex(deep.c_str());
    Val tower(0.0);
    ReadValue(tower.ptr(), &nested, kDsRecordCurrent);
    // Only the outermost kind is checked, so the depth at which reading stops can change without
    // failing this test.
    EXPECT_EQ(tower.get().kind, static_cast<uint32_t>(VALUE_ARRAY));
}

TEST(DsRecords, LegacyAndFirstVersionRecords)
{
    // Legacy: kind word, double and string always present.
    CStream legacy;
    legacy.WriteInteger(1);
    legacy.WriteReal(9);
    legacy.WriteString("hi");
    legacy.WriteInteger(0);
    legacy.WriteReal(4.5);
    // The kind picks the number, but the text must still be consumed, and likewise the 9 in the
    // first record; otherwise the next record would start in the wrong place.
    legacy.WriteString("ignored");
    legacy.position = 0;
    Val a(0.0), b(0.0);
    ReadValue(a.ptr(), &legacy, kDsRecordLegacy);
    ReadValue(b.ptr(), &legacy, kDsRecordLegacy);
    EXPECT_TRUE(IsText(a, "hi"));
    EXPECT_TRUE(IsNumber(b, 4.5));

    // First version: kinds beyond number, string and array carry nothing; a
    // mark read from a text never makes a value that owns a container.
    CStream first;
    // Three bare kind words in a row: each read must take exactly four bytes for the next to line
    // up. The int32 keeps its kind, while the mark and the object (6) become undefined.
    first.WriteInteger(7);
    first.WriteInteger(static_cast<int32_t>(DS_MARK_LIST));
    first.WriteInteger(6);
    first.position = 0;
    Val c(1.0), d(1.0), e(1.0);
    ReadValue(c.ptr(), &first, kDsRecordFirst);
    ReadValue(d.ptr(), &first, kDsRecordFirst);
    ReadValue(e.ptr(), &first, kDsRecordFirst);
    EXPECT_EQ(c.get().kind, static_cast<uint32_t>(VALUE_INT32));
    EXPECT_TRUE(IsUndefined(d));
    EXPECT_TRUE(IsUndefined(e));
}

} // namespace

} // namespace ds_values_test
