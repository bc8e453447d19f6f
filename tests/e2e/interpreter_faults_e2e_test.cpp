// Interpreter faults end to end: the undefined form of a store, text
// repetition, integer comparisons, builtin calls with too few arguments and
// keyed stores into what holds no elements, each played by Orvane without
// "-headless" on a game made by the builder.

#include <regex>

#include "e2e_support.h"

namespace interpreter_faults_e2e_test {

namespace {

using namespace e2e;

// One object whose create event runs `create`; the game ends after it unless
// the code stops first.
std::string Game(const std::string& create, const std::string& more = "")
{
    return "object o\nevent 0 0 c\nroom r0 speed 1000\ninstance 0 0 0\nroomorder 0\n" + more +
           Code("c", create + Say("create done") + Call("game_end"));
}

// Assembly that shows the value on top of the stack.
const std::string kShow = "call.i show_debug_message, 1\npopz.v\n";

TEST_F(Orvane, UndefinedFormOfAStoreClearsALocalOfTheScopeChain)
{
    // Locals a and b are slots 0 and 1 (ids 100000 and 100001).
    const std::string body = "push.i.e 5\npop.v.i local.a\npush.i.e 6\npop.v.i local.b\n"
                             "push.l.v local.b\n" + kShow +
                             "pop.v.u -12.100001\n"
                             "push.l.v local.b\n" + kShow + "push.l.v local.a\n" + kShow;
    const RunResult r = Play(Game(body));
    EXPECT_EQ(r.exitCode, 0) << r.console;
    EXPECT_NE(r.console.find("6\nundefined\n5\ncreate done\n"), std::string::npos) << r.console;
}

TEST_F(Orvane, EmptyTextRepeatedIsEmptyAtOnce)
{
    // A thousand repetitions of the largest count: without the shortcut each
    // one would loop two thousand million times.
    const std::string body = "push.i.e 0\npop.v.i self.n\n"
                             "loop:\npush.v self.n\npush.i 1000\nset.i.v lt\nbf done\n"
                             "push.i 2147483647\npush.s \"\"\nmul.s.i\nconv.s.v\npop.v.v self.t\n"
                             "push.v self.n\npush.i.e 1\nadd.i.v\npop.v.v self.n\nb loop\ndone:\n"
                             "push.s \"[\"\nconv.s.v\npush.v self.t\nadd.v.v\npush.s \"]\"\nconv.s.v\nadd.v.v\n" +
                             kShow + "push.v self.n\n" + kShow;
    const RunResult r = Play(Game(body));
    EXPECT_EQ(r.exitCode, 0) << r.console;
    EXPECT_NE(r.console.find("[]\n1000\ncreate done\n"), std::string::npos) << r.console;
}

TEST_F(Orvane, IntegerComparisonsOrderTheValuesWithoutWrapping)
{
    struct Case {
        const char* pushes;
        const char* set;
    };
    // Each relation holds: bools show as 1.
    const Case cases[] = {
        {"push.i -2147483648\npush.i.e 1\n", "set.i.i lt"},
        {"push.i 2147483647\npush.i.e -1\n", "set.i.i gt"},
        {"push.i -2147483648\npush.i 2147483647\n", "set.i.i le"},
        {"push.l -9223372036854775808\npush.i.e 1\n", "set.i.l lt"},
        {"push.l 9223372036854775807\npush.l -1\n", "set.l.l gt"},
        {"push.i.e 3\npush.i.e 3\n", "set.i.i eq"},
    };
    std::string body;
    for (const Case& c : cases) body += std::string(c.pushes) + c.set + "\nconv.b.v\n" + kShow;
    const RunResult r = Play(Game(body));
    EXPECT_EQ(r.exitCode, 0) << r.console;
    EXPECT_NE(r.console.find("1\n1\n1\n1\n1\n1\ncreate done\n"), std::string::npos) << r.console;
}

TEST_F(Orvane, BuiltinCalledWithTooFewArgumentsGetsUndefinedBehindThem)
{
    const RunResult r = Play(Game(Say("before") + "call.i show_debug_message, 0\npopz.v\n" + Say("after")));
    EXPECT_EQ(r.exitCode, 0) << r.console;
    EXPECT_NE(r.console.find("before\nundefined\nafter\n"), std::string::npos) << r.console;
}

TEST_F(Orvane, BuiltinThatReadsPastItsCountRefusesAShortCall)
{
    // angle_difference is registered with one argument and reads two.
    const RunResult r = Play(Game(Say("before") + "push.i 100\nconv.i.v\npush.i 10\nconv.i.v\n"
                                  "call.i angle_difference, 1\nadd.v.v\n" + kShow + Say("after")));
    EXPECT_EQ(r.exitCode, 255) << r.console;
    EXPECT_NE(r.console.find("before\n"), std::string::npos) << r.console;
    EXPECT_NE(r.console.find("angle_difference takes 2 argument(s) but was called with 1"), std::string::npos)
        << r.console;
    EXPECT_EQ(r.console.find("after"), std::string::npos) << r.console;
}

// A keyed store (scope -10) into undefined, a number or a text has nowhere
// to go: a TypeError in games with and without the script object system,
// and nothing at all once "VMBadRefsIgnore" switched bad references off.
// Stores into arrays and objects are untouched.
TEST_F(Orvane, KeyedStoreIntoWhatHoldsNoElementsIsATypeErrorUnlessBadReferencesAreIgnored)
{
    struct Case {
        const char* what;
        const char* container;  // assembly that pushes it
        const char* js;         // the store in the script language
    };
    const Case cases[] = {
        {"undefined", "push.b.v self.undefined\n", "var u; u[0] = 1;"},
        {"number", "push.d 5\nconv.d.v\n", "var n = 5; n[0] = 1;"},
        {"text", "push.s \"ab\"\nconv.s.v\n", "var s = \"ab\"; s[0] = \"x\"; show_debug_message(s);"},
    };
    const std::string ignore = "push.s \"VMBadRefsIgnore\"\nconv.s.v\ncall.i debug_event, 1\npopz.v\n";
    const std::string error = "TypeError: Variable <unknown_object>\\[number\\]\\([0-9]+, -2147483648\\) cannot be "
                              "resolved\\.";
    // Element 0 of self.a becomes 1, then 7 by a keyed store, and is shown.
    const std::string array = "push.i.e 1\npush.i.e 0\npop.v.i self.a[]\npush.i.e 7\nconv.i.v\npush.i.e 0\nconv.i.v\n"
                              "push.v self.a\npush.i.e -10\npop.v.v stack.key\npush.i.e 0\npush.v self.a[]\n" + kShow;
    auto store = [](const Case& c) {
        return std::string("push.i.e 1\nconv.i.v\npush.i.e 0\nconv.i.v\n") + c.container +
               "push.i.e -10\npop.v.v stack.key\n" + Say(std::string(c.what) + " stored");
    };

    // Without the object system an exception ends the game: a game a case.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const RunResult r = Play(Game(array + store(c)));
        EXPECT_EQ(r.exitCode, 1) << r.console;
        EXPECT_NE(r.console.find("7\n"), std::string::npos) << r.console;
        EXPECT_TRUE(std::regex_search(r.console, std::regex("Unable to find a handler for exception " + error)))
            << r.console;
        EXPECT_EQ(r.console.find("stored"), std::string::npos) << r.console;
    }
    {
        std::string body = ignore + array;
        for (const Case& c : cases) body += store(c);
        const RunResult r = Play(Game(body));
        EXPECT_EQ(r.exitCode, 0) << r.console;
        EXPECT_NE(r.console.find("7\nundefined stored\nnumber stored\ntext stored\ncreate done\n"), std::string::npos)
            << r.console;
    }

    // With it the script catches each.
    for (const bool ignored : {false, true}) {
        SCOPED_TRACE(ignored ? "ignored" : "raised");
        std::string code = std::string(ignored ? "    debug_event(\"VMBadRefsIgnore\");\n" : "") +
                           "    function attempt(what, store) {\n"
                           "        try { store(); show_debug_message(what + \" stored\"); }\n"
                           "        catch (e) { show_debug_message(what + \" \" + e); }\n"
                           "    }\n";
        for (const Case& c : cases)
            code += std::string("    attempt(\"") + c.what + "\", function () { " + c.js + " });\n";
        code += "    var a = [1]; a[0] = 2; var o = {}; o[0] = 3;\n"
                "    show_debug_message(\"array \" + a[0] + \", object \" + o[0]);\n"
                "    game_end();\n";
        const RunResult r = Play("header flags 32768\nobject o\nevent 0 0 c\nroom r0 speed 1000\ninstance 0 0 0\n"
                                 "roomorder 0\ncode c js {\n" + code + "}\n");
        EXPECT_EQ(r.exitCode, 0) << r.console;
        const std::string expected = ignored ? "undefined stored\nnumber stored\nab\ntext stored\n"
                                             : "undefined " + error + "\nnumber " + error + "\ntext " + error + "\n";
        EXPECT_TRUE(std::regex_search(r.console, std::regex(expected + "array 2, object 3\n"))) << r.console;
    }
}

}  // namespace

} // namespace interpreter_faults_e2e_test
