#pragma once
// The game host on the headless window and the recording device factory:
// a UI thread runs the window's loop (the page's handlers run there, as in
// the program), while the test itself plays the runner thread and runs the
// ticks one by one under the page lock. Games are made by the game-data
// builder; every wait reads an injected clock.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "orvane/shell/folders.h"
#include "orvane/shell/game.h"
#include "orvane/shell/host_shell.h"
#include "orvane/shell/input_event_buffer.h"
#include "orvane/shell/page.h"
#include "orvane/shell/pause_event.h"
#include "orvane/shell/app_bar.h"
#include "orvane/shell/uwp_messages.h"
#include "runner/builtins/online/secure_connections.h"
#include "runner/builtins/online/session_manager.h"
#include "runner/builtins/online/statistics_builtins.h"
#include "runner/builtins/online/session_match_tasks.h"
#include "runner/builtins/online/user_manager.h"
#include "runner/builtins/online/xbox_live_family.h"
#include "platform/d3d11/recording/recording_device.h"
#include "platform/shell/app_lifecycle.h"
#include "platform/shell/blocking_message.h"
#include "platform/shell/tiles_service.h"
#include "platform/shell/stop_request.h"
#include "platform/threads/performance_clock.h"
#include "platform/window/headless/headless_window.h"
#include "runner/builtins/win8/tile_state.h"
#include "runner/gamefile/run_state.h"
#include "runner/run/runner_reset.h"
#include "runner/run/tiles_model.h"
#include "runner/run/runner_state_machine.h"
#include "runner/gamefile/startup_settings.h"
#include "runner/foundation/console.h"
#include "runner/foundation/timing.h"
#include "runner/graphics/d3d/d3d_device.h"
#include "tests/audio/audio_fixture.h"
#include "tests/support/storage_sandbox.h"
#include "tests/support/test_device.h"
#include "tools/gamedata/builder.h"

namespace shell_test {

// A clock that moves only by the runner's readings (each one a few
// microseconds on, so that the frame's wait ends) and by the test's Advance;
// the UI thread's readings (the suspend wait) do not move it.
class StepClock final : public PerformanceClock {
public:
    std::atomic<int64_t> ticks{1'000'000};
    std::atomic<int64_t> stepPerRead{20};
    std::thread::id runner = std::this_thread::get_id();
    bool QueryFrequency(int64_t* out) override
    {
        *out = 1'000'000;
        return true;
    }
    bool QueryCounter(int64_t* out) override
    {
        if (std::this_thread::get_id() != runner) {
            *out = ticks.load();
            return true;
        }
        *out = ticks.fetch_add(stepPerRead.load()) + stepPerRead.load();
        return true;
    }
    void WaitTimeout(uint32_t milliseconds) override { ticks.fetch_add(int64_t{milliseconds} * 1000); }
    void Advance(int64_t microseconds) { ticks.fetch_add(microseconds); }
};

// The debug console's lines, from whichever thread logs them.
class LockedConsole {
public:
    LockedConsole() { Console_SetSink(&LockedConsole::Sink, this); }
    ~LockedConsole() { Console_SetSink(nullptr, nullptr); }
    std::string Text()
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        std::string all;
        for (const std::string& line : m_lines) all += line;
        return all;
    }
    size_t Count(const std::string& what)
    {
        const std::string all = Text();
        size_t n = 0;
        for (size_t at = all.find(what); at != std::string::npos; at = all.find(what, at + 1)) ++n;
        return n;
    }

private:
    static void Sink(const char* text, void* self)
    {
        auto* console = static_cast<LockedConsole*>(self);
        std::lock_guard<std::mutex> guard(console->m_mutex);
        console->m_lines.emplace_back(text);
    }
    std::mutex m_mutex;
    std::vector<std::string> m_lines;
};

inline std::string Say(const std::string& text)
{
    return "push.s \"" + text + "\"\nconv.s.v\ncall.i show_debug_message, 1\npopz.v\n";
}
inline std::string Code(const std::string& name, const std::string& body)
{
    return "code " + name + "\n" + body + "exit.i\nend\n";
}
// A game whose one instance runs the step code every frame and says so at
// its Game End event.
inline std::string StepGame(const std::string& stepBody, const std::string& header = "")
{
    return header + "object o\nevent 3 0 o_step\nevent 7 3 o_game_end\nroom r0 speed 1000\ninstance 0 0 0\nroomorder 0\n" +
           Code("o_step", stepBody) + Code("o_game_end", Say("game end event"));
}

// Code that shows a value on the console, or drops it; a number and a text pushed; a
// builtin called with its arguments; a key of the asynchronous event's map.
inline std::string Show(const std::string& value) { return value + "call.i show_debug_message, 1\npopz.v\n"; }
inline std::string Do(const std::string& value) { return value + "popz.v\n"; }
inline std::string Int(int n) { return "push.i " + std::to_string(n) + "\nconv.i.v\n"; }
inline std::string Str(const std::string& s) { return "push.s \"" + s + "\"\nconv.s.v\n"; }
inline std::string Call(const std::string& name, std::initializer_list<std::string> args = {})
{
    std::string text;
    for (auto it = std::rbegin(args); it != std::rend(args); ++it) text += *it;
    return text + "call.i " + name + ", " + std::to_string(args.size()) + "\n";
}
inline std::string Found(const std::string& key)
{
    return Str(key) + "push.b.v self.async_load\ncall.i ds_map_find_value, 2\n";
}

class ShellTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Runner_ResetAll();
        // As the Windows family's registration does: messages a test posts
        // before a game starts reach the family's tile state.
        Tiles_InstallModel(&RunnerTiles_Model());
        g_AppLifecycle.Reset();
        g_ShellFolders.Reset();
        g_ShellDevice.Reset();
        g_StopRequest.Reset();
        Shell_ClearBlockingMessages();
        ResetShellRecords();
        // A test holds the messages the window shows until it dismisses them.
        window.HoldMessages(true);
        PerformanceClock_InstallService(&clock);
        Timing_Init();
        // The games' audio device mixes only when pulled, so that no mixing
        // thread waits on (and so moves) the test's clock.
        audio_test::InstallMemoryOutput();
    }
    static void ResetShellRecords()
    {
        g_RunnerToUIQueue.Reset();
        g_UIToRunnerQueue.Reset();
        g_TileState.Reset();
        g_PauseEvent.Reset();
        g_InputEventBuffers.Reset();
        ResetOnlineRecords();
    }
    // The session manager's records (its waits stopped) before the users
    // they name, the users before the service they use.
    static void ResetOnlineRecords() { XboxLive_ResetRecords(); }
    // The page and its threads end before the device (the factory's) is
    // handed back; the next test's set-up resets the shell's records. The
    // session manager's waits (threads of their own, which log) end first
    // too: the runner's records end with the device. So does the simulated
    // service, whose work items (a look at the store's changes, which logs
    // on the console) would otherwise run on into the end of a process
    // whose last test it was, past the console's destruction.
    void TearDown() override
    {
        ClosePage();
        g_XboxLiveSessions.StopWaits();
        ResetOnlineRecords();
    }

    // Opens the headless window at the size and makes the page on it (no
    // runner thread), with the UI thread running the window's loop; then
    // what the runner thread does before its first tick.
    void OpenPage(float width = 640.0f, float height = 480.0f, bool withDevice = true)
    {
        std::string error;
        ASSERT_TRUE(window.Open("test", width, height, &error)) << error;
        DirectXPage::Options options;
        options.startRunner = false;
        page = std::make_unique<DirectXPage>(window, withDevice ? &factory : nullptr, options);
        game().SetHostLines("Test host: device", "Test host: no device\n");
        ui = std::thread([this] { window.Run(page.get()); });
        game().BeginRunner();
    }
    void ClosePage()
    {
        if (ui.joinable()) {
            window.Quit(0);
            ui.join();
        }
        page.reset();
    }

    Game& game() { return page->GetGame(); }
    d3d11::RecordingDevice* device() { return factory.LiveDevice(); }

    // Waits until the UI thread has handled everything queued before.
    void Sync()
    {
        std::promise<void> done;
        window.Post([&done] { done.set_value(); });
        done.get_future().wait();
    }
    // Runs ticks as the runner thread does: each under the page lock.
    void Tick(int count = 1)
    {
        for (int i = 0; i < count; ++i) {
            std::lock_guard<std::recursive_mutex> guard(page->GetCriticalSection());
            game().Tick();
        }
    }
    // Ticks until the application ended (at most `limit` ticks).
    int PlayToEnd(int limit = 2000)
    {
        for (int i = 0; i < limit && !game().Ended(); ++i) Tick();
        EXPECT_TRUE(game().Ended());
        return game().ExitCode();
    }

    // Waits (without reading the clock) until the flag is set.
    static bool WaitFor(const std::atomic<bool>& flag)
    {
        for (int i = 0; i < 10000 && !flag.load(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return flag.load();
    }

    // Writes the game described into the bundle folder (or another path).
    std::string WriteGame(const std::string& description, const std::string& name = "game.win")
    {
        std::vector<uint8_t> bytes;
        std::string error;
        EXPECT_TRUE(gamedata::BuildFromDescription(description, &bytes, &error)) << error;
        const std::string path = sandbox.Root() + "/bundle/" + name;
        StorageSandbox::Write(path, std::string(bytes.begin(), bytes.end()));
        return path;
    }
    // Writes the game and names it on the command line.
    std::string StartGame(const std::string& description, const std::string& options = "")
    {
        const std::string path = WriteGame(description);
        CommandLine_SetText(("-game \"" + path + "\"" + options).c_str());
        return path;
    }

    StorageSandbox sandbox;
    LockedConsole console;
    StepClock clock;
    window::HeadlessWindow window;
    TestDevice<d3d11::RecordingDeviceFactory> factory;
    std::unique_ptr<DirectXPage> page;
    std::thread ui;
};

// The page with the host's services in force, and what the game shows
// frame by frame.
class HostPageTest : public ShellTest {
protected:
    void TearDown() override
    {
        if (shell) Host_UninstallServices(HostShell_Services(*shell));
        ShellTest::TearDown();
    }
    void OpenHostPage()
    {
        OpenPage();
        shell = std::make_unique<HostShell>(*page, window);
        Host_InstallServices(HostShell_Services(*shell));
    }
    // What the game showed since the last call.
    std::string Shown()
    {
        const std::string all = console.Text();
        const std::string news = all.substr(std::min(m_read, all.size()));
        m_read = all.size();
        return news;
    }
    // One tick after the UI thread handled what was injected.
    std::string Frame()
    {
        Sync();
        Shown();
        Tick();
        return Shown();
    }
    // One UI frame's drain of the runner's messages, on the UI thread.
    void DrainUI()
    {
        window.Post([] { UWPMessageQueue_Drain(g_RunnerToUIQueue); });
        Sync();
    }

    std::unique_ptr<HostShell> shell;

private:
    size_t m_read = 0;
};

} // namespace shell_test
