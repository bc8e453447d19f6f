// Particles as a player sees them through Orvane: a game's particle actions
// make disk, square, line and star particles of known colours in a room
// without layers and in a room with layers; they show their shapes and
// colours where they were made, at the system's depth against an instance
// of the same depth; an alpha above 1 draws opaque and one below 0 draws
// nothing; a game's embedded image named "pt_shape_disk" replaces the disk,
// centred on its point (32, 32). Each saved screen also matches the golden
// picture beside this test within 1 per channel (rewritten with
// RUNNER_UPDATE_GOLDEN=1).

#include <cstdlib>
#include <filesystem>

#include "e2e_support.h"
#include "snapshot_pixels.h"

namespace particles_e2e_test {

namespace {

using namespace e2e;
using gamedata::GameDataBuilder;

// Script colours have red in the low byte; the screen's words have it high.
constexpr int kScriptRed = 0x0000FF, kScriptGreen = 0x00FF00, kScriptBlue = 0xFF0000, kScriptYellow = 0x00FFFF,
              kScriptCyan = 0xFFFF00, kScriptMagenta = 0xFF00FF;
constexpr uint32_t kRed = 0xFF0000, kGreen = 0x00FF00, kBlue = 0x0000FF, kCyan = 0x00FFFF, kWhite = 0xFFFFFF,
                   kGrey = 0x404040;

std::string Int(int n) { return "push.i " + std::to_string(n) + "\nconv.i.v\n"; }
std::string Real(double d) { return "push.d " + std::to_string(d) + "\nconv.d.v\n"; }
std::string Str(const std::string& s) { return "push.s \"" + s + "\"\nconv.s.v\n"; }
std::string Do(const std::string& name, const std::vector<std::string>& args = {})
{
    std::string text;
    for (auto it = args.rbegin(); it != args.rend(); ++it) text += *it;
    return text + "call.i " + name + ", " + std::to_string(args.size()) + "\npopz.v\n";
}

// Slot `slot`: one particle of the shape, size and colour at (x, y), with
// alpha 1 unless given (then the colour is the mix of one colour).
std::string OneParticle(int slot, int shape, double size, int colour, int x, int y, double alpha = -100)
{
    std::string code =
        Do("action_parttype_create_old", {Int(slot), Int(shape), Real(size), Real(size), Int(colour), Int(colour)});
    if (alpha != -100)
        code += Do("action_parttype_color", {Int(slot), Int(0), Int(colour), Int(colour), Real(alpha), Real(alpha)});
    return code + Do("action_partemit_create", {Int(slot), Int(0), Int(x), Int(x), Int(y), Int(y)}) +
           Do("action_partemit_burst", {Int(slot), Int(slot), Int(1)});
}

// The particles every game here makes, on the action system at depth 0: a
// red disk, a green square, a blue line and a yellow star, a cyan square of
// alpha 1.5 and a magenta one of alpha -0.5.
std::string Particles()
{
    return Do("action_partsyst_create", {Int(0)}) + OneParticle(0, 1, 0.25, kScriptRed, 40, 30) +
           OneParticle(1, 2, 0.25, kScriptGreen, 100, 30) + OneParticle(2, 3, 0.5, kScriptBlue, 40, 80) +
           OneParticle(3, 4, 0.5, kScriptYellow, 100, 80) + OneParticle(4, 2, 0.25, kScriptCyan, 140, 30, 1.5) +
           OneParticle(5, 2, 0.25, kScriptMagenta, 140, 80, -0.5);
}

// One object (depth 0) whose create event makes the particles and sets
// alarm 0, whose alarm saves the screen the first frame presented and ends
// the game, and whose Draw event draws a white rectangle over the disk's
// upper left; a 160 x 120 room holding one instance, grey, with layers or
// without.
GameDataBuilder ParticleGame(bool layered, const std::string& create)
{
    GameDataBuilder b;
    const int createCode = b.AddCode(gamedata::AssembleCode(
        "create", create + "push.i 0\nconv.i.v\npush.i 2\nconv.i.v\ncall.i action_set_alarm, 2\npopz.v\nexit.i\n"));
    const int alarmCode = b.AddCode(gamedata::AssembleCode(
        "alarm", Do("action_snapshot", {Str("shot.png")}) + Do("game_end") + "exit.i\n"));
    const int drawCode = b.AddCode(gamedata::AssembleCode(
        "draw", Do("draw_set_colour", {Int(0xFFFFFF)}) +
                    Do("draw_rectangle", {Int(26), Int(16), Int(39), Int(29), Int(0)}) + "exit.i\n"));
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
    r.colour = 0x404040;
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
        back.colour = 0xFF404040u;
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

class OrvaneParticles : public Orvane {
protected:
    // Plays the game and compares its screen with the golden picture.
    SnapshotPixels Shot(const std::string& golden, const GameDataBuilder& game)
    {
        const RunResult r = Run({"-game", WriteGame("game", game)});
        EXPECT_EQ(r.exitCode, 0) << r.console;
        EXPECT_EQ(r.console.find("ERROR"), std::string::npos) << r.console;
        EXPECT_EQ(r.console.find("does not exist"), std::string::npos) << r.console;
        SnapshotPixels shot = SnapshotPixels::Find(root / "data", "shot.png");
        EXPECT_EQ(shot.rgb.size(), 160u * 120u) << r.console;
        fs::path file;
        for (const auto& e : fs::recursive_directory_iterator(root / "data"))
            if (e.path().filename() == "shot.png") file = e.path();
        const fs::path expected = fs::path(RUNNER_E2E_GOLDEN_DIR) / (golden + ".png");
        const char* update = std::getenv("RUNNER_UPDATE_GOLDEN");
        if (update != nullptr && *update != 0 && *update != '0') {
            fs::copy_file(file, expected, fs::copy_options::overwrite_existing);
            return shot;
        }
        uint32_t w = 0, h = 0, gw = 0, gh = 0;
        const std::vector<uint8_t> got = ReadPngRgba(file, &w, &h), want = ReadPngRgba(expected, &gw, &gh);
        EXPECT_FALSE(want.empty()) << "no golden file " << expected;
        EXPECT_EQ(got.size(), want.size());
        for (size_t i = 0; i < got.size() && i < want.size(); ++i) {
            const int d = int(got[i]) - int(want[i]);
            if (std::abs(d) > 1) {
                ADD_FAILURE() << "pixel " << (i / 4) % w << "," << (i / 4) / w << " channel " << i % 4 << " differs "
                              << "from " << expected;
                break;
            }
        }
        return shot;
    }

    static void ExpectShapes(const SnapshotPixels& shot)
    {
        if (shot.rgb.empty()) return;
        struct Point {
            const char* what;
            uint32_t x, y, rgb;
        };
        const Point points[] = {
            {"the disk's centre", 40, 30, kRed},
            {"inside the disk's radius of 7", 43, 32, kRed},
            {"outside the disk, inside its square", 46, 36, kGrey},
            {"the square's corner", 93, 23, kGreen},
            {"the line's end", 28, 80, kBlue},
            {"above the line", 40, 76, kGrey},
            {"alpha 1.5: opaque", 140, 30, kCyan},
            {"alpha -0.5: nothing", 140, 80, kGrey},
            {"the instance's rectangle", 27, 17, kWhite},
        };
        for (const Point& p : points)
            EXPECT_EQ(shot.At(p.x, p.y), p.rgb) << p.what << " (" << p.x << "," << p.y << "): " << std::hex
                                                << shot.At(p.x, p.y);
        // The star is soft: yellow over grey, not the grey alone.
        const uint32_t star = shot.At(100, 80);
        EXPECT_GT(star >> 16 & 0xFF, 0xC0u) << std::hex << star;
        EXPECT_GT(star >> 8 & 0xFF, 0xC0u) << std::hex << star;
        EXPECT_LT(star & 0xFF, 0x60u) << std::hex << star;
        EXPECT_EQ(shot.At(107, 69), kGrey) << "between the star's upper arms";
    }
};

TEST_F(OrvaneParticles, ARoomWithoutLayersDrawsTheParticlesAtTheirDepth)
{
    const SnapshotPixels shot = Shot("particles_e2e_legacy", ParticleGame(false, Particles()));
    ExpectShapes(shot);
    // At one depth the instance comes first: the disk lies over its rectangle.
    if (!shot.rgb.empty()) {
        EXPECT_EQ(shot.At(37, 27), kRed);
    }
}

TEST_F(OrvaneParticles, ARoomWithLayersDrawsTheSystemOnTheLayerOfItsDepth)
{
    const SnapshotPixels shot = Shot("particles_e2e_layers", ParticleGame(true, Particles()));
    ExpectShapes(shot);
    // The system's layer of depth 0 is made after the room's own layer of
    // that depth, so it is drawn before it: the rectangle lies over the disk.
    if (!shot.rgb.empty()) {
        EXPECT_EQ(shot.At(37, 27), kWhite);
    }
}

TEST_F(OrvaneParticles, AnEmbeddedImageReplacesTheDiskAboutItsCentre)
{
    // A 64 x 64 page whose upper left quarter is magenta, the rest clear,
    // embedded as "pt_shape_disk"; the disk particle at (80, 60), size 1.
    GameDataBuilder b = ParticleGame(false, Do("action_partsyst_create", {Int(0)}) +
                                                OneParticle(0, 1, 1.0, kScriptRed, 80, 60));
    std::vector<uint8_t> page(64 * 64 * 4, 0);
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x) {
            uint8_t* p = &page[(size_t(y) * 64 + size_t(x)) * 4];
            p[0] = p[2] = p[3] = 0xFF;
        }
    b.AddTexture(GameDataBuilder::RawImage(64, 64, page));
    gamedata::TexturePageEntryInfo e;
    e.width = e.height = e.cropWidth = e.cropHeight = e.fullWidth = e.fullHeight = 64;
    b.AddEmbeddedImage("pt_shape_disk", b.AddTexturePageEntry(e));
    const SnapshotPixels shot = Shot("particles_e2e_embedded", b);
    ASSERT_FALSE(shot.rgb.empty());
    // Drawn in the particle's colour (red over magenta keeps the red).
    EXPECT_EQ(shot.At(60, 40), kRed) << "the upper left quarter, from (48, 28) to (80, 60)";
    EXPECT_EQ(shot.At(79, 59), kRed);
    EXPECT_EQ(shot.At(81, 61), kGrey) << "clear beyond the image's centre";
    EXPECT_EQ(shot.At(100, 40), kGrey);
    EXPECT_EQ(shot.At(47, 40), kGrey) << "the image ends 32 texels left of its centre";
}

} // namespace

} // namespace particles_e2e_test
