// The particle builtins and the effects as a player sees them through
// Orvane, in a room without layers and in one with layers: a script's disk
// particles drawn at their system's depth over and under an instance, an
// additive type that brightens the background where a normal one covers
// it, a system that draws only through part_system_drawit, and effects
// below and above an instance. A game without room layers that calls
// part_system_create_layer does not load.

#include "e2e_support.h"
#include "game_code.h"
#include "snapshot_pixels.h"

namespace particle_builtins_e2e_test {

namespace {

using namespace e2e;
using namespace e2e::code;

// Script colours have red in the low byte; the screen's words have it high.
constexpr int kScriptRed = 0x0000FF, kScriptDimRed = 0x000080;
constexpr uint32_t kRed = 0xFF0000, kWhite = 0xFFFFFF, kGrey = 0x404040;

std::string Int(int n) { return Number(n); }
// A call whose result is dropped.
std::string Invoke(const std::string& name, std::initializer_list<std::string> args = {}) { return Do(Fn(name, args)); }

// One object (depth 0) whose create code runs `create` and sets alarm 0,
// whose alarm saves the screen the first frame presented and ends the
// game, and whose Draw event runs `draw`; a 160 x 120 grey room holding one
// instance, with layers or without.
gamedata::GameDataBuilder Game(bool layered, const std::string& create, const std::string& draw)
{
    gamedata::GameDataBuilder b;
    const int createCode = b.AddCode(gamedata::AssembleCode(
        "create", create + "push.i 0\nconv.i.v\npush.i 2\nconv.i.v\ncall.i action_set_alarm, 2\npopz.v\nexit.i\n"));
    const int alarmCode = b.AddCode(gamedata::AssembleCode(
        "alarm", Invoke("action_snapshot", {Text("shot.png")}) + Invoke("game_end") + "exit.i\n"));
    const int drawCode = b.AddCode(gamedata::AssembleCode("draw", draw + "exit.i\n"));
    gamedata::ObjectInfo o;
    o.name = "o";
    o.events.push_back({0, 0, createCode});
    o.events.push_back({2, 0, alarmCode});
    o.events.push_back({8, 0, drawCode});
    b.AddObject(o);
    gamedata::RoomInfo r;
    r.name = "r0";
    r.width = 160;
    r.height = 120;
    r.speed = 1000;
    r.colour = kGrey;
    gamedata::RoomInstanceInfo i;
    i.id = 100001;
    r.instances.push_back(i);
    if (layered) {
        r.showColour = false;
        r.layerLevel = 2;
        gamedata::RoomLayerInfo back;
        back.name = "Background";
        back.id = 1;
        back.type = 1;
        back.depth = 300;
        back.sprite = -1;
        back.colour = 0xFF000000u | kGrey;
        gamedata::RoomLayerInfo instances;
        instances.name = "Instances";
        instances.id = 2;
        instances.type = 2;
        instances.depth = 0;
        instances.instances = {100001};
        r.layers = {back, instances};
    }
    b.AddRoom(r);
    b.Header().major = layered ? 2 : 1;
    b.Header().roomOrder = {0};
    b.Header().width = 160;
    b.Header().height = 120;
    return b;
}

std::string WhiteRectangle(int x1, int y1, int x2, int y2)
{
    return Invoke("draw_set_colour", {Int(0xFFFFFF)}) +
           Invoke("draw_rectangle", {Int(x1), Int(y1), Int(x2), Int(y2), Int(0)});
}

// A type of the shape, size and colour in self.<name>, living long.
std::string MakeType(const std::string& name, int shape, double size, int colour)
{
    const std::string t = Var(name);
    return Set(name, Fn("part_type_create")) + Invoke("part_type_shape", {t, Int(shape)}) +
           Invoke("part_type_size", {t, Number(size), Number(size), Int(0), Int(0)}) +
           Invoke("part_type_colour1", {t, Int(colour)}) + Invoke("part_type_life", {t, Int(100), Int(100)});
}

// A system in self.<name> at the depth.
std::string MakeSystem(const std::string& name, int depth)
{
    return Set(name, Fn("part_system_create")) + Invoke("part_system_depth", {Var(name), Int(depth)});
}

class OrvaneParticleBuiltins : public Orvane {
protected:
    SnapshotPixels Shot(const gamedata::GameDataBuilder& game)
    {
        const RunResult r = Run({"-game", WriteGame("game", game)});
        EXPECT_EQ(r.exitCode, 0) << r.console;
        EXPECT_EQ(r.console.find("ERROR"), std::string::npos) << r.console;
        EXPECT_EQ(r.console.find("does not exist"), std::string::npos) << r.console;
        SnapshotPixels shot = SnapshotPixels::Find(root / "data", "shot.png");
        EXPECT_EQ(shot.rgb.size(), 160u * 120u) << r.console;
        return shot;
    }
};

struct Point {
    const char* what;
    uint32_t x, y, rgb;
};

void ExpectPoints(const SnapshotPixels& shot, std::initializer_list<Point> points)
{
    if (shot.rgb.empty()) return;
    for (const Point& p : points)
        EXPECT_EQ(shot.At(p.x, p.y), p.rgb) << p.what << " (" << p.x << "," << p.y << "): " << std::hex
                                            << shot.At(p.x, p.y);
}

TEST_F(OrvaneParticleBuiltins, AScriptsParticlesDrawAtTheirSystemsDepthWithTheirTypesBlend)
{
    // Red disks of radius 7 (size 0.25): one above the instance (system
    // depth -10) at (40, 40) over a white square from (30, 30) to (50, 50),
    // one below it (depth 10) at (100, 40) under a white square from (97,
    // 37) to (103, 43). Squares of dim red (128) at (40, 90) in a normal
    // type and at (100, 90) in an additive one. A system whose automatic
    // draw is off shows a disk at (140, 40) only through
    // part_system_drawit in the Draw event; another one, never drawn, has
    // a disk at (140, 90).
    const std::string create =
        MakeSystem("above", -10) + MakeSystem("below", 10) + MakeSystem("asked", 0) + MakeSystem("never", 0) +
        Invoke("part_system_automatic_draw", {Var("asked"), Int(0)}) +
        Invoke("part_system_automatic_draw", {Var("never"), Int(0)}) + MakeType("disk", 1, 0.25, kScriptRed) +
        MakeType("normal", 2, 0.25, kScriptDimRed) + MakeType("added", 2, 0.25, kScriptDimRed) +
        Invoke("part_type_blend", {Var("added"), Int(1)}) +
        Invoke("part_particles_create", {Var("above"), Int(40), Int(40), Var("disk"), Int(1)}) +
        Invoke("part_particles_create", {Var("below"), Int(100), Int(40), Var("disk"), Int(1)}) +
        Invoke("part_particles_create", {Var("above"), Int(40), Int(90), Var("normal"), Int(1)}) +
        Invoke("part_particles_create", {Var("above"), Int(100), Int(90), Var("added"), Int(1)}) +
        Invoke("part_particles_create", {Var("asked"), Int(140), Int(40), Var("disk"), Int(1)}) +
        Invoke("part_particles_create", {Var("never"), Int(140), Int(90), Var("disk"), Int(1)});
    const std::string draw =
        WhiteRectangle(30, 30, 50, 50) + WhiteRectangle(97, 37, 103, 43) + Invoke("part_system_drawit", {Var("asked")});
    for (bool layered : {false, true}) {
        SCOPED_TRACE(layered ? "with room layers" : "without room layers");
        const SnapshotPixels shot = Shot(Game(layered, create, draw));
        ExpectPoints(shot, {
                               {"the disk above, over the square", 40, 40, kRed},
                               {"the square beside that disk", 32, 32, kWhite},
                               {"the disk below, under the square", 100, 40, kWhite},
                               {"the disk below, beside the square", 95, 40, kRed},
                               {"outside the disk below", 100, 49, kGrey},
                               {"a normal dim red square covers the grey", 40, 90, 0x800000},
                               {"an additive one adds to it", 100, 90, 0xC04040},
                               {"drawn by part_system_drawit", 140, 40, kRed},
                               {"a system that draws itself neither", 140, 90, kGrey},
                           });
    }
}

TEST_F(OrvaneParticleBuiltins, EffectsShowBelowAndAboveAnInstance)
{
    // Medium red stars (kind 6, no motion, turned at random) at (40, 40)
    // below everything and at (110, 40) above everything; the instance
    // draws white squares from (37, 37) to (43, 43) and from (107, 37) to
    // (113, 43). Whatever its turn, a star covers its point's surroundings
    // to a radius of about 6.
    const std::string create = Invoke("random_set_seed", {Int(5)}) +
                               Invoke("effect_create_below", {Int(6), Int(40), Int(40), Int(1), Int(kScriptRed)}) +
                               Invoke("effect_create_above", {Int(6), Int(110), Int(40), Int(1), Int(kScriptRed)});
    const std::string draw = WhiteRectangle(37, 37, 43, 43) + WhiteRectangle(107, 37, 113, 43);
    for (bool layered : {false, true}) {
        SCOPED_TRACE(layered ? "with room layers" : "without room layers");
        const SnapshotPixels shot = Shot(Game(layered, create, draw));
        if (shot.rgb.empty()) continue;
        EXPECT_EQ(shot.At(40, 40), kWhite) << "the star below is hidden by the square";
        // The star above tints its square red; the one below shows beside
        // its square.
        const uint32_t above = shot.At(110, 40), beside = shot.At(40, 45);
        EXPECT_EQ(above >> 16, 0xFFu) << std::hex << above;
        EXPECT_LT(above >> 8 & 0xFF, 0xC0u) << std::hex << above;
        EXPECT_EQ(above >> 8 & 0xFF, above & 0xFF) << std::hex << above;
        EXPECT_GT(beside >> 16, (beside >> 8 & 0xFF) + 0x40) << std::hex << beside;
        EXPECT_EQ(beside >> 8 & 0xFF, beside & 0xFF) << std::hex << beside;
        EXPECT_EQ(shot.At(140, 40), kGrey) << "nothing beyond the star";
    }
}

TEST_F(OrvaneParticleBuiltins, OnlyGamesWithRoomLayersHaveTheLayerBuiltins)
{
    const std::string game = "header major 1\nobject o\nevent 0 0 c\nroom r0 speed 1000\ninstance 0 0 0\nroomorder 0\n";
    const RunResult made = Play(game + Code("c", Show(Fn("part_system_create")) + Invoke("game_end")));
    EXPECT_EQ(made.exitCode, 0) << made.console;
    EXPECT_TRUE(HasLine(made.console, "0")) << made.console;

    const RunResult refused =
        Play(game + Code("c", Show(Fn("part_system_create_layer", {Text("Instances")})) + Invoke("game_end")));
    EXPECT_NE(refused.exitCode, 0);
    EXPECT_NE(refused.console.find("Unable to find function part_system_create_layer"), std::string::npos)
        << refused.console;
}

} // namespace

} // namespace particle_builtins_e2e_test
