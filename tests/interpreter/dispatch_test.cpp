// The normal loop runs the commonest words itself; everything it does must
// match the prepared handlers word by word. Each case here runs twice through
// the real loader and run loop: once by the normal loop, once by the
// debugger-aware loop (which runs every word through its prepared handler),
// and the two must show the same lines and report the same errors at the same
// source lines. Values of every kind go through each word the loop runs
// itself, in local and self variables and as arguments.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "runner/world/events.h"
#include "runner/gamefile/game_data.h"
#include "runner/objects/instance.h"
#include "runner/objects/objects.h"
#include "runner/gamefile/run_state.h"
#include "runner/run/runner_reset.h"
#include "runner/foundation/ref_string.h"
#include "runner/objects/builtin_variables.h"
#include "runner/interpreter/code.h"
#include "runner/probes/debugger_link.h"
#include "runner/world/room.h"
#include "tests/interpreter/bytecode_fixture.h"
#include "tests/interpreter/create_code_game.h"
#include "tests/support/console_capture.h"
#include "tests/support/game_file.h"
#include "tools/gamedata/assembler.h"

namespace dispatch_test {

namespace {

// Replaces each "V" in the template by the variable and each "PUSHV" by its
// push instruction.
std::string Fill(std::string text, const std::string& variable)
{
    const bool local = variable.rfind("local.", 0) == 0;
    const std::string push = (local ? "push.l.v " : "push.v ") + variable;
    for (size_t at; (at = text.find("PUSHV")) != std::string::npos;) text.replace(at, 5, push);
    for (size_t at; (at = text.find("V")) != std::string::npos;) text.replace(at, 1, variable);
    return text;
}

std::string Show(const std::string& what)
{
    return what + "\ncall.i show_debug_message, 1\npopz.v\n";
}

// Values of each kind, left in V.
struct Value {
    const char* what;
    const char* text;
};
const Value kValues[] = {
    {"real", "push.d 2.5\npop.v.d V\n"},
    {"negative real", "push.d -7.75\npop.v.d V\n"},
    {"large real", "push.d 3e10\npop.v.d V\n"},
    {"not a number", "push.d nan\npop.v.d V\n"},
    {"int32", "push.i 7\npop.v.i V\n"},
    {"int64", "push.l 5\npop.v.l V\n"},
    {"bool", "push.b true\npop.v.b V\n"},
    {"text", "push.s \"ab\"\nconv.s.v\npop.v.v V\n"},
    {"array", "push.i.e 3\nconv.i.v\npush.i.e 0\npop.v.v V[]\n"},
    {"unset", ""},
};

// Programs over V: each word kind the loop runs itself, fused and alone.
// "LOAD" puts V on the stack without starting a fused sequence.
struct Program {
    const char* what;
    const char* text;
};
const Program kPrograms[] = {
    {"update", "PUSHV\npush.i.e 1\nadd.i.v\npop.v.v V\nSHOWV"},
    {"update by a real", "PUSHV\npush.d 0.5\nsub.d.v\npop.v.v V\nSHOWV"},
    {"update into another", "PUSHV\npush.i 3\nmul.i.v\npop.v.v local.w\nSHOW(push.l.v local.w)"},
    {"result on the stack", "PUSHV\npush.d 0.5\nmul.d.v\nSHOWTOP"},
    {"test taken", "PUSHV\npush.i.e 2\nset.i.v lt\nbt yes\npush.s \"no\"\nconv.s.v\nSHOWTOP\nb end\n"
                   "yes:\npush.s \"yes\"\nconv.s.v\nSHOWTOP\nend:\n"},
    {"test not taken", "PUSHV\npush.d 2\nset.d.v ge\nbf yes\npush.s \"no\"\nconv.s.v\nSHOWTOP\nb end\n"
                       "yes:\npush.s \"yes\"\nconv.s.v\nSHOWTOP\nend:\n"},
    {"int and value", "LOAD\npush.i.e 3\nadd.i.v\nSHOWTOP"},
    {"double and value", "LOAD\npush.d 0.25\ndiv.d.v\nSHOWTOP"},
    {"value and int", "push.i.e 3\nLOAD\nsub.v.i\nSHOWTOP"},
    {"value and double", "push.d 1.5\nLOAD\ndiv.v.d\nSHOWTOP"},
    {"two values", "LOAD\nLOAD\nmul.v.v\nSHOWTOP"},
    {"mod by an int", "LOAD\npush.i.e -3\nmod.i.v\nSHOWTOP"},
    {"mod by a double", "LOAD\npush.d 2.5\nmod.d.v\nSHOWTOP"},
    {"int mod value", "push.i.e 7\nLOAD\nmod.v.i\nSHOWTOP"},
    {"double mod value", "push.d -9\nLOAD\nmod.v.d\nSHOWTOP"},
    {"value mod value", "LOAD\npush.i.e 4\nconv.i.v\nmod.v.v\nLOAD\nLOAD\nmod.v.v\nSHOWTOP\nSHOWTOP"},
    {"two doubles", "LOAD\npopz.v\npush.d -7\npush.d 2\nmod.d.d\nconv.d.v\nSHOWTOP"},
    {"compare values", "LOAD\nLOAD\nset.v.v eq\nconv.b.v\nSHOWTOP"},
    {"compare with int", "LOAD\npush.i.e 3\nset.i.v gt\nconv.b.v\nSHOWTOP"},
    {"compare int with value", "push.i.e 3\nLOAD\nset.v.i le\nconv.b.v\nSHOWTOP"},
    {"compare double with value", "push.d 2.5\nLOAD\nset.v.d ne\nconv.b.v\nSHOWTOP"},
    {"to int", "LOAD\nconv.v.i\nconv.i.v\nSHOWTOP"},
    {"to bool", "LOAD\nconv.v.b\nbt yes\npush.i.e 0\nconv.i.v\nSHOWTOP\nb end\n"
                "yes:\npush.i.e 1\nconv.i.v\nSHOWTOP\nend:\n"},
    {"store over text", "push.s \"old\"\nconv.s.v\npop.v.v local.w\nLOAD\npop.v.v local.w\nSHOW(push.l.v local.w)"},
    {"store into self", "LOAD\npop.v.v self.w\nSHOW(push.v self.w)"},
    {"backward loop", "push.i.e 3\nconv.i.v\npop.v.v local.n\n"
                      "again:\npush.l.v local.n\npush.i.e 1\nsub.i.v\npop.v.v local.n\n"
                      "LOAD\npop.v.v local.w\n"
                      "push.l.v local.n\npush.i.e 0\nconv.i.v\nset.v.v gt\nbt again\nSHOW(push.l.v local.w)"},
    // Element reads and writes whose index a local holds (run as one
    // sequence, and with the push of a local stored): V as the index into
    // arrays of every scope, as the value stored, and as the array.
#define RUNNER_ELEMENT_PROGRAMS(A)                                                                                   \
    {"element of " A " at V", "push.i.e 7\nconv.i.v\npush.i.e 2\npop.v.v " A "[]\nLOAD\npop.v.v local.k\n"           \
                              "push.l.v local.k\nconv.v.i\npush.v " A "[]\nSHOWTOP"},                                \
    {"store into " A " at V", "push.i.e 7\nconv.i.v\npush.i.e 2\npop.v.v " A "[]\nLOAD\npop.v.v local.k\n"           \
                              "push.d 1.5\nconv.d.v\npush.l.v local.k\nconv.v.i\npop.v.v " A "[]\n"                   \
                              "SHOW(push.i.e 1\npush.v " A "[])SHOW(push.i.e 2\npush.v " A "[])"},            \
    {"V stored twice into " A, "push.i.e 7\nconv.i.v\npush.i.e 2\npop.v.v " A "[]\npush.i.e 1\nconv.i.v\n"           \
                               "pop.v.v local.k\nPUSHV\npush.l.v local.k\nconv.v.i\npop.v.v " A "[]\n"               \
                               "PUSHV\npush.l.v local.k\nconv.v.i\npop.v.v " A "[]\n"                                \
                               "SHOW(push.i.e 1\npush.v " A "[])SHOW(push.i.e 2\npush.v " A "[])"},            \
    {"a local stored into " A " at V", "push.i.e 7\nconv.i.v\npush.i.e 2\npop.v.v " A "[]\nLOAD\npop.v.v local.k\n"  \
                                       "push.d 1.5\npop.v.d local.t\npush.l.v local.t\npush.l.v local.k\nconv.v.i\n"   \
                                       "pop.v.v " A "[]\n"                                                           \
                                       "SHOW(push.i.e 1\npush.v " A "[])SHOW(push.i.e 2\npush.v " A "[])"},
    RUNNER_ELEMENT_PROGRAMS("local.arr")
    RUNNER_ELEMENT_PROGRAMS("self.arr")
    RUNNER_ELEMENT_PROGRAMS("global.arr")
#undef RUNNER_ELEMENT_PROGRAMS
    // A counter's step followed by its loop test, run as one over a local.
    {"count and test", "again:\nPUSHV\npush.i.e 1\nadd.i.v\npop.v.v V\nPUSHV\npush.i.e 3\nset.i.v lt\nbt again\n"
                       "SHOWV"},
    {"count and test falling through", "PUSHV\npush.d 0.5\nmul.d.v\npop.v.v V\nPUSHV\npush.d 2\nset.d.v ge\nbf yes\n"
                                       "push.s \"no\"\nconv.s.v\nSHOWTOP\nb end\nyes:\nSHOWV\nend:\n"},
    // A local combined with an element and stored back (run as one): V as
    // the local, as the index and as the element, arrays of every scope.
#define RUNNER_COMBINE_PROGRAMS(A, OP)                                                                               \
    {"V " OP " element of " A, "push.d 1.5\nconv.d.v\npush.i.e 2\npop.v.v " A "[]\npush.i.e 2\nconv.i.v\n"          \
                               "pop.v.v local.k\nPUSHV\npush.l.v local.k\nconv.v.i\npush.v " A "[]\n" OP ".v.v\n"   \
                               "pop.v.v V\nSHOWV"},                                                                   \
    {"4 " OP " element of " A " at V", "push.d 1.5\nconv.d.v\npush.i.e 2\npop.v.v " A "[]\nLOAD\npop.v.v local.k\n"  \
                                       "push.d 4\npop.v.d local.t\npush.l.v local.t\npush.l.v local.k\nconv.v.i\n"   \
                                       "push.v " A "[]\n" OP ".v.v\npop.v.v local.t\nSHOW(push.l.v local.t)"},         \
    {"4 " OP " V as an element of " A, "PUSHV\npush.i.e 2\npop.v.v " A "[]\npush.i.e 2\nconv.i.v\npop.v.v local.k\n" \
                                       "push.d 4\npop.v.d local.t\npush.l.v local.t\npush.l.v local.k\nconv.v.i\n"   \
                                       "push.v " A "[]\n" OP ".v.v\npop.v.v local.t\nSHOW(push.l.v local.t)"},
    RUNNER_COMBINE_PROGRAMS("local.arr", "add")
    RUNNER_COMBINE_PROGRAMS("self.arr", "sub")
    RUNNER_COMBINE_PROGRAMS("global.arr", "mul")
    RUNNER_COMBINE_PROGRAMS("local.arr", "div")
#undef RUNNER_COMBINE_PROGRAMS
    {"element of V", "push.i.e 0\nconv.i.v\npop.v.v local.k\npush.l.v local.k\nconv.v.i\npush.v V[]\nSHOWTOP"},
    {"store into V", "push.d 4.5\nconv.d.v\npush.i.e 0\nconv.i.v\npop.v.v local.k\n"
                     "push.l.v local.k\nconv.v.i\npop.v.v V[]\nSHOW(push.i.e 0\npush.v V[])"},
};

std::string Expand(const std::string& program, const std::string& variable)
{
    std::string text = program;
    auto replaceAll = [&text](const std::string& from, const std::string& to) {
        for (size_t at; (at = text.find(from)) != std::string::npos;) text.replace(at, from.size(), to);
    };
    replaceAll("SHOWV", Show("PUSHV"));
    replaceAll("SHOWTOP", "call.i show_debug_message, 1\npopz.v\n");
    for (size_t at; (at = text.find("SHOW(")) != std::string::npos;) {
        const size_t end = text.find(')', at);
        text.replace(at, end + 1 - at, Show(text.substr(at + 5, end - at - 5)));
    }
    replaceAll("LOAD", "PUSHV\ndup.v 0\npopz.v");
    return Fill(text, variable);
}

class Dispatch : public BytecodeTest {
protected:
    // Plays a game whose one instance runs the assembly as its Create code,
    // with a line table that gives every instruction a source line of its
    // own; returns what the console showed (messages and error reports).
    std::string Play(const std::string& text, bool ordinary)
    {
        const std::string body = text + "exit.i\n";
        const gamedata::Assembly assembly = gamedata::Assemble(body);
        EXPECT_TRUE(assembly.ok()) << assembly.ErrorText() << "\n" << body;
        gamedata::DebugCode debug;
        for (size_t at = 0, line = 0; at < assembly.words.size(); ++line) {
            debug.lines.push_back({static_cast<int32_t>(at * 4), static_cast<int32_t>(debug.source.size())});
            debug.source += "word " + std::to_string(line) + " at " + std::to_string(at * 4) + "\n";
            at += static_cast<size_t>(Instr_Length(assembly.words[at])) / 4;
        }
        const std::vector<uint8_t> info = gamedata::BuildDebugInfo({debug});
        auto image = std::make_unique<uint8_t[]>(info.size());
        memcpy(image.get(), info.data(), info.size());
        EXPECT_TRUE(DebugInfo_Load(std::move(image), info.size()));

        gamedata::GameDataBuilder b;
        create_code_game::Add(b, body);
        create_code_game::Load(b);
        const size_t mark = console.Lines().size();
        g_pDebugLink = ordinary ? &g_pDebugLink : nullptr;
        Run_Start();
        g_pDebugLink = nullptr;
        std::string shown;
        for (const std::string& line : create_code_game::LinesSince(console, mark)) shown += line;
        return shown;
    }

    // Ends the game and returns the runner to a fresh process's state (a
    // fatal error leaves the ended game's state behind).
    void Restart()
    {
        Runner_ResetAll();
        SetUp();
    }

    void Compare(const std::string& text)
    {
        const std::string normal = Play(text, false);
        Restart();
        const std::string ordinary = Play(text, true);
        Restart();
        EXPECT_EQ(normal, ordinary) << text;
        EXPECT_FALSE(normal.empty()) << text;
    }
};

TEST_F(Dispatch, EveryKindOfValueThroughEveryWordTheLoopRuns)
{
    for (const char* variable : {"local.v", "self.v"}) {
        for (const Program& p : kPrograms) {
            for (const Value& v : kValues) {
                SCOPED_TRACE(std::string(variable) + ": " + p.what + " over " + v.what);
                Compare(Fill(v.text, variable) + Expand(p.text, variable));
            }
        }
    }
}

// An error in the middle of a fused sequence or after words the loop ran
// itself names the line of the word that failed.
TEST_F(Dispatch, ErrorsNameTheLineOfTheWordThatFailed)
{
    const char* const cases[] = {
        "push.d 1\npop.v.d local.x\npush.l.v local.x\npush.i.e 1\nadd.i.v\npush.s \"a\"\nconv.s.v\nsub.v.v\n",
        "push.s \"a\"\nconv.s.v\npop.v.v local.t\npush.i.e 1\npush.l.v local.t\npush.i.e 2\nsub.i.v\npop.v.v "
        "local.t\n",
        "push.i.e 4\npush.d 2\npush.l.v local.never\nadd.v.d\n",
        "push.d 1\npop.v.d self.a\npush.v self.a\npush.i.e 3\nset.i.v lt\nbt over\npush.v self.missing\n"
        "over:\npush.v self.missing\n",
        "push.i.e 1\nconv.i.v\npush.i.e -1\nbreak.e -1\npop.v.v local.a[]\n",
    };
    for (const char* text : cases) {
        SCOPED_TRACE(text);
        Compare(text);
    }
}

// A counter's step and its loop test, run as one step by the test's
// relation: every relation, jumping when it holds and when it does not, over
// steps that reach the bound exactly, pass it, and land beside it within the
// comparison's tolerance. A guard (itself a counter's step) ends any loop
// that would not end.
TEST_F(Dispatch, CountingStepsOfEveryRelation)
{
    struct Step {
        const char* start;
        const char* step;
        const char* bound;
    };
    const Step steps[] = {
        {"push.d 0", "push.i.e 1\nadd.i.v", "push.i.e 3"},
        {"push.d 5", "push.i.e 1\nsub.i.v", "push.i.e 3"},
        {"push.d 0", "push.d 0.1\nadd.d.v", "push.d 0.3"},
        {"push.d 0.75", "push.d 2\nmul.d.v", "push.d 2.5"},
    };
    for (const char* relation : {"lt", "le", "eq", "ne", "ge", "gt"}) {
        for (const char* branch : {"bt", "bf"}) {
            for (const Step& step : steps) {
                const std::string text = std::string(step.start) + "\npop.v.d local.c\npush.i.e 0\npop.v.i local.g\n"
                                         "again:\n" + Show("push.l.v local.c") +
                                         "push.l.v local.g\npush.i.e 1\nadd.i.v\npop.v.v local.g\n"
                                         "push.l.v local.g\npush.i.e 6\nset.i.v gt\nbt out\n"
                                         "push.l.v local.c\n" + step.step + "\npop.v.v local.c\n"
                                         "push.l.v local.c\n" + step.bound + "\nset." +
                                         (step.bound[5] == 'd' ? "d" : "i") + ".v " + relation + "\n" + branch +
                                         " again\nout:\n" + Show("push.l.v local.c") + Show("push.l.v local.g");
                SCOPED_TRACE(text);
                Compare(text);
            }
        }
    }
}

// Arguments of a script call: the argument push, its fused update and test,
// for arguments of every kind and a missing one.
TEST_F(Dispatch, ArgumentsOfEveryKind)
{
    const char* const programs[] = {
        "push.v -13.0\nret.v\n",
        "push.v -13.0\npush.i.e 1\nadd.i.v\nret.v\n",
        "push.v -13.1\npush.d 2\nset.d.v lt\nbt yes\npush.i.e 0\nconv.i.v\nret.v\nyes:\npush.i.e 1\nconv.i.v\nret.v\n",
    };
    RValue text = RValue_Unset();
    ZVSetString(&text, "ab");
    const RValue values[] = {RValue_Real(1.5), RValue_Bool(true), RValue_Int32(-3), RValue_Int64(1ll << 40), text,
                             RValue_Unset()};
    for (const char* program : programs) {
        const gamedata::Assembly a = gamedata::Assemble(program);
        ASSERT_TRUE(a.ok()) << a.ErrorText();
        auto code = MakeCode(a.words);
        for (const RValue& value : values) {
            for (int32_t argc : {0, 1, 2}) {
                SCOPED_TRACE(std::string(program) + " kind " + std::to_string(RValue_Kind(&value)) + " argc " +
                             std::to_string(argc));
                std::string shown[2];
                RValue results[2];
                for (int run = 0; run < 2; ++run) {
                    const size_t mark = console.Text().size();
                    RValue args[2] = {value, value};
                    results[run] = RValue_Unset();
                    g_pDebugLink = run == 1 ? &g_pDebugLink : nullptr;
                    VM::Exec(code.get(), nullptr, nullptr, &results[run], nullptr, argc, args, nullptr);
                    g_pDebugLink = nullptr;
                    shown[run] = console.Text().substr(mark);
                    Runner_ResetAll();
                    SetUp();
                }
                EXPECT_EQ(shown[0], shown[1]);
                EXPECT_EQ(RValue_Kind(&results[0]), RValue_Kind(&results[1]));
                if (RValue_Kind(&results[0]) == VALUE_REAL) {
                    EXPECT_EQ(results[0].val, results[1].val);
                }
                RValue_Release(&results[0]);
                RValue_Release(&results[1]);
            }
        }
    }
    RValue_Release(&text);
}

} // namespace

} // namespace dispatch_test
