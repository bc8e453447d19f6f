// Orvane's game host end to end, without a display: the headless host draws
// every frame on its off-screen device, action_snapshot saves the presented
// frame, and every exit road keeps its code with the runner on a thread of
// its own.

#include "e2e_support.h"

#include <png.h>
#include <sched.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <optional>

namespace host_e2e_test {

namespace {

using namespace e2e;

// A file named `name` anywhere under `folder`; empty when there is none.
fs::path FindFile(const fs::path& folder, const std::string& name)
{
    if (!fs::exists(folder)) return {};
    for (const fs::directory_entry& e : fs::recursive_directory_iterator(folder))
        if (e.is_regular_file() && e.path().filename() == name) return e.path();
    return {};
}

struct Image {
    uint32_t width = 0, height = 0;
    std::vector<uint8_t> rgba;

    const uint8_t* At(uint32_t x, uint32_t y) const { return &rgba[(size_t(y) * width + x) * 4]; }
};

bool ReadPng(const fs::path& path, Image* image)
{
    png_image png{};
    png.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&png, path.c_str())) return false;
    png.format = PNG_FORMAT_RGBA;
    image->width = png.width;
    image->height = png.height;
    image->rgba.resize(PNG_IMAGE_SIZE(png));
    const bool ok = png_image_finish_read(&png, nullptr, image->rgba.data(), 0, nullptr) != 0;
    png_image_free(&png);
    return ok;
}

TEST_F(Orvane, TheHeadlessHostSaysItDrawsOnTheOffScreenDevice)
{
    const RunResult r = Play("room r0 speed 1000 code rc\nroomorder 0\n" + Code("rc", Call("game_end")));
    EXPECT_EQ(r.exitCode, 0) << r.console;
    EXPECT_NE(r.console.find("Headless host: off-screen device on llvmpipe"), std::string::npos) << r.console;
}

// The drawing threads of Mesa's software rasteriser in a process: its
// threads named "llvmpipe-N".
int RasteriserThreads(int pid)
{
    int count = 0;
    std::error_code ec;
    for (const fs::directory_entry& task : fs::directory_iterator("/proc/" + std::to_string(pid) + "/task", ec)) {
        std::string name;
        std::ifstream(task.path() / "comm") >> name;
        count += name.rfind("llvmpipe-", 0) == 0;
    }
    return count;
}

// Mesa's software rasteriser gets as many threads as the processors Orvane
// may run on, none beside the drawing thread on one processor, where the
// user set no count; a count the user set is kept. The threads are counted
// while the game runs its frames (300 of them, then it ends).
TEST_F(Orvane, TheSoftwareRasterisersThreadsAreTheProcessorsOrvaneMayUse)
{
    const std::string game = "object o\nevent 0 0 create\nevent 3 0 step\nroom r0 speed 1000\ninstance 0 0 0\n"
                             "roomorder 0\n" +
                             Code("create", "push.i 0\npop.v.i self.n\n") +
                             Code("step", Say("frame") + "push.v self.n\npush.i.e 1\nadd.i.v\npop.v.v self.n\n"
                                                         "push.v self.n\npush.i 300\nset.i.v eq\nbf go\n" +
                                              Call("game_end") + "go:\n");
    const std::string path = WriteDescription("game", game);
    cpu_set_t all;
    ASSERT_EQ(sched_getaffinity(0, sizeof all, &all), 0);
    std::vector<int> allowed;
    for (int cpu = 0; cpu < CPU_SETSIZE && allowed.size() < 3; ++cpu)
        if (CPU_ISSET(cpu, &all)) allowed.push_back(cpu);
    struct Case {
        size_t processors;
        const char* userSet;  // or none
        int threads;
    };
    const Case cases[] = {{3, nullptr, 3}, {1, nullptr, 0}, {2, "5", 5}};
    // Whatever this process was given is not the children's.
    const char* given = std::getenv("LP_NUM_THREADS");
    const std::optional<std::string> kept = given != nullptr ? std::optional<std::string>(given) : std::nullopt;
    unsetenv("LP_NUM_THREADS");
    for (const Case& c : cases) {
        if (allowed.size() < c.processors) continue;
        SCOPED_TRACE(std::to_string(c.processors) + (c.userSet != nullptr ? " processors, set by the user" : " processors"));
        // The child takes this thread's processors.
        cpu_set_t pinned;
        CPU_ZERO(&pinned);
        for (size_t k = 0; k < c.processors; ++k) CPU_SET(allowed[k], &pinned);
        ASSERT_EQ(sched_setaffinity(0, sizeof pinned, &pinned), 0);
        std::vector<std::string> environment = {"TMPDIR=" + (root / "tmp").string(),
                                                "XDG_DATA_HOME=" + (root / "data").string()};
        if (c.userSet != nullptr) environment.push_back(std::string("LP_NUM_THREADS=") + c.userSet);
        std::string console;
        int pid = 0, threads = -1;
        const int code = console_tool::RunWithConsole(
            ORVANE_PATH, {"-game", path}, environment,
            [&](const std::string& text) {
                console += text;
                if (threads < 0 && console.find("frame\n") != std::string::npos) threads = RasteriserThreads(pid);
            },
            [&](int started) { pid = started; });
        sched_setaffinity(0, sizeof all, &all);
        EXPECT_EQ(code, 0) << console;
        EXPECT_EQ(threads, c.threads) << console;
    }
    if (kept) setenv("LP_NUM_THREADS", kept->c_str(), 1);
}

// The frame drawn in the first frame is the one presented when the second
// frame's step saves the screen: a filled red rectangle at its place on a
// frame of the panel's size (the header's 640 x 480 at 96 DPI). The game's
// Draw event draws (0: filled) in a room whose colour is not drawn over it
// (what a step draws goes under the application surface).
TEST_F(Orvane, ARectangleDrawnInOneFrameIsInTheSnapshotTakenInTheNext)
{
    const std::string step = "push.v self.n\npush.i.e 0\nset.i.v eq\nbf second\n" + Call("action_color", {255}) +
                             Call("action_draw_rectangle", {100, 50, 299, 149, 0}) + "b next\n"
                             "second:\npush.s \"shot.png\"\nconv.s.v\ncall.i action_snapshot, 1\npopz.v\n" +
                             Say("saved") + Call("game_end") +
                             "next:\npush.v self.n\npush.i.e 1\nadd.i.v\npop.v.v self.n\n";
    const RunResult r = Play("object o\nevent 0 0 c\nevent 8 0 s\nroom r0 speed 1000 nocolour\ninstance 0 0 0\nroomorder 0\n" +
                             Code("c", "push.i.e 0\npop.v.i self.n\n") + Code("s", step));
    EXPECT_EQ(r.exitCode, 0) << r.console;
    EXPECT_NE(r.console.find("saved\n"), std::string::npos) << r.console;
    const fs::path shot = FindFile(root / "data", "shot.png");
    ASSERT_FALSE(shot.empty()) << "no shot.png in the save area\n" << r.console;
    Image image;
    ASSERT_TRUE(ReadPng(shot, &image));
    EXPECT_EQ(image.width, 640u);
    EXPECT_EQ(image.height, 480u);
    struct Point {
        uint32_t x, y;
        bool red;
    };
    for (const Point& p : {Point{100, 50, true}, Point{299, 149, true}, Point{200, 100, true}, Point{99, 100, false},
                           Point{300, 100, false}, Point{200, 49, false}, Point{200, 150, false}, Point{0, 0, false}}) {
        const uint8_t* px = image.At(p.x, p.y);
        const bool red = px[0] == 255 && px[1] == 0 && px[2] == 0;
        EXPECT_EQ(red, p.red) << p.x << "," << p.y << ": " << int(px[0]) << " " << int(px[1]) << " " << int(px[2]);
    }
}

// Exit codes stay as they were with the runner on its own thread; every one
// goes through the host's exit.
TEST_F(Orvane, EveryExitKeepsItsCodeWithTheRunnerOnItsThread)
{
    const std::string room = "object o\nevent 0 0 c\nroom r0 speed 1000\ninstance 0 0 0\nroomorder 0\n";
    struct Case {
        const char* what;
        std::string game;  // empty: no game file
        std::vector<std::string> extra;
        int exitCode;
        const char* said;  // the last text the game's console carried; empty: none checked
    };
    const Case cases[] = {
        {"game_end", room + Code("c", Say("ending") + Call("game_end")), {}, 0, "ending\n"},
        {"a fatal runtime error", room + Code("c", Say("going on") + Call("room_goto_next")), {}, 1,
         "Moving to next room after the last room."},
        {"a missing game", "", {}, 1, ""},
        {"a fatal interpreter error", room + Code("c", "push.i -1\nbreak.e -1\npopz.i\n" + Say("never")), {}, 255,
         "must be positive"},
        {"-headless after the first room's creation code",
         "room r0 speed 1000 code rc\nroomorder 0\n" + Code("rc", Say("room code")), {"-headless"}, 0, "room code\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RunResult r;
        if (c.game.empty()) {
            r = Run({"-game", (root / "bundle" / "nothing.win").string()});
        } else {
            r = Play(c.game, c.extra);
        }
        EXPECT_EQ(r.exitCode, c.exitCode) << r.console;
        if (c.said[0] != '\0') {
            EXPECT_NE(r.console.find(c.said), std::string::npos) << r.console;
        }
        EXPECT_EQ(r.console.find("never"), std::string::npos) << r.console;
    }
}

// The application-state builtins read the lifecycle flags: a run launched
// anew was neither terminated nor closed by the user, nothing asks it to
// suspend, and nothing constrains it.
TEST_F(Orvane, ApplicationStateBuiltinsReadTheLifecycleFlags)
{
    std::string code;
    for (const char* name : {"uwp_was_terminated", "xboxone_was_closed_by_user", "uwp_is_suspending",
                             "xboxone_is_constrained"})
        code += std::string("call.i ") + name + ", 0\ncall.i show_debug_message, 1\npopz.v\n";
    const RunResult r = Play("room r0 speed 1000 code rc\nroomorder 0\n" + Code("rc", code + Call("game_end")));
    EXPECT_EQ(r.exitCode, 0) << r.console;
    EXPECT_NE(r.console.find("0\n0\n0\n0\n"), std::string::npos) << r.console;
}

} // namespace

} // namespace host_e2e_test
