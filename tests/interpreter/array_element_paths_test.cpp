// Indexed reads and writes of array elements held in local, self and global
// variables, as game code makes them: games made by the builder, loaded by
// the real loader, whose Create code fills, reads, shares and overruns
// arrays. Element kinds that own nothing take the typed paths; texts, gaps,
// new rows, shared arrays, bad indices and non-arrays go through the general
// handlers, and every case shows the same lines and messages either way.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runner/world/events.h"
#include "runner/objects/instance.h"
#include "runner/objects/objects.h"
#include "runner/gamefile/run_state.h"
#include "runner/run/runner_reset.h"
#include "runner/objects/builtin_variables.h"
#include "runner/interpreter/code.h"
#include "runner/interpreter/ops_fast_array.h"
#include "runner/world/room.h"
#include "runner/preparation/prepare.h"
#include "tests/interpreter/bytecode_fixture.h"
#include "tests/interpreter/create_code_game.h"
#include "tests/support/console_capture.h"
#include "tests/support/game_file.h"
#include "tools/gamedata/assembler.h"

namespace array_element_paths_test {

using namespace bc;

namespace {

class ArrayElementPaths : public BytecodeTest {
protected:

    // Between cases of one test: everything back to a fresh process, as
    // between tests (globals and the error report included).
    void Fresh()
    {
        Runner_ResetAll();
        SetUp();
    }

    // Plays a game whose one instance runs the assembly as its Create code;
    // returns every console line from the start of the room on.
    std::vector<std::string> Play(const std::string& text)
    {
        gamedata::GameDataBuilder b;
        create_code_game::Add(b, text + "exit.i\n");
        return create_code_game::Play(b, console);
    }
};

// The program text with A and B replaced by the variables of a scope.
std::string InScope(std::string text, const std::string& scope)
{
    for (size_t at = text.find('@'); at != std::string::npos; at = text.find('@', at)) text.replace(at, 1, scope);
    return text;
}

// @ stands for the scope. Value pushes: a real, an int64, a bool, a text.
std::string Real(const char* d) { return std::string("push.d ") + d + "\nconv.d.v\n"; }
std::string Int64(const char* l) { return std::string("push.l ") + l + "\nconv.l.v\n"; }
std::string Bool(const char* b) { return std::string("push.b ") + b + "\nconv.b.v\n"; }
std::string Text(const char* t) { return std::string("push.s \"") + t + "\"\nconv.s.v\n"; }
// A[index] = value; show A[index]; show the whole value; show its length.
std::string Set(const char* var, int index, const std::string& value)
{
    return value + "push.i " + std::to_string(index) + "\npop.v.v @." + var + "[]\n";
}
std::string ShowAt(const char* var, int index)
{
    return "push.i " + std::to_string(index) + "\npush.v @." + var + "[]\ncall.i show_debug_message, 1\npopz.v\n";
}
std::string ShowAll(const char* var) { return std::string("push.v @.") + var + "\ncall.i show_debug_message, 1\npopz.v\n"; }
std::string ShowLength(const char* var)
{
    return std::string("push.v @.") + var + "\ncall.i array_length_1d, 1\ncall.i show_debug_message, 1\npopz.v\n";
}
// i = 0; while (i < n) { A[i] = i * 1.5 ... }: the loop shape of a fill, the
// value computed from the counter (or kept in a local first); then the sum
// of the elements.
std::string FillAndSum(int n, bool throughLocal = false)
{
    const std::string count = std::to_string(n);
    const std::string value = throughLocal ? "pop.v.v local.v\npush.l.v local.v\n" : "";
    return "push.i.e 0\npop.v.i local.i\n"
           "fill:\npush.l.v local.i\npush.d 1.5\nmul.d.v\n" + value + "push.l.v local.i\nconv.v.i\npop.v.v @.a[]\n"
           "push.l.v local.i\npush.i.e 1\nadd.i.v\npop.v.v local.i\n"
           "push.l.v local.i\npush.i " + count + "\nset.i.v lt\nbt fill\n"
           "push.d 0\npop.v.d local.s\npush.i.e 0\npop.v.i local.i\n"
           "sum:\npush.l.v local.s\npush.l.v local.i\nconv.v.i\npush.v @.a[]\nadd.v.v\npop.v.v local.s\n"
           "push.l.v local.i\npush.i.e 1\nadd.i.v\npop.v.v local.i\n"
           "push.l.v local.i\npush.i " + count + "\nset.i.v lt\nbt sum\n"
           "push.l.v local.s\ncall.i show_debug_message, 1\npopz.v\n";
}

// The report of a fatal error in the Create code.
std::string Fatal(const std::string& message)
{
    const std::string hashes(92, '#');
    return "ERROR!!! :: " + hashes + "\nFATAL ERROR in\naction number 1\nof Create Event\nfor object o:\n\n\n" +
           message + "\nat create\n" + hashes + "\n" + std::string(92, '-') + "\n\n";
}

struct Case {
    const char* what;
    std::string program;   // @ is the scope
    std::vector<std::string> shown;  // what every scope shows
};

TEST_F(ArrayElementPaths, ElementKindsAndShapesInEveryScope)
{
    const Case cases[] = {
        {"numbers of each plain kind, appended and read back",
         Set("a", 0, Real("1.5")) + Set("a", 1, Int64("7")) + Set("a", 2, Bool("true")) + Set("a", 3, Real("-2")) +
             ShowAt("a", 0) + ShowAt("a", 1) + ShowAt("a", 2) + ShowAt("a", 3) + ShowLength("a") + ShowAll("a"),
         {"1.50\n", "7\n", "1\n", "-2\n", "4\n", "{ { 1.50,7,1,-2 },  }\n"}},
        {"a fill and a sum over 40,000 elements (two rows)", FillAndSum(40000), {"1199970000\n"}},
        {"a fill from a local and a sum", FillAndSum(40000, true), {"1199970000\n"}},
        {"texts in and out, numbers over texts",
         Set("a", 0, Real("1")) + Set("a", 1, Text("ab")) + ShowAt("a", 1) + Set("a", 1, Real("3")) +
             ShowAt("a", 1) + Set("a", 0, Text("cd")) + ShowAt("a", 0) + Set("a", 2, Text("ef")) + ShowAll("a"),
         {"ab\n", "3\n", "cd\n", "{ { cd,3,ef },  }\n"}},
        {"a gap past the end reads as zero, the next append goes on",
         Set("a", 0, Real("1")) + Set("a", 5, Real("2")) + Set("a", 6, Real("3")) + ShowAt("a", 3) +
             ShowAt("a", 6) + ShowLength("a"),
         {"0\n", "3\n", "7\n"}},
        {"a second row made and appended to",
         Set("a", 0, Real("1")) + Set("a", 32001, Real("4")) + Set("a", 32002, Real("5")) + ShowAt("a", 32000) +
             ShowAt("a", 32001) + ShowAt("a", 32002) + ShowAll("a"),
         {"0\n", "4\n", "5\n", "{ { 1 }, { 0,4,5 },  }\n"}},
        {"an array held twice: the owner writes in place, the other copies",
         Set("a", 0, Real("1")) + Set("a", 1, Real("2")) + "push.v @.a\npop.v.v @.b\n" + Set("b", 0, Real("9")) +
             Set("a", 1, Real("7")) + Set("b", 2, Real("8")) + ShowAll("a") + ShowAll("b"),
         {"{ { 1,7 },  }\n", "{ { 9,2,8 },  }\n"}},
        {"an element that holds an array, overwritten by a number",
         Set("b", 0, Real("5")) + "push.v @.b\npush.i 1\npop.v.v @.a[]\n" + Set("a", 0, Real("1")) + ShowAll("a") +
             Set("a", 1, Real("6")) + ShowAll("a") + ShowAll("b"),
         {"{ { 1,{ { 5 },  } },  }\n", "{ { 1,6 },  }\n", "{ { 5 },  }\n"}},
    };
    for (const char* scope : {"local", "self", "global"}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(scope) + ": " + c.what);
            EXPECT_EQ(Play(InScope(c.program, scope)), c.shown);
            Fresh();
        }
    }
}

// Indices the element paths refuse, and an index into a number, report as
// the general handlers report them and stop the code there. A local's store
// at a negative index stores nothing and says nothing, as its own handler
// does.
TEST_F(ArrayElementPaths, BadIndicesReportAsTheGeneralHandlersDo)
{
    struct ErrorCase {
        const char* scope;
        std::string program;
        std::vector<std::string> shown;
    };
    const std::string three = Set("a", 0, Real("1")) + Set("a", 1, Real("2")) + Set("a", 2, Real("3"));
    const ErrorCase cases[] = {
        {"local", three + ShowAt("a", -1) + ShowAt("a", 0),
         {Fatal("Push :: Execution Error - Variable Index"
                " [0,-1] out of range [1,3] - -7.a(100000,-1)")}},
        {"self", three + ShowAt("a", 3) + ShowAt("a", 0),
         {Fatal("Push :: Execution Error - Variable Index"
                " [0,3] out of range [1,3] - -1.a(100000,3)")}},
        {"global", three + ShowAt("a", 32000) + ShowAt("a", 0),
         {Fatal("Push :: Execution Error - Variable Index"
                " [1,0] out of range [1,-1] - -5.a(100000,32000)")}},
        {"local", three + Set("a", -2, Real("5")) + ShowAll("a"),
         {"{ { 1,2,3 },  }\n"}},
        {"self", three + Set("a", -2, Real("5")) + ShowAll("a"),
         {Fatal("Pop :: Execution Error - Variable Index"
                " [0,-2] out of range [1,3] - -1.a(100000,-2)")}},
        {"global", three + Set("a", -32001, Real("5")) + ShowAll("a"),
         {Fatal("Pop :: Execution Error - Variable Index"
                " [-1,-1] out of range [1,-1] - -5.a(100000,-32001)")}},
        {"local", Set("x", 0, Real("1")) + "push.d 4\npop.v.d @.n\n" + ShowAt("n", 0),
         {Fatal("trying to index a variable which is not an array"), "4\n"}},
    };
    for (const ErrorCase& c : cases) {
        SCOPED_TRACE(std::string(c.scope) + ": " + c.program);
        EXPECT_EQ(Play(InScope(c.program, c.scope)), c.shown);
        Fresh();
    }
}

// Preparation chooses the element paths for indexed pushes and value stores
// of a slot variable of a local, self or global scope named in the word, and
// the general handlers for every other reference.
TEST(ArrayElementPrepare, TheIndexedFormsTheElementPathsTake)
{
    constexpr uint32_t kIndexed = 0x20000000u | 100003u;  // scope in the word, an index
    struct Case {
        const char* what;
        std::vector<uint32_t> words;
        bool elementPath;
    };
    const Case cases[] = {
        {"push.v local.a[]", {Op(OP_PUSH, VT_VARIABLE, 0, -7), kIndexed}, true},
        {"push.v self.a[]", {Op(OP_PUSH, VT_VARIABLE, 0, -1), kIndexed}, true},
        {"push.v global.a[]", {Op(OP_PUSH, VT_VARIABLE, 0, -5), kIndexed}, true},
        {"pop.v.v local.a[]", {Op(OP_POP, VT_VARIABLE, VT_VARIABLE, -7), kIndexed}, true},
        {"pop.v.v self.a[]", {Op(OP_POP, VT_VARIABLE, VT_VARIABLE, -1), kIndexed}, true},
        {"pop.v.v global.a[]", {Op(OP_POP, VT_VARIABLE, VT_VARIABLE, -5), kIndexed}, true},
        {"push.v other.a[]", {Op(OP_PUSH, VT_VARIABLE, 0, -2), kIndexed}, false},
        {"push.v local.a (no index)", {Op(OP_PUSH, VT_VARIABLE, 0, -7), kIndexed | 0x80000000u}, false},
        {"push.v stack.a[] (scope on the stack)", {Op(OP_PUSH, VT_VARIABLE, 0, -7), 100003u}, false},
        {"push.v self.7[] (a built-in variable)", {Op(OP_PUSH, VT_VARIABLE, 0, -1), 0x20000000u | 7u}, false},
        {"push.v instance scope", {Op(OP_PUSH, VT_VARIABLE, 0, -1), kIndexed | 0x40000000u}, false},
        {"pop.v.i self.a[] (an int value)", {Op(OP_POP, VT_VARIABLE, VT_INT, -1), kIndexed}, false},
        {"pop.i.v self.a[] (value first)", {Op(OP_POP, VT_INT, VT_VARIABLE, -1), kIndexed}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto code = MakeCode(c.words);
        ASSERT_TRUE(VM_Prepare(code->i_pVM));
        const VMHandler chosen = code->i_pVM->m_pHandlers[0];
        const uint8_t* operand = code->i_pVM->m_pBuffer + 4;
        if (c.elementPath) {
            EXPECT_NE(chosen, nullptr);
            EXPECT_EQ(chosen, VM_ChooseArrayHandler(c.words[0], operand));
        } else {
            EXPECT_EQ(VM_ChooseArrayHandler(c.words[0], operand), nullptr);
        }
    }
}

} // namespace

} // namespace array_element_paths_test
