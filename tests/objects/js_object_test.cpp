// The object protocol on objects made by the object model itself: define,
// get and put, descriptors, delete and enumeration. What compiled code
// reaches of it is played through games in script_objects_game_test.cpp.

#include "runner/objects/js_object.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "runner/gamefile/code_entries.h"
#include "runner/gamefile/game_header.h"
#include "runner/objects/object_base.h"
#include "runner/gamefile/startup_settings.h"
#include "runner/foundation/error.h"
#include "runner/foundation/hash_map.h"
#include "runner/foundation/ref_string.h"
#include "runner/foundation/rvalue_array.h"
#include "runner/objects/variable_names.h"
#include "runner/objects/js_function.h"
#include "tests/support/object_helpers.h"

namespace js_object_test {

namespace {

// The three attribute bits under short names for the tables below. A property cell and a
// descriptor both carry them in the flags of the RValue itself, so one value with its bits can
// stand for either.
constexpr uint32_t E = RVALUE_ATTR_ENUMERABLE;
constexpr uint32_t C = RVALUE_ATTR_CONFIGURABLE;
constexpr uint32_t W = RVALUE_ATTR_WRITABLE;

// The bits are written after the number is built, so the value carries exactly what the caller
// gave. With the default of 0 it stands for a property that is fixed, read-only and not
// enumerable.
RValue Num(double d, uint32_t bits = 0)
{
    RValue v = RValue_Real(d);
    v.flags = bits;
    return v;
}

// Takes a const reference so that a temporary, such as the result of Own, can be asked for its
// kind without a named variable; RValue_Kind itself wants an address.
uint32_t KindOf(const RValue& v) { return RValue_Kind(&v); }

// A cell that is there and holds undefined, which differs from VALUE_UNSET, where there is no
// property. The bits matter here as well: the define and put tables use undefined cells both with
// and without attributes.
RValue Undef(uint32_t bits = 0)
{
    RValue v = RValue_Undefined();
    v.flags = bits;
    return v;
}

// Calls recorded by the native function objects below.
struct Call {
    // Compared by address only, to tell which object a getter or setter ran on.
    ZVObjectBase* self;
    int argc;
    // The number in the first argument, or 0.0 for a call without arguments; argc tells such a
    // call from one that passed zero.
    double argument;
};
// Shared by all recording functions, so the entries say which object was served but not which
// function ran. SetUp empties it, and the put table empties it again for each row.
std::vector<Call> g_calls;

// Serves as getter and setter alike. As a getter its 42 is the value read, a number no test
// stores; as a setter it leaves the written value in the argument field. The self pointer arrives
// typed as an instance and is cast back to the object it is compared with.
void Recorder(RValue& result, CInstance* self, CInstance*, int argc, RValue* args)
{
    g_calls.push_back({reinterpret_cast<ZVObjectBase*>(self), argc, argc > 0 ? args[0].val : 0.0});
    result = RValue_Real(42);
}

// Gives each test fresh name tables and an empty call log, plus helpers that build property states
// directly. Set and Accessor write cells without going through define or put, so a table row can
// start from a state those operations would refuse to produce.
class JSObjectModel : public testing::Test {
protected:
    // The order counts: the name tables are emptied first, and the two names added straight
    // afterwards then take slots 0 and 1. A name registered in between would shift them, and the
    // tests that place an element store through GetVarSlot(1) would write to another property.
    void SetUp() override
    {
        g_GameHeader.version15 = true;
        g_GameHeader.infoFlags = kInfoScriptObjects;
        g_ScriptObjectsEnabled = true;
        Variable_InitNameTables(0, 8);
        // As in a game's data: slot 0 is the prototype property, slot 1 an
        // internal name (where Arrays keep their element store).
        Variable_FindOrAddSlot(nullptr, "prototype");
        Variable_FindOrAddSlot(nullptr, "[[elements]]");
        g_calls.clear();
    }

    // No Object.prototype has been set up, so the new object has a null prototype and is
    // extensible. Tests that need a chain link m_prototype themselves.
    ZVObjectBase* NewObject()
    {
        RValue v;
        JS_NewPlainObject(&v);
        return v.pObj;
    }
    // A property stored as a literal member is: value and bits as given.
    void Set(ZVObjectBase* o, const char* name, RValue value)
    {
        // Goes straight to the cell, so neither the writable bit nor a setter has a say. This is
        // how a fixed or read-only property gets its starting value.
        RValue* cell = ZVObjectBase::GetVarByName(o, name);
        RValue_Assign(cell, &value);
        // Comes after the assignment so that the cell ends with the caller's bits, whatever the
        // assignment did to the flags.
        cell->flags = value.flags;
    }
    // Reads through the own-property hook: the prototype is not consulted, an absent name comes
    // back as VALUE_UNSET, and an accessor comes back as the pair with its bits instead of being
    // called. The reference in the result is only lent, so callers do not release it.
    RValue Own(ZVObjectBase* o, const char* name)
    {
        RValue v;
        JS_CallGetOwnProperty(o, &v, name);
        return v;
    }
    // Each call makes a new function object around the same native routine. Two results are
    // therefore different functions when accessor halves are compared.
    ZVObjectBase* Recording() { return JS_NewBuiltinFunction(Recorder, 0); }
    // An accessor value with the given halves (null: empty), and bits.
    RValue Accessor(ZVObjectBase* getter, ZVObjectBase* setter, uint32_t bits)
    {
        // The pair starts with both slots unset, and a half that is not given stays that way. Slot
        // 0 is the getter and slot 1 the setter, the same numbering JS_AccessorHalf takes.
        ZVObjectBase* pair = JS_AllocAccessorPair();
        // A half is stored under its own kind, VALUE_ACCESSOR, with the function in ptr, not as an
        // ordinary object value.
        auto half = [](ZVObjectBase* f) {
            RValue v;
            v.ptr = f;
            v.flags = 0;
            v.kind = VALUE_ACCESSOR;
            return v;
        };
        if (getter != nullptr) pair->m_slots[0] = half(getter);
        if (setter != nullptr) pair->m_slots[1] = half(setter);
        // The attribute bits belong to the value that refers to the pair, not to the pair, so the
        // same functions can appear in properties with different bits.
        RValue v = ObjectValueOf(pair);
        v.flags = bits;
        return v;
    }
};

// --- define --------------------------------------------------------------------

TEST_F(JSObjectModel, DefineOwnPropertyTable)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char* what;
        bool present;
        RValue current;
        bool extensible;
        // Attributes are plain bits, so one left out of a descriptor cannot be told from one set
        // to false. Example: a current value of 5 with E, defined with 5 and bits 0, gives result
        // 1 and loses E. A missing value likewise arrives as undefined and replaces the 5 in the
        // "only enumerable" row.
        RValue descriptor;
        bool throwFlag;
        // 1 when the definition was accepted, 0 when it was refused, and 2 when it was refused
        // with throwFlag set. In the refused rows the property must come out exactly as it went
        // in.
        int32_t result;
        uint32_t kindAfter;  // VALUE_UNSET: no property afterwards
        double valueAfter;
        uint32_t bitsAfter;
    } cases[] = {
        {"new property", false, {}, true, Num(5, 7), false, 1, VALUE_REAL, 5, 7},
        {"new property on a non-extensible object", false, {}, false, Num(5, 7), false, 0, VALUE_UNSET, 0, 0},
        {"the same with throw", false, {}, false, Num(5, 7), true, 2, VALUE_UNSET, 0, 0},
        {"own undefined counts as absent: non-extensible rejects", true, Undef(7), false, Num(5, 7), false, 0,
         VALUE_UNDEFINED, 0, 7},
        {"own undefined counts as absent: even a fixed one is replaced", true, Undef(0), true, Num(3, E), false, 1,
         VALUE_REAL, 3, E},
        {"only enumerable over a configurable property", true, Num(5, 7), true, Undef(E), false, 1, VALUE_UNDEFINED, 0,
         E},
        {"fixed, read-only, same value and bits", true, Num(5, 0), true, Num(5, 0), false, 1, VALUE_REAL, 5, 0},
        {"fixed, read-only, made writable", true, Num(5, 0), true, Num(5, W), false, 0, VALUE_REAL, 5, 0},
        {"the same with throw", true, Num(5, 0), true, Num(5, W), true, 2, VALUE_REAL, 5, 0},
        {"fixed, read-only, another value", true, Num(5, 0), true, Num(6, 0), false, 0, VALUE_REAL, 5, 0},
        {"fixed, read-only: -0 is +0", true, Num(0, 0), true, Num(-0.0, 0), false, 1, VALUE_REAL, 0, 0},
        {"fixed, read-only: NaN is never NaN", true, Num(nan, 0), true, Num(nan, 0), false, 0, VALUE_REAL, nan, 0},
        {"fixed made configurable", true, Num(5, W), true, Num(5, W | C), false, 0, VALUE_REAL, 5, W},
        {"fixed, not enumerable, made enumerable", true, Num(5, W), true, Num(5, W | E), false, 0, VALUE_REAL, 5, W},
        {"fixed and enumerable: an absent enumerable is false", true, Num(5, E), true, Num(5, 0), false, 1, VALUE_REAL,
         5, 0},
        {"fixed but writable takes a value", true, Num(5, W), true, Num(9, W), false, 1, VALUE_REAL, 9, W},
        {"fixed, writable made read-only", true, Num(5, W | E), true, Num(5, E), false, 1, VALUE_REAL, 5, E},
        {"a descriptor without fields changes nothing", true, Num(5, 7), true, RValue_Unset(), false, 1, VALUE_REAL, 5,
         7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ZVObjectBase* o = NewObject();
        if (c.present) Set(o, "p", c.current);
        // Cleared only after the current property is in place, so the row starts with a closed
        // object that already has it.
        if (!c.extensible) o->m_flags &= ~OBJECT_FLAG_EXTENSIBLE;
        // A copy, because the call takes a pointer to a descriptor that is not const while the row
        // is.
        RValue d = c.descriptor;
        EXPECT_EQ(JS_CallDefineOwnProperty(o, "p", &d, c.throwFlag), c.result);
        const RValue after = Own(o, "p");
        // An ASSERT, since the value and bits below mean nothing once the kind is wrong. It leaves
        // the whole test, so later rows are not run after such a failure.
        ASSERT_EQ(RValue_Kind(&after), c.kindAfter);
        if (c.kindAfter == VALUE_UNSET) continue;
        if (c.kindAfter == VALUE_REAL) {
            // NaN compares unequal to itself, so EXPECT_EQ would fail even on the right outcome.
            if (std::isnan(c.valueAfter)) EXPECT_TRUE(std::isnan(after.val));
            else EXPECT_EQ(after.val, c.valueAfter);
        }
        // Also reached by the rows that end in undefined; for them the number is not compared, but
        // the bits still are.
        EXPECT_EQ(after.flags, c.bitsAfter);
    }
}

TEST_F(JSObjectModel, DefineBetweenDataAndAccessorProperties)
{
    // Both run the same native routine but are separate objects. The rows with differing getters
    // rely on functions being compared by object identity.
    ZVObjectBase* f = Recording();
    ZVObjectBase* g = Recording();
    struct Case {
        const char* what;
        RValue current;
        RValue descriptor;
        int32_t result;
        bool accessorAfter;
        ZVObjectBase* getterAfter;
        // When a property changes shape, E and C are combined by "and". Data with E, C and W
        // defined as an accessor with C keeps C alone. An accessor with E and C defined as data
        // with E and W keeps E, loses C and takes W from the descriptor, giving E and W.
        uint32_t bitsAfter;
    } cases[] = {
        // Enumerable and configurable are each kept only when both say so.
        {"data to accessor", Num(1, E | C | W), Accessor(f, nullptr, C), 1, true, f, C},
        {"accessor to data", Accessor(f, nullptr, E | C), Num(2, E | W), 1, false, nullptr, E | W},
        {"data to accessor on a fixed property", Num(1, W), Accessor(f, nullptr, 0), 0, false, nullptr, W},
        // Two accessors: the new pair and its bits replace the old whole,
        // unless the property is fixed and the functions differ.
        {"accessor to another accessor", Accessor(f, nullptr, E | C), Accessor(g, f, 0), 1, true, g, 0},
        {"fixed accessor, other getter", Accessor(f, nullptr, E), Accessor(g, nullptr, E), 0, true, f, E},
        {"fixed accessor, same functions in a new pair", Accessor(f, g, E), Accessor(f, g, 0), 1, true, f, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ZVObjectBase* o = NewObject();
        Set(o, "p", c.current);
        RValue d = c.descriptor;
        EXPECT_EQ(JS_CallDefineOwnProperty(o, "p", &d, false), c.result);
        const RValue after = Own(o, "p");
        EXPECT_EQ(JS_IsAccessorValue(&after), c.accessorAfter);
        // The getter is looked at only where an accessor is expected; in the data rows getterAfter
        // is just a filler.
        if (c.accessorAfter) {
            EXPECT_EQ(JS_AccessorHalf(&after, 0), c.getterAfter);
        }
        EXPECT_EQ(after.flags, c.bitsAfter);
    }
}

TEST_F(JSObjectModel, SameValue)
{
    // Two strings are created separately from the same text, so the row that calls them the same
    // can pass only if the text is compared and not the record's address.
    RValue ab1 = RValue_Undefined(), ab2 = RValue_Undefined(), abc = RValue_Undefined();
    ZVCreateString(&ab1, "ab");
    ZVCreateString(&ab2, "ab");
    ZVCreateString(&abc, "abc");
    RValue null = RValue_Undefined();
    null.kind = VALUE_NULL;
    ZVObjectBase* o = NewObject();
    const struct {
        const char* what;
        RValue a, b;
        // Not the language's === operator: a real 2 and an int32 2 differ here because their kinds
        // differ, and two equal bools are reported as different.
        bool same;
    } cases[] = {
        {"+0 and -0", RValue_Real(0.0), RValue_Real(-0.0), true},
        {"NaN", RValue_Real(NAN), RValue_Real(NAN), false},
        {"a number and an int32 of the same value", RValue_Real(2), RValue_Int32(2), false},
        {"int32", RValue_Int32(2), RValue_Int32(2), true},
        {"int64", RValue_Int64(-3), RValue_Int64(-3), true},
        {"texts of two records", ab1, ab2, true},
        {"other texts", ab1, abc, false},
        {"undefined", RValue_Undefined(), RValue_Undefined(), true},
        {"null", null, null, true},
        {"bools never", RValue_Bool(true), RValue_Bool(true), false},
        {"one object", ObjectValueOf(o), ObjectValueOf(o), true},
        {"two objects", ObjectValueOf(o), ObjectValueOf(NewObject()), false},
    };
    for (const auto& c : cases) EXPECT_EQ(JS_SameValue(&c.a, &c.b), c.same) << c.what;
    RValue_Release(&ab1);
    RValue_Release(&ab2);
    RValue_Release(&abc);
}

// --- get and put -----------------------------------------------------------------

TEST_F(JSObjectModel, GetCallsGettersAndReadsAbsentNamesAsUnset)
{
    // The chain is o, then proto, with nothing above it. Two of the names live only on proto and
    // "empty" only on o, so the reads cover an inherited value, an inherited getter and an own
    // accessor that has just a setter.
    ZVObjectBase* proto = NewObject();
    ZVObjectBase* o = NewObject();
    o->m_prototype = proto;
    Set(proto, "inherited", Num(3, 7));
    Set(proto, "computed", Accessor(Recording(), nullptr, 7));
    Set(o, "empty", Accessor(nullptr, Recording(), 7));

    RValue v;
    JS_Get(o, &v, "inherited");
    EXPECT_EQ(v.val, 3);
    JS_Get(o, &v, "computed");
    EXPECT_EQ(v.val, 42);
    // Must hold before the entry is indexed. It also shows that reading the plain inherited value
    // before it made no call.
    ASSERT_EQ(g_calls.size(), 1u);
    EXPECT_EQ(g_calls[0].self, o) << "the getter runs with the object the read started from";
    JS_Get(o, &v, "empty");
    EXPECT_EQ(RValue_Kind(&v), VALUE_UNDEFINED) << "an accessor without getter reads undefined";
    JS_Get(o, &v, "nowhere");
    EXPECT_EQ(RValue_Kind(&v), VALUE_UNSET);
    // JS_GetProperty reports through its return value whether something was found: for a missing
    // name that is VALUE_UNSET, the same kind JS_Get leaves in its output.
    EXPECT_EQ(JS_GetProperty(o, &v, "nowhere"), VALUE_UNSET);
    EXPECT_TRUE(JS_HasProperty(o, "inherited"));
    EXPECT_FALSE(JS_HasProperty(o, "nowhere"));

    // JS_Get hands out its own reference; the hooks only lend theirs.
    RValue text = RValue_Undefined();
    ZVCreateString(&text, "shared");
    Set(o, "s", text);
    JS_Get(o, &v, "s");
    // Three holders: the local text, the property cell written by Set, and v, which JS_Get filled
    // with a reference of its own.
    EXPECT_EQ(text.pRefString->m_refCount, 3);
    RValue_Release(&v);
    // The count was 2 after v was released and stays 2 here, since this call only lends the cell's
    // string. Releasing v after it would take away a reference that belongs to the property.
    JS_GetProperty(o, &v, "s");
    EXPECT_EQ(text.pRefString->m_refCount, 2);
    RValue_Release(&text);
}

TEST_F(JSObjectModel, CanPutAndPutTable)
{
    // One setter object serves several rows. That is fine because its calls are told apart by the
    // log, which is emptied at the start of each row.
    ZVObjectBase* setter = Recording();
    struct Case {
        const char* what;
        RValue own;           // unset: none
        RValue inherited;     // unset: none on the prototype
        bool extensible;
        // The answer of JS_CanPut, kept apart from putResult because the two can differ: for
        // inherited writable data on a closed object the question is answered true, yet the put
        // returns 0 as no own property can be added.
        bool canPut;
        int32_t putResult;
        int setterCalls;
        double valueAfter;    // own value afterwards (NaN: none)
    } cases[] = {
        {"nothing anywhere", RValue_Unset(), RValue_Unset(), true, true, 1, 0, 7},
        {"nothing anywhere, not extensible", RValue_Unset(), RValue_Unset(), false, false, 0, 0, NAN},
        {"own writable", Num(1, W), RValue_Unset(), false, true, 1, 0, 7},
        {"own read-only", Num(1, E), RValue_Unset(), true, false, 0, 0, 1},
        {"own read-only holding undefined", Undef(0), RValue_Unset(), true, true, 1, 0, 7},
        {"own accessor without setter", Accessor(Recording(), nullptr, 7), RValue_Unset(), true, false, 0, 0, NAN},
        {"inherited setter", RValue_Unset(), Accessor(nullptr, setter, 7), true, true, 1, 1, NAN},
        {"inherited setter, not extensible", RValue_Unset(), Accessor(nullptr, setter, 7), false, false, 0, 0, NAN},
        {"inherited read-only data", RValue_Unset(), Num(1, 0), true, false, 0, 0, NAN},
        {"inherited read-only data, not extensible", RValue_Unset(), Num(1, 0), false, false, 0, 0, NAN},
        // Put asks only the inherited writable bit, define then refuses.
        {"inherited writable data, not extensible", RValue_Unset(), Num(1, W), false, true, 0, 0, NAN},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        g_calls.clear();
        ZVObjectBase* proto = NewObject();
        ZVObjectBase* o = NewObject();
        o->m_prototype = proto;
        if (RValue_Kind(&c.own) != VALUE_UNSET) Set(o, "p", c.own);
        if (RValue_Kind(&c.inherited) != VALUE_UNSET) Set(proto, "p", c.inherited);
        if (!c.extensible) o->m_flags &= ~OBJECT_FLAG_EXTENSIBLE;
        EXPECT_EQ(JS_CanPut(o, "p"), c.canPut);
        // Asks the same question by slot id instead of by name alone. Both ways in must agree on
        // every row, including those where the object has no such property of its own.
        EXPECT_EQ(JS_CanPutSlot(o, Variable_FindOrAddSlot(o, "p"), "p"), c.canPut) << "by slot";
        const RValue seven = RValue_Real(7);
        EXPECT_EQ(JS_Put(o, &seven, "p", false), c.putResult);
        // Checked for rows with no expected call too, so a setter that runs although the put is
        // refused shows up here, as in the row with the inherited setter on a non-extensible
        // object.
        ASSERT_EQ(g_calls.size(), static_cast<size_t>(c.setterCalls));
        if (c.setterCalls > 0) {
            EXPECT_EQ(g_calls[0].self, o) << "an inherited setter runs with the object written";
            EXPECT_EQ(g_calls[0].argc, 1);
            EXPECT_EQ(g_calls[0].argument, 7);
        }
        const RValue after = Own(o, "p");
        // These rows only require that no plain 7 landed on the object itself. The row with an own
        // accessor still has its property afterwards, so testing for absence would be too strict.
        if (std::isnan(c.valueAfter)) {
            EXPECT_NE(RValue_Kind(&after) == VALUE_REAL && after.val == 7, true);
        } else {
            ASSERT_EQ(RValue_Kind(&after), VALUE_REAL);
            EXPECT_EQ(after.val, c.valueAfter);
        }
    }
}

TEST_F(JSObjectModel, PutKeepsTheBitsOfAnOwnPropertyAndGivesNewOnesAllThree)
{
    // The two ways a put can store data: "kept" exists with W alone and must not gain E or C,
    // while "fresh" is created by the put and gets the default attributes.
    ZVObjectBase* o = NewObject();
    Set(o, "kept", Num(1, W));
    const RValue two = RValue_Real(2);
    EXPECT_EQ(JS_Put(o, &two, "kept", false), 1);
    EXPECT_EQ(JS_Put(o, &two, "fresh", false), 1);
    EXPECT_EQ(Own(o, "kept").flags, W);
    EXPECT_EQ(Own(o, "fresh").flags, E | C | W);
}

// --- descriptors ------------------------------------------------------------------

TEST_F(JSObjectModel, ToPropertyDescriptorTable)
{
    ZVObjectBase* f = Recording();
    RValue text = RValue_Undefined();
    ZVCreateString(&text, "x");
    struct Field {
        const char* name;
        RValue value;
    };
    struct Case {
        const char* what;
        std::vector<Field> fields;
        // 0 when the object was turned into a descriptor, 1 when it was rejected. Rejected are a
        // get that is not callable and a mix of value or writable with get or set; in "writable
        // with set" the mere presence of writable is enough, though it is false.
        int32_t result;
        // The kind tells the shape of the descriptor: a pair object for get or set, otherwise the
        // kind of the value field. With attributes only, the value is undefined and the bits carry
        // the rest.
        uint32_t kind;
        // Attributes are taken by truth value, not only from bools: the number 1 and the text "x"
        // set their bits, while 0 and undefined leave them clear.
        uint32_t bits;
    } cases[] = {
        {"value and writable", {{"value", Num(5, 7)}, {"writable", RValue_Bool(true)}}, 0, VALUE_REAL, W},
        {"only attributes", {{"enumerable", Num(1)}, {"configurable", text}}, 0, VALUE_UNDEFINED, E | C},
        {"false attributes", {{"enumerable", Num(0)}, {"configurable", RValue_Undefined()}}, 0, VALUE_UNDEFINED, 0},
        {"a getter", {{"get", ObjectValueOf(f)}, {"enumerable", RValue_Bool(true)}}, 0, VALUE_OBJECT, E},
        {"an undefined getter and a setter", {{"get", RValue_Undefined()}, {"set", ObjectValueOf(f)}}, 0, VALUE_OBJECT,
         0},
        {"get holding a number", {{"get", Num(3)}}, 1, 0, 0},
        {"get holding a plain object", {{"get", ObjectValueOf(NewObject())}}, 1, 0, 0},
        {"value with get", {{"value", Num(1)}, {"get", ObjectValueOf(f)}}, 1, 0, 0},
        {"writable with set", {{"writable", RValue_Bool(false)}, {"set", ObjectValueOf(f)}}, 1, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ZVObjectBase* o = NewObject();
        // Fields such as Num(1) are stored without any attribute bits, so the conversion has to
        // find them even though they are not enumerable.
        for (const Field& field : c.fields) Set(o, field.name, field.value);
        RValue d;
        const RValue object = ObjectValueOf(o);
        EXPECT_EQ(JS_ToPropertyDescriptor(&d, &object), c.result);
        // After a rejection the output is not looked at; only the return value counts.
        if (c.result != 0) continue;
        EXPECT_EQ(RValue_Kind(&d), c.kind);
        EXPECT_EQ(d.flags, c.bits);
        if (c.kind == VALUE_OBJECT) {
            EXPECT_TRUE(JS_IsAccessorValue(&d));
        }
    }
    RValue number = RValue_Real(1);
    RValue d;
    EXPECT_EQ(JS_ToPropertyDescriptor(&d, &number), 1) << "a number is no descriptor object";
    RValue_Release(&text);
}

TEST_F(JSObjectModel, ADescriptorFieldReadsWithoutCallingGetters)
{
    ZVObjectBase* proto = NewObject();
    // The field sits on the prototype, so the conversion must follow the chain to find it, yet it
    // must take the cell as it stands instead of running the getter.
    Set(proto, "value", Accessor(Recording(), nullptr, 7));
    ZVObjectBase* o = NewObject();
    o->m_prototype = proto;
    RValue d;
    const RValue object = ObjectValueOf(o);
    EXPECT_EQ(JS_ToPropertyDescriptor(&d, &object), 0);
    // Had the getter run, the log would hold a call and d would be the number 42.
    EXPECT_TRUE(g_calls.empty());
    EXPECT_TRUE(JS_IsAccessorValue(&d)) << "the inherited field's value is the accessor itself";
}

using JSObjectModelDeathTest = JSObjectModel;

TEST_F(JSObjectModelDeathTest, AGetterFieldHoldingARunnerArrayIsFatal)
{
    // The statement runs in a child process, which must end with exit code 1 and write the given
    // message to its error output; the test process goes on. A field holding an array is thus a
    // different case from one holding a number, which is merely rejected with 1.
    EXPECT_EXIT(
        {
            ZVObjectBase* o = NewObject();
            RValue array;
            array.kind = VALUE_ARRAY;
            array.flags = 0;
            array.pArray = nullptr;
            Set(o, "get", array);
            RValue d;
            const RValue object = ObjectValueOf(o);
            JS_ToPropertyDescriptor(&d, &object);
        },
        testing::ExitedWithCode(1), "unhandled type for JS_IsCallable 2");
}

TEST_F(JSObjectModel, FromPropertyDescriptorGivesTheFourFieldsOfEachShape)
{
    ZVObjectBase* f = Recording();
    auto field = [&](const RValue& d, const char* name) { return Own(d.pObj, name); };
    RValue d;
    // Described as 5 with E and W but without C, so the three bools below must read true, true and
    // false in the order of the table.
    const RValue data = Num(5, E | W);
    JS_FromPropertyDescriptor(&d, &data);
    ASSERT_EQ(RValue_Kind(&d), VALUE_OBJECT);
    EXPECT_STREQ(d.pObj->m_className, "Object");
    EXPECT_EQ(field(d, "value").val, 5);
    // The fields of the result are ordinary properties with all three bits. They do not take over
    // the bits of the property described, which lacks C here.
    EXPECT_EQ(field(d, "value").flags, E | C | W);
    const struct {
        const char* name;
        bool value;
    } dataBools[] = {{"writable", true}, {"enumerable", true}, {"configurable", false}};
    for (const auto& b : dataBools) {
        const RValue v = field(d, b.name);
        EXPECT_EQ(RValue_Kind(&v), VALUE_BOOL) << b.name;
        EXPECT_EQ(v.val != 0, b.value) << b.name;
    }
    // Each shape has only its own fields: a data property yields no get, and the accessor below
    // yields no value. Absence is checked as unset, not as undefined.
    EXPECT_EQ(KindOf(field(d, "get")), VALUE_UNSET);

    const RValue accessor = Accessor(f, nullptr, C);
    JS_FromPropertyDescriptor(&d, &accessor);
    const RValue get = field(d, "get");
    // The missing setter is unset inside the pair, but the descriptor object shows it as a present
    // field holding undefined.
    const RValue set = field(d, "set");
    EXPECT_EQ(RValue_Kind(&get), VALUE_OBJECT);
    EXPECT_EQ(get.pObj, f);
    EXPECT_EQ(RValue_Kind(&set), VALUE_UNDEFINED) << "an empty half";
    EXPECT_EQ(field(d, "enumerable").val, 0);
    EXPECT_EQ(field(d, "configurable").val, 1);
    EXPECT_EQ(KindOf(field(d, "value")), VALUE_UNSET);

    // Both ways of saying that there is no property give undefined instead of an object with empty
    // fields.
    for (RValue absent : {RValue_Undefined(), RValue_Unset()}) {
        JS_FromPropertyDescriptor(&d, &absent);
        EXPECT_EQ(RValue_Kind(&d), VALUE_UNDEFINED);
    }
}

// --- delete ------------------------------------------------------------------------

TEST_F(JSObjectModel, DeleteTable)
{
    struct Case {
        const char* what;
        RValue current;  // unset: none
        // Deleting a name that is not there also counts as success; only a property without C is
        // refused. E and W have no influence, as the fixed row carries both.
        bool result;
        bool goneAfter;
    } cases[] = {
        {"configurable", Num(1, C), true, true},
        {"fixed", Num(1, E | W), false, false},
        {"absent", RValue_Unset(), true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ZVObjectBase* o = NewObject();
        if (RValue_Kind(&c.current) != VALUE_UNSET) Set(o, "p", c.current);
        RValue out;
        // The last argument is the strict flag: with false a refusal is only reported in the
        // result, with true it raises an error as well.
        JS_CallDeleteProperty(o, &out, "p", false);
        ASSERT_EQ(RValue_Kind(&out), VALUE_BOOL);
        EXPECT_EQ(out.val != 0, c.result);
        EXPECT_EQ(KindOf(Own(o, "p")) == VALUE_UNSET, c.goneAfter);
    }
}

TEST_F(JSObjectModel, StrictDeleteOfAFixedPropertyRaisesTypeError)
{
    // A game started by a game change ends on the error instead of the
    // process: the report stays readable here.
    GameChangedFlag = true;
    HeadlessFlag = true;
    ZVObjectBase* o = NewObject();
    Set(o, "p", Num(1, 0));
    RValue out;
    JS_CallDeleteProperty(o, &out, "p", true);
    // The output is still written when the error is raised, and it reads as false.
    EXPECT_EQ(out.val, 0);
    // ErrorLast is dereferenced next, so a missing error has to end the test here.
    ASSERT_NE(ErrorLast, nullptr);
    EXPECT_NE(std::string(ErrorLast->Text())
                  .find("TypeError: Trying to delete a non-configurable variable in a strict mode script."),
              std::string::npos)
        << ErrorLast->Text();
    // The refused delete must leave the property with its value.
    EXPECT_EQ(Own(o, "p").val, 1);
}

TEST_F(JSObjectModel, DeletingAnArrayIndexLeavesTheLength)
{
    ZVObjectBase* array = NewObject();
    // Together with the element store put into slot 1 below, the class name makes this plain
    // object stand for an Array.
    array->m_className = "Array";
    ZVObjectBase* store = ZVObjectBase::Allocate(2, VALUE_UNSET, true);
    RValue text = RValue_Undefined();
    ZVCreateString(&text, "element");
    // Each copy takes its own reference, so the text has three holders before the deletes: the
    // local value and the two elements.
    RValue_Copy(&store->m_slots[0], &text);
    RValue_Copy(&store->m_slots[1], &text);
    *array->GetVarSlot(1) = ObjectValueOf(store);
    // With two elements, index 3 lies past the end and nothing is deleted. The twenty-digit name
    // is larger than a 64-bit integer can hold; it must be refused and not wrap round to some
    // index that exists.
    const struct {
        const char* name;
        bool result;
    } cases[] = {{"3", false}, {"1", true}, {"99999999999999999999", false}};
    for (const auto& c : cases) {
        RValue out;
        JS_CallDeleteProperty(array, &out, c.name, false);
        EXPECT_EQ(out.val != 0, c.result) << c.name;
    }
    EXPECT_EQ(store->m_slotCount, 2);
    // The deleted element stays as a cell holding undefined. It is not unset and the later
    // elements do not move, which is why the length is still 2.
    EXPECT_EQ(RValue_Kind(&store->m_slots[1]), VALUE_UNDEFINED);
    EXPECT_EQ(text.pRefString->m_refCount, 2) << "the deleted element let its text go";
    RValue_Release(&text);
}

// --- enumeration --------------------------------------------------------------------

std::vector<std::string> Names(ZVObjectBase* o, uint32_t filter, bool walk)
{
    std::vector<std::string> names;
    // A filter of 0 lets every attribute combination through, otherwise the name's property must
    // have the given bit; walk says whether the prototypes are visited too.
    CPropertyIterator it(o, filter, walk);
    // One value is reused for all steps. Its text is copied into a std::string before the next
    // step overwrites it, and the release after the loop also covers a walk that gave no name.
    RValue name = RValue_Undefined();
    while (it.Next(&name)) names.emplace_back(name.pRefString->Text());
    RValue_Release(&name);
    return names;
}

TEST_F(JSObjectModel, EnumerationNamesSlotsInTableOrderThenElements)
{
    ZVObjectBase* o = NewObject();
    for (const char* n : {"zeta", "alpha", "mid", "[[BoundArgs]]", "[[PrimitiveValue]]", "[["}) Set(o, n, Num(1, 7));
    Set(o, "hidden", Num(1, C | W));
    Set(o, "gone", Num(1, 7));
    RValue out;
    JS_CallDeleteProperty(o, &out, "gone", false);
    // The table's order: the order in which the map holds the slot ids.
    // Internal names and deleted properties are left out; "[[" alone is no
    // internal name (an internal name is longer than two characters).
    std::vector<std::string> expected;
    // The expected list is built from the object's own map, since the order of a hash map follows
    // the slot ids and not the order of the Set calls. The name lookup takes the slot id plus
    // 100000, as in the other lookups here.
    o->m_slotMap->ForEach([&](int32_t slot, RValue* cell) {
        const std::string name = Variable_GetName(nullptr, -1, slot + 100000);
        const bool internal = name.size() > 2 && name.rfind("[[", 0) == 0;
        if (RValue_Kind(cell) != VALUE_UNSET && !internal && (cell->flags & E) != 0) expected.push_back(name);
    });
    // Guards the list just computed: "zeta", "alpha", "mid" and "[[" remain. Without it, a wrong
    // rule in the loop above could agree with the same mistake in the iterator.
    EXPECT_EQ(expected.size(), 4u);
    EXPECT_EQ(Names(o, E, false), expected);
    // The four names above and "hidden", which lacks E. Internal names and the deleted one stay
    // out even without a filter.
    EXPECT_EQ(Names(o, 0, false).size(), 5u) << "without a filter the non-enumerable one too";

    // An Array's elements follow its named properties; a hole is skipped.
    ZVObjectBase* store = ZVObjectBase::Allocate(3, VALUE_UNSET, true);
    // Cells 0 and 2 are filled and cell 1 stays unset, so the names must be "0" and "2": an index
    // keeps its number when a hole lies before it.
    store->m_slots[0] = Num(1, 7);
    store->m_slots[2] = Num(3, 7);
    *o->GetVarSlot(1) = ObjectValueOf(store);
    expected.push_back("0");
    expected.push_back("2");
    EXPECT_EQ(Names(o, E, false), expected);
}

TEST_F(JSObjectModel, OnlyAnElementStoreInSlotOneGivesIndexNames)
{
    // A plain object whose property of slot id 1 holds another object (not
    // an element store) names no indices.
    Variable_InitNameTables(0, 8);
    Variable_FindOrAddSlot(nullptr, "prototype");
    // Registered second after the tables were emptied, so "link" takes slot 1, where the fixture
    // otherwise has the name of the element store.
    Variable_FindOrAddSlot(nullptr, "link");
    ZVObjectBase* o = NewObject();
    ZVObjectBase* other = NewObject();
    // The linked object gets two properties so that it is not empty; if it were taken for an
    // element store, index names could turn up in the result.
    Set(other, "x", Num(1, 7));
    Set(other, "y", Num(1, 7));
    RValue link = ObjectValueOf(other);
    link.flags = 7;
    Set(o, "link", link);
    EXPECT_EQ(Names(o, E, false), std::vector<std::string>{"link"});
}

TEST_F(JSObjectModel, PrototypeWalkNamesEachNameOnce)
{
    // The chain is o, proto, grand. "both" is on o and proto, "inherited" on proto and grand, so a
    // name is repeated once at each step of the walk.
    ZVObjectBase* grand = NewObject();
    ZVObjectBase* proto = NewObject();
    ZVObjectBase* o = NewObject();
    proto->m_prototype = grand;
    o->m_prototype = proto;
    Set(o, "own", Num(1, 7));
    Set(o, "both", Num(1, 7));
    Set(proto, "both", Num(1, 7));  // the same value: still shadowed
    Set(proto, "inherited", Num(2, 7));
    // Has no E, so the filter drops it although nothing nearer hides it.
    Set(proto, "quiet", Num(2, C));
    Set(grand, "deep", Num(3, 7));
    Set(grand, "inherited", Num(4, 7));
    std::vector<std::string> names = Names(o, E, true);
    // The order within each object depends on its map, so only the set of names is compared.
    // Sorting keeps duplicates, and a name given twice would still make the vectors differ.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"both", "deep", "inherited", "own"}));
    EXPECT_EQ(Names(o, E, false).size(), 2u);
}

// The walk keeps its place in the table instead of counting from its start
// at every step; while the table stays the same it names what counting
// would, and after the table changed it counts again.
TEST_F(JSObjectModel, AWalkThatKeepsItsPlaceNamesWhatCountingWould)
{
    // Adds the same 64 names in the same order each time, so two objects made here hold their
    // slots alike and one can serve as the yardstick for the other.
    auto make = [&] {
        ZVObjectBase* o = NewObject();
        for (int i = 0; i < 64; ++i) Set(o, ("p" + std::to_string(i)).c_str(), Num(i, 7));
        return o;
    };
    ZVObjectBase* a = make();
    ZVObjectBase* b = make();
    // Counting from the start: the position-th occupied entry.
    auto nth = [](ZVObjectBase* o, int position) -> std::string {
        // ForEach has no early exit here, so the pass runs to the end and picks out the one entry
        // whose count equals position, starting from 0.
        int seen = 0;
        std::string found;
        o->m_slotMap->ForEach([&](int32_t slot, RValue*) {
            if (seen++ == position) found = Variable_GetName(nullptr, -1, slot + 100000);
        });
        return found;
    };
    // Neither filter nor prototype walk, so each occupied entry is one step and the iterator's
    // position matches the plain count in nth.
    CPropertyIterator it(a, 0, false);
    RValue name = RValue_Undefined();
    for (int position = 0; it.Next(&name); ++position) {
        EXPECT_EQ(std::string(name.pRefString->Text()), nth(b, position)) << position;
        // After the eleventh name, 40 more properties go into both tables while the walk is under
        // way. The entries may then lie elsewhere, and the step at position 11 must name what
        // counting in the changed table gives.
        if (position == 10) {
            // Both grow alike: their tables stay the same as each other.
            for (ZVObjectBase* o : {a, b})
                for (int i = 0; i < 40; ++i) Set(o, ("q" + std::to_string(i)).c_str(), Num(i, 7));
        }
    }
    RValue_Release(&name);
}

// --- objects and the support builtins ------------------------------------------------

// The interpreter's call and property sites remember objects they mark;
// such an object losing its cells or being freed moves the site epoch on,
// whichever way it goes, and an object given out again from the free list
// starts unmarked. Unmarked objects leave the epoch alone.
TEST_F(JSObjectModel, ObjectsASiteRemembersMoveTheSiteEpochWhenTheyGo)
{
    // Sets by hand the mark that a call or property site leaves on an object it remembers, so no
    // interpreter is needed.
    const auto marked = [](ZVObjectBase* o) {
        o->m_flags |= OBJECT_FLAG_SITE_CACHED;
        return o;
    };
    uint64_t epoch = g_ScriptObjectRuntime.siteEpoch;
    ZVObjectBase::Free(NewObject());
    ZVObjectBase::Free(JS_NewBuiltinFunction(Recorder, 0));
    EXPECT_EQ(g_ScriptObjectRuntime.siteEpoch, epoch);

    ZVObjectBase* plain = marked(NewObject());
    Set(plain, "x", Num(1));
    ZVObjectBase::Free(plain);
    // The expected value is raised together with the check, so each event must move the epoch by
    // exactly one; two steps for one object would fail as well.
    EXPECT_EQ(g_ScriptObjectRuntime.siteEpoch, ++epoch);
    // The free list hands the same object out again, unmarked.
    ZVObjectBase* again = NewObject();
    // The mark must not survive reuse. The free that follows shows the effect: the epoch stays
    // where it is.
    EXPECT_EQ(again->m_flags & OBJECT_FLAG_SITE_CACHED, 0u);
    ZVObjectBase::Free(again);
    EXPECT_EQ(g_ScriptObjectRuntime.siteEpoch, epoch);

    ZVObjectBase::Free(marked(JS_NewBuiltinFunction(Recorder, 0)));
    EXPECT_EQ(g_ScriptObjectRuntime.siteEpoch, ++epoch);
    ZVObjectBase* cells = marked(NewObject());
    Set(cells, "x", Num(1));
    // Losing the cells counts by itself, before the object is freed. The free after it must not
    // move the epoch a second time for the same object.
    cells->FreeSlots();
    EXPECT_EQ(g_ScriptObjectRuntime.siteEpoch, ++epoch);
    ZVObjectBase::Free(cells);
    EXPECT_EQ(g_ScriptObjectRuntime.siteEpoch, epoch);
    // A reset never takes the epoch back to a value a site may hold.
    g_ScriptObjectRuntime.Reset();
    // Only required to be larger, not larger by one: what matters is that no value from before the
    // reset comes back.
    EXPECT_GT(g_ScriptObjectRuntime.siteEpoch, epoch);
}

TEST_F(JSObjectModel, PlainObjectsAccessorPairsAndNativeHalves)
{
    RValue v;
    JS_NewPlainObject(&v);
    ZVObjectBase* o = v.pObj;
    EXPECT_STREQ(o->m_className, "Object");
    EXPECT_EQ(o->m_flags & OBJECT_FLAG_EXTENSIBLE, OBJECT_FLAG_EXTENSIBLE);
    // Plain objects carry the standard hook, whereas the accessor pair below has none and is only
    // ever looked into by slot.
    EXPECT_EQ(o->m_getOwnProperty, &JS_GetOwnProperty);
    EXPECT_EQ(o->m_prototype, nullptr) << "no Object.prototype yet";

    ZVObjectBase* pair = JS_AllocAccessorPair();
    EXPECT_EQ(pair->m_kind, OBJECT_KIND_ACCESSOR);
    EXPECT_EQ(pair->m_slotCount, 2);
    EXPECT_EQ(RValue_Kind(&pair->m_slots[0]), VALUE_UNSET);
    EXPECT_EQ(pair->m_className, nullptr);
    EXPECT_EQ(pair->m_getOwnProperty, nullptr);
    EXPECT_GE(pair->m_tableSlot, 0);

    // A built-in-variable routine behind each half of a native pair.
    static double stored = 0;
    // The variable is static so that the lambdas need no capture and can be passed as plain
    // function pointers. A static outlives the test body, hence the reset for a repeated run.
    stored = 0;
    // Adding the index makes it visible in the value read: any index other than 0 would turn the
    // stored 9 into another number.
    auto get = [](ZVObjectBase*, int32_t index, RValue* out) {
        *out = RValue_Real(stored + index);
        return true;
    };
    auto set = [](ZVObjectBase*, int32_t, RValue* value) {
        stored = value->val;
        return true;
    };
    Set(o, "native", ObjectValueOf(JS_NewNativeAccessor(get, set)));
    // Without a set routine the pair has no setter half, which is what makes the put on "readonly"
    // impossible at the end.
    Set(o, "readonly", ObjectValueOf(JS_NewNativeAccessor(get, nullptr)));
    const RValue half = Own(o, "native");
    ZVObjectBase* getter = JS_AccessorHalf(&half, 0);
    ASSERT_NE(getter, nullptr);
    // Native halves have no hooks: their slots are read as they are.
    EXPECT_EQ(getter->FindVar("length")->val, 0);
    // The length is the number of arguments each half takes: none for the getter, one for the
    // setter.
    EXPECT_EQ(JS_AccessorHalf(&half, 1)->FindVar("length")->val, 1);
    EXPECT_EQ(RValue_Kind(getter->FindVar("[[Call_Cpp_Builtin]]")), VALUE_PTR);
    EXPECT_EQ(getter->m_className, nullptr);
    const RValue nine = RValue_Real(9);
    EXPECT_EQ(JS_Put(o, &nine, "native", false), 1);
    EXPECT_EQ(stored, 9);
    JS_Get(o, &v, "native");
    EXPECT_EQ(v.val, 9) << "the getter is asked for index 0";
    EXPECT_FALSE(JS_CanPut(o, "readonly"));
}

TEST_F(JSObjectModel, SupportBuiltinsMakeLiteralsAndAccessorPairs)
{
    RValue text = RValue_Undefined();
    ZVCreateString(&text, "v");
    // Names and values alternate, with names at 0, 2 and 4. The fifth argument is a name with
    // nothing after it.
    RValue args[] = {RValue_Undefined(), RValue_Real(1), RValue_Undefined(), RValue_Undefined(), RValue_Undefined()};
    RValue_Copy(&args[3], &text);
    ZVCreateString(&args[0], "a");
    ZVCreateString(&args[2], "b");
    ZVCreateString(&args[4], "dangling");
    RValue result = RValue_Real(0);
    F_JS_NewObject(result, nullptr, nullptr, 5, args);
    ASSERT_EQ(RValue_Kind(&result), VALUE_OBJECT);
    EXPECT_EQ(Own(result.pObj, "a").val, 1);
    EXPECT_EQ(Own(result.pObj, "a").flags, E | C | W);
    EXPECT_STREQ(Own(result.pObj, "b").pRefString->Text(), "v");
    // The holders are the local text, args[3] and the member "b". The arguments are released only
    // after this check, as the count includes theirs.
    EXPECT_EQ(text.pRefString->m_refCount, 3) << "the member holds its own reference";
    EXPECT_EQ(KindOf(Own(result.pObj, "dangling")), VALUE_UNSET) << "a name without a value is ignored";
    for (RValue& a : args) RValue_Release(&a);

    // @@NewProperty@@ (setter, getter): an undefined or non-object half is
    // empty.
    ZVObjectBase* f = Recording();
    // The builtin takes the setter first, while the pair keeps the getter in slot 0, so the
    // function passed second must come out as half 0.
    RValue halves[] = {RValue_Undefined(), ObjectValueOf(f)};
    F_JS_NewProperty(result, nullptr, nullptr, 2, halves);
    ASSERT_TRUE(JS_IsAccessorValue(&result));
    EXPECT_EQ(JS_AccessorHalf(&result, 0), f);
    EXPECT_EQ(JS_AccessorHalf(&result, 1), nullptr);
    ZVObjectBase* o = NewObject();
    Set(o, "p", result);
    EXPECT_FALSE(JS_CanPut(o, "p")) << "no setter";
    // Numbers are no functions, so both halves stay empty and the result is still a pair, not an
    // error.
    RValue number[] = {RValue_Real(12345), RValue_Real(678)};
    F_JS_NewProperty(result, nullptr, nullptr, 2, number);
    EXPECT_EQ(JS_AccessorHalf(&result, 0), nullptr);
    EXPECT_EQ(JS_AccessorHalf(&result, 1), nullptr);
    RValue_Release(&text);
}

} // namespace

} // namespace js_object_test
