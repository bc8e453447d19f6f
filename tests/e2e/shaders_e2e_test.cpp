// A game's own shaders as a game shows them through Orvane: the game's step
// selects its shader, sets the tint uniform, draws text, resets and draws
// the text again with the built-in shaders; the next frame saves the
// presented screen with action_snapshot, which must match the golden file
// beside this test (rewritten with RUNNER_UPDATE_GOLDEN=1). A shader that
// failed to compile reports its error when the game selects it. (Rooms draw
// nothing of their own yet, so the drawing is done from the step rather
// than the Draw event.)

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "e2e_support.h"
#include "tests/support/test_shaders.h"

namespace {

using namespace e2e;
using gamedata::GameDataBuilder;

std::string Int(int n) { return "push.i " + std::to_string(n) + "\nconv.i.v\n"; }
std::string Str(const std::string& s) { return "push.s \"" + s + "\"\nconv.s.v\n"; }

// A 64 x 48 room with font 0 (block glyphs for 'H', 'I' and 'T') and the
// given shader as shader 0; the step draws "HIT" in white at (4, 4) through
// the shader tinted magenta, then at (4, 24) without it. (Text is drawn
// textured from its page in the 24-byte vertex, as sprites are.)
GameDataBuilder ShaderGame(gamedata::ShaderInfo shader)
{
    GameDataBuilder b;
    std::vector<uint8_t> page(16 * 8 * 4, 0);
    for (int g = 0; g < 3; ++g)
        for (int y = 0; y < 7; ++y)
            for (int x = 0; x < 3; ++x)
                if ((x + y + g) % 2 == 0) {
                    uint8_t* p = &page[(size_t(y) * 16 + size_t(4 * g + x)) * 4];
                    p[0] = p[1] = p[2] = p[3] = 0xFF;
                }
    b.AddTexture(GameDataBuilder::RawImage(16, 8, page));
    gamedata::TexturePageEntryInfo e;
    e.width = e.cropWidth = e.fullWidth = 16;
    e.height = e.cropHeight = e.fullHeight = 8;
    gamedata::FontInfo f;
    f.name = "fnt_blocks";
    f.pageEntry = b.AddTexturePageEntry(e);
    const uint16_t codes[3] = {'H', 'I', 'T'};
    for (int g = 0; g < 3; ++g) {
        gamedata::GlyphInfo glyph;
        glyph.code = codes[g];
        glyph.x = static_cast<int16_t>(4 * g);
        glyph.width = 3;
        glyph.height = 7;
        glyph.shift = 4;
        f.glyphs.push_back(glyph);
    }
    b.AddFont(f);
    b.AddShader(std::move(shader));
    // action_font(0, 0), action_color(white), then action_draw_text("HIT", x, y).
    const std::string setUp = Int(0) + Int(0) + "call.i action_font, 2\npopz.v\n" + Int(0xFFFFFF) +
                              "call.i action_color, 1\npopz.v\n";
    const std::string draw = Int(4) + Int(4) + Str("HIT") + "call.i action_draw_text, 3\npopz.v\n";
    const std::string drawPlain = Int(24) + Int(4) + Str("HIT") + "call.i action_draw_text, 3\npopz.v\n";
    // shader_set_uniform_f(shader_get_uniform(0, "u_tint"), 1, 0, 1, 1):
    // arguments go last first, so the handle is pushed last.
    const std::string tint = Int(1) + Int(1) + Int(0) + Int(1) + Str("u_tint") + Int(0) +
                             "call.i shader_get_uniform, 2\ncall.i shader_set_uniform_f, 5\npopz.v\n";
    AddStepDrawnSnapshotGame(b, setUp + Int(0) + "call.i shader_set, 1\npopz.v\n" + tint + draw +
                                                 "call.i shader_reset, 0\npopz.v\n" + drawPlain, 64, 48);
    return b;
}

class OrvaneShaders : public Orvane {
protected:
    // Plays the game and compares its snapshot with the golden file; the
    // console's text.
    std::string Expect(const std::string& golden, const GameDataBuilder& game)
    {
        const RunResult r = Run({"-game", WriteGame("game", game)});
        EXPECT_EQ(r.exitCode, 0) << r.console;
        fs::path shot;
        for (const auto& entry : fs::recursive_directory_iterator(root / "data"))
            if (entry.path().filename() == "shot.png") shot = entry.path();
        EXPECT_FALSE(shot.empty()) << r.console;
        if (shot.empty()) return r.console;
        std::ifstream in(shot, std::ios::binary);
        const std::vector<char> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        const fs::path expected = fs::path(RUNNER_E2E_GOLDEN_DIR) / (golden + ".png");
        const char* update = std::getenv("RUNNER_UPDATE_GOLDEN");
        if (update != nullptr && *update != 0 && *update != '0') {
            fs::create_directories(expected.parent_path());
            fs::copy_file(shot, expected, fs::copy_options::overwrite_existing);
            return r.console;
        }
        std::ifstream want(expected, std::ios::binary);
        EXPECT_TRUE(want.good()) << "no golden file " << expected;
        const std::vector<char> wanted{std::istreambuf_iterator<char>(want), std::istreambuf_iterator<char>()};
        EXPECT_TRUE(bytes == wanted) << "the snapshot differs from " << expected;
        return r.console;
    }
};

TEST_F(OrvaneShaders, TheGamesShaderTintsItsText)
{
    const std::string console = Expect("shaders_e2e_tint", ShaderGame(testshaders::TintShader("sh_tint")));
    EXPECT_EQ(console.find("not compatible"), std::string::npos) << console;
    EXPECT_EQ(console.find("Draw failed"), std::string::npos) << console;
}

// The Direct3D pixel shader computes what the SPIR-V one does: the same
// picture.
TEST_F(OrvaneShaders, ADirect3DPixelShaderIsTranslatedAndTints)
{
    const std::string console = Expect("shaders_e2e_tint", ShaderGame(testshaders::DxTintShader("sh_dx")));
    EXPECT_EQ(console.find("not compatible"), std::string::npos) << console;
    EXPECT_EQ(console.find("Draw failed"), std::string::npos) << console;
}

// Both stages in Direct3D bytecode: the same picture again.
TEST_F(OrvaneShaders, ADirect3DVertexShaderIsTranslatedToo)
{
    const std::string console = Expect("shaders_e2e_tint", ShaderGame(testshaders::DxTintPair("sh_dx_pair")));
    EXPECT_EQ(console.find("not compatible"), std::string::npos) << console;
    EXPECT_EQ(console.find("Draw failed"), std::string::npos) << console;
}

// A damaged program in the game file (its mul reads a temporary register
// with no index, which stopped the translating library in an assertion) is
// a shader the device cannot make, reported when the game selects it.
TEST_F(OrvaneShaders, ADamagedDirect3DProgramIsReportedNotCompatible)
{
    const std::vector<uint8_t> damaged =
        gamedata::DxbcWithProgramWord(gamedata::DxbcTintPixelShader(), 33, 0x00000E46);
    const RunResult r = Run({"-game", WriteGame("game", ShaderGame(testshaders::DxTintPair("sh_damaged", damaged)))});
    EXPECT_NE(r.console.find("Pixel shader not compatible with this device"), std::string::npos) << r.console;
    EXPECT_NE(r.console.find("ShaderName: sh_damaged"), std::string::npos) << r.console;
}

// The report of a shader error is a runtime error like any other: the
// player sees it in the error dialog, which ends the game. The draw of the
// same step goes on with the built-in shaders up to there (the recording
// device's tests check the pair it draws with).
TEST_F(OrvaneShaders, AShaderThatFailedToCompileReportsItsError)
{
    gamedata::ShaderInfo broken;
    broken.name = "sh_broken";
    const char text[] = "pixel shader: line 3: undeclared identifier";
    broken.pixel.assign(text, text + sizeof text);
    const RunResult r = Run({"-game", WriteGame("game", ShaderGame(broken))});
    EXPECT_NE(r.console.find("FATAL ERROR in Fragment Shader compilation"), std::string::npos) << r.console;
    EXPECT_NE(r.console.find("ShaderName: sh_broken"), std::string::npos) << r.console;
    EXPECT_NE(r.console.find("pixel shader: line 3: undeclared identifier"), std::string::npos) << r.console;
    EXPECT_EQ(r.console.find("Draw failed"), std::string::npos) << r.console;
}

} // namespace
