// Orvane end to end: script functions that read arguments[k] and
// arguments.length print the same whether their calls make the Arguments
// object (a function that also stores it) or read the call's own arguments
// (one that only reads it); the console is read back.

#include "e2e_support.h"

namespace arguments_reads_e2e_test {

namespace {

using namespace e2e;

std::string Num(const std::string& d) { return "push.d " + d + "\nconv.d.v\n"; }
std::string CallScript(int index, const std::vector<std::string>& args)
{
    std::string code;
    for (auto it = args.rbegin(); it != args.rend(); ++it) code += *it;
    return code + "call.i @@This@@, 0\npush.i " + std::to_string(100000 + index) +
           "\nconv.i.v\ncall.i @@script_ref@@, 1\ncall.v " + std::to_string(args.size()) + "\npopz.v\n";
}

// Script `name` prints arguments[1] and arguments.length (preparing the game
// runs it once without arguments: then it does nothing); `before` runs
// first.
std::string Printer(const std::string& name, const std::string& before)
{
    return "script " + name + " " + name + "_code\ncode " + name +
           "_code arguments 1 locals 1 flags 1\n"
           "push.b.v self.argument_count\npush.i.e 0\nset.i.v gt\nbf none\n" +
           before +
           "push.i.e 1\nconv.i.v\npush.l.v local.arguments\npush.i.e -10\npush.v stack.key\n"
           "call.i show_debug_message, 1\npopz.v\n"
           "push.l.v local.arguments\npush.i.e -9\npush.v stack.length\n"
           "call.i show_debug_message, 1\npopz.v\n"
           "none:\nexit.i\nend\n";
}

TEST_F(Orvane, ArgumentsReadsPrintTheSameOnBothRoutes)
{
    const std::string create = CallScript(0, {Num("7"), Num("8")}) + CallScript(0, {Num("1"), Num("40"), Num("3")}) +
                               CallScript(1, {Num("7"), Num("8")}) + CallScript(1, {Num("1"), Num("40"), Num("3")}) +
                               Call("game_end");
    const std::string scripts =
        Printer("reads", "") + Printer("holds", "push.l.v local.arguments\npop.v.v global.held\n");
    const RunResult r = Play("header flags 32768\nobject o\nevent 0 0 create\nroom r0 speed 1000\ninstance 0 0 0\n"
                             "roomorder 0\n" +
                             Code("create", create) + scripts);
    EXPECT_EQ(r.exitCode, 0) << r.console;
    EXPECT_NE(r.console.find("8\n2\n40\n3\n8\n2\n40\n3\n"), std::string::npos) << r.console;
}

} // namespace

} // namespace arguments_reads_e2e_test
