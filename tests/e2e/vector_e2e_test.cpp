// Vector sprites as a game shows them through Orvane: the game's step draws
// a vector sprite of its game data (a clip layer over two squares) with
// action_draw_sprite, adds a ".zvs" file of the bundle with sprite_add and
// draws that too; the next frame saves the presented screen with
// action_snapshot, which matches the golden file beside this test
// (rewritten with RUNNER_UPDATE_GOLDEN=1). Rooms draw nothing of their own
// yet, so the sprites are drawn from the step rather than the Draw event.

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "e2e_support.h"
#include "snapshot_pixels.h"
#include "tests/support/vector_sprites.h"

namespace vector_e2e_test {

namespace {

using namespace e2e;
using gamedata::GameDataBuilder;

std::string Int(int n) { return "push.i " + std::to_string(n) + "\nconv.i.v\n"; }
std::string Str(const std::string& s) { return "push.s \"" + s + "\"\nconv.s.v\n"; }

// action_draw_sprite(sprite, x, y, 0): arguments go last first.
std::string DrawSprite(const std::string& sprite, int x, int y)
{
    return Int(0) + Int(y) + Int(x) + sprite + "call.i action_draw_sprite, 4\npopz.v\n";
}

GameDataBuilder VectorGame()
{
    GameDataBuilder b;
    gamedata::VectorSpriteData clip;
    clip.shapes = {vectors::SquareShape(1, 0xFFFFFFFFu, 0, 0, 400), vectors::SquareShape(2, 0xFF0000FFu, 0, 0, 600),
                   vectors::SquareShape(3, 0xFF00FF00u, 0, 0, 600)};
    clip.bounds = {0, 900, 0, 900};
    gamedata::VectorFrameInfo f;
    f.box = clip.bounds;
    f.instances = {vectors::Instance(0, 1, 2), vectors::Instance(1, 2), vectors::Instance(2, 3)};
    f.instances[0].matrix = {1, 0, 200, 0, 1, 200, 0, 0, 1};
    f.instances[2].matrix = {1, 0, 300, 0, 1, 300, 0, 0, 1};
    clip.frames = {f};
    b.AddSprite(vectors::VectorSprite("spr_clip", clip));
    // sprite_add("blue.zvs", 1, false, false, 0, 0) draws at (90, 20).
    const std::string added =
        Int(0) + Int(0) + Int(0) + Int(0) + Int(1) + Str("blue.zvs") + "call.i sprite_add, 6\n";
    AddStepDrawnSnapshotGame(b, DrawSprite(Int(0), 20, 20) + DrawSprite(added, 90, 20), 160, 120);
    return b;
}

TEST_F(Orvane, VectorSpritesOfTheGameDataAndOfAddedFilesReachTheScreen)
{
    const std::vector<uint8_t> zvs = gamedata::WriteVectorShapeData(vectors::Square(0xFFFF0000u, 30.0f));
    std::ofstream(root / "bundle" / "blue.zvs", std::ios::binary)
        .write(reinterpret_cast<const char*>(zvs.data()), static_cast<std::streamsize>(zvs.size()));
    const RunResult r = Run({"-game", WriteGame("game", VectorGame())});
    ASSERT_EQ(r.exitCode, 0) << r.console;
    fs::path shot;
    for (const auto& entry : fs::recursive_directory_iterator(root / "data"))
        if (entry.path().filename() == "shot.png") shot = entry.path();
    ASSERT_FALSE(shot.empty()) << r.console;
    std::ifstream in(shot, std::ios::binary);
    const std::vector<char> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    const fs::path expected = fs::path(RUNNER_E2E_GOLDEN_DIR) / "vector_e2e_sprites.png";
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

// An instance's colour multipliers and additions are whole words of the
// sprite's data: a multiplier of two thousand million saturates its channel
// where a 32-bit product would have wrapped.
TEST_F(Orvane, VectorColourWordsOfAnyMagnitudeClampTheirChannels)
{
    GameDataBuilder b;
    gamedata::VectorSpriteData d = vectors::Square(0xFFFFFFFFu, 20.0f);
    d.frames[0].instances[0].mult = {2147483647, 16777216, 256, 256};
    d.frames[0].instances[0].add = {0, 0, -2147483647 - 1, 2147483647};
    b.AddSprite(vectors::VectorSprite("spr_word", d));
    AddStepDrawnSnapshotGame(b, DrawSprite(Int(0), 10, 10), 40, 40);
    const RunResult r = Run({"-game", WriteGame("game", b)});
    ASSERT_EQ(r.exitCode, 0) << r.console;
    const SnapshotPixels shot = SnapshotPixels::Find(root / "data", "shot.png");
    ASSERT_EQ(shot.rgb.size(), 40u * 40u) << r.console;
    // Red and green full, blue none, alpha full: yellow over the black room.
    EXPECT_EQ(shot.At(20, 20), 0xFFFF00u);
    EXPECT_EQ(shot.At(2, 2), 0x000000u);
}

} // namespace

} // namespace vector_e2e_test
