/*
 * Exercises reference-counted strings and the values that hold them, mostly by watching how many
 * texts are alive. A record carries a count, a size and a pointer to its text; several records can
 * point at one text, while an inline record keeps its text in its own block. The tests make
 * records, hand them to values, release both in differing orders and compare the live count with
 * the one the fixture took at the start. The last two tests stand apart from the fixture and cover
 * plain C string helpers and object values, whose lifetime is not tied to the value.
 */
#include "runner/objects/object_values.h"
#include "runner/foundation/ref_string.h"
#include "runner/foundation/ref_string_join.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "runner/objects/object_base.h"
#include "runner/foundation/memory_manager.h"
#include "tests/support/value_helpers.h"

namespace ref_string_test {

namespace {

// Every test checks that the texts it made are gone again.
class RefStringTest : public testing::Test {
protected:
    // The count is global to the process, so tests compare with this baseline and not with zero. A
    // text left unreleased fails the test in TearDown.
    void SetUp() override { m_textsBefore = RefString_LiveTexts(); }
    void TearDown() override { EXPECT_EQ(RefString_LiveTexts(), m_textsBefore); }
    int64_t m_textsBefore = 0;
};

TEST_F(RefStringTest, CopiesShareOneTextFreedWithTheLastReference)
{
    RValue a = StringValue("shared");
    EXPECT_EQ(a.pRefString->m_size, 6);
    EXPECT_EQ(RefString_LiveTexts(), m_textsBefore + 1);

    RValue copies[3];
    for (RValue& c : copies) RValue_Copy(&c, &a);
    // One original and three copies hold the same record, so its count is 4 while only one text
    // exists.
    EXPECT_EQ(a.pRefString->m_refCount, 4);
    EXPECT_EQ(RefString_LiveTexts(), m_textsBefore + 1) << "copying makes no text";

    // The original goes first and the middle copy last, which shows that no holder is special: the
    // text stays readable until the count runs out.
    RValue_Release(&a);
    RValue_Release(&copies[0]);
    RValue_Release(&copies[2]);
    EXPECT_EQ(copies[1].pRefString->m_refCount, 1);
    EXPECT_STREQ(copies[1].pRefString->m_thing, "shared");
    RValue_Release(&copies[1]);
}

TEST_F(RefStringTest, RecordsFromTheOrdinaryHeapTextsFromTheMemoryManager)
{
    RefString* record = RefString::FromText("abc");
    EXPECT_FALSE(MemoryManager::IsAllocated(record));
    EXPECT_TRUE(MemoryManager::IsAllocated(record->m_thing));
    EXPECT_EQ(RefString_Release(record), nullptr);

    // A null text still gives a real record with a count of 1, but its text pointer is null, not
    // an empty string. Readers of m_thing have to allow for that.
    RefString* empty = RefString::FromText(nullptr);
    EXPECT_EQ(empty->m_thing, nullptr);
    EXPECT_EQ(empty->m_size, 0);
    EXPECT_EQ(empty->m_refCount, 1);
    RefString_Release(empty);
    EXPECT_EQ(RefString_Release(nullptr), nullptr);

    // Only five bytes are written, so the string comparison below also shows that WithLength puts
    // a terminator after the requested length.
    RefString* sized = RefString::WithLength(5);
    std::memcpy(const_cast<char*>(sized->m_thing), "hello", 5);
    EXPECT_EQ(sized->m_size, 5);
    EXPECT_STREQ(sized->m_thing, "hello");
    RefString_Release(sized);
}

// Appending in place grows the record's own text; a text another record
// shares is refused, and a text with a NUL inside its length is read up to
// the NUL, as a concatenation reads it.
TEST_F(RefStringTest, AppendInPlaceGrowsTheTextOrRefuses)
{
    RefString* record = RefString::FromText("ab");
    std::string expected = "ab";
    // Even rounds add three characters and odd rounds add none, so the size goes from 2 to 152.
    // Appending an empty piece must succeed and change nothing.
    for (int i = 0; i < 100; ++i) {
        const char* piece = i % 2 == 0 ? "xyz" : "";
        ASSERT_TRUE(RefString_AppendInPlace(record, piece, std::strlen(piece)));
        expected += piece;
        ASSERT_EQ(record->m_size, static_cast<int32_t>(expected.size()));
        ASSERT_STREQ(record->m_thing, expected.c_str());
    }
    EXPECT_FALSE(RefString_AppendInPlace(nullptr, "a", 1));
    EXPECT_FALSE(RefString_AppendInPlace(record, nullptr, 0));
    // After all that growth there is still one text: growing replaces the record's text and does
    // not leave the earlier one counted.
    EXPECT_EQ(RefString_LiveTexts(), m_textsBefore + 1);

    // CopyOf makes a second record over the same text. Growing it through one record could move or
    // change it under the other, so the append must refuse and leave pointer and contents as they
    // were.
    RefString* sharer = RefString::CopyOf(record);
    const char* text = record->m_thing;
    EXPECT_FALSE(RefString_AppendInPlace(record, "q", 1));
    EXPECT_EQ(record->m_thing, text);
    EXPECT_STREQ(sharer->m_thing, expected.c_str());
    RefString_Release(sharer);
    RefString_Release(record);

    // The record's length is 4 but its text reads as "ab" up to the NUL. The append writes at that
    // point, giving "abe" with size 3, and the old 'd' is lost.
    RefString* cut = RefString::WithLength(4);
    std::memcpy(const_cast<char*>(cut->m_thing), "ab\0d", 4);
    ASSERT_TRUE(RefString_AppendInPlace(cut, "e", 1));
    EXPECT_STREQ(cut->m_thing, "abe");
    EXPECT_EQ(cut->m_size, 3);
    RefString_Release(cut);
}

// The record forms give a value a second record over the given record's text:
// the text must be freed once, by whichever record goes last.
TEST_F(RefStringTest, ASharedTextIsFreedExactlyOnceInEitherOrder)
{
    for (bool givenFirst : {true, false}) {
        SCOPED_TRACE(givenFirst);
        RefString* given = RefString::FromText("twin");
        // The value starts as a real with flags set, so the checks below show that creating a
        // string replaces the kind and clears the flags.
        RValue value = RValue_Real(1);
        value.flags = 3;
        ZVCreateString(&value, given);
        ASSERT_EQ(value.kind, VALUE_STRING);
        EXPECT_EQ(value.flags, 0u);
        // The value gets a record of its own with a separate count of 1, yet the text pointer is
        // the same. Each record's count says nothing about the other, so the text needs its own
        // tracking of who still uses it.
        EXPECT_NE(value.pRefString, given);
        EXPECT_EQ(value.pRefString->m_thing, given->m_thing);
        EXPECT_EQ(value.pRefString->m_refCount, 1);
        EXPECT_EQ(value.pRefString->m_size, 4);
        EXPECT_EQ(RefString_LiveTexts(), m_textsBefore + 1);

        if (givenFirst) {
            RefString_Release(given);
            EXPECT_STREQ(value.pRefString->m_thing, "twin");
            EXPECT_EQ(RefString_LiveTexts(), m_textsBefore + 1);
            RValue_Release(&value);
        } else {
            RValue_Release(&value);
            EXPECT_STREQ(given->m_thing, "twin");
            RefString_Release(given);
        }
        EXPECT_EQ(RefString_LiveTexts(), m_textsBefore);
    }
}

// A record made with its text in one block: the text is the bytes given
// (an empty one and a zero byte's neighbours included), a copy of the record
// gets a text of its own that outlives the first record in either order, the
// in-place append refuses it (a concatenation then makes a new text), and a
// value holding it releases it as any other.
TEST_F(RefStringTest, AnInlineTextIsCopiedNotSharedAndNeverGrownInPlace)
{
    const char source[] = "abc,def";
    RefString* piece = RefString_NewInline(source + 4, 3);
    EXPECT_STREQ(piece->m_thing, "def");
    EXPECT_EQ(piece->m_size, 3);
    EXPECT_EQ(piece->m_refCount, 1);
    // The text lies inside the record's block, so it must not be passed to MemoryManager::Free. It
    // still counts as a live text.
    EXPECT_FALSE(MemoryManager::IsAllocated(piece->m_thing));
    EXPECT_EQ(RefString_LiveTexts(), m_textsBefore + 1);
    EXPECT_FALSE(RefString_AppendInPlace(piece, "x", 1));
    EXPECT_STREQ(piece->m_thing, "def");

    for (bool pieceFirst : {true, false}) {
        SCOPED_TRACE(pieceFirst);
        // Three bytes are taken from "abc,def", where a comma follows and not a NUL, so the
        // terminator must be added by the call.
        RefString* inlineOne = RefString_NewInline(source, 3);
        RValue value = RValue_Undefined();
        ZVCreateString(&value, inlineOne);
        EXPECT_NE(value.pRefString->m_thing, inlineOne->m_thing);
        EXPECT_STREQ(value.pRefString->m_thing, "abc");
        EXPECT_EQ(value.pRefString->m_size, 3);
        // Three texts are alive: that of piece, that of inlineOne and the value's own copy. Once
        // both records of this round are released, only that of piece remains.
        EXPECT_EQ(RefString_LiveTexts(), m_textsBefore + 3);
        if (pieceFirst) {
            RefString_Release(inlineOne);
            EXPECT_STREQ(value.pRefString->m_thing, "abc");
            ASSERT_TRUE(RefString_AppendInPlace(value.pRefString, "!", 1)) << "the copy's text is its own";
            EXPECT_STREQ(value.pRefString->m_thing, "abc!");
            RValue_Release(&value);
        } else {
            RValue_Release(&value);
            EXPECT_STREQ(inlineOne->m_thing, "abc");
            RefString_Release(inlineOne);
        }
        EXPECT_EQ(RefString_LiveTexts(), m_textsBefore + 1);
    }

    RValue empty = RValue_Undefined();
    empty.kind = VALUE_STRING;
    // A length of zero gives a readable empty text, although the source begins with 'a'. This
    // differs from FromText(nullptr), whose text pointer is null.
    empty.pRefString = RefString_NewInline(source, 0);
    EXPECT_STREQ(empty.pRefString->m_thing, "");
    EXPECT_EQ(empty.pRefString->m_size, 0);
    RValue copy = RValue_Undefined();
    // Copying a value shares the record itself and raises its count, so even an inline text needs
    // no second text here. Only making a new record from an inline one copies the text.
    RValue_Copy(&copy, &empty);
    EXPECT_EQ(copy.pRefString, empty.pRefString);
    RValue_Release(&empty);
    EXPECT_STREQ(copy.pRefString->m_thing, "");
    RValue_Release(&copy);
    RefString_Release(piece);
}

// A joined text is an inline record as above; a join longer than a record's
// length refuses before it touches either text.
TEST_F(RefStringTest, AJoinedTextIsInlineAndATooLongJoinIsRefused)
{
    RefString* joined = RefString_JoinInline("ab", 2, "cde", 3);
    EXPECT_STREQ(joined->m_thing, "abcde");
    EXPECT_EQ(joined->m_size, 5);
    EXPECT_EQ(joined->m_refCount, 1);
    EXPECT_FALSE(MemoryManager::IsAllocated(joined->m_thing));
    EXPECT_FALSE(RefString_AppendInPlace(joined, "x", 1));
    // Joining two empty texts still makes a record with a counted text, so it has to be released
    // like the other.
    RefString* empty = RefString_JoinInline("", 0, "", 0);
    EXPECT_STREQ(empty->m_thing, "");
    EXPECT_EQ(RefString_LiveTexts(), m_textsBefore + 2);
    RefString_Release(empty);
    RefString_Release(joined);
    EXPECT_EQ(RefString_LiveTexts(), m_textsBefore);

    const char* never = nullptr;  // not read: the lengths alone refuse
    EXPECT_EQ(RefString_JoinInline(never, static_cast<size_t>(INT32_MAX), never, 1), nullptr);
    // Two lengths of 2^30 add up to 2^31, one more than INT32_MAX. Each fits on its own, so the
    // sum has to be checked without overflowing.
    EXPECT_EQ(RefString_JoinInline(never, 1u << 30, never, 1u << 30), nullptr);
    EXPECT_EQ(RefString_LiveTexts(), m_textsBefore);
}

// Short inline records reuse the blocks of freed ones: many made, freed and
// made again (more than are kept, of every short length and past them) each
// hold their own text.
TEST_F(RefStringTest, InlineRecordsMadeAgainAfterFreedHoldTheirOwnTexts)
{
    const std::string letters(80, 'q');
    for (int round = 0; round < 3; ++round) {
        std::vector<RefString*> records;
        for (int n = 0; n < 200; ++n) {
            // The suffix runs from 0 to 69 letters and the number in front adds one to three
            // digits, so the texts are 1 to 72 characters long. The number makes each text in a
            // round distinct.
            const size_t length = static_cast<size_t>(n % 70);
            std::string expected = std::to_string(n) + letters.substr(0, length);
            const std::string head = std::to_string(n);
            records.push_back(n % 2 == 0 ? RefString_JoinInline(head.c_str(), head.size(), letters.c_str(), length)
                                         : RefString_NewInline(expected.c_str(), static_cast<int32_t>(expected.size())));
            ASSERT_EQ(std::string(records.back()->m_thing), expected);
            ASSERT_EQ(records.back()->m_size, static_cast<int32_t>(expected.size()));
        }
        EXPECT_EQ(RefString_LiveTexts(), m_textsBefore + 200);
        // The texts are read again once all 200 exist, because a block handed out twice would show
        // only after a later record had overwritten an earlier one.
        for (int n = 0; n < 200; ++n)
            EXPECT_EQ(std::string(records[n]->m_thing), std::to_string(n) + letters.substr(0, n % 70)) << n;
        for (RefString* record : records) RefString_Release(record);
        EXPECT_EQ(RefString_LiveTexts(), m_textsBefore);
    }
}

TEST_F(RefStringTest, SetStringKeepsTheFlagsAndReleasesNothing)
{
    RefString* given = RefString::FromText("kept");
    given->m_refCount = 2;  // the count is copied as it is
    RValue value{};
    value.flags = 5;
    value.kind = VALUE_UNDEFINED;
    ZVSetString(&value, given);
    EXPECT_EQ(value.flags, 5u);
    EXPECT_EQ(value.kind, VALUE_STRING);
    EXPECT_EQ(value.pRefString->m_refCount, 2);
    // A third record over the same text, made from the second.
    value.pRefString->DecRef();
    RValue third = RValue_Undefined();
    ZVSetString(&third, value.pRefString);
    // Three records now share the text. The first still has a count of 2 and needs two releases,
    // while the second was lowered to 1 before the third copied its count, so one release is
    // enough for each of those.
    RefString_Release(given);
    RefString_Release(given);
    RValue_Release(&third);
    EXPECT_STREQ(value.pRefString->m_thing, "kept");
    EXPECT_EQ(RefString_LiveTexts(), m_textsBefore + 1);
    RValue_Release(&value);
    EXPECT_EQ(RefString_LiveTexts(), m_textsBefore);

    RValue fromText{};
    fromText.flags = 2;
    // The extra high bit shows that the kind is replaced as a whole: it must equal VALUE_STRING
    // exactly, while the flags stay at 2.
    fromText.kind = VALUE_REAL | 0x40000000u;
    ZVSetString(&fromText, "abc");
    EXPECT_EQ(fromText.kind, VALUE_STRING);
    EXPECT_EQ(fromText.flags, 2u);
    EXPECT_STREQ(fromText.pRefString->m_thing, "abc");
    RValue_Release(&fromText);
}

TEST_F(RefStringTest, CreateStringReleasesTheOldContentEvenWhenItIsTheSource)
{
    RValue value = StringValue("old");
    // The source is the value's own text, so the new text must be made before the old one is
    // released. Otherwise the copy would read freed memory.
    ZVCreateString(&value, value.pRefString->m_thing);
    EXPECT_STREQ(value.pRefString->m_thing, "old");
    EXPECT_EQ(RefString_LiveTexts(), m_textsBefore + 1);
    ZVCreateString(&value, value.pRefString);
    EXPECT_STREQ(value.pRefString->m_thing, "old");
    // The cast picks the record overload, as a bare nullptr would fit the text one too. The result
    // is a string value with no record, which must read as empty and still be releasable.
    ZVCreateString(&value, static_cast<const RefString*>(nullptr));
    EXPECT_EQ(value.kind, VALUE_STRING);
    EXPECT_EQ(value.pRefString, nullptr);
    EXPECT_EQ(ValueText(value), "");
    RValue_Release(&value);
}

TEST(StringExports, DuplicateJoinAndMeasure)
{
    char* copy = ZVStrDup("text");
    EXPECT_STREQ(copy, "text");
    MemoryManager::Free(copy);
    EXPECT_EQ(ZVStrDup(nullptr), nullptr);

    char* joined = ZVTESL_AddString("ab", "cde");
    EXPECT_STREQ(joined, "abcde");
    MemoryManager::Free(joined);
    const char* text = "only";
    // With one side null the result is still a fresh copy and not the argument itself, so the
    // caller can free it in each case. Only two nulls give null.
    char* left = ZVTESL_AddString(nullptr, text);
    EXPECT_STREQ(left, "only");
    EXPECT_NE(left, text);
    char* right = ZVTESL_AddString(text, nullptr);
    EXPECT_STREQ(right, "only");
    MemoryManager::Free(left);
    MemoryManager::Free(right);
    EXPECT_EQ(ZVTESL_AddString(nullptr, nullptr), nullptr);

    // The array has no terminator, so the limit alone must stop the scan at 4. In the next check
    // the NUL at index 2 stops it before the limit of 5.
    const char noNul[4] = {'a', 'b', 'c', 'd'};
    EXPECT_EQ(ZVstrnlen(noNul, 4), 4);
    EXPECT_EQ(ZVstrnlen("ab\0cd", 5), 2);
    EXPECT_EQ(ZVstrnlen("abc", 2), 2);
    EXPECT_EQ(ZVstrnlen("abc", 0), 0);
}

TEST(ObjectValues, SetInstanceAndSetScriptRefMakeRegisteredObjects)
{
    int registered = GC_RegisteredCount();
    RValue instance = RValue_Real(2);
    instance.flags = 1;
    ZVSetInstance(&instance);
    ASSERT_EQ(instance.kind, VALUE_OBJECT);
    EXPECT_EQ(instance.flags, 1u);
    EXPECT_EQ(instance.pObj->m_kind, OBJECT_KIND_PLAIN);
    EXPECT_EQ(instance.pObj->m_defaultKind, static_cast<int32_t>(VALUE_UNSET));
    EXPECT_GE(instance.pObj->m_tableSlot, 0);
    EXPECT_STREQ(RValue_KindName(&instance), "object");

    // Both values have the kind VALUE_OBJECT. What tells them apart is the object's own m_kind,
    // which also decides whether the kind name is "object" or "method".
    RValue ref = RValue_Undefined();
    ZVSetScriptRef(&ref);
    ASSERT_EQ(ref.kind, VALUE_OBJECT);
    EXPECT_EQ(ref.pObj->m_kind, OBJECT_KIND_SCRIPTREF);
    EXPECT_STREQ(RValue_KindName(&ref), "method");
    EXPECT_EQ(GC_RegisteredCount(), registered + 2);

    // Values never own objects: releasing leaves them to the collector.
    ZVObjectBase* a = instance.pObj;
    ZVObjectBase* b = ref.pObj;
    // The object pointers were taken beforehand because the values are not relied on after
    // release. The objects stay registered until each is freed explicitly, which brings the count
    // back to where it began.
    RValue_Release(&instance);
    RValue_Release(&ref);
    EXPECT_EQ(GC_RegisteredCount(), registered + 2);
    ZVObjectBase::Free(a);
    ZVObjectBase::Free(b);
    EXPECT_EQ(GC_RegisteredCount(), registered);
}

}  // namespace

} // namespace ref_string_test
