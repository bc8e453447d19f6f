// Orvane end to end: a game with the object system on (header flags 32768)
// builds object literals and an accessor pair with its support builtins,
// reads, writes and deletes properties through object values, and prints
// them; the console is read back.

#include "e2e_support.h"

namespace {

using namespace e2e;

std::string Text(const std::string& t) { return "push.s \"" + t + "\"\nconv.s.v\n"; }
std::string Show(const std::string& value) { return value + "call.i show_debug_message, 1\npopz.v\n"; }
std::string Read(const std::string& obj, const std::string& name)
{
    return "push.v global." + obj + "\npush.i.e -9\npush.v stack." + name + "\n";
}
std::string Write(const std::string& obj, const std::string& name, const std::string& value)
{
    return value + "push.v global." + obj + "\npush.i.e -9\npop.v.v stack." + name + "\n";
}

TEST_F(Orvane, ScriptObjectsBuildReadWriteAndDeleteProperties)
{
    const std::string create =
        Text("two") + Text("b") + "push.i 1\nconv.i.v\n" + Text("a") + "call.i @@NewObject@@, 4\npop.v.v global.obj\n" +
        Write("obj", "a", "push.i 10\nconv.i.v\n") + Write("obj", "c", Text("added")) +
        Show(Read("obj", "a")) + Show(Read("obj", "b")) + Show(Read("obj", "c")) +
        "push.v global.obj\npush.i.e -9\npop.v.~ stack.c\n" + Show("") + Show(Read("obj", "c")) +
        // An accessor whose halves are builtin function values.
        "push.v global.draw_get_alpha\npush.v global.draw_set_alpha\ncall.i @@NewProperty@@, 2\n" + Text("alpha") +
        "call.i @@NewObject@@, 2\npop.v.v global.acc\n" + Write("acc", "alpha", "push.d 0.5\nconv.d.v\n") +
        Show(Read("acc", "alpha")) + Call("game_end");
    const RunResult r = Play("header flags 32768\nobject o\nevent 0 0 create\nroom r0 speed 1000\ninstance 0 0 0\n"
                             "roomorder 0\n" +
                             Code("create", create));
    EXPECT_EQ(r.exitCode, 0) << r.console;
    EXPECT_NE(r.console.find("10\ntwo\nadded\n1\nundefined\n0.50\n"), std::string::npos) << r.console;
}

} // namespace
