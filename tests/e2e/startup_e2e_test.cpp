// Start-up end to end: option constants, the switches that leave out the
// external-function builtins, globals made by name at run time and the
// debug-information file beside the game, played by Orvane on games made by
// the builder.

#include "e2e_support.h"

namespace startup_e2e_test {

namespace {

using namespace e2e;

// Room creation code that says its text and ends the game.
std::string SayAndEnd(const std::string& text)
{
    return "room r0 speed 1000 code rc\nroomorder 0\n" + Code("rc", Say(text) + Call("game_end"));
}

TEST_F(Orvane, OptionConstantsAreDefinedAndTheGameStarts)
{
    const RunResult r = Play("option constant VersionMajor 1\noption constant VersionMinor 2\n"
                             "option constant level_count 7\n" +
                             SayAndEnd("started"));
    EXPECT_EQ(r.exitCode, 0) << r.console;
    EXPECT_NE(r.console.find("started\n"), std::string::npos) << r.console;
    EXPECT_EQ(r.console.find("is not valid"), std::string::npos) << r.console;
}

// external_call(-1) calls nothing and gives -1; the game loads only while
// the external-function builtins are registered.
TEST_F(Orvane, ExternalFunctionsAreLeftOutBySteamAndTheHeaderFlag)
{
    const std::string call = "push.i -1\nconv.i.v\ncall.i external_call, 1\ncall.i show_debug_message, 1\npopz.v\n";
    const std::string game = "room r0 speed 1000 code rc\nroomorder 0\n" + Code("rc", call + Call("game_end"));
    struct Case {
        const char* what;
        std::string description;
        std::vector<std::string> args;
        bool registered;
    };
    const Case cases[] = {
        {"plain", game, {}, true},
        {"-steam", game, {"-steam"}, false},
        {"header flag 0x1000", "header flags 4096\n" + game, {}, false},
        {"other header flags", "header flags 8\n" + game, {}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> args = c.args;
        args.push_back("-headless");
        const RunResult r = Play(c.description, args);
        if (c.registered) {
            EXPECT_EQ(r.exitCode, 0) << r.console;
            // The first line after the gamepad slots are set up.
            EXPECT_EQ(r.console.rfind("Attempting to set gamepadcount to 4\n-1\n", 0), 0u) << r.console;
        } else {
            EXPECT_EQ(r.exitCode, 1) << r.console;
            EXPECT_NE(r.console.find("Unable to find function external_call"), std::string::npos) << r.console;
        }
    }
}

TEST_F(Orvane, GlobalSetByNameOfAnUndeclaredVariableIsKept)
{
    const std::string body = "push.i 42\nconv.i.v\npush.s \"coins\"\nconv.s.v\ncall.i variable_global_set, 2\npopz.v\n"
                             "push.s \"coins\"\nconv.s.v\ncall.i variable_global_get, 1\n"
                             "call.i show_debug_message, 1\npopz.v\n"
                             "push.s \"coins\"\nconv.s.v\ncall.i variable_global_exists, 1\n"
                             "call.i show_debug_message, 1\npopz.v\n";
    const RunResult r = Play("room r0 speed 1000 code rc\nroomorder 0\n" + Code("rc", body + Call("game_end")));
    EXPECT_EQ(r.exitCode, 0) << r.console;
    EXPECT_NE(r.console.find("42\n1\n"), std::string::npos) << r.console;
}

// The debug-information file beside the game gives error reports the line
// and the source text of the failing code.
TEST_F(Orvane, ErrorReportShowsTheLineFromTheDebugInformationFile)
{
    gamedata::GameDataBuilder b;
    // external_define with too few arguments reports without ending the game.
    const int code = b.AddCode(gamedata::AssembleCode(
        "tesl_RoomCC_r0_Create", Say("before") + Call("external_define", {1}) + Say("after") + "exit.i\n"));
    gamedata::RoomInfo room;
    room.name = "r0";
    room.speed = 1000;
    room.creationCode = code;
    b.AddRoom(room);
    b.Header().roomOrder = {0};
    const std::string path = WriteGame("game", b);

    gamedata::DebugCode debug;
    debug.source = "show_debug_message(\"before\");\nexternal_define(1);\nshow_debug_message(\"after\");\n";
    debug.lines = {{0, 0}, {24, 30}, {48, 50}};
    const std::vector<uint8_t> bytes = gamedata::BuildDebugInfo({debug});
    std::ofstream((root / "bundle" / "game.zvdebug"), std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));

    const RunResult r = Run({"-game", path, "-headless"});
    EXPECT_EQ(r.exitCode, 0) << r.console;
    EXPECT_NE(r.console.find("Wrong number of arguments to external_define()"), std::string::npos) << r.console;
    EXPECT_NE(r.console.find("(line 2) - external_define(1);"), std::string::npos) << r.console;
}

}  // namespace

} // namespace startup_e2e_test
