// Saved games played by Orvane: a game saves in one room and loads the save
// in another within the same run; the load returns to the saved room with its
// instances and values, and the kept persistent rooms come back with it.

#include "e2e_support.h"

namespace saved_game_e2e_test {

namespace {

using namespace e2e;

std::string WithFile(const std::string& builtin, const std::string& file)
{
    return "push.s \"" + file + "\"\nconv.s.v\ncall.i " + builtin + ", 1\npopz.v\n";
}

// Writes the value that the push instruction leaves on the stack.
std::string Show(const std::string& push) { return push + "\ncall.i show_debug_message, 1\npopz.v\n"; }

TEST_F(Orvane, SavedGameLoadedInAnotherRoomReturnsToTheSavedRoom)
{
    // r0's instance keeps 42 and the global 7, saves and goes to r1; r1's
    // instance changes the global and loads the save. The next frame step
    // is back in r0 with the saved instance and values, and r1's instance
    // is gone.
    const RunResult r = Play(
        "object o\nevent 0 0 oc\nevent 3 0 os\nobject p\nevent 0 0 pc\nevent 3 0 ps\n"
        "room r0 speed 1000\ninstance 0 0 0\nroom r1 speed 1000\ninstance 1 0 0\nroomorder 0 1\n" +
        Code("oc", "push.i.e 42\npop.v.i self.keep\npush.i.e 7\npop.v.i global.g\n" + WithFile("game_save", "save.dat") +
                       Say("saved") + Call("room_goto", {1})) +
        Code("pc", Say("in r1") + "push.i.e 99\npop.v.i global.g\n" + WithFile("game_load", "save.dat")) +
        Code("ps", Say("r1 stepped")) +
        Code("os", Say("after load") + Show("push.b.v self.room") + Show("push.v self.keep") + Show("push.g.v global.g") +
                       Show("push.b.v self.instance_count") + Call("game_end")));
    EXPECT_EQ(r.exitCode, 0) << r.console;
    const std::string loaded = From(r.console, "in r1\n");
    EXPECT_NE(loaded.find("after load\n0\n42\n7\n1\n"), std::string::npos) << r.console;
    EXPECT_EQ(r.console.find("r1 stepped"), std::string::npos) << r.console;
    EXPECT_EQ(r.console.find("ERROR"), std::string::npos) << r.console;
}

TEST_F(Orvane, SavedGameBringsBackTheKeptPersistentRoom)
{
    // r0 is persistent: its instance is made once and kept while the game is
    // in r1, where the save is made. From r2 the save is loaded: play returns
    // to r1, and going on to r0 finds its instance as kept, not made again.
    const RunResult r = Play(
        "object o\nevent 0 0 oc\nevent 3 0 os\nobject p\nevent 0 0 pc\nevent 3 0 ps\nobject q\nevent 0 0 qc\n"
        "room r0 speed 1000 persistent\ninstance 0 0 0\nroom r1 speed 1000\ninstance 1 0 0\n"
        "room r2 speed 1000\ninstance 2 0 0\nroomorder 0 1 2\n" +
        Code("oc", Say("o created") + "push.i.e 42\npop.v.i self.keep\n" + Call("room_goto", {1})) +
        Code("os", Say("o steps") + Show("push.v self.keep") + Call("game_end")) +
        Code("pc", WithFile("game_save", "kept.dat") + Say("saved in r1") + Call("room_goto", {2})) +
        Code("ps", Say("p steps") + Show("push.b.v self.room") + Call("room_goto", {0})) +
        Code("qc", Say("in r2") + WithFile("game_load", "kept.dat")));
    EXPECT_EQ(r.exitCode, 0) << r.console;
    const std::string loaded = From(r.console, "in r2\n");
    EXPECT_NE(loaded.find("p steps\n1\n"), std::string::npos) << r.console;
    EXPECT_NE(loaded.find("o steps\n42\n"), std::string::npos) << r.console;
    EXPECT_LT(r.console.find("saved in r1\n"), r.console.find("in r2\n")) << r.console;
    EXPECT_EQ(Count(r.console, "o created\n"), 1u) << r.console;
}

} // namespace

} // namespace saved_game_e2e_test
