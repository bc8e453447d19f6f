// Skeleton sprites end to end: a game whose room holds instances of a
// skeleton sprite read from the game file, played by Orvane; the instances
// report their animation's frame count as image_number, and a skeleton is
// added at run time from its ".json" and ".atlas" files.

#include <cstdlib>
#include <fstream>
#include <iterator>

#include "e2e_support.h"

#include "tools/gamedata/skeleton_writer.h"

namespace skeletons_e2e_test {

namespace {

using namespace e2e;

// A root bone with one region; "walk" lasts 1 s (30 frames at a room speed
// of 30).
gamedata::SkeletonInfo Figure()
{
    gamedata::SkeletonInfo s;
    s.bones = {{"root", "", 0, 0, 0, 0, 1, 1}};
    s.slots = {{"body", "root", "body", {}}};
    gamedata::SkeletonAttachmentInfo body;
    body.slot = "body";
    body.name = "body";
    s.skins = {{"default", {body}}};
    gamedata::SkeletonAnimationInfo walk;
    walk.name = "walk";
    walk.bones = {{"root", "rotate", {{0, 0}, {1, 90}}, {}}};
    s.animations = {walk};
    s.pages = {{"figure.png", 8, 8, {{"body", 0, 0, 8, 8}}}};
    s.image = gamedata::GameDataBuilder::PngImage(8, 8, std::vector<uint8_t>(8 * 8 * 4, 0xFF));
    s.imageWidth = s.imageHeight = 8;
    return s;
}

std::string Show(const std::string& push) { return push + "call.i show_debug_message, 1\npopz.v\n"; }

} // namespace

TEST_F(Orvane, SkeletonInstancesReportTheirAnimationAndFilesAddSkeletons)
{
    gamedata::WriteSkeletonFiles(Figure(), (root / "bundle").string(), "figure");
    // The push.b read makes image_number the built-in in every use.
    const std::string create = "push.b.v self.image_number\npopz.v\n" + Say("instance") + Show("push.v self.image_number\n") +
                               Show("push.i 0\nconv.i.v\ncall.i sprite_get_number, 1\n");
    const std::string added = "push.i 0\nconv.i.v\npush.i 0\nconv.i.v\npush.i 0\nconv.i.v\npush.i 0\nconv.i.v\n"
                              "push.i 1\nconv.i.v\npush.s \"figure.json\"\nconv.s.v\ncall.i sprite_add, 6\n"
                              "pop.v.v self.added\n";
    const std::string rc = added + Say("added") + Show("push.v self.added\ncall.i sprite_get_number, 1\n") +
                           Call("game_end");
    // A set game speed: the frame rate is 30, whatever the host's frame
    // timing.
    const RunResult r = Play("header major 2\nheader speed 30\nsprite spr_figure skeleton from " + (root / "bundle" / "figure").string() + "\n" +
                             "object o sprite 0\nevent 0 0 create\n"
                             "room r0 speed 30 code rc\ninstance 0 10 10\ninstance 0 40 10\nroomorder 0\n" +
                             Code("create", create) + Code("rc", rc));
    EXPECT_EQ(r.exitCode, 0) << r.console;
    EXPECT_EQ(Count(r.console, "instance\n30\n2147483647\n"), 2u) << r.console;
    EXPECT_NE(r.console.find("First region name: body, x: 0, y: 0\nFirst page name: figure.png, size: 8, 8\n"
                             "Default skin name: default\nadded\n2147483647\n"),
              std::string::npos)
        << r.console;
}

namespace {

std::string Int(int n) { return "push.i " + std::to_string(n) + "\nconv.i.v\n"; }

// action_draw_sprite(sprite, x, y, subimage): arguments go last first.
std::string DrawSprite(int sprite, int x, int y, int subimage)
{
    return Int(subimage) + Int(y) + Int(x) + Int(sprite) + "call.i action_draw_sprite, 4\npopz.v\n";
}

// A doll: a red body region (white top row) on the root and a green and
// blue mesh on an arm that "wave" turns from 0 to 90 degrees in 1 s.
gamedata::SkeletonInfo Doll()
{
    gamedata::SkeletonInfo s;
    s.bones = {{"root", "", 0, 0, 0, 0, 1, 1}, {"arm", "root", 6, 6, 0, 0, 1, 1}};
    s.slots = {{"body", "root", "body", {1, 1, 1, 1}}, {"cloth", "arm", "cloth", {}}};
    gamedata::SkeletonAttachmentInfo body;
    body.slot = "body";
    body.name = "body";
    body.width = 12, body.height = 16;
    gamedata::SkeletonAttachmentInfo cloth;
    cloth.slot = "cloth";
    cloth.name = "cloth";
    cloth.type = "mesh";
    cloth.vertices = {0, -3, 14, -3, 14, 3, 0, 3};
    cloth.uvs = {0, 0, 1, 0, 1, 1, 0, 1};
    cloth.triangles = {0, 1, 2, 2, 3, 0};
    s.skins = {{"default", {body, cloth}}};
    gamedata::SkeletonAnimationInfo wave;
    wave.name = "wave";
    wave.bones = {{"arm", "rotate", {{0, 0}, {1, 90}}, {}}};
    s.animations = {wave};
    std::vector<uint8_t> px(16 * 8 * 4, 0xFF);
    for (int y = 0; y < 8; ++y) {
        for (int x = 0; x < 16; ++x) {
            uint8_t* p = &px[static_cast<size_t>((y * 16 + x) * 4)];
            if (x < 8 && y > 0) p[1] = p[2] = 0;                     // red
            if (x >= 8) p[0] = 0, p[(x + y) % 2 != 0 ? 1 : 2] = 0;  // checker
        }
    }
    s.pages = {{"doll.png", 16, 8, {{"body", 0, 0, 8, 8}, {"cloth", 8, 0, 8, 8}}}};
    s.image = gamedata::GameDataBuilder::PngImage(16, 8, px);
    s.imageWidth = 16;
    s.imageHeight = 8;
    return s;
}

} // namespace

// The step draws the doll at frames 0 and 15 (the arm a quarter and a half
// turned) with action_draw_sprite; the next frame saves the screen, which
// matches the golden file beside this test (rewritten with
// RUNNER_UPDATE_GOLDEN=1).
TEST_F(Orvane, SkeletonSpritesReachTheScreenAtTheirFrames)
{
    gamedata::GameDataBuilder b;
    b.Header().major = 2;
    b.Header().gameSpeed = 30;
    gamedata::SpriteInfo sprite;
    sprite.name = "spr_doll";
    sprite.extended = true;
    sprite.kind = 2;
    sprite.kindData = gamedata::SkeletonPayload(Doll());
    b.AddSprite(sprite);
    AddStepDrawnSnapshotGame(b, DrawSprite(0, 24, 32, 0) + DrawSprite(0, 64, 32, 15), 96, 64);
    const RunResult r = Run({"-game", WriteGame("game", b)});
    ASSERT_EQ(r.exitCode, 0) << r.console;
    fs::path shot;
    for (const auto& entry : fs::recursive_directory_iterator(root / "data"))
        if (entry.path().filename() == "shot.png") shot = entry.path();
    ASSERT_FALSE(shot.empty()) << r.console;
    std::ifstream in(shot, std::ios::binary);
    const std::vector<char> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    const fs::path expected = fs::path(RUNNER_E2E_GOLDEN_DIR) / "skeleton_e2e_frames.png";
    const char* update = std::getenv("RUNNER_UPDATE_GOLDEN");
    if (update != nullptr && *update != 0 && *update != '0') {
        fs::create_directories(expected.parent_path());
        fs::copy_file(shot, expected, fs::copy_options::overwrite_existing);
        return;
    }
    std::ifstream want(expected, std::ios::binary);
    ASSERT_TRUE(want.good()) << "no golden file " << expected;
    const std::vector<char> wanted{std::istreambuf_iterator<char>(want), std::istreambuf_iterator<char>()};
    EXPECT_TRUE(bytes == wanted) << "the snapshot differs from " << expected;
}

namespace {

// A boxer of a (2 half) square hit box whose "jab" (0.5 s) keys the event
// "punch" (integer 3) at 0.1 s.
gamedata::SkeletonInfo Boxer(float half)
{
    gamedata::SkeletonInfo s = Figure();
    s.slots.push_back({"hit", "root", "hitbox", {}});
    gamedata::SkeletonAttachmentInfo hit;
    hit.slot = "hit";
    hit.name = "hitbox";
    hit.type = "boundingbox";
    hit.vertices = {-half, -half, half, -half, half, half, -half, half};
    s.skins[0].attachments.push_back(hit);
    gamedata::SkeletonAnimationInfo jab;
    jab.name = "jab";
    jab.bones = {{"root", "translate", {{0, 0, 0}, {0.5f, 0, 0}}, {}}};
    jab.events = {{0.1f, "punch", 3, std::nullopt, std::nullopt}};
    s.events = {{"punch", 0, 0, std::nullopt}};
    s.animations = {jab};
    return s;
}

std::string Field(const char* key)
{
    return Show(std::string("push.s \"") + key +
                "\"\nconv.s.v\npush.b.v self.event_data\ncall.i ds_map_find_value, 2\n");
}

} // namespace

// Two boxers and two rings: the first boxer lies wholly inside a ring (no
// edge crosses), the second across the other ring's edge. The collision
// event fires only for the second; posing the boxers for collisions plays
// their animation, whose keyed event reaches other event 59 with its map.
TEST_F(Orvane, SkeletonsCollideWhereTheirBoundingBoxesMeetAndReportAnimationEvents)
{
    gamedata::WriteSkeletonFiles(Boxer(5), (root / "bundle").string(), "boxer");
    gamedata::WriteSkeletonFiles(Boxer(20), (root / "bundle").string(), "ring");
    const std::string bundle = (root / "bundle").string();
    const RunResult r = Play(
        "header major 2\nheader speed 30\nsprite spr_boxer skeleton from " + bundle +
        "/boxer precise size 10 10 origin 5 5\nsprite spr_ring skeleton from " + bundle +
        "/ring precise size 40 40 origin 20 20\n" +
        "object o_boxer sprite 0\nevent 4 1 hit\nevent 7 59 anim\nevent 0 0 create\nevent 2 0 alarm\n"
        "object o_ring sprite 1\n"
        "room r0 speed 30\ninstance 0 100 100\ninstance 1 100 100\ninstance 0 185 100\ninstance 1 200 100\n"
        "roomorder 0\n" +
        Code("hit", "push.b.v self.x\npopz.v\n" + Show("push.v self.x\n")) +
        Code("anim", "push.b.v self.x\npopz.v\n" + Field("name") + Field("track") + Field("integer") + Show("push.v self.x\n")) +
        Code("create", Int(0) + Int(6) + "call.i action_set_alarm, 2\npopz.v\n") + Code("alarm", Call("game_end")));
    EXPECT_EQ(r.exitCode, 0) << r.console;
    // Each boxer's "punch" once, with its track and integer.
    EXPECT_EQ(Count(r.console, "punch\n0\n3\n185\n"), 1u) << r.console;
    EXPECT_EQ(Count(r.console, "punch\n0\n3\n100\n"), 1u) << r.console;
    // The collision event of the boxer across the edge, every frame; none
    // for the contained one (100 appears only in its animation event).
    EXPECT_GE(Count(r.console, "185\n"), 5u) << r.console;
    EXPECT_EQ(Count(r.console, "100\n"), 1u) << r.console;
}

} // namespace skeletons_e2e_test
