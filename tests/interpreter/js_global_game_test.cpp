// The global object, the ql object, the global functions, the scope and
// for-in support builtins, the test hooks and the resource object, as games
// see them: games made by the game-data builder with the object system on,
// played through the loader and the run loop.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "runner/foundation/builtin_registry.h"
#include "runner/builtins/script/js_builtins.h"
#include "runner/builtins/script/js_global.h"
#include "runner/interpreter/js_for_in.h"
#include "runner/interpreter/script_exception.h"
#include "runner/objects/instance_list.h"
#include "runner/run/startup.h"
#include "tests/support/registration_table.h"
#include "tests/support/script_values_game.h"

namespace js_global_game_test {

namespace {

using namespace script_values;

// Each test assembles code text from small expression builders, plays it as a one-instance game,
// then checks what the run left behind. Expression results are kept in the instance's variables
// r0, r1 and so on and read back by index through StoredNumber, StoredText or Stored. Other checks
// look straight at the live global object, the builtin table or the captured console. All of that
// is shared runner state, so a check holds only after the game has been played, and tests that
// describe their own game call FreshRunner first.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Gives null when there is no global object, when the name is missing and when the value is not an
// object, so one comparison with null checks presence and kind together. The pointer is borrowed
// from the global object's cell and is not released by the caller.
ZVObjectBase* GlobalObjectNamed(const char* name)
{
    const RValue* cell = g_pGlobal != nullptr ? g_pGlobal->FindVar(name) : nullptr;
    return cell != nullptr && RValue_Kind(cell) == VALUE_OBJECT ? cell->pObj : nullptr;
}

// A global function called with the global object as this.
std::string CallGlobal(const std::string& name, const std::vector<std::string>& args)
{
    // The function is fetched as a value by its free name and then called, so the call goes
    // through the function object that scripts see, not through a direct call.i of a builtin.
    return CallValue(Global("global"), Global(name), args);
}

// The number a stored value converts to (bools as 1 and 0).
double StoredAsNumber(size_t i)
{
    RValue value = Stored(i);
    const double d = REAL_RValue_Ex(&value);
    // The number is taken first, because converting a string needs its text to be alive still.
    RValue_Release(&value);
    return d;
}

TEST(JsGlobalGame, SupportBuiltinsAreRegisteredInTheirOrderAfterTheDeviceFamily)
{
    // Entries are groups of a name and two numbers, in registration order. Adding, removing or
    // moving a builtin means changing this text, the count 26 below and the distance of 25 at the
    // end of the test together.
    constexpr const char* kTable =
        "$PRINT 1 1 $FAIL 1 1 $ERROR 1 1 ERROR 1 1 testFailed 1 1 "
        "@@typeof@@ 1 1 @@new@@ 1 1 @@delete@@ 1 1 @@try_hook@@ 2 1 @@try_unhook@@ 0 1 "
        "@@throw@@ 1 1 @@finish_catch@@ 0 1 @@finish_finally@@ 0 1 @@script_ref@@ 0 1 @@instanceof@@ 2 1 "
        "@@This@@ 0 1 @@Null@@ 0 1 @@Other@@ 0 1 @@GlobalScope@@ 0 1 "
        "@@NewTESLArray@@ 0 1 @@NewArray@@ 0 1 @@NewObject@@ 0 1 @@NewProperty@@ 0 1 "
        "@@ForInIterator@@ 0 1 @@ForInIteratorGetNext@@ 0 1 @@ForInIteratorDelete@@ 0 1";
    // The table is emptied first so that it holds this family alone when it is compared with the
    // expected order.
    Code_Function_FreeAll();
    InitJSFunctions();
    ExpectRegisteredInOrder(kTable, 26);

    // In a game's registry they follow the device family's table (whose
    // last name is the last of the other platforms'), all 26 together.
    PlayValues({});
    int32_t first = -1;
    ASSERT_TRUE(Code_Function_Find("$PRINT", &first));
    // The next line reads the entry before $PRINT, so the family must not start at index 0.
    ASSERT_GT(first, 0);
    EXPECT_STREQ(Builtin_Table[first - 1].Name(), "switch_bnvib_get_sampling_rate");
    int32_t last = -1;
    ASSERT_TRUE(Code_Function_Find("@@ForInIteratorDelete@@", &last));
    // 26 consecutive entries put the last one 25 after the first; any other builtin registered in
    // between would widen the gap.
    EXPECT_EQ(last, first + 25);
}

TEST(JsGlobalGame, GlobalObjectQlObjectAndTheScopeChain)
{
    // Results are numbered by position here. The second expression pushes 30, then the ql object,
    // then -9, which makes the pop write to the object on the stack; only the read that follows
    // leaves a value, so result 1 is the room speed after the write.
    PlayValues({
        Prop("ql", "room_speed") + "call.i @@typeof@@, 1\n",
        // ql.room_speed = 30 writes the room speed through the accessor.
        Num(30) + Global("ql") + "push.i.e -9\npop.v.v stack.room_speed\n" + Prop("ql", "room_speed"),
        // A builtin reached as a free name through the scope chain, called.
        CallGlobal("string_length", {Str("four")}),
        CallValue(Global("ql"), Prop("ql", "string_upper"), {Str("ab")}),
    });
    EXPECT_EQ(StoredText(0), "number") << "read through the accessor's getter";
    double v;
    ASSERT_TRUE(StoredNumber(1, &v));
    EXPECT_EQ(v, 30);
    ASSERT_TRUE(StoredNumber(2, &v));
    EXPECT_EQ(v, 4);
    EXPECT_EQ(StoredText(3), "AB");

    ZVObjectBase* ql = GlobalObjectNamed("ql");
    ASSERT_NE(ql, nullptr);
    // The global object holds itself under the name "global", so global.global is the same object.
    EXPECT_EQ(GlobalObjectNamed("global"), g_pGlobal);
    // Bit 1 of the flags marks a property as enumerable. A value of 1 has that bit alone, while
    // the 6 checked further down for parseInt and its neighbours lacks it, which keeps those
    // functions out of a for-in.
    EXPECT_EQ(g_pGlobal->FindVar("global")->flags, 1u);
    EXPECT_EQ(g_pGlobal->FindVar("ql")->flags, 1u);
    // A free name is looked up in the global object and then in ql, where the chain ends. That is
    // how the bare string_length above is found although only ql owns it.
    EXPECT_EQ(g_pGlobal->m_scopeLink, ql);
    EXPECT_EQ(ql->m_scopeLink, nullptr);
    EXPECT_STREQ(ql->m_className, "Object");
    EXPECT_STREQ(g_pGlobal->m_className, "Object");
    EXPECT_EQ(ql->m_prototype, nullptr) << "ql is made before Object.prototype";

    // Every builtin, enumerable, with its registered count as its length.
    for (const char* name : {"show_debug_message", "string_length", "@@NewObject@@", "ds_map_create"}) {
        SCOPED_TRACE(name);
        const RValue function = Own(ql, name);
        EXPECT_EQ(function.flags, 1u);
        int32_t id = -1;
        ASSERT_TRUE(Code_Function_Find(name, &id));
        EXPECT_EQ(FunctionLength(function), Builtin_Table[id].argumentCount);
    }
    // Looks up some builtin registered with -1 as its argument count, instead of naming one, to
    // show that the -1 reaches the function's length unchanged.
    int32_t any = -1;
    for (int32_t i = 0; i < Builtin_Count && any < 0; ++i)
        if (Builtin_Table[i].argumentCount == -1) any = i;
    ASSERT_GE(any, 0);
    EXPECT_EQ(FunctionLength(Own(ql, Builtin_Table[any].Name())), -1);
    // The listed built-in variables are accessors; others are not there.
    const RValue roomSpeed = Own(ql, "room_speed");
    EXPECT_TRUE(JS_IsAccessorValue(&roomSpeed));
    EXPECT_EQ(roomSpeed.flags, 1u);
    const RValue x = Own(ql, "x");
    // Unset means that ql has no such property at all, which differs from a property whose value
    // is undefined.
    EXPECT_EQ(RValue_Kind(&x), VALUE_UNSET);

    // The global object's own values and functions.
    const RValue nan = Own(g_pGlobal, "NaN");
    EXPECT_TRUE(std::isnan(nan.val));
    EXPECT_EQ(nan.flags, 0u);
    EXPECT_EQ(Own(g_pGlobal, "Infinity").val, std::numeric_limits<double>::infinity());
    const RValue undefined = Own(g_pGlobal, "undefined");
    EXPECT_EQ(RValue_Kind(&undefined), VALUE_UNDEFINED);
    for (const char* name : {"isNaN", "isFinite", "parseInt", "parseFloat", "decodeURI", "decodeURIComponent",
                             "encodeURI", "encodeURIComponent"}) {
        SCOPED_TRACE(name);
        const RValue function = Own(g_pGlobal, name);
        EXPECT_EQ(function.flags, 6u);
        // The length is 0 even for parseInt, which does read a second argument.
        EXPECT_EQ(FunctionLength(function), 0);
    }
    // The standard classes stay beside the functions.
    for (const char* name : {"Object", "Array", "Math", "Date", "Number", "Boolean", "Function"})
        EXPECT_NE(GlobalObjectNamed(name), nullptr) << name;
}

// global.x and the standard names share the global object: writing a game
// global leaves Date, Array and the others as they were.
TEST(JsGlobalGame, GameGlobalsKeepTheStandardNames)
{
    FreshRunner();
    // Date.length is read after both globals are written, so a game global landing on the cell of
    // a standard class would show up in r0. The bare name x then finds the value written through
    // global.x.
    PlayDescribedGame(Game(Num(5) + "pop.v.v global.x\n" + Str("t") + "pop.v.v global.Datum\n" +
                           Prop("Date", "length") + "pop.v.v self.r0\n" + Global("x") + "pop.v.v self.r1\n"));
    double v;
    ASSERT_TRUE(StoredNumber(1, &v));
    EXPECT_EQ(v, 5);
    EXPECT_NE(GlobalObjectNamed("Date"), nullptr);
    EXPECT_NE(GlobalObjectNamed("Array"), nullptr);
    EXPECT_NE(GlobalObjectNamed("JSON"), nullptr);
    EXPECT_EQ(GlobalObjectNamed("global"), g_pGlobal);
    ASSERT_TRUE(StoredNumber(0, &v));
    EXPECT_EQ(v, 7) << "Date's length read after the globals were written";
}

TEST(JsGlobalGame, GlobalFunctions)
{
    // Pairs an expression with the number its result converts to; the isNaN and isFinite cases
    // expect 1 for true and 0 for false.
    struct Case {
        std::string code;
        double result;
    };
    // Leading blanks and trailing letters are skipped, so "  -42px" gives -42. A radix must lie in
    // 2 to 36: "z" in 36 is 35, "+17" in 8 is 1 * 8 + 7 = 15, and radix 1 or 37 gives NaN.
    // Integers wrap at 32 bits, so 4294967296, which is 2 to the 32nd, becomes 0. A number passed
    // to parseInt goes through its text, so 12.9 gives 12. A parseFloat too large for a double
    // gives NaN, not infinity.
    const Case cases[] = {
        {CallGlobal("parseInt", {Str("  -42px")}), -42},
        {CallGlobal("parseInt", {Str("0x1f")}), 31},
        {CallGlobal("parseInt", {Str("0x1f"), Num(16)}), 31},
        {CallGlobal("parseInt", {Str("z"), Num(36)}), 35},
        {CallGlobal("parseInt", {Str("Z"), Num(36)}), 35},
        {CallGlobal("parseInt", {Str("12"), Num(1)}), kNaN},
        {CallGlobal("parseInt", {Str("12"), Num(37)}), kNaN},
        {CallGlobal("parseInt", {Str("")}), kNaN},
        {CallGlobal("parseInt", {Str("4294967296")}), 0},
        {CallGlobal("parseInt", {Str("+17"), Num(8)}), 15},
        {CallGlobal("parseInt", {}), kNaN},
        {CallGlobal("parseInt", {Num(12.9)}), 12},
        {CallGlobal("parseFloat", {Str(" 3.5e2abc")}), 350},
        {CallGlobal("parseFloat", {Str("abc")}), kNaN},
        {CallGlobal("parseFloat", {Str("1e999")}), kNaN},
        {CallGlobal("parseFloat", {Str("\\t-0.25")}), -0.25},
        {CallGlobal("isNaN", {Undefined()}), 1},
        {CallGlobal("isNaN", {}), 1},
        {CallGlobal("isNaN", {Str("12")}), 0},
        {CallGlobal("isFinite", {Str("12")}), 1},
        {CallGlobal("isFinite", {Str("Infinity")}), 0},
        {CallGlobal("isFinite", {Num(kNaN)}), 0},
    };
    // Expressions are collected in table order, so result i belongs to case i.
    std::vector<std::string> expressions;
    for (const Case& c : cases) expressions.push_back(c.code);
    PlayValues(expressions);
    for (size_t i = 0; i < std::size(cases); ++i) {
        const double v = StoredAsNumber(i);
        // A plain == would fail each case that expects NaN, since NaN never equals itself.
        EXPECT_TRUE(SameNumber(v, cases[i].result)) << "case " << i << ": " << v;
    }
}

TEST(JsGlobalGame, GlobalFunctionErrors)
{
    // These functions exist on the global object, as an earlier test checks, yet calling one
    // throws, with or without an argument.
    ExpectError(CallGlobal("encodeURIComponent", {Str("a b")}), "ReferenceError", "unimplemented function");
    ExpectError(CallGlobal("decodeURI", {}), "ReferenceError", "unimplemented function");
    // An object whose conversions give no primitive cannot become a text.
    const std::string noText = "push.i.e 0\nconv.i.v\n" + Str("valueOf") + "push.i.e 0\nconv.i.v\n" + Str("toString") +
                               "call.i @@NewObject@@, 4\n";
    // The object built above holds the number 0 under both valueOf and toString. Neither can be
    // called, so the conversion to a string has nothing to try. Each value is pushed before its
    // name because arguments go on the stack last first.
    ExpectError(CallGlobal("parseInt", {noText}), "TypeError", "parseInt expects a string as the first argument");
    ExpectError(CallGlobal("parseFloat", {noText}), "TypeError", "parseFloat expects a string as the first argument");
}

TEST(JsGlobalGame, ScopeBuiltins)
{
    PlayValues({"call.i @@This@@, 0\n", "call.i @@Other@@, 0\n", "call.i @@GlobalScope@@, 0\n",
                "call.i @@Null@@, 0\n"});
    CInstance* instance = Room_FirstActive();
    ASSERT_NE(instance, nullptr);
    // In a create event with no second instance involved, @@Other@@ gives the same instance as
    // @@This@@; the third result is the global object.
    for (size_t i = 0; i < 3; ++i) {
        RValue v = Stored(i);
        ASSERT_EQ(RValue_Kind(&v), VALUE_OBJECT) << i;
        EXPECT_EQ(v.pObj, i < 2 ? static_cast<ZVObjectBase*>(instance) : g_pGlobal) << i;
    }
    RValue null = Stored(3);
    EXPECT_EQ(RValue_Kind(&null), VALUE_NULL);
}

// The texts carry a bare % and the sequences %s and %d, which would come out changed if a text
// were ever used as a format string.
TEST(JsGlobalGame, TestHooksPrintAndFailWithTheirTextAsItStands)
{
    FreshRunner();
    ConsoleCapture console;
    PlayDescribedGame(Game(Str("printed 100%") + "call.i $PRINT, 1\npopz.v\n" + Str("bad %s %d") +
                           "call.i $ERROR, 1\npopz.v\n" + Str("after") + "call.i show_debug_message, 1\npopz.v\n"));
    EXPECT_NE(console.GameText().find("printed 100%\n"), std::string::npos) << console.Text();
    EXPECT_NE(console.Text().find("bad %s %d"), std::string::npos) << console.Text();
    // $ERROR ends the code that called it, so the show_debug_message after it never runs.
    EXPECT_EQ(console.GameText().find("after"), std::string::npos);
}

// for (k in value) { names += k } as compiled code does it: the iterator
// stays in a variable of the instance between the calls.
std::string ForInNames(const std::string& value, const std::string& tag)
{
    // Compiled code skips the loop when the iterator is undefined.
    return value + "call.i @@ForInIterator@@, 1\npop.v.v self.it\n" + Str("") +
           "pop.v.v self.names\npush.v self.it\ncall.i @@typeof@@, 1\n" + Str("undefined") +
           "set.v.v eq\nbt done" + tag + "\n"
           "loop" + tag + ":\npush.v self.it\ncall.i @@ForInIteratorGetNext@@, 1\npop.v.v self.k\n"
           "push.v self.k\ncall.i @@typeof@@, 1\n" +
           Str("undefined") +
           "set.v.v eq\nbt done" + tag + "\n"
           "push.v self.names\npush.v self.k\nadd.v.v variant 1\npop.v.v self.names\nb loop" + tag + "\n"
           "done" + tag + ":\npush.v self.it\ncall.i @@ForInIteratorDelete@@, 1\npopz.v\npush.v self.names\n";
}

// Own names come first, then those of the prototype that the object does not hide. The object owns
// a and b and the prototype b and c, so the walk gives "abc"; without the check for hidden names b
// would come twice, as "abbc".
TEST(JsGlobalGame, ForInWalksEnumerableNamesThenThePrototypesUnshadowedOnes)
{
    // proto = { b: 1, c: 2 }; o = Object.create(proto) with a = 3, b = 4 of its own.
    const std::string proto = Num(1) + Str("b") + Num(2) + Str("c") + "call.i @@NewObject@@, 4\n";
    const std::string made = Method("Object", "create", {proto}) + "pop.v.v self.o\n" + Num(3) + "push.v self.o\n" +
                             "push.i.e -9\npop.v.v stack.a\n" + Num(4) + "push.v self.o\npush.i.e -9\npop.v.v stack.b\n";
    // The loops share one code entry, so each needs its own tag to keep its labels distinct. The
    // last expression reads the iterator variable as the loop over undefined left it.
    PlayValues({made + ForInNames("push.v self.o\n", "1"), ForInNames("call.i @@Null@@, 0\n", "2"),
                ForInNames(Undefined(), "3"), "push.v self.it\n"});
    EXPECT_EQ(StoredText(0), "abc");
    EXPECT_EQ(StoredText(1), "") << "no iteration over null";
    EXPECT_EQ(StoredText(2), "") << "no iteration over undefined";
    RValue it = Stored(3);
    EXPECT_EQ(RValue_Kind(&it), VALUE_UNDEFINED) << "the iterator of undefined is undefined";
    // Each loop reaches its delete call through the done label, even when it was skipped, so
    // deleting an undefined iterator must be accepted and nothing may stay alive afterwards.
    EXPECT_EQ(JS_ForIn_LiveCount(), 0u);
}

// A for-in over an object whose prototype chain is 100,000 objects long
// walks the prototypes one after another, not a level of the stack each.
TEST(JsGlobalGame, ForInWalksAPrototypeChainOfAnyLength)
{
    FreshRunner();
    ConsoleCapture console;
    // Only the two ends of the chain own a name: "last" on the nearest object and "first" on the
    // farthest. Printing both, nearest first, proves that the walk crossed all the empty objects
    // between them.
    PlayDescribedGame("header flags 32768\nobject o\nevent 0 0 create\nroom r0 speed 1000\ninstance 0 0 0\n"
                      "roomorder 0\ncode create js {\n"
                      "    var p = {first: 1};\n"
                      "    for (var i = 0; i < 100000; i++) p = Object.create(p);\n"
                      "    p.last = 2;\n"
                      "    var names = [];\n"
                      "    for (var k in p) names.push(k);\n"
                      "    show_debug_message(names.join(\",\"));\n"
                      "}\n");
    EXPECT_NE(console.GameText().find("last,first\n"), std::string::npos) << console.GameText();
}

TEST(JsGlobalGame, ForInMisuseIsFatal)
{
    for (const char* builtin : {"@@ForInIteratorGetNext@@", "@@ForInIteratorDelete@@"}) {
        SCOPED_TRACE(builtin);
        FreshRunner();
        ConsoleCapture console;
        // The number 3 stands where an iterator belongs. Unlike undefined, which the delete call
        // accepts, it stops the game, so "after" is never printed.
        PlayDescribedGame(Game(Num(3) + "call.i " + builtin + ", 1\npopz.v\n" + Str("after") +
                               "call.i show_debug_message, 1\npopz.v\n"));
        EXPECT_NE(console.Text().find("For-in loop stack inbalance - expecting the iterator to be on top of the stack "
                                      "at this point"),
                  std::string::npos)
            << console.Text();
        EXPECT_EQ(console.GameText().find("after"), std::string::npos);
    }
}

// A throw out of a for-in loop every frame: the handler's resumption frees
// the iterator the loop never deleted.
TEST(JsGlobalGame, AThrowOutOfForInFreesTheIterator)
{
    FreshRunner();
    // The loop body runs over { a: "1" }, reads the name "a" and throws it before any delete call.
    // Control goes to the caught label, where the thrown value is on the stack: the handler
    // unhooks, stores it in self.caught and finishes the catch. The unhook and the branch after
    // the throw are passed over.
    const std::string step =
        "push.i.e -1\nconv.i.v\npush.i @caught\nconv.i.v\ncall.i @@try_hook@@, 2\npopz.v\n" + Str("1") + Str("a") +
        "call.i @@NewObject@@, 2\ncall.i @@ForInIterator@@, 1\npop.v.v self.it\npush.v self.it\n"
        "call.i @@ForInIteratorGetNext@@, 1\ncall.i @@throw@@, 1\npopz.v\n"
        "call.i @@try_unhook@@, 0\npopz.v\nb out\n"
        "caught:\ncall.i @@try_unhook@@, 0\npopz.v\npop.v.v self.caught\ncall.i @@finish_catch@@, 0\npopz.v\nout:\n";
    const std::string description =
        "header flags 32768\nobject o\nevent 0 0 create\nevent 3 0 step\nroom r0 speed 1000\ninstance 0 0 0\n"
        "roomorder 0\ncode create\nexit.i\nend\ncode step\n" +
        step + "exit.i\nend\n";
    PlayDescribedGame(description);
    for (int frame = 0; frame < 5; ++frame) {
        Run_Frame();
        // Checked after every frame, so an iterator left behind shows at once in the frame that
        // lost it.
        EXPECT_EQ(JS_ForIn_LiveCount(), 0u) << "frame " << frame;
    }
    CInstance* instance = Room_FirstActive();
    ASSERT_NE(instance, nullptr);
    const RValue* caught = instance->FindVar("caught");
    ASSERT_NE(caught, nullptr);
    ASSERT_EQ(RValue_Kind(caught), VALUE_STRING);
    EXPECT_STREQ(caught->pRefString->Text(), "a") << "the name the loop read was thrown";
    // A handled exception must not stay pending after the event has ended.
    EXPECT_FALSE(g_ScriptException.pending);
}

TEST(JsGlobalGame, ResourceNamesMapToIndicesTheLaterTableWinning)
{
    FreshRunner();
    // A sprite and a room both named "shared": the room's index.
    PlayDescribedGame(
        "header flags 32768\nsprite shared size 4 4\nobject o\nevent 0 0 create\nobject p\nroom r0 speed 1000\n"
        "instance 0 0 0\nroom shared\nroomorder 0 1\ncode create\n" +
        Prop("resource", "shared") + "pop.v.v self.r0\n" + Prop("resource", "p") + "pop.v.v self.r1\n" +
        Prop("resource", "r0") + "pop.v.v self.r2\nexit.i\nend\n");
    // Indices count from 0 within each kind: o is object 0 and p object 1, r0 is room 0 and the
    // room "shared" is room 1. The sprite "shared" is also 0 in its own table, so a result of 0
    // here would mean that the earlier table had won.
    double v;
    ASSERT_TRUE(StoredNumber(0, &v));
    EXPECT_EQ(v, 1) << "room 1, not sprite 0";
    ASSERT_TRUE(StoredNumber(1, &v));
    EXPECT_EQ(v, 1);
    ASSERT_TRUE(StoredNumber(2, &v));
    EXPECT_EQ(v, 0);
    const RValue* resource = g_pGlobal->FindVar("resource");
    ASSERT_NE(resource, nullptr);
    EXPECT_EQ(resource->flags, 1u);
}

} // namespace

} // namespace js_global_game_test
