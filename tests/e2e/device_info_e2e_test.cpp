// The operating-system information and application-surface builtins in the
// real Orvane on the headless host: the information map names the device's
// adapter, the language and region come from the child's locale, the timer
// rises from frame to frame, and the application surface's rectangle is
// where the presented frame shows it.

#include "e2e_support.h"
#include "game_code.h"
#include "snapshot_pixels.h"

namespace device_info_e2e_test {

namespace {

using namespace e2e;
using namespace e2e::code;

std::string Found(const std::string& map, const std::string& key) { return Fn("ds_map_find_value", {Var(map), Text(key)}); }

TEST_F(Orvane, TheInformationMapLocaleAndTimerOfAGame)
{
    // The step shows whether the timer rose since the last step, three times.
    const std::string create = Set("m", Fn("os_get_info")) + Show(Found("m", "video_adapter_description")) +
                               Show(Found("m", "device_family")) + Show(Found("m", "udid")) +
                               Show(Fn("typeof", {Found("m", "video_d3d11_context")})) +
                               Show(Fn("os_get_language")) + Show(Fn("os_get_region")) + Set("t", Fn("get_timer")) +
                               Set("n", Number(0));
    const std::string step = Set("u", Fn("get_timer")) + Show(Var("u") + Var("t") + "set.v.v gt\nconv.b.v\n") +
                             Set("t", Var("u")) + Set("n", Var("n") + Number(1) + "add.v.v\n") + Var("n") +
                             Number(3) + "set.v.v ge\nbf more\n" + Call("game_end") + "more:\n";
    const std::string description = "object o\nevent 0 0 create\nevent 3 0 step\nroom r0 speed 1000\ninstance 0 0 0\n"
                                    "roomorder 0\n" +
                                    Code("create", create) + Code("step", step);
    const std::string path = WriteDescription("game", description);
    RunResult r;
    r.exitCode = console_tool::RunWithConsole(
        ORVANE_PATH, {"-game", path},
        {"TMPDIR=" + (root / "tmp").string(), "XDG_DATA_HOME=" + (root / "data").string(), "LC_ALL=",
         "LC_MESSAGES=", "LANG=de_DE.UTF-8"},
        [&](const std::string& text) { r.console += text; });
    ASSERT_EQ(r.exitCode, 0) << r.console;
    // The off-screen device's adapter is the software renderer's.
    const size_t at = r.console.find("\nLinux.Desktop\n0\nptr\n");
    ASSERT_NE(at, std::string::npos) << r.console;
    const size_t line = r.console.rfind('\n', at - 1);
    const std::string adapter = r.console.substr(line + 1, at - line - 1);
    EXPECT_NE(adapter.find("llvmpipe"), std::string::npos) << adapter;
    // Each query logs the locale it read before its answer.
    const std::string rest = r.console.substr(at);
    EXPECT_NE(rest.find("The Locale Name from GetUserDefaultLocaleName: de-DE\nde\n"
                        "The Locale Name from GetUserDefaultLocaleName: de-DE\nDE\n"),
              std::string::npos)
        << rest;
    // Three steps, each a later timer reading than the last.
    EXPECT_NE(rest.find("\n1\n1\n1\n"), std::string::npos) << rest;
}

// Under the portable locale (no user's locale), the language and region
// keep their documented defaults; the failure to find a locale is logged
// once, however often the game asks.
TEST_F(Orvane, WithoutAUsersLocaleTheFailureIsLoggedOnce)
{
    std::string create;
    for (int i = 0; i < 3; ++i) create += Show(Fn("os_get_language")) + Show(Fn("os_get_region"));
    const std::string path = WriteDescription("game", Game(create));
    RunResult r;
    r.exitCode = console_tool::RunWithConsole(
        ORVANE_PATH, {"-game", path},
        {"TMPDIR=" + (root / "tmp").string(), "XDG_DATA_HOME=" + (root / "data").string(), "LC_ALL=C.UTF-8"},
        [&](const std::string& text) { r.console += text; });
    ASSERT_EQ(r.exitCode, 0) << r.console;
    EXPECT_EQ(Count(r.console, "GetUserDefaultLocaleName() failed with error code: 0x0\n"), 1u) << r.console;
    EXPECT_EQ(Count(r.console, "en\nus\n"), 3u) << r.console;
}

// An 800 x 600 surface in a 1600 x 900 window, its aspect kept: it fills
// the window's height between two bars; off, the whole window.
TEST_F(Orvane, TheApplicationSurfacesPositionIsWhereTheFrameShowsIt)
{
    auto position = [](const std::string& label) {
        std::string text = Say(label) + Set("p", Fn("application_get_position"));
        for (int i = 0; i < 4; ++i) text += Show("push.i " + std::to_string(i) + "\npush.v self.p[]\n");
        return text;
    };
    const std::string create = Do(Fn("surface_resize", {"push.b.v self.application_surface\n", Number(800), Number(600)})) +
                               Do(Fn("action_set_alarm", {Number(3), Number(0)}));
    // Alarm 0: the position kept, a picture of the presented frame, the
    // surface off; alarm 1: the position without it.
    const std::string alarm0 = position("kept") + Do(Fn("action_snapshot", {Text("shot.png")})) +
                               Do(Fn("application_surface_enable", {Number(0)})) +
                               Show(Fn("application_surface_is_enabled")) +
                               Do(Fn("action_set_alarm", {Number(3), Number(1)}));
    const std::string alarm1 = position("off") + Call("game_end");
    const std::string description = "header size 1600 900\nheader flags 16\nobject o\nevent 0 0 create\n"
                                    "event 2 0 alarm0\nevent 2 1 alarm1\nroom r0 speed 1000 size 1600 900 colour 255\n"
                                    "instance 0 0 0\nroomorder 0\n" +
                                    Code("create", create) + Code("alarm0", alarm0) + Code("alarm1", alarm1);
    const RunResult r = Play(description);
    ASSERT_EQ(r.exitCode, 0) << r.console;
    EXPECT_NE(r.console.find("kept\n200\n0\n1400\n900\n0\noff\n0\n0\n1600\n900\n"), std::string::npos) << r.console;
    const SnapshotPixels shot = SnapshotPixels::Find(root / "data", "shot.png");
    ASSERT_EQ(shot.width, 1600u) << r.console;
    ASSERT_EQ(shot.height, 900u);
    // The bars left and right of the surface (the window's colour), the
    // room's red inside.
    for (uint32_t x : {10u, 190u, 1410u, 1590u}) EXPECT_NE(shot.At(x, 450), 0xFF0000u) << x;
    for (uint32_t x : {210u, 800u, 1390u}) EXPECT_EQ(shot.At(x, 450), 0xFF0000u) << x;
}

} // namespace

} // namespace device_info_e2e_test
