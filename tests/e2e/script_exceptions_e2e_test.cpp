// Orvane end to end with the object system on (header flags 32768): a throw
// in a nested script call reaches its caller's catch and the game goes on;
// a throw that nothing catches ends the game with its report, which names
// where it was thrown, also when the thrown value has no text or was thrown
// at the call bound; a try statement
// whose target is no instruction ends the game as damaged code. The console
// is read back.

#include "e2e_support.h"

#include "tools/gamedata/side_files.h"

namespace script_exceptions_e2e_test {

namespace {

using namespace e2e;

const std::string kGame = "header flags 32768\nobject o\nevent 0 0 create\nroom r0 speed 1000\ninstance 0 0 0\n"
                          "roomorder 0\n";

// thrower(value) throws its argument; preparing the game runs it once
// without arguments, when it does nothing.
const std::string kThrower = "script thrower thrower_code\ncode thrower_code arguments 1\n"
                             "push.b.v self.argument_count\npush.i.e 0\nset.i.v gt\nbf none\n"
                             "push.v -13.0\ncall.i @@throw@@, 1\npopz.v\nnone:\nexit.i\nend\n";

std::string Text(const std::string& t) { return "push.s \"" + t + "\"\nconv.s.v\n"; }
std::string Hook(const std::string& catchTarget)
{
    return "push.i -1\nconv.i.v\npush.i " + catchTarget + "\nconv.i.v\ncall.i @@try_hook@@, 2\npopz.v\n";
}

TEST_F(Orvane, AThrowInANestedCallIsCaughtByItsCaller)
{
    const std::string create = Hook("@caught") + Text("boom") + "call.i thrower, 1\npopz.v\n" + Say("not reached") +
                               "call.i @@try_unhook@@, 0\npopz.v\nb done\n"
                               "caught:\ncall.i @@try_unhook@@, 0\npopz.v\ncall.i show_debug_message, 1\npopz.v\n"
                               "call.i @@finish_catch@@, 0\npopz.v\ndone:\n" +
                               // A script-object add after the catch: the code goes on.
                               "push.i 4\nconv.i.v\n" + Text("2") + "add.v.v variant 1\n"
                               "call.i show_debug_message, 1\npopz.v\n" +
                               Call("game_end");
    const RunResult r = Play(kGame + kThrower + Code("create", create));
    EXPECT_EQ(r.exitCode, 0) << r.console;
    EXPECT_NE(r.console.find("boom\n42\n"), std::string::npos) << r.console;
    EXPECT_EQ(r.console.find("not reached"), std::string::npos) << r.console;
}

TEST_F(Orvane, AnUncaughtThrowEndsTheGameWithItsReport)
{
    struct Case {
        std::string thrown;
        std::string report;
    };
    const Case cases[] = {
        {Text("boom"), "Unable to find a handler for exception boom\nNO CALLSTACK\n"},
        // An unset operand's ReferenceError.
        {"push.v global.never_set\npush.i 1\nconv.i.v\nadd.v.v variant 1\npopz.v\n",
         "Unable to find a handler for exception ReferenceError: could not find variable before '+' operator\n"},
        // An object without a text of its own ({ toString: 5 }) is still
        // reported, with a stand-in text.
        {"push.i 5\nconv.i.v\n" + Text("toString") + "call.i @@NewObject@@, 2\ncall.i @@throw@@, 1\npopz.v\n",
         "Unable to find a handler for exception [[unknown]]\nNO CALLSTACK\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.report);
        const std::string body =
            c.thrown.starts_with("push.s") ? c.thrown + "call.i thrower, 1\npopz.v\n" : c.thrown;
        const RunResult r = Play(kGame + kThrower + Code("create", Say("before") + body + Say("after") + Call("game_end")));
        EXPECT_EQ(r.exitCode, 1) << r.console;
        EXPECT_NE(r.console.find("before\n"), std::string::npos) << r.console;
        EXPECT_NE(r.console.find(c.report), std::string::npos) << r.console;
        EXPECT_EQ(r.console.find("after"), std::string::npos) << r.console;
    }
}

// An exception that nothing catches is reported where it was thrown (the
// function's code, line and source), not at the call that led there, which
// the search left last.
TEST_F(Orvane, AnUncaughtThrowIsReportedWhereItWasThrown)
{
    const std::string lib = "script lib lib\ncode lib js {\n    function fail(v) {\n        return v.missing.value;\n    }\n}\n";
    struct Case {
        std::string create;
        std::string place;
    };
    const Case cases[] = {
        {"    function inner(a) {\n        throw new Error(\"inner \" + a);\n    }\n    inner(1);\n",
         "\n at create.inner (line 3) -         throw new Error(\"inner \" + a);\n"},
        {"    show_debug_message(\"calling\");\n    fail({});\n",
         "\n at lib.fail (line 3) -         return v.missing.value;\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.create);
        // With the debug information beside the game, as the builder tool
        // writes it: the report's lines come from there.
        std::vector<uint8_t> bytes, debugInfo;
        std::string error;
        ASSERT_TRUE(gamedata::BuildFromDescription(kGame + lib + "code create js {\n" + c.create + "}\n", &bytes,
                                                   nullptr, &debugInfo, &error))
            << error;
        const std::string path = WriteGame("game", bytes);
        std::ofstream(root / "bundle" / "game.zvdebug", std::ios::binary)
            .write(reinterpret_cast<const char*>(debugInfo.data()), static_cast<std::streamsize>(debugInfo.size()));
        const RunResult r = Run({"-game", path});
        EXPECT_EQ(r.exitCode, 1) << r.console;
        EXPECT_NE(r.console.find(c.place), std::string::npos) << r.console;
    }
}

TEST_F(Orvane, ACatchTargetOffAnInstructionIsDamagedCode)
{
    // Offset 6 lies inside the first instruction (push.i with its operand).
    const std::string create = Hook("6") + Text("boom") + "call.i thrower, 1\npopz.v\n" + Say("after") + Call("game_end");
    const RunResult r = Play(kGame + kThrower + Code("create", create));
    EXPECT_EQ(r.exitCode, 255) << r.console;
    EXPECT_NE(r.console.find("a try statement's target 6 is no instruction of the code"), std::string::npos)
        << r.console;
    EXPECT_EQ(r.console.find("after"), std::string::npos) << r.console;
}

// A self-containing Array converted to text outside any try reaches the
// call bound; the RangeError's report converts it to text at that same
// bound, which must not throw and report again without end: the game ends
// with the one report, and the code after the throw never runs.
TEST_F(Orvane, AnUncaughtErrorAtTheCallBoundEndsTheGameWithItsReport)
{
    for (const char* conversion : {"a.join(\"-\")", "\"x\" + a", "a.toLocaleString()"}) {
        SCOPED_TRACE(conversion);
        const RunResult r = Play(kGame + "code create js { show_debug_message(\"start\"); var a = [1]; a[0] = a; "
                                         "show_debug_message(" + conversion + "); show_debug_message(\"after\"); "
                                         "game_end(); }\n");
        EXPECT_EQ(r.exitCode, 1) << r.console;
        EXPECT_NE(r.console.find("start\n"), std::string::npos) << r.console;
        EXPECT_NE(r.console.find("Unable to find a handler for exception RangeError: Maximum call stack size exceeded\n"),
                  std::string::npos)
            << r.console;
        EXPECT_EQ(r.console.find("after"), std::string::npos) << r.console;
    }
}

// Throws in the middle of expressions, caught: the texts and values that
// each level had pushed before the throw (the catching level's, those of the
// script calls it returns from, and those of a toString's own run that
// another run catches) are given back, so the sanitizer build's leak check
// at the end finds nothing and the game ends with 0; a finally runs and a
// catch that throws again is caught outside it.
TEST_F(Orvane, ValuesOnTheStackWhenAThrowUnwindsAreGivenBack)
{
    const std::string code =
        "code create js { function g(n) { throw new Error(\"g\" + n); } "
        "function f(n) { var t = \"b\" + n; return t + (\"c\" + g(n)); } "
        "var v = {toString: function () { return \"p\" + (function () { throw new Error(\"in\"); })(); }}; "
        "for (var i = 0; i < 3; i++) { "
        "try { show_debug_message(\"a\" + i + f(i)); } catch (e) { show_debug_message(\"caught \" + e.message); } "
        "try { show_debug_message(typeof v + \" \" + [1, \"z\" + i].join(\"-\") + String(v)); } "
        "catch (e) { show_debug_message(\"caught \" + e.message); } "
        "try { try { show_debug_message(\"q\" + i + f(i)); } finally { show_debug_message(\"finally \" + i); } } "
        "catch (e) { show_debug_message(\"outer \" + e.message); } "
        "try { try { show_debug_message(\"r\" + f(i)); } catch (e) { throw new Error(\"again \" + e.message); } } "
        "catch (e) { show_debug_message(\"caught \" + e.message); } } "
        "game_end(); }\n";
    const RunResult r = Play(kGame + code);
    EXPECT_EQ(r.exitCode, 0) << r.console;
    std::string expected;
    for (const char* n : {"0", "1", "2"})
        expected += std::string("caught g") + n + "\ncaught in\nfinally " + n + "\nouter g" + n + "\ncaught again g" +
                    n + "\n";
    EXPECT_NE(r.console.find(expected), std::string::npos) << r.console;
}

// The same in bytecode, where a level may hold a string slot as well as a
// value (joined texts, so that each is a text of its own): under the
// arguments of a script call that throws (the catching level returned to),
// and under those of the throw itself (the throwing level catches).
TEST_F(Orvane, HeldStringAndValueSlotsAreGivenBackWhenAThrowIsCaught)
{
    const std::string joined = "push.s \"he\"\npush.s \"ld\"\nadd.s.s\n";
    struct Case {
        const char* what;
        std::string held;     // pushes what the level holds
        std::string dropped;  // drops it on the way that does not throw
        std::string thrower;  // throws "boom"
    };
    const Case cases[] = {
        {"a string slot under a script call", joined, "popz.s\n", Text("boom") + "call.i thrower, 1\npopz.v\n"},
        {"a value under the throw", joined + "conv.s.v\n", "popz.v\n", Text("boom") + "call.i @@throw@@, 1\npopz.v\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string create = Hook("@caught") + c.held + c.thrower + c.dropped + Say("not reached") +
                                   "call.i @@try_unhook@@, 0\npopz.v\nb done\n"
                                   "caught:\ncall.i @@try_unhook@@, 0\npopz.v\ncall.i show_debug_message, 1\npopz.v\n"
                                   "call.i @@finish_catch@@, 0\npopz.v\ndone:\n" +
                                   Call("game_end");
        const RunResult r = Play(kGame + kThrower + Code("create", create));
        EXPECT_EQ(r.exitCode, 0) << r.console;
        EXPECT_NE(r.console.find("boom\n"), std::string::npos) << r.console;
        EXPECT_EQ(r.console.find("not reached"), std::string::npos) << r.console;
    }
}

} // namespace

} // namespace script_exceptions_e2e_test
