// The real-window end-to-end cases' support: Orvane plays a game in its SDL
// window on the X11 display of an Xvfb session (run-under-xvfb.sh) while
// its console arrives through the file console, and xdotool finds the
// window by the process that shows it and types and clicks into it as a
// player would.

#pragma once

#include "../e2e_support.h"
#include "../snapshot_pixels.h"

#include <signal.h>
#include <sys/wait.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <thread>

namespace window_e2e {

using namespace e2e;
using Clock = std::chrono::steady_clock;

// What a shell command printed on its standard output, and whether it ended
// with 0.
inline bool Output(const std::string& command, std::string* out)
{
    out->clear();
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return false;
    char buffer[256];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out->append(buffer, n);
    const int status = pclose(pipe);
    return status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

inline bool Xdotool(const std::string& arguments)
{
    std::string ignored;
    return Output("xdotool " + arguments + " 2>&1", &ignored);
}

// Polls until the test holds (every 20 ms, at most `limit`).
template <typename Test>
bool WaitUntil(Test test, std::chrono::milliseconds limit)
{
    const auto end = Clock::now() + limit;
    for (;;) {
        if (test()) return true;
        if (Clock::now() >= end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

// The bounding box of the pixels of one colour.
struct Box {
    int32_t left = -1, top = -1, right = -1, bottom = -1;  // inclusive
};
inline Box BoxOf(const SnapshotPixels& shot, uint32_t rgb)
{
    Box b;
    for (uint32_t y = 0; y < shot.height; ++y)
        for (uint32_t x = 0; x < shot.width; ++x) {
            if (shot.At(x, y) != rgb) continue;
            if (b.left < 0 || int32_t(x) < b.left) b.left = int32_t(x);
            if (b.top < 0) b.top = int32_t(y);
            b.right = std::max(b.right, int32_t(x));
            b.bottom = int32_t(y);
        }
    return b;
}

// The window's pixels as the X server holds them (what the player sees),
// read by its id; empty when the window cannot be read.
SnapshotPixels WindowPixels(const std::string& windowId);
// Whether a window manager runs on the display (one named by the root
// window's _NET_SUPPORTING_WM_CHECK, still there).
bool WindowManagerRuns();
// Destroys the window by its id from a client of the test's own, as a script
// or a desktop tool may; false when the display could not be opened.
bool DestroyWindowFromOutside(const std::string& windowId);
// Binds each keysym (by its X name, "eacute") to a keycode that had none,
// so that xdotool types its character with a key of the map as it stands
// rather than with one it rebinds for the moment (which a window may read
// before it learns of the change). False when one could not be bound.
bool KeepKeysOnKeyboard(const std::vector<std::string>& keysyms);

class OrvaneWindow : public Orvane {
protected:
    void SetUp() override
    {
        Orvane::SetUp();
        const char* display = std::getenv("DISPLAY");
        if (display != nullptr && display[0] != '\0') return;
        const char* required = std::getenv("RUNNER_REQUIRE_DISPLAY");
        if (required != nullptr && std::strcmp(required, "1") == 0) FAIL() << "no X11 display";
        GTEST_SKIP() << "no X11 display (the test runs under run-under-xvfb.sh)";
    }

    // The console text so far.
    std::string Console()
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        return m_console;
    }
    bool Said(const std::string& text) { return Console().find(text) != std::string::npos; }

    // Plays the game in the window on another thread.
    void Start(const std::string& gameFile)
    {
        m_player = std::thread([this, gameFile] {
            const int code = console_tool::RunWithConsole(
                ORVANE_PATH, {"-game", gameFile},
                {"TMPDIR=" + (root / "tmp").string(), "XDG_DATA_HOME=" + (root / "data").string()},
                [this](const std::string& text) {
                    std::lock_guard<std::mutex> guard(m_mutex);
                    m_console += text;
                },
                [this](int pid) { m_pid.store(pid); });
            m_exitCode.store(code);
            m_ended.store(true);
        });
    }
    // Waits for the game to end (ending it by force after the limit); its
    // exit code.
    int Finish(std::chrono::milliseconds limit)
    {
        if (!WaitUntil([this] { return m_ended.load(); }, limit) && m_pid.load() > 0) kill(m_pid.load(), SIGKILL);
        if (m_player.joinable()) m_player.join();
        return m_exitCode.load();
    }
    void TearDown() override
    {
        Finish(std::chrono::milliseconds(0));
        Orvane::TearDown();
    }
    // After Finish: the next Start begins with no console and no end.
    void ResetRun()
    {
        {
            std::lock_guard<std::mutex> guard(m_mutex);
            m_console.clear();
        }
        m_ended.store(false);
        m_exitCode.store(-1);
        m_pid.store(0);
    }

    // Waits for Orvane's window to show (found by the process that shows
    // it: its title is the game's caption); the window's id, empty on
    // failure (with the test failed).
    std::string ShownWindow()
    {
        std::string window;
        const bool shown = WaitUntil(
            [&] {
                std::string found;
                const int pid = m_pid.load();
                if (m_ended.load() || pid <= 0 ||
                    !Output("xdotool search --onlyvisible --pid " + std::to_string(pid) + " 2>/dev/null", &found))
                    return m_ended.load();
                window = found.substr(0, found.find('\n'));
                return !window.empty();
            },
            std::chrono::seconds(60));
        if (!shown || window.empty()) {
            ADD_FAILURE() << "Orvane ended before its window showed (exit code " << m_exitCode.load() << ")\n"
                          << Console();
            return std::string();
        }
        return window;
    }

    // Waits for the window and for the console to say `ready`, then gives
    // the window the focus; the window's id, empty on failure (with the test
    // failed).
    std::string FocusedWindow(const std::string& ready)
    {
        const std::string window = ShownWindow();
        if (window.empty()) return window;
        if (!WaitUntil([&] { return Said(ready); }, std::chrono::seconds(60))) {
            ADD_FAILURE() << Console();
            return std::string();
        }
        if (!Xdotool("windowfocus " + window) ||
            !WaitUntil(
                [&] {
                    std::string focus;
                    return Output("xdotool getwindowfocus 2>/dev/null", &focus) &&
                           focus.substr(0, focus.find('\n')) == window;
                },
                std::chrono::seconds(10))) {
            ADD_FAILURE() << "the window did not take the focus";
            return std::string();
        }
        return window;
    }

    std::atomic<bool> m_ended{false};
    std::atomic<int> m_exitCode{-1};
    std::atomic<int> m_pid{0};

private:
    std::mutex m_mutex;
    std::string m_console;
    std::thread m_player;
};

} // namespace window_e2e
