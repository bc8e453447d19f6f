// Games with the object system on (header flags 32768), made by the
// game-data builder and played through the loader and the run loop: the
// script-object forms of the operators and conversions, try statements that
// catch what nested script calls throw, function objects called as values
// and through apply, call and bind, new and instanceof, and the Boolean and
// Error classes. Each game prints its results; the console is read back.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runner/foundation/error.h"
#include "runner/gamefile/run_state.h"
#include "runner/interpreter/code.h"
#include "runner/interpreter/instructions.h"
#include "runner/interpreter/script_exception.h"
#include "runner/interpreter/scripts.h"
#include "runner/objects/gc.h"
#include "runner/objects/instance.h"
#include "runner/objects/instance_list.h"
#include "runner/objects/js_function.h"
#include "runner/objects/object_base.h"
#include "runner/foundation/rvalue.h"
#include "tests/support/console_capture.h"
#include "tests/support/played_game.h"

namespace script_operators_game_test {

namespace {

std::string Show(const std::string& value) { return value + "call.i show_debug_message, 1\npopz.v\n"; }
std::string Text(const std::string& t) { return "push.s \"" + t + "\"\nconv.s.v\n"; }
std::string Num(double d) { return "push.d " + std::to_string(d) + "\nconv.d.v\n"; }
std::string Int(int i) { return "push.i " + std::to_string(i) + "\nconv.i.v\n"; }
std::string Global(const std::string& name) { return "push.v global." + name + "\n"; }
// A property of the global object through the scope chain (the runtime's
// constructors live there).
std::string Scope(const std::string& name) { return "push.v -11." + name + "\n"; }
std::string Store(const std::string& name) { return "pop.v.v global." + name + "\n"; }
// obj.name
std::string Read(const std::string& obj, const std::string& name)
{
    return Global(obj) + "push.i.e -9\npush.v stack." + name + "\n";
}
std::string Write(const std::string& obj, const std::string& name, const std::string& value)
{
    return value + Global(obj) + "push.i.e -9\npop.v.v stack." + name + "\n";
}
// A builtin call with arguments given first to last.
std::string Call(const std::string& name, const std::vector<std::string>& args)
{
    std::string code;
    for (auto it = args.rbegin(); it != args.rend(); ++it) code += *it;
    return code + "call.i " + name + ", " + std::to_string(args.size()) + "\n";
}
// A function value called with a receiver and arguments.
std::string CallValue(const std::string& function, const std::string& receiver, const std::vector<std::string>& args)
{
    std::string code;
    for (auto it = args.rbegin(); it != args.rend(); ++it) code += *it;
    return code + receiver + function + "call.v " + std::to_string(args.size()) + "\n";
}
// A bool slot as a value to print.
std::string BoolShown(const std::string& slot) { return slot + "conv.b.v\n"; }

// try { body } catch (e) { print e }: labels made unique by `tag`.
std::string TryCatch(const std::string& tag, const std::string& body)
{
    return Int(-1) + "push.i @c" + tag + "\nconv.i.v\ncall.i @@try_hook@@, 2\npopz.v\n" + body +
           "call.i @@try_unhook@@, 0\npopz.v\nb d" + tag + "\nc" + tag + ":\ncall.i @@try_unhook@@, 0\npopz.v\n" +
           "call.i show_debug_message, 1\npopz.v\ncall.i @@finish_catch@@, 0\npopz.v\nd" + tag + ":\n";
}

std::string Game(const std::string& create, const std::string& extra = "")
{
    return "header flags 32768\nobject o\nevent 0 0 create\nroom r0 speed 1000\ninstance 0 0 0\nroomorder 0\n"
           "code create\n" +
           create + "exit.i\nend\n" + extra;
}

// The lines the game printed, from its first.
std::string Played(ConsoleCapture& console, const std::string& create, const std::string& extra = "")
{
    PlayDescribedGame(Game(create, extra));
    // The run's closing lines follow the game's own.
    std::string text = console.GameText();
    const size_t end = text.find("Total memory used");
    return end == std::string::npos ? text : text.substr(0, end);
}

TEST(ScriptOperatorsGame, AddConvertsAndTheNumberTextsFollowTheirRules)
{
    ConsoleCapture console;
    std::string create = Show(Int(1) + Text("2") + "add.v.v variant 1\n") +  // "12"
                         Show(Int(1) + Int(2) + "add.v.v variant 1\n") +      // 3
                         Show(Text("7") + Int(2) + "sub.v.v variant 1\n") +   // 5
                         Show(Text("3") + Text("4") + "add.v.v variant 2\n"); // 7
    const char* texts[] = {"", "   ", " 12 ", "12abc", "0x1A", "0xG", "1X5", "Infinityx", "0x100000000",
                           "0xFFFFFFFF", ("\xC2\xA0" "12\xE2\x80\xA8"), "-Infinity", "1e3", ".5"};
    for (const char* t : texts) create += Show(Text(t) + "conv.v.v variant 2\n");
    const std::string out = Played(console, create);
    EXPECT_EQ(out, "12\n3\n5\n7\n0\n0\n12\nNaN\n26\nNaN\nNaN\nNaN\n0\n-1\n12\n-inf\n1000\n0.50\n") << console.Text();
}

// The arithmetic of two numbers (value, double and int32 slots) and the
// joining of two texts skip the conversions; every other pair converts. Each
// result is the converted one.
TEST(ScriptOperatorsGame, NumbersAndTextsComputeAsTheConversionsWould)
{
    struct Case {
        std::string code;
        const char* shown;
    };
    const Case cases[] = {
        {Int(7) + Int(2) + "mod.v.v variant 1\n", "1"},
        {Num(-7.5) + Int(2) + "mod.v.v variant 1\n", "-1.50"},
        {Int(5) + Int(0) + "mod.v.v variant 1\n", "NaN"},
        {Int(1) + Int(0) + "div.v.v variant 1\n", "inf"},
        {Int(0) + Int(0) + "div.v.v variant 1\n", "NaN"},
        {Int(6) + Int(4) + "div.v.v variant 1\n", "1.50"},
        {Int(3) + Num(0.25) + "sub.v.v variant 1\n", "2.75"},
        {"push.i 7\npush.i 2\nmul.i.i variant 1\n", "14"},
        {"push.d 0.5\npush.i 2\nadd.i.d variant 1\n", "2.50"},
        {Int(2) + "push.d 0.5\nadd.d.v variant 1\n", "2.50"},
        {Text("ab") + Text("cd") + "add.v.v variant 1\n", "abcd"},
        {"push.s \"ab\"\n" + Text("cd") + "add.v.s variant 1\n", "abcd"},
        {Text("") + Text("x") + "add.v.v variant 1\n", "x"},
        {Text("ab") + Int(1) + "add.v.v variant 1\n", "ab1"},
        {Int(1) + Text("ab") + "add.v.v variant 1\n", "1ab"},
        {Text("6") + Text("3") + "mul.v.v variant 1\n", "18"},
        {Text("6") + Int(3) + "sub.v.v variant 1\n", "3"},
    };
    std::string create, expected;
    for (const Case& c : cases) {
        create += Show(c.code);
        expected += std::string(c.shown) + "\n";
    }
    ConsoleCapture console;
    EXPECT_EQ(Played(console, create), expected) << console.Text();
}

TEST(ScriptOperatorsGame, RelationsAndEqualities)
{
    ConsoleCapture console;
    auto rel = [](const std::string& a, const std::string& b, int code) {
        return Show(BoolShown(a + b + "set.v.v " + std::to_string(code) + "\n"));
    };
    const std::string create =
        rel(Text("ab"), Text("abc"), 7) + rel(Text("abc"), Text("ab"), 7) +  // 1 0
        rel(Text("0x"), Num(1), 7) + rel(Text("0x"), Num(1), 10) +           // NaN: both false
        rel(Text("\xEF\xBF\xBF"), Text("\xF0\x90\x80\x80"), 7) +            // U+FFFF < U+10000
        rel(Num(2), Num(1), 8) + rel(Num(2), Num(2), 9) +                      // 1 1
        rel(Int(1), BoolShown("push.b true\n"), 14) +                         // 1 strictly equals true
        rel(Int(2), Num(2), 14) + rel(Text("1"), Num(1), 14) +                 // 1 0
        rel(Text("1"), Num(1), 12) + rel(Text("1"), Num(2), 13) +              // 1 1
        // "a" in { a: 1 }
        Text("1") + Text("a") + "call.i @@NewObject@@, 2\n" + Store("obj") + rel(Text("a"), Global("obj"), 11) +
        rel(Text("b"), Global("obj"), 11) +
        // typeof
        Show(Call("@@typeof@@", {Global("never_set")})) + Show(Call("@@typeof@@", {Global("obj")})) +
        Show(Call("@@typeof@@", {Num(1)})) + Show(Call("@@typeof@@", {Text("s")})) +
        Show(Call("@@typeof@@", {BoolShown("push.b true\n")}));
    const std::string out = Played(console, create);
    EXPECT_EQ(out, "1\n0\n0\n0\n1\n1\n1\n1\n1\n0\n1\n1\n1\n0\nundefined\nobject\nnumber\nstring\nboolean\n")
        << console.Text();
}

// The scripts of the exception games: thrower throws its argument, middle
// calls thrower (no try of its own). Preparing the game runs each script
// once without arguments: then they do nothing.
constexpr const char* kThrowScripts = R"(script thrower thrower_code
script middle middle_code
code thrower_code arguments 1
push.b.v self.argument_count
push.i.e 0
set.i.v gt
bf none
push.v -13.0
call.i @@throw@@, 1
popz.v
none:
exit.i
end
code middle_code arguments 1
push.b.v self.argument_count
push.i.e 0
set.i.v gt
bf none
push.v -13.0
call.i thrower, 1
popz.v
push.s "not reached"
conv.s.v
call.i show_debug_message, 1
popz.v
none:
exit.i
end
)";

TEST(ScriptOperatorsGame, ThrowsInNestedCallsReachTheCallersCatch)
{
    ConsoleCapture console;
    const std::string create =
        TryCatch("1", Call("middle", {Text("boom")}) + "popz.v\n") +
        // An unset operand: a ReferenceError the script catches.
        TryCatch("2", Global("never_set") + Int(1) + "add.v.v variant 1\npopz.v\n") +
        // try { try { throw } finally { print } } catch (e) { print e }
        Int(-1) + "push.i @outer\nconv.i.v\ncall.i @@try_hook@@, 2\npopz.v\n" +
        "push.i @fin\nconv.i.v\n" + Int(-1) + "call.i @@try_hook@@, 2\npopz.v\n" +
        Call("thrower", {Text("again")}) + "popz.v\ncall.i @@try_unhook@@, 0\npopz.v\nb inner_done\n"
        "fin:\npopz.v\ncall.i @@try_unhook@@, 0\npopz.v\n" + Show(Text("finally")) +
        "call.i @@finish_finally@@, 0\npopz.v\ninner_done:\n"
        "call.i @@try_unhook@@, 0\npopz.v\nb outer_done\nouter:\ncall.i @@try_unhook@@, 0\npopz.v\n" +
        Show("") + "call.i @@finish_catch@@, 0\npopz.v\nouter_done:\n" + Show(Text("after"));
    const std::string out = Played(console, create, kThrowScripts);
    EXPECT_EQ(out, "boom\nReferenceError: could not find variable before '+' operator\nfinally\nagain\nafter\n")
        << console.Text();
    EXPECT_FALSE(g_ScriptException.pending);
    EXPECT_FALSE(g_ScriptException.uncaught);
}

// A counter made by a script (the game runs each script once as it starts,
// without arguments: then they do nothing): its local holds the count (slot 1 of its
// locals object, after the arguments object in slot 0; the made function
// reads and writes it through the locals chain, past its own unset slot 1),
// and the function object made inside it captures that locals object, which outlives the
// maker's return, is shared by the calls of one function object and is
// apart for each maker call.
constexpr const char* kClosureScripts = R"(script maker maker_code
script bump bump_code
code maker_code locals 2 arguments 1
push.b.v self.argument_count
push.i.e 0
set.i.v gt
bf none
push.v -13.0
pop.v.v local.100001
push.i 100001
conv.i.v
call.i @@script_ref@@, 1
ret.v
none:
exit.i
end
code bump_code locals 2 arguments 1
push.b.v self.argument_count
push.i.e 0
set.i.v gt
bf none
push.v -12.100001
push.v -13.0
add.v.v variant 1
pop.v.v -12.100001
push.v -12.100001
ret.v
none:
exit.i
end
)";

TEST(ScriptOperatorsGame, ClosuresKeepTheLocalsTheyCaptured)
{
    ConsoleCapture console;
    const std::string create = Call("maker", {Int(10)}) + Store("f") + Call("maker", {Int(100)}) + Store("g") +
                               Show(CallValue(Global("f"), Global("f"), {Int(1)})) +
                               Show(CallValue(Global("f"), Global("f"), {Int(1)})) +
                               Show(CallValue(Global("g"), Global("g"), {Int(1)})) +
                               Show(CallValue(Global("f"), Global("f"), {Int(1)})) + Global("f") +
                               "pop.v.v self.kept_f\n" + Global("g") + "pop.v.v self.kept_g\n";
    const std::string out = Played(console, create, kClosureScripts);
    EXPECT_EQ(out, "11\n12\n101\n13\n") << console.Text();
    // The captured locals survive a collection while the function objects
    // hold them, and a call after it goes on counting.
    GC_Collect();
    for (const char* name : {"kept_f", "kept_g"}) {
        SCOPED_TRACE(name);
        CInstance* instance = Room_FirstActive();
        ASSERT_NE(instance, nullptr);
        const RValue* cell = instance->FindVar(name);
        ASSERT_NE(cell, nullptr);
        ASSERT_EQ(RValue_Kind(cell), VALUE_OBJECT);
        const RValue function = *cell;
        RValue result = RValue_Undefined();
        RValue step = RValue_Real(1);
        ASSERT_EQ(JS_Call(g_pGlobal, &result, &function, 1, &step), 0);
        EXPECT_EQ(REAL_RValue_Ex(&result), std::string(name) == "kept_f" ? 14 : 102);
        RValue_Release(&result);
    }
}

// Script functions for the function-object games.
constexpr const char* kFunctionScripts = R"(script three three_code
script join2 join2_code
script join3 join3_code
code three_code arguments 3
push.v -13.1
call.i @@typeof@@, 1
ret.v
end
code join2_code arguments 2
push.v -13.0
push.v -13.1
add.v.v variant 1
ret.v
end
code join3_code arguments 3
push.v -13.0
push.v -13.1
add.v.v variant 1
push.v -13.2
add.v.v variant 1
ret.v
end
)";

std::string ScriptRef(int index) { return Call("@@script_ref@@", {Int(100000 + index)}); }

// Levels whose code never reaches its locals object run without one; these
// scripts reach theirs only in the ways that need it. firstarg(v, k) answers
// arguments[k] read through its locals. outer keeps its argument in a local
// and makes a function of relay, which reads no local but makes a function
// of peek: peek reads outer's local through the scope links (its own locals,
// relay's, outer's), so relay's level must have a locals object to be
// captured. sumdown(n, t) answers
// n + ... + 1 by script calls by id, none of its levels reading a local; at 0
// it calls thrower when t is set, so the throw unwinds through every level.
constexpr const char* kLevelLocalsScripts = R"(script firstarg firstarg_code
script outer outer_code
script relay relay_code
script peek peek_code
script sumdown sumdown_code
script thrower thrower_code
code firstarg_code locals 1 arguments 2 flags 1
push.b.v self.argument_count
push.i.e 0
set.i.v gt
bf none
push.v -13.1
push.l.v local.arguments
push.i.e -10
push.v stack.key
ret.v
none:
exit.i
end
code outer_code locals 2 arguments 1
push.b.v self.argument_count
push.i.e 0
set.i.v gt
bf none
push.v -13.0
pop.v.v local.100001
push.i 100002
conv.i.v
call.i @@script_ref@@, 1
ret.v
none:
exit.i
end
code relay_code arguments 1
push.b.v self.argument_count
push.i.e 0
set.i.v gt
bf none
push.i 100003
conv.i.v
call.i @@script_ref@@, 1
ret.v
none:
exit.i
end
code peek_code locals 2 arguments 1
push.b.v self.argument_count
push.i.e 0
set.i.v gt
bf none
push.v -12.100001
push.v -13.0
add.v.v variant 1
ret.v
none:
exit.i
end
code sumdown_code arguments 2
push.b.v self.argument_count
push.i.e 0
set.i.v gt
bf none
push.v -13.0
push.i.e 0
set.i.v gt
bf zero
push.v -13.1
push.v -13.0
push.i.e 1
sub.i.v
call.i sumdown, 2
push.v -13.0
add.v.v
ret.v
zero:
push.v -13.1
push.i.e 0
set.i.v gt
bf done
push.s "deep"
conv.s.v
call.i thrower, 1
popz.v
done:
push.i.e 0
conv.i.v
ret.v
none:
exit.i
end
code thrower_code arguments 1
push.b.v self.argument_count
push.i.e 0
set.i.v gt
bf none
push.v -13.0
call.i @@throw@@, 1
popz.v
none:
exit.i
end
)";

TEST(ScriptOperatorsGame, LevelsWithoutALocalsObjectChangeNoResult)
{
    const std::string create =
        // Each way twice: the second call runs the prepared code.
        // arguments[k] by an integer, a whole and a fractional number, past
        // the store, and by a text.
        ScriptRef(0) + Store("first") + Show(CallValue(Global("first"), Global("first"), {Int(41), Int(0)})) +
        Show(CallValue(Global("first"), Global("first"), {Text("again"), Num(0)})) +
        Show(CallValue(Global("first"), Global("first"), {Int(5), Int(1)})) +
        Show(CallValue(Global("first"), Global("first"), {Int(5), Int(2)})) +
        Show(CallValue(Global("first"), Global("first"), {Int(5), Num(0.5)})) +
        Show(CallValue(Global("first"), Global("first"), {Int(7), Text("0")})) +
        Show(CallValue(Read("first", "call"), Global("first"), {Global("never_set"), Int(42), Int(0)})) +
        // outer(10)(0)(5) and outer(20)(0)(5): 15 and 25.
        Call("outer", {Int(10)}) + Store("f") + CallValue(Global("f"), Global("f"), {Int(0)}) + Store("g") +
        Show(CallValue(Global("g"), Global("g"), {Int(5)})) + Call("outer", {Int(20)}) + Store("f") +
        CallValue(Global("f"), Global("f"), {Int(0)}) + Store("g") + Show(CallValue(Global("g"), Global("g"), {Int(5)})) +
        // sumdown by id, as a value and through call; then throwing from the
        // deepest level, caught by the game, and once more after the catch.
        Show(Call("sumdown", {Int(4), Int(0)})) + ScriptRef(4) + Store("sd") +
        Show(CallValue(Global("sd"), Global("sd"), {Int(5), Int(0)})) +
        Show(CallValue(Read("sd", "call"), Global("sd"), {Global("never_set"), Int(2), Int(0)})) +
        TryCatch("s", Call("sumdown", {Int(4), Int(1)}) + "popz.v\n") +
        TryCatch("v", CallValue(Global("sd"), Global("sd"), {Int(3), Int(1)}) + "popz.v\n") +
        Show(Call("sumdown", {Int(3), Int(0)}));
    ConsoleCapture console;
    const std::string out = Played(console, create, kLevelLocalsScripts);
    EXPECT_EQ(out, "41\nagain\n1\nundefined\nundefined\n7\n42\n15\n25\n10\n15\n3\ndeep\ndeep\n6\n") << console.Text();
    EXPECT_FALSE(g_ScriptException.pending);
    EXPECT_FALSE(g_ScriptException.uncaught);
}

// A function made inside a call reads that call's arguments through its
// scope: the enclosing level's locals hold the Arguments object, whose
// element store answers (undefined past the arguments given, and past the
// store, which reaches the function's two parameters).
constexpr const char* kOuterArgumentScripts = R"(script holder holder_code
script reader reader_code
code holder_code locals 1 arguments 2 flags 1
push.b.v self.argument_count
push.i.e 0
set.i.v gt
bf none
push.i 100001
conv.i.v
call.i @@script_ref@@, 1
ret.v
none:
exit.i
end
code reader_code locals 1
push.b.v self.argument_count
push.i.e 0
set.i.v gt
bf none
push.v -13.258
call.i @@typeof@@, 1
push.v -13.256
add.v.v variant 1
push.v -13.257
add.v.v variant 1
ret.v
none:
exit.i
end
)";

TEST(ScriptOperatorsGame, AFunctionReadsItsEnclosingCallsArguments)
{
    ConsoleCapture console;
    // holder is called as a value: a call by id passes its arguments on the
    // stack and makes no Arguments object.
    const std::string create = ScriptRef(0) + Store("h") + CallValue(Global("h"), Global("h"), {Int(33)}) +
                               Store("f") + Show(CallValue(Global("f"), Global("f"), {Int(0)})) +
                               CallValue(Global("h"), Global("h"), {Text("a"), Text("b")}) + Store("g") +
                               Show(CallValue(Global("g"), Global("g"), {Int(0)}));
    EXPECT_EQ(Played(console, create, kOuterArgumentScripts), "undefined33undefined\nundefinedab\n") << console.Text();
    EXPECT_FALSE(g_ScriptException.uncaught);
}

TEST(ScriptOperatorsGame, FunctionObjectsCallApplyCallAndBind)
{
    ConsoleCapture console;
    const std::string create =
        ScriptRef(0) + Store("three") + ScriptRef(1) + Store("join2") + ScriptRef(2) + Store("join3") +
        // three(7): the missing parameters read undefined; "length" 3.
        Show(CallValue(Global("three"), Global("three"), {Num(7)})) + Show(Read("three", "length")) +
        // join2.apply(undefined, { length: 2, 0: "a", 1: "b" })
        Text("b") + Text("1") + Text("a") + Text("0") + Int(2) + Text("length") + "call.i @@NewObject@@, 6\n" +
        Store("list") +
        Show(CallValue(Read("join2", "apply"), Global("join2"), {Global("never_set"), Global("list")})) +
        TryCatch("a", CallValue(Read("join2", "apply"), Global("join2"), {Global("list"), Text("text")}) + "popz.v\n") +
        // join2.call(undefined, "x", "y")
        Show(CallValue(Read("join2", "call"), Global("join2"), {Global("never_set"), Text("x"), Text("y")})) +
        // bound = join3.bind(obj, "p", "q"): length 1; bound("r") and bound.call(o, "s")
        CallValue(Read("join3", "bind"), Global("join3"), {Global("list"), Text("p"), Text("q")}) + Store("bound") +
        Show(Read("bound", "length")) + Show(CallValue(Global("bound"), Global("bound"), {Text("r")})) +
        Show(CallValue(Read("bound", "call"), Global("bound"), {Global("list"), Text("s")})) +
        Show(Call("@@typeof@@", {Global("bound")})) +
        CallValue(Read("join3", "bind"), Global("join3"),
                  {Global("list"), Int(1), Int(2), Int(3), Int(4), Int(5)}) +
        Store("five") + Show(Read("five", "length")) +
        TryCatch("b", Read("bound", "caller") + "popz.v\n") +
        Show(CallValue(Read("three", "toString"), Global("three"), {}));
    const std::string out = Played(console, create, kFunctionScripts);
    EXPECT_EQ(out, "undefined\n3\nab\nTypeError: Second argument to Function.prototype.apply is not an object\nxy\n1\n"
                   "pqr\npqs\nfunction\n0\nTypeError: NoMessage\nfunction three() {}\n")
        << console.Text();
}

// probe(a, b) answers this.tag, other.tag, a and typeof b joined; with a
// the text "t" it throws "boom" instead. probe2 does the same with a locals
// object and an arguments object of its own, which a call enters through
// the call handler rather than in the loop. Preparing the game runs them
// once without arguments: then they do nothing.
const std::string kProbeBody = R"(push.b.v self.argument_count
push.i.e 0
set.i.v gt
bf none
push.v -13.0
push.s "t"
conv.s.v
set.v.v eq
bf run
push.s "boom"
conv.s.v
call.i @@throw@@, 1
popz.v
run:
call.i @@This@@, 0
push.i.e -9
push.v stack.tag
call.i @@Other@@, 0
push.i.e -9
push.v stack.tag
add.v.v variant 1
push.v -13.0
add.v.v variant 1
push.v -13.1
call.i @@typeof@@, 1
add.v.v variant 1
ret.v
none:
exit.i
end
)";
const std::string kProbeScripts = "script probe probe_code\nscript probe2 probe2_code\ncode probe_code arguments 2\n" +
                                  kProbeBody + "code probe2_code arguments 2 locals 1 flags 1\n" + kProbeBody;

// f.call(o, ...) of a script function is entered as a plain call in the
// loop; it must run as the native `call` runs it, which a bound `call`
// (c = f.call.bind(f); c(o, ...)) still takes: this and other both o, the
// missing parameters undefined, a throw caught by the caller's try. Each
// case runs both ways, from the loop's own call and from a call handler
// (with a locals object in the caller: its code reads a local).
TEST(ScriptOperatorsGame, CallOfAScriptFunctionRunsAsTheNativeCallDoes)
{
    ConsoleCapture console;
    const std::string viaCall = Read("probe", "call");
    const std::string viaBound = Global("bound");
    const std::vector<std::vector<std::string>> cases = {
        {Global("o"), Text("x"), Text("y")},
        {Global("o"), Text("x")},
        {Global("o")},
        {Global("o"), Int(4), Global("o"), Text("extra")},
    };
    std::string create = Text("I") + "pop.v.v self.tag\ncall.i @@NewObject@@, 0\n" + Store("o") +
                         Write("o", "tag", Text("O")) + ScriptRef(0) + Store("probe") +
                         CallValue(Read("probe", "call") + "push.i.e -9\npush.v stack.bind\n", Read("probe", "call"),
                                   {Global("probe")}) +
                         Store("bound");
    std::string expected;
    const char* answers[] = {"OOxstring", "OOxundefined", "OOundefinedundefined", "OO4object"};
    for (size_t i = 0; i < cases.size(); ++i) {
        create += Show(CallValue(viaCall, Global("probe"), cases[i])) +
                  Show(CallValue(viaBound, Global("bound"), cases[i]));
        expected += std::string(answers[i]) + "\n" + answers[i] + "\n";
    }
    // The plain call on o: other stays the caller's.
    create += Show(CallValue(Global("probe"), Global("o"), {Text("x"), Text("y")}));
    expected += "OIxstring\n";
    // A throw from inside is caught by the caller's try, both ways.
    create += TryCatch("a", CallValue(viaCall, Global("probe"), {Global("o"), Text("t")}) + "popz.v\n") +
              TryCatch("b", CallValue(viaBound, Global("bound"), {Global("o"), Text("t")}) + "popz.v\n");
    expected += "boom\nboom\n";
    // Through the call handler: probe2.call(o, "x") and its bound `call`.
    create += ScriptRef(1) + Store("probe2") +
              CallValue(Read("probe2", "call") + "push.i.e -9\npush.v stack.bind\n", Read("probe2", "call"),
                        {Global("probe2")}) +
              Store("bound2") + Show(CallValue(Read("probe2", "call"), Global("probe2"), cases[1])) +
              Show(CallValue(Global("bound2"), Global("bound2"), cases[1])) +
              TryCatch("c", CallValue(Read("probe2", "call"), Global("probe2"), {Global("o"), Text("t")}) +
                                "popz.v\n");
    expected += "OOxundefined\nOOxundefined\nboom\n";
    EXPECT_EQ(Played(console, create, kProbeScripts), expected) << console.Text();
    EXPECT_FALSE(g_ScriptException.uncaught);
}

// The loop keeps, per call site, the callee it last entered, and per read
// of a function's property, the prototype cell that answered it. The same
// two sites (in `turn`: f.call(o, "x") and g("y")) run again after each
// change that must reach them: other function values, a bound function, a
// native routine, an own "call" on the function, a new function with a name
// added, and Function.prototype.call replaced by a script. fa and fb answer
// "A" and "B" joined with their first argument, fc "C" with its second.
TEST(ScriptOperatorsGame, CallSitesFollowTheirFunctionValuesAndCall)
{
    ConsoleCapture console;
    const std::string scripts = std::string("script fa fa_code\nscript fb fb_code\nscript fc fc_code\n") +
                                "script turn turn_code\ncode fa_code arguments 1\n" + Text("A") +
                                "push.v -13.0\nadd.v.v variant 1\nret.v\nend\ncode fb_code arguments 1\n" + Text("B") +
                                "push.v -13.0\nadd.v.v variant 1\nret.v\nend\ncode fc_code arguments 2\n" + Text("C") +
                                "push.v -13.1\nadd.v.v variant 1\nret.v\nend\ncode turn_code arguments 1\n"
                                // Preparing the game runs it once without arguments: then it does nothing.
                                "push.b.v self.argument_count\npush.i.e 0\nset.i.v gt\nbf none\n" +
                                Show(CallValue(Read("f", "call"), Global("f"), {Global("o"), Text("x")})) +
                                Show(CallValue(Global("g"), Global("o"), {Text("y")})) + "none:\nexit.i\nend\n";
    const std::string turn = Call("turn", {Int(1)}) + "popz.v\n";
    const std::string create =
        "call.i @@NewObject@@, 0\n" + Store("o") + ScriptRef(0) + Store("f") + ScriptRef(0) + Store("g") + turn +
        turn + ScriptRef(1) + Store("f") + ScriptRef(1) + Store("g") + turn +
        // g = f.bind(o, "z")
        CallValue(Read("f", "bind"), Global("f"), {Global("o"), Text("z")}) + Store("g") + turn +
        // A native routine.
        Global("string") + Store("g") + turn +
        // f.call = fc, on the function the site read "call" through before.
        ScriptRef(0) + Store("g") + Write("f", "call", ScriptRef(2)) + turn +
        // A new function, one more name of its own.
        ScriptRef(0) + Store("f") + Write("f", "tag", Int(1)) + turn +
        // Function.prototype.call = fc
        Scope("Function") + "push.i.e -9\npush.v stack.prototype\n" + Store("fp") +
        Write("fp", "call", ScriptRef(2)) + turn;
    EXPECT_EQ(Played(console, create, scripts), "Ax\nAy\nAx\nAy\nBx\nBy\nBx\nBz\nBx\ny\nCx\nAy\nAx\nAy\nCx\nAy\n")
        << console.Text();
    EXPECT_FALSE(g_ScriptException.uncaught);
}

// A method read and called at once ("push.i.e -9; push.v stack.name;
// call.v n") runs as one step while the read's site holds, and word by word
// otherwise. Each script runs twice per change (the first run fills the
// sites, the second takes the step): `turn` prints f.call(o, "x"), `jump`
// the same through a branch that lands between the read and the call (a
// step starts before it, on a path never run), `grow` a.push(7) (the new
// length), `meth` o.m("y") (a plain object's own method: no site). fa and
// fb answer "A" and "B" joined with their first argument, fc "C" with its
// second.
TEST(ScriptOperatorsGame, MethodsReadAndCalledAtOnceFollowEveryChange)
{
    ConsoleCapture console;
    const std::string guard = "push.b.v self.argument_count\npush.i.e 0\nset.i.v gt\nbf none\n";
    const std::string fCall = Text("x") + Global("o") + Global("f") + Global("f") + "push.i.e -9\n";
    const std::string scripts =
        std::string("script fa fa_code\nscript fb fb_code\nscript fc fc_code\nscript turn turn_code\n"
                    "script jump jump_code\nscript grow grow_code\nscript meth meth_code\n") +
        "code fa_code arguments 1\n" + Text("A") + "push.v -13.0\nadd.v.v variant 1\nret.v\nend\n" +
        "code fb_code arguments 1\n" + Text("B") + "push.v -13.0\nadd.v.v variant 1\nret.v\nend\n" +
        "code fc_code arguments 2\n" + Text("C") + "push.v -13.1\nadd.v.v variant 1\nret.v\nend\n" +
        // Preparing the game runs each once without arguments: then they do nothing.
        "code turn_code arguments 1\n" + guard + Show(fCall + "push.v stack.call\ncall.v 2\n") + "none:\nexit.i\nend\n" +
        "code jump_code arguments 1\n" + guard +
        Show(fCall + "b mid\n" + Global("g") + "push.i.e -9\nmid:\npush.v stack.call\ncall.v 2\n") +
        "none:\nexit.i\nend\n" + "code grow_code arguments 1\n" + guard +
        Show(Int(7) + Global("a") + "dup.v 0\npush.i.e -9\npush.v stack.push\ncall.v 1\n") + "none:\nexit.i\nend\n" +
        "code meth_code arguments 1\n" + guard + Show(CallValue(Read("o", "m"), Global("o"), {Text("y")})) +
        "none:\nexit.i\nend\n";
    std::string all;
    for (const char* name : {"turn", "jump", "grow", "meth"})
        all += Call(name, {Int(1)}) + "popz.v\n" + Call(name, {Int(1)}) + "popz.v\n";
    const std::string create =
        "call.i @@NewObject@@, 0\n" + Store("o") + ScriptRef(0) + Store("f") + ScriptRef(1) + Store("g") +
        "call.i @@NewArray@@, 0\n" + Store("a") + ScriptRef(0) + Write("o", "m", "") + all +
        // Another function, another Array, another own method.
        ScriptRef(1) + Store("f") + "call.i @@NewArray@@, 0\n" + Store("a") + ScriptRef(1) + Write("o", "m", "") + all +
        // A bound function: fb with "z" first.
        CallValue(Read("f", "bind"), Global("f"), {Global("o"), Text("z")}) + Store("f") + all +
        // A native routine.
        Scope("String") + Store("f") + all +
        // An own "call" on a function the site read "call" through before.
        ScriptRef(0) + Store("f") + all + Write("f", "call", ScriptRef(2)) + all +
        // Function.prototype.call and Array.prototype.push replaced by scripts.
        ScriptRef(0) + Store("f") + all + Scope("Function") + "push.i.e -9\npush.v stack.prototype\n" + Store("fp") +
        Write("fp", "call", ScriptRef(2)) + Scope("Array") + "push.i.e -9\npush.v stack.prototype\n" + Store("ap") +
        Write("ap", "push", ScriptRef(1)) + all;
    EXPECT_EQ(Played(console, create, scripts),
              "Ax\nAx\nAx\nAx\n1\n2\nAy\nAy\n"       // fa, a new Array, o.m = fa
              "Bx\nBx\nBx\nBx\n1\n2\nBy\nBy\n"       // fb, another Array, o.m = fb
              "Bz\nBz\nBz\nBz\n3\n4\nBy\nBy\n"       // fb bound to o with "z"
              "x\nx\nx\nx\n5\n6\nBy\nBy\n"           // String
              "Ax\nAx\nAx\nAx\n7\n8\nBy\nBy\n"       // fa again
              "Cx\nCx\nCx\nCx\n9\n10\nBy\nBy\n"      // fa's own call = fc
              "Ax\nAx\nAx\nAx\n11\n12\nBy\nBy\n"     // a new fa
              "Cx\nCx\nCx\nCx\nB7\nB7\nBy\nBy\n")    // both prototypes' methods replaced
        << console.Text();
    EXPECT_FALSE(g_ScriptException.uncaught);
}

// A word written over a method read and called at once (a debugger's
// write) makes it run word by word, as the written word says, and the word
// written back again brings back the first call. `turn` prints
// f.call(o, "x") (fa: "Ax"); its property word rewritten to the read of
// "mine" (on a path never run) prints f.mine(o, "x") (fc: "Cx").
TEST(ScriptOperatorsGame, AWordWrittenOverAMethodCallRunsAsWritten)
{
    ConsoleCapture console;
    const std::string scripts =
        std::string("script fa fa_code\nscript fc fc_code\nscript turn turn_code\n") + "code fa_code arguments 1\n" +
        Text("A") + "push.v -13.0\nadd.v.v variant 1\nret.v\nend\n" + "code fc_code arguments 2\n" + Text("C") +
        "push.v -13.1\nadd.v.v variant 1\nret.v\nend\n" + "code turn_code arguments 1\n" +
        "push.b.v self.argument_count\npush.i.e 0\nset.i.v gt\nbf none\n" +
        Show(Text("x") + Global("o") + Global("f") + Global("f") + "push.i.e -9\npush.v stack.call\ncall.v 2\n") +
        "none:\nexit.i\n" + Read("f", "mine") + "popz.v\nexit.i\nend\n";
    const std::string create = "call.i @@NewObject@@, 0\n" + Store("o") + ScriptRef(0) + Store("f") +
                               Write("f", "mine", ScriptRef(1));
    Played(console, create, scripts);
    const int32_t turn = Script_FindByName("turn");
    ASSERT_GE(turn, 0);
    VMBuffer* const buffer = Script_Data(turn)->m_pCode->i_pVM;
    ASSERT_NE(buffer, nullptr);
    auto run = [turn] {
        for (int k = 0; k < 2; ++k) {
            RValue argument = RValue_Real(1);
            RValue result = RValue_Unset();
            EXPECT_TRUE(Script_Perform(turn, nullptr, nullptr, 1, &result, &argument));
            RValue_Release(&result);
        }
    };
    run();
    // The method call's property word and the read of "mine".
    const auto* const ops = static_cast<const VMOp*>(buffer->m_pOps);
    int32_t offset = 0, callRead = -1, mineRead = -1;
    for (int32_t n = 0; n < buffer->m_instructionCount; offset += ops[n].length, ++n) {
        if (ops[n].kind == VMK_MethodCall) callRead = offset + ops[n].length;
        else if (ops[n].kind == VMK_PushProperty && offset != callRead) mineRead = offset;
    }
    ASSERT_GE(callRead, 0);
    ASSERT_GE(mineRead, 0);
    auto* const operand = reinterpret_cast<uint32_t*>(buffer->m_pBuffer + callRead + 4);
    const uint32_t callName = *operand;
    VM_WriteCodeWord(operand, *reinterpret_cast<const uint32_t*>(buffer->m_pBuffer + mineRead + 4));
    run();
    VM_WriteCodeWord(operand, callName);
    run();
    EXPECT_NE(console.GameText().find("Ax\nAx\nCx\nCx\nAx\nAx\n"), std::string::npos) << console.Text();
    EXPECT_FALSE(g_ScriptException.uncaught);
}

// Scripts read through the global object by their names alone: each name is
// a global of the game, numbered among the instance names, and the classes
// and values the runtime puts on the global object ("undefined", "NaN",
// "Math", ...) are given other slots. Many names, so that each of the
// runtime's own names would meet one of them.
TEST(ScriptOperatorsGame, EveryScriptReadsByItsGlobalName)
{
    ConsoleCapture console;
    std::string scripts, create, expected;
    for (int i = 0; i < 60; ++i) {
        const std::string name = "s" + std::to_string(i);
        scripts += "script " + name + " " + name + "_code\ncode " + name + "_code\n" + Int(i) + "ret.v\nend\n";
        // Only the kind is shown: a call of a value that is no function
        // would end the process.
        create += Show(Call("@@typeof@@", {Global(name)}));
        expected += "function\n";
    }
    EXPECT_EQ(Played(console, create, scripts), expected) << console.Text();
}

TEST(ScriptOperatorsGame, NewAndInstanceOf)
{
    ConsoleCapture console;
    const std::string create =
        ScriptRef(1) + Store("join2") + "call.i @@NewObject@@, 0\n" + Store("plain") +
        TryCatch("a", Call("@@new@@", {Global("never_set")}) + "popz.v\n") +
        TryCatch("b", Call("@@new@@", {Num(3)}) + "popz.v\n") +
        TryCatch("c", Call("@@new@@", {Global("plain")}) + "popz.v\n") +
        TryCatch("d", Call("@@new@@", {Global("draw_get_alpha")}) + "popz.v\n") +
        Call("@@new@@", {Global("join2"), Text("u"), Text("v")}) + Store("made") +
        Show(BoolShown(Call("@@instanceof@@", {Global("join2"), Global("made")}) + "conv.v.b\n")) +
        Show(BoolShown(Call("@@instanceof@@", {Global("join2"), Global("plain")}) + "conv.v.b\n")) +
        Show(BoolShown(Call("@@instanceof@@", {Global("join2"), Num(5)}) + "conv.v.b\n")) +
        // A prototype property that is no object.
        Write("join2", "prototype", Num(1)) +
        TryCatch("e", Call("@@instanceof@@", {Global("join2"), Global("made")}) + "popz.v\n");
    const std::string out = Played(console, create, kFunctionScripts);
    EXPECT_EQ(out, "ReferenceError: Trying to find a constructor which does not exist\n"
                   "TypeError: Trying to construct something which isn't an object\n"
                   "TypeError: Trying to construct something that isn't a function\n"
                   "TypeError: Trying to construct something that does not have a constructor\n"
                   "1\n0\n0\nTypeError: Left-hand side of instanceof is not an object\n")
        << console.Text();
}

// A read of a property an object inherits: found on its prototypes in
// order, a later change of the prototype seen, an own property shadowing
// it, a name no object on the chain holds undefined.
TEST(ScriptOperatorsGame, InheritedPropertiesReadAlongThePrototypes)
{
    ConsoleCapture console;
    const std::string create =
        ScriptRef(1) + Store("join2") + Read("join2", "prototype") + Store("proto") +
        Write("proto", "m", Text("pm")) + Call("@@new@@", {Global("join2"), Text("u"), Text("v")}) + Store("made") +
        Show(Read("made", "m")) + Write("proto", "m", Text("pm2")) + Show(Read("made", "m")) +
        Write("made", "m", Text("own")) + Show(Read("made", "m")) + Show(Read("proto", "m")) +
        Show(Read("made", "never_named")) + Show(Call("@@typeof@@", {Read("made", "hasOwnProperty")}));
    EXPECT_EQ(Played(console, create, kFunctionScripts), "pm\npm2\nown\npm2\nundefined\nfunction\n")
        << console.Text();
}

TEST(ScriptOperatorsGame, BooleanAndErrorClasses)
{
    ConsoleCapture console;
    auto callGlobal = [](const std::string& name, const std::vector<std::string>& args) {
        return CallValue(Scope(name), Scope(name), args);
    };
    const std::string create =
        Show(callGlobal("Boolean", {})) + Show(callGlobal("Boolean", {Num(0)})) +
        Show(callGlobal("Boolean", {Text("")})) + Show(callGlobal("Boolean", {Scope("Boolean")})) +
        Call("@@new@@", {Scope("Boolean"), BoolShown("push.b false\n")}) + Store("b") +
        Show(Call("@@typeof@@", {Global("b")})) + Show(CallValue(Read("b", "valueOf"), Global("b"), {})) +
        Show(CallValue(Read("b", "toString"), Global("b"), {})) +
        TryCatch("a", CallValue(Read("b", "toString"), Global("b"), {}) + "popz.v\n" +
                          CallValue(Read("b", "toString"), Scope("Boolean"), {}) + "popz.v\n") +
        Call("@@new@@", {Scope("TypeError"), Text("x")}) + Store("e1") + callGlobal("TypeError", {Text("x")}) +
        Store("e2") + Show(Global("e1")) + Show(Global("e2")) + Show(Read("e2", "message")) +
        Show(Read("e2", "name")) + Show(Text("[") + Read("e2", "callstack") + "add.v.v variant 1\n" + Text("]") +
                                      "add.v.v variant 1\n") +
        Show(Call("@@new@@", {Scope("Error")})) + Show(Read("e1", "message")) +
        Show(callGlobal("RangeError", {Int(42)}) + "push.i.e -9\npush.v stack.message\n") +
        Show(callGlobal("RangeError", {Num(1.5)}) + "push.i.e -9\npush.v stack.message\n") +
        Write("e1", "name", Text("Other")) + Write("e1", "message", Text("changed")) + Show(Global("e1")) +
        // Error.prototype.toString on Error.prototype itself (class "[[Error]]").
        Scope("Error") + "push.i.e -9\npush.v stack.prototype\n" + Store("errorPrototype") +
        TryCatch("z", CallValue(Read("errorPrototype", "toString"), Global("errorPrototype"), {}) + "popz.v\n");
    const std::string out = Played(console, create);
    // Bools print as 0 and 1.
    EXPECT_EQ(out, "0\n0\n0\n1\nobject\n0\nfalse\n"
                   "TypeError: Boolean.toString : object is not a Boolean\n"
                   "TypeError: x\nTypeError: x\nx\nTypeError\n[]\nError\nx\n42\n1.50\nTypeError: x\nTypeError: NoMessage\n")
        << console.Text();
}

} // namespace

} // namespace script_operators_game_test
