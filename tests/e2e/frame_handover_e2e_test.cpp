// Frames read back by a game through Orvane while each frame travels from
// the application surface to the window and the back buffer: the second
// frame is blue and every other red, with or without a green square drawn
// on the window after the room, with or without the application surface.
// The screen saved in the next step shows that frame as the window got it
// (with the square drawn after the room), a copy of the
// application surface and the pixels read from it the blue room; the
// screen saved in the next Draw event shows the new frame's red drawn into
// the target, and the snapshot at the end the last frame as shown.

#include "e2e_support.h"
#include "game_code.h"
#include "snapshot_pixels.h"

namespace frame_handover_e2e_test {

namespace {

using namespace e2e;
using namespace e2e::code;

constexpr uint32_t kRed = 0xFF0000, kBlue = 0x0000FF, kGreen = 0x00FF00;  // as the pictures hold them

// The body runs when the instance's step count is n.
std::string When(int n, const std::string& label, const std::string& body)
{
    return "push.v self.n\npush.i.e " + std::to_string(n) + "\nset.i.v eq\nbf " + label + "\n" + body + label + ":\n";
}

struct Case {
    const char* name;
    bool squareAfterRoom;  // a Draw GUI event draws a green square at (10, 10)-(19, 19)
    bool appSurface;
};

std::string Description(const Case& c)
{
    const std::string app = "push.b.v self.application_surface\n", s = Var("s");
    std::string text = "object o\nevent 0 0 c\nevent 3 0 st\nevent 8 0 d\n";
    if (c.squareAfterRoom) text += "event 8 64 g\n";
    text += "room r0 speed 1000 size 64 48 nocolour\ninstance 0 0 0\nroomorder 0\nheader size 64 48\n";
    text += Code("c", "push.i.e 0\npop.v.i self.n\n" + Set("s", Fn("surface_create", {Number(64), Number(48)})) +
                          (c.appSurface ? "" : Do(Fn("application_surface_enable", {Number(0)}))));
    std::string third = Do(Fn("screen_save", {Text("screen.png")}));
    if (c.appSurface)
        third += Do(Fn("surface_copy", {s, Number(0), Number(0), app})) +
                 Show(Fn("surface_getpixel", {s, Number(15), Number(15)})) +
                 Show(Fn("surface_getpixel", {app, Number(40), Number(30)}));
    text += Code("st", "push.v self.n\npush.i.e 1\nadd.i.v\npop.v.v self.n\n" + When(3, "a", third) +
                           When(6, "b", Do(Fn("action_snapshot", {Text("shot.png")})) + Call("game_end")));
    text += Code("d", Do(Fn("draw_set_alpha", {Number(1)})) + Do(Fn("draw_clear", {Number(0x0000FF)})) +
                          When(2, "a", Do(Fn("draw_clear", {Number(0xFF0000)}))) +
                          When(3, "b", Do(Fn("screen_save", {Text("during.png")}))));
    if (c.squareAfterRoom)
        text += Code("g", Do(Fn("draw_set_colour", {Number(0x00FF00)})) +
                              Do(Fn("draw_rectangle", {Number(10), Number(10), Number(19), Number(19), Number(0)})));
    return text;
}

using FrameHandover = Orvane;

TEST_F(FrameHandover, EveryReadShowsTheFrameItBelongsTo)
{
    const Case cases[] = {
        {"the room alone", false, true},
        {"a square over the room", true, true},
        {"no application surface", true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(root / "data");
        fs::create_directories(root / "data");
        const RunResult r = Play(Description(c));
        ASSERT_EQ(r.exitCode, 0) << r.console;
        EXPECT_EQ(r.console.find("ERROR"), std::string::npos) << r.console;
        const uint32_t square = c.squareAfterRoom ? kGreen : kBlue;
        const SnapshotPixels screen = SnapshotPixels::Find(root / "data", "screen.png");
        ASSERT_EQ(screen.rgb.size(), 64u * 48u) << r.console;
        EXPECT_EQ(screen.At(15, 15), square);
        EXPECT_EQ(screen.At(40, 30), kBlue);
        EXPECT_EQ(screen.At(0, 47), kBlue);
        if (c.appSurface) {
            EXPECT_NE(r.console.find("16711680\n16711680\n"), std::string::npos) << r.console;
        }
        const SnapshotPixels during = SnapshotPixels::Find(root / "data", "during.png");
        ASSERT_EQ(during.rgb.size(), 64u * 48u) << r.console;
        EXPECT_EQ(during.At(40, 30), kRed);
        EXPECT_EQ(during.At(15, 15), kRed);
        const SnapshotPixels shot = SnapshotPixels::Find(root / "data", "shot.png");
        ASSERT_EQ(shot.rgb.size(), 64u * 48u) << r.console;
        EXPECT_EQ(shot.At(15, 15), c.squareAfterRoom ? kGreen : kRed);
        EXPECT_EQ(shot.At(40, 30), kRed);
    }
}

// Two surfaces a game holds by id, drawn into in turn with the frame's own
// targets between: each is set as the target again several times in one
// Draw event (cleared, copied from one into the other, cleared again, a
// square drawn), and each keeps what was drawn into it.
TEST_F(FrameHandover, SurfacesDrawnInTurnKeepWhatWasDrawnIntoEach)
{
    const std::string a = Var("a"), b = Var("b");
    auto drawInto = [](const std::string& surface, const std::string& body) {
        return Do(Fn("surface_set_target", {surface})) + body + Do(Fn("surface_reset_target"));
    };
    std::string text = "object o\nevent 0 0 c\nevent 8 0 d\n";
    text += "room r0 speed 1000 size 64 48 nocolour\ninstance 0 0 0\nroomorder 0\nheader size 64 48\n";
    text += Code("c", Set("a", Fn("surface_create", {Number(64), Number(48)})) +
                          Set("b", Fn("surface_create", {Number(64), Number(48)})));
    const std::string square =
        Do(Fn("draw_set_colour", {Number(0xFFFFFF)})) +
        Do(Fn("draw_rectangle", {Number(10), Number(10), Number(19), Number(19), Number(0)}));
    text += Code("d", drawInto(b, Do(Fn("draw_clear", {Number(0x00FF00)}))) +
                          drawInto(a, Do(Fn("draw_clear", {Number(0x0000FF)}))) +
                          Do(Fn("surface_copy", {b, Number(0), Number(0), a})) +
                          drawInto(a, Do(Fn("draw_clear", {Number(0xFF0000)}))) + drawInto(b, square) +
                          Show(Fn("surface_getpixel", {b, Number(15), Number(15)})) +
                          Show(Fn("surface_getpixel", {b, Number(40), Number(30)})) +
                          Show(Fn("surface_getpixel", {a, Number(15), Number(15)})) +
                          Show(Fn("surface_getpixel", {a, Number(40), Number(30)})) + Call("game_end"));
    const RunResult r = Play(text);
    ASSERT_EQ(r.exitCode, 0) << r.console;
    EXPECT_EQ(r.console.find("ERROR"), std::string::npos) << r.console;
    // Colours as the game writes them (blue in the high byte): the white
    // square over the copied red in the second, the first all blue.
    EXPECT_NE(r.console.find("16777215\n255\n16711680\n16711680\n"), std::string::npos) << r.console;
}

} // namespace

} // namespace frame_handover_e2e_test
