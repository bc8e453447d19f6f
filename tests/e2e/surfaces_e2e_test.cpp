// Surfaces as a game's Draw event uses them through Orvane: several surfaces
// drawn into one after another in one frame (a sprite, another surface,
// primitives), each read back with surface_getpixel_ext (0xAABBGGRR, printed
// on the debug console) in the frame it was drawn; surfaces made in the
// Create event before the room is first drawn; surfaces whose texture the
// device refuses.

#include <cstdlib>
#include <sstream>

#include "e2e_support.h"
#include "snapshot_pixels.h"
#include "tests/gpu/two_sprites_game.h"

namespace surfaces_e2e_test {

namespace {

using namespace e2e;

std::string Int(int64_t n) { return "push.i " + std::to_string(n) + "\nconv.i.v\n"; }
std::string Real(double d) { return "push.d " + std::to_string(d) + "\nconv.d.v\n"; }
std::string Var(const std::string& name) { return "push.v self." + name + "\n"; }
std::string Apply(const std::string& name, const std::vector<std::string>& args = {})
{
    std::string text;
    for (auto it = args.rbegin(); it != args.rend(); ++it) text += *it;
    return text + "call.i " + name + ", " + std::to_string(args.size()) + "\n";
}
std::string Do(const std::string& name, const std::vector<std::string>& args = {})
{
    return Apply(name, args) + "popz.v\n";
}
std::string Show(const std::string& name, const std::vector<std::string>& args = {})
{
    return Apply(name, args) + "call.i show_debug_message, 1\npopz.v\n";
}
// name = surface_create(w, h)
std::string Make(const std::string& name, int w, int h)
{
    return Apply("surface_create", {Int(w), Int(h)}) + "pop.v.v self." + name + "\n";
}
// Draws `draw` into the surface, which starts see-through black.
std::string Into(const std::string& surface, const std::string& draw)
{
    return Do("surface_set_target", {Var(surface)}) + Do("draw_clear_alpha", {Int(0), Real(0)}) + draw +
           Do("surface_reset_target");
}

constexpr const char* kRed = "4278190335";    // 0xFF0000FF
constexpr const char* kGreen = "4278255360";  // 0xFF00FF00
constexpr const char* kMarkedBlue = "4294901761";  // 0xFFFF0001
constexpr const char* kWhite = "4294967295";  // 0xFFFFFFFF

using Surfaces = Orvane;

// Each surface holds what was drawn into it when it is read in the same
// frame. The first use of a surface as a target makes its texture; what the
// frame sampled before (nothing, a sprite's page, another surface) must still
// be what it samples after, whatever the device did to make that texture.
TEST_F(Surfaces, EachSurfaceOfAFrameHoldsWhatWasDrawnIntoIt)
{
    struct Check {
        const char* what;
        std::string read;  // prints one pixel
        const char* expected;
    };
    const std::vector<Check> checks = {
        {"a lime primitive of draw_vertex", Show("surface_getpixel_ext", {Var("p"), Int(2), Int(2)}), kGreen},
        // A 3D vertex's own colour carries its mark in the lowest bit.
        {"a blue primitive of d3d_vertex_colour", Show("surface_getpixel_ext", {Var("p"), Int(13), Int(13)}),
         kMarkedBlue},
        {"frame 0 of the sprite in the first surface", Show("surface_getpixel_ext", {Var("s"), Int(4), Int(4)}), kRed},
        {"frame 1 of the sprite in the second surface", Show("surface_getpixel_ext", {Var("s8"), Int(4), Int(4)}),
         kGreen},
        {"frame 1's white mark", Show("surface_getpixel_ext", {Var("s8"), Int(1), Int(1)}), kWhite},
        {"a surface drawn into another in its frame: its rectangle",
         Show("surface_getpixel_ext", {Var("d"), Int(8), Int(8)}), kGreen},
        {"... and its clear", Show("surface_getpixel_ext", {Var("d"), Int(1), Int(1)}), kRed},
    };
    const std::string draw =
        Make("s", 32, 32) + Make("s8", 8, 8) + Make("src", 16, 16) + Make("d", 16, 16) + Make("p", 16, 16) +
        Do("draw_set_alpha", {Real(1)}) +
        // First in the frame, while nothing textured was drawn: two triangles
        // of primitives, the upper left one in the draw colour, the lower
        // right one in its vertices' own colour.
        Into("p", Do("draw_set_colour", {Int(0x00FF00)}) + Do("draw_primitive_begin", {Int(4)}) +
                      Do("draw_vertex", {Real(0), Real(0)}) + Do("draw_vertex", {Real(16), Real(0)}) +
                      Do("draw_vertex", {Real(0), Real(16)}) + Do("draw_primitive_end") +
                      Do("d3d_primitive_begin", {Int(4)}) +
                      Do("d3d_vertex_colour", {Real(16), Real(0), Real(0), Int(0xFF0000), Real(1)}) +
                      Do("d3d_vertex_colour", {Real(16), Real(16), Real(0), Int(0xFF0000), Real(1)}) +
                      Do("d3d_vertex_colour", {Real(0), Real(16), Real(0), Int(0xFF0000), Real(1)}) +
                      Do("d3d_primitive_end")) +
        Do("draw_set_colour", {Int(0xFFFFFF)}) +
        // A sprite's frames into two surfaces one after the other.
        Into("s", Do("draw_sprite", {Int(0), Int(0), Real(0), Real(0)})) +
        Into("s8", Do("draw_sprite", {Int(0), Int(1), Real(0), Real(0)})) +
        // A surface cleared red with a green rectangle, drawn on the screen,
        // then into another surface.
        Into("src", Do("draw_clear_alpha", {Int(0x0000FF), Real(1)}) + Do("draw_set_colour", {Int(0x00FF00)}) +
                        Do("draw_rectangle", {Real(4), Real(4), Real(11), Real(11), Int(0)})) +
        Do("draw_set_colour", {Int(0xFFFFFF)}) + Do("draw_surface", {Var("src"), Real(40), Real(40)}) +
        Into("d", Do("draw_surface", {Var("src"), Real(0), Real(0)})) +
        Do("draw_set_colour", {Int(0xFFFFFF)}) + [&] {
            std::string reads = e2e::Say("pixels");
            for (const Check& c : checks) reads += c.read;
            return reads;
        }() + Do("surface_free", {Var("s")}) + Do("surface_free", {Var("s8")}) + Do("surface_free", {Var("src")}) +
        Do("surface_free", {Var("d")}) + Do("surface_free", {Var("p")});
    // A legacy game (major version 1), which has the d3d_ builtins.
    gamedata::GameDataBuilder b = two_sprites::TwoSprites();
    b.Header().major = 1;
    AddStepDrawnSnapshotGame(b, draw, 64, 64);
    const RunResult r = Run({"-game", WriteGame("game", b)});
    ASSERT_EQ(r.exitCode, 0) << r.console;
    EXPECT_EQ(r.console.find("ERROR"), std::string::npos) << r.console;
    // The first frame's reads.
    std::istringstream lines(From(r.console, "pixels\n").substr(7));
    for (const Check& c : checks) {
        std::string line;
        std::getline(lines, line);
        EXPECT_EQ(line, c.expected) << c.what;
    }
}

// A surface made, targeted and reset in the Create event, before the room is
// first drawn, leaves the device able to make the application surface and
// the next surfaces: the room's frames show what the game draws.
TEST_F(Surfaces, ASurfaceTargetedInCreateLeavesTheFramesDrawn)
{
    const std::string create = Make("s", 8, 8) + Do("surface_set_target", {Var("s")}) +
                               Do("surface_reset_target") + Make("t", 4, 4) +
                               Into("t", Do("draw_clear_alpha", {Int(0x00FF00), Real(1)}));
    const std::string draw = Do("draw_set_colour", {Int(0x0000FF)}) +
                             Do("draw_rectangle", {Real(8), Real(8), Real(23), Real(23), Int(0)}) +
                             Show("surface_getpixel_ext", {Var("t"), Int(1), Int(1)});
    gamedata::GameDataBuilder b;
    AddStepDrawnSnapshotGame(b, draw, 64, 48, create);
    const RunResult r = Run({"-game", WriteGame("game", b)});
    ASSERT_EQ(r.exitCode, 0) << r.console;
    EXPECT_EQ(r.console.find("Win32 function failed"), std::string::npos) << r.console;
    EXPECT_NE(r.console.find(std::string(kGreen) + "\n"), std::string::npos) << r.console;
    const SnapshotPixels shot = SnapshotPixels::Find(root / "data", "shot.png");
    ASSERT_EQ(shot.rgb.size(), 64u * 48u) << r.console;
    EXPECT_EQ(shot.At(15, 15), 0xFF0000u);
    EXPECT_EQ(shot.At(40, 30), 0x000000u);
}

// A surface whose texture the device cannot make (larger than any texture
// it makes, or of a negative size) cannot be a target: surface_set_target
// gives 0, and the frame's drawing goes on into the application surface.
TEST_F(Surfaces, ASurfaceWhoseTextureTheDeviceRefusedIsNoTarget)
{
    const std::string create = Make("big", 65536, 65536) + Make("negative", -5, -5);
    const std::string draw = e2e::Say("targets") + Show("surface_set_target", {Var("big")}) +
                             Show("surface_set_target", {Var("negative")}) + Do("draw_set_colour", {Int(0x0000FF)}) +
                             Do("draw_rectangle", {Real(8), Real(8), Real(23), Real(23), Int(0)});
    gamedata::GameDataBuilder b;
    AddStepDrawnSnapshotGame(b, draw, 64, 48, create);
    const RunResult r = Run({"-game", WriteGame("game", b)});
    ASSERT_EQ(r.exitCode, 0) << r.console;
    // The first frame's two results (the device's refusal, reported as the
    // texture is first asked for, comes between them on the console).
    std::istringstream lines(From(r.console, "targets\n"));
    std::vector<std::string> results;
    for (std::string line; results.size() < 2 && std::getline(lines, line);)
        if (line == "0" || line == "1") results.push_back(line);
    EXPECT_EQ(results, (std::vector<std::string>{"0", "0"})) << r.console;
    EXPECT_EQ(r.console.find("Unbalanced surface stack"), std::string::npos) << r.console;
    // The refusal is reported once, as a whole line.
    EXPECT_EQ(Count(r.console, "Win32 function failed"), 2u) << r.console;  // the colour and the depth texture
    EXPECT_EQ(Count(r.console, "in file d3d_textures.cpp\n"), 2u) << r.console;
    const SnapshotPixels shot = SnapshotPixels::Find(root / "data", "shot.png");
    ASSERT_EQ(shot.rgb.size(), 64u * 48u) << r.console;
    EXPECT_EQ(shot.At(15, 15), 0xFF0000u);
}

} // namespace

} // namespace surfaces_e2e_test
