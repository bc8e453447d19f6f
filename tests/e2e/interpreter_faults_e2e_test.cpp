// Interpreter faults end to end: the undefined form of a store, text
// repetition, integer comparisons and builtin calls with too few arguments,
// each played by Orvane without "-headless" on a game made by the builder.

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

}  // namespace

} // namespace interpreter_faults_e2e_test
