// Rooms with physics worlds end to end: bodies fall under the room's
// gravity, land on the ground and turn the contact into a Collision event
// that reads the contact, or pass through what they have no event with;
// shape data the world cannot take ends the game with its report, a shape
// reaching too far is not made; phy_* writes without a body end the game.

#include <array>

#include "e2e_support.h"
#include "snapshot_pixels.h"

namespace physics_e2e_test {

namespace {

using namespace e2e;

// A built-in instance variable of self, or of other, shown. The builder
// writes a name as the built-in once some code reads it through push.b:
// kNames, which no event runs, does so for the names used here.
std::string Show(const std::string& variable, const char* scope = "self")
{
    return std::string("push.v ") + scope + "." + variable + "\ncall.i show_debug_message, 1\npopz.v\n";
}
const std::string kNames = Code("builtin_names", "push.b.v self.id\npopz.v\npush.b.v self.y\npopz.v\n"
                                                 "push.b.v self.phy_collision_points\npopz.v\n"
                                                 "push.b.v self.phy_rotation\npopz.v\n");

// A 16 x 16 sprite, a ball of radius 8 pixels 1.2 m above a ground 200 x 16
// pixels (0.1 m per pixel, gravity 100 m/s2 down, so that it lands within
// 200 frames), in an old-format room of speed 1000, whose world steps 1 ms a
// frame.
std::string Landing(const std::string& ballEvents, const std::string& groundEvents, const std::string& codes)
{
    return "header major 1\nsprite s size 16 16\n"
           "object ball sprite 0 physics shape 0 density 1 restitution 0 friction 0.2 damping 0 0\n"
           "shapepoint 0 0\nshapepoint 8 0\n" +
           ballEvents +
           "object ground sprite 0 physics shape 1 density 0 restitution 0 friction 0.2 damping 0 0\n"
           "shapepoint -100 -8\nshapepoint 100 -8\nshapepoint 100 8\nshapepoint -100 8\n" +
           groundEvents + "object timer\nevent 0 0 arm\nevent 2 0 late\n" +
           "room r0 speed 1000 physics 0 100 0.1\ninstance 1 100 208\ninstance 0 100 180\ninstance 2 0 0\n"
           "roomorder 0\n" +
           Code("arm", Call("action_set_alarm", {3000, 0})) + Code("late", Say("never landed") + Call("game_end")) +
           codes + kNames;
}

TEST_F(Orvane, BallLandsAndTheContactBecomesCollisionEvents)
{
    const RunResult r = Play(Landing("event 4 1 landed\n", "",
                                     Code("landed", Say("landed") + Show("id", "other") + Show("phy_collision_points") +
                                                        Call("game_end"))));
    EXPECT_EQ(r.exitCode, 0) << r.console;
    EXPECT_NE(r.console.find("landed\n100001\n1\n"), std::string::npos) << r.console;
    EXPECT_EQ(r.console.find("never landed"), std::string::npos) << r.console;
}

// Without a Collision event between them the ball falls through the
// ground; the alarm ends the game.
TEST_F(Orvane, BallFallsThroughAGroundItHasNoEventWith)
{
    const RunResult r = Play(Landing("event 3 0 watch\n", "",
                                     Code("watch", "push.v self.y\npush.d 230\nset.d.v gt\nbf on\n" +
                                                       Say("fell through") + Call("game_end") + "on:\n")));
    EXPECT_EQ(r.exitCode, 0) << r.console;
    EXPECT_NE(r.console.find("fell through\n"), std::string::npos) << r.console;
}

struct FatalCase {
    const char* name;
    std::string game;
    const char* message;
};

// Reports the world cannot go on from end the game: fatal errors end the
// process with exit code 1.
TEST_F(Orvane, ShapeDataAndWritesTheWorldCannotTakeEndTheGame)
{
    const std::string room = "room r0 speed 1000 physics 0 10 0.1\ninstance 0 100 100\nroomorder 0\n";
    const FatalCase cases[] = {
        {"anticlockwise polygon",
         "header major 1\nsprite s size 16 16\nobject o sprite 0 physics shape 2 density 1\n"
         "shapepoint 0 0\nshapepoint 10 10\nshapepoint 10 0\nevent 0 0 made\n" +
             room + Code("made", Say("made") + Call("game_end")),
         "ERROR: The polygon shape for fixture 1 is concave or ordered anti-clockwise"},
        {"write without a body",
         "header major 1\nsprite s size 16 16\nobject plain sprite 0\nevent 0 0 write\n" + room +
             Code("write", "push.d 45\npop.v.d self.phy_rotation\n" + Say("made") + Call("game_end")) + kNames,
         "Can not set the physics property for object \"plain\", as physics have not been enabled for this object."},
    };
    for (const FatalCase& c : cases) {
        SCOPED_TRACE(c.name);
        const RunResult r = Play(c.game);
        EXPECT_EQ(r.exitCode, 1) << r.console;
        EXPECT_NE(r.console.find(c.message), std::string::npos) << r.console;
        EXPECT_EQ(r.console.find("made\n"), std::string::npos) << r.console;
    }
}

// A shape that reaches further from its body than the world holds in single
// precision (8,192 m) is not made: a console line says so, the instance
// gets no body (its phy_mass reads undefined) and the game goes on; the
// polygon of the first case, falling on a static box it has a Collision
// event with, used to end the process inside the physics library. A shape
// just inside the bound is made.
TEST_F(Orvane, AShapeBeyondWhatTheWorldHoldsIsNotMade)
{
    struct Case {
        const char* name;
        std::string shape;  // the body's physics fields and points, in pixels
        bool made;
    };
    const Case cases[] = {
        {"far polygon", "shape 2 density 1\nshapepoint 2e11 0\nshapepoint 0 3.6e12\nshapepoint 0 20\n", false},
        {"wide circle", "shape 0 density 1\nshapepoint 0 0\nshapepoint 90000 0\n", false},
        {"far box", "shape 1 density 0\nshapepoint -9e4 -8\nshapepoint 9e4 -8\nshapepoint 9e4 8\nshapepoint -9e4 8\n",
         false},
        {"box inside the bound",
         "shape 1 density 0\nshapepoint -8e4 -8\nshapepoint 8e4 -8\nshapepoint 8e4 8\nshapepoint -8e4 8\n", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string game =
            "header major 1\nsprite s size 16 16\nobject body sprite 0 physics " + c.shape +
            "event 0 0 arm\nevent 2 0 late\nevent 4 1 hit\n"
            "object wall sprite 0 physics shape 1 density 0\nshapepoint -50 -8\nshapepoint 50 -8\n"
            "shapepoint 50 8\nshapepoint -50 8\nevent 4 0 hit\n"
            "room r0 speed 1000 physics 0 10 0.1\ninstance 0 100 100\ninstance 1 100 200\nroomorder 0\n" +
            Code("arm", Call("action_set_alarm", {20, 0})) + Code("hit", "") +
            Code("late", Say("mass") + Show("phy_mass") + Call("game_end")) + kNames +
            Code("more_names", "push.b.v self.phy_mass\npopz.v\n");
        const RunResult r = Play(game);
        EXPECT_EQ(r.exitCode, 0) << r.console;
        const std::string line = "Physics: the fixture for body is not made: its shape reaches ";
        EXPECT_EQ(r.console.find(line) != std::string::npos, !c.made) << r.console;
        EXPECT_EQ(r.console.find("mass\nundefined\n") != std::string::npos, !c.made) << r.console;
    }
}

// A shape kind without shape data stops the game (state -400): the process
// ends as after a fatal error, after the report.
TEST_F(Orvane, ShapeKindWithoutShapeDataStopsTheGame)
{
    const RunResult r = Play("header major 1\nsprite s size 16 16\nobject o sprite 0 physics shape 3 density 1\n"
                             "event 3 0 step\nroom r0 speed 1000 physics 0 10 0.1\ninstance 0 100 100\nroomorder 0\n" +
                             Code("step", Say("stepped") + Call("game_end")));
    EXPECT_EQ(r.exitCode, 1) << r.console;
    EXPECT_NE(r.console.find("No fixture shape data present for o\n"), std::string::npos) << r.console;
    EXPECT_EQ(r.console.find("stepped\n"), std::string::npos) << r.console;
}

// The world drawn for debugging in a Draw event: a static box 40 x 20
// pixels centred on (60, 50) in a room of 0.1 m per pixel, in the screen
// the game saves. Shapes (1) fill it in the static-body colour with the
// draw alpha, and that colour stays the draw colour; flags 16 and 32 alone
// draw nothing and leave the draw colour (black at game start) alone.
TEST_F(Orvane, WorldDebugDrawingFillsStaticShapesInTheirColour)
{
    struct Case {
        int flags;
        uint32_t inside;   // 0xRRGGBB
        const char* colour;  // the draw colour afterwards, shown
    };
    for (const Case& c : {Case{1, 0x80E680, "colour\n8447616\n"}, Case{48, 0x000000, "colour\n0\n"}}) {
        SCOPED_TRACE(c.flags);
        const RunResult r = Play(
            "header major 1\nheader size 160 120\nsprite s size 16 16\n"
            "object wall sprite 0 physics shape 1 density 0 restitution 0 friction 0 damping 0 0\n"
            "shapepoint -20 -10\nshapepoint 20 -10\nshapepoint 20 10\nshapepoint -20 10\nevent 8 0 none\n"
            "object drawer\nevent 0 0 arm\nevent 2 0 shoot\nevent 8 0 paint\n"
            "room r0 size 160 120 speed 1000 colour 0 physics 0 0 0.1\ninstance 0 60 50\ninstance 1 0 0\n"
            "roomorder 0\n" +
            Code("none", "") + Code("arm", Call("action_set_alarm", {2, 0})) +
            Code("shoot", "push.s \"shot.png\"\nconv.s.v\ncall.i action_snapshot, 1\npopz.v\n" + Call("game_end")) +
            Code("paint", Call("physics_world_draw_debug", {c.flags}) + Say("colour") +
                              "call.i draw_get_colour, 0\ncall.i show_debug_message, 1\npopz.v\n"));
        ASSERT_EQ(r.exitCode, 0) << r.console;
        EXPECT_EQ(r.console.find("ERROR"), std::string::npos) << r.console;
        EXPECT_NE(r.console.find(c.colour), std::string::npos) << r.console;
        const SnapshotPixels shot = SnapshotPixels::Find(root / "data", "shot.png");
        ASSERT_FALSE(shot.rgb.empty()) << r.console;
        EXPECT_EQ(shot.At(60, 50), c.inside);
        EXPECT_EQ(shot.At(45, 45), c.inside);
        EXPECT_EQ(shot.At(20, 20), 0x000000u);
        EXPECT_EQ(shot.At(100, 50), 0x000000u);
    }
}

// Whether a pixel of the colour (0xRRGGBB) lies in the rectangle.
bool Has(const SnapshotPixels& shot, uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1, uint32_t colour)
{
    for (uint32_t y = y0; y <= y1; ++y)
        for (uint32_t x = x0; x <= x1; ++x)
            if (shot.At(x, y) == colour) return true;
    return false;
}

// The world's other debug layers, at 0.02 m per pixel: a static box 40 x 20
// centred on (60, 50) and a ball of radius 8 at (92, 50) with a Collision
// event with it, their boxes in the broad phase overlapping (so a pair),
// their shapes apart. 4 draws each
// body's centre of mass as its x axis in red, then its y axis in blue,
// 0.4 m (20 pixels) long; 8 the bounding boxes, wider than the shapes by
// the broad phase's margin, in (0.9, 0.3, 0.9); 64 a line between the
// centres of a pair's boxes in (0.3, 0.9, 0.9). None fills the shapes.
TEST_F(Orvane, WorldDebugDrawingOfCentresBoxesAndPairs)
{
    struct Case {
        int flags;
        std::vector<std::array<uint32_t, 5>> present;  // x0, y0, x1, y1, colour
        std::vector<std::array<uint32_t, 5>> absent;
    };
    const Case cases[] = {
        {4,
         {{68, 48, 72, 53, 0xFF0000}, {96, 48, 100, 53, 0xFF0000}, {58, 58, 63, 62, 0x0000FF}, {90, 58, 95, 62, 0x0000FF}},
         {{50, 40, 56, 46, 0x80E680}, {63, 38, 80, 48, 0xFF0000}}},
        // The box's left side lies between x = 35 and 40 (its own edge),
        // its top between y = 35 and 40.
        {8, {{34, 45, 39, 55, 0xE64CE6}, {50, 34, 70, 39, 0xE64CE6}}, {{44, 44, 56, 56, 0xE64CE6}}},
        {64, {{66, 48, 82, 53, 0x4CE6E6}}, {{60, 30, 90, 44, 0x4CE6E6}, {60, 56, 90, 70, 0x4CE6E6}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.flags);
        const RunResult r = Play(
            "header major 1\nheader size 160 120\nsprite s size 16 16\n"
            "object wall sprite 0 physics shape 1 density 0 restitution 0 friction 0 damping 0 0\n"
            "shapepoint -20 -10\nshapepoint 20 -10\nshapepoint 20 10\nshapepoint -20 10\nevent 8 0 none\n"
            "object ball sprite 0 physics shape 0 density 1 restitution 0 friction 0 damping 0 0\n"
            "shapepoint 0 0\nshapepoint 8 0\nevent 8 0 none\nevent 4 0 none\n"
            "object drawer\nevent 0 0 arm\nevent 2 0 shoot\nevent 8 0 paint\n"
            "room r0 size 160 120 speed 1000 colour 0 physics 0 0 0.02\ninstance 0 60 50\ninstance 1 92 50\n"
            "instance 2 0 0\nroomorder 0\n" +
            Code("none", "") + Code("arm", Call("action_set_alarm", {2, 0})) +
            Code("shoot", "push.s \"shot.png\"\nconv.s.v\ncall.i action_snapshot, 1\npopz.v\n" + Call("game_end")) +
            Code("paint", Call("physics_world_draw_debug", {c.flags})));
        ASSERT_EQ(r.exitCode, 0) << r.console;
        EXPECT_EQ(r.console.find("ERROR"), std::string::npos) << r.console;
        const SnapshotPixels shot = SnapshotPixels::Find(root / "data", "shot.png");
        ASSERT_FALSE(shot.rgb.empty()) << r.console;
        for (const auto& p : c.present)
            EXPECT_TRUE(Has(shot, p[0], p[1], p[2], p[3], p[4])) << p[0] << "," << p[1] << " " << std::hex << p[4];
        for (const auto& p : c.absent)
            EXPECT_FALSE(Has(shot, p[0], p[1], p[2], p[3], p[4])) << p[0] << "," << p[1] << " " << std::hex << p[4];
    }
}

// physics_draw_debug draws the calling instance's shapes in the draw
// colour: a square 40 x 40 centred on (110, 60) turned 45 degrees is drawn
// as a diamond (corners 28 pixels from the centre along the axes, nothing
// where the unturned square's corners were); a circle of radius 10 on
// (40, 60), turned too, keeps its outline round the body's position.
TEST_F(Orvane, BodyDebugDrawingFollowsTheBody)
{
    const std::string turn = "push.d 45\npop.v.d self.phy_rotation\n";
    const RunResult r = Play(
        "header major 1\nheader size 160 120\nsprite s size 16 16\n"
        "object square sprite 0 physics shape 1 density 1 restitution 0 friction 0 damping 0 0\n"
        "shapepoint -20 -20\nshapepoint 20 -20\nshapepoint 20 20\nshapepoint -20 20\nevent 0 0 turn\nevent 8 0 outline\n"
        "object round sprite 0 physics shape 0 density 1 restitution 0 friction 0 damping 0 0\n"
        "shapepoint 0 0\nshapepoint 10 0\nevent 0 0 turn\nevent 8 0 outline\n"
        "object timer\nevent 0 0 arm\nevent 2 0 shoot\n"
        "room r0 size 160 120 speed 1000 colour 0 physics 0 0 0.1\ninstance 0 110 60\ninstance 1 40 60\n"
        "instance 2 0 0\nroomorder 0\n" +
        Code("turn", turn) + Code("arm", Call("action_set_alarm", {2, 0})) +
        Code("outline", Call("draw_set_colour", {0xFFFFFF}) + Call("physics_draw_debug")) +
        Code("shoot", "push.s \"shot.png\"\nconv.s.v\ncall.i action_snapshot, 1\npopz.v\n" + Call("game_end")) + kNames);
    ASSERT_EQ(r.exitCode, 0) << r.console;
    EXPECT_EQ(r.console.find("ERROR"), std::string::npos) << r.console;
    const SnapshotPixels shot = SnapshotPixels::Find(root / "data", "shot.png");
    ASSERT_FALSE(shot.rgb.empty()) << r.console;
    const uint32_t white = 0xFFFFFF;
    // The diamond's corners, and its sides half way.
    EXPECT_TRUE(Has(shot, 80, 58, 84, 63, white));
    EXPECT_TRUE(Has(shot, 136, 58, 141, 63, white));
    EXPECT_TRUE(Has(shot, 108, 30, 113, 34, white));
    EXPECT_TRUE(Has(shot, 108, 86, 113, 91, white));
    EXPECT_TRUE(Has(shot, 94, 44, 97, 47, white));
    // Where the unturned square's corners and sides were.
    EXPECT_FALSE(Has(shot, 88, 38, 93, 43, white));
    EXPECT_FALSE(Has(shot, 127, 77, 132, 82, white));
    // The circle: its outline 10 pixels round (40, 60), nothing inside.
    EXPECT_TRUE(Has(shot, 29, 58, 32, 63, white));
    EXPECT_TRUE(Has(shot, 49, 58, 52, 63, white));
    EXPECT_TRUE(Has(shot, 38, 49, 43, 52, white));
    EXPECT_FALSE(Has(shot, 36, 56, 44, 64, white));
}

}  // namespace

// Physics particles drawn with a white 4 x 4 sprite (origin at its centre)
// in a Draw event, in the screen the game saves after 200 frames: each in
// its own colour, the wall particle where it was made, the others fallen
// under 500 m/s2 by the free-fall distance of their steps (1 ms each at
// 0.1 m per pixel: 0.0025 n (n + 1) pixels after n steps).
TEST_F(Orvane, PhysicsParticlesAreDrawnInTheirColoursAndFallFreely)
{
    const RunResult r = Play(
        "header major 1\nheader size 160 160\nsprite dot size 4 4 origin 2 2\n"
        "object pourer\nevent 0 0 make\nevent 2 0 shoot\nevent 8 0 paint\n"
        "room r0 size 160 160 speed 1000 colour 0 physics 0 500 0.1\ninstance 0 0 0\nroomorder 0\n" +
        Code("make", Call("physics_particle_set_radius", {1}) +
                         Call("physics_particle_create", {0, 30, 20, 0, 0, 0x0000FF, 1, 0}) +
                         Call("physics_particle_create", {0, 80, 20, 0, 0, 0x00FF00, 1, 0}) +
                         Call("physics_particle_create", {4, 130, 60, 0, 0, 0xFF0000, 1, 0}) +
                         Call("action_set_alarm", {200, 0})) +
        Code("shoot", "push.s \"shot.png\"\nconv.s.v\ncall.i action_snapshot, 1\npopz.v\n" + Call("game_end")) +
        Code("paint", Call("physics_particle_draw", {-1, 0, 0, 0})));
    ASSERT_EQ(r.exitCode, 0) << r.console;
    EXPECT_EQ(r.console.find("ERROR"), std::string::npos) << r.console;
    const SnapshotPixels shot = SnapshotPixels::Find(root / "data", "shot.png");
    ASSERT_FALSE(shot.rgb.empty()) << r.console;

    // The wall particle's square, 4 x 4 about (130, 60).
    EXPECT_TRUE(Has(shot, 128, 58, 131, 61, 0x0000FF));
    EXPECT_EQ(shot.At(130, 57), 0x000000u);
    EXPECT_EQ(shot.At(130, 62), 0x000000u);
    // Nothing is left where the others started.
    EXPECT_EQ(shot.At(30, 20), 0x000000u);
    EXPECT_EQ(shot.At(80, 20), 0x000000u);
    // The red and green squares' tops, in their columns.
    for (const auto& [x, colour] : {std::pair<uint32_t, uint32_t>{30, 0xFF0000}, {80, 0x00FF00}}) {
        SCOPED_TRACE(colour);
        uint32_t top = 0;
        while (top < shot.height && shot.At(x, top) != colour) ++top;
        ASSERT_LT(top, shot.height);
        EXPECT_EQ(shot.At(x, top + 3), colour);
        EXPECT_NE(shot.At(x, top + 4), colour);
        // The particle's place is its square's top plus the origin; the
        // picture is of the frame before or after the 200th step.
        const double fallen = top + 2.0 - 20.0;
        EXPECT_GE(fallen, 0.0025 * 198 * 199 - 1);
        EXPECT_LE(fallen, 0.0025 * 201 * 202 + 1);
    }
}

} // namespace physics_e2e_test
