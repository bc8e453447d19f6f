#include <gtest/gtest.h>

#include <cmath>
#include <deque>
#include <vector>
#include <limits>
#include <string>

#include "runner/objects/object_base.h"
#include "runner/objects/js_object.h"
#include "runner/foundation/ref_string.h"
#include "runner/foundation/rvalue.h"
#include "runner/foundation/rvalue_array.h"
#include "tests/support/leak_check_pause.h"
#include "tests/support/value_helpers.h"

namespace rvalue_text_test {

namespace {

TEST(RValueText, NumbersPrintAsIntegersOrWithTwoDecimals)
{
    struct Case {
        double value;
        const char* text;
    };
    // A whole number that fits a 64-bit integer prints without decimals, which is why -0.0 loses
    // its sign and -2^63 still prints exactly. 1e19 is whole too but lies beyond that range, so it
    // takes the two-decimal form, and 0.001 rounds to "0.00".
    const Case cases[] = {
        {3.0, "3"},
        {3.25, "3.25"},
        {2.5, "2.50"},
        {-0.0, "0"},
        {-7.0, "-7"},
        {0.001, "0.00"},
        {1e15, "1000000000000000"},
        {-9223372036854775808.0, "-9223372036854775808"},
        {1e19, "10000000000000000000.00"},
        {std::numeric_limits<double>::quiet_NaN(), "NaN"},
        {std::numeric_limits<double>::infinity(), "inf"},
    };
    for (const Case& c : cases) EXPECT_EQ(ValueText(RValue_Real(c.value)), c.text) << c.value;

    // 1e300 has 301 digits before the point, and ".00" makes 304 characters. Just the length and
    // both ends are compared, because the digits in between follow the double's binary value and
    // are not all zeros.
    std::string huge = ValueText(RValue_Real(1e300));
    EXPECT_EQ(huge.size(), 304u);
    EXPECT_EQ(huge.substr(0, 4), "1000");
    EXPECT_EQ(huge.substr(huge.size() - 3), ".00");
}

TEST(RValueText, OtherKinds)
{
    EXPECT_EQ(ValueText(RValue_Bool(true)), "1");
    EXPECT_EQ(ValueText(RValue_Bool(false)), "0");
    // The payload is overwritten after construction so that a bool can hold NaN, which is expected
    // to print as true.
    RValue nanBool = RValue_Bool(false);
    nanBool.val = std::numeric_limits<double>::quiet_NaN();
    EXPECT_EQ(ValueText(nanBool), "1");
    EXPECT_EQ(ValueText(RValue_Int32(-12)), "-12");
    // 2^40 has nothing but zeros in its low 32 bits, so a conversion that narrowed to 32 bits
    // would show up as "0".
    EXPECT_EQ(ValueText(RValue_Int64(1ll << 40)), "1099511627776");
    EXPECT_EQ(ValueText(RValue_Undefined()), "undefined");

    RValue s = StringValue("hello");
    EXPECT_EQ(ValueText(s), "hello");
    RValue_Release(&s);

    // Zero-initialised, so the object pointer is null. This prints "null", while the kind
    // VALUE_NULL below gives an empty text.
    RValue nullObject{};
    nullObject.kind = VALUE_OBJECT;
    EXPECT_EQ(ValueText(nullObject), "null");

    // Kinds without a text form give an empty string and do not end the process, unlike an unset
    // value.
    for (uint32_t kind : std::initializer_list<uint32_t>{VALUE_VEC3, VALUE_VEC4, VALUE_VEC44, VALUE_ACCESSOR, VALUE_NULL,
                                                         VALUE_ITERATOR, 99u}) {
        RValue v{};
        v.kind = kind;
        EXPECT_EQ(ValueText(v), "") << kind;
    }

    RValue p{};
    p.kind = VALUE_PTR;
    p.ptr = reinterpret_cast<void*>(0x1234);
    // The form of %p differs between C libraries, so the expected text is made at run time and not
    // written out.
    char expected[64];
    snprintf(expected, sizeof expected, "%p", p.ptr);
    EXPECT_EQ(ValueText(p), expected);
}

TEST(RValueTextDeathTest, AnUnsetValueIsFatal)
{
    // The comma expression runs in the child process: console output must go to stderr first,
    // since that is the stream EXPECT_EXIT matches the message against. The exit code has to be 1
    // as well.
    EXPECT_EXIT((EchoConsoleToStderr(), ValueText(RValue_Unset())), testing::ExitedWithCode(1),
                "STRING argument is unset");
}

// Owns the arrays a test builds. Nested arrays are reached through these values, so releasing them
// in TearDown is the one cleanup a test needs for what NewArray returned.
class ArrayText : public testing::Test {
protected:
    void TearDown() override
    {
        for (RValue& v : m_values) RValue_Release(&v);
    }
    // The value starts as undefined, and the first Set on it turns it into an array. A test that
    // wants an array with no rows calls Array_Create instead.
    RValue* NewArray()
    {
        m_values.push_back(RValue_Undefined());
        return &m_values.back();
    }
    static void Set(RValue* array, int row, int column, const RValue& value)
    {
        // Row and column are packed into one index, so a column must stay below ARRAY_ROW_STRIDE
        // or it would land in the next row.
        RValue_SetIndexed(array, &value, row * ARRAY_ROW_STRIDE + column);
    }
    // A deque, because push_back leaves the pointers handed out earlier by NewArray valid; a
    // vector could move its elements.
    std::deque<RValue> m_values;
};

TEST_F(ArrayText, RowsPrintWithTheExactSpacing)
{
    RValue* a = NewArray();
    Set(a, 0, 0, RValue_Real(1));
    Set(a, 0, 1, RValue_Real(2));
    Set(a, 1, 0, RValue_Real(3));
    // Each row is followed by ", " and the whole closes with " }", which gives the two spaces
    // before the last brace. With no rows only "{ " and " }" remain, hence "{  }" below.
    EXPECT_EQ(ValueText(*a), "{ { 1,2 }, { 3 },  }");

    RValue* empty = NewArray();
    Array_Create(empty);
    EXPECT_EQ(ValueText(*empty), "{  }");
    RValue nullRecord{};
    nullRecord.kind = VALUE_ARRAY;
    EXPECT_EQ(ValueText(nullRecord), "{  }");

    RValue* mixed = NewArray();
    RValue s = StringValue("x");
    Set(mixed, 0, 0, s);
    Set(mixed, 0, 1, RValue_Real(0.5));
    Set(mixed, 0, 2, RValue_Undefined());
    // The local string is released before the array is printed, so the text comes out right only
    // if the array holds its own reference.
    RValue_Release(&s);
    EXPECT_EQ(ValueText(*mixed), "{ { x,0.50,undefined },  }");
}

TEST_F(ArrayText, AnArrayRepeatedAsALaterSiblingPrintsInFull)
{
    RValue* inner = NewArray();
    Set(inner, 0, 0, RValue_Real(7));
    RValue* outer = NewArray();
    Set(outer, 0, 0, *inner);
    Set(outer, 0, 1, *inner);
    // The inner array prints as "{ { 7 },  }" both times. A guard against recursion has to be
    // lifted once an array is finished, or the second copy would come out as "{  }".
    EXPECT_EQ(ValueText(*outer), "{ { { { 7 },  },{ { 7 },  } },  }");
    // A second conversion prints it all again.
    EXPECT_EQ(ValueText(*outer), "{ { { { 7 },  },{ { 7 },  } },  }");
}

TEST_F(ArrayText, AnArrayHoldingItselfPrintsOnceWhereverItRecurs)
{
    LeakCheckPause cyclesLeak;  // a self-holding array is a reference cycle
    RValue* a = NewArray();
    Set(a, 0, 0, RValue_Real(1));
    Set(a, 0, 1, *a);  // after a ",": the spot that used to recurse for ever
    Set(a, 1, 0, *a);
    // The array is already being printed when it is met again, so each inner meeting gives the
    // empty form: row 0 becomes "{ 1,{  } }" and row 1 "{ {  } }".
    EXPECT_EQ(ValueText(*a), "{ { 1,{  } }, { {  } },  }");
}

TEST_F(ArrayText, DeepNestingStopsInsideTheStack)
{
    RValue* chain = NewArray();
    Set(chain, 0, 0, RValue_Real(1));
    // Each pass wraps the chain in a new array and then makes that array the chain. Releasing the
    // local drops its extra reference. Afterwards the number 1 sits 5001 arrays deep.
    for (int i = 0; i < 5000; ++i) {
        RValue outer = RValue_Undefined();
        RValue_SetIndexed(&outer, chain, 0);
        RValue_Assign(chain, &outer);
        RValue_Release(&outer);
    }
    std::string text = ValueText(*chain);
    EXPECT_EQ(text.substr(0, 8), "{ { { { ");
    // A level adds 10 characters, "{ { " before and " },  }" after, so full output would pass
    // 50,000. Staying under 30,000 shows that the conversion stopped early.
    EXPECT_LT(text.size(), 5000u * 6);
    EXPECT_EQ(text.find('1'), std::string::npos) << "the innermost level is past the bound";
}

// --- objects ---------------------------------------------------------------

void NoOwnProperty(ZVObjectBase*, RValue*, const char*) {}

// Owns plain objects and methods alike in m_objects and frees them after the test.
struct ObjectFixture : testing::Test {
    void TearDown() override
    {
        for (ZVObjectBase* o : m_objects) ZVObjectBase::Free(o);
    }
    ZVObjectBase* NewObject()
    {
        ZVObjectBase* o = ZVObjectBase::Allocate(0, VALUE_UNSET, false);
        m_objects.push_back(o);
        return o;
    }
    CScriptRef* NewMethod(JS_BuiltinRoutine hook)
    {
        auto* m = new CScriptRef();
        // The typed parameter lets the compiler check the routine's signature before the cast to
        // void* discards it.
        m->m_nativeEntry = reinterpret_cast<void*>(hook);
        m_objects.push_back(m);
        return m;
    }
    // The value carries a bare pointer and the tests do not release it; the object's life is
    // governed by m_objects.
    static RValue ObjectValue(ZVObjectBase* o)
    {
        RValue v{};
        v.kind = VALUE_OBJECT;
        v.pObj = o;
        return v;
    }
    std::vector<ZVObjectBase*> m_objects;
};

// Objects in these tests answer "toString" with the method kept here.
RValue g_toString;
int g_calls = 0;
void AnswerToString(ZVObjectBase*, RValue* out, const char* name)
{
    // For other names the output is left untouched, which the lookup takes as not found.
    if (std::string(name) == "toString") *out = g_toString;
}
void ReturnGreeting(RValue& resultRef, CInstance* selfInstance, CInstance*, int argc, RValue*)
{
    ZVObjectBase* self = reinterpret_cast<ZVObjectBase*>(selfInstance);
    RValue* result = &resultRef;
    ++g_calls;
    EXPECT_EQ(argc, 0);
    EXPECT_NE(self, nullptr);
    ZVCreateString(result, "hello from toString");
}
// Returns a number, which is not accepted as text: the conversion gives "" and not "5".
void ReturnNumber(RValue& result, CInstance*, CInstance*, int, RValue*) { result = RValue_Real(5); }
// Prints its own object while being printed.
void PrintSelf(RValue& resultRef, CInstance* selfInstance, CInstance*, int, RValue*)
{
    ZVObjectBase* self = reinterpret_cast<ZVObjectBase*>(selfInstance);
    RValue* result = &resultRef;
    ++g_calls;
    RValue me{};
    me.kind = VALUE_OBJECT;
    me.pObj = self;
    // Converts the same object from inside its own conversion, so the inner call must return
    // without running this method again.
    std::string inner = "<" + ValueText(me) + ">";
    ZVCreateString(result, inner.c_str());
}

TEST_F(ObjectFixture, AToStringMethodGivesTheText)
{
    ZVObjectBase* object = NewObject();
    object->m_getOwnProperty = AnswerToString;
    g_toString = ObjectValue(NewMethod(ReturnGreeting));
    g_calls = 0;
    EXPECT_EQ(ValueText(ObjectValue(object)), "hello from toString");
    EXPECT_EQ(g_calls, 1);

    // Found through the prototype chain when the object's hook has nothing.
    ZVObjectBase* child = NewObject();
    // This hook writes nothing, so the search moves on to the prototype, whose hook supplies the
    // method.
    child->m_getOwnProperty = NoOwnProperty;
    child->m_prototype = object;
    EXPECT_EQ(ValueText(ObjectValue(child)), "hello from toString");

    // A method that returns no string, and a property that is no method.
    g_toString = ObjectValue(NewMethod(ReturnNumber));
    EXPECT_EQ(ValueText(ObjectValue(object)), "");
    g_toString = RValue_Real(3);
    EXPECT_EQ(ValueText(ObjectValue(object)), "");
    EXPECT_EQ(ValueText(ObjectValue(NewObject())), "") << "no toString anywhere";
}

TEST_F(ObjectFixture, AnObjectThatPrintsItselfStops)
{
    ZVObjectBase* object = NewObject();
    object->m_getOwnProperty = AnswerToString;
    g_toString = ObjectValue(NewMethod(PrintSelf));
    g_calls = 0;
    // The inner conversion finds the object already in progress and returns "", leaving just the
    // brackets. A count of 1 proves the method was not entered a second time.
    EXPECT_EQ(ValueText(ObjectValue(object)), "<>");
    EXPECT_EQ(g_calls, 1);
}

// Suites named ...DeathTest run first, while the process is still small.
using ObjectFixtureDeathTest = ObjectFixture;

TEST_F(ObjectFixtureDeathTest, AnUncallableKindIsFatal)
{
    ZVObjectBase* object = NewObject();
    object->m_getOwnProperty = AnswerToString;
    // A real number as "toString" merely gives an empty text, but a value of this kind ends the
    // process when it is tested for being callable.
    g_toString = RValue{};
    g_toString.kind = VALUE_VEC3;
    EXPECT_EXIT((EchoConsoleToStderr(), ValueText(ObjectValue(object))), testing::ExitedWithCode(1),
                "unhandled type for JS_IsCallable 4");
}

}  // namespace

} // namespace rvalue_text_test
