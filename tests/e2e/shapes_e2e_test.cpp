// Shapes as a game draws them through Orvane: the step clears the screen with
// draw_clear, draws a rectangle in the draw colour, a circle at half alpha,
// a health bar and a scripted triangle of three vertex colours; the next
// frame saves the presented screen, whose pixels are checked.

#include <cstdlib>

#include "e2e_support.h"
#include "snapshot_pixels.h"

namespace {

using namespace e2e;

std::string Int(int n) { return "push.i " + std::to_string(n) + "\nconv.i.v\n"; }
std::string Real(double d) { return "push.d " + std::to_string(d) + "\nconv.d.v\n"; }
// A call whose arguments are pushes in the call's order; the result dropped.
std::string Do(const std::string& name, const std::vector<std::string>& args = {})
{
    std::string text;
    for (auto it = args.rbegin(); it != args.rend(); ++it) text += *it;
    return text + "call.i " + name + ", " + std::to_string(args.size()) + "\npopz.v\n";
}

using Shapes = Orvane;

TEST_F(Shapes, ShapesDrawnInAStepShowInThePresentedFrame)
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

} // namespace
