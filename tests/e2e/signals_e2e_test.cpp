// Signals end a game as a game end does: SIGTERM or SIGINT to Orvane stops a
// script that loops forever, the game's Game End events run, its last debug
// text reaches the tool and the exit code is 128 + the signal. The console
// tool passes the signals on to Orvane and exits with its status.

#include "e2e_support.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <atomic>

extern char** environ;

namespace {

using namespace e2e;

// Every step calls a script that never returns; the Game End event speaks.
std::string LoopingGame()
{
    return "object o\nevent 3 0 o_step\nevent 7 3 o_game_end\n"
           "room r0 speed 1000\ninstance 0 0 0\nroomorder 0\n"
           "script spin spin_code\n" +
           Code("spin_code", Say("spinning") + "forever:\nb forever\n") +
           Code("o_step", "call.i spin, 0\npopz.v\n") + Code("o_game_end", Say("game end event"));
}

class Signals : public Orvane {
protected:
    // Plays the looping game and sends the signal once it is spinning.
    RunResult PlayAndSignal(int signalNumber, int count = 1)
    {
        const std::string path = WriteDescription("game", LoopingGame());
        RunResult result;
        int child = 0;
        bool sent = false;
        result.exitCode = console_tool::RunWithConsole(
            ORVANE_PATH, {"-game", path},
            {"TMPDIR=" + (root / "tmp").string(), "XDG_DATA_HOME=" + (root / "data").string()},
            [&](const std::string& text) {
                result.console += text;
                if (!sent && result.console.find("spinning") != std::string::npos) {
                    sent = true;
                    for (int i = 0; i < count; ++i) kill(child, signalNumber);
                }
            },
            [&](int pid) { child = pid; });
        return result;
    }
};

TEST_F(Signals, SigtermEndsTheLoopingGameAsAGameEndWithExit143)
{
    const RunResult r = PlayAndSignal(SIGTERM);
    EXPECT_EQ(r.exitCode, 128 + SIGTERM) << r.console;
    // The game ended as game_end ends it, and its last words arrived.
    EXPECT_NE(r.console.find("spinning\n"), std::string::npos) << r.console;
    EXPECT_NE(From(r.console, "spinning").find("game end event\n"), std::string::npos) << r.console;
    EXPECT_EQ(Count(r.console, "spinning"), 1u) << r.console;
}

TEST_F(Signals, SigintEndsItWithExit130)
{
    const RunResult r = PlayAndSignal(SIGINT);
    EXPECT_EQ(r.exitCode, 128 + SIGINT) << r.console;
    EXPECT_NE(From(r.console, "spinning").find("game end event\n"), std::string::npos) << r.console;
}

// The console tool as a user runs it: its standard output is read through a
// pipe, and the signal goes to the tool, not to Orvane.
TEST_F(Signals, TheConsoleToolPassesSigtermOnAndExitsWithOrvanesStatus)
{
    const std::string path = WriteDescription("game", LoopingGame());
    int out[2];
    ASSERT_EQ(pipe(out), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addclose(&actions, out[0]);

    std::vector<std::string> envText = {"TMPDIR=" + (root / "tmp").string(),
                                        "XDG_DATA_HOME=" + (root / "data").string()};
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string entry = *e;
        if (entry.rfind("TMPDIR=", 0) != 0 && entry.rfind("XDG_DATA_HOME=", 0) != 0) envText.push_back(entry);
    }
    std::vector<char*> env;
    for (std::string& e : envText) env.push_back(e.data());
    env.push_back(nullptr);
    std::vector<std::string> argText = {ORVANE_CONSOLE_PATH, ORVANE_PATH, "-game", path};
    std::vector<char*> argv;
    for (std::string& a : argText) argv.push_back(a.data());
    argv.push_back(nullptr);

    pid_t tool = 0;
    ASSERT_EQ(posix_spawn(&tool, ORVANE_CONSOLE_PATH, &actions, nullptr, argv.data(), env.data()), 0);
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);

    std::string printed;
    bool sent = false;
    char buffer[4096];
    for (ssize_t n; (n = read(out[0], buffer, sizeof buffer)) != 0;) {
        if (n < 0) {
            if (errno == EINTR) continue;
            break;
        }
        printed.append(buffer, static_cast<size_t>(n));
        if (!sent && printed.find("spinning") != std::string::npos) {
            sent = true;
            kill(tool, SIGTERM);
        }
    }
    close(out[0]);
    int status = 0;
    ASSERT_EQ(waitpid(tool, &status, 0), tool);
    ASSERT_TRUE(WIFEXITED(status)) << "the tool itself was not killed by the signal";
    EXPECT_EQ(WEXITSTATUS(status), 128 + SIGTERM) << printed;
    EXPECT_NE(From(printed, "spinning").find("game end event\n"), std::string::npos) << printed;
}

} // namespace
