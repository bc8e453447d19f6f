// JSON.parse, JSON.stringify, json_encode of maps holding script objects,
// and the Arguments object of script functions, as games see them: games
// made by the game-data builder with the object system on, played through
// the loader and the run loop.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runner/objects/js_array.h"
#include "tests/support/script_values_game.h"

namespace js_json_arguments_game_test {

namespace {

using namespace script_values;

// A text with the assembler's escapes for quotes, backslashes and control
// bytes.
std::string Quoted(const std::string& text)
{
    std::string out;
    for (const unsigned char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02x", c);
            out += hex;
        } else {
            out += static_cast<char>(c);
        }
    }
    return Str(out);
}

std::string Parse(const std::string& value) { return Method("JSON", "parse", {value}); }
std::string Stringify(const std::string& value) { return Method("JSON", "stringify", {value}); }
std::string NewObject(const std::vector<std::string>& pairs)
{
    std::string code;
    for (auto it = pairs.rbegin(); it != pairs.rend(); ++it) code += *it;
    return code + "call.i @@NewObject@@, " + std::to_string(pairs.size()) + "\n";
}
std::string True() { return "push.b true\nconv.b.v\n"; }

// The own property of a stored object value.
RValue StoredOwn(size_t i, const char* name)
{
    RValue object = Stored(i);
    if (RValue_Kind(&object) != VALUE_OBJECT) return RValue_Unset();
    return Own(object.pObj, name);
}

TEST(JsJsonGame, ParseGivesScriptValues)
{
    PlayValues({Parse(Str("true")), Parse(Str("null")), Parse(Str("12")), Parse(Str("[1, 2]")),
                Parse(Quoted("{\"a\": {\"b\": []}, \"c\": \"x\", \"c\": \"y\"}")), Parse(Str(" -2.5e1 ")),
                Parse(Quoted("\"t\\u00e9\""))});
    double v;
    ASSERT_TRUE(StoredNumber(0, &v));
    EXPECT_EQ(v, 1);
    RValue null = Stored(1);
    EXPECT_EQ(RValue_Kind(&null), VALUE_UNDEFINED);
    ASSERT_TRUE(StoredNumber(2, &v));
    EXPECT_EQ(v, 12);

    RValue array = Stored(3);
    ASSERT_TRUE(JS_IsArrayValue(&array));
    ZVObjectBase* store = JS_Array_Store(array.pObj);
    ASSERT_NE(store, nullptr);
    ASSERT_EQ(store->m_slotCount, 2);
    EXPECT_EQ(store->m_slots[1].val, 2);
    EXPECT_EQ(store->m_slots[1].flags, 6u) << "elements of a parsed array are not enumerable";

    const RValue a = StoredOwn(4, "a");
    ASSERT_EQ(RValue_Kind(&a), VALUE_OBJECT);
    EXPECT_STREQ(a.pObj->m_className, "Object");
    EXPECT_EQ(a.flags, 7u);
    const RValue b = Own(a.pObj, "b");
    ASSERT_TRUE(JS_IsArrayValue(&b));
    EXPECT_EQ(JS_Array_Store(b.pObj)->m_slotCount, 0);
    const RValue c = StoredOwn(4, "c");
    ASSERT_EQ(RValue_Kind(&c), VALUE_STRING);
    EXPECT_STREQ(c.pRefString->Text(), "y") << "a later member of the same name replaces the earlier";

    ASSERT_TRUE(StoredNumber(5, &v));
    EXPECT_EQ(v, -25);
    EXPECT_EQ(StoredText(6), "t\xC3\xA9");
}

TEST(JsJsonGame, ParseErrors)
{
    ExpectError(Parse(Str("[1] x")), "SyntaxError", "JSON.parse - unexpected non-whitespace character at pos 4 of input");
    ExpectError(Parse(Str("[1 2]")), "SyntaxError", "JSON.parse - unexpected non-whitespace character at pos 3 of input");
    ExpectError(Parse(Str("[1, 2")), "SyntaxError", "JSON.parse - error parsing input data");
    ExpectError(Parse(Str("")), "SyntaxError", "JSON.parse - error parsing input data");
    // Arrays nested 100,000 deep: json-c's parser stops past its depth.
    ExpectError(Parse(Str(std::string(100000, '[') + std::string(100000, ']'))), "SyntaxError",
                "JSON.parse - unexpected non-whitespace character at pos 32 of input");
    // An object whose conversions give no primitive cannot become a text.
    const std::string noText = NewObject({Str("valueOf"), "push.i.e 0\nconv.i.v\n", Str("toString"), "push.i.e 0\nconv.i.v\n"});
    ExpectError(Parse(noText), "TypeError", "Could not convert JSON.parse argument to string before parsing");
}

// A parse that fails every frame frees its tokener every time (the
// sanitizer's leak check at exit would name it).
TEST(JsJsonGame, AParseFailingEveryFrameIsCaughtEachTime)
{
    FreshRunner();
    const std::string step = "push.i.e -1\nconv.i.v\npush.i @caught\nconv.i.v\ncall.i @@try_hook@@, 2\npopz.v\n" +
                             Parse(Str("[1, 2")) +
                             "popz.v\ncall.i @@try_unhook@@, 0\npopz.v\nb out\n"
                             "caught:\ncall.i @@try_unhook@@, 0\npopz.v\npop.v.v self.caught\n"
                             "call.i @@finish_catch@@, 0\npopz.v\n"
                             "push.v self.count\npush.i.e 1\nadd.i.v\npop.v.v self.count\nout:\n";
    PlayDescribedGame("header flags 32768\nobject o\nevent 0 0 create\nevent 3 0 step\nroom r0 speed 1000\n"
                      "instance 0 0 0\nroomorder 0\ncode create\npush.i.e 0\nconv.i.v\npop.v.v self.count\nexit.i\nend\n"
                      "code step\n" +
                      step + "exit.i\nend\n");
    for (int frame = 0; frame < 4; ++frame) Run_Frame();
    CInstance* instance = Room_FirstActive();
    ASSERT_NE(instance, nullptr);
    const RValue* count = instance->FindVar("count");
    ASSERT_NE(count, nullptr);
    EXPECT_EQ(REAL_RValue_Ex(count), 4);
}

TEST(JsJsonGame, StringifyWritesTheSpacedForm)
{
    const std::string getter = Prop("ql", "show_debug_message");
    PlayValues({
        Stringify(NewObject({Str("a"), Num(1), Str("b"), True()})),
        Stringify(NewObject({})),
        Stringify(Undefined()),
        Stringify(Num(2) + Num(1) + "call.i @@NewTESLArray@@, 2\n"),
        Stringify(Quoted("a/b\"c\\d\b\f\n\r\t\x01\x1f \xC3\xA9")),
        Stringify(Num(2) + Num(1) + "call.i @@NewArray@@, 2\n"),
        Stringify(Parse(Str("[1, 2]"))),
        // An accessor is the empty object that holds its pair: the getter
        // (which would print) is not called.
        Stringify(NewObject({Str("g"), getter + Undefined() + "call.i @@NewProperty@@, 2\n"})),
        Stringify(Num(-0.5)),
        Stringify(NewObject({Str("n"), NewObject({Str("x"), Str("y")})})),
    });
    const char* expected[] = {
        "{ \"a\": 1.000000, \"b\": true }",
        "{ }",
        "null",
        "[ 1.000000, 2.000000 ]",
        "\"a\\/b\\\"c\\\\d\\b\\u000c\\n\\r\\t\\u0001\\u001f \xC3\xA9\"",
        "{ \"0\": 1.000000, \"1\": 2.000000 }",
        "{ }",
        "{ \"g\": { } }",
        "-0.500000",
        "{ \"n\": { \"x\": \"y\" } }",
    };
    for (size_t i = 0; i < std::size(expected); ++i) EXPECT_EQ(StoredText(i), expected[i]) << i;
}

// An object graph with a cycle, and a chain far deeper than any data: the
// writers stop as they stop a map that holds itself (null for an object
// already open on the path, or past the nesting bound).
TEST(JsJsonGame, CyclesAndDeepChainsEnd)
{
    // o = {}; o.me = o
    const std::string cycle = NewObject({}) + "pop.v.v self.o\npush.v self.o\npush.v self.o\n"
                              "push.i.e -9\npop.v.v stack.me\n";
    ConsoleCapture console;
    // o = {}; repeat 3000: o = { next: o }
    const std::string chain = NewObject({}) + "pop.v.v self.c\npush.i.e 0\npop.v.i self.i\n"
                              "deep:\n" +
                              "push.v self.c\n" + Str("next") + "call.i @@NewObject@@, 2\npop.v.v self.c\n"
                              "push.v self.i\npush.i.e 1\nadd.i.v\npop.v.v self.i\n"
                              "push.v self.i\npush.i 3000\nset.i.v lt\nbt deep\n";
    PlayValues({cycle + Stringify("push.v self.o\n"),
                // json_encode of a map holding the object writes its members.
                "call.i ds_map_create, 0\npop.v.v self.m\npush.v self.o\n" + Str("o") +
                    "push.v self.m\ncall.i ds_map_add, 3\npopz.v\npush.v self.m\ncall.i json_encode, 1\n",
                chain + Stringify("push.v self.c\n")});
    SCOPED_TRACE(console.Text());
    EXPECT_EQ(StoredText(0), "{ \"me\": null }");
    EXPECT_EQ(StoredText(1), "{ \"o\": { \"me\": null } }");
    const std::string deep = StoredText(2);
    EXPECT_EQ(deep.rfind("{ \"next\": ", 0), 0u);
    EXPECT_NE(deep.find("null"), std::string::npos) << "cut at the nesting bound";
    EXPECT_LT(deep.size(), 16000u);
}

// Script function f (a, b) stores its arguments object, writes
// arguments[0] = 5 and arguments[5] = 6 (keyed writes, scope -10: the value,
// the key, the object), and stores its first parameter.
// Preparing the game runs it once without arguments: then it does nothing.
constexpr const char* kArgumentScripts = R"(script f f_code
code f_code arguments 2 locals 1 flags 1
push.b.v self.argument_count
push.i.e 0
set.i.v gt
bf none
push.l.v local.arguments
pop.v.v global.args
push.d 5
conv.d.v
push.i.e 0
conv.i.v
push.v global.args
push.i.e -10
pop.v.v stack.key
push.d 6
conv.d.v
push.i.e 5
conv.i.v
push.v global.args
push.i.e -10
pop.v.v stack.key
push.v -13.0
pop.v.v global.first
none:
exit.i
end
)";

std::string ScriptRefF() { return "push.i 100000\nconv.i.v\ncall.i @@script_ref@@, 1\n"; }

// A global variable of the game (a slot of the global object).
const RValue* GlobalVariable(const char* name)
{
    const int32_t slot = Variable_FindGlobalSlot(name);
    return slot >= 0 && g_pGlobal != nullptr ? g_pGlobal->VarRef(slot) : nullptr;
}

void ExpectArgumentsOfOneCall(const std::string& call)
{
    FreshRunner();
    ConsoleCapture console;
    PlayDescribedGame(Game(ScriptRefF() + "pop.v.v global.f\n" + call + "popz.v\n") + kArgumentScripts);
    const RValue* args = GlobalVariable("args");
    ASSERT_NE(args, nullptr) << console.Text();
    ASSERT_EQ(RValue_Kind(args), VALUE_OBJECT);
    ZVObjectBase* arguments = args->pObj;
    EXPECT_STREQ(arguments->m_className, "Arguments");
    const RValue length = Own(arguments, "length");
    EXPECT_EQ(length.val, 1);
    EXPECT_EQ(length.flags, 6u);
    ZVObjectBase* store = JS_Array_Store(arguments);
    ASSERT_NE(store, nullptr);
    EXPECT_EQ(store->m_slotCount, 2) << "the larger of the count and the declared length";
    const RValue first = Own(arguments, "0");
    EXPECT_EQ(first.val, 5) << "arguments[0] = 5 reads back";
    EXPECT_EQ(first.flags, 7u);
    const RValue second = Own(arguments, "1");
    EXPECT_EQ(RValue_Kind(&second), VALUE_UNSET) << "a slot past the arguments passed is no property";
    const RValue past = Own(arguments, "5");
    EXPECT_EQ(past.val, 6) << "an index past the store is an ordinary property";
    EXPECT_EQ(store->m_slotCount, 2);
    const RValue callee = Own(arguments, "callee");
    const RValue* f = GlobalVariable("f");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(callee.pObj, f->pObj);
    EXPECT_EQ(callee.flags, 6u);
    const RValue* a = GlobalVariable("first");
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(REAL_RValue_Ex(a), 7) << "the parameter keeps its value";
}

TEST(JsArgumentsGame, AFunctionCalledAsAValueGetsItsArguments)
{
    // f(7), called as a function value with the instance as this.
    ExpectArgumentsOfOneCall(CallValue("call.i @@This@@, 0\n", "push.v global.f\n", {Num(7)}));
}

TEST(JsArgumentsGame, AFunctionCalledThroughCallGetsItsArguments)
{
    // f.call(self, 7): through the function objects' own call.
    ExpectArgumentsOfOneCall(CallValue("push.v global.f\n", "push.v global.f\npush.i.e -9\npush.v stack.call\n",
                                       {"call.i @@This@@, 0\n", Num(7)}));
}

} // namespace

} // namespace js_json_arguments_game_test
