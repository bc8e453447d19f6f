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
#include <sstream>

#include "e2e_support.h"
#include "snapshot_pixels.h"
#include "tests/support/test_shaders.h"

namespace shaders_e2e_test {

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

// Shader-model-5 pixel shaders that use the bit-field instructions draw
// what those instructions compute. Each shader computes three unsigned
// results from constants and writes them over 255 to red, green and blue; a
// game draws a rectangle with each.
TEST_F(OrvaneShaders, ShaderModelFiveBitFieldInstructionsDrawWhatTheyCompute)
{
    using gamedata::DxbcIntegerOp;
    const auto op = [](DxbcIntegerOp o, int component, std::vector<uint32_t> operands) {
        return gamedata::DxbcIntegerInstruction(o, component, operands);
    };
    struct Case {
        const char* what;
        std::vector<std::vector<uint32_t>> code;
        uint32_t rgb;
    };
    const Case cases[] = {
        // 8 bits from bit 8 of 0x12345678: 0x56; the 4 bits 0xC sign-extended
        // (-4), plus 100: 96; 5 put into bits 4 to 7 of 0x0F: 0x5F.
        {"ubfe, ibfe, bfi",
         {op(DxbcIntegerOp::BitFieldExtractUnsigned, 0, {8, 8, 0x12345678}),
          op(DxbcIntegerOp::BitFieldExtractSigned, 1, {4, 0, 0xC}), gamedata::DxbcAddToResult(1, 100),
          op(DxbcIntegerOp::BitFieldInsert, 2, {4, 4, 5, 0x0F})},
         0x56605F},
        // Eight bits set in 0xF0F0; bit 24 reversed is bit 7 (128); the lowest
        // set bit of 0x10 is bit 4.
        {"countbits, bfrev, firstbit_lo",
         {op(DxbcIntegerOp::CountBits, 0, {0xF0F0}), op(DxbcIntegerOp::BitReverse, 1, {0x01000000}),
          op(DxbcIntegerOp::FirstBitLow, 2, {0x10})},
         0x088004},
        // Counted from the top bit: bit 16 is 15 down; the first bit of
        // 0xFFFFF000 that differs from its sign is bit 11, 20 down.
        {"firstbit_hi, firstbit_shi",
         {op(DxbcIntegerOp::FirstBitHigh, 0, {0x00010000}), op(DxbcIntegerOp::FirstBitSignedHigh, 1, {0xFFFFF000})},
         0x0F1400},
    };
    GameDataBuilder b;
    std::string draw;
    int index = 0;
    for (const Case& c : cases) {
        gamedata::CompiledShaderInfo pixel;
        pixel.bytecode = gamedata::DxbcIntegerPixelShader(c.code);
        gamedata::ShaderInfo shader;
        shader.name = std::string("sh_bits") + std::to_string(index);
        shader.vertex = gamedata::CompiledShader(testshaders::TintVertex());
        shader.pixel = gamedata::CompiledShader(pixel);
        b.AddShader(std::move(shader));
        // shader_set(index); draw_rectangle(16 * index, 4, 16 * index + 11, 15, false); shader_reset()
        draw += Int(index) + "call.i shader_set, 1\npopz.v\n" + Int(0) + Int(15) + Int(16 * index + 11) + Int(4) +
                Int(16 * index) + "call.i draw_rectangle, 5\npopz.v\ncall.i shader_reset, 0\npopz.v\n";
        ++index;
    }
    AddStepDrawnSnapshotGame(b, draw, 64, 24);
    const RunResult r = Run({"-game", WriteGame("game", b)});
    ASSERT_EQ(r.exitCode, 0) << r.console;
    EXPECT_EQ(r.console.find("not compatible"), std::string::npos) << r.console;
    const SnapshotPixels shot = SnapshotPixels::Find(root / "data", "shot.png");
    ASSERT_EQ(shot.rgb.size(), 64u * 24u) << r.console;
    for (int i = 0; i < index; ++i)
        EXPECT_EQ(shot.At(uint32_t(16 * i + 6), 10), cases[i].rgb)
            << cases[i].what << ": " << std::hex << shot.At(uint32_t(16 * i + 6), 10);
}

// shader_set_uniform_f with fewer than four values sets the register's other
// components to 0, not to what they held before. Each rectangle is drawn
// into a surface through the tint shader, with blending off so that the
// tint's alpha is written as it is, after the tint was first set to
// (1, 1, 1, 1) and then to fewer values; surface_getpixel_ext (0xAABBGGRR)
// reads each back.
TEST_F(OrvaneShaders, AUniformSetWithFewerValuesHasItsOtherComponentsZero)
{
    const auto call = [](const std::string& name, const std::vector<std::string>& args) {
        std::string text;
        for (auto it = args.rbegin(); it != args.rend(); ++it) text += *it;
        return text + "call.i " + name + ", " + std::to_string(args.size()) + "\n";
    };
    const auto run = [&](const std::string& name, const std::vector<std::string>& args = {}) {
        return call(name, args) + "popz.v\n";
    };
    const std::string s = "push.v self.s\n", u = "push.v self.u\n";
    const std::string white = run("shader_set_uniform_f", {u, Int(1), Int(1), Int(1), Int(1)});
    struct Case {
        const char* what;
        std::vector<std::string> values;
        const char* expected;  // and what the register's old components would give
        const char* unchanged;
    };
    const Case cases[] = {
        {"two values", {Int(1), Int(0)}, "255", "4294902015"},        // (1, 0, 0, 0); (1, 0, 1, 1)
        {"three values", {Int(0), Int(1), Int(1)}, "16776960", "4294967040"},  // (0, 1, 1, 0); (0, 1, 1, 1)
    };
    std::string draw = call("surface_create", {Int(16), Int(16)}) + "pop.v.v self.s\n" +
                       call("shader_get_uniform", {Int(0), Str("u_tint")}) + "pop.v.v self.u\n" +
                       run("surface_set_target", {s}) + run("draw_clear_alpha", {Int(0), Int(0)}) +
                       run("draw_set_colour", {Int(0xFFFFFF)}) + run("gpu_set_blendenable", {Int(0)}) +
                       run("shader_set", {Int(0)});
    int x = 0;
    for (const Case& c : cases) {
        std::vector<std::string> args = {u};
        args.insert(args.end(), c.values.begin(), c.values.end());
        draw += white + run("shader_set_uniform_f", args) +
                run("draw_rectangle", {Int(x), Int(0), Int(x + 7), Int(15), Int(0)});
        x += 8;
    }
    draw += run("shader_reset") + run("gpu_set_blendenable", {Int(1)}) + run("surface_reset_target") + Say("pixels");
    x = 0;
    for (size_t i = 0; i < std::size(cases); ++i, x += 8)
        draw += call("surface_getpixel_ext", {s, Int(x + 3), Int(8)}) + "call.i show_debug_message, 1\npopz.v\n";
    draw += run("surface_free", {s});
    GameDataBuilder b;
    b.AddShader(testshaders::TintShader("sh_tint"));
    AddStepDrawnSnapshotGame(b, draw, 32, 32);
    const RunResult r = Run({"-game", WriteGame("game", b)});
    ASSERT_EQ(r.exitCode, 0) << r.console;
    std::istringstream lines(From(r.console, "pixels\n").substr(7));
    for (const Case& c : cases) {
        std::string line;
        std::getline(lines, line);
        EXPECT_EQ(line, c.expected) << c.what << (line == c.unchanged ? ": the old components kept" : "") << "\n"
                                    << r.console;
    }
}

} // namespace

} // namespace shaders_e2e_test
