// The builder's script compiler: games described with `code NAME js { ... }`
// are built, loaded and played (object system on), and the lines their code
// prints through show_debug_message are read back; the description's errors
// name their lines.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runner/foundation/error.h"
#include "runner/run/runner_reset.h"
#include "tests/support/console_capture.h"
#include "tests/support/game_file.h"
#include "tests/support/played_game.h"
#include "tools/gamedata/builder.h"
#include "tools/gamedata/js_compiler.h"

namespace js_compiler_game_test {

namespace {

const std::string kGame =
    "header flags 32768\nobject o\nevent 0 0 create\nroom r0 speed 1000\ninstance 0 0 0\nroomorder 0\n";

// Plays a described game; the lines it printed.
std::string PlayedDescription(const std::string& description)
{
    Runner_ResetAll();
    Error_Reset();
    ConsoleCapture console;
    PlayDescribedGame(description);
    std::string text = console.GameText();
    const size_t end = text.find("Total memory used");
    return end == std::string::npos ? text : text.substr(0, end);
}

// Plays a game whose create event is the script; the lines it printed.
std::string Played(const std::string& script) { return PlayedDescription(kGame + "code create js {\n" + script + "\n}\n"); }

std::string Say(const std::string& expression) { return "show_debug_message(String(" + expression + "));\n"; }

// A description the builder refuses, and the error it gives.
struct Refusal {
    std::string description;
    const char* error;
};

template <size_t N>
void ExpectRefused(const Refusal (&cases)[N])
{
    for (const Refusal& c : cases) {
        SCOPED_TRACE(c.description);
        std::vector<uint8_t> bytes;
        std::string error;
        EXPECT_FALSE(gamedata::BuildFromDescription(c.description, &bytes, &error));
        EXPECT_EQ(error, c.error);
    }
}

TEST(ScriptCompilerGame, EveryConstructRunsAsItsSourceSays)
{
    struct Case {
        const char* what;
        std::string script;
        const char* printed;
    };
    const Case cases[] = {
        {"operators and conversions",
         Say("1 + 2 * 3 - 4 / 2") + Say("\"a\" + 1 + 2") + Say("7 % 4 + (5 & 3) + (5 | 8) + (6 ^ 3)") +
             Say("-1 >>> 28") + Say("-16 >> 2") + Say("1 << 4") + Say("~5") + Say("+\"12\" + -\"3\"") +
             Say("!0 && !!\"x\"") + Say("null || \"d\"") + Say("0 && 1") + Say("1 < 2 == true") +
             Say("\"b\" >= \"a\"") + Say("1 === 1 && 1 !== \"1\" && 1 == \"1\" && 1 != 2") + Say("(1, 2, 3)") +
             Say("true ? \"y\" : \"n\"") + Say("typeof Math.absent") + Say("typeof null") + Say("void 1"),
         "5\na12\n22\n15\n-4\n16\n-6\n9\ntrue\nd\n0\ntrue\ntrue\ntrue\n3\ny\nundefined\nobject\nundefined\n"},
        {"variables, compound assignments and ++/-- on names, members and elements",
         "var x = 5, o = {n: 1}, a = [10];\n"
         "x += 2; x *= 3; x -= 1; x /= 4; x %= 3;\n"
         "o.n++; ++o.n; o[\"n\"] += 10; a[0]--; --a[0];\n" +
             Say("x") + Say("o.n") + Say("a[0]") + Say("x++ + ++x") + Say("x") + Say("o.n--") + Say("o.n"),
         "2\n13\n8\n6\n4\n13\n12\n"},
        {"literals: arrays with holes, objects with accessors, regular expressions",
         "var a = [1, , 3,];\nvar o = {v: 2, get d() { return this.v * 2 }, set d(x) { this.v = x }, \"k k\": 1, 7: \"s\"};\n"
         "o.d = 5;\n" +
             Say("a.length") + Say("1 in a") + Say("o.d") + Say("o[\"k k\"] + o[7]") + Say("/b+/g.exec(\"abbc\")[0]") +
             Say("[1, [2, 3]].length"),
         "3\nfalse\n10\n1s\nbb\n2\n"},
        {"control flow: if, loops, break and continue, switch with fall-through",
         "var s = \"\";\nfor (var i = 0; i < 6; i++) { if (i == 1) continue; if (i == 4) break; s += i; }\n"
         "var j = 0; while (true) { if (++j > 2) break; } do { j += 10 } while (j < 30);\n"
         "var t = \"\"; switch (2) { case 1: t += \"a\"; case 2: t += \"b\"; case 3: t += \"c\"; break; default: t += \"d\" }\n"
         "switch (\"z\") { case \"a\": t += \"!\"; break; default: t += \"D\" }\n"
         "if (s) { t += \"+\" } else t += \"-\";\n" +
             Say("s") + Say("j") + Say("t"),
         "023\n33\nbcD+\n"},
        {"for-in over objects, arrays, inherited names, null",
         "var n = 0, keys = []; for (var k in {a: 1, b: 2}) n++;\nfor (k in [7, 8]) keys.push(k);\n"
         "var p = Object.create({inherited: 1}); p.own = 2; var names = []; for (var q in p) names.push(q);\n"
         "for (var z in null) n += 100;\nvar first = \"\"; for (var w in {x: 1, y: 2}) { first = w; break }\n" +
             Say("n") + Say("keys.join()") + Say("names.sort().join()") + Say("first.length"),
         "2\n0,1\ninherited,own\n1\n"},
        {"functions: declarations hoisted, expressions, recursion, arguments, this, new",
         Say("twice(4)") + "function twice(v) { return v * 2 }\n"
         "var fact = function f(n) { return n < 2 ? 1 : n * f(n - 1) };\n"
         "function count() { return arguments.length + \":\" + arguments[1] }\n"
         "function P(x) { this.x = x }\nP.prototype.get = function () { return this.x };\n"
         "var obj = {k: 3, m: function () { return this.k }};\n" +
             Say("fact(5)") + Say("count(1, \"b\", 3)") + Say("count()") + Say("new P(7).get()") +
             Say("new P(1) instanceof P") + Say("obj.m()") + Say("obj[\"m\"]()") + Say("twice.length") +
             Say("(function (a, b) { return typeof b })(1)") + Say("(function () { return v; var v = 1 })()"),
         "8\n120\n3:b\n0:undefined\n7\ntrue\n3\n3\n1\nundefined\nundefined\n"},
        {"closures: over locals, parameters and catch names, apart for each call",
         "function counter(start) { return function () { return ++start } }\n"
         "var c1 = counter(10), c2 = counter(100); c1(); c2();\n"
         "function adder(x) { return function (y) { return function (z) { return x + y + z } } }\n"
         "var top = 1; function bump() { top += 5 } bump();\n"
         "var caught; try { throw \"e\" } catch (err) { caught = function () { return err } }\n"
         "function setParam(p) { (function () { p = \"changed\" })(); return p }\n" +
             Say("c1()") + Say("c2()") + Say("adder(1)(2)(3)") + Say("top") + Say("caught()") + Say("setParam(\"x\")"),
         "12\n102\n6\n6\ne\nchanged\n"},
        {"exceptions: catch, finally, rethrow, and jumps and returns through finally",
         "var r = \"\";\ntry { r += \"t\"; throw new TypeError(\"m\") } catch (e) { r += e.name } finally { r += \"f\" }\n"
         "try { try { throw 1 } finally { r += \"F\" } } catch (e) { r += \"c\" + e }\n"
         "try { try { throw 1 } catch (e) { throw e + 1 } finally { r += \"G\" } } catch (e) { r += \"c\" + e }\n"
         "for (var i = 0; i < 3; i++) { try { if (i == 1) continue; if (i == 2) break; r += i } finally { r += \"h\" } }\n"
         "function early() { try { return \"ret\" } finally { r += \"!\" } }\n"
         "function nested() { try { try { return 1 } finally { r += \"a\" } } finally { r += \"b\" } }\n"
         "var v = early() + nested();\ntry { null.x } catch (e) { r += \"R\" }\n" +
             Say("r") + Say("v"),
         "tTypeErrorfFc1Gc20hhh!abR\nret1\n"},
        {"delete, in and instanceof",
         "var o = {a: 1, b: 2};\n" + Say("delete o.a") + Say("\"a\" in o") + Say("delete o[\"b\"]") + Say("\"b\" in o") +
             Say("[] instanceof Array") + Say("({}) instanceof Array"),
         "true\nfalse\ntrue\nfalse\ntrue\nfalse\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Played(c.script), c.printed);
    }
}

// A function's code runs only when it is called: the game does not run it
// as it starts, as it runs the scripts whose code is their own.
TEST(ScriptCompilerGame, FunctionsRunOnlyWhenCalled)
{
    EXPECT_EQ(Played("function noisy() { show_debug_message(\"ran\") }\nshow_debug_message(\"start\");\nnoisy();"),
              "start\nran\n");
}

TEST(ScriptCompilerGame, FunctionsShareTheBytecodeOfTheirCode)
{
    std::vector<uint8_t> bytes;
    std::string error;
    ASSERT_TRUE(gamedata::BuildFromDescription(
        kGame + "code create js { function f() { return 1 } var g = function () { return 2 } }\n", &bytes, &error))
        << error;
    ASSERT_TRUE(LoadGameBytes(bytes));
    CodeChunkEntry main{}, f{}, g{};
    ASSERT_TRUE(Code_GetEntry(0, &main));
    ASSERT_TRUE(Code_GetEntry(1, &f));
    ASSERT_TRUE(Code_GetEntry(2, &g));
    EXPECT_STREQ(f.name, "create.f");
    EXPECT_STREQ(g.name, "create.anonymous");
    for (const CodeChunkEntry* e : {&f, &g}) {
        EXPECT_EQ(e->bytecode, main.bytecode);
        EXPECT_EQ(e->length, main.length);
        EXPECT_GT(e->startOffset, 0u);
    }
    EXPECT_LT(f.startOffset, g.startOffset);
}

// A script's code is a function: its return gives the caller a value, its
// arguments are the argument variables, read and written by id (argument0
// ..., argument[i], argument_count), and the functions declared at its top
// level are scripts of their own names. Its top level runs once as the game
// starts, with no arguments.
TEST(ScriptCompilerGame, ScriptsAreFunctionsOfTheirArgumentsAndReturns)
{
    const std::string scripts =
        "script twice twice_code\ncode twice_code js {\n"
        "    if (argument_count == 0) { show_debug_message(\"start-up run\"); return; }\n"
        "    return argument0 * 2;\n}\n"
        "script args args_code\ncode args_code js {\n"
        "    if (argument_count == 0) return;\n"
        "    argument[1] += 10;\n    argument0 = \"first\";\n    argument[2]++;\n"
        "    var i = 1;\n"
        "    return argument_count + \":\" + argument0 + \",\" + argument[i] + \",\" + argument1 + \",\" + argument2 + \",\" +\n"
        "        typeof argument3;\n}\n"
        "script none none_code\ncode none_code js {\n    var unused = 1;\n}\n"
        "script lib lib_code\ncode lib_code js {\n"
        "    function add(a, b) { return a + b }\n"
        "    function sum3(a, b, c) { return add(add(a, b), c) }\n"
        "    function whose() { return this.name }\n"
        "    function counted() { return argument_count + \" \" + argument1 }\n"
        "    function value() { var f = add; return typeof f + \" \" + f(2, 3) + \" \" + add.length }\n"
        "}\n";
    const std::string played = PlayedDescription(
        kGame + "code create js {\nthis.name = \"player\";\n" + Say("twice(7)") + Say("args(1, 2, 3)") + Say("none()") +
        Say("sum3(1, 2, 3)") + Say("whose()") + Say("counted(4, 5)") + Say("value()") +
        Say("argument_count + \" \" + typeof argument0") +
        "function local(a) { return argument0 + argument_count }\n" + Say("local(5)") + "}\n" + scripts);
    EXPECT_EQ(played, "start-up run\n14\n3:first,12,12,4,undefined\n0\n6\nplayer\n2 5\nfunction 5 2\n0 undefined\n6\n");
}

// What the script form cannot say is refused with the description's line.
TEST(ScriptCompilerGame, WhatScriptsCannotSayIsRefusedWithItsLine)
{
    const std::string h = "header flags 32768\n";
    const Refusal cases[] = {
        {h + "script s s\ncode s js {\n    var k = 2;\n    function f(a) { return a * k }\n}\n",
         "line 5: code s: a function the script declares reads 'k', a variable of the script's own run: it is "
         "called by name, apart from that run (keep what it shares on global, global.k)"},
        {h + "script s s\ncode s js {\n    var k = 1;\n    function f() {\n        return function () { return k };\n    }\n}\n",
         "line 6: code s: a function the script declares reads 'k', a variable of the script's own run: it is "
         "called by name, apart from that run (keep what it shares on global, global.k)"},
        {h + "script s s\ncode s js {\n    function f() {}\n    f = 1;\n}\n",
         "line 5: code s: f is a function the script declares: it cannot be assigned"},
        {h + "script s s\ncode s js {\n    function f() {}\n\n    function f() {}\n}\n",
         "line 6: code s: function f is declared twice in the script: one script takes its name"},
        {h + "script s s\ncode s js {\n    function f() { return arguments.length }\n}\n",
         "line 4: code s: a function the script declares is called by name, which gives it no arguments object: "
         "read argument[i] and argument_count"},
        {h + "code c js {\n    show_debug_message(argument);\n}\n",
         "line 3: code c: argument is read element by element, argument[i] (argument_count says how many)"},
        {h + "code c js {\n    argument_count = 2;\n}\n", "line 3: code c: argument_count cannot be assigned"},
        {h + "code c js {\n    delete argument[0];\n}\n", "line 3: code c: an element of argument cannot be deleted"},
        {h + "code c js {\n    delete this.alarm[0];\n}\n", "line 3: code c: an element of alarm cannot be deleted"},
        {h + "code c js {\n    other = 1;\n}\n", "line 3: code c: assignment to 'other'"},
        {h + "script f s\ncode s js {\n    function f() {}\n}\n",
         "line 4: function f: a second script named f (the first is at line 2)"},
        {h + "code s js {\n    function f() {}\n}\ncode t js {\n    function f() {}\n}\nscript s s\nscript t t\n",
         "line 6: function f: a second script named f (the first is at line 3)"},
        {h + "script s s\nscript s t\ncode s js {\n}\ncode t js {\n}\n",
         "line 3: script s: a second script named s (the first is at line 2)"},
    };
    ExpectRefused(cases);
    // A function declared in event code, or inside a declared function, is
    // no script: it reads what is around it.
    EXPECT_EQ(Played("function outer() { var k = 3; function inner() { return k } return inner() }\n" + Say("outer()")),
              "3\n");
}

TEST(ScriptCompilerGame, DescriptionsFindTheClosingBraceAndNameErrorLines)
{
    // Braces inside strings, comments and regular expressions do not count.
    EXPECT_EQ(Played("var s = \"}\" + '{'; // }\n/* } */ var r = /[}]/;\nshow_debug_message(s + r.source);"),
              "}{[}]\n");
    const Refusal cases[] = {
        {kGame + "code create js {\nvar a = 1;\n", "line 7: js code without its closing brace"},
        {kGame + "code create js {\nvar a = 1;\n} extra\n", "line 9: text after the closing brace of js code"},
        {kGame + "code create js\n", "line 7: js code without its opening brace"},
        // Errors name the description's lines: the code's first line is its
        // directive's.
        {kGame + "code create js {\nvar a = 1;\nvar = 2;\n}\n", "line 9: code create: expected a name before '='"},
        {kGame + "code create js {\nbreak;\n}\n", "line 8: code create: 'break' outside a loop or switch"},
        {kGame + "code create js {\n1 = 2;\n}\n",
         "line 8: code create: the left side of an assignment is not a variable or a property"},
        {kGame + "code create js { var a = 1 }\ncode create2 js { a( }\n",
         "line 8: code create2: an expression is missing at the end of the code"},
        // A string without its end, or a character the language lacks, is
        // named where it stands, not as a block without its end.
        {kGame + "code create js {\nvar a = 1;\nvar s = \"open;\n}\n", "line 9: code create: string without its end"},
        {kGame + "code create js {\nvar s = `a ${1}`;\n}\n",
         "line 8: code create: a template literal (`...`) is not supported: join strings with +"},
    };
    ExpectRefused(cases);
    // The directive after a one-line block is read as usual.
    std::vector<uint8_t> bytes;
    std::string error;
    EXPECT_TRUE(gamedata::BuildFromDescription(kGame + "code create js { var a = {b: 1} }\nscript s create\n", &bytes,
                                               &error))
        << error;
}

// Code nested past the compiler's limit, in each form that nests, is
// refused with the line where it goes past (each level opens on a line of
// its own here), before any pass recurses that deep: chains of links (a + b,
// a = b, a.b, a[0], whose tree deepens without the parser's recursion) as
// well as brackets, statements and operators. Code well inside the limit
// builds.
TEST(ScriptCompilerGame, CodeNestedPastTheLimitIsRefusedWithItsLine)
{
    struct Form {
        const char* name;
        const char* before;  // the code's text before the first level
        const char* open;    // one level, from the line it opens on
        const char* inner;   // inside the deepest level
        const char* close;   // the end of one level
        // The description's line named at 10,000 levels, where the 513th
        // level opens (the code's first line is 8): the 513th block; the
        // condition of the 512th if; after `var v = ` (two levels), the
        // 511th unary operator or link of a chain (the assignments' chain
        // starts on line 9), the inside of the 511th bracket or `?`, the
        // 512th function (its statements sit at its level).
        int line;
    };
    const Form forms[] = {
        {"parentheses", "var v = ", "(\n", "1", ")", 519},
        {"blocks", "", "{\n", "", "}", 520},
        {"if", "", "if (1)\n", ";", "", 519},
        {"arrays", "var v = ", "[\n", "", "]", 519},
        {"objects", "var v = ", "{a:\n", "1", "}", 519},
        {"unary minus", "var v = ", "-\n", "1", "", 518},
        {"not", "var v = ", "!\n", "1", "", 518},
        {"functions", "var v = ", "function () {\nreturn ", "1", "}", 519},
        {"calls", "var v = ", "abs(\n", "1", ")", 519},
        {"conditionals", "var v = ", "1 ?\n", "1", " : 0", 519},
        {"sums", "var v = 1", "\n+ 1", "", "", 519},
        {"assignments", "var a;\na", "\n= a", "", "", 520},
        {"properties", "var v = this", "\n.b", "", "", 519},
        {"elements", "var v = this", "\n[0]", "", "", 519},
    };
    auto nested = [](const Form& f, int depth) {
        std::string code = f.before;
        for (int i = 0; i < depth; ++i) code += f.open;
        code += f.inner;
        for (int i = 0; i < depth; ++i) code += f.close;
        return kGame + "code create js {\n" + code + "\n}\n";
    };
    for (const Form& f : forms) {
        SCOPED_TRACE(f.name);
        std::vector<uint8_t> bytes;
        std::string error;
        EXPECT_FALSE(gamedata::BuildFromDescription(nested(f, 10000), &bytes, &error));
        EXPECT_EQ(error, "line " + std::to_string(f.line) + ": code create: nested more than " +
                             std::to_string(gamedata::kMaxScriptNesting) + " levels deep");
        EXPECT_TRUE(gamedata::BuildFromDescription(nested(f, 500), &bytes, &error)) << error;
    }
}

} // namespace

} // namespace js_compiler_game_test
