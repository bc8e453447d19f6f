// The skeleton builtins end to end through Orvane: a new-format game poses
// its instance's skeleton sprite in the Draw event with
// skeleton_animation_set and skeleton_animation_set_frame, draws it with
// draw_self and outlines its bounds with draw_skeleton_collision, prints
// what skeleton_get_minmax and skeleton_animation_get answer, and saves the
// frame; the printed values and the picture (a golden file beside this
// test, rewritten with RUNNER_UPDATE_GOLDEN=1) are checked.

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "e2e_support.h"
#include "snapshot_pixels.h"
#include "tools/gamedata/skeleton_writer.h"

namespace skeleton_builtins_e2e_test {

namespace {

using namespace e2e;
using gamedata::GameDataBuilder;

std::string Int(int n) { return "push.i " + std::to_string(n) + "\nconv.i.v\n"; }
std::string Str(const std::string& s) { return "push.s \"" + s + "\"\nconv.s.v\n"; }
// A call whose arguments (each the assembly of one push) are given in the
// call's order; its result stays on the stack.
std::string Value(const std::string& name, const std::vector<std::string>& args = {})
{
    std::string text;
    for (auto it = args.rbegin(); it != args.rend(); ++it) text += *it;
    return text + "call.i " + name + ", " + std::to_string(args.size()) + "\n";
}
std::string Do(const std::string& name, const std::vector<std::string>& args = {})
{
    return Value(name, args) + "popz.v\n";
}
std::string Print(const std::string& value) { return value + "call.i show_debug_message, 1\npopz.v\n"; }
std::string SetBuiltIn(const std::string& name, const std::string& value)
{
    return "push.b.v self." + name + "\npopz.v\n" + value + "pop.v.v self." + name + "\n";
}

// A red 12 x 16 body on the root; on an arm bone starting at the root's
// origin, a green 16 x 4 region reaching from it to the right and a hit box,
// the square from 4 to 12 along the arm, 4 to either side. "wave" turns the arm from 0 to 90
// degrees in 1 s, "lift" from 0 to -90 (30 frames at 30 a second).
gamedata::SkeletonInfo Doll()
{
    gamedata::SkeletonInfo s;
    s.bones = {{"root", "", 0, 0, 0, 0, 1, 1}, {"arm", "root", 16, 0, 0, 0, 1, 1}};
    s.slots = {{"body", "root", "body", {}}, {"arm", "arm", "arm", {}}, {"hit", "arm", "hit", {}}};
    gamedata::SkeletonAttachmentInfo body;
    body.slot = "body";
    body.name = "body";
    body.width = 12, body.height = 16;
    gamedata::SkeletonAttachmentInfo arm;
    arm.slot = "arm";
    arm.name = "arm";
    arm.x = 8;
    arm.width = 16, arm.height = 4;
    gamedata::SkeletonAttachmentInfo hit;
    hit.slot = "hit";
    hit.name = "hit";
    hit.type = "boundingbox";
    hit.vertices = {4, -4, 12, -4, 12, 4, 4, 4};
    s.skins = {{"default", {body, arm, hit}}};
    gamedata::SkeletonAnimationInfo wave;
    wave.name = "wave";
    wave.bones = {{"arm", "rotate", {{0, 0}, {1, 90}}, {}}};
    gamedata::SkeletonAnimationInfo lift;
    lift.name = "lift";
    lift.bones = {{"arm", "rotate", {{0, 0}, {1, -90}}, {}}};
    s.animations = {wave, lift};
    std::vector<uint8_t> px(16 * 8 * 4, 0xFF);
    for (int y = 0; y < 8; ++y) {
        for (int x = 0; x < 16; ++x) {
            uint8_t* p = &px[static_cast<size_t>((y * 16 + x) * 4)];
            if (x < 8) p[1] = p[2] = 0;  // red
            else p[0] = p[2] = 0;        // green
        }
    }
    s.pages = {{"doll.png", 16, 8, {{"body", 0, 0, 8, 8}, {"arm", 8, 0, 8, 8}}}};
    s.image = GameDataBuilder::PngImage(16, 8, px);
    s.imageWidth = 16;
    s.imageHeight = 8;
    return s;
}

} // namespace

TEST_F(Orvane, SkeletonBuiltinsPoseDrawAndReportASkeleton)
{
    GameDataBuilder b;
    b.Header().major = 2;
    b.Header().gameSpeed = 30;
    gamedata::SpriteInfo sprite;
    sprite.name = "spr_doll";
    sprite.extended = true;
    sprite.kind = 2;
    sprite.kindData = gamedata::SkeletonPayload(Doll());
    b.AddSprite(sprite);
    // "lift" at frame 15: the arm turned 45 degrees (down the screen, where
    // y grows).
    const std::string draw =
        SetBuiltIn("sprite_index", Int(0)) + SetBuiltIn("x", Int(32)) + SetBuiltIn("y", Int(40)) +
        Do("skeleton_animation_set", {Str("lift")}) + Do("skeleton_animation_set_frame", {Int(0), Int(15)}) +
        Do("draw_self") + Do("draw_set_colour", {Int(0x00FFFF)}) +
        Do("draw_skeleton_collision",
           {Int(0), Str("lift"), Int(15), Int(72), Int(40), Int(1), Int(1), Int(0), Int(0xFF0000)}) +
        Print(Str("pose")) + Print(Value("skeleton_get_minmax")) + Print(Value("skeleton_animation_get"));
    AddStepDrawnSnapshotGame(b, draw, 96, 64);
    const RunResult r = Run({"-game", WriteGame("game", b)});
    ASSERT_EQ(r.exitCode, 0) << r.console;
    EXPECT_EQ(r.console.find("ERROR"), std::string::npos) << r.console;
    // The hit box's corners at 4 and 12 along the arm, 4 to either side,
    // turned 45 degrees about (32, 40).
    EXPECT_NE(r.console.find("pose\n{ { 32,40,43.31,51.31 },  }\nlift\n"), std::string::npos) << r.console;

    const SnapshotPixels shot = SnapshotPixels::Find(root / "data", "shot.png");
    ASSERT_FALSE(shot.rgb.empty()) << r.console;
    EXPECT_EQ(shot.At(29, 36), 0xFF0000u);  // the body
    EXPECT_EQ(shot.At(41, 49), 0x00FF00u);  // the turned arm
    EXPECT_EQ(shot.At(45, 40), 0x000000u);  // where the arm would lie unturned
    // The outline beside it is yellow, the draw colour, not the colour
    // argument (blue).
    int yellow = 0, blue = 0;
    for (uint32_t y = 0; y < shot.height; ++y) {
        for (uint32_t x = 64; x < shot.width; ++x) {
            yellow += shot.At(x, y) == 0xFFFF00u;
            blue += shot.At(x, y) == 0x0000FFu;
        }
    }
    EXPECT_GT(yellow, 20);
    EXPECT_EQ(blue, 0);
    fs::path file;
    for (const auto& entry : fs::recursive_directory_iterator(root / "data"))
        if (entry.path().filename() == "shot.png") file = entry.path();
    std::ifstream in(file, std::ios::binary);
    const std::vector<char> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    const fs::path expected = fs::path(RUNNER_E2E_GOLDEN_DIR) / "skeleton_builtins_e2e_pose.png";
    const char* update = std::getenv("RUNNER_UPDATE_GOLDEN");
    if (update != nullptr && *update != 0 && *update != '0') {
        fs::copy_file(file, expected, fs::copy_options::overwrite_existing);
        return;
    }
    std::ifstream want(expected, std::ios::binary);
    ASSERT_TRUE(want.good()) << "no golden file " << expected;
    const std::vector<char> wanted{std::istreambuf_iterator<char>(want), std::istreambuf_iterator<char>()};
    EXPECT_TRUE(bytes == wanted) << "the snapshot differs from " << expected;
}

// The texture global scale takes a positive power of two; anything else
// ends the game with its fatal message and exit code 1.
TEST_F(Orvane, TextureGlobalScaleEndsTheGameUnlessAPowerOfTwo)
{
    const std::string room = "object o\nevent 0 0 c\nroom r0 speed 1000\ninstance 0 0 0\nroomorder 0\n";
    for (int scale : {1, 2, 64}) {
        const RunResult r = Play(room + Code("c", Call("texture_global_scale", {scale}) + Say("scaled") +
                                                      Call("game_end")));
        EXPECT_EQ(r.exitCode, 0) << scale << r.console;
        EXPECT_NE(r.console.find("scaled\n"), std::string::npos) << scale << r.console;
    }
    for (int scale : {3, 0}) {
        const RunResult r = Play(room + Code("c", Call("texture_global_scale", {scale}) + Say("scaled") +
                                                      Call("game_end")));
        EXPECT_EQ(r.exitCode, 1) << scale << r.console;
        EXPECT_NE(r.console.find("texture global scale needs to be a positive power of 2 integer (i.e. 1, 2, 4, 8....)"),
                  std::string::npos)
            << scale << r.console;
        EXPECT_EQ(r.console.find("scaled"), std::string::npos) << scale << r.console;
    }
}

} // namespace skeleton_builtins_e2e_test
