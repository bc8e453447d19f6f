// Motion planning as a player sees it through Orvane: a game makes a grid of
// 8 x 6 cells of 10 pixels with a wall down column 3, finds its way from the
// top left cell to the top right one, and draws the grid (red forbidden
// cells, green free ones) and the path over it in white; the saved screen
// shows them.

#include <string>
#include <vector>

#include "e2e_support.h"
#include "snapshot_pixels.h"

namespace motion_planning_e2e_test {

namespace {

using namespace e2e;

std::string Int(int n) { return "push.i " + std::to_string(n) + "\nconv.i.v\n"; }
std::string Str(const std::string& s) { return "push.s \"" + s + "\"\nconv.s.v\n"; }
std::string Var(const std::string& name) { return "push.v self." + name + "\n"; }
std::string Value(const std::string& name, const std::vector<std::string>& args)
{
    std::string text;
    for (auto it = args.rbegin(); it != args.rend(); ++it) text += *it;
    return text + "call.i " + name + ", " + std::to_string(args.size()) + "\n";
}
std::string Do(const std::string& name, const std::vector<std::string>& args = {})
{
    return Value(name, args) + "popz.v\n";
}

constexpr uint32_t kRed = 0xFF0000, kGreen = 0x008000, kWhite = 0xFFFFFF;

using MotionPlanning = Orvane;

TEST_F(MotionPlanning, AGridAndItsPathAreDrawn)
{
    const std::string create =
        Value("mp_grid_create", {Int(0), Int(0), Int(8), Int(6), Int(10), Int(10)}) + "pop.v.v self.g\n" +
        Do("mp_grid_add_rectangle", {Var("g"), Int(30), Int(0), Int(39), Int(39)}) + Value("path_add", {}) +
        "pop.v.v self.p\n" +
        Value("mp_grid_path", {Var("g"), Var("p"), Int(5), Int(5), Int(75), Int(5), Int(0)}) +
        "call.i show_debug_message, 1\npopz.v\n" + Value("path_get_number", {Var("p")}) +
        "call.i show_debug_message, 1\npopz.v\n";
    const std::string draw = Do("mp_grid_draw", {Var("g")}) + Do("draw_set_colour", {Int(0xFFFFFF)}) +
                             Do("draw_path", {Var("p"), Int(0), Int(0), Int(1)}) +
                             Do("screen_save", {Str("screen.png")});
    gamedata::GameDataBuilder b;
    b.Header().major = 2;
    AddStepDrawnSnapshotGame(b, draw, 80, 60, create);
    const RunResult r = Run({"-game", WriteGame("game", b)});
    ASSERT_EQ(r.exitCode, 0) << r.console;
    EXPECT_EQ(r.console.find("ERROR"), std::string::npos) << r.console;
    // Found: down column 0, along row 4 under the wall, up column 4, along
    // row 0: the start, 14 cell centres and the goal.
    EXPECT_NE(r.console.find("1\n16\n"), std::string::npos) << r.console;

    const SnapshotPixels shot = SnapshotPixels::Find(root / "data", "screen.png");
    ASSERT_EQ(shot.rgb.size(), 80u * 60u) << r.console;
    EXPECT_EQ(shot.At(35, 15), kRed) << "a wall cell";
    EXPECT_EQ(shot.At(35, 35), kRed) << "the wall's last cell";
    EXPECT_EQ(shot.At(15, 15), kGreen) << "a free cell off the path";
    EXPECT_EQ(shot.At(65, 35), kGreen);
    EXPECT_EQ(shot.At(35, 52), kGreen) << "under the wall, off the line";
    // A vertical line on x = 5 or a horizontal one on y = 45 covers the
    // pixels on one side of it or the other.
    const auto white = [&](uint32_t x1, uint32_t y1, uint32_t x2, uint32_t y2) {
        return shot.At(x1, y1) == kWhite || shot.At(x2, y2) == kWhite;
    };
    EXPECT_TRUE(white(4, 6, 5, 6)) << "the line leaves its start downwards";
    EXPECT_TRUE(white(4, 25, 5, 25)) << "down column 0";
    EXPECT_TRUE(white(25, 44, 25, 45)) << "along row 4 under the wall";
    EXPECT_TRUE(white(44, 25, 45, 25)) << "up column 4";
    EXPECT_TRUE(white(60, 4, 60, 5)) << "along row 0 to the goal";
    EXPECT_FALSE(white(24, 25, 25, 25)) << "not through the cells it went round";
}

} // namespace

} // namespace motion_planning_e2e_test
