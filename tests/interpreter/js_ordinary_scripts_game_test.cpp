// What ordinary scripts do to the script object runtime, played in games
// made by the game-data builder (the object system on) through the loader
// and the run loop: arguments a script may pass take their usual defaults
// and never end the game, lengths and positions lose nothing, past the end
// is absent, an Array shows no insides, holes stay holes, an undefined or
// null this is refused where the method checks it, JSON keeps its numbers,
// and the number forms name the infinities and zero as the language does.
// Each row's value is printed as String(value), or, when it throws, as
// String of what it threw; the console is read back line by line.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runner/foundation/ref_string.h"
#include "runner/objects/instance.h"
#include "runner/objects/instance_list.h"
#include "runner/world/room.h"
#include "tests/support/console_capture.h"
#include "tests/support/script_values_game.h"

namespace js_ordinary_scripts_game_test {

namespace {

using Code = std::string;
using script_values::Global;
using script_values::Num;
using script_values::Str;

// Emits the arguments last to first, so that the first one ends on top of the stack: Args({a, b})
// gives b's code and then a's. The calls below rely on this order, and it also means that the last
// argument is evaluated first.
Code Args(const std::vector<Code>& args)
{
    Code c;
    for (auto it = args.rbegin(); it != args.rend(); ++it) c += *it;
    return c;
}
Code Var(const std::string& name) { return "push.v self." + name + "\n"; }
// The value's code must leave exactly one value, which the pop takes, so a Set leaves the stack as
// it found it and can be put in front of other code.
Code Set(const std::string& name, const Code& value) { return value + "pop.v.v self." + name + "\n"; }
// The object's code comes first and the -9 after it; the read takes both and leaves the property's
// value. An absent property leaves undefined, which Undefined() below is built on.
Code Get(const Code& object, const std::string& name) { return object + "push.i.e -9\npush.v stack." + name + "\n"; }
// The value is computed before the object, and nothing stays on the stack. Rows use this to put a
// store in front of a read, as in SetProp(...) + Get(...): when the store throws, the read never
// runs and the row prints the error.
Code SetProp(const Code& object, const std::string& name, const Code& value)
{
    return value + object + "push.i.e -9\npop.v.v stack." + name + "\n";
}
// The key goes below the object, so it is computed first. It may be a number or a text: rows read
// Num(2) as well as Str("[[Elements]]") through here.
Code Index(const Code& object, const Code& key) { return key + object + "push.i.e -10\npush.v stack.elem\n"; }
// Three values are stacked in the order value, key, object, and the store takes them all. Swapping
// the key and the object would store through the wrong one.
Code SetIndex(const Code& object, const Code& key, const Code& value)
{
    return value + key + object + "push.i.e -10\npop.v.v stack.elem\n";
}
// delete object[key]: the answer.
Code Delete(const Code& object, const Code& key) { return key + object + "push.i.e -10\npop.v.~ stack.elem\n"; }
// Stack order is the arguments, then the receiver, then the function on top; the count after
// call.v covers the arguments alone. The receiver is spelled out by the caller, where M takes it
// from the object itself.
Code CallValue(const Code& function, const Code& receiver, const std::vector<Code>& args)
{
    return Args(args) + receiver + function + "call.v " + std::to_string(args.size()) + "\n";
}
// object.name(args), the object computed once.
Code M(const Code& object, const std::string& name, const std::vector<Code>& args = {})
{
    // dup.v copies the object: the property read uses up one copy and the other stays below the
    // function as its this. Without the copy the object's code would have to run twice, and a
    // literal or a splice would then give two different objects.
    return Args(args) + object + "dup.v 0\npush.i.e -9\npush.v stack." + name + "\ncall.v " +
           std::to_string(args.size()) + "\n";
}
// The count is taken from the list, so a call with too few arguments can be built on purpose.
Code Builtin(const std::string& name, const std::vector<Code>& args = {})
{
    return Args(args) + "call.i " + name + ", " + std::to_string(args.size()) + "\n";
}
Code New(const std::string& global, const std::vector<Code>& args = {})
{
    // The constructor is the first argument of @@new@@, followed by the script's own arguments:
    // New("Date", {x}) makes a call with a count of 2. Only a constructor held by a global name
    // fits; another function goes to Builtin("@@new@@", ...) directly.
    std::vector<Code> all{Global(global)};
    all.insert(all.end(), args.begin(), args.end());
    return Builtin("@@new@@", all);
}
// Global.name(args), with the global as this.
Code Static(const std::string& global, const std::string& name, const std::vector<Code>& args = {})
{
    return M(Global(global), name, args);
}
// Global.prototype.name.call(this, args...).
Code ProtoCall(const std::string& global, const std::string& name, const std::vector<Code>& thisAndArgs)
{
    // The method is read from the prototype and becomes the object on which call is invoked, so
    // the first entry of thisAndArgs is the this the method sees. An empty list gives call() with
    // no this at all.
    return M(Get(Get(Global(global), "prototype"), name), "call", thisAndArgs);
}
// The result is code and not an Array: each place that includes it builds a new Array when the
// game runs. Rows that need the same Array twice must keep it in a variable through Set and Var.
Code Lit(const std::vector<Code>& elements) { return Builtin("@@NewArray@@", elements); }
// Flattens the pairs to name, value, name, value, so n members become 2n arguments, in the order
// given.
Code Obj(const std::vector<std::pair<std::string, Code>>& members)
{
    std::vector<Code> args;
    for (const auto& [name, value] : members) {
        args.push_back(Str(name));
        args.push_back(value);
    }
    return Builtin("@@NewObject@@", args);
}
// Reads a member that Math does not have, which answers undefined. The rows depend on the name
// staying absent from Math.
Code Undefined() { return Get(Global("Math"), "never_defined"); }
// The prototype of Object.prototype is null, so asking for it yields a null without needing a
// literal for one.
Code Null() { return Static("Object", "getPrototypeOf", {Get(Global("Object"), "prototype")}); }
// Multiplies by -1 instead of subtracting from zero, since 0 * -1 is -0 while 0 - 0 is +0. The
// negative zero rows depend on that.
Code Neg(const Code& value) { return value + Num(-1) + "mul.v.v\n"; }
// The dividend is pushed first. Div(1, 0) makes Infinity and Div(0, 0) makes NaN, and 1 divided by
// a zero tells its sign: -Infinity for -0 and Infinity for +0.
Code Div(const Code& a, const Code& b) { return a + b + "div.v.v\n"; }
Code TypeOf(const Code& value) { return Builtin("@@typeof@@", {value}); }
// key in object
Code In(const Code& key, const Code& object) { return key + object + "set.v.v 11\nconv.b.v\n"; }
// conv.b.v turns the comparison's bool into a value, so that the answer can be passed to String
// and printed as true or false.
Code StrictEquals(const Code& a, const Code& b) { return a + b + "set.v.v 14\nconv.b.v\n"; }
// Calls String as a function and not with new, so the row yields a text. This runs the value's own
// toString where it has one, which the rows on self-holding Arrays use.
Code Text(const Code& value) { return CallValue(Global("String"), Global("String"), {value}); }
// Pushes 100000 plus the script's index and has @@script_ref@@ make a function value of it: index
// 2 gives 100002. The index counts the script lines of kScripts from 0.
Code ScriptRef(int index) { return "push.i " + std::to_string(100000 + index) + "\nconv.i.v\ncall.i @@script_ref@@, 1\n"; }
// popz.v drops the answer of the print call, so the stack is as deep after a Show as before it.
Code Show(const Code& value) { return value + "call.i show_debug_message, 1\npopz.v\n"; }

// try { print String(value) } catch (e) { print String(e) }: labels made
// unique by the row.
Code TryShow(size_t row, const Code& value)
{
    // Labels are shared by the whole create code, so each row needs its own pair: row 3 uses c3
    // for its catch and d3 for its end.
    const std::string tag = std::to_string(row);
    // When nothing is thrown, the text is printed, the hook removed and the branch to d skips the
    // catch. When something is thrown, control arrives at c with the thrown value on the stack;
    // String is pushed twice above it, as receiver and as function, so call.v 1 takes the thrown
    // value as its argument. Both paths remove the hook once, and finish_catch belongs to the
    // catch path alone.
    return Num(-1) + "push.i @c" + tag + "\nconv.i.v\ncall.i @@try_hook@@, 2\npopz.v\n" + Show(Text(value)) +
           "call.i @@try_unhook@@, 0\npopz.v\nb d" + tag + "\nc" + tag + ":\ncall.i @@try_unhook@@, 0\npopz.v\n" +
           Global("String") + Global("String") + "call.v 1\ncall.i show_debug_message, 1\npopz.v\n" +
           "call.i @@finish_catch@@, 0\npopz.v\nd" + tag + ":\n";
}

// Scripts of the games, by index: plus(a, b) answers a + b; inargs(a, b)
// answers 1 in arguments; self_of() answers its this; counted(a, b) counts
// its calls in the global "calls" and answers 0; nothing() answers
// undefined. Preparing the game runs each once without arguments: then
// they do nothing.
constexpr const char* kScripts = R"(script plus plus_code
script inargs inargs_code
script self_of self_code
script counted counted_code
script nothing nothing_code
code plus_code arguments 2
push.b.v self.argument_count
push.i.e 0
set.i.v gt
bf none
push.v -13.0
push.v -13.1
add.v.v variant 1
ret.v
none:
exit.i
end
code inargs_code arguments 2 locals 1 flags 1
push.b.v self.argument_count
push.i.e 0
set.i.v gt
bf none
push.s "1"
conv.s.v
push.l.v local.arguments
set.v.v 11
conv.b.v
ret.v
none:
exit.i
end
code self_code
call.i @@This@@, 0
ret.v
end
code counted_code arguments 2
push.b.v self.argument_count
push.i.e 0
set.i.v gt
bf none
push.v global.calls
push.i.e 1
add.i.v
pop.v.v global.calls
push.i.e 0
conv.i.v
ret.v
none:
exit.i
end
code nothing_code
push.v -11.Math
push.i.e -9
push.v stack.never_defined
ret.v
end
)";
// These follow the order of the script lines at the top of kScripts. A script added anywhere but
// at the end of that list shifts the ones after it, and ScriptRef would then name the wrong
// script.
constexpr int kPlus = 0, kInArgs = 1, kSelfOf = 2, kCounted = 3, kNothing = 4;

// The value is code that leaves exactly one value on the stack, and it may begin with stores that
// leave none. shows is the whole printed line, with an empty text for an empty line.
struct Row {
    const char* what;
    Code value;
    const char* shows;
};

// One object with a create event and one instance of it in the only room, so the create code runs
// once, when the room starts. The scripts are added to every game whether its rows use them or
// not.
std::string Game(const Code& create)
{
    return "header flags 32768\nobject o\nevent 0 0 create\nroom r0 speed 1000\ninstance 0 0 0\nroomorder 0\n"
           "code create\n" +
           create + "exit.i\nend\n" + kScripts;
}

// Plays the set-up code, then each row in a try of its own, and compares
// the lines the game printed with the rows'.
void ExpectRows(const Code& setup, const std::vector<Row>& rows)
{
    // Set-up and rows form a single create event. Variables and Arrays changed by one row are seen
    // changed by the next, and the rows whose text starts with "..." check what the row before
    // them left behind.
    Code create = setup;
    for (size_t i = 0; i < rows.size(); ++i) create += TryShow(i, rows[i].value);
    // This line is printed outside any try. It appears only when control came through the last
    // row, so it tells a game that ended early from one that printed wrong values.
    create += Show(Str("the end"));
    // The runner is reset before the capture begins, and the capture must exist before the game
    // plays, or the printed lines would be missed.
    script_values::FreshRunner();
    ConsoleCapture console;
    PlayDescribedGame(Game(create));
    const std::string text = console.GameText();
    std::vector<std::string> lines;
    size_t from = 0;
    // Cuts the text at each newline and keeps empty lines: "a\n\nb\n" gives "a", "" and "b". Rows
    // that expect an empty text need the empty ones, as dropping them would shift every later row
    // by one.
    for (size_t at; (at = text.find('\n', from)) != std::string::npos; from = at + 1)
        lines.push_back(text.substr(from, at - from));
    // Row i is matched with line i, so each row must print exactly one line. Where lines ran out,
    // a placeholder is compared, which fails the row without reading past the vector.
    for (size_t i = 0; i < rows.size(); ++i)
        EXPECT_EQ(i < lines.size() ? lines[i] : "<no line: the game ended>", rows[i].shows) << rows[i].what;
    // The closing line must stand exactly after the rows' lines. A row that printed a line too
    // many fails here even if the first lines agree.
    EXPECT_TRUE(rows.size() < lines.size() && lines[rows.size()] == "the end") << "the game ended early";
    // Prints the console once per failing test instead of once per row. HasFailure looks at the
    // whole current test, including checks made before this call.
    if (::testing::Test::HasFailure()) ADD_FAILURE() << "the game printed:\n" << console.Text();
}

// An Array of `length` holes with the values at the given indices.
Code Sparse(double length, const std::vector<std::pair<double, Code>>& values, const std::string& name)
{
    // Array called with one number makes that many holes and no elements. Writing only the listed
    // indices leaves the others absent, which a literal through Lit could not do, as it would hold
    // a value at each place.
    Code c = Set(name, CallValue(Global("Array"), Global("Array"), {Num(length)}));
    for (const auto& [index, value] : values) c += SetIndex(Var(name), Num(index), value);
    return c;
}

// Undefined, null and texts given where a number is expected. The lastIndexOf row shows the
// effect: an undefined start becomes 0, so only element 0 is compared, 3 is not found and the
// answer is -1.
TEST(JsOrdinaryScriptsGame, ArgumentsAScriptMayPassTakeTheirDefaults)
{
    const Code a = Lit({Num(1), Num(2), Num(3)});
    // The code of `a` runs twice here, so len and gone are two separate Arrays, and emptying the
    // one leaves the other alone. holed has no element 0, so a reduce must start with the 2 and
    // gives 2 + 3 = 5.
    const Code setup = Set("len", a) + Set("gone", a) + Sparse(3, {{1, Num(2)}, {2, Num(3)}}, "holed");
    // The order of the rows on len matters: the refused store of undefined comes first, then the
    // check that 1,2,3 is still there, and last the store of null, which counts as 0 and empties
    // the Array.
    ExpectRows(setup, {
        {"new Error(undefined).message", Get(New("Error", {Undefined()}), "message"), ""},
        {"new Error(null).message", Get(New("Error", {Null()}), "message"), "null"},
        {"new TypeError(42).message keeps the runner's number form", Get(New("TypeError", {Num(42)}), "message"), "42"},
        {"new Date(null)", M(New("Date", {Null()}), "toISOString"), "1970-01-01T00:00:00.000Z"},
        {"new Date(undefined) is no valid date", M(New("Date", {Undefined()}), "toISOString"), "RangeError: NoMessage"},
        {"new Date(2000, undefined)", M(New("Date", {Num(2000), Undefined()}), "toISOString"), "RangeError: NoMessage"},
        {"Date.parse(undefined) reads no date", Static("Date", "parse", {Undefined()}), "0"},
        {"[1,2,3].slice(1, undefined)", M(M(a, "slice", {Num(1), Undefined()}), "join"), "2,3"},
        {"[1,2,3].slice(null)", M(M(a, "slice", {Null()}), "join"), "1,2,3"},
        {"[1,2,3].slice(\"1\")", M(M(a, "slice", {Str("1")}), "join"), "2,3"},
        {"[1,2,3].indexOf(1, undefined)", M(a, "indexOf", {Num(1), Undefined()}), "0"},
        {"[1,2,3].lastIndexOf(1, null)", M(a, "lastIndexOf", {Num(1), Null()}), "0"},
        {"[1,2,3].lastIndexOf(3, undefined) starts at 0", M(a, "lastIndexOf", {Num(3), Undefined()}), "-1"},
        {"[1,2,3].splice(1, undefined) removes nothing", Get(M(Var("gone"), "splice", {Num(1), Undefined()}), "length"), "0"},
        {"... and keeps the Array", M(Var("gone"), "join"), "1,2,3"},
        {"String(Array.prototype)", Text(Get(Global("Array"), "prototype")), ""},
        {"Array.prototype.join.call({})", ProtoCall("Array", "join", {Obj({})}), ""},
        {"Array.prototype.pop.call({})", ProtoCall("Array", "pop", {Obj({})}), "undefined"},
        {"join of a length that is a text", ProtoCall("Array", "join", {Obj({{"length", Str("2")}, {"0", Str("x")}, {"1", Str("y")}})}), "x,y"},
        {"a.length = undefined", SetProp(Var("len"), "length", Undefined()) + Get(Var("len"), "length"), "RangeError: NoMessage"},
        {"... keeps the Array", M(Var("len"), "join"), "1,2,3"},
        {"a.length = null empties it", SetProp(Var("len"), "length", Null()) + Get(Var("len"), "length"), "0"},
        {"String(RegExp.prototype)", Text(Get(Global("RegExp"), "prototype")), "/(?:)/"},
        {"[,2,3].reduce(plus) starts after the hole", M(Var("holed"), "reduce", {ScriptRef(kPlus)}), "5"},
        {"[,2,3].reduceRight(plus)", M(Var("holed"), "reduceRight", {ScriptRef(kPlus)}), "5"},
        {"a toLocaleString that answers undefined", M(Lit({Obj({{"toLocaleString", ScriptRef(kNothing)}})}), "toLocaleString"), "undefined"},
    });
}

// The large positions are 2^32 and 2^32 + 1, which would become 0 and 1 if cut to 32 bits.
// slice(0, 4294967296) would then be empty, and slice(4294967297) would have three elements
// instead of none.
TEST(JsOrdinaryScriptsGame, LengthsAndPositionsLoseNothing)
{
    // Each row that uses this builds its own Array, so the splice row removes elements from an
    // Array that no other row reads.
    const Code four = Lit({Num(1), Num(2), Num(3), Num(4)});
    // One Array is kept for all the length rows. The refused lengths "x", 1.5, -1 and 2.5 must
    // leave it whole before the text "2", which is read as a number, cuts it to 1,2.
    const Code setup = Set("a", Lit({Num(1), Num(2), Num(3)}));
    ExpectRows(setup, {
        {"a.length = \"x\"", SetProp(Var("a"), "length", Str("x")) + Get(Var("a"), "length"), "RangeError: NoMessage"},
        {"... keeps every element", M(Var("a"), "join"), "1,2,3"},
        {"a.length = 1.5", SetProp(Var("a"), "length", Num(1.5)) + Get(Var("a"), "length"), "RangeError: NoMessage"},
        {"a.length = -1", SetProp(Var("a"), "length", Num(-1)) + Get(Var("a"), "length"), "RangeError: NoMessage"},
        {"a[\"length\"] = 2.5", SetIndex(Var("a"), Str("length"), Num(2.5)) + Get(Var("a"), "length"), "RangeError: NoMessage"},
        {"... still whole", M(Var("a"), "join"), "1,2,3"},
        {"a.length = \"2\" cuts to 2", SetProp(Var("a"), "length", Str("2")) + M(Var("a"), "join"), "1,2"},
        {"slice(0, Infinity)", M(M(four, "slice", {Num(0), Div(Num(1), Num(0))}), "join"), "1,2,3,4"},
        {"slice(0, 4294967296)", M(M(four, "slice", {Num(0), Num(4294967296.0)}), "join"), "1,2,3,4"},
        {"slice(-Infinity)", M(M(four, "slice", {Neg(Div(Num(1), Num(0)))}), "join"), "1,2,3,4"},
        {"slice(4294967297) is empty", Get(M(four, "slice", {Num(4294967297.0)}), "length"), "0"},
        {"splice(1, Infinity)", M(M(four, "splice", {Num(1), Div(Num(1), Num(0))}), "join"), "2,3,4"},
        {"indexOf(4, 4294967296) starts past the end", M(four, "indexOf", {Num(4), Num(4294967296.0)}), "-1"},
        {"lastIndexOf(1, 4294967296) starts at the end", M(four, "lastIndexOf", {Num(4), Num(4294967296.0)}), "3"},
    });
}

// Covers Arrays, String objects and the arguments object. inargs declares two parameters, yet with
// one argument given index 1 is absent: presence follows the arguments passed and not the
// parameters declared.
TEST(JsOrdinaryScriptsGame, PastTheEndIsAbsent)
{
    ExpectRows("", {
        {"1 in [1]", In(Num(1), Lit({Num(1)})), "false"},
        {"0 in [1]", In(Num(0), Lit({Num(1)})), "true"},
        {"[1].hasOwnProperty(5)", M(Lit({Num(1)}), "hasOwnProperty", {Num(5)}), "false"},
        {"new String(\"ab\").hasOwnProperty(\"2\")", M(New("String", {Str("ab")}), "hasOwnProperty", {Str("2")}), "false"},
        {"new String(\"ab\").hasOwnProperty(\"1\")", M(New("String", {Str("ab")}), "hasOwnProperty", {Str("1")}), "true"},
        {"\"5\" in new String(\"ab\")", In(Str("5"), New("String", {Str("ab")})), "false"},
        {"1 in arguments of a one-argument call", CallValue(ScriptRef(kInArgs), Builtin("@@This@@"), {Num(7)}), "false"},
        {"1 in arguments of a two-argument call", CallValue(ScriptRef(kInArgs), Builtin("@@This@@"), {Num(7), Num(8)}), "true"},
    });
}

TEST(JsOrdinaryScriptsGame, AnArrayShowsNoInsides)
{
    // The delete on b runs here and its answer is dropped; a later row reads b's length to see
    // that it is still 2. The descriptor d is taken from a, which no row changes.
    const Code setup = Set("a", Lit({Num(1), Num(2)})) + Set("b", Lit({Num(1), Num(2)})) +
                       Delete(Var("b"), Str("length")) + "popz.v\n" +
                       Set("d", Static("Object", "getOwnPropertyDescriptor", {Var("a"), Str("length")}));
    // The defineProperty row sets b's length to 1, so it must stay after the row that expects 2.
    // The join that follows gives "1", which shows that the second element went with the length.
    ExpectRows(setup, {
        {"typeof [].prototype", TypeOf(Get(Lit({}), "prototype")), "undefined"},
        {"Object.getOwnPropertyNames([1])", M(Static("Object", "getOwnPropertyNames", {Lit({Num(1)})}), "join"), "length,0"},
        {"[1,2][\"[[Elements]]\"]", Index(Var("a"), Str("[[Elements]]")), "undefined"},
        {"delete [].length", Delete(Lit({}), Str("length")), "false"},
        {"... keeps the length", Get(Var("b"), "length"), "2"},
        {"\"length\" in a", In(Str("length"), Var("a")), "true"},
        {"the length's descriptor has a value", Get(Var("d"), "value"), "2"},
        {"... is writable", Get(Var("d"), "writable"), "true"},
        {"... not enumerable", Get(Var("d"), "enumerable"), "false"},
        {"... not configurable", Get(Var("d"), "configurable"), "false"},
        {"... and no getter", In(Str("get"), Var("d")), "false"},
        {"defineProperty sets the length", Get(Static("Object", "defineProperty", {Var("b"), Str("length"), Obj({{"value", Num(1)}})}), "length"), "1"},
        {"... and keeps the Array an Array", M(Var("b"), "join"), "1"},
        {"freeze makes the length read-only", Get(Static("Object", "getOwnPropertyDescriptor", {Static("Object", "freeze", {Lit({Num(1)})}), Str("length")}), "writable"), "false"},
    });
}

// join prints a hole and an undefined alike, as nothing, so these rows ask with `in` whether an
// index is there at all.
TEST(JsOrdinaryScriptsGame, HolesStayHoles)
{
    // Sorting takes place before the rows and in the Array itself. w, which is a, hole, Z, becomes
    // Z, a, hole, since Z (90) comes before a (97). u, which is 3, undefined, hole, 1, becomes 1,
    // 3, undefined, hole, and its join reads "1,3,,".
    const Code setup = Sparse(3, {{0, Num(1)}, {2, Num(3)}}, "h") + Set("s", M(Var("h"), "slice", {Num(0)})) +
                       Sparse(3, {{0, Str("a")}, {2, Str("Z")}}, "w") + M(Var("w"), "sort") + "popz.v\n" +
                       Sparse(4, {{0, Num(3)}, {1, Undefined()}, {3, Num(1)}}, "u") + M(Var("u"), "sort") + "popz.v\n";
    ExpectRows(setup, {
        {"1 in [1,,3].slice(0)", In(Num(1), Var("s")), "false"},
        {"2 in [1,,3].slice(0)", In(Num(2), Var("s")), "true"},
        {"... and its length", Get(Var("s"), "length"), "3"},
        {"[\"a\",,\"Z\"].sort()", M(Var("w"), "join", {Str("|")}), "Z|a|"},
        {"... the hole goes last", In(Num(2), Var("w")), "false"},
        {"... the values before it", In(Num(1), Var("w")), "true"},
        {"[3, undefined, , 1].sort(): undefined after the values", StrictEquals(Index(Var("u"), Num(2)), Undefined()), "true"},
        {"... and the hole after undefined", In(Num(3), Var("u")), "false"},
        {"... the values in order", M(Var("u"), "join"), "1,3,,"},
        {"map keeps a hole", In(Num(1), M(Var("h"), "map", {ScriptRef(kPlus)})), "false"},
    });
}

// Methods that check their this raise a TypeError, toString names the missing value, and a script
// function gets the global object in place of null. isPrototypeOf answers false for the argument 1
// even with a null this, so no error comes before that answer.
TEST(JsOrdinaryScriptsGame, AnUndefinedOrNullThisIsRefusedWhereTheMethodChecksIt)
{
    ExpectRows("", {
        {"String.prototype.trim.call(null)", ProtoCall("String", "trim", {Null()}), "TypeError: NoMessage"},
        {"String.prototype.trim.call(undefined)", ProtoCall("String", "trim", {Undefined()}), "TypeError: NoMessage"},
        {"String.prototype.indexOf.call(null, \"o\")", ProtoCall("String", "indexOf", {Null(), Str("o")}), "TypeError: NoMessage"},
        {"String.prototype.split.call(null, \",\")", ProtoCall("String", "split", {Null(), Str(",")}), "TypeError: NoMessage"},
        {"String.prototype.trim.apply(null)", M(Get(Get(Global("String"), "prototype"), "trim"), "apply", {Null()}), "TypeError: NoMessage"},
        {"Object.prototype.toString.call(null)", ProtoCall("Object", "toString", {Null()}), "[object Null]"},
        {"Object.prototype.toString.call(undefined)", ProtoCall("Object", "toString", {Undefined()}), "[object Undefined]"},
        {"Object.prototype.toString.call()", ProtoCall("Object", "toString", {}), "[object Undefined]"},
        {"Object.prototype.hasOwnProperty.call(null, \"x\")", ProtoCall("Object", "hasOwnProperty", {Null(), Str("x")}), "TypeError: NoMessage"},
        {"Object.prototype.valueOf.call(undefined)", ProtoCall("Object", "valueOf", {Undefined()}), "TypeError: NoMessage"},
        {"Object.prototype.isPrototypeOf.call(null, 1)", ProtoCall("Object", "isPrototypeOf", {Null(), Num(1)}), "false"},
        {"Array.prototype.join.call(null)", ProtoCall("Array", "join", {Null()}), "TypeError: NoMessage"},
        {"Array.prototype.push.call(undefined, 1)", ProtoCall("Array", "push", {Undefined(), Num(1)}), "TypeError: NoMessage"},
        {"a method called on a text still works", ProtoCall("String", "trim", {Str(" x ")}), "x"},
        {"a script function keeps the global object", StrictEquals(M(ScriptRef(kSelfOf), "call", {Null()}), Global("global")), "true"},
        {"Math.max.call(null, 1, 2) checks no this", M(Get(Global("Math"), "max"), "call", {Null(), Num(1), Num(2)}), "2"},
    });
}

TEST(JsOrdinaryScriptsGame, JsonKeepsItsNumbers)
{
    // The function is read out of JSON and then called with JSON as its explicit receiver, the
    // same call that Static builds for stringify below.
    const Code parse = Get(Global("JSON"), "parse");
    // The text is placed in an assembler literal as it stands, so quotes inside it must be escaped
    // by the caller; that is why the rows write \\\" for a single quote mark.
    auto parsed = [&](const std::string& text) { return CallValue(parse, Global("JSON"), {Str(text)}); };
    auto written = [&](const Code& value) { return Static("JSON", "stringify", {value}); };
    const Code infinity = Div(Num(1), Num(0));
    // Dividing 1 by the parsed zero shows its sign, which printing the zero would hide. 2^53 + 1
    // has no double of its own and reads as 9007199254740992. In "[-0, x]" the x stands at
    // position 5 counted from 0, so the reported position fits the text the script gave.
    ExpectRows("", {
        {"a number past 64-bit integers", parsed("123456789012345678901234567890"), "123456789012345680000000000000"},
        {"... inside an array", Index(parsed("[-98765432109876543210987]"), Num(0)), "-98765432109876540000000"},
        {"-0 keeps its sign", Div(Num(1), parsed("-0")), "-Infinity"},
        {"... inside an object", Div(Num(1), Get(parsed("{\\\"z\\\": -0}"), "z")), "-Infinity"},
        {"0 stays +0", Div(Num(1), parsed("0")), "Infinity"},
        {"a 2^53 + 1", parsed("9007199254740993"), "9007199254740992"},
        {"a text holding digits is a text", parsed("\\\"-0 and 123456789012345678901234567890\\\""), "-0 and 123456789012345678901234567890"},
        {"the lenient forms stay", Get(parsed("[1,]"), "length"), "1"},
        {"an error's position counts the text as given", parsed("[-0, x]"), "SyntaxError: JSON.parse - unexpected non-whitespace character at pos 5 of input"},
        {"JSON.stringify(NaN)", written(Div(Num(0), Num(0))), "null"},
        {"JSON.stringify(-Infinity)", written(Neg(infinity)), "null"},
        {"... as a member", written(Obj({{"a", infinity}})), "{ \"a\": null }"},
        {"finite numbers as before", written(Num(3)), "3.000000"},
    });
}

TEST(JsOrdinaryScriptsGame, NumbersNameZeroAndTheInfinitiesAsToStringDoes)
{
    // Num(0) times -1 gives a real -0. Rows that expect "0" would pass for a plain zero too, so
    // the tests have force only as long as Neg keeps the sign.
    const Code negativeZero = Neg(Num(0));
    const Code infinity = Div(Num(1), Num(0));
    // -0 is written without a sign in every form, with digits as asked: "0.00" for toFixed(2) and
    // "0.0" for toPrecision(2). -0.001 also rounds to zero at two places but is below zero, and
    // prints as "-0.00".
    ExpectRows("", {
        {"(-0).toString()", M(negativeZero, "toString"), "0"},
        {"(-0).toString(10)", M(negativeZero, "toString", {Num(10)}), "0"},
        {"(-0).toString(undefined)", M(negativeZero, "toString", {Undefined()}), "0"},
        {"(-0).toString(2)", M(negativeZero, "toString", {Num(2)}), "0"},
        {"Number.prototype.toString.call(-0)", ProtoCall("Number", "toString", {negativeZero}), "0"},
        {"(-0).toPrecision()", M(negativeZero, "toPrecision"), "0"},
        {"(-0).toLocaleString()", M(negativeZero, "toLocaleString"), "0"},
        {"String(new Number(-0))", New("Number", {negativeZero}), "0"},
        {"(Infinity).toExponential(2)", M(infinity, "toExponential", {Num(2)}), "Infinity"},
        {"(-Infinity).toExponential(2)", M(Neg(infinity), "toExponential", {Num(2)}), "-Infinity"},
        {"(Infinity).toPrecision(3)", M(infinity, "toPrecision", {Num(3)}), "Infinity"},
        {"(-Infinity).toPrecision(3)", M(Neg(infinity), "toPrecision", {Num(3)}), "-Infinity"},
        {"(NaN).toExponential(2)", M(Div(Num(0), Num(0)), "toExponential", {Num(2)}), "NaN"},
        {"(1.5).toExponential(2) as the C library writes it", M(Num(1.5), "toExponential", {Num(2)}), "1.50e+00"},
        {"(-0).toFixed(2)", M(negativeZero, "toFixed", {Num(2)}), "0.00"},
        {"(-0).toExponential(1)", M(negativeZero, "toExponential", {Num(1)}), "0.0e+00"},
        {"(-0).toPrecision(2)", M(negativeZero, "toPrecision", {Num(2)}), "0.0"},
        {"(-0.001).toFixed(2) keeps the sign of a value below zero", M(Num(-0.001), "toFixed", {Num(2)}), "-0.00"},
    });
}

// A name that no object of the scope chain holds: typeof of it answers
// "undefined", and any other read raises a ReferenceError the script
// catches; the game goes on.
TEST(JsOrdinaryScriptsGame, ANameNoScopeHoldsRaisesAReferenceError)
{
    // Just the read, without any handling. The first row puts typeof directly after it and gets
    // "undefined"; in the others the value is used or added to first, and the read raises the
    // error.
    const Code missing = "push.v -11.never_declared_name\n";
    const char* const error = "ReferenceError: never_declared_name is not defined";
    ExpectRows("", {
        {"typeof never_declared_name", TypeOf(missing), "undefined"},
        {"never_declared_name", missing, error},
        {"never_declared_name + 1", missing + Num(1) + "add.v.v variant 1\n", error},
        {"typeof (never_declared_name + 1)", TypeOf(missing + Num(1) + "add.v.v variant 1\n"), error},
        {"typeof of a name the global object holds", TypeOf(Global("Math")), "object"},
        {"the game goes on", M(Lit({Num(1), Num(2)}), "join"), "1,2"},
    });
}

TEST(JsOrdinaryScriptsGame, FunctionsAndConstruction)
{
    // f's prototype is a number, which cannot be the prototype of an object. The row on new F()
    // checks that the made object gets Object.prototype in its place.
    const Code setup = Set("f", ScriptRef(kSelfOf)) + SetProp(Var("f"), "prototype", Num(5));
    ExpectRows(setup, {
        {"typeof Function()", TypeOf(CallValue(Global("Function"), Global("Function"), {})), "undefined"},
        {"typeof new Function(\"x\")", TypeOf(New("Function", {Str("x")})), "undefined"},
        {"new F() of a prototype 5 takes Object.prototype",
         StrictEquals(Static("Object", "getPrototypeOf", {Builtin("@@new@@", {Var("f")})}), Get(Global("Object"), "prototype")),
         "true"},
    });
}

// An Array that holds itself: joining it, or adding it to a text, calls
// its toString inside its toString without end. The calls stop at their
// bound with a RangeError the script catches, and the game goes on.
TEST(JsOrdinaryScriptsGame, AnArrayThatHoldsItselfRaisesARangeError)
{
    // The Array becomes 1 followed by itself. o does the same without being an Array: its toString
    // is Array.prototype.join, its length is 1 and its element 0 is o. Nothing is turned into text
    // here, so the set-up itself cannot raise.
    const Code setup = Set("a", Lit({Num(1)})) + SetIndex(Var("a"), Num(1), Var("a")) +
                       Set("o", Obj({})) + SetProp(Var("o"), "toString", Get(Get(Global("Array"), "prototype"), "join")) +
                       SetProp(Var("o"), "length", Num(1)) + SetIndex(Var("o"), Str("0"), Var("o"));
    // The rows marked String(a) and the one for o pass the bare variable, because TryShow already
    // wraps each value in String. Four overruns in a row also show that the call depth goes back
    // after each catch; otherwise the last row would fail too.
    ExpectRows(setup, {
        {"a.join()", M(Var("a"), "join"), "RangeError: Maximum call stack size exceeded"},
        {"\"\" + a", Str("") + Var("a") + "add.v.v variant 1\n", "RangeError: Maximum call stack size exceeded"},
        {"String(a)", Var("a"), "RangeError: Maximum call stack size exceeded"},
        {"an object whose toString joins itself", Var("o"), "RangeError: Maximum call stack size exceeded"},
        {"the game goes on", M(Lit({Num(1), Num(2)}), "join"), "1,2"},
    });
}

// Sorting equal values takes as few comparisons as any other input: at
// most n log2 n, where an exchange sort takes n^2 / 2.
TEST(JsOrdinaryScriptsGame, SortingEqualValuesTakesNLogNComparisons)
{
    // A power of two keeps the bound exact: log2 of 512 is 9, so the limit is 512 * 9 = 4608
    // calls, while comparing every pair once would take 512 * 511 / 2 = 130816.
    const int n = 512;
    // A loop written in assembler: i starts at 0, each pass pushes a 7, drops push's answer and
    // adds 1 to i, and the branch back is taken while i is below n. That makes exactly 512
    // elements without 512 separate arguments.
    Code fill = Set("a", Lit({})) + "push.i.e 0\npop.v.i self.i\nfill:\n" + M(Var("a"), "push", {Num(7)}) +
                "popz.v\npush.v self.i\npush.i.e 1\nadd.i.v\npop.v.v self.i\npush.v self.i\npush.i " +
                std::to_string(n) + "\nset.i.v lt\nbt fill\n";
    // The counter is set to zero right before the sort, and must be, as counted only adds to it.
    // Since counted answers 0 for each pair, all the elements are equal to the sort.
    fill += Num(0) + "pop.v.v global.calls\n" + M(Var("a"), "sort", {ScriptRef(kCounted)}) + "popz.v\n";
    // The count is compared inside the game and comes out as a bool, so the row does not depend on
    // the exact number of comparisons the sort makes.
    ExpectRows(fill, {
        {"comparisons", "push.v global.calls\n" + Num(n * 9) + "set.v.v 9\nconv.b.v\n", "true"},
        {"the values are all there", Get(Var("a"), "length"), "512"},
    });
}

// A caught call of a method a value does not have: the texts it was given
// (its receiver and its arguments) are released as the exception unwinds.
TEST(JsOrdinaryScriptsGame, ACaughtCallOfAMissingMethodLeavesNoReference)
{
    // The text is joined while the game runs and is not a constant, so that no constant's own
    // reference can be in the count checked at the end.
    const Code text = Str("ab") + Str("c") + "add.v.v variant 1\n";
    const Code setup = Set("s", text) + Set("o", Obj({}));
    // The text is used as receiver, as argument and as both. In s.nope(s, s) the two arguments and
    // the receiver are still on the stack when the call fails, so three references must be given
    // back by the unwinding.
    ExpectRows(setup, {
        {"s.substr(1)", M(Var("s"), "substr", {Num(1)}), "TypeError: Invalid callv target #2"},
        {"({}).nope(s)", M(Var("o"), "nope", {Var("s")}), "TypeError: Invalid callv target #2"},
        {"s.nope(s, s)", M(Var("s"), "nope", {Var("s"), Var("s")}), "TypeError: Invalid callv target #2"},
    });
    // The instance is still there after the game has played, so its variable can be inspected from
    // here. The asserts stop the test before a null pointer or a value of another kind is read.
    CInstance* instance = Room_FirstActive();
    ASSERT_NE(instance, nullptr);
    const RValue* s = instance->FindVar("s");
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(RValue_Kind(s), VALUE_STRING);
    // A reference left behind by any of the three rows would make this count higher than 1.
    EXPECT_EQ(s->pRefString->m_refCount, 1) << "only the variable holds the text";
}

} // namespace

} // namespace js_ordinary_scripts_game_test
