// Fatal interpreter errors end to end: in every host the running code stops at
// the error and the process ends with exit code -1 (255), whether or not
// "-headless" was given and whether or not a message is being shown. Fatal
// reports of builtins end the game at once with exit code 1; without a
// window, a report that is not fatal lets the game go on.

#include "e2e_support.h"
#include "game_code.h"

namespace fatal_error_e2e_test {

namespace {

using namespace e2e;

const std::string kRoom = "object o\nevent 0 0 c\nroom r0 speed 1000\ninstance 0 0 0\nroomorder 0\n";

TEST_F(Orvane, RecursiveScriptEndsWithTheStackOverflowReport)
{
    // The script calls itself without end; every level would say "back"
    // after its call returned.
    const std::string game = kRoom + "script r r_code\n" +
                             Code("r_code", "call.i r, 0\npopz.v\n" + Say("back")) +
                             Code("c", "call.i r, 0\npopz.v\n" + Say("after") + Call("game_end"));
    for (const std::vector<std::string>& extra : {std::vector<std::string>{}, std::vector<std::string>{"-headless"}}) {
        const RunResult r = Play(game, extra);
        EXPECT_EQ(r.exitCode, 255) << r.console;
        EXPECT_NE(r.console.find("VM::Execute :: stack overflow in"), std::string::npos) << r.console;
        EXPECT_EQ(r.console.find("back"), std::string::npos) << r.console;
        EXPECT_EQ(r.console.find("after"), std::string::npos) << r.console;
    }
}

TEST_F(Orvane, RecursionThroughTheExecuteScriptActionMeetsTheNestingBound)
{
    // Each level runs the next through the action, on the native stack.
    std::string again;
    for (int i = 0; i < 5; ++i) again += "push.i.e 0\nconv.i.v\n";
    again += "push.i.e 0\nconv.i.v\ncall.i action_execute_script, 6\npopz.v\n";
    const RunResult r = Play(kRoom + "script r r_code\n" + Code("r_code", again + Say("back")) +
                             Code("c", again + Say("after") + Call("game_end")));
    EXPECT_EQ(r.exitCode, 255) << r.console;
    EXPECT_NE(r.console.find("VM::Execute :: stack overflow in"), std::string::npos) << r.console;
    EXPECT_EQ(r.console.find("back"), std::string::npos) << r.console;
    EXPECT_EQ(r.console.find("after"), std::string::npos) << r.console;
}

TEST_F(Orvane, CodeAfterAFatalErrorDoesNotRun)
{
    // Reading a global that was never set is fatal; the message box of a
    // host with a window, or the standard error of one without, does not
    // let the code go on.
    const RunResult r = Play(kRoom + Code("c", Say("before") + "push.g.v global.never\npopz.v\n" + Say("after") +
                                                   Call("game_end")));
    EXPECT_EQ(r.exitCode, 255) << r.console;
    EXPECT_NE(r.console.find("before\n"), std::string::npos) << r.console;
    EXPECT_NE(r.console.find("not set before reading it."), std::string::npos) << r.console;
    EXPECT_EQ(r.console.find("after"), std::string::npos) << r.console;
}

TEST_F(Orvane, AProcessEndingWithRunTimeImagesAliveFreesThemInOrder)
{
    // A background made at run time holds a texture and a page region of its
    // own when the process ends: after a fatal error, and after the room's
    // creation code under "-headless". The images go before the texture
    // table they name, so the sanitizers see no read of a table already gone
    // and the exit code is the runner's own.
    const std::string images = Call("background_create_colour", {8, 8, 0x00FF00}) +
                               Call("background_create_gradient", {4, 4, 0xFF, 0xFF00, 1});
    struct Case {
        const char* what;
        std::string game;
        std::vector<std::string> extra;
        int exitCode;
        const char* shown;
    };
    const Case cases[] = {
        {"fatal error", kRoom + Code("c", images + Say("made") + "push.g.v global.never\npopz.v\n" + Say("after")),
         {}, 255, "not set before reading it."},
        {"headless exit", "object o\nroom r0 speed 1000 code rc\nroomorder 0\n" + Code("rc", images + Say("made")),
         {"-headless"}, 0, "made"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const RunResult r = Play(c.game, c.extra);
        EXPECT_EQ(r.exitCode, c.exitCode) << r.console;
        EXPECT_NE(r.console.find("made\n"), std::string::npos) << r.console;
        EXPECT_NE(r.console.find(c.shown), std::string::npos) << r.console;
        EXPECT_EQ(r.console.find("after"), std::string::npos) << r.console;
    }
}

// A builtin's fatal report stops the event where it stands and ends the
// game with exit code 1: nothing after it runs, and no later game_end turns
// the end into a clean one.
TEST_F(Orvane, AFatalReportOfABuiltinEndsTheGameAtOnce)
{
    using namespace code;
    struct Case {
        const char* what;
        std::string fatal;
        const char* message;
    };
    const std::string format = Do(Fn("vertex_format_begin")) + Do(Fn("vertex_format_add_position")) +
                               Set("f", Fn("vertex_format_end"));
    const Case cases[] = {
        // A negative texture other than -1 (no texture) names nothing.
        {"a texture that is none", Do(Fn("draw_primitive_begin_texture", {Number(4), Number(-5)})),
         "Illegal texture supplied."},
        // 2^31 - 1 vertices of 12 bytes make no buffer.
        {"a vertex buffer too large to make",
         format + Set("b", Fn("buffer_create", {Number(16), Number(1), Number(1)})) +
             Do(Fn("vertex_create_buffer_from_buffer_ext", {Var("b"), Var("f"), Number(0), Number(2147483647)})),
         "vertex_create_buffer_from_buffer_ext: could not create vertex buffer"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const RunResult r = Play(kRoom + Code("c", Say("before") + c.fatal + Say("after") + Call("game_end")));
        EXPECT_EQ(r.exitCode, 1) << r.console;
        EXPECT_NE(r.console.find("before\n"), std::string::npos) << r.console;
        EXPECT_NE(r.console.find(std::string("FATAL ERROR in")), std::string::npos) << r.console;
        EXPECT_NE(r.console.find(c.message), std::string::npos) << r.console;
        EXPECT_EQ(r.console.find("after"), std::string::npos) << r.console;
    }
}

// Without a window a report that is not fatal goes to the console and the
// game goes on; a fatal report after it in the same event shows its own
// text.
TEST_F(Orvane, WithoutAWindowAReportThatIsNotFatalLetsTheGameGoOn)
{
    using namespace code;
    // tile_add of a background the game does not have.
    const std::string missing = Do(Fn("tile_add", {Number(99), Number(0), Number(0), Number(1), Number(1), Number(0),
                                                   Number(0), Number(0)}));
    const std::string room = "object o\nevent 0 0 c\nevent 3 0 s\nroom r0 speed 1000\ninstance 0 0 0\nroomorder 0\n";
    const RunResult goesOn = Play(room + Code("c", missing + Say("after")) + Code("s", Say("stepped") + Call("game_end")));
    EXPECT_EQ(goesOn.exitCode, 0) << goesOn.console;
    EXPECT_EQ(Count(goesOn.console, "ERROR!!! :: "), 1u) << goesOn.console;
    EXPECT_NE(goesOn.console.find("Background does not exist."), std::string::npos) << goesOn.console;
    const size_t after = goesOn.console.find("after\n");
    ASSERT_NE(after, std::string::npos) << goesOn.console;
    EXPECT_NE(goesOn.console.find("stepped\n", after), std::string::npos) << goesOn.console;

    const RunResult fatal =
        Play(room + Code("c", missing + Do(Fn("draw_primitive_begin_texture", {Number(4), Number(-5)})) + Say("after")) +
             Code("s", Call("game_end")));
    EXPECT_EQ(fatal.exitCode, 1) << fatal.console;
    // Each report once: the one that is not fatal, then the fatal one.
    EXPECT_EQ(Count(fatal.console, "ERROR!!! :: "), 2u) << fatal.console;
    const size_t first = fatal.console.find("Background does not exist.");
    ASSERT_NE(first, std::string::npos) << fatal.console;
    EXPECT_NE(fatal.console.find("FATAL ERROR in", first), std::string::npos) << fatal.console;
    EXPECT_NE(fatal.console.find("Illegal texture supplied.", first), std::string::npos) << fatal.console;
    EXPECT_EQ(fatal.console.find("after"), std::string::npos) << fatal.console;
}

// Without a window an error is on the game's console twice: first its box,
// as the message the shell shows ("Quillmoor: " and the box's line of
// underscores, its lines ended by CR LF), then the error's own line. Played
// without the tool, the box goes to standard error too.
TEST_F(Orvane, WithoutAWindowAnErrorsBoxIsTheShellsLineBeforeTheErrorsOwn)
{
    using namespace code;
    const std::string box = "Quillmoor: \r\n" + std::string(43, '_') + "\r\n";
    struct Case {
        const char* what;
        std::string code;
        const char* message;
        int exitCode;
    };
    const Case cases[] = {
        {"fatal, of a builtin", Do(Fn("draw_primitive_begin_texture", {Number(4), Number(-5)})),
         "Illegal texture supplied.", 1},
        {"fatal, of the interpreter", "push.g.v global.never\npopz.v\n", "not set before reading it.", 255},
        {"not fatal", Do(Fn("tile_add", {Number(99), Number(0), Number(0), Number(1), Number(1), Number(0), Number(0),
                                         Number(0)})),
         "Background does not exist.", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string game = kRoom + Code("c", c.code + Call("game_end"));
        const RunResult r = Play(game);
        EXPECT_EQ(r.exitCode, c.exitCode) << r.console;
        EXPECT_EQ(Count(r.console, box), 1u) << r.console;
        EXPECT_EQ(Count(r.console, "ERROR!!! :: "), 1u) << r.console;
        const size_t shown = r.console.find(box);
        ASSERT_NE(shown, std::string::npos) << r.console;
        const size_t inBox = r.console.find(c.message, shown);
        const size_t own = r.console.find("ERROR!!! :: ", shown);
        ASSERT_NE(inBox, std::string::npos) << r.console;
        EXPECT_LT(inBox, own) << r.console;
        EXPECT_NE(r.console.find(c.message, own), std::string::npos) << r.console;

        const Shell direct = RunShell(root, "ORVANE_CONSOLE_READER=", "-game '" + WriteDescription("game", game) + "'");
        EXPECT_EQ(direct.code, c.exitCode) << direct.err;
        EXPECT_EQ(Count(direct.err, c.message), 1u) << direct.err;
    }
}

// A save of a room with a physics world is refused with an aborting report
// that lets the save finish: the file is written, the code goes on, and the
// game ends with the abort at the end of the frame even though its code
// asked for a game end after.
TEST_F(Orvane, ASaveOfAPhysicsRoomIsWrittenAndTheAbortOutlastsAGameEnd)
{
    using namespace code;
    const RunResult r =
        Play("header major 2\nobject o\nevent 0 0 c\nroom r0 speed 1000 physics 0 10 0.1\ninstance 0 0 0\nroomorder 0\n" +
             Code("c", Do(Fn("game_save", {Text("physics.sav")})) + Say("after") + Call("game_end")));
    EXPECT_EQ(r.exitCode, 1) << r.console;
    EXPECT_NE(r.console.find("ERROR: game_save unavailable for rooms using physics"), std::string::npos) << r.console;
    EXPECT_NE(r.console.find("after\n"), std::string::npos) << r.console;
    bool saved = false;
    for (const auto& entry : fs::recursive_directory_iterator(root / "data"))
        saved = saved || entry.path().filename() == "physics.sav";
    EXPECT_TRUE(saved) << r.console;
}

}  // namespace

} // namespace fatal_error_e2e_test
