// Sprites, backgrounds and text as a game draws them through Orvane with the
// drawing builtins: the game's step draws, and the next frame saves the
// presented screen with action_snapshot; the saved picture matches the
// golden file beside this test (rewritten with RUNNER_UPDATE_GOLDEN=1). A
// new-format game draws its own sprite, a turned and scaled sprite, a
// background (which is a sprite there) tiled over the room and coloured text
// in a game-data font; a legacy game draws its backgrounds' page regions.

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "e2e_support.h"
#include "tests/gpu/two_sprites_game.h"

namespace drawing_e2e_test {

namespace {

using namespace e2e;
using gamedata::GameDataBuilder;

std::string Int(int n) { return "push.i " + std::to_string(n) + "\nconv.i.v\n"; }
std::string Real(double d) { return "push.d " + std::to_string(d) + "\nconv.d.v\n"; }
std::string Str(const std::string& s) { return "push.s \"" + s + "\"\nconv.s.v\n"; }
// A call whose arguments (each the assembly of one push) are given in the
// call's order; its result is dropped.
std::string Do(const std::string& name, const std::vector<std::string>& args)
{
    std::string text;
    for (auto it = args.rbegin(); it != args.rend(); ++it) text += *it;
    return text + "call.i " + name + ", " + std::to_string(args.size()) + "\npopz.v\n";
}
// Sets a built-in variable of the instance (read once through push.b, so
// that the game's code names the built-in).
std::string SetBuiltIn(const std::string& name, const std::string& value)
{
    return "push.b.v self." + name + "\npopz.v\n" + value + "pop.v.v self." + name + "\n";
}

// The two sprites and the block font, a 160 x 120 room whose instance runs
// the drawing code in its step. A legacy game (major version 1) also has two
// backgrounds: the strip's first two frames and the card's region.
GameDataBuilder DrawingGame(int major, const std::string& draw)
{
    GameDataBuilder b = two_sprites::TwoSprites();
    b.Header().major = major;
    two_sprites::AddBlockFont(b);
    if (major < 2) {
        gamedata::TexturePageEntryInfo strip;
        strip.width = strip.cropWidth = strip.fullWidth = 16;
        strip.height = strip.cropHeight = strip.fullHeight = 8;
        gamedata::BackgroundInfo two;
        two.name = "bg_two_frames";
        two.pageEntry = b.AddTexturePageEntry(strip);
        b.AddBackground(two);
        gamedata::TexturePageEntryInfo card;
        card.width = card.cropWidth = card.fullWidth = 12;
        card.height = card.cropHeight = card.fullHeight = 8;
        card.page = 1;
        gamedata::BackgroundInfo cardBack;
        cardBack.name = "bg_card";
        cardBack.pageEntry = b.AddTexturePageEntry(card);
        b.AddBackground(cardBack);
    }
    AddStepDrawnSnapshotGame(b, draw, 160, 120);
    return b;
}

class OrvaneDrawing : public Orvane {
protected:
    // Plays the game and compares its snapshot with the golden file.
    void Expect(const std::string& golden, const GameDataBuilder& game)
    {
        const RunResult r = Run({"-game", WriteGame("game", game)});
        ASSERT_EQ(r.exitCode, 0) << r.console;
        EXPECT_EQ(r.console.find("ERROR"), std::string::npos) << r.console;
        fs::path shot;
        for (const auto& entry : fs::recursive_directory_iterator(root / "data"))
            if (entry.path().filename() == "shot.png") shot = entry.path();
        ASSERT_FALSE(shot.empty()) << r.console;
        std::ifstream in(shot, std::ios::binary);
        const std::vector<char> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        const fs::path expected = fs::path(RUNNER_E2E_GOLDEN_DIR) / (golden + ".png");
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
};

TEST_F(OrvaneDrawing, ANewFormatGameDrawsSpritesABackgroundAndText)
{
    // The card tiled over the room as background 1 (a sprite in this game),
    // the instance's own sprite (frame 1, twice as wide, tinted yellow), the
    // yellow frame turned and scaled, and text in four corner colours.
    const std::string draw =
        Do("draw_background_tiled", {Int(1), Int(4), Int(6)}) + SetBuiltIn("sprite_index", Int(0)) +
        SetBuiltIn("image_index", Real(1.5)) + SetBuiltIn("image_xscale", Int(2)) +
        SetBuiltIn("image_blend", Int(0x00FFFF)) + SetBuiltIn("x", Int(20)) + SetBuiltIn("y", Int(30)) +
        Do("draw_self", {}) +
        Do("draw_sprite_ext", {Int(0), Int(3), Int(110), Int(50), Int(3), Int(3), Int(30), Int(0xFFFFFF), Real(1)}) +
        Do("draw_set_font", {Int(0)}) +
        Do("draw_text_colour",
           {Int(20), Int(90), Str("HIT HIT"), Int(0x0000FF), Int(0xFF0000), Int(0xFF0000), Int(0x0000FF), Real(1)});
    Expect("drawing_e2e_new_format", DrawingGame(2, draw));
}

TEST_F(OrvaneDrawing, ALegacyGameDrawsItsBackgrounds)
{
    const std::string draw =
        Do("draw_background", {Int(0), Int(4), Int(4)}) +
        Do("draw_background_ext", {Int(1), Int(60), Int(30), Int(3), Int(2), Int(30), Int(0xFF00FF), Real(1)}) +
        Do("draw_background_stretched", {Int(0), Int(10), Int(80), Int(64), Int(24)});
    Expect("drawing_e2e_legacy_backgrounds", DrawingGame(1, draw));
}

} // namespace

} // namespace drawing_e2e_test
