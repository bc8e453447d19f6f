// Support of the end-to-end suites: Orvane runs as a child process on games
// made by the builder; the fixture plays the tool's side of the file console
// (the console tool's reader) to take the game's debug output.

#pragma once

#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <functional>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tools/console/file_console_reader.h"
#include "tools/gamedata/builder.h"

namespace e2e {

namespace fs = std::filesystem;

struct RunResult {
    int exitCode = -1;
    std::string console;  // every text that arrived through the file console
};

// Assembly that writes a text to the debug console.
inline std::string Say(const std::string& text)
{
    return "push.s \"" + text + "\"\nconv.s.v\ncall.i show_debug_message, 1\npopz.v\n";
}

// Assembly of a call with integer arguments, given in the call's order.
inline std::string Call(const std::string& name, const std::vector<int>& args = {})
{
    std::string text;
    for (auto it = args.rbegin(); it != args.rend(); ++it)
        text += "push.i " + std::to_string(*it) + "\nconv.i.v\n";
    return text + "call.i " + name + ", " + std::to_string(args.size()) + "\npopz.v\n";
}

// A code directive of a description.
inline std::string Code(const std::string& name, const std::string& body)
{
    return "code " + name + "\n" + body + "exit.i\nend\n";
}

inline size_t Count(const std::string& text, const std::string& what)
{
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) ++n;
    return n;
}

// Runs of Orvane on game files of one bundle, started one at a time, each
// with a console of its own (a temporary folder each, where the file console
// lies; the save area is shared): a test waits for what a run shows, sends
// it a signal (SIGKILL, SIGSTOP), and takes the results once all ended. A
// run still going at the limit is killed (its result then shows a signal's
// exit code).
class Runs {
public:
    Runs(fs::path root, std::chrono::seconds limit)
        : m_root(std::move(root)), m_deadline(std::chrono::steady_clock::now() + limit)
    {
    }
    ~Runs() { Finish(); }
    Runs(const Runs&) = delete;
    Runs& operator=(const Runs&) = delete;

    // Starts a run of the game file: its index.
    int Start(const std::string& gamePath)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        const int which = static_cast<int>(m_runs.size());
        Run& run = m_runs.emplace_back();
        const fs::path tmp = m_root / (which == 0 ? std::string("tmp") : "tmp-" + std::to_string(which));
        fs::create_directories(tmp);
        run.thread = std::thread([this, &run, gamePath, tmp] {
            const int code = console_tool::RunWithConsole(
                ORVANE_PATH, {"-game", gamePath},
                {"TMPDIR=" + tmp.string(), "XDG_DATA_HOME=" + (m_root / "data").string()},
                [&](const std::string& text) {
                    std::lock_guard<std::mutex> lock(m_mutex);
                    run.result.console += text;
                    m_changed.notify_all();
                },
                [&](int pid) {
                    std::lock_guard<std::mutex> lock(m_mutex);
                    run.pid = pid;
                });
            std::lock_guard<std::mutex> lock(m_mutex);
            run.result.exitCode = code;
            run.done = true;
            m_changed.notify_all();
        });
        return which;
    }
    // The run's process id once it started (0 when it ended first).
    int Pid(int which)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        Run& run = m_runs[static_cast<size_t>(which)];
        m_changed.wait_until(lock, m_deadline, [&] { return run.pid > 0 || run.done; });
        return run.pid;
    }
    // Whether the run's console shows the text `count` times before the run
    // ends or the limit passes.
    bool WaitFor(int which, const std::string& text, size_t count = 1)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        Run& run = m_runs[static_cast<size_t>(which)];
        m_changed.wait_until(lock, m_deadline, [&] { return run.done || Count(run.result.console, text) >= count; });
        return Count(run.result.console, text) >= count;
    }
    // Whether the run ended before the limit passed.
    bool WaitEnd(int which)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        Run& run = m_runs[static_cast<size_t>(which)];
        return m_changed.wait_until(lock, m_deadline, [&] { return run.done; });
    }
    // A signal to the run's process group (each run leads one).
    void Signal(int which, int signal)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        Run& run = m_runs[static_cast<size_t>(which)];
        m_changed.wait_until(lock, m_deadline, [&] { return run.pid > 0 || run.done; });
        if (run.pid > 0 && !run.done) kill(-run.pid, signal);
    }
    // Stops the run (SIGSTOP) and waits until every thread of it stopped;
    // false when it ended first.
    bool Stop(int which)
    {
        int pid = 0;
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            Run& run = m_runs[static_cast<size_t>(which)];
            m_changed.wait_until(lock, m_deadline, [&] { return run.pid > 0 || run.done; });
            if (run.done || run.pid <= 0) return false;
            pid = run.pid;
        }
        kill(-pid, SIGSTOP);
        const fs::path tasks = "/proc/" + std::to_string(pid) + "/task";
        for (int i = 0; i < 5000; ++i) {
            bool stopped = true;
            std::error_code error;
            for (const auto& task : fs::directory_iterator(tasks, error)) {
                std::ifstream stat(task.path() / "stat");
                std::string line;
                std::getline(stat, line);
                const size_t close = line.rfind(')');
                if (close != std::string::npos && close + 2 < line.size() && line[close + 2] != 'T' &&
                    line[close + 2] != 't')
                    stopped = false;
            }
            if (error) return false;
            if (stopped) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return false;
    }
    // Waits for every run to end: their results, in the order they started.
    std::vector<RunResult> Finish()
    {
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            auto allDone = [&] {
                for (const Run& run : m_runs)
                    if (!run.done) return false;
                return true;
            };
            if (!m_changed.wait_until(lock, m_deadline, allDone)) {
                for (Run& run : m_runs)
                    if (!run.done && run.pid > 0) kill(-run.pid, SIGKILL);
            }
        }
        std::vector<RunResult> results;
        for (Run& run : m_runs) {
            if (run.thread.joinable()) run.thread.join();
            results.push_back(run.result);
        }
        return results;
    }

private:
    struct Run {
        std::thread thread;
        RunResult result;
        int pid = 0;
        bool done = false;
    };
    fs::path m_root;
    std::chrono::steady_clock::time_point m_deadline;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<Run> m_runs;
};

// Whether the text holds the line, whole (not as the end of a longer one).
inline bool HasLine(const std::string& text, const std::string& line)
{
    return ("\n" + text).find("\n" + line + "\n") != std::string::npos;
}

// What a shell command wrote on its standard output and error, and its exit
// code, run with the test's folders (in `folder` when one is given).
struct Shell {
    int code = -1;
    std::string out, err;
};
inline Shell RunShell(const fs::path& root, const std::string& environment, const std::string& arguments,
                      const std::string& program = ORVANE_PATH, const fs::path& folder = {})
{
    const std::string out = (root / "stdout.txt").string(), err = (root / "stderr.txt").string();
    const std::string command = (folder.empty() ? std::string() : "cd '" + folder.string() + "' && ") + "env " +
                                environment + " TMPDIR=" + (root / "tmp").string() + " XDG_DATA_HOME=" +
                                (root / "data").string() + " '" + program + "' " + arguments + " >'" + out +
                                "' 2>'" + err + "'";
    const int status = std::system(command.c_str());
    Shell shell;
    if (WIFEXITED(status)) shell.code = WEXITSTATUS(status);
    auto read = [](const std::string& path) {
        std::ifstream in(path);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    };
    shell.out = read(out);
    shell.err = read(err);
    return shell;
}

class Orvane : public ::testing::Test {
protected:
    void SetUp() override
    {
        root = fs::temp_directory_path() / ("orvane_e2e_" + std::to_string(getpid()) + "_" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(root);
        fs::create_directories(root / "bundle");
        fs::create_directories(root / "tmp");
        fs::create_directories(root / "data");
    }
    void TearDown() override { fs::remove_all(root); }

    // Writes the game and an options file that switches the file console on.
    std::string WriteGame(const std::string& name, const std::vector<uint8_t>& bytes)
    {
        const fs::path path = root / "bundle" / (name + ".win");
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                     static_cast<std::streamsize>(bytes.size()));
        std::ofstream(root / "bundle" / "options.ini") << options;
        return path.string();
    }
    std::string WriteGame(const std::string& name, const gamedata::GameDataBuilder& b)
    {
        return WriteGame(name, b.Build());
    }
    std::string WriteDescription(const std::string& name, const std::string& description)
    {
        std::vector<uint8_t> bytes;
        std::string error;
        EXPECT_TRUE(gamedata::BuildFromDescription(description, &bytes, &error)) << error;
        return WriteGame(name, bytes);
    }

    RunResult Run(const std::vector<std::string>& args)
    {
        RunResult result;
        result.exitCode = console_tool::RunWithConsole(
            ORVANE_PATH, args, {"TMPDIR=" + (root / "tmp").string(), "XDG_DATA_HOME=" + (root / "data").string()},
            [&](const std::string& text) { result.console += text; });
        return result;
    }

    // Plays a game given by its description, with the extra arguments.
    RunResult Play(const std::string& description, std::vector<std::string> extra = {})
    {
        const std::string path = WriteDescription("game", description);
        std::vector<std::string> args = {"-game", path};
        args.insert(args.end(), extra.begin(), extra.end());
        return Run(args);
    }

    // Plays two games at once, "first.win" and "second.win" of the same
    // bundle, or "first.win" twice when `second` is empty (each with its
    // own console): the second starts once the
    // first's console shows `ready`. A run still going after `limit` is
    // killed (its result then shows a signal's exit code).
    std::pair<RunResult, RunResult> PlayPair(const std::string& first, const std::string& second,
                                             const std::string& ready,
                                             std::chrono::seconds limit = std::chrono::seconds(60))
    {
        return PlayPair(first, [&](int) { return second; }, ready, limit);
    }

    // The same, with the second game's description made once the first is
    // ready, from the first's process id: a server game binds a port the
    // system hands out (port 0), and its client is written with the port the
    // test reads from the server's sockets (tests/support/process_sockets.h).
    // A port picked by the test and bound later could be taken in between by
    // another test running beside it.
    std::pair<RunResult, RunResult> PlayPair(const std::string& first,
                                             const std::function<std::string(int firstPid)>& makeSecond,
                                             const std::string& ready,
                                             std::chrono::seconds limit = std::chrono::seconds(60))
    {
        const std::string firstPath = WriteDescription("first", first);
        Runs runs(root, limit);
        const int firstRun = runs.Start(firstPath);
        runs.WaitFor(firstRun, ready);
        const std::string second = makeSecond(runs.Pid(firstRun));
        runs.Start(second.empty() ? firstPath : WriteDescription("second", second));
        const std::vector<RunResult> results = runs.Finish();
        return {results[0], results[1]};
    }

    fs::path root;
    // The options file every game written is given.
    std::string options = "[RovURI]\nDebugOutputFile=1\n";
};

// The console without the keyboard controller's lines ("[VK] ..."): the
// window's thread writes them as the focus moves, and they may fall between
// the lines of a game's event.
inline std::string WithoutKeyboardLines(const std::string& console)
{
    std::string lines;
    std::istringstream in(console);
    for (std::string line; std::getline(in, line);)
        if (line.rfind("[VK] ", 0) != 0) lines += line + "\n";
    return lines;
}

// The debug console's lines from the first occurrence of a text on.
inline std::string From(const std::string& console, const std::string& first)
{
    const size_t at = console.find(first);
    return at == std::string::npos ? std::string() : console.substr(at);
}

// Makes `b` a game that shows what its draw code draws: one object whose
// Draw event runs `step` (drawing in a Step event would go to the window
// under the application surface, which covers it), whose create event sets
// alarm 0 to two steps, and whose alarm, ringing in the second frame, saves
// the screen the first frame presented as "shot.png" and ends the game; one
// room of the given size (also the window's) holding one instance and
// showing no colour of its own. `create`, when given, runs first in the
// create event.
inline void AddStepDrawnSnapshotGame(gamedata::GameDataBuilder& b, const std::string& step, int32_t width,
                                     int32_t height, const std::string& create = "")
{
    const int stepCode = b.AddCode(gamedata::AssembleCode("step", step + "exit.i\n"));
    const int createCode = b.AddCode(gamedata::AssembleCode(
        "create",
        create + "push.i 0\nconv.i.v\npush.i 2\nconv.i.v\ncall.i action_set_alarm, 2\npopz.v\nexit.i\n"));
    const int alarmCode = b.AddCode(gamedata::AssembleCode(
        "alarm",
        "push.s \"shot.png\"\nconv.s.v\ncall.i action_snapshot, 1\npopz.v\ncall.i game_end, 0\npopz.v\nexit.i\n"));
    gamedata::ObjectInfo o;
    o.name = "o";
    o.events.push_back({0, 0, createCode});
    o.events.push_back({2, 0, alarmCode});
    o.events.push_back({8, 0, stepCode});
    b.AddObject(o);
    gamedata::RoomInfo r;
    r.name = "r0";
    r.width = width;
    r.height = height;
    r.speed = 1000;
    r.colour = 0x000000;
    r.showColour = false;
    r.instances.push_back({});
    b.AddRoom(r);
    b.Header().roomOrder = {0};
    b.Header().width = width;
    b.Header().height = height;
}

// The frame-rate summary every game prints at its end; a game of fewer than
// 101 frames has no figures yet and shows 30 for all three.
inline const char* const kShortGameFrameRates = "---------------------------------------------------------------\n"
                                                "minFPS, maxFPS, avgFPS\n"
                                                "30, 30, 30\n"
                                                "---------------------------------------------------------------\n";

}  // namespace e2e
