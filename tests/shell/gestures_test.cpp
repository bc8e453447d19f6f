// Touches and mouse presses become gestures in games of header major
// version 2: the page on the headless window reads scripted touch sequences,
// frame by frame, with the step clock and the raw DPI set by the test, and
// the game's gesture events show what they received (their names and the
// values of their maps).

#include "tests/shell/shell_fixture.h"

#include <cmath>
#include <cstdlib>
#include <functional>

#include "orvane/shell/host_shell.h"

namespace gestures_test {

namespace {

using shell_test::Code;
using shell_test::Say;
using shell_test::ShellTest;

std::string Show(const std::string& value) { return value + "call.i show_debug_message, 1\npopz.v\n"; }
std::string Real(double n) { return "push.d " + std::to_string(n) + "\nconv.d.v\n"; }
std::string Str(const std::string& s) { return "push.s \"" + s + "\"\nconv.s.v\n"; }
std::string Call(const std::string& name, std::initializer_list<std::string> args = {})
{
    std::string text;
    for (auto it = std::rbegin(args); it != std::rend(args); ++it) text += *it;
    return text + "call.i " + name + ", " + std::to_string(args.size()) + "\n";
}
std::string Int(int n) { return "push.i " + std::to_string(n) + "\nconv.i.v\n"; }
std::string EventData() { return "push.b.v self.event_data\n"; }
std::string Found(const std::string& key) { return Call("ds_map_find_value", {EventData(), Str(key)}); }

// A gesture handler that says its name and shows the values of the keys
// (for kMapSize, the number of keys).
const std::string kMapSize = "#size";
struct Handler {
    int subtype;
    std::string name;
    std::vector<std::string> keys;
};

// A game of header major 2 (or the given major): one object with a 64 x 64
// sprite and the handlers, an instance of it at (0, 0) and one at (200, 0)
// (global events reach both); the create code and a step code of its own; a second object
// with only the handlers `others` (its instance at (400, 400)).
std::string GestureGame(const std::vector<Handler>& handlers, const std::string& create = "",
                        const std::string& step = "", const std::vector<Handler>& others = {},
                        const std::string& extra = "", int major = 2)
{
    std::string text = "header major " + std::to_string(major) +
                       "\nheader size 640 480\nsprite s size 64 64\nobject o sprite 0\nevent 0 0 o_create\n";
    if (!step.empty()) text += "event 3 0 o_step\n";
    for (const Handler& h : handlers) text += "event 13 " + std::to_string(h.subtype) + " h" + std::to_string(h.subtype) + "\n";
    text += "object o2 sprite 0\n";
    for (const Handler& h : others) text += "event 13 " + std::to_string(h.subtype) + " k" + std::to_string(h.subtype) + "\n";
    text += extra;
    text += "room r0 speed 1000 size 640 480\ninstance 0 0 0\ninstance 0 200 0\n";
    if (!others.empty()) text += "instance 1 400 400\n";
    text += "room r1 speed 1000 size 640 480\nroomorder 0 1\n";
    text += Code("o_create", create);
    if (!step.empty()) text += Code("o_step", step);
    auto body = [](const Handler& h) {
        std::string b = Say(h.name);
        for (const std::string& key : h.keys) b += Show(key == kMapSize ? Call("ds_map_size", {EventData()}) : Found(key));
        return b;
    };
    for (const Handler& h : handlers) text += Code("h" + std::to_string(h.subtype), body(h));
    for (const Handler& h : others) text += Code("k" + std::to_string(h.subtype), body(h));
    return text;
}

// The lines expected of an event: its name and values.
std::string Shown(const std::string& name, std::initializer_list<double> values = {})
{
    std::string text = name + "\n";
    for (const double v : values) {
        char buffer[64];
        std::snprintf(buffer, sizeof buffer, "%g\n", v);
        text += buffer;
    }
    return text;
}

class Gestures : public ShellTest {
protected:
    void TearDown() override
    {
        if (shell) Host_UninstallServices(HostShell_Services(*shell));
        ShellTest::TearDown();
    }
    // The page with the host's services in force (the raw DPI comes from
    // the page), then the first frames of the game.
    void Open(float width = 640.0f, float height = 480.0f)
    {
        OpenPage(width, height);
        shell = std::make_unique<HostShell>(*page, window);
        Host_InstallServices(HostShell_Services(*shell));
        Tick(3);
        News();
    }
    // What the game showed since the last call.
    std::string News()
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
        News();
        Tick();
        return News();
    }

    struct Step {
        const char* name;
        std::function<void()> act;
        std::string shown;
    };
    void Play(const std::vector<Step>& steps)
    {
        for (const Step& s : steps) {
            SCOPED_TRACE(s.name);
            s.act();
            EXPECT_EQ(Frame(), s.shown);
        }
    }
    std::function<void()> Press(float x, float y, uint32_t finger = 1)
    {
        return [=, this] { window.InjectTouchPressed(finger, x, y); };
    }
    std::function<void()> Move(float x, float y, uint32_t finger = 1)
    {
        return [=, this] { window.InjectTouchMoved(finger, x, y); };
    }
    std::function<void()> Release(float x, float y, uint32_t finger = 1)
    {
        return [=, this] { window.InjectTouchReleased(finger, x, y); };
    }
    std::function<void()> Wait(int64_t microseconds)
    {
        return [=, this] { clock.Advance(microseconds); };
    }
    static std::function<void()> Nothing()
    {
        return [] {};
    }

    std::unique_ptr<HostShell> shell;

private:
    size_t m_read = 0;
};

const Handler kTap{0, "tap", {"tapcount", "rawposX", "rawposY", "rawdiffX", "rawdiffY"}};
const Handler kDoubleTap{1, "double tap", {"rawposX"}};
const Handler kGlobalTap{64, "global tap", {}};
const Handler kDragStart{2, "drag start", {"rawposX", "rawposY"}};
const Handler kDragging{3, "dragging", {"rawposX", "rawposY", "rawdiffX", "rawdiffY"}};
const Handler kDragEnd{4, "drag end", {"rawposX", "isflick"}};
const Handler kFlick{5, "flick", {"rawposX"}};

TEST_F(Gestures, QuickTapsCountUpAndTheSecondIsADoubleTap)
{
    StartGame(GestureGame({kTap, kDoubleTap, kGlobalTap}));
    Open();
    Play({
        {"first press", Press(20, 30), ""},
        // The first tap's raw difference is its position.
        {"first release", Release(20, 30), Shown("tap", {1, 20, 30, 20, 30}) + Shown("global tap") + Shown("global tap")},
        {"second press", Press(21, 30), ""},
        {"second release", Release(21, 30),
         Shown("tap", {2, 21, 30, 1, 0}) + Shown("global tap") + Shown("global tap") + Shown("double tap", {21})},
        {"third press", Press(21, 31), ""},
        {"third release: no second double tap", Release(21, 31),
         Shown("tap", {3, 21, 31, 0, 1}) + Shown("global tap") + Shown("global tap")},
        {"the time passes", Wait(200000), ""},
        {"a later tap starts again", Press(20, 30), ""},
        {"its release", Release(20, 30), Shown("tap", {1, 20, 30, 20, 30}) + Shown("global tap") + Shown("global tap")},
    });
}

TEST_F(Gestures, WithoutTapCountsADoubleTapPostsNoTapForItsFirstTouch)
{
    StartGame(GestureGame({kTap, kDoubleTap}, Call("gesture_tap_count", {Real(0)}) + "popz.v\n"));
    Open();
    Play({
        {"press", Press(20, 30), ""},
        {"release: the tap waits", Release(20, 30), ""},
        {"press again", Press(20, 30), ""},
        {"release", Release(20, 30), Shown("double tap", {20})},
        {"a single tap", Press(20, 30), ""},
        {"its release", Release(20, 30), ""},
        {"is a tap once the double-tap time passed", Wait(200000), Shown("tap", {1, 20, 30, 20, 30})},
        {"a tap far away", Press(300, 30), ""},
        {"outside the instances", Release(300, 30), ""},
        {"is heard by nobody", Wait(200000), ""},
    });
}

TEST_F(Gestures, DragsStartByTimeOrDistanceAndFastReleasesFlick)
{
    StartGame(GestureGame({kDragStart, kDragging, kDragEnd, kFlick}));
    Open();
    Play({
        // Held still past the drag time: a drag, no long press.
        {"press", Press(20, 30), ""},
        {"held still", Nothing(), ""},
        {"past the drag time", Wait(200000), Shown("drag start", {20, 30})},
        {"still", Nothing(), ""},
        {"moved", Move(25, 32), Shown("dragging", {25, 32, 5, 2})},
        {"still again: no dragging", Nothing(), ""},
        {"released slowly", [this] { clock.Advance(1000000); window.InjectTouchReleased(1, 25, 32); },
         Shown("drag end", {25, 0})},
        // A movement of 10 pixels (0.104 inch at 96 DPI) in one frame is a
        // drag at once; a release right after a movement flicks.
        {"press again", Press(20, 30), ""},
        {"moved 10 pixels", Move(30, 30), Shown("drag start", {20, 30})},
        {"moved on", Move(60, 30), Shown("dragging", {60, 30, 30, 0})},
        {"released at once", Release(60, 30), Shown("drag end", {60, 1}) + Shown("flick", {60})},
        // 9 pixels is not enough.
        {"a short move", Press(20, 30), ""},
        {"9 pixels", Move(29, 30), ""},
        {"released", Release(29, 30), ""},
    });
}

TEST_F(Gestures, DistancesTakeEachAxisByItsOwnDpi)
{
    StartGame(GestureGame({kDragStart}));
    Open();
    // The drag distance is 16 pixels along x and 12 along y.
    window.SetRawDpi(160.0f, 120.0f);
    Sync();
    Play({
        {"press", Press(20, 20), ""},
        {"14 pixels along x", Move(34, 20), ""},
        {"release", Release(34, 20), ""},
        {"the tap's time passes", Wait(200000), ""},
        {"press", Press(20, 20), ""},
        {"14 pixels along y", Move(20, 34), Shown("drag start", {20, 20})},
        {"release", Release(20, 34), ""},
    });
}

TEST_F(Gestures, GesturesNeedAHeaderOfMajorVersionTwo)
{
    StartGame(GestureGame({kTap}, "", "", {}, "", 1));
    Open();
    Play({
        {"press", Press(20, 30), ""},
        {"release", Release(20, 30), ""},
        {"later", Wait(200000), ""},
    });
}

TEST_F(Gestures, TheMouseDragsToo)
{
    StartGame(GestureGame({kDragStart, kDragging, kDragEnd}));
    Open();
    Play({
        {"press", [this] { window.InjectMousePressed(0, 20, 30); }, ""},
        {"moved", [this] { window.InjectMouseMoved(40, 30); }, Shown("drag start", {20, 30})},
        {"moved on", [this] { window.InjectMouseMoved(50, 35); }, Shown("dragging", {50, 35, 10, 5})},
        {"released", [this] { clock.Advance(1000000); window.InjectMouseReleased(0, 50, 35); },
         Shown("drag end", {50, 0})},
    });
}

TEST_F(Gestures, ASingleFingerMapHoldsItsTwentyKeysThroughTheView)
{
    // The room is seen through one view of half the window's scale, from
    // (100, 50): the window's (20, 30) is the room's (110, 65).
    const Handler all{0,
                      "tap",
                      {"gesture", "touch", "posX", "posY", "rawposX", "rawposY", "guiposX", "guiposY", "diffX", "diffY",
                       "rawdiffX", "rawdiffY", "guidiffX", "guidiffY", "rawstartposX", "rawstartposY", "guistartposX",
                       "guistartposY", "viewstartposX", "viewstartposY", "tapcount"}};
    std::string text = "header major 2\nheader size 640 480\nsprite s size 64 64\nobject o sprite 0\nevent 13 0 h0\n"
                       "room r0 speed 1000 size 640 480 views\nview 100 50 320 240 port 0 0 640 480\n"
                       "instance 0 100 50\nroomorder 0\n";
    std::string body = Say(all.name) + Show(Call("ds_map_size", {EventData()}));
    for (const std::string& key : all.keys) body += Show(Found(key));
    StartGame(text + Code("h0", body));
    Open();
    Play({
        {"press", Press(20, 30), ""},
        {"release", Release(20, 30),
         Shown("tap", {21, 1, 0, 109, 65, 20, 30, 20, 30, 10, 15, 20, 30, 20, 30, 20, 30, 20, 30, 109, 65, 1})},
    });
}

// A game that keeps its aspect ratio (header flag 16) in a panel of another
// shape: its application surface, resized to 320 x 240 by the game, is drawn
// letterboxed into the 800 x 480 panel. The GUI, of the surface's size by
// default, covers the surface's rectangle in the window: its left edge and
// scale as application_get_position gives them, (800 - 480 x 4 / 3) / 2 and
// 640 / 320. So the window's (100, 30) is the GUI's (10, 15), apart from
// the raw position.
TEST_F(Gestures, ALetterboxedGameMapsFingersIntoItsGui)
{
    const double panelW = 800, panelH = 480, surfaceW = 320, surfaceH = 240;
    const double shownW = panelH * surfaceW / surfaceH;  // the panel is the wider
    const double left = std::trunc((panelW - shownW) / 2), scale = shownW / surfaceW;
    const auto gui = [&](double x, double y) { return std::pair{(x - left) / scale, y / scale}; };
    const auto [guiX, guiY] = gui(100, 30);
    ASSERT_EQ(guiX, 10.0);
    const Handler tap{0, "tap", {"rawposX", "rawposY", "guiposX", "guiposY", "guistartposX", "guistartposY"}};
    std::string body = Say(tap.name);
    for (const std::string& key : tap.keys) body += Show(Found(key));
    body += Show(Call("window_get_width")) + Show(Call("surface_get_width", {"push.b.v self.application_surface\n"}));
    const std::string resize =
        Call("surface_resize", {"push.b.v self.application_surface\n", Int(320), Int(240)}) + "popz.v\n";
    StartGame("header major 2\nheader flags 16\nheader size 320 240\nsprite s size 64 64\nobject o sprite 0\n"
              "event 0 0 c\nevent 13 0 h0\nroom r0 speed 1000 size 320 240\ninstance 0 0 0\nroomorder 0\n" +
              Code("c", resize) + Code("h0", body));
    Open(static_cast<float>(panelW), static_cast<float>(panelH));
    Play({
        {"press", Press(100, 30), ""},
        {"release", Release(100, 30), Shown("tap", {100, 30, guiX, guiY, guiX, guiY, panelW, surfaceW})},
    });
}

TEST_F(Gestures, EventsReachTheInstancesUnderTheFingerThenEveryGlobalHandler)
{
    // Two instances of o under the finger; each tap makes an instance of o3,
    // which handles both forms but came too late for this dispatch; o2 at
    // (400, 400) only hears the global form. The watcher's step shows
    // event_data and whether the map the tap kept still exists.
    const std::string text =
        "header major 2\nheader size 640 480\nsprite s size 64 64\n"
        "object o sprite 0\nevent 13 0 o_tap\nevent 13 64 o_global\n"
        "object o2 sprite 0\nevent 13 64 o2_global\n"
        "object o3 sprite 0\nevent 13 0 o3_tap\nevent 13 64 o3_global\n"
        "object watch\nevent 0 0 w_create\nevent 3 0 w_step\n"
        "room r0 speed 1000 size 640 480\ninstance 0 0 0\ninstance 0 10 10\ninstance 1 400 400\n"
        "instance 3 600 0\nroomorder 0\n" +
        Code("o_tap", Say("tap") + EventData() + "pop.v.v global.m\n" +
                          Call("instance_create_depth", {Int(0), Int(0), Int(0), Int(2)}) + "popz.v\n") +
        Code("o_global", Say("global tap")) + Code("o2_global", Say("o2 global tap")) +
        Code("o3_tap", Say("late tap")) + Code("o3_global", Say("late global tap")) +
        Code("w_create", Int(-1) + "pop.v.v global.m\n") +
        Code("w_step", Show(EventData()) + Show(Call("ds_exists", {"push.g.v global.m\n", Int(1)})));
    StartGame(text);
    Open();
    Play({
        {"press", Press(20, 30), "-1\n0\n"},
        {"release", Release(20, 30),
         "tap\ntap\nglobal tap\nglobal tap\no2 global tap\n-1\n1\n"},
        {"the next frame frees the map", Nothing(), "-1\n0\n"},
    });
}

TEST_F(Gestures, NoEventRunsAfterAnEventChangedTheRoom)
{
    const std::string text =
        "header major 2\nheader size 640 480\nsprite s size 64 64\n"
        "object o sprite 0\nevent 13 0 o_tap\nevent 13 64 o_global\n"
        "room r0 speed 1000 size 640 480\ninstance 0 0 0\ninstance 0 10 10\n"
        "room r1 speed 1000 size 640 480\nroomorder 0 1\n" +
        Code("o_tap", Say("tap") + Call("room_goto_next") + "popz.v\n") + Code("o_global", Say("global tap"));
    StartGame(text);
    Open();
    Play({
        {"press", Press(20, 30), ""},
        {"release", Release(20, 30), "tap\nSwitchRoom to r1\n"},
    });
}

// Two-finger gestures: the global forms go to o2's one instance, so each
// event shows once. Fractions show with two decimals.
const Handler kPinchStart{70, "pinch start", {"touch1", "touch2", "rawmidpointX", "relativescale", "absolutescale"}};
const Handler kPinchIn{71, "pinch in", {"relativescale", "absolutescale"}};
const Handler kPinchOut{72, "pinch out", {"relativescale", "absolutescale"}};
const Handler kPinchEnd{73, "pinch end", {"relativescale", "absolutescale"}};

TEST_F(Gestures, FingersMovingApartPinchOutAndTogetherPinchIn)
{
    StartGame(GestureGame({}, "", "", {kPinchStart, kPinchIn, kPinchOut, kPinchEnd}));
    Open();
    auto both = [this](float x1, float x2) {
        return [=, this] {
            window.InjectTouchMoved(1, x1, 200);
            window.InjectTouchMoved(2, x2, 200);
        };
    };
    Play({
        {"two fingers down", [this] { window.InjectTouchPressed(1, 200, 200); window.InjectTouchPressed(2, 300, 200); },
         ""},
        {"moving apart starts a pinch", both(180, 320), ""},
        {"which starts at the next update", Nothing(), Shown("pinch start", {0, 1, 250, 1, 1})},
        {"further apart", both(170, 330), "pinch out\n1.14\n1.14\n"},
        {"still: nothing", Nothing(), ""},
        {"closer", both(190, 310), "pinch in\n0.75\n0.86\n"},
        {"one finger lifts", [this] { window.InjectTouchReleased(2, 310, 200); }, Shown("pinch end", {1, 1})},
    });
}

// The pinch map holds its 23 keys in order: both fingers' devices and
// positions (room, window, GUI), the midpoint, the two scales. A third
// finger moving straight at one of the pinching two starts no second pinch:
// a touch in a two-finger gesture with another is not paired again.
TEST_F(Gestures, APinchMapHoldsItsKeysAndItsFingersPairOnce)
{
    const Handler start{70,
                        "pinch start",
                        {kMapSize, "gesture", "touch1", "touch2", "posX1", "posY1", "rawposX1", "rawposY1", "guiposX1",
                         "guiposY1", "posX2", "posY2", "rawposX2", "rawposY2", "guiposX2", "guiposY2", "midpointX",
                         "midpointY", "rawmidpointX", "rawmidpointY", "guimidpointX", "guimidpointY", "relativescale",
                         "absolutescale"}};
    StartGame(GestureGame({}, "", "", {start}));
    Open();
    Play({
        {"three fingers down",
         [this] {
             window.InjectTouchPressed(1, 200, 200);
             window.InjectTouchPressed(2, 300, 200);
             window.InjectTouchPressed(3, 250, 400);
         },
         ""},
        // The third finger stands across the line of their movement.
        {"the first two move apart",
         [this] {
             window.InjectTouchMoved(1, 180, 200);
             window.InjectTouchMoved(2, 320, 200);
         },
         ""},
        {"a pinch of the first two", Nothing(),
         Shown("pinch start", {23, 5, 0, 1, 180, 200, 180, 200, 180, 200, 320, 200, 320, 200, 320, 200, 250, 200, 250, 200,
                               250, 200, 1, 1})},
        {"the third moves straight at the first", [this] { window.InjectTouchMoved(3, 230, 320); }, ""},
        {"and on", [this] { window.InjectTouchMoved(3, 210, 240); }, ""},
        {"no second pinch", Nothing(), ""},
    });
}

TEST_F(Gestures, OneFingerMovingTowardsTheOtherPinchesAndSidewaysDoesNot)
{
    StartGame(GestureGame({}, "", "", {kPinchStart}));
    Open();
    Play({
        {"two fingers down", [this] { window.InjectTouchPressed(1, 200, 200); window.InjectTouchPressed(2, 300, 200); },
         ""},
        {"the second moves sideways", [this] { window.InjectTouchMoved(2, 300, 230); }, ""},
        {"and on", [this] { window.InjectTouchMoved(2, 300, 260); }, ""},
        {"nothing started", Nothing(), ""},
        {"lift both", [this] { window.InjectTouchReleased(1, 200, 200); window.InjectTouchReleased(2, 300, 260); }, ""},
        {"a frame later", Wait(200000), ""},
        {"down again", [this] { window.InjectTouchPressed(1, 200, 200); window.InjectTouchPressed(2, 300, 200); },
         ""},
        // 25 degrees off the line between them, within the 45 allowed.
        {"the second moves towards the first", [this] { window.InjectTouchMoved(2, 277, 211); }, ""},
        {"a pinch", Nothing(), "pinch start\n0\n1\n238.50\n1\n1\n"},
    });
}

// Rotations: the values are shown with their sign and two decimals, so the
// test adds them up.
std::vector<double> Numbers(const std::string& text, const std::string& name)
{
    std::vector<double> out;
    for (size_t at = text.find(name + "\n"); at != std::string::npos; at = text.find(name + "\n", at + 1)) {
        const size_t line = at + name.size() + 1;
        out.push_back(std::atof(text.c_str() + line));
    }
    return out;
}

TEST_F(Gestures, TurningFingersRotateAcrossTheAnglesWrapBothWays)
{
    const Handler start{74, "rotate start", {"relativeangle", "absoluteangle", "rawpivotX", "rawpivotY"}};
    const Handler rotating{75, "rotating", {"relativeangle"}};
    const Handler end{76, "rotate end", {"absoluteangle"}};
    StartGame(GestureGame({}, "", "", {start, rotating, end}));
    Open();
    // The fingers stand 100 pixels apart around (250, 200), the line
    // between them at `degrees` from straight down, where the angle wraps.
    auto at = [this](double degrees, bool press) {
        const double r = degrees * 3.14159265358979 / 180.0;
        const float dx = static_cast<float>(50.0 * std::sin(r)), dy = static_cast<float>(50.0 * std::cos(r));
        if (press) {
            window.InjectTouchPressed(1, 250 - dx, 200 - dy);
            window.InjectTouchPressed(2, 250 + dx, 200 + dy);
        } else {
            window.InjectTouchMoved(1, 250 - dx, 200 - dy);
            window.InjectTouchMoved(2, 250 + dx, 200 + dy);
        }
        Sync();
        clock.Advance(20000);
    };
    at(-12, true);
    std::string all = Frame();
    // Back and forth within the rotate time: no rotation. Each swing turns
    // 8 degrees, more than the rotate angle, so after the first and the
    // third only the time rule holds a rotation back: the fingers have not
    // been followed for the rotate time (0.16 s); the swings end 80 ms after
    // they came down.
    for (const double d : {-4.0, -12.0, -4.0, -12.0}) {
        at(d, false);
        all += Frame();
    }
    EXPECT_EQ(all.find("rotate start"), std::string::npos) << all;
    // Across the wrap one way and back the other, 2 degrees a frame.
    for (double d = -12.0; d <= 12.0; d += 2.0) {
        at(d, false);
        all += Frame();
    }
    for (double d = 10.0; d >= -12.0; d -= 2.0) {
        at(d, false);
        all += Frame();
    }
    window.InjectTouchReleased(2, 250, 250);
    all += Frame();
    ASSERT_NE(all.find("rotate start"), std::string::npos) << all;
    ASSERT_NE(all.find("rotate end"), std::string::npos) << all;
    const std::vector<double> steps = Numbers(all, "rotating");
    ASSERT_FALSE(steps.empty()) << all;
    double sum = 0.0;
    for (const double step : steps) {
        EXPECT_LT(std::fabs(step), 5.0) << all;
        sum += step;
    }
    const std::vector<double> total = Numbers(all, "rotate end");
    ASSERT_EQ(total.size(), 1u) << all;
    EXPECT_NEAR(total[0], sum, 0.05) << all;
}

} // namespace

} // namespace gestures_test
