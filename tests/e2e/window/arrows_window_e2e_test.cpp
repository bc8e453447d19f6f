// The arrows demo in a real window: Orvane opens its SDL window on the X11
// display of an Xvfb session (run-under-xvfb.sh), xdotool finds the window
// by its caption and types into it as a player would: the red square moves
// while the right and down arrows are held, F12 saves the snapshot that the
// test reads back, and Escape ends the game with exit code 0.

#include "../e2e_support.h"
#include "../snapshot_pixels.h"

#include <signal.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <thread>

namespace {

using namespace e2e;
using Clock = std::chrono::steady_clock;

// What a shell command printed on its standard output, and whether it ended
// with 0.
bool Output(const std::string& command, std::string* out)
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

bool Xdotool(const std::string& arguments)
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
Box BoxOf(const SnapshotPixels& shot, uint32_t rgb)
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

    std::atomic<bool> m_ended{false};
    std::atomic<int> m_exitCode{-1};
    std::atomic<int> m_pid{0};

private:
    std::mutex m_mutex;
    std::string m_console;
    std::thread m_player;
};

TEST_F(OrvaneWindow, TheArrowsDemoMovesItsSquareByTheKeysTypedIntoItsWindow)
{
    std::ifstream in(fs::path(RUNNER_DEMOS_DIR) / "arrows.txt");
    std::stringstream description;
    description << in.rdbuf();
    Start(WriteDescription("arrows", description.str()));

    // The window, by its caption, once it is shown; then the game's first
    // room.
    std::string window;
    ASSERT_TRUE(WaitUntil(
        [&] {
            std::string found;
            if (m_ended.load() || !Output("xdotool search --onlyvisible --name '^Orvane$' 2>/dev/null", &found))
                return m_ended.load();
            window = found.substr(0, found.find('\n'));
            return !window.empty();
        },
        std::chrono::seconds(60)));
    ASSERT_FALSE(window.empty()) << "Orvane ended before its window showed (exit code " << m_exitCode.load()
                                 << ")\n" << Console();
    ASSERT_TRUE(WaitUntil([&] { return Said("arrows: the arrow keys move the red square"); },
                          std::chrono::seconds(60)))
        << Console();
    ASSERT_TRUE(Xdotool("windowfocus " + window));
    ASSERT_TRUE(WaitUntil(
        [&] {
            std::string focus;
            return Output("xdotool getwindowfocus 2>/dev/null", &focus) && focus.substr(0, focus.find('\n')) == window;
        },
        std::chrono::seconds(10)));

    // The arrows held for a moment each: the square moves 4 pixels a frame.
    for (const char* key : {"Right", "Down"}) {
        ASSERT_TRUE(Xdotool(std::string("keydown ") + key));
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        ASSERT_TRUE(Xdotool(std::string("keyup ") + key));
    }
    ASSERT_TRUE(Xdotool("key F12"));
    ASSERT_TRUE(WaitUntil([&] { return Said("arrows: saved arrows.png"); }, std::chrono::seconds(30))) << Console();
    ASSERT_TRUE(Xdotool("key Escape"));
    EXPECT_EQ(Finish(std::chrono::seconds(60)), 0) << Console();

    const SnapshotPixels shot = SnapshotPixels::Find(root / "data", "arrows.png");
    ASSERT_FALSE(shot.rgb.empty()) << Console();
    ASSERT_EQ(shot.width, 640u);
    ASSERT_EQ(shot.height, 480u);
    // The red square started at (64, 224): it is still 32 x 32, further
    // right and further down; the green one stands where the room put it.
    const Box red = BoxOf(shot, 0xFF0000);
    EXPECT_EQ(red.right - red.left, 31) << red.left << "," << red.top;
    EXPECT_EQ(red.bottom - red.top, 31) << red.left << "," << red.top;
    EXPECT_GT(red.left, 64);
    EXPECT_EQ((red.left - 64) % 4, 0) << red.left;
    EXPECT_GT(red.top, 224);
    EXPECT_EQ((red.top - 224) % 4, 0) << red.top;
    const Box green = BoxOf(shot, 0x00FF00);
    EXPECT_EQ(green.left, 200);
    EXPECT_EQ(green.top, 100);
    EXPECT_EQ(shot.At(10, 10), 0x303030u);
}

} // namespace
