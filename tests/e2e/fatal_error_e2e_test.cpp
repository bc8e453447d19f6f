// Fatal interpreter errors end to end: in every host the running code stops at
// the error and the process ends with exit code -1 (255), whether or not
// "-headless" was given and whether or not a message is being shown.

#include "e2e_support.h"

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

}  // namespace
