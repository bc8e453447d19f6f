// Text as a game shows it through Orvane: the game's step sets a font with
// action_font and draws text and the score, and the next frame saves the
// presented screen with action_snapshot; the saved picture matches the
// golden file beside this test (rewritten with RUNNER_UPDATE_GOLDEN=1). The
// same game without a font draws with the built-in debug font; a font added
// at run time from a font file draws its glyphs. (Rooms draw nothing of their
// own yet, so the text is drawn from the step rather than the Draw event.)

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "e2e_support.h"

namespace text_e2e_test {

namespace {

using namespace e2e;
using gamedata::FontInfo;
using gamedata::GameDataBuilder;
using gamedata::GlyphInfo;
using gamedata::TexturePageEntryInfo;

std::string Int(int n) { return "push.i " + std::to_string(n) + "\nconv.i.v\n"; }
std::string Str(const std::string& s) { return "push.s \"" + s + "\"\nconv.s.v\n"; }

// A game of one 160 x 120 room whose instance runs the given drawing code in
// its step; in the second frame, before that frame draws, its alarm saves
// the screen presented by the first as "shot.png" and ends the game. Font 0
// is a game-data font of block glyphs 'H', 'I', 'T' and the digits.
GameDataBuilder TextGame(const std::string& draw)
{
    GameDataBuilder b;
    std::vector<uint8_t> page(64 * 16 * 4, 0);
    for (int g = 0; g < 14; ++g)
        for (int y = 0; y < 7; ++y)
            for (int x = 0; x < 3; ++x)
                if ((x + y + g) % 2 == 0) {
                    uint8_t* p = &page[(size_t(y) * 64 + size_t(4 * g + x)) * 4];
                    p[0] = p[1] = p[2] = p[3] = 0xFF;
                }
    b.AddTexture(GameDataBuilder::RawImage(64, 16, page));
    TexturePageEntryInfo e;
    e.width = e.cropWidth = e.fullWidth = 64;
    e.height = e.cropHeight = e.fullHeight = 16;
    FontInfo f;
    f.name = "fnt_blocks";
    f.pageEntry = b.AddTexturePageEntry(e);
    std::vector<uint16_t> codes = {'0', '1', '2', '3', '4', '5', '6', '7', '8', '9', 'H', 'I', 'S', 'T'};
    for (size_t g = 0; g < codes.size(); ++g) {
        GlyphInfo glyph;
        glyph.code = codes[g];
        glyph.x = static_cast<int16_t>(4 * g);
        glyph.width = 3;
        glyph.height = 7;
        glyph.shift = 4;
        f.glyphs.push_back(glyph);
    }
    b.AddFont(f);
    AddStepDrawnSnapshotGame(b, draw, 160, 120);
    return b;
}

std::string TextAndScore()
{
    // Arguments go last first: action_draw_text(text, x, y) and
    // action_draw_score(x, y, caption).
    return Int(4) + Int(4) + Str("HIT") + "call.i action_draw_text, 3\npopz.v\n" + Str("S") + Int(20) + Int(4) +
           "call.i action_draw_score, 3\npopz.v\n";
}

class OrvaneText : public Orvane {
protected:
    // Plays the game and compares its snapshot with the golden file.
    void Expect(const std::string& golden, const GameDataBuilder& game)
    {
        const RunResult r = Run({"-game", WriteGame("game", game)});
        ASSERT_EQ(r.exitCode, 0) << r.console;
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

TEST_F(OrvaneText, AGameDataFontDrawsTextAndTheScore)
{
    Expect("text_e2e_game_font",
           TextGame(Int(0) + Int(0) + "call.i action_font, 2\npopz.v\n" + TextAndScore()));
}

TEST_F(OrvaneText, WithoutAFontTheDebugFontDraws)
{
    Expect("text_e2e_debug_font", TextGame(TextAndScore()));
}

TEST_F(OrvaneText, AFontAddedFromAFileDrawsItsGlyphs)
{
    fs::copy_file("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", root / "bundle" / "sans.ttf");
    // action_font(font_add("sans.ttf", 12, false, false, 32, 127), 0):
    // arguments go last first, so the new font's index is pushed last.
    const std::string add = Int(127) + Int(32) + Int(0) + Int(0) + Int(12) + Str("sans.ttf") + "call.i font_add, 6\n";
    Expect("text_e2e_file_font", TextGame(Int(0) + add + "call.i action_font, 2\npopz.v\n" + TextAndScore()));
}

} // namespace

} // namespace text_e2e_test
