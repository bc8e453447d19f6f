// What a script sees of `arguments`, whichever way its call runs: code that
// only reads arguments[k] (k a constant) and arguments.length runs without an
// Arguments object, taking those reads from the call's own arguments; every
// other use keeps the object. Games made by the game-data builder with the
// object system on, played through the loader and the run loop; each read
// runs on both routes and must give the same value.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runner/gamefile/code_entries.h"
#include "runner/interpreter/code.h"
#include "runner/interpreter/instructions.h"
#include "runner/interpreter/scripts.h"
#include "tests/support/script_values_game.h"

namespace arguments_reads_game_test {

namespace {

using namespace script_values;

// arguments[k] and arguments.length as compiled code reads them: the key,
// the object (local 0), the scope of the property read.
std::string Element(int k)
{
    return "push.i.e " + std::to_string(k) + "\nconv.i.v\npush.l.v local.arguments\npush.i.e -10\npush.v stack.key\n";
}
std::string Length() { return "push.l.v local.arguments\npush.i.e -9\npush.v stack.length\n"; }
std::string ScriptRef(int index) { return "push.i " + std::to_string(100000 + index) + "\nconv.i.v\ncall.i @@script_ref@@, 1\n"; }
// f(args) / g(args) called as a function value with the instance as this.
std::string CallF(const std::vector<std::string>& args) { return CallValue("call.i @@This@@, 0\n", ScriptRef(0), args); }
std::string CallG(const std::vector<std::string>& args) { return CallValue("call.i @@This@@, 0\n", ScriptRef(1), args); }
std::string Add() { return "add.v.v\n"; }

// A use of `arguments` that is no element or length read: storing it. Put
// before a body that reads only, it sends the same reads down the object's
// route.
constexpr const char* kHoldArguments = "push.l.v local.arguments\npop.v.v global.held\n";

// The game runs every script once as it starts, without arguments: then the
// scripts answer at once.
std::string Script(const std::string& name, int declared, int locals, const std::string& body)
{
    return "script " + name + " " + name + "_code\ncode " + name + "_code arguments " + std::to_string(declared) +
           " locals " + std::to_string(locals) +
           " flags 1\npush.b.v self.argument_count\npush.i.e 0\nset.i.v gt\nbf none\n" + body +
           "ret.v\nnone:\npush.i.e 0\nconv.i.v\nret.v\nend\n";
}

enum class Route { Vector, Object };

struct Case {
    const char* what;
    std::string f;       // body of script 0, leaving its answer on the stack
    int declared;        // its declared argument count (the function's "length")
    std::string g;       // body of script 1 (empty: none)
    std::string call;    // the create event's expression
    double number;       // the answer (a number or a bool), or
    bool undefinedValue; // undefined
    Route route;         // the route f's code is prepared for
    const char* text = nullptr;  // or this text
};

bool ReadsFromVector(int script)
{
    const CScript* data = Script_Data(script);
    return data != nullptr && data->m_pCode != nullptr && data->m_pCode->i_pVM != nullptr &&
           data->m_pCode->i_pVM->m_argumentsFromVector;
}

void Play(const Case& c, const std::string& f, Route route)
{
    FreshRunner();
    ConsoleCapture console;
    std::string scripts = Script("f", c.declared, 2, f);
    scripts += Script("g", 1, 2, c.g.empty() ? Element(0) : c.g);
    PlayDescribedGame(Game(c.call + "pop.v.v self.r0\n") + scripts);
    EXPECT_EQ(ReadsFromVector(0), route == Route::Vector) << c.what << "\n" << console.Text();
    RValue value = Stored(0);
    if (c.text != nullptr) {
        EXPECT_EQ(StoredText(0), c.text) << c.what << "\n" << console.Text();
    } else if (c.undefinedValue) {
        EXPECT_EQ(RValue_Kind(&value), VALUE_UNDEFINED) << c.what << "\n" << console.Text();
    } else {
        ASSERT_TRUE(RValue_Kind(&value) == VALUE_REAL || RValue_Kind(&value) == VALUE_BOOL)
            << c.what << "\n" << console.Text();
        EXPECT_EQ(REAL_RValue_Ex(&value), c.number) << c.what;
    }
    RValue_Release(&value);
}

TEST(ArgumentsReadsGame, EveryUseSeesWhatTheArgumentsObjectGives)
{
    const std::string thisObject = "call.i @@This@@, 0\n";
    const std::string f = "push.v global.f\n";
    const std::vector<Case> cases = {
        // Reads alone: run from the arguments and, held first, from the object.
        {"arguments[0]", Element(0), 1, "", CallF({Num(7)}), 7, false, Route::Vector},
        {"arguments[2] and [0]", Element(2) + Element(0) + Add(), 1, "", CallF({Num(1), Num(20), Num(300)}), 301,
         false, Route::Vector},
        {"arguments.length", Length(), 1, "", CallF({Num(7), Num(8), Num(9)}), 3, false, Route::Vector},
        {"the local pushed by push.v",
         "push.i.e 1\nconv.i.v\npush.v local.arguments\npush.i.e -10\npush.v stack.key\npush.v "
         "local.arguments\npush.i.e -9\npush.v stack.length\nadd.v.v\n",
         1, "", CallF({Num(7), Num(8)}), 10, false, Route::Vector},
        {"arguments.length and [1]", Length() + Element(1) + Add(), 0, "", CallF({Num(4), Num(40)}), 42, false,
         Route::Vector},
        {"a text argument", Element(0), 1, "", CallF({Str("ab")}), 0, false, Route::Vector, "ab"},
        {"arguments[1] past the count", Element(1), 1, "", CallF({Num(7)}), 0, true, Route::Vector},
        {"arguments[1] of f(a, b) called with one", Element(1), 2, "", CallF({Num(7)}), 0, true, Route::Vector},
        {"length of f(a, b) called with one", Length(), 2, "", CallF({Num(7)}), 1, false, Route::Vector},
        {"through call", Element(1), 1, "",
         ScriptRef(0) + "pop.v.v global.f\n" + CallValue(f, f + "push.i.e -9\npush.v stack.call\n", {thisObject, Num(5), Num(6)}), 6, false,
         Route::Vector},
        {"a bound function", Length() + Element(0) + Add() + Element(1) + Add(), 1, "",
         ScriptRef(0) + "pop.v.v global.f\n" +
             CallValue(thisObject, CallValue(f, f + "push.i.e -9\npush.v stack.bind\n", {thisObject, Num(100)}),
                       {Num(10)}),
         112, false, Route::Vector},
        {"an element handed to a builtin", Element(0) + "call.i @@typeof@@, 1\n", 1, "", CallF({Num(7)}), 0, false,
         Route::Vector, "number"},
        {"a function made inside", ScriptRef(1) + "popz.v\n" + Element(0), 1, "", CallF({Num(7)}), 7, false,
         Route::Object},
        {"a try statement inside",
         "push.i.e -1\nconv.i.v\npush.i.e -1\nconv.i.v\ncall.i @@try_hook@@, 2\npopz.v\n"
         "call.i @@try_unhook@@, 0\npopz.v\n" + Element(0),
         1, "", CallF({Num(7)}), 7, false, Route::Object},
        {"a nested function's own arguments", Element(0) + CallG({Num(8)}) + Add(), 1, Element(0) + Num(100) +
         "mul.v.v\n", CallF({Num(7)}), 807, false, Route::Object},
        // Every other use keeps the object.
        {"arguments[0] = 5 reads back and leaves the parameter",
         Num(5) + "push.i.e 0\nconv.i.v\npush.l.v local.arguments\npush.i.e -10\npop.v.v stack.key\n" + Element(0) +
             Num(10) + "mul.v.v\npush.v -13.0\nadd.v.v\n",
         1, "", CallF({Num(7)}), 57, false, Route::Object},
        {"arguments.callee", "push.l.v local.arguments\npush.i.e -9\npush.v stack.callee\n" + f +
         "set.v.v eq\nconv.b.v\n", 1, "", ScriptRef(0) + "pop.v.v global.f\n" + CallValue(thisObject, f, {Num(7)}),
         1, false, Route::Object},
        {"passing arguments on", CallG({"push.l.v local.arguments\n"}), 1,
         "push.i.e 1\nconv.i.v\npush.v -13.0\npush.i.e -10\npush.v stack.key\n", CallF({Num(7), Num(8)}), 8, false,
         Route::Object},
        {"apply with arguments",
         CallValue(ScriptRef(1), ScriptRef(1) + "push.i.e -9\npush.v stack.apply\n",
                   {thisObject, "push.l.v local.arguments\n"}),
         1, Element(1) + Length() + Add(), CallF({Num(7), Num(40)}), 42, false, Route::Object},
        {"a parameter written before the read", Num(9) + "pop.v.v -13.0\n" + Element(0), 1, "", CallF({Num(7)}), 7,
         false, Route::Object},
        {"a computed index", Num(1) + "pop.v.v local.100001\npush.l.v local.100001\npush.l.v local.arguments\npush.i.e "
         "-10\npush.v stack.key\n", 1, "", CallF({Num(7), Num(8)}), 8, false, Route::Object},
        {"a branch into the read", "push.i.e 0\nconv.i.v\nb mid\nmid:\npush.l.v local.arguments\npush.i.e "
         "-10\npush.v stack.key\n", 1, "", CallF({Num(7)}), 7, false, Route::Object},
    };
    for (const Case& c : cases) {
        Play(c, c.f, c.route);
        if (c.route == Route::Vector) Play(c, kHoldArguments + c.f, Route::Object);
    }
}

} // namespace

namespace {

// A word written over prepared code (a breakpoint) may sit inside a read run
// as one step: the code's later calls get the Arguments object again, and
// the word written back changes nothing more.
TEST(ArgumentsReadsGame, AWordWrittenOverTheCodeGivesBackTheObject)
{
    FreshRunner();
    PlayDescribedGame(Game(CallF({Num(7)}) + "pop.v.v self.r0\n") + Script("f", 1, 2, Element(0)) +
                      Script("g", 1, 2, Element(0)));
    ASSERT_TRUE(ReadsFromVector(0));
    VMBuffer* buffer = Script_Data(0)->m_pCode->i_pVM;
    // The last word of the code: the answer's ret.v of the guard's branch.
    auto* at = reinterpret_cast<uint32_t*>(buffer->m_pBuffer + buffer->m_size - 4);
    const uint32_t word = *at;
    VM_WriteCodeWord(at, word ^ 1u);
    VM_WriteCodeWord(at, word);
    EXPECT_FALSE(ReadsFromVector(0));
    double value = 0;
    ASSERT_TRUE(StoredNumber(0, &value));
    EXPECT_EQ(value, 7);
}

} // namespace

} // namespace arguments_reads_game_test
