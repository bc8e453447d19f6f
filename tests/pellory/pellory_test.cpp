// The phone component played by the test host: a game made by the builder in
// the package's Assets folder, the compositor's frames drawn into the host's
// own target, the host's calls and answers as the host recorded them.

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <filesystem>
#include <initializer_list>
#include <iterator>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <vorbis/vorbisfile.h>

#include "tools/gamedata/builder.h"

namespace {

namespace fs = std::filesystem;

struct HostRun {
    int exitCode = -1;
    std::string out;  // what the host wrote, one line each

    bool Has(const std::string& line) const { return out.find(line + "\n") != std::string::npos; }
    size_t Count(const std::string& line) const
    {
        size_t n = 0;
        for (size_t at = out.find(line + "\n"); at != std::string::npos; at = out.find(line + "\n", at + 1))
            if (at == 0 || out[at - 1] == '\n') ++n;
        return n;
    }
    // The position of a whole line, npos when absent.
    size_t At(const std::string& line) const
    {
        if (out.rfind(line + "\n", 0) == 0) return 0;
        const size_t at = out.find("\n" + line + "\n");
        return at == std::string::npos ? at : at + 1;
    }
    // The pixel line's colour as "R G B".
    std::string Pixel(int x, int y) const
    {
        const std::string head = "pixel " + std::to_string(x) + " " + std::to_string(y) + " ";
        const size_t at = out.find(head);
        if (at == std::string::npos) return "";
        const size_t end = out.find('\n', at);
        std::string rgba = out.substr(at + head.size(), end - at - head.size());
        return rgba.substr(0, rgba.rfind(' '));
    }
};

// Assembly of the games: a text, a call whose result stays on the stack (its
// arguments in the call's order), a call whose result is dropped, a line on
// the console, a code entry.
std::string Text(const std::string& t) { return "push.s \"" + t + "\"\nconv.s.v\n"; }
std::string Fn(const std::string& name, std::initializer_list<std::string> args = {})
{
    std::string text;
    for (auto it = std::rbegin(args); it != std::rend(args); ++it) text += *it;
    return text + "call.i " + name + ", " + std::to_string(args.size()) + "\n";
}
std::string Do(const std::string& value) { return value + "popz.v\n"; }
std::string Show(const std::string& value) { return value + "call.i show_debug_message, 1\npopz.v\n"; }
std::string Int(int n) { return "push.i " + std::to_string(n) + "\nconv.i.v\n"; }
std::string Call(const std::string& name, std::initializer_list<int> args = {})
{
    std::string text;
    for (auto it = std::rbegin(args); it != std::rend(args); ++it) text += Int(*it);
    return text + "call.i " + name + ", " + std::to_string(args.size()) + "\npopz.v\n";
}
std::string Code(const std::string& name, const std::string& body)
{
    return "code " + name + "\n" + body + "exit.i\nend\n";
}

class Phone : public ::testing::Test {
protected:
    void SetUp() override
    {
        root = fs::temp_directory_path() / ("pellory_" + std::to_string(getpid()) + "_" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(root);
        fs::create_directories(root / "Assets");
        fs::create_directories(root / "tmp");
        fs::create_directories(root / "data");
    }
    void TearDown() override { fs::remove_all(root); }

    void WriteGame(const std::string& description, const std::string& options = "[RovURI]\n")
    {
        std::vector<uint8_t> bytes;
        std::string error;
        ASSERT_TRUE(gamedata::BuildFromDescription(description, &bytes, &error)) << error;
        std::ofstream(root / "Assets" / "game.win", std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        std::ofstream(root / "Assets" / "options.ini") << options;
    }

    // Runs the test host on the script in the package folder.
    HostRun Run(const std::string& script)
    {
        const fs::path scriptPath = root / "script.txt";
        std::ofstream(scriptPath) << script;
        HostRun run;
        int pipeEnds[2];
        if (pipe(pipeEnds) != 0) return run;
        const pid_t child = fork();
        if (child == 0) {
            dup2(pipeEnds[1], 1);
            close(pipeEnds[0]);
            close(pipeEnds[1]);
            if (chdir(root.c_str()) != 0) _exit(126);
            setenv("TMPDIR", (root / "tmp").c_str(), 1);
            setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);
            execl(PELLORY_TEST_HOST, PELLORY_TEST_HOST, PELLORY_LIBRARY, scriptPath.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        close(pipeEnds[1]);
        char buffer[4096];
        for (ssize_t n; (n = read(pipeEnds[0], buffer, sizeof buffer)) > 0;) run.out.append(buffer, static_cast<size_t>(n));
        close(pipeEnds[0]);
        int status = 0;
        waitpid(child, &status, 0);
        run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        // The gesture recogniser asks the host's DPI every frame; those
        // queries are left out of what the tests read.
        for (size_t at; (at = run.out.find("host GetDpi\n")) != std::string::npos &&
                        (at == 0 || run.out[at - 1] == '\n');)
            run.out.erase(at, std::string("host GetDpi\n").size());
        return run;
    }

    fs::path root;
};

// "label value" on the console.
std::string Line(const std::string& label, const std::string& value)
{
    return Show(Text(label + " ") + Fn("string", {value}) + "add.v.v\n");
}
std::string Global(const std::string& name) { return "push.b.v self." + name + "\n"; }
std::string Field(const std::string& key) { return Fn("ds_map_find_value", {Global("async_load"), Text(key)}); }
// A game of one instance in a 480 x 800 room: create, step and any other
// events given as "TYPE SUBTYPE" and their code.
std::string OneObject(const std::string& create, const std::string& step,
                      const std::vector<std::pair<std::string, std::string>>& events = {})
{
    std::string text = "object o\nevent 0 0 create\nevent 3 0 step\n";
    std::string code = Code("create", create) + Code("step", step);
    int n = 0;
    for (const auto& [event, body] : events) {
        const std::string name = "e" + std::to_string(n++);
        text += "event " + event + " " + name + "\n";
        code += Code(name, body);
    }
    return text + "room r0 speed 1000 size 480 800\ninstance 0 0 0\nroomorder 0\n" + code;
}

// A game in a room of the window's size for its orientation (W x H) whose
// Draw event fills a red rectangle at (40, 20)-(99, 49) on black and
// whose global left press writes where the press reached the game.
std::string RectangleGame(int width, int height)
{
    return "object o\nevent 8 0 d\nevent 6 53 tap\nroom r0 speed 1000 size " + std::to_string(width) + " " +
           std::to_string(height) + " colour 0\ninstance 0 0 0\nroomorder 0\n" +
           Code("d", Call("action_color", {255}) + Call("action_draw_rectangle", {40, 20, 99, 49, 0})) +
           Code("tap", Show(Text("tap ") + Fn("string", {Global("mouse_x")}) + "add.v.v\n" + Text(" ") + "add.v.v\n" +
                            Fn("string", {Global("mouse_y")}) + "add.v.v\n"));
}

struct TurnCase {
    int orientation;
    int width, height;       // the game's window
    int insideX, insideY;    // where the rectangle's middle shows on the target
    int outsideX, outsideY;  // a place of the target beside it
};

// The compositor's target stays 480 x 800 whatever the orientation: the
// game's picture is turned into it (a quarter turn clockwise for 2, half a
// turn for 8, three quarters for 1), and a tap on the rectangle where it
// shows reaches the game on it.
TEST_F(Phone, TheGamesPictureIsTurnedIntoThePortraitTargetAndTapsLandOnIt)
{
    const TurnCase cases[] = {{4, 480, 800, 70, 35, 120, 35},
                              {8, 480, 800, 409, 764, 359, 764},
                              {2, 800, 480, 444, 70, 444, 120},
                              {1, 800, 480, 35, 729, 35, 679}};
    for (const TurnCase& c : cases) {
        WriteGame(RectangleGame(c.width, c.height));
        const std::string inside = std::to_string(c.insideX) + " " + std::to_string(c.insideY);
        const HostRun r = Run("orientation " + std::to_string(c.orientation) + "\ntarget 480 800\nconnect\ndraw 3\n" +
                              "pixel " + inside + "\npixel " + std::to_string(c.outsideX) + " " +
                              std::to_string(c.outsideY) + "\npress " + inside + " 1\nrelease " + inside +
                              " 1\ndraw 2\n");
        ASSERT_EQ(r.exitCode, 0) << c.orientation << "\n" << r.out;
        EXPECT_EQ(r.Pixel(c.insideX, c.insideY), "255 0 0") << c.orientation << "\n" << r.out;
        EXPECT_EQ(r.Pixel(c.outsideX, c.outsideY), "0 0 0") << c.orientation << "\n" << r.out;
        // The middle of the rectangle, give or take the half pixel.
        int x = -1, y = -1;
        const size_t at = r.out.find("console tap ");
        ASSERT_NE(at, std::string::npos) << c.orientation << "\n" << r.out;
        ASSERT_EQ(std::sscanf(r.out.c_str() + at, "console tap %d %d", &x, &y), 2) << r.out;
        EXPECT_TRUE(x >= 69 && x <= 70 && y >= 34 && y <= 35) << c.orientation << ": " << x << " " << y;
    }
}

struct TransformCase {
    int orientation;
    const char* expected;
};

// On a 768 x 1280 surface the host's 480 logical pixels of the short side
// are 1.6 physical ones; each orientation maps the point its own way, and
// no orientation (a background made with 0, before the game's start chose
// one) leaves it as it is.
TEST_F(Phone, TransformPointMapsLogicalPixelsIntoTheGamesOrientation)
{
    WriteGame(OneObject("", ""));
    const HostRun r = Run("orientation 4\ntarget 768 1280\nconnect\ndraw 1\ntransform 100 200\n"
                          "request 8\ndraw 1\ntransform 100 200\nrequest 2\ndraw 1\ntransform 100 200\n"
                          "request 1\ndraw 1\ntransform 100 200\n");
    ASSERT_EQ(r.exitCode, 0) << r.out;
    const TransformCase cases[] = {{4, "160.000 320.000"}, {8, "607.000 959.000"}, {2, "320.000 607.000"},
                                   {1, "959.000 160.000"}};
    size_t at = 0;
    for (const TransformCase& c : cases) {
        at = r.out.find("transform ", at);
        ASSERT_NE(at, std::string::npos) << c.orientation << "\n" << r.out;
        EXPECT_EQ(r.out.substr(at + 10, r.out.find('\n', at) - at - 10), c.expected) << c.orientation;
        ++at;
    }
    const HostRun none = Run("orientation 0\ntarget 768 1280\nconnect\ntransform 100 200\n");
    EXPECT_TRUE(none.Has("transform 100.000 200.000")) << none.out;
}

// The first Draw publishes the surface without laying it out again; the
// second applies the orientation, and each change of orientation later
// places the visible ads again.
TEST_F(Phone, TheOrientationIsAppliedFromTheSecondDrawAndPlacesTheAdsAgain)
{
    WriteGame(OneObject("", ""));
    const HostRun r = Run("answer GetAdCount 1\nanswer IsAdVisible true\nanswer GetAdX 10\nanswer GetAdY 20\n"
                          "orientation 4\ntarget 480 800\nconnect\ndraw 1\nrenderer\ndraw 1\nrenderer\ndraw 2\n"
                          "request 2\ndraw 1\n");
    ASSERT_EQ(r.exitCode, 0) << r.out;
    // Nothing placed by the first draw; the second places the ad where it
    // is, in portrait.
    EXPECT_EQ(r.out.find("host GetAdCount"), r.out.find("host GetAdCount", r.At("frames 1")));
    EXPECT_LT(r.At("frames 1"), r.At("host MoveAd 10 20 20 10 0 0")) << r.out;
    EXPECT_LT(r.At("host MoveAd 10 20 20 10 0 0"), r.At("frames 2")) << r.out;
    // Once for the second draw and once for the turn.
    size_t moves = 0;
    for (size_t at = r.out.find("host MoveAd"); at != std::string::npos; at = r.out.find("host MoveAd", at + 1)) ++moves;
    EXPECT_EQ(moves, 2u) << r.out;
    EXPECT_EQ(r.Count("host SetAdVisible 0 true"), 2u) << r.out;
}

// A frame's presses and moves stop five records short of the buffer, with
// a line each; releases fill it up to its end.
TEST_F(Phone, AFullPointerBufferDropsPressesAndMovesBeforeReleases)
{
    WriteGame(OneObject("", ""));
    const HostRun r = Run("connect\ndraw 1\nflood 4091 move 10 10 7\nmove 10 10 7\npress 10 10 8\n"
                          "flood 5 release 10 10 7\nrelease 10 10 9\ndraw 1\nmove 10 10 7\n");
    ASSERT_EQ(r.exitCode, 0) << r.out;
    EXPECT_EQ(r.Count("console DROPPED - pointer moved 7"), 1u) << r.out;
    EXPECT_EQ(r.Count("console DROPPED - pointer pressed 8"), 1u) << r.out;
    // The sixth release found the buffer full; after the draw's swap the
    // next move has room again.
    EXPECT_EQ(r.Count("console DROPPED - pointer released 9"), 1u) << r.out;
    EXPECT_LT(r.At("console DROPPED - pointer released 9"), r.At("end"));
}

// Five touch slots: the pointer in the first one is the mouse. A sixth
// pointer has none, and its events are ignored, until one frees (its press
// was one of them, so its move into the freed slot holds no button); a new
// requested orientation frees them all, so a finger still down takes a
// fresh slot with its next move.
TEST_F(Phone, PointersTakeTheFiveTouchSlots)
{
    WriteGame(OneObject("", Line("m", Global("mouse_x")) + Line("b", Fn("mouse_check_button", {Int(1)}))));
    const HostRun r = Run("connect\ndraw 1\npress 10 100 10\npress 11 100 11\npress 12 100 12\npress 13 100 13\n"
                          "press 14 100 14\npress 50 100 15\ndraw 1\nmove 60 100 15\ndraw 1\nrelease 10 100 10\n"
                          "draw 1\nmove 70 100 15\ndraw 1\n");
    ASSERT_EQ(r.exitCode, 0) << r.out;
    EXPECT_NE(r.out.find("console m 10\nconsole b 1\nconsole m 10\nconsole b 1\nconsole m 10\nconsole b 0\n"
                         "console m 70\nconsole b 0\n"),
              std::string::npos)
        << r.out;

    const HostRun turned = Run("connect\ndraw 1\npress 10 100 10\npress 20 100 11\ndraw 1\nrequest 4\n"
                               "move 30 100 11\ndraw 1\n");
    ASSERT_EQ(turned.exitCode, 0) << turned.out;
    EXPECT_NE(turned.out.find("console m 10\nconsole b 1\nconsole m 30\n"), std::string::npos) << turned.out;
}

// A line for each global press and release of the left button.
const std::vector<std::pair<std::string, std::string>> kTapEvents = {{"6 53", Show(Text("event pressed"))},
                                                                     {"6 56", Show(Text("event released"))}};

// A press and its release between two draws both reach the next frame: the
// pressed and released edges (the button no longer held) and the global
// press and release events, in that order. Two taps between two draws take
// a frame each.
TEST_F(Phone, APressAndItsReleaseBetweenTwoDrawsKeepTheirEdgesAndEvents)
{
    WriteGame(OneObject("",
                        Line("held", Fn("mouse_check_button", {Int(1)})) +
                            Line("pressed", Fn("mouse_check_button_pressed", {Int(1)})) +
                            Line("released", Fn("mouse_check_button_released", {Int(1)})),
                        kTapEvents));
    const HostRun r = Run("connect\ndraw 1\npress 100 200 1\nrelease 100 200 1\ndraw 1\ntaps 2 100 200 1\ndraw 3\n");
    ASSERT_EQ(r.exitCode, 0) << r.out;
    const std::string tapped =
        "console event pressed\nconsole event released\nconsole held 0\nconsole pressed 1\nconsole released 1\n";
    size_t at = 0;
    for (int frame = 0; frame < 3; ++frame) {
        at = r.out.find(tapped, at);
        ASSERT_NE(at, std::string::npos) << "tap " << frame << "\n" << r.out;
        ++at;
    }
    EXPECT_EQ(r.Count("console event pressed"), 3u) << r.out;
    EXPECT_EQ(r.Count("console event released"), 3u) << r.out;
}

// The host's UI thread taps, presses the back key, lowers and raises the
// component and asks for the pause event while the compositor draws on its
// own thread: every tap still reaches the game as one press and one
// release, and the back key as one of each.
TEST_F(Phone, UiThreadCallsDuringTheCompositorsDrawsLoseNothing)
{
    std::vector<std::pair<std::string, std::string>> events = kTapEvents;
    events.push_back({"9 8", Show(Text("back pressed"))});
    events.push_back({"10 8", Show(Text("back released"))});
    WriteGame(OneObject("", "", events));
    const HostRun r = Run("connect\ndraw 1\noverlap 120\ntaps 40 100 200 1\nback\nactive 0\nactive 1\npause\n"
                          "move 20 30 1\ntaps 10 300 500 1\nend\ndraw 60\n");
    ASSERT_EQ(r.exitCode, 0) << r.out;
    EXPECT_EQ(r.Count("console event pressed"), 50u) << r.out;
    EXPECT_EQ(r.Count("console event released"), 50u) << r.out;
    EXPECT_EQ(r.Count("console back pressed"), 1u) << r.out;
    EXPECT_EQ(r.Count("console back released"), 1u) << r.out;
    EXPECT_GE(r.Count("console Pause event has been registered for this frame"), 1u) << r.out;
}

struct FarCase {
    int orientation;
    const char* press;
    const char* seen;
};

// A press far outside the surface reaches the game held at the end of the
// 32-bit range its place lies beyond, whichever way the orientation maps it.
TEST_F(Phone, APressFarOutsideTheSurfaceIsHeldAtTheEndOfTheRange)
{
    const std::string raw = Show(Text("raw ") + Fn("string", {Fn("device_mouse_raw_x", {Int(0)})}) + "add.v.v\n" +
                                 Text(" ") + "add.v.v\n" + Fn("string", {Fn("device_mouse_raw_y", {Int(0)})}) +
                                 "add.v.v\n");
    WriteGame(OneObject("", "", {{"6 53", raw}}));
    const FarCase cases[] = {{4, "2147483647 2147483647", "console raw 2147483647 2147483647"},
                             {4, "-2147483648 -2147483648", "console raw -2147483648 -2147483648"},
                             {8, "-2147483648 -2147483648", "console raw 2147483647 2147483647"}};
    for (const FarCase& c : cases) {
        const HostRun r = Run("orientation " + std::to_string(c.orientation) + "\nconnect\ndraw 2\npress " + c.press +
                              " 1\nrelease " + c.press + " 1\ndraw 1\n");
        ASSERT_EQ(r.exitCode, 0) << c.press << "\n" << r.out;
        EXPECT_TRUE(r.Has(c.seen)) << c.press << "\n" << r.out;
    }
}

// Every interface the component's objects list is answered, and the weak
// references of the background and its provider resolve to them while
// they live, the provider's to nothing once the host let it go.
TEST_F(Phone, ListedInterfacesAreAnsweredAndWeakReferencesFollowTheirObjects)
{
    WriteGame(OneObject("", ""));
    const HostRun r = Run("connect\ndraw 1\niids\nweak\n");
    ASSERT_EQ(r.exitCode, 0) << r.out;
    for (const char* line : {"iids background ok", "iids provider ok", "iids factory ok", "weak background same",
                             "weak provider same", "weak provider gone", "end"})
        EXPECT_TRUE(r.Has(line)) << line << "\n" << r.out;
}

// The compositor hands a new device over in a draw, without a reconnect:
// what the game draws with (the built-in shaders and their layouts, the
// states, the application surface, a frozen vertex buffer) is made again
// on it, and the frame shows as before.
TEST_F(Phone, ANewDeviceHandedOverInADrawShowsTheGameAsBefore)
{
    const auto vertex = [](int x, int y) {
        return Do(Fn("vertex_position", {"push.v self.v\n", Int(x), Int(y)})) +
               Do(Fn("vertex_colour", {"push.v self.v\n", Int(65280), Int(1)}));
    };
    const std::string create = Do(Fn("vertex_format_begin")) + Do(Fn("vertex_format_add_position")) +
                               Do(Fn("vertex_format_add_colour")) + Fn("vertex_format_end") + "pop.v.v self.f\n" +
                               Fn("vertex_create_buffer") + "pop.v.v self.v\n" +
                               Do(Fn("vertex_begin", {"push.v self.v\n", "push.v self.f\n"})) + vertex(300, 600) +
                               vertex(399, 600) + vertex(300, 699) + vertex(399, 600) + vertex(399, 699) +
                               vertex(300, 699) + Do(Fn("vertex_end", {"push.v self.v\n"})) +
                               Do(Fn("vertex_freeze", {"push.v self.v\n"}));
    const std::string draw = Call("action_color", {255}) + Call("action_draw_rectangle", {40, 20, 99, 49, 0}) +
                             Do(Fn("vertex_submit", {"push.v self.v\n", Int(4), Int(-1)}));
    WriteGame(OneObject(create, "", {{"8 0", draw}}));
    const HostRun r = Run("connect\ndraw 3\npixel 70 35\npixel 350 650\nnewdevice\ndraw 3\npixel 70 35\npixel 350 650\n");
    ASSERT_EQ(r.exitCode, 0) << r.out;
    EXPECT_EQ(r.Count("pixel 70 35 255 0 0 255"), 2u) << r.out;
    EXPECT_EQ(r.Count("pixel 350 650 0 255 0 255"), 2u) << r.out;
    EXPECT_EQ(r.out.find("Draw failed"), std::string::npos) << r.out;
}

// The back key reaches the game as Backspace, pressed and let go.
TEST_F(Phone, TheBackKeyIsBackspaceDownAndUp)
{
    WriteGame(OneObject("", "", {{"9 8", Show(Text("back pressed"))}, {"10 8", Show(Text("back released"))}}));
    const HostRun r = Run("connect\ndraw 1\nback\ndraw 3\n");
    ASSERT_EQ(r.exitCode, 0) << r.out;
    EXPECT_EQ(r.Count("console back pressed"), 1u) << r.out;
    EXPECT_EQ(r.Count("console back released"), 1u) << r.out;
}

// A Draw without its device, context or target is refused before anything
// runs: no game starts and no further frame is asked for.
TEST_F(Phone, ADrawWithANullArgumentIsRefusedAndTheRunnerUntouched)
{
    WriteGame(OneObject(Show(Text("created")), ""));
    const HostRun r = Run("connect\ndrawnull device\ndrawnull context\ndrawnull view\nrenderer\ndraw 1\nrenderer\n");
    ASSERT_EQ(r.exitCode, 0) << r.out;
    for (const char* which : {"device", "context", "view"})
        EXPECT_TRUE(r.Has(std::string("drawnull ") + which + " 0x80070057")) << r.out;
    EXPECT_LT(r.At("frames 0"), r.At("console created")) << r.out;
    EXPECT_TRUE(r.Has("frames 1")) << r.out;
}

// The surface's size reaches the game as the window of its orientation: a
// turn to landscape makes the portrait target's sides the game's window the
// other way round at the next frame.
TEST_F(Phone, TheSurfacesSizeIsTheGamesWindow)
{
    const std::string size = Line("w", Fn("window_get_width")) + Line("h", Fn("window_get_height"));
    WriteGame(OneObject("", size));
    const HostRun r = Run("orientation 4\ntarget 480 800\nconnect\ndraw 2\nrequest 2\ndraw 2\n");
    ASSERT_EQ(r.exitCode, 0) << r.out;
    EXPECT_NE(r.out.find("console w 480\nconsole h 800\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("console w 800\nconsole h 480\n"), std::string::npos) << r.out;
}

// A game that allows only landscape, on a phone held upright: its first
// event already sees its landscape window, and its first frame shows on the
// portrait target turned a quarter (orientation 2).
TEST_F(Phone, ALandscapeGameSeesItsLandscapeWindowFromItsFirstEvent)
{
    const std::string size = Line("w", Fn("window_get_width")) + Line("h", Fn("window_get_height"));
    std::string game = RectangleGame(800, 480);
    game.replace(game.find("event 8 0 d\n"), 0, "event 0 0 c\n");
    WriteGame(game + Code("c", Show(Text("create")) + size), "[RovURI]\nOrientLandscape=1\n");
    const HostRun r = Run("orientation 4\ntarget 480 800\nconnect\ndraw 2\npixel 444 70\npixel 70 35\n");
    ASSERT_EQ(r.exitCode, 0) << r.out;
    EXPECT_NE(r.out.find("console create\nconsole w 800\nconsole h 480\n"), std::string::npos) << r.out;
    EXPECT_EQ(r.Pixel(444, 70), "255 0 0") << r.out;
    EXPECT_EQ(r.Pixel(70, 35), "0 0 0") << r.out;
}

// A game that allows both landscapes and not portrait starts flipped
// (orientation 1) and is held there for its first 30 frames, though the
// phone asks for the other landscape; then it turns as asked.
TEST_F(Phone, ALandscapeGameIsHeldFlippedForItsFirstThirtyFrames)
{
    WriteGame(RectangleGame(800, 480), "[RovURI]\nOrientLandscape=1\nOrientLandscapeFlipped=1\n");
    // Where the rectangle shows in orientation 1, and in 2.
    const std::string look = "pixel 35 729\npixel 444 70\n";
    const HostRun r = Run("orientation 2\ntarget 480 800\nconnect\ndraw 3\n" + look + "draw 26\n" + look +
                          "draw 4\n" + look);
    ASSERT_EQ(r.exitCode, 0) << r.out;
    std::vector<std::string> seen;
    for (size_t at = r.out.find("pixel "); at != std::string::npos; at = r.out.find("pixel ", at + 1)) {
        const size_t end = r.out.find('\n', at);
        const std::string line = r.out.substr(at, end - at);
        seen.push_back(line.substr(0, line.rfind(' ')));
    }
    // The first draw starts the game; the next 30 frames are held.
    EXPECT_EQ(seen, (std::vector<std::string>{"pixel 35 729 255 0 0", "pixel 444 70 0 0 0",
                                              "pixel 35 729 255 0 0", "pixel 444 70 0 0 0",
                                              "pixel 35 729 0 0 0", "pixel 444 70 255 0 0"}))
        << r.out;
}

// The compositor goes away and comes back: the game goes on where it was,
// and the next frame is drawn on the device's resources made again.
TEST_F(Phone, ASecondConnectKeepsTheGameAndDrawsAgain)
{
    WriteGame("object o\nevent 0 0 c\nevent 3 0 s\nevent 8 0 d\nroom r0 speed 1000 size 480 800 colour 0\n"
              "instance 0 0 0\nroomorder 0\n" +
              Code("c", "push.i.e 0\npop.v.i self.n\n") +
              Code("s", "push.v self.n\npush.i.e 1\nadd.i.v\npop.v.v self.n\n" + Line("n", "push.v self.n\n")) +
              Code("d", Call("action_color", {255}) + Call("action_draw_rectangle", {0, 0, 239, 399, 0})));
    const HostRun r = Run("connect\ndraw 3\ndisconnect\nconnect\ndraw 1\npixel 100 100\npixel 400 700\n");
    ASSERT_EQ(r.exitCode, 0) << r.out;
    EXPECT_NE(r.out.find("console n 1\nconsole n 2\nconsole n 3\n"), std::string::npos) << r.out;
    EXPECT_TRUE(r.Has("console n 3")) << r.out;
    EXPECT_EQ(r.Count("console n 1"), 1u) << r.out;
    EXPECT_EQ(r.Pixel(100, 100), "255 0 0") << r.out;
    EXPECT_EQ(r.Pixel(400, 700), "0 0 0") << r.out;
}

// The game's end is told to the host once; the draws after it do nothing.
TEST_F(Phone, TheGamesEndIsToldOnceAndLaterDrawsDoNothing)
{
    WriteGame(OneObject("", Show(Text("step")) + Call("game_end")));
    const HostRun r = Run("connect\ndraw 8\n");
    ASSERT_EQ(r.exitCode, 0) << r.out;
    EXPECT_EQ(r.Count("host OnGameEnded"), 1u) << r.out;
    EXPECT_EQ(r.Count("console step"), 1u) << r.out;
}

// The host's answers complete the requests it was handed: a text (the
// terminator counts, so an empty answer still has a byte), bytes with their
// headers, a login split after its user name; an id never issued is
// ignored.
TEST_F(Phone, CompletionsFillTheRequestsTheHostWasHanded)
{
    const std::string http = Line("http", Field("id")) + Line("result", Field("result")) +
                             Line("status", Field("status")) + Line("code", Field("http_status")) +
                             Line("header", Fn("ds_map_find_value", {Field("response_headers"), Text("x-test")}));
    const std::string dialog = Line("dialog", Field("id")) + Line("user", Field("username")) +
                               Line("password", Field("password")) + Line("dstatus", Field("status"));
    WriteGame(OneObject(Do(Fn("http_get", {Text("http://example.invalid/a")})) +
                            Do(Fn("http_get", {Text("http://example.invalid/b")})) +
                            Do(Fn("get_login_async", {Text("abc"), Text("")})),
                        "", {{"7 62", http}, {"7 63", dialog}}));
    const HostRun r = Run("connect\ndraw 1\ncomplete_text 0 200 \ncomplete_bytes 1 404 - x-test: yes\\r\\n\n"
                          "complete_login 2 3 abc#secret\ncomplete_text 999 200 stray\ndraw 2\n");
    ASSERT_EQ(r.exitCode, 0) << r.out;
    EXPECT_TRUE(r.Has("host HttpGet [http://example.invalid/a] 0")) << r.out;
    EXPECT_TRUE(r.Has("host HttpGet [http://example.invalid/b] 1")) << r.out;
    EXPECT_TRUE(r.Has("host ShowLoginDialog [abc] [] 2")) << r.out;
    // The empty text: one byte, so the transfer counts as received (0).
    EXPECT_NE(r.out.find("console http 0\nconsole result \nconsole status 0\nconsole code 200\n"), std::string::npos)
        << r.out;
    // No bytes: nothing received (-1); the header still parsed.
    EXPECT_NE(r.out.find("console http 1\nconsole result \nconsole status -1\nconsole code 404\nconsole header yes\n"),
              std::string::npos)
        << r.out;
    // The terminator over the fourth byte; the status is the bytes walked
    // and one.
    EXPECT_NE(r.out.find("console dialog 2\nconsole user abc\nconsole password secret\nconsole dstatus 4\n"),
              std::string::npos)
        << r.out;
    EXPECT_EQ(r.out.find("console result stray"), std::string::npos) << r.out;
}

// The scripts' posts and general requests go to the host as they are, the
// header map as its header text.
TEST_F(Phone, PostsAndRequestsGoToTheHost)
{
    WriteGame(OneObject(Do(Fn("http_post_string", {Text("http://example.invalid/p"), Text("a=1")})) +
                            Fn("ds_map_create") + "pop.v.v self.h\n" +
                            Do(Fn("ds_map_add", {"push.v self.h\n", Text("X-Key"), Text("v")})) +
                            Do(Fn("http_request", {Text("http://example.invalid/r"), Text("PUT"), "push.v self.h\n",
                                                   Text("body")})),
                        ""));
    const HostRun r = Run("connect\ndraw 1\n");
    ASSERT_EQ(r.exitCode, 0) << r.out;
    EXPECT_TRUE(r.Has("host HttpPost [http://example.invalid/p] [a=1] 0")) << r.out;
    EXPECT_TRUE(r.Has("host HttpRequest [http://example.invalid/r] [PUT] [X-Key: v\r\n] [body] 1")) << r.out;
}

struct FatalCase {
    const char* name;
    bool gameMissing;
    const char* message;
};

// A game file that does not load, or a fatal error of the game, ends the
// game and never the host's process: the host is told of the end at once,
// the draw in which it happened answers with the failure and asks for no
// further frame, and the draws after it shut the runner down.
TEST_F(Phone, AFatalErrorEndsTheGameAndNotTheHost)
{
    const FatalCase cases[] = {{"missing game", true, "console Quillmoor: Unable to find game!!"},
                               {"fatal error", false, "boom"}};
    for (const FatalCase& c : cases) {
        WriteGame(OneObject("", Show(Text("step")) + Do(Fn("show_error", {Text("boom"), Int(1)}))));
        if (c.gameMissing) fs::remove(root / "Assets" / "game.win");
        const HostRun r = Run("connect\ndraw 3\nrenderer\n");
        EXPECT_EQ(r.exitCode, 0) << c.name << "\n" << r.out;
        EXPECT_TRUE(r.Has("end")) << c.name << "\n" << r.out;
        EXPECT_NE(r.out.find(c.message), std::string::npos) << c.name << "\n" << r.out;
        EXPECT_EQ(r.Count("host OnGameEnded"), 1u) << c.name << "\n" << r.out;
        EXPECT_EQ(r.Count("draw 0x80004005"), 1u) << c.name << "\n" << r.out;
        EXPECT_LT(r.At("host OnGameEnded"), r.At("draw 0x80004005")) << c.name << "\n" << r.out;
        EXPECT_LE(r.Count("console step"), 1u) << c.name << "\n" << r.out;
        // Two of the three draws asked for another frame.
        EXPECT_TRUE(r.Has("frames 2")) << c.name << "\n" << r.out;
    }
}

// A login answer whose length runs past the text stops at its end.
TEST_F(Phone, ALoginLengthPastTheTextStaysInsideIt)
{
    WriteGame(OneObject(Do(Fn("get_login_async", {Text(""), Text("")})), "",
                        {{"7 63", Line("user", Field("username")) + Line("password", Field("password"))}}));
    const HostRun r = Run("connect\ndraw 1\ncomplete_login last:ShowLoginDialog 50 abc\ndraw 2\n");
    ASSERT_EQ(r.exitCode, 0) << r.out;
    EXPECT_NE(r.out.find("console user abc\nconsole password \n"), std::string::npos) << r.out;
}

// url_open is 1 exactly when the host opened the URL.
TEST_F(Phone, UrlOpenAnswersWhatTheHostSaid)
{
    WriteGame(OneObject(Line("opened", Fn("url_open", {Text("https://example.invalid/")})), ""));
    const HostRun no = Run("connect\ndraw 1\n");
    EXPECT_TRUE(no.Has("host OpenUrl [https://example.invalid/]")) << no.out;
    EXPECT_TRUE(no.Has("console opened 0")) << no.out;
    const HostRun yes = Run("answer OpenUrl true\nconnect\ndraw 1\n");
    EXPECT_TRUE(yes.Has("console opened 1")) << yes.out;
}

// The phone lacks the Windows family: each of its names says so and gives 0.
TEST_F(Phone, TheWindowsFamilySaysThePhoneLacksIt)
{
    WriteGame(OneObject(Line("badge", Fn("win8_livetile_badge_notification", {Int(5)})) +
                            Line("touch", Fn("win8_device_touchscreen_available")),
                        ""));
    const HostRun r = Run("connect\ndraw 1\n");
    ASSERT_EQ(r.exitCode, 0) << r.out;
    for (const char* line : {"console Windows8 functionality not supported", "console badge 0", "console touch 0"})
        EXPECT_TRUE(r.Has(line)) << r.out;
}

// The platform's number is the phone's; the device's kind and version are
// the host's answers.
TEST_F(Phone, TheDevicesValuesAreThePhones)
{
    WriteGame(OneObject(Line("os", Global("os_type")) + Line("device", Global("os_device")) +
                            Line("version", Global("os_version")),
                        ""));
    const HostRun r = Run("answer GetDeviceType 2\nanswer GetOsVersion 8.1\nconnect\ndraw 1\n");
    ASSERT_EQ(r.exitCode, 0) << r.out;
    for (const char* line : {"console os 7", "console device 2", "console version 8.10"}) EXPECT_TRUE(r.Has(line)) << r.out;
}

// The phone has the secure maps: a map saved so loads again.
TEST_F(Phone, SecureMapsAreOn)
{
    WriteGame(OneObject(Fn("ds_map_create") + "pop.v.v self.m\n" +
                            Do(Fn("ds_map_add", {"push.v self.m\n", Text("k"), Text("kept")})) +
                            Do(Fn("ds_map_secure_save", {"push.v self.m\n", Text("s.dat")})) +
                            Line("loaded", Fn("ds_map_find_value", {Fn("ds_map_secure_load", {Text("s.dat")}), Text("k")})),
                        ""));
    const HostRun r = Run("connect\ndraw 1\n");
    ASSERT_EQ(r.exitCode, 0) << r.out;
    EXPECT_TRUE(r.Has("console loaded kept")) << r.out;
}

// Dialogs reach the host one at a time: the second of a frame once the
// first was answered.
TEST_F(Phone, TwoDialogsOfOneFrameReachTheHostOneAfterTheOther)
{
    WriteGame(OneObject(Do(Fn("show_message_async", {Text("first")})) +
                            Do(Fn("show_message_async", {Text("second")})),
                        "", {{"7 63", Line("answered", Field("id"))}}));
    const HostRun r = Run("connect\ndraw 3\ncomplete_text last:ShowMessageDialog 1 \ndraw 3\n");
    ASSERT_EQ(r.exitCode, 0) << r.out;
    const size_t first = r.At("host ShowMessageDialog [game] [first] 0");
    const size_t answer = r.At("sent complete_text 0");
    const size_t second = r.At("host ShowMessageDialog [game] [second] 1");
    ASSERT_NE(first, std::string::npos) << r.out;
    ASSERT_NE(second, std::string::npos) << r.out;
    EXPECT_LT(first, answer) << r.out;
    EXPECT_LT(answer, second) << r.out;
    EXPECT_EQ(r.Count("console answered 0"), 1u) << r.out;
}

// Activation goes to the host's store, a product at a time; the store's
// status comes back through the component as the game's IAP event.
TEST_F(Phone, StoreActivationGoesToTheHostAndItsStatusComesBack)
{
    auto addProduct = [](const std::string& id) {
        return Fn("ds_map_create") + "pop.v.v self.m\n" +
               Do(Fn("ds_map_add", {"push.v self.m\n", Text("id"), Text(id)})) +
               Do(Fn("ds_list_add", {"push.v self.list\n", "push.v self.m\n"}));
    };
    WriteGame(OneObject(Fn("ds_list_create") + "pop.v.v self.list\n" + addProduct("gems") + addProduct("sword") +
                            Do(Fn("iap_activate", {"push.v self.list\n"})),
                        "", {{"7 66", Line("iap", Field("type")) + Line("status", Field("status"))}}),
              "[RovURI]\n[WinPhone]\nIAPSandbox=1\n");
    const HostRun r = Run("connect\ndraw 1\nstorestatus 0\ndraw 2\n");
    ASSERT_EQ(r.exitCode, 0) << r.out;
    const size_t activate = r.At("host StoreActivate true");
    const size_t gems = r.out.find("host StoreAddProduct [{");
    const size_t end = r.At("host StoreActivateEnd");
    ASSERT_NE(activate, std::string::npos) << r.out;
    ASSERT_NE(end, std::string::npos) << r.out;
    EXPECT_LT(activate, gems);
    EXPECT_LT(gems, end);
    EXPECT_EQ(r.Count("host StoreActivateEnd"), 1u) << r.out;
    size_t products = 0;
    for (size_t at = r.out.find("host StoreAddProduct"); at != std::string::npos;
         at = r.out.find("host StoreAddProduct", at + 1))
        ++products;
    EXPECT_EQ(products, 2u) << r.out;
    EXPECT_NE(r.out.find("console iap 0\nconsole status 0\n"), std::string::npos) << r.out;
}

struct SandboxCase {
    const char* options;
    const char* activation;
};

// The host is told to use its sandbox store exactly when the options'
// "WinPhone" section says so.
TEST_F(Phone, TheStoreIsTheSandboxOnlyWhenTheOptionsSaySo)
{
    const SandboxCase cases[] = {{"[RovURI]\n[WinPhone]\nIAPSandbox=1\n", "host StoreActivate true"},
                                 {"[RovURI]\n[WinPhone]\nIAPSandbox=0\n", "host StoreActivate false"},
                                 {"[RovURI]\nIAPSandbox=1\n", "host StoreActivate false"}};
    for (const SandboxCase& c : cases) {
        WriteGame(OneObject(Fn("ds_list_create") + "pop.v.v self.list\n" + Do(Fn("iap_activate", {"push.v self.list\n"})),
                            ""),
                  c.options);
        const HostRun r = Run("connect\ndraw 1\n");
        ASSERT_EQ(r.exitCode, 0) << r.out;
        EXPECT_EQ(r.Count(c.activation), 1u) << c.options << "\n" << r.out;
    }
}

// Activation: raising an active component does nothing; lowering and
// raising it fires the pause event once, and starts the analytics session
// again only when the game named an id.
TEST_F(Phone, ActivationFiresThePauseEventOnce)
{
    WriteGame(OneObject("", ""), "[RovURI]\n[WinPhone]\nFlurryId=abc123\nTrackingID=UA-1\n"
                                 "DebugOutputIP=\"10.0.0.2\"\nDebugOutputPort=6510\n");
    const HostRun r = Run("connect\ndraw 1\nactive 1\ndraw 2\nactive 0\nactive 1\ndraw 3\n");
    ASSERT_EQ(r.exitCode, 0) << r.out;
    EXPECT_EQ(r.Count("console Pause event has been registered for this frame"), 1u) << r.out;
    EXPECT_EQ(r.Count("host StartAnalyticsSession [abc123]"), 2u) << r.out;
    EXPECT_EQ(r.Count("host SetAnalyticsTrackingId [UA-1]"), 1u) << r.out;
    // The address loses its quotes.
    EXPECT_EQ(r.Count("host SetDebugOutput [10.0.0.2] 6510"), 1u) << r.out;

    WriteGame(OneObject("", ""));
    const HostRun plain = Run("connect\ndraw 1\nactive 0\nactive 1\npause\ndraw 3\n");
    ASSERT_EQ(plain.exitCode, 0) << plain.out;
    EXPECT_EQ(plain.out.find("StartAnalyticsSession"), std::string::npos) << plain.out;
    EXPECT_EQ(plain.Count("console Pause event has been registered for this frame"), 1u) << plain.out;
}

// The pause event the host asks for: the game sees `os_is_paused` answer 1
// in one frame; on the phone the game is not held after it.
TEST_F(Phone, ThePauseEventGivesTheGameOneFrameAndDoesNotHoldIt)
{
    WriteGame(OneObject("", Show(Fn("os_is_paused")) + Show(Fn("Zorv_OSPauseEvent"))));
    const HostRun r = Run("connect\ndraw 2\npause\ndraw 4\n");
    ASSERT_EQ(r.exitCode, 0) << r.out;
    const size_t registered = r.At("console Pause event has been registered for this frame");
    const size_t unregistered = r.At("console Pause event has been unregistered");
    ASSERT_NE(registered, std::string::npos) << r.out;
    ASSERT_NE(unregistered, std::string::npos) << r.out;
    EXPECT_EQ(r.out.substr(registered, unregistered - registered),
              "console Pause event has been registered for this frame\nconsole 1\nconsole 1\n")
        << r.out;
    EXPECT_EQ(r.Count("console 1"), 2u) << r.out;
    HostRun after;
    after.out = r.out.substr(unregistered);
    EXPECT_GE(after.Count("console 0"), 4u) << "the game steps on\n" << r.out;
}

// What the component answers of itself.
TEST_F(Phone, TheFlagAndTheStatics)
{
    WriteGame(OneObject("", ""));
    const HostRun r = Run("connect\ndraw 1\nqueryflag\nstatics\n");
    ASSERT_EQ(r.exitCode, 0) << r.out;
    EXPECT_TRUE(r.Has("queryflag false")) << r.out;
    EXPECT_TRUE(r.Has("statics -1 current host []")) << r.out;
}

// A failing host call is the draw's answer; the game goes on.
TEST_F(Phone, AFailingHostCallIsTheDrawsAnswer)
{
    WriteGame(OneObject("", Do(Fn("url_open", {Text("https://example.invalid/")}))));
    const HostRun r = Run("fail OpenUrl 80004005\nfail Installed 80000013\nconnect\ndraw 1\ndraw 1\n"
                          "fail GetTiltX 8000ffff\ndraw 1\nrenderer\n");
    ASSERT_EQ(r.exitCode, 0) << r.out;
    // Only the first draw, which did not fail, asked for another frame.
    EXPECT_TRUE(r.Has("frames 1")) << r.out;
    // The host's own installation failing is SetHostInterface's answer.
    EXPECT_TRUE(r.Has("install 0x80000013")) << r.out;
    EXPECT_EQ(r.Count("draw 0x80004005"), 1u) << r.out;
    EXPECT_TRUE(r.Has("console Host call OpenUrl failed: HRESULT 0x80004005")) << r.out;
    // A failing tilt read ends the draw before the runner's step.
    EXPECT_EQ(r.Count("draw 0x8000ffff"), 1u) << r.out;
    EXPECT_EQ(r.Count("host OpenUrl [https://example.invalid/]"), 1u) << r.out;
}

// The game's sockets are IPv4 ones: the local host's text is "127.0.0.1", a
// datagram goes out to a peer on loopback and the peer's answer comes back
// from "127.0.0.1".
TEST_F(Phone, TheGamesSocketsAreIPv4)
{
    const int peer = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(peer, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ASSERT_EQ(bind(peer, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(getsockname(peer, reinterpret_cast<sockaddr*>(&address), &length), 0);
    const int port = ntohs(address.sin_port);
    // The peer answers the first datagram to its sender.
    std::thread answer([peer] {
        pollfd wait{peer, POLLIN, 0};
        if (poll(&wait, 1, 20000) != 1) return;
        char bytes[16];
        sockaddr_in from{};
        socklen_t fromLength = sizeof from;
        if (recvfrom(peer, bytes, sizeof bytes, 0, reinterpret_cast<sockaddr*>(&from), &fromLength) <= 0) return;
        sendto(peer, "pong", 4, 0, reinterpret_cast<const sockaddr*>(&from), fromLength);
    });
    WriteGame(OneObject(Fn("network_create_socket", {Int(1)}) + "pop.v.v self.s\n" +
                            Fn("buffer_create", {Int(8), Int(0), Int(1)}) + "pop.v.v self.b\n" +
                            Do(Fn("buffer_write", {"push.v self.b\n", Int(1), Int(7)})) +
                            Line("sent", Fn("network_send_udp_raw", {"push.v self.s\n", Text("localhost"), Int(port),
                                                                    "push.v self.b\n", Int(1)})) +
                            Line("resolved", Fn("network_resolve", {Text("localhost")})),
                        "", {{"7 68", Line("heard", Field("ip")) + Line("size", Field("size"))}}));
    const HostRun r = Run("connect\ndrawuntil 10000 console size\n");
    answer.join();
    close(peer);
    ASSERT_EQ(r.exitCode, 0) << r.out;
    for (const char* line : {"console sent 1", "console resolved 127.0.0.1", "console heard 127.0.0.1", "console size 4"})
        EXPECT_TRUE(r.Has(line)) << line << "\n" << r.out;
}

// The live tile's builtins hand their values to the host's tile members, with
// the same argument checks as where there is no tile.
TEST_F(Phone, TheTileBuiltinsGoToTheHostsTile)
{
    struct TextCase {
        const char* builtin;
        const char* member;
    };
    const TextCase texts[] = {
        {"winphone_tile_title", "SetTileTitle"},
        {"winphone_tile_back_title", "SetTileBackTitle"},
        {"winphone_tile_back_content", "SetTileBackContent"},
        {"winphone_tile_back_content_wide", "SetTileBackContentWide"},
        {"winphone_tile_front_image", "SetTileFrontImage"},
        {"winphone_tile_front_image_small", "SetTileFrontImageSmall"},
        {"winphone_tile_front_image_wide", "SetTileFrontImageWide"},
        {"winphone_tile_back_image", "SetTileBackImage"},
        {"winphone_tile_back_image_wide", "SetTileBackImageWide"},
        {"winphone_tile_icon_image", "SetTileIconImage"},
        {"winphone_tile_small_icon_image", "SetTileSmallIconImage"},
        {"winphone_tile_small_background_image", "SetTileSmallBackgroundImage"},
    };
    std::string create;
    for (const TextCase& c : texts) create += Do(Fn(c.builtin, {Text(std::string(c.builtin) + ".png")}));
    create += Do(Fn("winphone_tile_title", {Int(3)}));  // not a text: no call
    create += Do(Fn("winphone_tile_count", {Int(3)}));
    // The game's colour: red in the low byte.
    create += Do(Fn("winphone_tile_background_colour", {Int(0x332211)}));
    create += Do(Fn("winphone_tile_background_color", {Int(0x0000FF)}));
    create += Do(Fn("winphone_tile_wide_content", {Text("wide"), Int(5)}));
    create += Do(Fn("winphone_tile_cycle_images", {Text("a.png"), Text("b.png"), Text("c.png")}));
    create += Do(Fn("winphone_tile_cycle_images", {Text("only.png")}));
    create += Do(Fn("winphone_tile_cycle_images"));  // no texts: the argument check's lines, no call
    WriteGame(OneObject(create, ""));
    const HostRun r = Run("connect\ndraw 1\n");
    ASSERT_EQ(r.exitCode, 0) << r.out;
    for (const TextCase& c : texts)
        EXPECT_TRUE(r.Has(std::string("host ") + c.member + " [" + c.builtin + ".png]")) << c.builtin << "\n" << r.out;
    EXPECT_TRUE(r.Has("console incorrect arguments to winphone_tile_title( title )")) << r.out;
    EXPECT_EQ(r.Count("host SetTileTitle [winphone_tile_title.png]"), 1u) << r.out;
    for (const char* line : {"host SetTileCount 3", "host SetTileBackgroundColour 17 34 51",
                             "host SetTileBackgroundColour 255 0 0", "host SetTileWideContent [wide] 5",
                             "host SetTileCycleImages array [a.png] [b.png] [c.png] 3",
                             "host SetTileCycleImages array [only.png] 1",
                             "console incorrect arguments to winphone_tile_cycle_images( filename1, filename2, ... up to "
                             "filename9 )"})
        EXPECT_TRUE(r.Has(line)) << line << "\n" << r.out;
    EXPECT_EQ(r.out.find("SetTileCycleImages array 0"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("not supported on this platform"), std::string::npos) << r.out;
}

// Power saving, the network's state and the platform's numbers are the
// host's.
TEST_F(Phone, PowerSavingTheNetworkAndThePlatformAreTheHosts)
{
    WriteGame(OneObject(Do(Fn("os_powersave_enable", {Int(1)})) + Do(Fn("os_powersave_enable", {Int(0)})) +
                            Line("network", Fn("os_is_network_connected")) + Line("platform", Fn("Zorv_GetPlatform")) +
                            Line("device", Fn("Zorv_GetDevice")),
                        ""));
    const HostRun r = Run("answer IsNetworkConnected false\nanswer GetDeviceType 2\nconnect\ndraw 1\n");
    ASSERT_EQ(r.exitCode, 0) << r.out;
    for (const char* line : {"host SetPowerSave true", "host SetPowerSave false", "host IsNetworkConnected",
                             "console network 0", "console platform 7", "console device 2"})
        EXPECT_TRUE(r.Has(line)) << line << "\n" << r.out;
    const HostRun connected = Run("connect\ndraw 1\n");
    EXPECT_TRUE(connected.Has("console network 1")) << connected.out;
    // A failing host call answers not connected.
    const HostRun failing = Run("fail IsNetworkConnected 80004005\nconnect\ndraw 1\n");
    EXPECT_TRUE(failing.Has("console network 0")) << failing.out;
}

// The ad builtins drive the host's ads: shown and moved at the game's
// position and its place on the screen, every visible one hidden, sizes
// asked.
TEST_F(Phone, TheAdBuiltinsDriveTheHostsAds)
{
    WriteGame(OneObject(Do(Fn("ads_enable", {Int(10), Int(20), Int(3)})) +
                            Do(Fn("ads_move", {Int(30), Int(40), Int(1)})) +
                            Line("width", Fn("ads_get_display_width", {Int(1)})) +
                            Line("height", Fn("ads_get_display_height", {Int(1)})) + Do(Fn("ads_disable", {Int(0)})),
                        ""));
    const HostRun r = Run("answer GetAdWidth 320\nanswer GetAdHeight 50\nanswer GetAdCount 2\nanswer IsAdVisible true\n"
                          "orientation 4\ntarget 480 800\nconnect\ndraw 1\n");
    ASSERT_EQ(r.exitCode, 0) << r.out;
    for (const char* line : {"host EnableAd 10 20 20 10 0 3", "host MoveAd 30 40 40 30 0 1", "host GetAdWidth 1",
                             "console width 320", "host GetAdHeight 1", "console height 50", "host SetAdVisible 0 false",
                             "host SetAdVisible 1 false"})
        EXPECT_TRUE(r.Has(line)) << line << "\n" << r.out;
}

// The phone has no online services: the online family's names answer -1
// and log nothing, those it leaves out stay the device family's or absent,
// and "XboxLive" in the options changes nothing.
TEST_F(Phone, TheOnlineNamesAnswerMinusOneSilently)
{
    WriteGame(OneObject(Line("count", Fn("xboxone_get_user_count")) +
                            Line("picker", Fn("xboxlive_show_account_picker", {Int(0), Int(0)})) +
                            Line("terminated", Fn("uwp_was_terminated")) +
                            Line("muted", Fn("xboxone_chat_set_muted", {Int(1)})) +
                            Line("video", Fn("video_open", {Text("intro.mp4")})),
                        ""),
              "[RovURI]\nXboxLive=1\n");
    std::ofstream(root / "Assets" / "xboxservices.config") << R"({"users": [{"id": "1", "signedIn": true}]})";
    std::ofstream(root / "Assets" / "Microsoft.Xbox.Services.dll") << "";
    const HostRun r = Run("connect\ndraw 1\n");
    ASSERT_EQ(r.exitCode, 0) << r.out;
    for (const char* line : {"console count -1", "console picker -1", "console terminated -1", "console muted -1",
                             "console video -1"})
        EXPECT_TRUE(r.Has(line)) << line << "\n" << r.out;
    EXPECT_EQ(r.out.find("not available"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("video open"), std::string::npos) << r.out;
}

// Sound: the host lends its thread to RunAudioThread and pulls the endpoint
// (a memory output); the microphone gives the packets the script queued.

// The audio engine on; sound 0 a 440 Hz WAV tone of amplitude 0.5.
const char* const kToneSound = "option flags 4\nsound tone file tone.wav audio 0\naudiofile wav 48000 1 16 48000 440 0.5\n";
const std::string kPlayTone = Do(Fn("audio_play_sound", {Int(0), Int(1), Int(1)}));
// Step code that ends the game at its Nth step.
std::string EndAtStep(int n)
{
    return "push.v self.n\npush.i.e 1\nadd.i.v\npop.v.v self.n\npush.v self.n\npush.i.e " + std::to_string(n) +
           "\nset.i.v eq\nbf later\n" + Call("game_end") + "later:\n";
}

struct Heard {
    double peak = 0.0, rms = 0.0, hz = 0.0;
    bool nothing = true;
};
// The heard lines in order.
std::vector<Heard> HeardLines(const std::string& out)
{
    std::vector<Heard> lines;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);) {
        if (line == "heard nothing") lines.push_back({});
        Heard h;
        if (std::sscanf(line.c_str(), "heard %lf %lf %lf", &h.peak, &h.rms, &h.hz) == 3) {
            h.nothing = false;
            lines.push_back(h);
        }
    }
    return lines;
}

// OpenAL Soft's stereo panning gives a centred mono source this much of its
// gain on each side.
constexpr double kCentrePan = 0.596;

// A game's WAV sound leaves its tone in the pulled blocks; nothing is mixed
// while the component is inactive (the endpoint drains its one period), and
// the sound comes back when it is active again.
TEST_F(Phone, AGamesWavSoundIsHeardOnlyWhileTheComponentIsActive)
{
    WriteGame(kToneSound + OneObject(kPlayTone, ""));
    const HostRun r = Run("audiothread\nconnect\ndraw 2\nlisten 300 240\nactive 0\nlisten 20 240\nlisten 120 240\n"
                          "active 1\nlisten 300 240\n");
    ASSERT_EQ(r.exitCode, 0) << r.out;
    const std::vector<Heard> heard = HeardLines(r.out);
    ASSERT_EQ(heard.size(), 4u) << r.out;
    for (size_t i : {size_t{0}, size_t{3}}) {
        ASSERT_FALSE(heard[i].nothing) << r.out;
        EXPECT_NEAR(heard[i].hz, 440.0, 8.0) << r.out;
        // The 0.5 tone at the panning's gain, a whole sine (rms = peak /
        // 1.414) without gaps.
        EXPECT_NEAR(heard[i].peak, 0.5 * kCentrePan, 0.02) << r.out;
        EXPECT_NEAR(heard[i].rms, 0.5 * kCentrePan / std::sqrt(2.0), 0.015) << r.out;
    }
    EXPECT_TRUE(heard[2].nothing) << r.out;
}

// An Ogg sound (decoded when the game loads, by the component's
// libvorbisfile) is heard as the test's own libvorbis decode of the same
// file: the same pitch, its peak at the panning's gain within 0.02.
TEST_F(Phone, AGamesOggSoundIsHeardAsLibvorbisDecodesIt)
{
    const fs::path ogg = root / "tone.ogg";
    const std::string command = std::string(OGG_TONE_ENCODER) + " " + ogg.string() + " 48000 1 48000 440 0.5";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    OggVorbis_File vf;
    ASSERT_EQ(ov_fopen(ogg.c_str(), &vf), 0);
    double decodedPeak = 0.0;
    char block[4096];
    int link = 0;
    for (long got; (got = ov_read(&vf, block, sizeof block, 0, 2, 1, &link)) > 0;)
        for (long i = 0; i + 1 < got; i += 2) {
            int16_t v;
            std::memcpy(&v, block + i, 2);
            decodedPeak = std::max(decodedPeak, std::fabs(v / 32768.0));
        }
    ov_clear(&vf);
    ASSERT_GT(decodedPeak, 0.4);

    WriteGame("option flags 4\nsound tone kind 103 audio 0\naudiofile file " + ogg.string() + "\n" +
              OneObject(kPlayTone, ""));
    const HostRun r = Run("audiothread\nconnect\ndraw 2\nlisten 200 240\n");
    ASSERT_EQ(r.exitCode, 0) << r.out;
    const std::vector<Heard> heard = HeardLines(r.out);
    ASSERT_EQ(heard.size(), 1u) << r.out;
    ASSERT_FALSE(heard[0].nothing) << r.out;
    EXPECT_NEAR(heard[0].hz, 440.0, 8.0) << r.out;
    EXPECT_NEAR(heard[0].peak, decodedPeak * kCentrePan, 0.02) << r.out;
}

// RunAudioThread called before the runner opens its device keeps running,
// mixes once the device is open, and returns once the game's end closed it.
TEST_F(Phone, TheAudioThreadWaitsForTheDeviceAndReturnsAtItsClose)
{
    WriteGame(kToneSound + OneObject("push.i.e 0\npop.v.i self.n\n" + kPlayTone, EndAtStep(60)));
    const HostRun r = Run("audiothread\naudiowait 50\nconnect\ndraw 2\nlisten 200 240\ndraw 70\naudiowait 5000\n");
    ASSERT_EQ(r.exitCode, 0) << r.out;
    const size_t running = r.At("audiothread running");
    const size_t returned = r.At("audiothread returned 0x00000000");
    ASSERT_NE(running, std::string::npos) << r.out;
    ASSERT_NE(returned, std::string::npos) << r.out;
    EXPECT_LT(running, returned);
    const std::vector<Heard> heard = HeardLines(r.out);
    ASSERT_EQ(heard.size(), 1u) << r.out;
    EXPECT_NEAR(heard[0].hz, 440.0, 8.0) << r.out;
}

// A game's recording reads the ring the capture worker fills: 11 packets of
// 10 ms are 1760 samples at 16000 Hz (the recorder hands them over past a
// tenth of a second), each the 1000 Hz input at or before its place times
// 32767. A microphone without 48000 Hz is read in its own rate, layout and
// sample size.
TEST_F(Phone, AGamesRecordingReadsWhatTheMicrophoneGave)
{
    const std::string create = Line("recorders", Fn("audio_get_recorder_count")) +
                                Line("recorder", Fn("audio_start_recording", {Int(0)}));
    const std::string buffer = Field("buffer_id");
    // The recorder's buffer is read a byte at a time: the second and third
    // samples, little-endian.
    auto byte = [&](int at) { return Line("byte" + std::to_string(at), Fn("buffer_peek", {buffer, Int(at), Int(1)})); };
    const std::string recorded = Line("recorded", Field("data_len")) + byte(2) + byte(3) + byte(4) + byte(5);
    WriteGame(kToneSound + OneObject(create, "", {{"7 73", recorded}}));
    // The expected samples: the input at frames 3 and 6 (48000 to 16000 Hz),
    // as the game's bytes.
    auto bytes = [](int at, int frame) {
        const auto input = static_cast<float>(0.5 * std::sin(2.0 * M_PI * 1000.0 * frame / 48000.0));
        const auto value = static_cast<uint16_t>(static_cast<int32_t>(input * 32767.0f));
        return std::vector<std::string>{"console byte" + std::to_string(at) + " " + std::to_string(value & 0xFF),
                                        "console byte" + std::to_string(at + 1) + " " + std::to_string(value >> 8)};
    };
    const HostRun r = Run("audiothread\nconnect\ndraw 2\ncapture 11 480\ndrawuntil 3000 console recorded\n");
    ASSERT_EQ(r.exitCode, 0) << r.out;
    EXPECT_TRUE(r.Has("console recorders 1")) << r.out;
    EXPECT_TRUE(r.Has("console recorder 0")) << r.out;
    EXPECT_TRUE(r.Has("capture initialize 48000 1 32 float 40000")) << r.out;
    EXPECT_TRUE(r.Has("console recorded 3520")) << r.out;
    for (const auto& expected : {bytes(2, 3), bytes(4, 6)})
        for (const std::string& line : expected) EXPECT_TRUE(r.Has(line)) << line << "\n" << r.out;

    // Microphones of their own rates and layouts (16-bit stereo, 8-bit
    // mono), 10 ms packets.
    for (const char* format : {"44100 2 16 int 441", "16000 1 8 int 160"}) {
        std::istringstream fields(format);
        std::string rate, channels, bits, kind, frames;
        fields >> rate >> channels >> bits >> kind >> frames;
        const HostRun other = Run("captureformat " + rate + " " + channels + " " + bits + " " + kind +
                                  "\naudiothread\nconnect\ndraw 2\ncapture 11 " + frames +
                                  "\ndrawuntil 3000 console recorded\n");
        ASSERT_EQ(other.exitCode, 0) << format << "\n" << other.out;
        EXPECT_TRUE(other.Has("console g_pAudioCaptureClient->IsFormatSupported failed, using closest match"))
            << other.out;
        EXPECT_TRUE(other.Has("capture initialize " + rate + " " + channels + " " + bits + " int 40000")) << other.out;
        EXPECT_TRUE(other.Has("console recorded 3520")) << format << "\n" << other.out;
    }
}

// The phone's file helpers through a game: a name without a separator has
// no folder, one whose only separator is first an empty one; a file only in
// the bundle exists; a plain file is no directory.
TEST_F(Phone, TheFileHelpersAnswerForBundleFiles)
{
    std::ofstream(root / "Assets" / "only_here.txt") << "x";
    WriteGame(OneObject(Line("bare", Fn("filename_path", {Text("name.txt")})) +
                            Line("first", Fn("filename_path", {Text("/name.txt")})) +
                            Line("inner", Fn("filename_path", {Text("a/b/name.txt")})) +
                            Line("exists", Fn("file_exists", {Text("only_here.txt")})) +
                            Line("directory", Fn("directory_exists", {Text("only_here.txt")})),
                        ""));
    const HostRun r = Run("connect\ndraw 1\n");
    ASSERT_EQ(r.exitCode, 0) << r.out;
    // filename_path ends a folder it found with its separator.
    for (const char* line : {"console bare ", "console first \\", "console inner a/b\\", "console exists 1",
                             "console directory 0"})
        EXPECT_TRUE(r.Has(line)) << line << "\n" << r.out;
}


// Music: the legacy sound engine's MP3 files play through the phone's media
// engine, under the host's music block.

// Writes a tone of `seconds` as an MP3 file into the package's Assets.
void WriteMp3(const fs::path& path, double seconds, int hz)
{
    const std::string command = std::string(MP3_TONE_ENCODER) + " " + path.string() + " 44100 1 " +
                                std::to_string(static_cast<int>(seconds * 44100)) + " " + std::to_string(hz) + " 0.5";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
}

// Runs `body` at the instance's step `n` (create sets the count to 0).
std::string AtStep(int n, const std::string& body)
{
    const std::string label = "at" + std::to_string(n);
    return "push.v self.n\npush.i.e " + std::to_string(n) + "\nset.i.v eq\nbf " + label + "\n" + body + label + ":\n";
}
// Runs `body` at every step from the instance's step `n` on.
std::string FromStep(int n, const std::string& body)
{
    const std::string label = "from" + std::to_string(n);
    return "push.v self.n\npush.i.e " + std::to_string(n - 1) + "\nset.i.v gt\nbf " + label + "\n" + body + label +
           ":\n";
}
const std::string kCountSteps = "push.v self.n\npush.i.e 1\nadd.i.v\npop.v.v self.n\n";
const std::string kStartCount = "push.i.e 0\npop.v.i self.n\n";
// Two music sounds of the legacy engine: a.mp3 (440 Hz) and b.mp3 (880 Hz).
const char* const kMusicSounds = "sound a kind 1 file a.mp3\nsound b kind 1 file b.mp3\n";
std::string Playing(int sound) { return Line("playing" + std::to_string(sound), Fn("sound_isplaying", {Int(sound)})); }

// A non-looping file is heard and clears the playing flag at its end; a
// looping one never does. The engine loads a file on its own thread, in its
// own time: the host hears it from when it starts, and the end is waited for
// as the game sees it.
TEST_F(Phone, MusicIsHeardAndOnlyANonLoopingFileEnds)
{
    WriteMp3(root / "Assets" / "a.mp3", 0.3, 440);
    WriteMp3(root / "Assets" / "b.mp3", 0.3, 880);
    for (const char* play : {"sound_play", "sound_loop"}) {
        const bool loops = std::string(play) == "sound_loop";
        WriteGame(kMusicSounds + OneObject(Do(Fn(play, {Int(0)})), Playing(0)));
        // The listen renders 0.6 s, twice the file: a file that does not
        // loop has ended by then, one that loops is still playing.
        const HostRun r = Run(std::string("audiothread\nconnect\ndraw 2\nhear 120 240 30000\n") +
                              (loops ? "audiowait 60\ndraw 1\n" : "drawuntil 20000 console playing0 0\n"));
        ASSERT_EQ(r.exitCode, 0) << r.out;
        const std::vector<Heard> heard = HeardLines(r.out);
        ASSERT_EQ(heard.size(), 1u) << r.out;
        ASSERT_FALSE(heard[0].nothing) << play << "\n" << r.out;
        // The tone at the music's gain (its pitch is checked below, on
        // longer files: this one's ends and loop points are quiet).
        EXPECT_NEAR(heard[0].peak, 0.5 * kCentrePan, 0.04) << r.out;
        const size_t first = r.At("console playing0 1");
        ASSERT_NE(first, std::string::npos) << r.out;
        EXPECT_NE(r.out.find(loops ? "console playing0 1" : "console playing0 0", first + 1), std::string::npos)
            << play << "\n" << r.out;
    }
}

// A second file while the first plays pauses the first and starts when it
// can play; with the host's music blocked it loads but does not play, and
// the first stays paused.
TEST_F(Phone, ASecondFilePausesTheFirstAndPlaysUnlessMusicIsBlocked)
{
    WriteMp3(root / "Assets" / "a.mp3", 3.0, 440);
    WriteMp3(root / "Assets" / "b.mp3", 3.0, 880);
    WriteGame(kMusicSounds + OneObject(kStartCount + Do(Fn("sound_loop", {Int(0)})),
                                       kCountSteps + AtStep(3, Do(Fn("sound_play", {Int(1)})))));
    for (const bool blocked : {false, true}) {
        // The second file is listened to once the player asked the host
        // about it (the engine has loaded it then, in its own time):
        // blocked, it stays silent, and not because it has not loaded.
        const HostRun r = Run(std::string("audiothread\nconnect\ndraw 2\nhear 60 240 30000\n") +
                              (blocked ? "answer QueryMusicBlocked true\n" : "") +
                              "draw 2\nawait QueryMusicBlocked 2 30000\nlisten 40 240\n" +
                              (blocked ? "listen 100 240\n" : "hear 100 240 30000\n"));
        ASSERT_EQ(r.exitCode, 0) << r.out;
        const std::vector<Heard> heard = HeardLines(r.out);
        ASSERT_EQ(heard.size(), 3u) << r.out;
        EXPECT_NEAR(heard[0].hz, 440.0, 10.0) << r.out;
        if (blocked) {
            EXPECT_TRUE(heard[2].nothing) << r.out;
        } else {
            ASSERT_FALSE(heard[2].nothing) << r.out;
            EXPECT_NEAR(heard[2].hz, 880.0, 15.0) << r.out;
        }
        EXPECT_GE(r.Count("host QueryMusicBlocked"), 2u) << r.out;
    }
}

// Stopping the music and playing the same file again starts it from a new
// source; a file the engine cannot decode (MIDI) plays nothing and does not
// stay playing: the game, asking from the step after, sees it end.
TEST_F(Phone, StoppedMusicStartsAgainAndAFileThatDoesNotDecodeEnds)
{
    WriteMp3(root / "Assets" / "a.mp3", 3.0, 440);
    std::ofstream(root / "Assets" / "song.mid") << "MThd not really";
    WriteGame("sound a kind 1 file a.mp3\nsound song kind 3 file song.mid\n" +
              OneObject(kStartCount + Do(Fn("sound_loop", {Int(0)})),
                        kCountSteps + AtStep(2, Do(Fn("sound_stop", {Int(0)}))) +
                            AtStep(3, Do(Fn("sound_play", {Int(0)}))) + AtStep(4, Do(Fn("sound_play", {Int(1)}))) +
                            FromStep(5, Playing(1))));
    // The first draw starts the game; each later one is one step.
    const HostRun r = Run("audiothread\nconnect\ndraw 2\nhear 40 240 30000\ndraw 1\naudiowait 20\n"
                          "listen 40 240\nlisten 40 240\ndraw 1\nhear 40 240 30000\n"
                          "draw 1\naudiowait 100\nlisten 40 240\nlisten 40 240\ndrawuntil 20000 console playing1 0\n");
    ASSERT_EQ(r.exitCode, 0) << r.out;
    const std::vector<Heard> heard = HeardLines(r.out);
    ASSERT_EQ(heard.size(), 6u) << r.out;
    EXPECT_NEAR(heard[0].hz, 440.0, 10.0) << r.out;
    EXPECT_TRUE(heard[2].nothing) << r.out;
    EXPECT_NEAR(heard[3].hz, 440.0, 10.0) << r.out;
    EXPECT_TRUE(heard[5].nothing) << r.out;
    EXPECT_TRUE(r.Has("console playing1 0")) << r.out;
}

// The music engine asks the host whether music may play on a thread of
// its own: its failure is that query's, while the draw that runs beside it
// (held until the query has failed) goes on and answers S_OK.
TEST_F(Phone, AHostCallFailingOnTheMusicThreadIsNotTheDrawsFailure)
{
    WriteMp3(root / "Assets" / "a.mp3", 0.3, 440);
    WriteGame(kMusicSounds + OneObject(Do(Fn("sound_play", {Int(0)})), ""));
    const HostRun r = Run("fail QueryMusicBlocked 80004005\nwaitfor GetDpi QueryMusicBlocked\nconnect\ndraw 4\nrenderer\n");
    ASSERT_EQ(r.exitCode, 0) << r.out;
    EXPECT_TRUE(r.Has("host QueryMusicBlocked")) << r.out;
    EXPECT_TRUE(r.Has("console Host call QueryMusicBlocked failed: HRESULT 0x80004005")) << r.out;
    EXPECT_EQ(r.out.find("draw 0x"), std::string::npos) << r.out;
    EXPECT_TRUE(r.Has("frames 4")) << r.out;
}

} // namespace

// The device family's phone answers: the platform 7, no information map
// (the host is asked for the device id), the tilt of the draw, the host's
// DPI, language and region, and analytics events handed to the host.
TEST_F(Phone, TheDeviceBuiltinsAskTheHost)
{
    const std::string create = Show(Fn("Zorv_GetPlatform")) + Show(Fn("os_get_info")) + Show(Fn("device_get_tilt_x")) +
                             Show(Fn("device_get_tilt_z")) + Show(Fn("display_get_dpi_y")) +
                             Show(Fn("os_get_language")) + Show(Fn("os_get_region")) +
                             Do(Fn("analytics_event", {Text("opened")})) +
                             Do(Fn("analytics_event_ext", {Text("won"), Text("score"), Int(12), Text("lives"), Int(3)}));
    WriteGame(OneObject(create, ""));
    const HostRun r = Run("answer GetTiltX 0.5\nanswer GetTiltZ -2\nanswer GetDpi 120\nanswer GetLanguage fr\n"
                          "answer GetRegion CA\nconnect\ndraw 1\n");
    ASSERT_EQ(r.exitCode, 0) << r.out;
    // Each answer follows the host call it came from.
    const char* order[] = {"console 7",  "host GetDeviceId", "console -1", "console 0.50",     "console -2",
                           "console 120", "host GetLanguage", "console fr", "host GetRegion", "console CA"};
    for (size_t i = 0; i + 1 < std::size(order); ++i) {
        ASSERT_NE(r.At(order[i]), std::string::npos) << order[i] << "\n" << r.out;
        EXPECT_LT(r.At(order[i]), r.At(order[i + 1])) << order[i] << "\n" << r.out;
    }
    EXPECT_EQ(r.Count("host LogAnalyticsEvent [opened]"), 1u) << r.out;
    EXPECT_EQ(r.Count("host AddAnalyticsParameter [score] [12] 0"), 1u) << r.out;
    EXPECT_EQ(r.Count("host AddAnalyticsParameter [lives] [3] 1"), 1u) << r.out;
    EXPECT_EQ(r.Count("host LogAnalyticsEventWithParameters [won] 0 4 [score] [12] [lives] [3]"), 1u) << r.out;
}
