// Shapes and surfaces as a game draws them through Orvane: its Draw event
// clears the screen with draw_clear, draws a rectangle in the draw colour, a
// circle at half alpha, a health bar and a scripted triangle; another game
// draws into a surface, reads its pixels back, saves it and draws it on the
// screen. The next frame saves the presented screen, whose pixels are
// checked.

#include <cstdlib>

#include "e2e_support.h"
#include "snapshot_pixels.h"

namespace shapes_e2e_test {

namespace {

using namespace e2e;

std::string Int(int n) { return "push.i " + std::to_string(n) + "\nconv.i.v\n"; }
std::string Real(double d) { return "push.d " + std::to_string(d) + "\nconv.d.v\n"; }
// A call whose arguments are pushes in the call's order; the result dropped.
std::string Apply(const std::string& name, const std::vector<std::string>& args = {})
{
    std::string text;
    for (auto it = args.rbegin(); it != args.rend(); ++it) text += *it;
    return text + "call.i " + name + ", " + std::to_string(args.size()) + "\n";
}
std::string Do(const std::string& name, const std::vector<std::string>& args = {}) { return Apply(name, args) + "popz.v\n"; }
std::string Show(const std::string& name, const std::vector<std::string>& args)
{
    return Apply(name, args) + "call.i show_debug_message, 1\npopz.v\n";
}

using Shapes = Orvane;

TEST_F(Shapes, ShapesDrawnByAGameShowInThePresentedFrame)
{
    const std::string step =
        Do("draw_set_alpha", {Real(1)}) + Do("draw_clear", {Int(0x800000)}) +  // navy (blue 128)
        Do("draw_set_colour", {Int(0x0000FF)}) +
        Do("draw_rectangle", {Real(10), Real(10), Real(29), Real(29), Int(0)}) +
        Do("draw_healthbar", {Real(10), Real(40), Real(109), Real(49), Real(75), Int(0), Int(0x0000FF),
                              Int(0x00FF00), Int(0), Int(0), Int(0)}) +
        Do("draw_primitive_begin", {Int(4)}) +
        Do("draw_vertex_colour", {Real(120), Real(10), Int(0xFFFFFF), Real(1)}) +
        Do("draw_vertex_colour", {Real(150), Real(10), Int(0xFFFFFF), Real(1)}) +
        Do("draw_vertex_colour", {Real(120), Real(40), Int(0xFFFFFF), Real(1)}) + Do("draw_primitive_end") +
        Do("draw_set_colour", {Int(0xFFFFFF)}) + Do("draw_set_alpha", {Real(0.5)}) +
        Do("draw_circle", {Real(60), Real(20), Real(8), Int(0)});
    gamedata::GameDataBuilder b;
    AddStepDrawnSnapshotGame(b, step, 160, 60);
    const RunResult r = Run({"-game", WriteGame("game", b)});
    ASSERT_EQ(r.exitCode, 0) << r.console;
    const SnapshotPixels shot = SnapshotPixels::Find(root / "data", "shot.png");
    ASSERT_EQ(shot.rgb.size(), 160u * 60u) << r.console;
    auto near = [](uint32_t a, uint32_t b) {
        for (int s = 0; s < 24; s += 8)
            if (std::abs(int((a >> s) & 0xFF) - int((b >> s) & 0xFF)) > 2) return false;
        return true;
    };
    struct Point {
        uint32_t x, y, rgb;
    };
    for (const Point& p : {
             Point{3, 3, 0x000080},     // the clear
             Point{20, 20, 0xFF0000},   // the rectangle (red)
             Point{20, 45, 0x40C000},   // the bar at 75: red 64, green 192
             Point{100, 45, 0x000080},  // beyond 75 percent: no bar, no back
             Point{125, 15, 0xFFFFFF},  // the triangle
             Point{145, 35, 0x000080},  // outside it
             Point{61, 21, 0x7F7FBF},   // white at half alpha over navy
         })
        EXPECT_TRUE(near(shot.At(p.x, p.y), p.rgb)) << p.x << "," << p.y << ": " << std::hex << shot.At(p.x, p.y);
}

// A surface drawn into, read back, saved and drawn scaled on the screen: an
// opaque red pixel reads 0xFF0000FF (4278190335) with its alpha and 255
// without, an untouched one 0 (cleared to transparent black).
TEST_F(Shapes, AGameDrawsIntoASurfaceReadsItBackSavesItAndShowsIt)
{
    const std::string s = "push.v self.s\n";
    const std::string draw =
        Apply("surface_create", {Int(40), Int(30)}) + "pop.v.v self.s\n" + Do("surface_set_target", {s}) +
        Do("draw_clear_alpha", {Int(0), Real(0)}) + Do("draw_set_alpha", {Real(1)}) +
        Do("draw_set_colour", {Int(0x0000FF)}) + Do("draw_rectangle", {Real(0), Real(0), Real(9), Real(9), Int(0)}) +
        Do("surface_reset_target") + Show("surface_getpixel_ext", {s, Int(5), Int(5)}) +
        Show("surface_getpixel", {s, Int(5), Int(5)}) + Show("surface_getpixel_ext", {s, Int(35), Int(25)}) +
        Do("surface_save", {s, "push.s \"surf.png\"\nconv.s.v\n"}) + Do("draw_clear", {Int(0x800000)}) +
        Do("draw_surface_ext", {s, Real(50), Real(40), Real(2), Real(2), Real(0), Int(0xFFFFFF), Real(1)}) +
        Do("surface_free", {s});
    gamedata::GameDataBuilder b;
    AddStepDrawnSnapshotGame(b, draw, 160, 120);
    const RunResult r = Run({"-game", WriteGame("game", b)});
    ASSERT_EQ(r.exitCode, 0) << r.console;
    EXPECT_NE(r.console.find("4278190335\n255\n0\n"), std::string::npos) << r.console;
    EXPECT_EQ(r.console.find("ERROR"), std::string::npos) << r.console;

    const SnapshotPixels saved = SnapshotPixels::Find(root / "data", "surf.png");
    ASSERT_EQ(saved.width, 40u) << r.console;
    EXPECT_EQ(saved.At(5, 5), 0xFF0000u);
    const SnapshotPixels shot = SnapshotPixels::Find(root / "data", "shot.png");
    ASSERT_EQ(shot.rgb.size(), 160u * 120u) << r.console;
    EXPECT_EQ(shot.At(55, 45), 0xFF0000u);  // the surface's red, twice as large
    EXPECT_EQ(shot.At(69, 59), 0xFF0000u);
    EXPECT_EQ(shot.At(45, 45), 0x000080u);  // the clear around it
}

} // namespace

} // namespace shapes_e2e_test
