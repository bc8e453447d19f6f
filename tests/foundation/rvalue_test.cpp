/*
 * Checks the 16-byte tagged value itself: its layout, copying, releasing, assigning and conversion
 * to real, integers, pointer and bool. RValue_Copy writes over its destination without looking at
 * it, so many tests pass an uninitialised one, while RValue_Assign first has to let go of what the
 * destination holds. Conversions are not plain reads, since converting an array can add a cell to
 * it or clone it. No fixture cleans up here, so each test releases the references it takes. Kinds
 * that cannot be converted end the process and are tested in child processes.
 */
#include "runner/foundation/rvalue.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <cstdint>

#include "runner/objects/object_base.h"
#include "runner/foundation/ref_string.h"
#include "runner/foundation/rvalue_array.h"
#include "tests/support/leak_check_pause.h"
#include "tests/support/value_helpers.h"

namespace rvalue_test {

namespace {

TEST(RValueLayout, SixteenBytesWithPayloadFlagsAndKindInThatOrder)
{
    // An eight-byte payload and two four-byte fields fill the 16 bytes without padding. Moving or
    // widening a field fails here first.
    EXPECT_EQ(sizeof(RValue), 16u);
    EXPECT_EQ(offsetof(RValue, v64), 0u);
    EXPECT_EQ(offsetof(RValue, flags), 8u);
    EXPECT_EQ(offsetof(RValue, kind), 12u);
    EXPECT_EQ(sizeof(RefString), 16u);
    EXPECT_EQ(offsetof(RefString, m_refCount), 8u);
    EXPECT_EQ(offsetof(RefString, m_size), 12u);
}

TEST(RValueKindName, EveryKindHasItsNameAndMarkersAreIgnored)
{
    struct Case {
        uint32_t kind;
        const char* name;
    };
    // The two top bits in the last cases are markers that must be masked off before the lookup:
    // 0x40000007 is still int32. Kind 15 and the unset kind share the fallback name.
    const Case cases[] = {
        {0, "number"}, {1, "string"}, {2, "array"},   {3, "ptr"},      {4, "vec3"},
        {5, "undefined"}, {6, "object"}, {7, "int32"}, {8, "vec4"},    {9, "vec44"},
        {10, "int64"},  {11, "accessor"}, {12, "null"}, {13, "bool"},  {14, "iterator"},
        {15, "unknown"}, {VALUE_UNSET, "unknown"}, {0x40000000u | VALUE_INT32, "int32"},
        {0x80000000u | VALUE_STRING, "string"},
    };
    for (const Case& c : cases) {
        RValue v{};
        v.kind = c.kind;
        EXPECT_STREQ(RValue_KindName(&v), c.name) << c.kind;
    }

    // For an object the kind alone does not settle the name; a CScriptRef is reported as a method.
    // The value is never released, so the object is freed by hand.
    RValue method{};
    method.kind = VALUE_OBJECT;
    method.pObj = new CScriptRef();
    EXPECT_STREQ(RValue_KindName(&method), "method");
    ZVObjectBase::Free(method.pObj);
}

// Kinds without a shared payload: the copy takes flags and kind, and the
// payload only where the kind has one.
TEST(RValueCopy, PlainKindsCopyTheirPayloadOrNone)
{
    struct Case {
        uint32_t kind;
        bool keepsPayload;
    };
    const Case cases[] = {
        {VALUE_REAL, true},  {VALUE_PTR, true},       {VALUE_OBJECT, true},     {VALUE_INT64, true},
        {VALUE_BOOL, true},  {VALUE_ITERATOR, true},  {VALUE_VEC3, false},      {VALUE_UNDEFINED, false},
        {VALUE_VEC4, false}, {VALUE_VEC44, false},    {VALUE_ACCESSOR, false},  {VALUE_NULL, false},
        {VALUE_UNSET, false},
    };
    for (const Case& c : cases) {
        RValue src;
        src.v64 = 0x1122334455667788;
        src.flags = 5;
        // The marker bit goes along to show that the copy keeps the kind word whole, although it
        // must ignore the marker to decide whether there is a payload.
        src.kind = c.kind | 0x40000000u;
        RValue dest;
        // The -1 reveals a payload that was left untouched: kinds without one must come out as 0,
        // not with the old bits.
        dest.v64 = -1;
        RValue_Copy(&dest, &src);
        EXPECT_EQ(dest.kind, src.kind) << c.kind;
        EXPECT_EQ(dest.flags, 5u) << c.kind;
        EXPECT_EQ(dest.v64, c.keepsPayload ? src.v64 : 0) << c.kind;
    }

    RValue i32;
    i32.v64 = 0x7777777780000001;  // a stale upper half is not carried over
    i32.flags = 0;
    i32.kind = VALUE_INT32;
    RValue dest;
    RValue_Copy(&dest, &i32);
    // Only the low 32 bits are taken and the upper half is cleared, not filled with the sign: v64
    // ends as 0x80000001 even though v32 is negative.
    EXPECT_EQ(dest.v32, static_cast<int32_t>(0x80000001));
    EXPECT_EQ(dest.v64, 0x80000001);
}

TEST(RValueCopy, StringsAndArraysGainAReferenceAndAnOwnerlessArrayGetsTheCopyAsOwner)
{
    RValue s = StringValue("abc");
    RValue s2;
    RValue_Copy(&s2, &s);
    EXPECT_EQ(s2.pRefString, s.pRefString);
    EXPECT_EQ(s.pRefString->m_refCount, 2);

    RValue a = RValue_Undefined();
    RValueArray* array = Array_Create(&a);
    // Array_Create leaves the array with an owner, so it is cleared to let the first copy claim
    // it. The copy b becomes owner, not the source a, and the later copy c changes nothing but the
    // count.
    array->m_owner = nullptr;
    RValue b;
    RValue_Copy(&b, &a);
    EXPECT_EQ(array->m_refCount, 2);
    EXPECT_EQ(array->m_owner, &b);
    RValue c;
    RValue_Copy(&c, &a);
    EXPECT_EQ(array->m_owner, &b) << "an owned array keeps its owner";

    // Each of the five values holds a reference of its own, two on the text and three on the
    // array, so all of them must be released.
    for (RValue* v : {&s, &s2, &a, &b, &c}) RValue_Release(v);
}

TEST(RValueRelease, EveryKindEndsUndefined)
{
    RValue values[] = {RValue_Real(2.5), RValue_Int32(-3), RValue_Int64(1ll << 40), RValue_Bool(true),
                       RValue_Unset(), StringValue("text"), RValue_Undefined()};
    RValue arr = RValue_Undefined();
    RValue one = RValue_Real(1);
    RValue_SetIndexed(&arr, &one, 0);
    for (RValue& v : values) {
        // The flags are set so that the check can tell a reset from a field that was already 0.
        // Payload, flags and kind are all cleared even for kinds with nothing to free, which makes
        // a repeated release harmless.
        v.flags = 7;
        RValue_Release(&v);
        EXPECT_EQ(v.kind, VALUE_UNDEFINED);
        EXPECT_EQ(v.flags, 0u);
        EXPECT_EQ(v.v64, 0);
    }
    RValue_Release(&arr);
    EXPECT_EQ(arr.kind, VALUE_UNDEFINED);
    EXPECT_EQ(arr.pArray, nullptr);
}

// Counts destructor runs in an int that belongs to the test. The int must outlive the object,
// since the destructor writes to it.
class CountedObject : public COwnedObject {
public:
    explicit CountedObject(int* deletions) : m_deletions(deletions) {}
    ~CountedObject() override { ++*m_deletions; }

private:
    int* m_deletions;
};

TEST(RValueRelease, AnOwnedObjectIsDeletedOnceAndAPlainPointerNever)
{
    int deletions = 0;
    RValue owned;
    owned.pOwned = new CountedObject(&deletions);
    owned.flags = RVALUE_FLAG_OWNED;
    owned.kind = VALUE_PTR;

    // A copy points at the object without owning it.
    RValue copy;
    // The copy drops the owned flag, so exactly one value is responsible for deleting the object.
    // The copy's pointer is valid only until the owner is released.
    RValue_Copy(&copy, &owned);
    EXPECT_EQ(copy.ptr, owned.ptr);
    EXPECT_EQ(copy.flags & RVALUE_FLAG_OWNED, 0u);
    RValue_Release(&copy);
    EXPECT_EQ(deletions, 0);

    RValue_Release(&owned);
    EXPECT_EQ(deletions, 1);

    // With no owned flag the release must leave the object alone; deleting one on the stack would
    // be an error. Its own destructor runs at the end of the scope, after the last check.
    CountedObject stack(&deletions);
    RValue plain;
    plain.ptr = &stack;
    plain.flags = 0;
    plain.kind = VALUE_PTR;
    RValue_Release(&plain);
    EXPECT_EQ(deletions, 1);
}

TEST(RValueAssign, ReleasesTheDestinationAndSurvivesAliasing)
{
    int64_t texts = RefString_LiveTexts();
    RValue a = StringValue("first");
    RValue b = StringValue("second");
    RValue_Assign(&a, &b);
    EXPECT_EQ(a.pRefString, b.pRefString);
    EXPECT_EQ(b.pRefString->m_refCount, 2);
    EXPECT_EQ(RefString_LiveTexts(), texts + 1) << "the first text was freed";

    // Releasing the destination before taking the source's reference would be dangerous here, so
    // self-assignment must leave the count at 2.
    RValue_Assign(&a, &a);
    EXPECT_EQ(b.pRefString->m_refCount, 2);

    // The source lives in the destination's own array, which the assignment
    // frees.
    RValue arr = RValue_Undefined();
    RValue_SetIndexed(&arr, &b, 0);
    RValue_Release(&b);
    RValue_Release(&a);
    // By now the cell in the array is the only holder of the text. The assignment has to secure
    // the source before it frees the array, or the text would be freed along with the cell.
    RValue_Assign(&arr, &arr.pArray->m_rows[0].m_values[0]);
    ASSERT_EQ(arr.kind, VALUE_STRING);
    EXPECT_STREQ(arr.pRefString->m_thing, "second");
    EXPECT_EQ(arr.pRefString->m_refCount, 1);
    RValue_Release(&arr);
    EXPECT_EQ(RefString_LiveTexts(), texts);
}

TEST(RValueAssign, AssigningAnArrayToItsOwnerKeepsTheOwner)
{
    RValue a = RValue_Undefined();
    RValue one = RValue_Real(1);
    RValue_SetIndexed(&a, &one, 0);
    RValue b;
    RValue_Copy(&b, &a);
    // b is a second holder of a's own array. Afterwards the count must still be 2 and a must still
    // be the owner; without that, the next write through a would take a clone.
    RValue_Assign(&a, &b);
    EXPECT_EQ(a.pArray->m_owner, &a);
    EXPECT_EQ(a.pArray->m_refCount, 2);
    RValue_Release(&a);
    RValue_Release(&b);
}

// --- conversions ------------------------------------------------------------

struct ConversionCase {
    const char* name;
    RValue value;
    double real;
    int32_t i32;
    int64_t i64;
    intptr_t ptr;
    bool boolean;
};

// Builds a value of any kind from raw bits without taking a reference, so a payload that points at
// something counted must not be released through it by mistake.
RValue Raw(uint32_t kind, int64_t payload)
{
    RValue v;
    v.v64 = payload;
    v.flags = 0;
    v.kind = kind;
    return v;
}

TEST(RValueConversion, EveryConvertibleKindFollowsItsRule)
{
    // Reals truncate toward zero, and bool is true only above 0.5, so 0.5 and every negative
    // number are false. A real that does not fit gives the smallest integer of the target type:
    // 3e9 becomes INT32_MIN but fits in 64 bits, while 1e30 fits in neither. An int64 is cut to
    // its low 32 bits instead, so 2^40 + 5 becomes 5.
    const ConversionCase cases[] = {
        {"2.7", RValue_Real(2.7), 2.7, 2, 2, 2, true},
        {"-2.7", RValue_Real(-2.7), -2.7, -2, -2, -2, false},
        {"0.5", RValue_Real(0.5), 0.5, 0, 0, 0, false},
        {"0.51", RValue_Real(0.51), 0.51, 0, 0, 0, true},
        {"3e9", RValue_Real(3e9), 3e9, INT32_MIN, 3000000000ll, 3000000000ll, true},
        {"-3e9", RValue_Real(-3e9), -3e9, INT32_MIN, -3000000000ll, -3000000000ll, false},
        {"1e30", RValue_Real(1e30), 1e30, INT32_MIN, INT64_MIN, INTPTR_MIN, true},
        {"bool true", RValue_Bool(true), 1.0, 1, 1, 1, true},
        {"bool false", RValue_Bool(false), 0.0, 0, 0, 0, false},
        {"int32 -1", RValue_Int32(-1), -1.0, -1, -1, -1, false},
        {"int32 7", RValue_Int32(7), 7.0, 7, 7, 7, true},
        {"int64 2^40+5", RValue_Int64((1ll << 40) + 5), 1099511627781.0, 5, (1ll << 40) + 5, (1ll << 40) + 5,
         true},
        {"int64 -4", RValue_Int64(-4), -4.0, -4, -4, -4, false},
        {"undefined", RValue_Undefined(), 0.0, 0, 0, 0, false},
    };
    for (const ConversionCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(REAL_RValue_Ex(&c.value), c.real);
        EXPECT_EQ(INT32_RValue(&c.value), c.i32);
        EXPECT_EQ(INT64_RValue(&c.value), c.i64);
        EXPECT_EQ(reinterpret_cast<intptr_t>(PTR_RValue(&c.value)), c.ptr);
        EXPECT_EQ(BOOL_RValue(&c.value), c.boolean);
    }

    RValue p = Raw(VALUE_PTR, 0x1234567890);
    // A pointer converts to int32 by its low half, 0x34567890, and bool tests that half as a
    // signed number. That is why the non-null 0x1FFFFFFFF, whose low half is -1, counts as false.
    EXPECT_EQ(INT32_RValue(&p), 0x34567890);
    EXPECT_EQ(INT64_RValue(&p), 0x1234567890);
    EXPECT_EQ(PTR_RValue(&p), reinterpret_cast<void*>(0x1234567890));
    EXPECT_TRUE(BOOL_RValue(&p));
    RValue negativeLow = Raw(VALUE_PTR, 0x1FFFFFFFF);  // low half -1
    EXPECT_FALSE(BOOL_RValue(&negativeLow));

    int object = 0;
    RValue o = Raw(VALUE_OBJECT, reinterpret_cast<intptr_t>(&object));
    EXPECT_EQ(PTR_RValue(&o), &object);
}

TEST(RValueConversion, StringsParseTheirText)
{
    struct Case {
        const char* text;
        double real;
        int32_t i32;
        int64_t i64;
        intptr_t ptr;
        bool boolean;
    };
    // Numbers are read as decimal up to the first character that does not fit, but pointers as
    // hexadecimal: "12abc" is 12 as a number and 0x12abc as a pointer, and "ff" is 0 and 255. Too
    // large a text gives INT32_MAX, unlike a real out of range. Bool follows the real value, so
    // "0.7" is true though its integer is 0.
    const Case cases[] = {
        {"12abc", 12.0, 12, 12, 0x12abc, true},
        {"ff", 0.0, 0, 0, 255, false},
        {"0.7", 0.7, 0, 0, 0, true},
        {"-5", -5.0, -5, -5, -5, false},
        {"99999999999", 99999999999.0, INT32_MAX, 99999999999ll, 0x99999999999ll, true},
        {"", 0.0, 0, 0, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        RValue s = StringValue(c.text);
        EXPECT_DOUBLE_EQ(REAL_RValue_Ex(&s), c.real);
        EXPECT_EQ(INT32_RValue(&s), c.i32);
        EXPECT_EQ(INT64_RValue(&s), c.i64);
        EXPECT_EQ(reinterpret_cast<intptr_t>(PTR_RValue(&s)), c.ptr);
        EXPECT_EQ(BOOL_RValue(&s), c.boolean);
        RValue_Release(&s);
    }

    // Two ways for a string to lack text: no record at all, and one created from a null pointer.
    // Both convert to zero. Only noText is released afterwards, because noRecord holds nothing.
    RValue noRecord = Raw(VALUE_STRING, 0);
    RValue noText = RValue_Undefined();
    ZVCreateString(&noText, static_cast<const char*>(nullptr));
    for (RValue* v : {&noRecord, &noText}) {
        EXPECT_EQ(REAL_RValue_Ex(v), 0.0);
        EXPECT_EQ(INT32_RValue(v), 0);
        EXPECT_EQ(INT64_RValue(v), 0);
        EXPECT_EQ(PTR_RValue(v), nullptr);
        EXPECT_FALSE(BOOL_RValue(v));
    }
    RValue_Release(&noText);
}

TEST(RValueConversion, AnArrayConvertsItsFirstElementAndGainsOneWhenEmpty)
{
    RValue a = RValue_Undefined();
    Array_Create(&a);
    // Converting an empty array is not a pure read: it creates row 0 with a single real 0 and then
    // converts that.
    EXPECT_EQ(REAL_RValue_Ex(&a), 0.0);
    ASSERT_EQ(a.pArray->m_rowCount, 1);
    ASSERT_EQ(a.pArray->m_rows[0].m_length, 1);
    EXPECT_EQ(a.pArray->m_rows[0].m_values[0].kind, VALUE_REAL);

    RValue text = StringValue("42");
    RValue_SetIndexed(&a, &text, 0);
    // The element is converted by its own rule, so the text "42" gives 42 as a number but 0x42,
    // which is 66, as a pointer.
    EXPECT_EQ(REAL_RValue_Ex(&a), 42.0);
    EXPECT_EQ(INT32_RValue(&a), 42);
    EXPECT_EQ(INT64_RValue(&a), 42);
    EXPECT_EQ(PTR_RValue(&a), reinterpret_cast<void*>(0x42));
    EXPECT_TRUE(BOOL_RValue(&a));
    RValue_Release(&text);

    // A value that shares the array with its owner takes a clone first.
    RValue b;
    RValue_Copy(&b, &a);
    // The conversion reaches the first element the way a write would. As b is not the owner of the
    // shared array it ends up with a clone, and the count on a's array falls back to 1.
    EXPECT_EQ(REAL_RValue_Ex(&b), 42.0);
    EXPECT_NE(b.pArray, a.pArray);
    EXPECT_EQ(a.pArray->m_refCount, 1);
    RValue_Release(&b);

    // A null record works like an empty array.
    RValue nullArray = Raw(VALUE_ARRAY, 0);
    // The conversion gives the value a new array in place of the null record, so it has something
    // to release afterwards.
    EXPECT_FALSE(BOOL_RValue(&nullArray));
    EXPECT_NE(nullArray.pArray, nullptr);
    RValue_Release(&nullArray);
    RValue_Release(&a);
}

TEST(RValueConversion, AnArrayHoldingItselfFirstConvertsInBoundedDepth)
{
    // The arrays form reference cycles, which counting never frees.
    LeakCheckPause cyclesLeak;
    RValue a = RValue_Undefined();
    RValue one = RValue_Real(1);
    // Writing a[1] first turns a into an array, so that the next line has an array to store in
    // itself.
    RValue_SetIndexed(&a, &one, 1);
    RValue_SetIndexed(&a, &a, 0);  // a[0] is a itself
    // Each level clones the shared array it reads through, so without a
    // bound this would descend until the stack ran out.
    EXPECT_EQ(REAL_RValue_Ex(&a), 0.0);
    EXPECT_EQ(INT64_RValue(&a), 0);
}

struct ErrorCase {
    const char* name;
    RValue value;
    const char* message;
};

TEST(RValueConversionDeathTest, UnsetAndUnconvertibleKindsAreFatal)
{
    const RValue unset = RValue_Unset();
    const RValue vec3 = Raw(VALUE_VEC3, 0);
    const RValue object = Raw(VALUE_OBJECT, 0);
    const RValue nul = Raw(VALUE_NULL, 0);
    // The message prints the kind in decimal, so 0x123 appears as 291 in the last check.
    const RValue odd = Raw(0x123, 0);
    // Unset has a message of its own, separate from the wrong-type one, and each converter names
    // its target type. Undefined is not among these cases, since it converts to 0. Every statement
    // exits with code 1, so each runs in its own child process.
    EXPECT_EXIT((EchoConsoleToStderr(), REAL_RValue_Ex(&unset)), testing::ExitedWithCode(1), "REAL argument is unset");
    EXPECT_EXIT((EchoConsoleToStderr(), REAL_RValue_Ex(&vec3)), testing::ExitedWithCode(1),
                "REAL argument incorrect type 4");
    EXPECT_EXIT((EchoConsoleToStderr(), INT32_RValue(&unset)), testing::ExitedWithCode(1), "I32 argument is unset");
    EXPECT_EXIT((EchoConsoleToStderr(), INT32_RValue(&object)), testing::ExitedWithCode(1),
                "I32 argument incorrect type 6");
    EXPECT_EXIT((EchoConsoleToStderr(), INT64_RValue(&unset)), testing::ExitedWithCode(1), "I64 argument is unset");
    EXPECT_EXIT((EchoConsoleToStderr(), INT64_RValue(&object)), testing::ExitedWithCode(1),
                "I64 argument incorrect type 6");
    EXPECT_EXIT((EchoConsoleToStderr(), PTR_RValue(&unset)), testing::ExitedWithCode(1), "PTR argument is unset");
    EXPECT_EXIT((EchoConsoleToStderr(), PTR_RValue(&nul)), testing::ExitedWithCode(1),
                "PTR argument incorrect type 12");
    EXPECT_EXIT((EchoConsoleToStderr(), BOOL_RValue(&unset)), testing::ExitedWithCode(1), "bool argument is unset");
    EXPECT_EXIT((EchoConsoleToStderr(), BOOL_RValue(&odd)), testing::ExitedWithCode(1),
                "bool argument incorrect type 291");
}

TEST(ZvNumericExports, DivisionTruncatesAndNeverStops)
{
    EXPECT_EQ(zvfdiv(7, 2), 3.0);
    EXPECT_EQ(zvfdiv(-7, 2), -3.0);
    // This quotient is 2^63, one more than an int64 can hold, and plain integer division would
    // overflow on it. The result is a double, which represents it exactly.
    EXPECT_EQ(zvfdiv(INT64_MIN, -1), 9223372036854775808.0);
    // A zero divisor must not reach an integer division, which is undefined in C++; the result is
    // infinity, or NaN for 0 / 0.
    EXPECT_TRUE(std::isinf(zvfdiv(5, 0)));
    EXPECT_TRUE(std::isnan(zvfdiv(0, 0)));
    EXPECT_EQ(zvfabs(-0.0), 0.0);
    // -0.0 compares equal to 0.0, so the check above cannot see a sign left behind; only signbit
    // can.
    EXPECT_FALSE(std::signbit(zvfabs(-0.0)));
    EXPECT_EQ(ZVTESL_abs(-2.5), 2.5);
}

}  // namespace

} // namespace rvalue_test
