// Orvane end to end: a game's code edits paths, timelines, objects and rooms
// through the "Resource.." family, finds its assets by name, runs scripts
// chosen at run time, and a script that runs itself without end through
// script_execute or action_execute_script ends the game with an error
// instead of ending the process.

#include "e2e_support.h"

namespace resources_e2e_test {

namespace {

using namespace e2e;

// Shows the result of a call with integer arguments.
std::string Show(const std::string& name, const std::vector<int>& args = {})
{
    std::string call = Call(name, args);
    call.erase(call.size() - std::string("popz.v\n").size());
    return call + "call.i show_debug_message, 1\npopz.v\n";
}

const std::string kGame = "object o\nevent 0 0 c\nobject child parent 0\nroom r0 speed 1000\ninstance 0 0 0\n"
                          "roomorder 0\nscript twice c_twice\n";

using Resources = Orvane;

TEST_F(Resources, GameCodeEditsAndFindsItsResources)
{
    const std::string twice = Code("c_twice", "push.b.v self.argument0\npush.i 2\nconv.i.v\nmul.v.v\nret.v\n");
    const std::string create =
        Say("path") + Call("path_add") + Call("path_add_point", {0, 0, 0, 50}) + Call("path_add_point", {0, 100, 0, 50}) +
        Call("path_set_closed", {0, 0}) + Show("path_get_length", {0}) + Show("path_get_time", {0, 1}) +
        Say("timeline") + Call("timeline_add") + Call("timeline_moment_add_script", {0, 5, 0}) +
        Show("timeline_max_moment", {0}) + Say("objects") + Call("object_set_parent", {0, 1}) +
        Show("object_get_parent", {0}) + Say("rooms") + Show("room_add") + Show("room_get_name", {1}) +
        Say("script") + Show("script_execute", {0, 21}) + "push.s \"child\"\nconv.s.v\ncall.i asset_get_index, 1\n"
        "call.i show_debug_message, 1\npopz.v\n" + Call("game_end");
    const RunResult r = Play(kGame + Code("c", create) + twice);
    EXPECT_EQ(r.exitCode, 0) << r.console;
    // The cycle's report comes between the objects' lines.
    EXPECT_NE(r.console.find("path\n100\n200\ntimeline\n5\nobjects\n"), std::string::npos) << r.console;
    EXPECT_NE(r.console.find("\n-1\nrooms\n1\n__newroom1\nscript\n42\n1\n"), std::string::npos) << r.console;
    EXPECT_NE(r.console.find("Creating a cycle in the parent relation."), std::string::npos) << r.console;
}

TEST_F(Resources, EndlessScriptCallsEndTheGameWithAnError)
{
    for (const std::string builtin : {"script_execute", "action_execute_script"}) {
        SCOPED_TRACE(builtin);
        const int argc = builtin == "script_execute" ? 1 : 6;
        std::string args;
        for (int i = 0; i < argc; ++i) args += "push.i 0\nconv.i.v\n";
        const std::string endless =
            "code c_endless\n" + args + "call.i " + builtin + ", " + std::to_string(argc) + "\nret.v\nend\n";
        const std::string game = "object o\nevent 0 0 c\nroom r0 speed 1000\ninstance 0 0 0\nroomorder 0\n"
                                 "script endless c_endless\n";
        const RunResult r = Play(game + Code("c", args + "call.i " + builtin + ", " + std::to_string(argc) +
                                                      "\npopz.v\n" + Call("game_end")) +
                                 endless);
        EXPECT_EQ(r.exitCode, 255) << r.console;
        EXPECT_NE(r.console.find("VM::Execute :: stack overflow in c_endless"), std::string::npos)
            << r.console.substr(0, 3000);
    }
}

} // namespace

} // namespace resources_e2e_test
