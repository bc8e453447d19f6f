// The application's launch: the runner's command line, how the previous run
// ended, and the window's preferred size from the game file's header.

#include <cstring>

#include "orvane/shell/app.h"
#include "tests/shell/shell_fixture.h"

namespace launch_test {

namespace {

using namespace shell_test;

// Launches an App on a headless window and checks what the launch leaves behind: the global
// command line, the lifecycle flags, the console lines and the preferred size. Tests that need a
// game file write a small header into the sandbox and pass its quoted path after -game, so the
// size travels from file bytes through OnLaunched to the window's panel. Window state such as
// scale, full screen or the previous execution state has to be set before OnLaunched, which acts
// on it. The startup and lifecycle globals outlive a single App, so table-driven cases use a fresh
// window and reset what would carry over.
class Launch : public ShellTest {
protected:
    // A 128-byte file: tags at 0 and 8, width and height at 76 and 80.
    std::string Header(const char* form, const char* gen8, int32_t width, int32_t height, size_t length = 128)
    {
        // The length must be at least 4, because the first tag is copied without a check; the
        // later fields are written only if they fit.
        std::string bytes(length, '\0');
        std::memcpy(bytes.data(), form, 4);
        if (length >= 12) std::memcpy(bytes.data() + 8, gen8, 4);
        if (length >= 84) {
            std::memcpy(bytes.data() + 76, &width, 4);
            std::memcpy(bytes.data() + 80, &height, 4);
        }
        // The counter gives each call its own path, so the headers built together in one case
        // table don't overwrite each other.
        const std::string path = sandbox.Root() + "/bundle/header" + std::to_string(++m_files) + ".win";
        StorageSandbox::Write(path, bytes);
        return path;
    }

private:
    int m_files = 0;
};

TEST_F(Launch, ArgumentsBecomeTheCommandLine)
{
    struct Case {
        const char* arguments;
        const char* commandLine;
    };
    // Empty arguments and a lone character both fall back to the default command line; longer ones
    // pass through unchanged, quotes and UTF-8 bytes included.
    const Case cases[] = {
        {"", "-game game.win"},
        {"x", "-game game.win"},
        {"-game other.win -debugoutput", "-game other.win -debugoutput"},
        {"-game \"d\xC3\xA9j\xC3\xA0 vu/g.win\"", "-game \"d\xC3\xA9j\xC3\xA0 vu/g.win\""},
    };
    for (const Case& c : cases) {
        window::HeadlessWindow fresh;
        App app(fresh);
        std::string error;
        ASSERT_TRUE(app.OnLaunched(c.arguments, &error)) << error;
        EXPECT_STREQ(g_Startup.commandLine, c.commandLine) << c.arguments;
    }
    // One line for each of the four launches above.
    EXPECT_EQ(console.Count("App launched...\n"), 4u);
}

TEST_F(Launch, LongArgumentsAreKeptWhole)
{
    // 15 characters plus 9000 make 9015, so a fixed buffer of a smaller size would show up as a
    // cut string.
    const std::string arguments = "-game g.win -x " + std::string(9000, 'a');
    App app(window);
    std::string error;
    ASSERT_TRUE(app.OnLaunched(arguments, &error));
    EXPECT_EQ(std::string(g_Startup.commandLine), arguments);
}

TEST_F(Launch, PreviousExecutionStateSetsOneFlag)
{
    struct Case {
        int32_t state;
        bool terminated, closedByUser;
        const char* line;
    };
    const Case cases[] = {
        {0, false, false, nullptr},
        {1, false, false, nullptr},
        {3, true, false, "App previously terminated...\n"},
        {4, false, true, "App was previously closed by user...\n"},
        {2, false, false, nullptr},
    };
    for (const Case& c : cases) {
        // Without the reset, the terminated flag set by state 3 would still be set when state 4 is
        // checked.
        g_AppLifecycle.Reset();
        LockedConsole lines;
        window::HeadlessWindow fresh;
        fresh.SetPreviousExecutionState(c.state);
        App app(fresh);
        std::string error;
        ASSERT_TRUE(app.OnLaunched("", &error));
        EXPECT_EQ(g_AppLifecycle.wasTerminated.load(), c.terminated) << c.state;
        EXPECT_EQ(g_AppLifecycle.wasClosedByUser.load(), c.closedByUser) << c.state;
        EXPECT_EQ(lines.Count("App previous execution state: " + std::to_string(c.state) + "\n"), 1u);
        // The sum also proves that the other state's line is absent: 0 for states 0, 1 and 2, and
        // 1 for 3 and 4.
        EXPECT_EQ(lines.Count("App previously terminated...\n") + lines.Count("App was previously closed by user...\n"),
                  c.line != nullptr ? 1u : 0u);
        if (c.line != nullptr) {
            EXPECT_EQ(lines.Count(c.line), 1u);
        }
    }
}

TEST_F(Launch, PreferredSizeComesFromTheHeaderAtTheLogicalDpi)
{
    struct Case {
        const char* what;
        std::string path;
        float width, height;
    };
    // At 192 DPI a pixel is half a unit, so 1024 x 768 gives 512 x 384. The 127-byte file holds
    // valid tags and sizes, so its length alone rejects it; one negative side zeroes both.
    const Case cases[] = {
        {"header", Header("FORM", "GEN8", 1024, 768), 512.0f, 384.0f},
        {"other first tag", Header("FORN", "GEN8", 1024, 768), 0.0f, 0.0f},
        {"other second tag", Header("FORM", "GEN9", 1024, 768), 0.0f, 0.0f},
        {"shorter than 128 bytes", Header("FORM", "GEN8", 1024, 768, 127), 0.0f, 0.0f},
        {"negative size", Header("FORM", "GEN8", -4, 768), 0.0f, 0.0f},
        {"no file", sandbox.Root() + "/bundle/none.win", 0.0f, 0.0f},
    };
    for (const Case& c : cases) {
        window::HeadlessWindow fresh;
        fresh.SetCompositionScale(2.0f, 2.0f);  // logical DPI 192
        App app(fresh);
        std::string error;
        ASSERT_TRUE(app.OnLaunched("-game \"" + c.path + "\"", &error)) << c.what;
        // True even for the missing file: it tells that the size step ran, not that a header was
        // accepted.
        EXPECT_TRUE(app.PreferredSizeRead());
        EXPECT_EQ(app.PreferredWidth(), c.width) << c.what;
        EXPECT_EQ(app.PreferredHeight(), c.height) << c.what;
        // Even 0 x 0 is applied: the headless panel takes it.
        float w = -1.0f, h = -1.0f;
        fresh.PanelSize(&w, &h);
        EXPECT_EQ(w, c.width) << c.what;
        EXPECT_EQ(h, c.height) << c.what;
    }
}

TEST_F(Launch, TheBuilderHeaderSizeIsWhatTheWindowOpensAt)
{
    const std::string path = WriteGame("header size 800 600\n" + StepGame(""));
    float w = 0.0f, h = 0.0f;
    // At 96 DPI pixels and units are equal, so the header's numbers come back unscaled.
    App_PreferredSize(path, 96.0f, &w, &h);
    EXPECT_EQ(w, 800.0f);
    EXPECT_EQ(h, 600.0f);
}

TEST_F(Launch, WithoutGameArgumentTheSizeComesFromGameWinHere)
{
    EXPECT_EQ(App_GameFileOfArguments("-debugoutput"), "game.win");
    // The quotes keep the space in the name, and the later c.win isn't taken for the game; a -game
    // with nothing after it gets the default.
    EXPECT_EQ(App_GameFileOfArguments("-game \"a b.win\" -exit c.win"), "a b.win");
    EXPECT_EQ(App_GameFileOfArguments("-game"), "game.win");
}

TEST_F(Launch, AViewAlreadyFullScreenSkipsTheFileAndTheResize)
{
    window.SetFullScreen(true);
    App app(window);
    std::string error;
    // This header yields a size in a windowed launch, so the full-screen view is what makes the
    // difference.
    ASSERT_TRUE(app.OnLaunched("-game \"" + Header("FORM", "GEN8", 1024, 768) + "\"", &error));
    EXPECT_FALSE(app.PreferredSizeRead());
}

} // namespace

} // namespace launch_test
