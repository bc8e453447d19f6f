// Signals end a game as a game end does: SIGTERM or SIGINT to Orvane stops a
// script that loops forever, the game's Game End events run, its last debug
// text reaches the tool and the exit code is 128 + the signal; SIGHUP asks
// as SIGTERM does. The console tool passes the terminal's signals on to
// Orvane and exits with its status; a tool killed outright takes the game
// with it.

#include "e2e_support.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/wait.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <iterator>
#include <thread>

extern char** environ;

namespace signals_e2e_test {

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

// SIGHUP (the terminal went away) asks what SIGTERM asks.
TEST_F(Signals, SighupEndsItAsSigtermWithExit129)
{
    const RunResult r = PlayAndSignal(SIGHUP);
    EXPECT_EQ(r.exitCode, 128 + SIGHUP) << r.console;
    EXPECT_NE(From(r.console, "spinning").find("game end event\n"), std::string::npos) << r.console;
}

// The first signal stops the spinning step, but the Game End event spins as
// well: only a second signal can end the process now, and it does at once.
TEST_F(Signals, ASecondSignalEndsTheProcessAtOnce)
{
    const std::string game = "object o\nevent 3 0 o_step\nevent 7 3 o_game_end\n"
                             "room r0 speed 1000\ninstance 0 0 0\nroomorder 0\n" +
                             Code("o_step", Say("spinning") + "forever:\nb forever\n") +
                             Code("o_game_end", Say("game end spinning") + "again:\nb again\n");
    const std::string path = WriteDescription("game", game);
    RunResult result;
    int child = 0;
    int sent = 0;
    result.exitCode = console_tool::RunWithConsole(
        ORVANE_PATH, {"-game", path},
        {"TMPDIR=" + (root / "tmp").string(), "XDG_DATA_HOME=" + (root / "data").string()},
        [&](const std::string& text) {
            result.console += text;
            if (sent == 0 && result.console.find("spinning\n") != std::string::npos) {
                sent = 1;
                kill(child, SIGTERM);
            }
            if (sent == 1 && result.console.find("game end spinning\n") != std::string::npos) {
                sent = 2;
                kill(child, SIGTERM);
            }
        },
        [&](int pid) { child = pid; });
    EXPECT_EQ(sent, 2) << result.console;
    EXPECT_EQ(result.exitCode, 128 + SIGTERM) << result.console;
}

// Plays the game, sends SIGTERM once the console has shown `cue`, and ends
// the process outright when it is still running 30 seconds later (the
// exit code then says SIGKILL).
RunResult PlayAndStopAfter(const std::string& path, const fs::path& root, const std::string& cue)
{
    RunResult result;
    std::atomic<int> child{0};
    std::atomic<bool> ended{false};
    bool sent = false;
    std::thread guard;
    result.exitCode = console_tool::RunWithConsole(
        ORVANE_PATH, {"-game", path},
        {"TMPDIR=" + (root / "tmp").string(), "XDG_DATA_HOME=" + (root / "data").string()},
        [&](const std::string& text) {
            result.console += text;
            if (!sent && result.console.find(cue) != std::string::npos) {
                sent = true;
                kill(child, SIGTERM);
                guard = std::thread([&] {
                    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
                    while (!ended && std::chrono::steady_clock::now() < deadline)
                        std::this_thread::sleep_for(std::chrono::milliseconds(50));
                    if (!ended) kill(child, SIGKILL);
                });
            }
        },
        [&](int pid) { child = pid; });
    ended = true;
    if (guard.joinable()) guard.join();
    return result;
}

// A builtin that runs for hours (a generic join over a length of 2^32 - 1,
// which holds nothing) cannot look at the request: the process ends a
// second later all the same, with 128 + the signal and the text logged
// before the call.
TEST_F(Signals, SigtermEndsTheProcessWhileABuiltinRunsOn)
{
    // Array.prototype.join.call({ length: 4294967295 })
    const std::string endless = "push.d 4294967295\nconv.d.v\npush.s \"length\"\nconv.s.v\n"
                                "call.i @@NewObject@@, 2\n"
                                "push.v -11.Array\npush.i.e -9\npush.v stack.prototype\npush.i.e -9\npush.v stack.join\n"
                                "dup.v 0\npush.i.e -9\npush.v stack.call\ncall.v 1\npopz.v\n";
    const std::string game = "header flags 32768\nobject o\nevent 3 0 o_step\nevent 7 3 o_game_end\n"
                             "room r0 speed 1000\ninstance 0 0 0\nroomorder 0\n" +
                             Code("o_step", Say("joining") + endless + Say("joined")) +
                             Code("o_game_end", Say("game end event"));
    const RunResult r = PlayAndStopAfter(WriteDescription("game", game), root, "joining");
    EXPECT_EQ(r.exitCode, 128 + SIGTERM) << r.console;
    EXPECT_NE(r.console.find("joining\n"), std::string::npos) << r.console;
    EXPECT_EQ(r.console.find("joined"), std::string::npos) << r.console;
}

// A script that sleeps again and again: each sleep ends at the request, the
// loop stops at its next branch back, and the game ends as game_end does.
TEST_F(Signals, SigtermEndsASleepingGameAsAGameEnd)
{
    const std::string game = "object o\nevent 3 0 o_step\nevent 7 3 o_game_end\n"
                             "room r0 speed 1000\ninstance 0 0 0\nroomorder 0\n" +
                             Code("o_step", Say("sleeping") + "again:\n" + Call("sleep", {3000}) + "b again\n") +
                             Code("o_game_end", Say("game end event"));
    const RunResult r = PlayAndStopAfter(WriteDescription("game", game), root, "sleeping");
    EXPECT_EQ(r.exitCode, 128 + SIGTERM) << r.console;
    EXPECT_NE(From(r.console, "sleeping").find("game end event\n"), std::string::npos) << r.console;
}

// The console tool as a user runs it: its standard output is read through a
// pipe, and the signals go to the tool, not to Orvane.
class ConsoleTool : public Signals {
protected:
    // Starts the tool on the looping game; what it prints comes out of
    // `output`.
    pid_t Start(int* output)
    {
        const std::string path = WriteDescription("game", LoopingGame());
        int out[2];
        EXPECT_EQ(pipe(out), 0);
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
        EXPECT_EQ(posix_spawn(&tool, ORVANE_CONSOLE_PATH, &actions, nullptr, argv.data(), env.data()), 0);
        posix_spawn_file_actions_destroy(&actions);
        close(out[1]);
        *output = out[0];
        gamePath = path;
        return tool;
    }

    // Reads what the tool prints until it closes its output (Orvane, which
    // shares it, has ended too) or 30 seconds have passed; `onSpinning` runs
    // once the game is spinning.
    static std::string ReadAll(int output, const std::function<void()>& onSpinning)
    {
        std::string printed;
        bool called = false;
        char buffer[4096];
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (std::chrono::steady_clock::now() < deadline) {
            pollfd ready{output, POLLIN, 0};
            if (poll(&ready, 1, 100) <= 0) continue;
            const ssize_t n = read(output, buffer, sizeof buffer);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            printed.append(buffer, static_cast<size_t>(n));
            if (!called && printed.find("spinning") != std::string::npos) {
                called = true;
                onSpinning();
            }
        }
        close(output);
        return printed;
    }
    // The tool's child, Orvane.
    static pid_t ChildOf(pid_t tool)
    {
        pid_t child = 0;
        std::ifstream("/proc/" + std::to_string(tool) + "/task/" + std::to_string(tool) + "/children") >> child;
        return child;
    }

    std::string gamePath;
};

struct PassedOn {
    int signalNumber;
    int exitCode;        // the tool's, which is Orvane's
    bool gameEndEvents;  // SIGQUIT ends Orvane at once
};

TEST_F(ConsoleTool, PassesTerminalSignalsOnAndExitsWithOrvanesStatus)
{
    for (const PassedOn& c : {PassedOn{SIGTERM, 128 + SIGTERM, true}, PassedOn{SIGINT, 128 + SIGINT, true},
                              PassedOn{SIGHUP, 128 + SIGHUP, true}, PassedOn{SIGQUIT, 128 + SIGQUIT, false}}) {
        SCOPED_TRACE(strsignal(c.signalNumber));
        int output = -1;
        const pid_t tool = Start(&output);
        pid_t orvane = 0;
        const std::string printed = ReadAll(output, [&] {
            orvane = ChildOf(tool);
            kill(tool, c.signalNumber);
        });
        int status = 0;
        ASSERT_EQ(waitpid(tool, &status, 0), tool);
        // An Orvane that outlived the tool would go on alone.
        const bool orphan = orvane > 0 && kill(orvane, 0) == 0;
        if (orphan) kill(orvane, SIGKILL);
        EXPECT_FALSE(orphan) << printed;
        ASSERT_TRUE(WIFEXITED(status)) << "the tool itself was not ended by the signal";
        EXPECT_EQ(WEXITSTATUS(status), c.exitCode) << printed;
        EXPECT_EQ(From(printed, "spinning").find("game end event\n") != std::string::npos, c.gameEndEvents)
            << printed;
    }
}

// A tool killed outright cannot pass anything on: Orvane is told by the
// system that its parent died and ends its game as a stop request does. This
// test takes the orphan as its own child, to read its exit status.
TEST_F(ConsoleTool, OrvaneEndsItsGameWhenTheToolIsKilled)
{
    ASSERT_EQ(prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
    int output = -1;
    const pid_t tool = Start(&output);
    // Read until the game spins, then kill the tool outright.
    std::string printed;
    char buffer[4096];
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (printed.find("spinning") == std::string::npos && std::chrono::steady_clock::now() < deadline) {
        pollfd ready{output, POLLIN, 0};
        if (poll(&ready, 1, 100) <= 0) continue;
        const ssize_t n = read(output, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        printed.append(buffer, static_cast<size_t>(n));
    }
    EXPECT_NE(printed.find("spinning"), std::string::npos) << printed;
    const pid_t orvane = ChildOf(tool);
    kill(tool, SIGKILL);
    close(output);
    int status = 0;
    ASSERT_EQ(waitpid(tool, &status, 0), tool);
    EXPECT_TRUE(WIFSIGNALED(status));
    ASSERT_GT(orvane, 0) << printed;
    // Orvane ends on its own (its wait for the dead tool's reading included),
    // or the test ends it.
    pid_t done = 0;
    for (int i = 0; i < 300 && (done = waitpid(orvane, &status, WNOHANG)) == 0; ++i) usleep(100000);
    if (done == 0) {
        kill(orvane, SIGKILL);
        waitpid(orvane, &status, 0);
    }
    prctl(PR_SET_CHILD_SUBREAPER, 0);
    ASSERT_EQ(done, orvane) << "Orvane went on running after the tool died";
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 128 + SIGHUP);

    // With no tool left to take it, its last text stayed in the console file
    // of the tool's run.
    const char* oldTmp = std::getenv("TMPDIR");
    const std::string saved = oldTmp != nullptr ? oldTmp : "";
    setenv("TMPDIR", (root / "tmp").c_str(), 1);
    const std::string folder = console_tool::ConsoleFolderOf(gamePath);
    if (oldTmp != nullptr) setenv("TMPDIR", saved.c_str(), 1);
    else unsetenv("TMPDIR");
    std::ifstream in(fs::path(folder) / ("gamedebug-" + std::to_string(tool) + "-1.txt"), std::ios::binary);
    const std::string kept((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(kept.find("game end event\n"), std::string::npos) << kept;
}

} // namespace

} // namespace signals_e2e_test
