// Games with the object system on (header flags 32768), made by the
// game-data builder and played through the loader and the run loop: Array
// literals and the Array constructor, a[k] reads, writes and deletes,
// "length", Array.prototype's methods and the Object class, each reached the
// way compiled code reaches them (support builtins, keyed access, methods
// read as properties and called as function values).

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runner/foundation/ref_string.h"
#include "runner/interpreter/variables.h"
#include "runner/objects/instance.h"
#include "runner/objects/instance_list.h"
#include "runner/world/room.h"
#include "runner/objects/js_array.h"
#include "runner/objects/js_object.h"
#include "runner/objects/variable_names.h"
#include "tests/support/console_capture.h"
#include "runner/foundation/error.h"
#include "runner/gamefile/startup_settings.h"
#include "runner/builtins/script/js_classes.h"
#include "tests/support/played_game.h"

namespace js_array_game_test {

namespace {

// --- a small notation for compiled code -------------------------------------------

using Code = std::string;

Code Num(double v)
{
    char text[64];
    snprintf(text, sizeof text, "push.d %.17g\nconv.d.v\n", v);
    return text;
}
Code Str(const std::string& t) { return "push.s \"" + t + "\"\nconv.s.v\n"; }
// The tests' variables are the instance's own: a game's global variables
// and the global object's properties ("Array", "Object") are numbered apart.
Code Glob(const std::string& name) { return "push.v self." + name + "\n"; }
Code Set(const std::string& name, const Code& value) { return value + "pop.v.v self." + name + "\n"; }
Code Prop(const Code& object, const std::string& name) { return object + "push.i.e -9\npush.v stack." + name + "\n"; }
Code SetProp(const Code& object, const std::string& name, const Code& value)
{
    return value + object + "push.i.e -9\npop.v.v stack." + name + "\n";
}
// The arguments go on the stack last one first.
Code Args(const std::vector<Code>& args)
{
    Code c;
    for (auto it = args.rbegin(); it != args.rend(); ++it) c += *it;
    return c;
}
Code CallValue(const Code& function, const Code& receiver, const std::vector<Code>& args)
{
    return Args(args) + receiver + function + "call.v " + std::to_string(args.size()) + "\n";
}
// object.name(args): the object is computed once, as the receiver and the
// holder of the method.
Code Method(const Code& object, const std::string& name, const std::vector<Code>& args = {})
{
    return Args(args) + object + "dup.v 0\npush.i.e -9\npush.v stack." + name + "\ncall.v " +
           std::to_string(args.size()) + "\n";
}
Code Builtin(const std::string& name, const std::vector<Code>& args = {})
{
    return Args(args) + "call.i " + name + ", " + std::to_string(args.size()) + "\n";
}
Code Lit(const std::vector<Code>& elements) { return Builtin("@@NewArray@@", elements); }
Code Index(const Code& object, const Code& key) { return key + object + "push.i.e -10\npush.v stack.elem\n"; }
Code SetIndex(const Code& object, const Code& key, const Code& value)
{
    return value + key + object + "push.i.e -10\npop.v.v stack.elem\n";
}
Code Delete(const Code& object, const Code& key) { return key + object + "push.i.e -10\npop.v.~ stack.elem\n"; }
Code Show(const Code& value) { return value + "call.i show_debug_message, 1\npopz.v\n"; }
// undefined (a read past an Array's end).
Code Undef() { return Index(Lit({}), Num(0)); }
Code A() { return Glob("a"); }

std::string Game(const Code& create, const std::string& extra = "")
{
    return "header flags 32768\nobject o\nevent 0 0 create\nroom r0 speed 1000\ninstance 0 0 0\nroomorder 0\n"
           "code create\n" +
           create + "exit.i\nend\n" + extra;
}

// Plays the game of the code as start-up does; a script error ends the game
// (as in a game started by a game change) instead of the process, and its
// report stays readable.
std::string Play(const Code& create, const std::string& extra)
{
    std::vector<uint8_t> bytes;
    std::string error;
    EXPECT_TRUE(gamedata::BuildFromDescription(Game(create, extra), &bytes, &error)) << error;
    // A game played before in the same test goes first.
    Runner_UnloadGame();
    g_ErrorState.Reset();
    ConsoleCapture console;
    GameChangedFlag = false;
    HeadlessFlag = false;
    Runner_InitGlobals();
    Code_Function_FreeAll();
    EXPECT_TRUE(LoadGameBytes(bytes));
    Variable_InitGlobalDeclared();
    EXPECT_TRUE(PrepareGame());
    GameChangedFlag = true;
    HeadlessFlag = true;
    Run_Start();
    GameChangedFlag = false;
    HeadlessFlag = false;
    return console.GameText();
}

// Plays the code, then gives back the game's console lines.
std::vector<std::string> Lines(const Code& create, const std::string& extra = "")
{
    const std::string text = Play(create, extra);
    std::vector<std::string> lines;
    size_t from = 0;
    for (size_t at; (at = text.find('\n', from)) != std::string::npos; from = at + 1)
        lines.push_back(text.substr(from, at - from));
    return lines;
}

Code Global(const std::string& name) { return "push.v -11." + name + "\n"; }
Code ArrayCtor() { return Global("Array"); }
Code ObjectCtor() { return Global("Object"); }
// Array(args) and Object.f(args), called as function values.
Code MakeArray(const std::vector<Code>& args) { return CallValue(ArrayCtor(), ArrayCtor(), args); }
Code ObjectFn(const std::string& name, const std::vector<Code>& args) { return Method(ObjectCtor(), name, args); }
// Array.prototype.name called on another receiver.
Code ArrayProtoCall(const std::string& name, const Code& receiver, const std::vector<Code>& args = {})
{
    return CallValue(Prop(Prop(ArrayCtor(), "prototype"), name), receiver, args);
}
// { name: value, ... } as compiled code builds it.
Code ObjectLit(const std::vector<std::pair<std::string, Code>>& members)
{
    std::vector<Code> args;
    for (const auto& [name, value] : members) {
        args.push_back(Str(name));
        args.push_back(value);
    }
    return Builtin("@@NewObject@@", args);
}
// null: the prototype of Object.prototype.
Code Null() { return ObjectFn("getPrototypeOf", {Prop(ObjectCtor(), "prototype")}); }
Code ScriptRef(const std::string& name) { return "push.v global." + name + "\n"; }

// A variable of the game's instance, read after play (owned by the caller).
RValue SelfValue(const char* name)
{
    RValue out = RValue_Unset();
    CInstance* instance = Room_FirstActive();
    const int32_t slot = Variable_FindInstanceSlot(name);
    if (instance == nullptr || slot < 0) return out;
    if (const RValue* cell = instance->VarRef(slot)) RValue_Copy(&out, cell);
    return out;
}

// Scripts used as callbacks. Preparing the game runs each once without
// arguments: the ones with effects then do nothing.
constexpr const char* kCallbacks = R"(script twice twice_code
script above1 above1_code
script minus minus_code
script half half_code
script note note_code
script counted counted_code
script loud loud_code
code twice_code arguments 1
push.b.v self.argument_count
push.i.e 0
set.i.v gt
bf none
push.v -13.0
push.v -13.0
add.v.v
ret.v
none:
exit.i
end
code above1_code arguments 1
push.b.v self.argument_count
push.i.e 0
set.i.v gt
bf none
push.v -13.0
push.i.e 1
set.i.v gt
conv.b.v
ret.v
none:
exit.i
end
code minus_code arguments 2
push.b.v self.argument_count
push.i.e 0
set.i.v gt
bf none
push.v -13.0
push.v -13.1
sub.v.v
ret.v
none:
exit.i
end
code half_code arguments 2
push.d 0.5
conv.d.v
ret.v
end
code note_code arguments 3
push.b.v self.argument_count
push.i.e 0
set.i.v gt
bf none
push.v -13.1
call.i show_debug_message, 1
popz.v
push.v -13.2
push.i.e -9
push.v stack.length
call.i show_debug_message, 1
popz.v
none:
exit.i
end
code loud_code arguments 1
push.b.v self.argument_count
push.i.e 0
set.i.v gt
bf none
push.v -13.0
call.i show_debug_message, 1
popz.v
push.v -13.0
call.i @@throw@@, 1
popz.v
none:
exit.i
end
code counted_code arguments 2
push.b.v self.argument_count
push.i.e 0
set.i.v gt
bf none
push.v self.calls
push.i.e 1
add.i.v
pop.v.v self.calls
push.v -13.1
ret.v
none:
exit.i
end
)";

struct Line {
    const char* what;
    Code code;  // shown with show_debug_message
    const char* shows;
};

// Plays the rows' code in one game (after the set-up code) and compares
// the console line by line.
void ExpectLines(const Code& setup, const std::vector<Line>& rows, const std::string& scripts = kCallbacks)
{
    Code create = setup;
    // A row without code names a line that the row before it printed
    // through a callback.
    for (const Line& r : rows)
        if (!r.code.empty()) create += Show(r.code);
    const std::vector<std::string> lines = Lines(create, scripts);
    EXPECT_GE(lines.size(), rows.size()) << "the game ended early";
    for (size_t i = 0; i < rows.size() && i < lines.size(); ++i) EXPECT_EQ(lines[i], rows[i].shows) << rows[i].what;
    if (::testing::Test::HasFailure()) {
        std::string all;
        for (const std::string& l : lines) all += l + "\n";
        ADD_FAILURE() << "the game printed:\n" << all;
    }
}

// Plays code that must end the game with a script error; the console text
// with the error report.
std::string ErrorOf(const Code& create)
{
    const std::string text = Play(create + Show(Str("not reached")), kCallbacks);
    EXPECT_EQ(text.find("not reached"), std::string::npos);
    EXPECT_NE(text.find("FATAL ERROR in"), std::string::npos);
    return text;
}

// --- the Array constructor, elements and "length" ------------------------------------------

TEST(JSArrayGame, ConstructorElementsAndLength)
{
    const Code setup =
        Set("a", Lit({})) + SetIndex(A(), Num(5), Num(1)) + SetIndex(A(), Str(""), Str("empty")) +
        Set("b", Lit({Num(1), Num(2), Num(3), Num(4), Num(5)})) + SetProp(Glob("b"), "length", Num(2)) +
        Set("c", Lit({Num(1), Num(2), Num(3)})) + SetProp(Glob("c"), "length", Num(5)) +
        Set("d", Lit({Num(10), Num(20)})) + Set("holes", MakeArray({Num(3)})) +
        Set("named", Lit({Num(1), Num(2)})) + SetProp(Glob("named"), "x", Num(5)) +
        SetIndex(Glob("named"), Num(0), Num(7));
    ExpectLines(setup, {
        {"Array(3) has length 3", Prop(Glob("holes"), "length"), "3"},
        {"... and three holes", Prop(ObjectFn("keys", {Glob("holes")}), "length"), "0"},
        {"... a hole is no own property", Method(Glob("holes"), "hasOwnProperty", {Str("1")}), "0"},
        {"Array(\"3\") is one element", Method(MakeArray({Str("3")}), "join", {Str("|")}), "3"},
        {"Array() is empty", Prop(MakeArray({}), "length"), "0"},
        {"Array(1, 2) holds its arguments", Method(MakeArray({Num(1), Num(2)}), "join"), "1,2"},
        {"a[5] on an empty Array gives length 6", Prop(A(), "length"), "6"},
        {"... elements 0 to 4 undefined, not holes", Method(A(), "hasOwnProperty", {Str("2")}), "1"},
        {"... and undefined", Index(A(), Num(2)), "undefined"},
        {"the empty name is an ordinary property", Index(A(), Str("")), "empty"},
        {"... not an element", Index(A(), Num(0)), "undefined"},
        {"\"007\" is index 7", Prop(Lit({}), "length") + "popz.v\n" + Set("s", Lit({})) + SetIndex(Glob("s"), Str("007"), Num(9)) + Index(Glob("s"), Num(7)), "9"},
        {"... and makes length 8", Prop(Glob("s"), "length"), "8"},
        {"an index past the length is no property", Method(Glob("d"), "hasOwnProperty", {Str("100")}), "0"},
        {"... and reads undefined", Index(Glob("d"), Num(100)), "undefined"},
        {"a[\"length\"] is the length, not element 0", Index(Glob("d"), Str("length")), "2"},
        {"a[1.5] := v writes an ordinary property", SetIndex(Glob("d"), Num(1.5), Str("half")) + Method(Glob("d"), "hasOwnProperty", {Str("1.5")}), "1"},
        {"... a[1.5] reads element 1 (a number key is truncated)", Index(Glob("d"), Num(1.5)), "20"},
        {"... the length stays", Prop(Glob("d"), "length"), "2"},
        {"Array.isArray of an Array", CallValue(Prop(ArrayCtor(), "isArray"), ArrayCtor(), {A()}), "1"},
        {"... of a plain object", CallValue(Prop(ArrayCtor(), "isArray"), ArrayCtor(), {Builtin("@@NewObject@@")}), "0"},
        {"... of Array.prototype", CallValue(Prop(ArrayCtor(), "isArray"), ArrayCtor(), {Prop(ArrayCtor(), "prototype")}), "0"},
        {"... of nothing", CallValue(Prop(ArrayCtor(), "isArray"), ArrayCtor(), {}), "0"},
        {"enumeration: named properties, then indices", Method(ObjectFn("keys", {Glob("named")}), "join"), "x,0,1"},
        {"length 2 keeps two elements", Method(Glob("b"), "join"), "1,2"},
        {"length 5 again gives undefined there", SetProp(Glob("b"), "length", Num(5)) + Method(Glob("b"), "hasOwnProperty", {Str("4")}), "1"},
        {"... read as undefined", Index(Glob("b"), Num(4)), "undefined"},
        {"[1, 2, 3] with length 5 has holes at 3 and 4", Method(Glob("c"), "hasOwnProperty", {Str("3")}), "0"},
        {"... and length 5", Prop(Glob("c"), "length"), "5"},
        {"delete of \"3\" on two elements answers false", Delete(Glob("d"), Num(3)), "0"},
        {"delete of \"1\" answers true", Delete(Glob("d"), Num(1)), "1"},
        {"... the length stays 2", Prop(Glob("d"), "length"), "2"},
        {"... and element 1 is undefined", Method(Glob("d"), "hasOwnProperty", {Str("1")}), "1"},
    });

    // The literal keeps its capacity; "length" 2 on five elements let the
    // others go.
    RValue literal = SelfValue("c");
    ASSERT_TRUE(JS_IsArrayValue(&literal));
    EXPECT_EQ(JS_Array_Store(literal.pObj)->m_capacity, 5);
    RValue_Release(&literal);
}

TEST(JSArrayGame, LiteralsAndTheLengthSetterKeepStoresAndCounts)
{
    ExpectLines(Set("lit", Lit({Str("x"), Str("y"), Str("z")})), {{"a literal", Method(Glob("lit"), "join"), "x,y,z"}});
    RValue literal = SelfValue("lit");
    ASSERT_TRUE(JS_IsArrayValue(&literal));
    ZVObjectBase* store = JS_Array_Store(literal.pObj);
    EXPECT_EQ(store->m_slotCount, 3);
    EXPECT_EQ(store->m_capacity, 8);
    EXPECT_EQ(store->m_slots[0].flags, JS_ATTRIBUTES);

    // "length" 1 releases the strings past it: their counts fall.
    RefString* z = store->m_slots[2].pRefString;
    z->IncRef();
    const int32_t before = z->m_refCount;
    RValue length = RValue_Real(1);
    JS_Put(literal.pObj, &length, "length", false);
    EXPECT_EQ(z->m_refCount, before - 1);
    EXPECT_EQ(store->m_slotCount, 1);
    EXPECT_EQ(store->m_capacity, 1);
    RValue hold = RValue_Undefined();
    hold.kind = VALUE_STRING;
    hold.pRefString = z;
    RValue_Release(&hold);
    RValue_Release(&literal);
}

TEST(JSArrayGame, RunnerArrayLiterals)
{
    ExpectLines(Set("t", Builtin("@@NewTESLArray@@", {Num(4), Str("five")})),
                {{"element 0", "push.i.e 0\npush.v self.t[]\n", "4"},
                 {"element 1", "push.i.e 1\npush.v self.t[]\n", "five"},
                 {"its length", Builtin("array_length_1d", {Glob("t")}), "2"}});
}

TEST(JSArrayGame, BadLengthsRaiseRangeError)
{
    const struct {
        const char* what;
        Code code;
    } rows[] = {
        {"Array(3.5)", MakeArray({Num(3.5)})},
        {"Array(-1)", MakeArray({Num(-1)})},
        {"Array(4294967296)", MakeArray({Num(4294967296.0)})},
        {"Array(int32 -1)", MakeArray({"push.i -1\nconv.i.v\n"})},
        {"Array(2^27): longer than any Array may be", MakeArray({Num(134217728.0)})},
        {"a[2^27] := 1", SetIndex(Lit({}), Num(134217728.0), Num(1)) + Num(0)},
        {"a[\"3000000000\"] := 1", SetIndex(Lit({}), Str("3000000000"), Num(1)) + Num(0)},
        {"a.length := 2^30", SetProp(Lit({}), "length", Num(1073741824.0)) + Num(0)},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        const std::string error = ErrorOf(Show(r.code));
        EXPECT_NE(error.find("RangeError: NoMessage"), std::string::npos) << error;
    }
}

// --- the Object class ------------------------------------------------------------------------------

TEST(JSArrayGame, ObjectFunctions)
{
    const Code two = ObjectLit({{"a", Num(1)}, {"b", Num(2)}});
    const Code setup =
        Set("o", two) + ObjectFn("defineProperty", {Glob("o"), Str("hidden"), ObjectLit({{"value", Num(3)}})}) + "popz.v\n" +
        Set("p", ObjectLit({{"inherited", Num(1)}})) +
        Set("n", ObjectFn("create", {Glob("p"), ObjectLit({{"x", ObjectLit({{"value", Num(4)}, {"enumerable", "push.b true\nconv.b.v\n"}})}})})) +
        Set("q", ObjectFn("create", {Builtin("@@NewObject@@")})) +
        ObjectFn("defineProperty", {Glob("q"), Str("h"), ObjectLit({{"value", Num(1)}, {"configurable", "push.b true\nconv.b.v\n"}})}) + "popz.v\n" +
        ObjectFn("preventExtensions", {Glob("q")}) + "popz.v\n" +
        Set("u", ObjectLit({{"v", Undef()}})) +
        Set("acc", ObjectLit({{"alpha", "push.v global.draw_get_alpha\npush.v global.draw_set_alpha\ncall.i @@NewProperty@@, 2\n"}})) +
        ObjectFn("freeze", {Glob("acc")}) + "popz.v\n" + SetProp(Glob("acc"), "alpha", Num(0.25)) +
        Set("sealed", ObjectFn("seal", {ObjectLit({{"k", Num(1)}})}));
    ExpectLines(setup, {
        {"keys lists the enumerable", Prop(ObjectFn("keys", {Glob("o")}), "length"), "2"},
        {"getOwnPropertyNames lists all", Prop(ObjectFn("getOwnPropertyNames", {Glob("o")}), "length"), "3"},
        // (in the object's table order: either may come first)
        {"keys are strings", Method(ObjectFn("keys", {Glob("o")}), "indexOf", {Str("a")}) +
                                 Method(ObjectFn("keys", {Glob("o")}), "indexOf", {Str("b")}) + "add.v.v\n",
         "1"},
        {"create(null) has no prototype", Method(Lit({ObjectFn("getPrototypeOf", {ObjectFn("create", {Null()})})}), "indexOf", {Null()}), "0"},
        {"create(p, props) defines on the new object", Method(Glob("n"), "hasOwnProperty", {Str("x")}), "1"},
        {"... not on p", Method(Glob("p"), "hasOwnProperty", {Str("x")}), "0"},
        {"... whose prototype is p", Method(Glob("p"), "isPrototypeOf", {Glob("n")}), "1"},
        {"... and which inherits", Prop(Glob("n"), "inherited"), "1"},
        {"isSealed looks at enumerable properties only", ObjectFn("isSealed", {Glob("q")}), "1"},
        {"isFrozen too", ObjectFn("isFrozen", {Glob("q")}), "1"},
        {"isExtensible after preventExtensions", ObjectFn("isExtensible", {Glob("q")}), "0"},
        {"propertyIsEnumerable answers a number", Method(Glob("o"), "propertyIsEnumerable", {Str("a")}), "1"},
        {"... 0 for a hidden one", Method(Glob("o"), "propertyIsEnumerable", {Str("hidden")}), "0"},
        {"hasOwnProperty of a property holding undefined", Method(Glob("u"), "hasOwnProperty", {Str("v")}), "1"},
        {"getOwnPropertyDescriptor of it is undefined", ObjectFn("getOwnPropertyDescriptor", {Glob("u"), Str("v")}), "undefined"},
        {"a descriptor's value", Prop(ObjectFn("getOwnPropertyDescriptor", {Glob("o"), Str("a")}), "value"), "1"},
        {"toString of an Array", CallValue(Prop(Prop(ObjectCtor(), "prototype"), "toString"), Lit({}), {}), "[object Array]"},
        {"toString of a plain object", Method(Builtin("@@NewObject@@"), "toString"), "[object Object]"},
        {"Object(null) is a new empty Object", Method(CallValue(ObjectCtor(), ObjectCtor(), {Null()}), "toString"), "[object Object]"},
        {"Object() too", Prop(ObjectFn("keys", {CallValue(ObjectCtor(), ObjectCtor(), {})}), "length"), "0"},
        {"a frozen accessor still works", Prop(Glob("acc"), "alpha"), "0.25"},
        {"... and the object is frozen", ObjectFn("isFrozen", {Glob("acc")}), "1"},
        {"seal answers the object, sealed", ObjectFn("isSealed", {Glob("sealed")}), "1"},
        {"... its property is still writable", SetProp(Glob("sealed"), "k", Num(2)) + Prop(Glob("sealed"), "k"), "2"},
        {"keys of an Array never list internal names", Method(ObjectFn("getOwnPropertyNames", {Lit({Num(1)})}), "indexOf", {Str("[[Elements]]")}), "-1"},
    });
}

TEST(JSArrayGame, ObjectConstructedWrapsPrimitivesAndKeepsObjects)
{
    PlayDescribedGame(Game(""));
    CScriptRef* ctor = g_ScriptObjectRuntime.objectConstructor;
    ASSERT_NE(ctor, nullptr);
    auto construct = reinterpret_cast<JS_BuiltinRoutine>(ctor->m_constructHook);
    RValue result = RValue_Undefined();
    RValue five = RValue_Real(5);
    construct(result, nullptr, nullptr, 1, &five);
    ASSERT_EQ(RValue_Kind(&result), VALUE_OBJECT);
    EXPECT_STREQ(result.pObj->m_className, "Number");
    RValue undefined = RValue_Undefined();
    RValue fresh = RValue_Undefined();
    construct(fresh, nullptr, nullptr, 1, &undefined);
    ASSERT_EQ(RValue_Kind(&fresh), VALUE_OBJECT);
    EXPECT_STREQ(fresh.pObj->m_className, "Object");
    RValue same = RValue_Undefined();
    construct(same, nullptr, nullptr, 1, &fresh);
    EXPECT_EQ(same.pObj, fresh.pObj);
}

TEST(JSArrayGame, ObjectMisuseRaisesTypeError)
{
    EXPECT_NE(ErrorOf(Show(ObjectFn("defineProperty", {Num(5), Str("x"), Builtin("@@NewObject@@")})))
                  .find("TypeError: NoMessage"),
              std::string::npos);
    EXPECT_NE(ErrorOf(Show(ObjectFn("keys", {Str("text")}))).find("TypeError: NoMessage"), std::string::npos);
}

// --- Array.prototype -------------------------------------------------------------------------------

TEST(JSArrayGame, JoinConcatAndSort)
{
    const Code setup =
        Set("gap", MakeArray({Num(3)})) + SetIndex(Glob("gap"), Num(0), Num(1)) + SetIndex(Glob("gap"), Num(2), Num(3)) +
        Set("cat", Method(Lit({Num(1)}), "concat", {Num(2), Lit({Num(3), Num(4)})})) +
        Set("words", Lit({Str("b"), Undef(), Str("a"), Num(10)})) + Method(Glob("words"), "sort") + "popz.v\n";
    ExpectLines(setup, {
        {"join drops holes with one separator", Method(Glob("gap"), "join"), "1,3"},
        {"join of null and undefined", Method(Lit({Null(), Undef(), Num(1)}), "join", {Str("-")}), "--1"},
        {"join with an explicit undefined", Method(Lit({Num(1), Num(2)}), "join", {Undef()}), "1undefined2"},
        {"toString is join", Method(Lit({Num(1), Num(2)}), "toString"), "1,2"},
        {"concat flattens Arrays", Method(Glob("cat"), "join"), "1,2,3,4"},
        {"... its length", Prop(Glob("cat"), "length"), "4"},
        {"... and turns other items to text", Method(Glob("cat"), "indexOf", {Str("2")}), "1"},
        {"... not numbers", Method(Glob("cat"), "indexOf", {Num(2)}), "-1"},
        {"sort orders by text", Method(Method(Lit({Num(3), Num(1), Num(2)}), "sort"), "join"), "1,2,3"},
        {"... 10 before 9 by text", Method(Method(Lit({Num(9), Num(10), Num(1)}), "sort"), "join"), "1,10,9"},
        {"undefined goes after every string", Method(Glob("words"), "join"), "10,a,b,"},
        {"... to the end", Index(Glob("words"), Num(3)), "undefined"},
        {"sort with a comparison function", Method(Method(Lit({Num(9), Num(10), Num(1)}), "sort", {ScriptRef("minus")}), "join"), "1,9,10"},
        {"a comparison of 0.5 makes two values equal", Method(Method(Lit({Num(2), Num(1)}), "sort", {ScriptRef("half")}), "join"), "2,1"},
        {"sort answers this", Method(Method(Lit({}), "sort"), "toString") + Str("|") + "add.v.v\n", "|"},
    });
}

TEST(JSArrayGame, OtherMethods)
{
    const Code setup =
        Set("three", Lit({Num(1), Num(2), Num(3)})) + Set("e", Lit({})) + Num(0) + "pop.v.v -11.calls\n" +
        Set("sparse", MakeArray({Num(3)})) + SetIndex(Glob("sparse"), Num(0), Num(1)) +
        SetIndex(Glob("sparse"), Num(2), Num(3)) +
        Set("like", ObjectLit({{"length", Num(3)}, {"0", Str("a")}, {"1", Str("b")}, {"2", Str("c")}}));
    ExpectLines(setup, {
        {"push of one value answers 4", Method(Glob("three"), "push", {Num(4)}), "4"},
        {"... and the length is 4", Prop(Glob("three"), "length"), "4"},
        {"push() answers the length unchanged", Method(Glob("three"), "push"), "4"},
        {"push of two values", Method(Glob("three"), "push", {Num(5), Num(6)}) + "popz.v\n" + Method(Glob("three"), "join"), "1,2,3,4,5,6"},
        {"pop takes the last", Method(Glob("three"), "pop"), "6"},
        {"pop of an empty Array is undefined", Method(Glob("e"), "pop"), "undefined"},
        {"... and leaves the length", Prop(Glob("e"), "length"), "0"},
        {"unshift answers the new length", Method(Glob("three"), "unshift", {Num(-1), Num(0)}), "7"},
        {"... moving the others up", Method(Glob("three"), "join"), "-1,0,1,2,3,4,5"},
        {"shift takes the first", Method(Glob("three"), "shift"), "-1"},
        {"reverse", Method(Method(Lit({Num(1), Num(2), Num(3)}), "reverse"), "join"), "3,2,1"},
        {"slice", Method(Method(Lit({Num(1), Num(2), Num(3), Num(4)}), "slice", {Num(1), Num(-1)}), "join"), "2,3"},
        {"splice answers what it removed", Method(Method(Glob("three"), "splice", {Num(1), Num(2), Str("x")}), "join"), "1,2"},
        {"... and puts the items in", Method(Glob("three"), "join"), "0,x,3,4,5"},
        {"indexOf from -1 finds nothing", Method(Lit({Num(1), Num(2), Num(3)}), "indexOf", {Num(2), Num(-1)}), "-1"},
        {"lastIndexOf from 10 starts at the end", Method(Lit({Num(1), Num(2), Num(3)}), "lastIndexOf", {Num(3), Num(10)}), "2"},
        {"reduce without initial value on []", Method(Glob("e"), "reduce", {ScriptRef("counted")}) + "push.i.e -1\nconv.i.v\ncall.i @@NewArray@@, 2\npush.i.e -9\npush.v stack.length\n", "2"},
        {"... the callback was not called", Global("calls"), "0"},
        {"reduce of one element answers it uncalled", Method(Lit({Num(5)}), "reduce", {ScriptRef("counted")}), "5"},
        {"... the callback was not called", Global("calls"), "0"},
        {"reduce with an initial value", Method(Lit({Num(1), Num(2)}), "reduce", {ScriptRef("minus"), Num(10)}), "7"},
        {"reduceRight", Method(Lit({Num(1), Num(2), Num(10)}), "reduceRight", {ScriptRef("minus")}), "7"},
        {"forEach skips holes and gets the Array", Method(Glob("sparse"), "forEach", {ScriptRef("note")}), "0"},
        {"... the Array's length", "", "3"},
        {"... index 2", "", "2"},
        {"... the Array's length", "", "3"},
        {"... and forEach answers undefined", "", "undefined"},
        {"map copies holes", Method(Method(Glob("sparse"), "map", {ScriptRef("twice")}), "hasOwnProperty", {Str("1")}), "0"},
        {"map", Method(Method(Glob("sparse"), "map", {ScriptRef("twice")}), "join", {Str(";")}), "2;6"},
        {"map keeps the length", Prop(Method(Glob("sparse"), "map", {ScriptRef("twice")}), "length"), "3"},
        {"filter", Method(Method(Glob("sparse"), "filter", {ScriptRef("above1")}), "join"), "3"},
        {"every", Method(Glob("sparse"), "every", {ScriptRef("above1")}), "0"},
        {"some", Method(Glob("sparse"), "some", {ScriptRef("above1")}), "1"},
        {"join on an array-like object", ArrayProtoCall("join", Glob("like"), {Str("+")}), "a+b+c"},
        {"slice on it", Method(ArrayProtoCall("slice", Glob("like"), {Num(1)}), "join"), "b,c"},
        {"reverse on it", ArrayProtoCall("reverse", Glob("like")) + "popz.v\n" + Index(Glob("like"), Str("0")), "c"},
        {"shift on it", ArrayProtoCall("shift", Glob("like")), "c"},
        {"... its length", Prop(Glob("like"), "length"), "2"},
        {"splice on it", Method(ArrayProtoCall("splice", Glob("like"), {Num(0), Num(1)}), "join"), "b"},
        {"... what is left", ArrayProtoCall("join", Glob("like")), "a"},
    });
}

TEST(JSArrayGame, MethodMisuseRaisesTypeError)
{
    const struct {
        const char* what;
        Code code;
        const char* message;
    } rows[] = {
        {"sort(undefined)", Method(Lit({Num(1)}), "sort", {Undef()}),
         "TypeError: Could not call comparison function from Array.prototype.sort"},
        {"every(5)", Method(Lit({Num(1)}), "every", {Num(5)}),
         "TypeError: Could not call comparison function from Array.prototype.every"},
        {"map()", Method(Lit({Num(1)}), "map"), "TypeError: Could not call comparison function from Array.prototype.map"},
        {"reduceRight(\"f\")", Method(Lit({Num(1)}), "reduceRight", {Str("f")}),
         "TypeError: Could not call comparison function from Array.prototype.reduceRight"},
        // Slot 1 of this object holds a number, not an element store.
        {"sort on an object that is no Array", ArrayProtoCall("sort", ObjectLit({{"[[Elements]]", Num(5)}})),
         "TypeError: NoMessage"},
        {"indexOf on a plain object", ArrayProtoCall("indexOf", Builtin("@@NewObject@@"), {Num(1)}),
         "TypeError: NoMessage"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        const std::string error = ErrorOf(Show(r.code));
        EXPECT_NE(error.find(r.message), std::string::npos) << error;
    }
}

// --- sort reached from native code ---------------------------------------------------------

// Comparison functions for sort: "budget" counts down the calls "left" and
// throws when none is; "textcmp" answers the text "-1", "objcmp" an
// object (both count as 0, "equal"); "nested" sorts the two values with
// minus inside the comparison and answers -1 when the first comes first.
std::string SortCallbacks()
{
    const Code guard = "push.b.v self.argument_count\npush.i.e 0\nset.i.v gt\nbf none\n";
    const Code first = "push.v -13.0\n", second = "push.v -13.1\n";
    return std::string(kCallbacks) + "script budget budget_code\nscript textcmp textcmp_code\n"
           "script objcmp objcmp_code\nscript nested nested_code\nscript signed signed_code\n"
           "code budget_code arguments 2\n" + guard + Global("left") + "push.i.e 1\nsub.i.v\npop.v.v -11.left\n" +
           Global("left") + "push.i.e 0\nset.i.v lt\nbf fine\n" + Str("comparison threw") +
           "call.i @@throw@@, 1\npopz.v\nfine:\n" + first + second + "sub.v.v\nret.v\nnone:\nexit.i\nend\n"
           "code textcmp_code arguments 2\n" + Str("-1") + "ret.v\nend\n"
           "code objcmp_code arguments 2\ncall.i @@NewObject@@, 0\nret.v\nend\n"
           "code signed_code arguments 3\n" + guard + "push.v -13.0\n" + second + "push.v -13.2\nsub.v.v\nmul.v.v\nret.v\n"
           "none:\nexit.i\nend\n"
           "code nested_code arguments 2\n" + guard +
           Method(Method(Lit({first, second}), "sort", {ScriptRef("minus")}), "indexOf", {first}) +
           "push.i.e 2\nmul.i.v\npush.i.e 1\nsub.i.v\nret.v\nnone:\nexit.i\nend\n";
}

Code SortFn() { return Prop(Prop(ArrayCtor(), "prototype"), "sort"); }
Code Ten() { return Lit({Num(5), Num(3), Num(9), Num(1), Num(7), Num(2), Num(8), Num(0), Num(6), Num(4)}); }
constexpr const char* kTenSorted = "0,1,2,3,4,5,6,7,8,9";

// The ways compiled code reaches sort: as a method, as a function value
// with the Array as receiver, through Function.prototype.call and apply.
// Each sorts `array` with `compare` and leaves sort's answer.
struct SortWay {
    const char* name;
    Code (*sort)(const Code& array, const Code& compare);
};
const SortWay kSortWays[] = {
    {"a.sort(f)", [](const Code& a, const Code& f) { return Method(a, "sort", {f}); }},
    {"sort as a function value", [](const Code& a, const Code& f) { return ArrayProtoCall("sort", a, {f}); }},
    {"sort.call(a, f)", [](const Code& a, const Code& f) { return CallValue(Prop(SortFn(), "call"), SortFn(), {a, f}); }},
    {"sort.apply(a, [f])",
     [](const Code& a, const Code& f) { return CallValue(Prop(SortFn(), "apply"), SortFn(), {a, Lit({f})}); }},
};

// try { body } catch (e) { show e }: labels made unique by tag.
Code TryCatch(const std::string& tag, const Code& body)
{
    return "push.i -1\nconv.i.v\npush.i @c" + tag + "\nconv.i.v\ncall.i @@try_hook@@, 2\npopz.v\n" + body +
           "call.i @@try_unhook@@, 0\npopz.v\nb d" + tag + "\nc" + tag + ":\ncall.i @@try_unhook@@, 0\npopz.v\n" +
           "call.i show_debug_message, 1\npopz.v\ncall.i @@finish_catch@@, 0\npopz.v\nd" + tag + ":\n";
}

TEST(JSArrayGame, SortWithAComparisonFunctionEveryWayItIsReached)
{
    std::vector<Line> rows;
    for (const SortWay& way : kSortWays) {
        rows.push_back({way.name, Method(way.sort(Ten(), ScriptRef("minus")), "join"), kTenSorted});
        rows.push_back({way.name, Method(way.sort(Ten(), ScriptRef("nested")), "join"), kTenSorted});
        // A comparison answering 0.5 (truncated to 0), the text "-1" or an
        // object: every pair is equal, and equal values keep their order.
        rows.push_back({way.name, Method(way.sort(Lit({Num(3), Num(1), Num(2)}), ScriptRef("half")), "join"), "3,1,2"});
        rows.push_back({way.name, Method(way.sort(Lit({Num(3), Num(1), Num(2)}), ScriptRef("textcmp")), "join"), "3,1,2"});
        rows.push_back({way.name, Method(way.sort(Lit({Num(3), Num(1), Num(2)}), ScriptRef("objcmp")), "join"), "3,1,2"});
        // Bound comparisons: with no bound arguments, and with the sign
        // bound first (-1: the order turned round).
        rows.push_back({way.name, Method(way.sort(Ten(), Method(ScriptRef("minus"), "bind", {Undef()})), "join"), kTenSorted});
        rows.push_back({way.name, Method(way.sort(Ten(), Method(ScriptRef("signed"), "bind", {Undef(), Num(-1)})), "join"),
                        "9,8,7,6,5,4,3,2,1,0"});
        // A comparison that throws on its 4th call (merging the first short
        // runs) and on its 13th (merging longer ones): the caller's catch
        // gets the value, the comparison is never called again, the Array
        // keeps its ten values, and the code after the catch runs.
        for (int budget : {3, 12}) {
            const std::string tag = std::to_string(rows.size());
            rows.push_back({way.name,
                            Num(budget) + "pop.v.v -11.left\n" + Set("a", Ten()) +
                                TryCatch(tag, way.sort(Glob("a"), ScriptRef("budget")) + "popz.v\n") + Str("after"),
                            "comparison threw"});
            rows.push_back({"... then the code after the catch", "", "after"});
            rows.push_back({"... the comparison was not called again", Global("left"), "-1"});
            rows.push_back({"... and the Array keeps its values", Method(Method(Glob("a"), "sort", {ScriptRef("minus")}), "join"),
                            kTenSorted});
        }
    }
    // One game for every way: its code names many globals and properties.
    ExpectLines("", rows, SortCallbacks());
}

// Bound functions called as function values, directly and through call:
// the bound arguments come first, then the call's own; parameters that
// neither gives read undefined.
TEST(JSArrayGame, BoundFunctionsCalledAsValues)
{
    const std::string scripts = std::string(kCallbacks) + "script last last_code\nscript signed signed_code\n"
                                "code last_code arguments 3\npush.v -13.2\ncall.i @@typeof@@, 1\nret.v\nend\n"
                                "code signed_code arguments 3\npush.b.v self.argument_count\npush.i.e 0\nset.i.v gt\n"
                                "bf none\npush.v -13.0\npush.v -13.1\npush.v -13.2\nsub.v.v\nmul.v.v\nret.v\n"
                                "none:\nexit.i\nend\n";
    const Code object = Builtin("@@NewObject@@");
    auto bound = [&](const std::string& script, const std::vector<Code>& args) {
        return Method(ScriptRef(script), "bind", args);
    };
    auto called = [&](const Code& function, const std::vector<Code>& args) { return CallValue(function, object, args); };
    auto viaCall = [&](const Code& function, const std::vector<Code>& args) {
        std::vector<Code> all{object};
        all.insert(all.end(), args.begin(), args.end());
        return Method(function, "call", all);
    };
    ExpectLines("", {
        {"minus.bind(o, 10)(3)", called(bound("minus", {object, Num(10)}), {Num(3)}), "7"},
        {"twice.bind(o, 4)()", called(bound("twice", {object, Num(4)}), {}), "8"},
        {"signed.bind(o, -1, 5)(2)", called(bound("signed", {object, Num(-1), Num(5)}), {Num(2)}), "-3"},
        {"signed.bind(undefined, -1)(5, 2)", called(bound("signed", {Undef(), Num(-1)}), {Num(5), Num(2)}), "-3"},
        {"last.bind(o, 1)()", called(bound("last", {object, Num(1)}), {}), "undefined"},
        {"last.bind(o, 1)(2, 3)", called(bound("last", {object, Num(1)}), {Num(2), Num(3)}), "number"},
        {"last.bind(o, 1).call(o)", viaCall(bound("last", {object, Num(1)}), {}), "undefined"},
        {"signed.bind(o, -1, 5).call(o, 2)", viaCall(bound("signed", {object, Num(-1), Num(5)}), {Num(2)}), "-3"},
        {"signed.bind(o, -1).bind(o, 5)(2)",
         called(Method(bound("signed", {object, Num(-1)}), "bind", {object, Num(5)}), {Num(2)}), "-3"},
    }, scripts);
}

// A script that reads an Array's element store by its internal name and
// writes through it never writes outside the store nor breaks the Array.
// The slot an Array keeps its element store in is no property: a script
// reads nothing there, by name (the variable id of that slot) or by key, and
// its writes and deletes leave the Array whole.
TEST(JSArrayGame, TheElementStoreIsNoProperty)
{
    const Code setup = Set("a", Lit({Num(1), Num(2), Num(3)})) + SetProp(A(), "100001", Num(7)) +
                       SetIndex(A(), Str("[[Elements]]"), Num(8)) + Delete(A(), Str("[[Elements]]")) + "popz.v\n";
    ExpectLines(setup, {
        {"a.[[Elements]]", Prop(A(), "100001"), "undefined"},
        {"a[\"[[Elements]]\"]", Index(A(), Str("[[Elements]]")), "undefined"},
        {"... is not own", Method(A(), "hasOwnProperty", {Str("[[Elements]]")}), "0"},
        {"the Array still reads its elements", Method(A(), "join"), "1,2,3"},
        {"... and its length", Prop(A(), "length"), "3"},
        {"... and grows", Method(A(), "push", {Num(4)}) + "popz.v\n" + Method(A(), "join"), "1,2,3,4"},
    });
}

// A callback that throws with no try around it: the report ends the game,
// and the method that called the callback stops with it (no further
// element is visited, nothing it would have made is left behind).
TEST(JSArrayGame, AnUncaughtThrowInACallbackStopsTheMethod)
{
    for (const char* method : {"forEach", "map", "sort"}) {
        SCOPED_TRACE(method);
        const std::string error = ErrorOf(Show(Method(Lit({Num(3), Num(1), Num(2)}), method, {ScriptRef("loud")})));
        EXPECT_NE(error.find("Unable to find a handler for exception"), std::string::npos) << error;
        // The callback ran once: one of the elements was shown.
        int shown = 0;
        size_t from = 0;
        for (size_t at; (at = error.find('\n', from)) != std::string::npos; from = at + 1) {
            const std::string line = error.substr(from, at - from);
            shown += line == "1" || line == "2" || line == "3";
        }
        EXPECT_EQ(shown, 1) << error;
    }
}

// --- set-up --------------------------------------------------------------------------------------

TEST(JSArrayGame, TheClassesCarryTheirProperties)
{
    PlayDescribedGame(Game(""));
    const ScriptObjectRuntimeState& rt = g_ScriptObjectRuntime;
    ASSERT_NE(rt.objectPrototype, nullptr);
    ASSERT_NE(rt.arrayPrototype, nullptr);
    EXPECT_STREQ(rt.objectPrototype->m_className, "[[Object]]");
    EXPECT_EQ(rt.objectPrototype->m_prototype, nullptr);
    EXPECT_STREQ(rt.arrayPrototype->m_className, "[[Array]]");
    EXPECT_EQ(rt.arrayPrototype->m_prototype, rt.objectPrototype);
    const struct {
        ZVObjectBase* on;
        const char* name;
        int length;  // -1: not a function
        uint32_t attributes;
    } rows[] = {
        {rt.objectPrototype, "constructor", -1, 6},
        {rt.objectPrototype, "toString", 0, 6},
        {rt.objectPrototype, "toLocaleString", 0, 6},
        {rt.objectPrototype, "valueOf", 0, 6},
        {rt.objectPrototype, "hasOwnProperty", 0, 6},
        {rt.objectPrototype, "isPrototypeOf", 0, 6},
        {rt.objectPrototype, "propertyIsEnumerable", 0, 6},
        {rt.objectConstructor, "length", -1, 0},
        {rt.objectConstructor, "prototype", -1, 6},
        {rt.objectConstructor, "getPrototypeOf", 1, 6},
        {rt.objectConstructor, "getOwnPropertyDescriptor", 2, 6},
        {rt.objectConstructor, "getOwnPropertyNames", 1, 6},
        {rt.objectConstructor, "create", 2, 6},
        {rt.objectConstructor, "defineProperty", 3, 6},
        {rt.objectConstructor, "defineProperties", 2, 6},
        {rt.objectConstructor, "seal", 1, 6},
        {rt.objectConstructor, "freeze", 1, 6},
        {rt.objectConstructor, "preventExtensions", 1, 6},
        {rt.objectConstructor, "isSealed", 1, 6},
        {rt.objectConstructor, "isFrozen", 1, 6},
        {rt.objectConstructor, "isExtensible", 1, 6},
        {rt.objectConstructor, "keys", 1, 6},
        {rt.arrayPrototype, "constructor", -1, 0},
        {rt.arrayConstructor, "length", -1, 0},
        {rt.arrayConstructor, "prototype", -1, 0},
        {rt.arrayConstructor, "isArray", 0, 0},
        {g_pGlobal, "Object", -1, 0},
        {g_pGlobal, "Array", -1, 0},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        RValue own = RValue_Unset();
        JS_GetOwnProperty(r.on, &own, r.name);
        ASSERT_NE(RValue_Kind(&own), VALUE_UNSET);
        EXPECT_EQ(own.flags, r.attributes);
        if (r.length >= 0) {
            ASSERT_EQ(RValue_Kind(&own), VALUE_OBJECT);
            EXPECT_EQ(own.pObj->m_kind, OBJECT_KIND_SCRIPTREF);
            RValue length = RValue_Unset();
            JS_GetOwnProperty(own.pObj, &length, "length");
            EXPECT_EQ(REAL_RValue_Ex(&length), r.length);
        }
    }
    EXPECT_EQ(static_cast<int32_t>(REAL_RValue_Ex(rt.objectConstructor->FindVar("length"))), 1);
    // Array.prototype's methods, in their order, each with its length.
    const char* const names[] = {"toString", "toLocaleString", "concat",  "join",        "pop",   "push",
                                 "reverse",  "shift",          "slice",   "sort",        "splice", "unshift",
                                 "indexOf",  "lastIndexOf",    "every",   "some",        "forEach", "map",
                                 "filter",   "reduce",         "reduceRight"};
    const int lengths[] = {0, 0, 1, 0, 0, 1, 0, 0, 2, 1, 2, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1};
    for (int i = 0; i < kArrayPrototypeMethodCount; ++i) {
        SCOPED_TRACE(names[i]);
        EXPECT_STREQ(kArrayPrototypeMethods[i].name, names[i]);
        RValue own = RValue_Unset();
        JS_GetOwnProperty(rt.arrayPrototype, &own, names[i]);
        ASSERT_EQ(RValue_Kind(&own), VALUE_OBJECT);
        EXPECT_EQ(own.flags, 6u);
        RValue length = RValue_Unset();
        JS_GetOwnProperty(own.pObj, &length, "length");
        EXPECT_EQ(REAL_RValue_Ex(&length), lengths[i]);
    }
}

} // namespace

// --- keyed element access as loops do it -------------------------------------------

// a[i] := i + i for i from 0 below n (through the script-object add), in a
// loop labelled by tag.
Code FillLoop(const Code& array, const std::string& tag, int n)
{
    return Set("i", Num(0)) + tag + ":\n" + SetIndex(array, Glob("i"), Glob("i") + Glob("i") + "add.v.v variant 1\n") +
           Set("i", Glob("i") + Num(1) + "add.v.v variant 1\n") + Glob("i") + Num(n) + "set.v.v lt\nbt " + tag + "\n";
}

// Element reads and writes by number keys, the commonest work on Arrays, in
// every case the element store answers differently: appends inside the
// capacity and past it, overwrites, values that own their payload, keys that
// are not whole or negative, holes, undefined elements, frozen and
// non-extensible Arrays.
TEST(JSArrayGame, ElementReadsAndWritesByNumberKeys)
{
    const Code setup =
        Set("a", Lit({})) + FillLoop(A(), "fill", 20) + SetIndex(A(), Num(3), Num(7)) +
        SetIndex(A(), Num(4), Str("text")) + Set("t", Index(A(), Num(4))) + SetIndex(A(), Num(5), Str("gone")) +
        SetIndex(A(), Num(5), Num(-5)) + SetIndex(A(), Num(25), Num(1)) + SetIndex(A(), Num(6), Builtin("@@NewObject@@")) +
        SetProp(Index(A(), Num(6)), "x", Num(66)) +
        Set("f", Lit({Num(1), Num(2)})) + ObjectFn("freeze", {Glob("f")}) + "popz.v\n" +
        SetIndex(Glob("f"), Num(0), Num(9)) + SetIndex(Glob("f"), Num(2), Num(3)) +
        Set("p", Lit({Num(1)})) + ObjectFn("preventExtensions", {Glob("p")}) + "popz.v\n" +
        SetIndex(Glob("p"), Num(0), Num(8)) + SetIndex(Glob("p"), Num(1), Num(2)) + Set("h", MakeArray({Num(3)}));
    ExpectLines(setup, {
        {"twenty elements written in a loop", Method(A(), "join", {Str("")}) + "popz.v\n" + Prop(A(), "length"), "26"},
        {"the loop's values", Index(A(), Num(19)), "38"},
        {"... read back in order", Index(A(), Num(8)), "16"},
        {"an overwrite", Index(A(), Num(3)), "7"},
        {"a text element", Glob("t"), "text"},
        {"... read again", Index(A(), Num(4)), "text"},
        {"a number over a text", Index(A(), Num(5)), "-5"},
        {"an object element keeps its identity", Prop(Index(A(), Num(6)), "x"), "66"},
        {"a write past the end fills undefined", Method(A(), "hasOwnProperty", {Str("22")}), "1"},
        {"... read as undefined", Index(A(), Num(22)), "undefined"},
        {"... and the element written", Index(A(), Num(25)), "1"},
        {"an undefined element so made takes a write", SetIndex(A(), Num(21), Num(3)) + Index(A(), Num(21)), "3"},
        {"... so does one a longer length made", SetProp(Glob("h"), "length", Num(5)) + SetIndex(Glob("h"), Num(4), Num(6)) + Index(Glob("h"), Num(4)), "6"},
        {"a key 2.5 reads element 2 (truncated)", Index(A(), Num(2.5)), "4"},
        {"a key -1 reads undefined", Index(A(), Num(-1)), "undefined"},
        {"a hole reads undefined", Index(Glob("h"), Num(1)), "undefined"},
        {"a key past the length reads undefined", Index(A(), Num(26)), "undefined"},
        {"a frozen Array keeps its element", Index(Glob("f"), Num(0)), "1"},
        {"... and its length", Prop(Glob("f"), "length"), "2"},
        {"... written by name too", SetIndex(Glob("f"), Str("1"), Num(9)) + Index(Glob("f"), Num(1)), "2"},
        {"a non-extensible Array's element takes a write", Index(Glob("p"), Num(0)), "8"},
        {"... but it takes no new element", Prop(Glob("p"), "length"), "1"},
        {"... by name neither", SetIndex(Glob("p"), Str("3"), Num(9)) + Prop(Glob("p"), "length"), "1"},
        {"a sealed Array's element takes a write", Set("q", Lit({Num(1)})) + ObjectFn("seal", {Glob("q")}) + "popz.v\n" + SetIndex(Glob("q"), Num(0), Num(4)) + SetIndex(Glob("q"), Num(1), Num(5)) + Method(Glob("q"), "join"), "4"},
    });
}

// "push.i.e -10" with the element read or write after it runs as one step
// where the stack holds a script Array and a number key; every other
// container or key, and a jump landing between the two words, takes the
// access word by word with the same answers.
TEST(JSArrayGame, ElementAccessRunAsOneWithItsScope)
{
    // sel picks the path: 1 jumps to the read with the scope pushed before
    // the jump, 0 runs the scope and the read as one.
    auto viaBranch = [](const std::string& tag, double first, double second) {
        return Glob("sel") + Num(1) + "set.v.v eq\nbf " + tag + "_plain\n" + Num(first) + A() + "push.i.e -10\nb " +
               tag + "_mid\n" + tag + "_plain:\n" + Num(second) + A() + "push.i.e -10\n" + tag +
               "_mid:\npush.v stack.elem\n";
    };
    const Code setup = Set("a", Lit({})) + FillLoop(A(), "fill", 10) + Set("h", MakeArray({Num(4)})) +
                       SetIndex(Glob("h"), Num(1), Num(5)) + Set("o", Builtin("@@NewObject@@")) +
                       SetIndex(Glob("o"), Num(0), Num(12)) + Set("r", Builtin("array_create", {Num(3)})) +
                       SetIndex(Glob("r"), Num(1), Num(13)) + Set("f", Lit({Num(1), Num(2)})) +
                       ObjectFn("freeze", {Glob("f")}) + "popz.v\n" + SetIndex(Glob("f"), Num(0), Num(9)) +
                       SetIndex(Glob("f"), Num(2), Num(9)) + SetIndex(A(), Str("3"), Num(30)) +
                       SetIndex(A(), Num(-1), Num(-10)) + SetIndex(A(), Num(4.5), Num(45)) +
                       SetIndex(A(), Num(5), Str("five"));
    ExpectLines(setup, {
        {"an element the loop wrote", Index(A(), Num(9)), "18"},
        {"a hole", Index(Glob("h"), Num(0)), "undefined"},
        {"an element written into a holed Array", Index(Glob("h"), Num(1)), "5"},
        {"a read past the length", Index(A(), Num(10)), "undefined"},
        {"a write past the length fills undefined", SetIndex(A(), Num(12), Num(1)) + Prop(A(), "length"), "13"},
        {"... the slot between", Index(A(), Num(11)), "undefined"},
        {"a write just past the length", SetIndex(A(), Num(13), Num(2)) + Index(A(), Num(13)), "2"},
        {"a plain object's element", Index(Glob("o"), Num(0)), "12"},
        {"... by a text key", Index(Glob("o"), Str("0")), "12"},
        {"a runner array's element", Index(Glob("r"), Num(1)), "13"},
        {"a frozen Array keeps its elements", Method(Glob("f"), "join"), "1,2"},
        {"a text key wrote element 3", Index(A(), Num(3)), "30"},
        {"... and reads it", Index(A(), Str("3")), "30"},
        {"a negative key is a named property", Method(A(), "hasOwnProperty", {Str("-1")}), "1"},
        {"... read back by its name", Index(A(), Str("-1")), "-10"},
        {"a fractional key wrote a named property", Index(A(), Str("4.5")), "45"},
        {"... a fractional read is truncated", Index(A(), Num(4.5)), "8"},
        {"a text element", Index(A(), Num(5)), "five"},
        {"a number over it", SetIndex(A(), Num(5), Num(50)) + Index(A(), Num(5)), "50"},
        {"the read a jump lands on", Set("sel", Num(1)) + viaBranch("j1", 2, 3), "4"},
        {"... and the one run as one", Set("sel", Num(0)) + viaBranch("j2", 2, 3), "30"},
    });
}

// A property read on an Array finds what it holds itself first, then what
// Array.prototype and Object.prototype hold, as methods are found.
TEST(JSArrayGame, NamedReadsWalkThePrototypes)
{
    const Code setup = Set("a", Lit({Num(1)})) + SetProp(Prop(ArrayCtor(), "prototype"), "fromArray", Num(42)) +
                       SetProp(Prop(ObjectCtor(), "prototype"), "fromObject", Num(43)) + Set("b", Lit({})) +
                       SetProp(Glob("b"), "fromArray", Num(1));
    ExpectLines(setup, {
        {"Array.prototype's value", Prop(A(), "fromArray"), "42"},
        {"Object.prototype's value", Prop(A(), "fromObject"), "43"},
        {"an own value hides the prototype's", Prop(Glob("b"), "fromArray"), "1"},
        {"a name held nowhere", Prop(A(), "nowhere"), "undefined"},
        {"push found on the prototype", Method(A(), "push", {Num(5)}), "2"},
        {"... and pushed", Index(A(), Num(1)), "5"},
    });
}

// --- Arrays that take no new elements ------------------------------------------------------

// Every way a script resizes or rewrites an Array, on an Array that takes
// new properties, one that takes none (preventExtensions), one whose
// elements cannot be deleted either (seal) and a frozen one. A write the
// Array refuses is dropped, as a write to a read-only property is: push and
// unshift answer the length they leave, "length" keeps its value, sort and
// reverse leave the order, a splice that needs new elements (or any write,
// on a frozen Array) changes nothing and removes nothing. A delete the
// Array refuses raises TypeError in the methods (they delete strictly) and
// ends them where they stand.
TEST(JSArrayGame, ArraysThatTakeNoNewElementsKeepTheirLength)
{
    const char* const kStates[] = {"", "preventExtensions", "seal", "freeze"};
    constexpr const char* kNoDelete = "TypeError: Trying to delete a non-configurable variable in a strict mode script.";
    struct Op {
        const char* what;
        Code (*code)(const Code& a);  // what it shows
        // The answer and the Array afterwards ("join (length)") for each state.
        const char* shows[4][2];
    };
    const Op ops[] = {
        {"push(4)", [](const Code& a) { return Method(a, "push", {Num(4)}); },
         {{"4", "3,1,2,4 (4)"}, {"3", "3,1,2 (3)"}, {"3", "3,1,2 (3)"}, {"3", "3,1,2 (3)"}}},
        {"push(4, 5)", [](const Code& a) { return Method(a, "push", {Num(4), Num(5)}); },
         {{"5", "3,1,2,4,5 (5)"}, {"3", "3,1,2 (3)"}, {"3", "3,1,2 (3)"}, {"3", "3,1,2 (3)"}}},
        {"push as a function value", [](const Code& a) { return ArrayProtoCall("push", a, {Num(4)}); },
         {{"4", "3,1,2,4 (4)"}, {"3", "3,1,2 (3)"}, {"3", "3,1,2 (3)"}, {"3", "3,1,2 (3)"}}},
        {"length = 1", [](const Code& a) { return SetProp(a, "length", Num(1)) + Prop(a, "length"); },
         {{"1", "3 (1)"}, {"1", "3 (1)"}, {"3", "3,1,2 (3)"}, {"3", "3,1,2 (3)"}}},
        {"length = 5", [](const Code& a) { return SetProp(a, "length", Num(5)) + Prop(a, "length"); },
         {{"5", "3,1,2, (5)"}, {"5", "3,1,2, (5)"}, {"5", "3,1,2, (5)"}, {"3", "3,1,2 (3)"}}},
        {"pop()", [](const Code& a) { return Method(a, "pop"); },
         {{"2", "3,1 (2)"}, {"2", "3,1 (2)"}, {kNoDelete, "3,1,2 (3)"}, {kNoDelete, "3,1,2 (3)"}}},
        {"shift()", [](const Code& a) { return Method(a, "shift"); },
         {{"3", "1,2 (2)"}, {"3", "1,2 (2)"}, {kNoDelete, "1,2,2 (3)"}, {kNoDelete, "3,1,2 (3)"}}},
        {"splice(0, 1)", [](const Code& a) { return Method(Method(a, "splice", {Num(0), Num(1)}), "join"); },
         {{"3", "1,2 (2)"}, {"3", "1,2 (2)"}, {kNoDelete, "1,2,2 (3)"}, {kNoDelete, "3,1,2 (3)"}}},
        {"splice(1, 0, 9)", [](const Code& a) { return Method(Method(a, "splice", {Num(1), Num(0), Num(9)}), "join"); },
         {{"", "3,9,1,2 (4)"}, {"", "3,1,2 (3)"}, {"", "3,1,2 (3)"}, {"", "3,1,2 (3)"}}},
        {"splice(0, 1, 9)", [](const Code& a) { return Method(Method(a, "splice", {Num(0), Num(1), Num(9)}), "join"); },
         {{"3", "9,1,2 (3)"}, {"3", "9,1,2 (3)"}, {"3", "9,1,2 (3)"}, {"", "3,1,2 (3)"}}},
        {"unshift(0)", [](const Code& a) { return Method(a, "unshift", {Num(0)}); },
         {{"4", "0,3,1,2 (4)"}, {"3", "3,1,2 (3)"}, {"3", "3,1,2 (3)"}, {"3", "3,1,2 (3)"}}},
        {"sort(minus)", [](const Code& a) { return Method(Method(a, "sort", {ScriptRef("minus")}), "join"); },
         {{"1,2,3", "1,2,3 (3)"}, {"1,2,3", "1,2,3 (3)"}, {"1,2,3", "1,2,3 (3)"}, {"3,1,2", "3,1,2 (3)"}}},
        {"reverse()", [](const Code& a) { return Method(Method(a, "reverse"), "join"); },
         {{"2,1,3", "2,1,3 (3)"}, {"2,1,3", "2,1,3 (3)"}, {"2,1,3", "2,1,3 (3)"}, {"3,1,2", "3,1,2 (3)"}}},
        {"delete a[0]", [](const Code& a) { return Delete(a, Num(0)) + Index(a, Num(0)); },
         {{"undefined", ",1,2 (3)"}, {"undefined", ",1,2 (3)"}, {"3", "3,1,2 (3)"}, {"3", "3,1,2 (3)"}}},
        {"defineProperty(a, \"0\", {value: 9})",
         [](const Code& a) { return ObjectFn("defineProperty", {a, Str("0"), ObjectLit({{"value", Num(9)}})}) + "popz.v\n" + Index(a, Num(0)); },
         {{"9", "9,1,2 (3)"}, {"9", "9,1,2 (3)"}, {"9", "9,1,2 (3)"}, {"TypeError: NoMessage", "3,1,2 (3)"}}},
        {"defineProperty(a, \"3\", {value: 9})",
         [](const Code& a) { return ObjectFn("defineProperty", {a, Str("3"), ObjectLit({{"value", Num(9)}})}) + "popz.v\n" + Prop(a, "length"); },
         {{"4", "3,1,2,9 (4)"}, {"TypeError: NoMessage", "3,1,2 (3)"}, {"TypeError: NoMessage", "3,1,2 (3)"}, {"TypeError: NoMessage", "3,1,2 (3)"}}},
    };
    // One game: each case has an Array of its own, 3, 1, 2, made in the
    // state first; then each shows its answer (or the error its catch got),
    // what the Array holds and its length.
    Code create;
    std::vector<std::pair<std::string, std::string>> expected;
    for (const Op& op : ops) {
        for (int s = 0; s < 4; ++s) {
            const std::string tag = std::to_string(expected.size());
            const Code a = Glob("a" + tag);
            Code make = Set("a" + tag, Lit({Num(3), Num(1), Num(2)}));
            if (kStates[s][0] != 0) make += ObjectFn(kStates[s], {a}) + "popz.v\n";
            create = make + create + TryCatch(tag, Show(op.code(a))) + Show(Method(a, "join")) + Show(Prop(a, "length"));
            const std::string what = std::string(op.what) + " on " + (s == 0 ? "an ordinary Array" : kStates[s]);
            const std::string after = op.shows[s][1];
            const size_t open = after.find(" (");
            expected.emplace_back(what, op.shows[s][0]);
            expected.emplace_back(what + ": its elements", after.substr(0, open));
            expected.emplace_back(what + ": its length", after.substr(open + 2, after.size() - open - 3));
        }
    }
    const std::vector<std::string> lines = Lines(create, kCallbacks);
    ASSERT_GE(lines.size(), expected.size()) << "the game ended early";
    for (size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(lines[i], expected[i].second) << expected[i].first;
}

// One push site (a script's "r.push(v)") run again and again while what it
// must see changes between the runs: the loop appends for an Array with
// room and otherwise makes the call, and the method it read last gives way
// to another receiver, an own "push", a replaced Array.prototype.push.
TEST(JSArrayGame, APushSiteSeesEveryChangeBetweenItsRuns)
{
    const std::string kPushIt = R"(script pushit pushit_code
code pushit_code arguments 2
push.b.v self.argument_count
push.i.e 0
set.i.v gt
bf none
push.v -13.1
push.v -13.0
dup.v 0
push.i.e -9
push.v stack.push
call.v 1
ret.v
none:
exit.i
end
)";
    const auto P = [](const Code& receiver, const Code& value) { return Show(Builtin("pushit", {receiver, value})); };
    const Code arrayPush = Prop(Prop(ArrayCtor(), "prototype"), "push");
    const Code a = Glob("a"), b = Glob("b"), c = Glob("c"), o = Glob("o");
    std::vector<std::pair<std::string, std::string>> expected;
    Code create = Set("a", Lit({}));
    // Numbers are appended in the loop; a text goes through the call.
    create += P(a, Num(1)) + P(a, Num(2)) + P(a, Str("x")) + Show(Index(a, Num(2)));
    expected.insert(expected.end(), {{"a.push(1)", "1"}, {"a.push(2)", "2"}, {"a.push(\"x\")", "3"}, {"a[2]", "x"}});
    // Another receiver at the same site: a plain object with the method.
    create += Set("o", ObjectLit({{"length", Num(5)}})) + SetProp(o, "push", arrayPush) + P(o, Num(7)) +
              Show(Prop(o, "length")) + Show(Index(o, Num(5)));
    expected.insert(expected.end(), {{"o.push(7)", "6"}, {"o.length", "6"}, {"o[5]", "7"}});
    // The Array again, then with a "push" of its own.
    create += P(a, Num(4)) + SetProp(a, "push", ScriptRef("twice")) + P(a, Num(5)) + Show(Prop(a, "length"));
    expected.insert(expected.end(), {{"a.push(4)", "4"}, {"a.push(5) with its own push", "10"}, {"a.length", "4"}});
    // Past the store's capacity, each push still appends.
    create += Set("b", Lit({}));
    for (int k = 0; k < 12; ++k) {
        create += P(b, Num(k));
        expected.emplace_back("b.push(" + std::to_string(k) + ")", std::to_string(k + 1));
    }
    create += Show(Method(b, "join"));
    expected.emplace_back("b.join()", "0,1,2,3,4,5,6,7,8,9,10,11");
    // A frozen Array takes no new element: its length is the answer.
    create += Set("c", Lit({Num(1)})) + P(c, Num(2)) + ObjectFn("freeze", {c}) + "popz.v\n" + P(c, Num(3)) +
              Show(Method(c, "join"));
    expected.insert(expected.end(), {{"c.push(2)", "2"}, {"frozen c.push(3)", "2"}, {"c.join()", "1,2"}});
    // Array.prototype.push replaced by a script function.
    create += SetProp(Prop(ArrayCtor(), "prototype"), "push", ScriptRef("twice")) + P(b, Num(6)) +
              Show(Prop(b, "length"));
    expected.insert(expected.end(), {{"b.push(6) with push replaced", "12"}, {"b.length", "12"}});

    const std::vector<std::string> lines = Lines(create, std::string(kCallbacks) + kPushIt);
    ASSERT_GE(lines.size(), expected.size()) << "the game ended early";
    for (size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(lines[i], expected[i].second) << expected[i].first;
}

// dup.v 0 and popz.v of each kind of value, as the loop runs them: numbers
// and objects are copied and dropped in place, texts and undefined through
// the handlers.
TEST(JSArrayGame, DuplicatedAndDroppedValuesOfEveryKind)
{
    const Code add = "add.v.v variant 1\n";
    const Code create = Show(Num(3) + "dup.v 0\n" + add) + Show(Str("ab") + "dup.v 0\n" + add) +
                        Show(Lit({Num(1), Num(2)}) + "dup.v 0\npopz.v\n" + "push.i.e -9\npush.v stack.length\n") +
                        Show(Undef() + "dup.v 0\npopz.v\n") + Num(1) + Str("t") + Lit({}) + Undef() +
                        "popz.v\npopz.v\npopz.v\npopz.v\n" + Show(Str("after"));
    const std::vector<std::string> expected = {"6", "abab", "2", "undefined", "after"};
    std::vector<std::string> lines = Lines(create, kCallbacks);
    ASSERT_GE(lines.size(), expected.size()) << "the game ended early";
    lines.resize(expected.size());
    EXPECT_EQ(lines, expected);
}

// One element read site ("r[k]") and one element write site ("r[k] = v")
// run again and again on receivers and keys that the loop takes itself and
// ones it leaves to the handlers: the answers are those of the general
// access every time.
TEST(JSArrayGame, OneElementSiteServesEveryReceiver)
{
    const std::string kSites = R"(script at at_code
script put put_code
code at_code arguments 2
push.b.v self.argument_count
push.i.e 0
set.i.v gt
bf none
push.v -13.1
push.v -13.0
push.i.e -10
push.v stack.elem
ret.v
none:
exit.i
end
code put_code arguments 3
push.b.v self.argument_count
push.i.e 0
set.i.v gt
bf none
push.v -13.2
push.v -13.1
push.v -13.0
push.i.e -10
pop.v.v stack.elem
push.v -13.1
push.v -13.0
push.i.e -10
push.v stack.elem
ret.v
none:
exit.i
end
)";
    const auto At = [](const Code& r, const Code& k) { return Show(Builtin("at", {r, k})); };
    const auto Put = [](const Code& r, const Code& k, const Code& v) { return Show(Builtin("put", {r, k, v})); };
    const Code a = Glob("a"), f = Glob("f"), o = Glob("o");
    const Code create =
        Set("a", Lit({Num(1), Num(2)})) + At(a, Num(0)) + At(a, Num(1)) + At(a, Num(2)) + At(a, Num(1.5)) +
        Put(a, Num(2), Num(3)) + Put(a, Num(0), Str("t")) + At(a, Num(0)) + Put(a, Num(5), Num(6)) + At(a, Num(4)) +
        Show(Prop(a, "length")) + Set("o", ObjectLit({{"k", Num(8)}})) + At(o, Str("k")) + Put(o, Str("k"), Num(9)) +
        At(a, Num(2)) + Set("f", Lit({Num(4)})) + ObjectFn("freeze", {f}) + "popz.v\n" + Put(f, Num(0), Num(5)) +
        Put(f, Num(1), Num(5)) + Show(Prop(f, "length")) + Put(a, Num(1), Num(7)) + At(a, Num(1));
    // A key with a fraction reads the element of its whole part, as the
    // general read does.
    const std::vector<std::string> expected = {"1", "2", "undefined", "2", "3", "t", "t", "6", "undefined", "6",
                                               "8", "9", "3", "4", "undefined", "1", "7", "7"};
    std::vector<std::string> lines = Lines(create, std::string(kCallbacks) + kSites);
    ASSERT_GE(lines.size(), expected.size()) << "the game ended early";
    lines.resize(expected.size());
    EXPECT_EQ(lines, expected);
}

} // namespace js_array_game_test
