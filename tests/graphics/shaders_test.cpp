// The game's own shaders on the recording device: a game made by the
// builder carries them in its SHDR chunk, the real loader reads them into
// the shader table and prepares each program, and the real builtins select
// them and set their uniforms. What reaches the CPU copies of the constant
// buffers, what the device is asked for, and the shaders that fail.

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "runner/gamefile/game_data.h"
#include "runner/gamefile/run_state.h"
#include "runner/gamefile/startup_settings.h"
#include "runner/foundation/builtin_registry.h"
#include "runner/foundation/error.h"
#include "runner/foundation/ref_string.h"
#include "runner/foundation/rvalue.h"
#include "runner/graphics/d3d/d3d_batch.h"
#include "runner/graphics/d3d/d3d_display.h"
#include "runner/graphics/d3d/d3d_functions.h"
#include "runner/graphics/d3d/d3d_shaders.h"
#include "runner/graphics/d3d/d3d_textures.h"
#include "runner/graphics/shaders.h"
#include "runner/graphics/textures.h"
#include "runner/objects/builtin_variables.h"
#include "runner/run/loader.h"
#include "tests/graphics/d3d_fixture.h"
#include "tests/support/console_capture.h"
#include "tests/support/game_file.h"
#include "tests/support/registration_table.h"
#include "tests/support/storage_sandbox.h"
#include "tests/support/test_shaders.h"
#include "tests/support/value_helpers.h"

namespace shaders_test {

namespace {

using gamedata::CompiledShader;
using gamedata::CompiledShaderInfo;
using gamedata::GameDataBuilder;
using gamedata::ShaderInfo;

// A vertex stage whose one buffer (slot 1, 256 bytes) holds a uniform of
// each shape the size rules tell apart, and two that cannot be used.
CompiledShaderInfo UniformsVertex()
{
    CompiledShaderInfo info;
    info.buffers = {{"Values", 1, 256}};
    // The order fixes the handles that the tests pass as plain numbers: arr3 is 0, arr2v 1,
    // two_vec4 2, mat 3 and _under 4. The two unusable entries stay last, so dropping them cannot
    // shift the others. Sizes count the padding between array elements, each of which starts on a
    // 16-byte boundary: float[3] takes 16 + 16 + 4 = 36 bytes, float2[2] takes 16 + 8 = 24.
    info.variables = {
        {"arr3", 0, 0, 36, 3, 1, 1, 3},       // float[3]
        {"arr2v", 0, 48, 24, 3, 2, 1, 2},     // float2[2]
        {"two_vec4", 0, 80, 32, 3, 4, 1, 2},  // float4[2]
        {"mat", 0, 112, 64, 5, 4, 4, 0},      // float4x4
        {"_under", 0, 176, 4, 3, 1, 1, 0},
        {"leaves", 0, 200, 100, 3, 4, 1, 0},  // runs past the buffer's end
        {"nobuffer", 5, 0, 4, 3, 1, 1, 0},    // no such buffer
    };
    // Lookups accept this name with or without its "sampler__" prefix; both give slot 3.
    info.samplers = {{"sampler__tex", 3}};
    // The semantics mix a lower-case name, names with a usage of their own and names without one.
    // LookupsInputsAndDroppedVariables expects one pair for each, in this order, so a change here
    // needs the same change there.
    info.inputs = {{"position", 0}, {"DEPTH", 0}, {"SAMPLE", 1}, {"WHATEVER", 2}, {"NORMAL", 0}};
    info.bytecode = {1, 2, 3, 4};
    return info;
}

// Declares no buffers, variables, samplers or inputs, so in a program built with it whatever a
// lookup finds comes from the vertex stage.
CompiledShaderInfo PlainPixel()
{
    CompiledShaderInfo info;
    info.bytecode = {5, 6, 7, 8};
    return info;
}

// The type decides how matrices are stored: type 1 has them transposed on the way into the
// constant buffer, type 2 keeps the order given. An empty vector stands for a stage without code.
ShaderInfo Shader(const std::string& name, std::vector<uint8_t> vertex, std::vector<uint8_t> pixel, int32_t type = 1)
{
    ShaderInfo s;
    s.name = name;
    s.type = type;
    s.vertex = std::move(vertex);
    s.pixel = std::move(pixel);
    return s;
}

std::vector<uint8_t> Text(const char* text) { return std::vector<uint8_t>(text, text + std::strlen(text) + 1); }

// Each test builds a game in memory, loads it through the real loader and then calls builtins by
// their registered names. Results are checked on three sides: the shader table, the programs
// behind it with their CPU copies, and what the recording device was asked to do.
class ShadersInAGame : public RecordingDeviceTest {
protected:
    // The base class goes first, so that GR_D3D_RecreateResources at the end has the recording
    // device to make its objects on. The function table is emptied in between, so registrations of
    // an earlier test do not stay behind.
    void SetUp() override
    {
        RecordingDeviceTest::SetUp();
        GameChangedFlag = true;
        HeadlessFlag = true;
        Variable_InitBuiltIns();
        Code_Function_FreeAll();
        GR_D3D_RecreateResources();
    }

    // The game: shader 0 "sh_uniforms" (type 2), 1 "sh_tint" (the SPIR-V
    // pair, type 1), then the extra entries.
    void Load(std::vector<ShaderInfo> extra = {})
    {
        GameDataBuilder b;
        b.AddShader(Shader("sh_uniforms", CompiledShader(UniformsVertex()), CompiledShader(PlainPixel()), 2));
        b.AddShader(testshaders::TintShader("sh_tint"));
        // The extras follow the two fixed entries, so the first of them has index 2. Without
        // extras, 2 is the index that the next shader added at run time gets.
        for (ShaderInfo& s : extra) b.AddShader(std::move(s));
        // A failed ASSERT returns from the function it stands in, which is why Load has to stay
        // void and why its failure does not by itself end the calling test.
        ASSERT_TRUE(LoadGame(b));
    }

    // Runs a builtin the way the game would, through its id in the function table, without a self
    // or other instance. Call owns the arguments it is given and releases them, so a test can pass
    // fresh strings and arrays without keeping track of them.
    static double Call(const char* name, std::vector<RValue> args)
    {
        int32_t id = -1;
        EXPECT_TRUE(Code_Function_Find(name, &id)) << name;
        RValue result = RValue_Unset();
        Builtin_Call(id, result, nullptr, nullptr, static_cast<int>(args.size()), args.data());
        for (RValue& a : args) RValue_Release(&a);
        // The number is copied out before the result is released. A result of another kind, such
        // as a string, reads as 0.0, so an expected 0 does not by itself prove that the builtin
        // returned a real.
        const double value = RValue_Kind(&result) == VALUE_REAL ? result.val : 0.0;
        RValue_Release(&result);
        return value;
    }
    static RValue N(double d) { return RValue_Real(d); }
    // Makes the array with the real array_create, so the uniform builtins get the same kind of
    // value a game would pass. The caller owns the result; handed to Call as an argument, it is
    // released there.
    static RValue Array(int n, double value)
    {
        int32_t id = -1;
        EXPECT_TRUE(Code_Function_Find("array_create", &id));
        RValue args[2] = {RValue_Real(n), RValue_Real(value)};
        RValue result = RValue_Unset();
        Builtin_Call(id, result, nullptr, nullptr, 2, args);
        return result;
    }
    // Nothing in these tests clears ErrorLast, so a matching text may come from an earlier call.
    // Where that matters, ErrorOccurred is set to false before the call and checked together with
    // the text.
    static std::string LastError() { return ErrorLast != nullptr ? ErrorLast->m_thing : ""; }

    // The name must belong to a loaded shader: Shader_Find gives -1 for an unknown one, and as a
    // size_t that would index far past the table.
    static CShader* ShaderNamed(const char* name) { return g_Shaders.table[size_t(Shader_Find(name))].get(); }
    // Goes from the name to the table entry and from its backEndIndex to the program. A shader
    // that failed to load has -1 there, so this is for shaders that were prepared successfully.
    static GR_Shader* ProgramOf(const char* name) { return GR_D3D_Program(ShaderNamed(name)->backEndIndex); }
    // The bytes of the program's first constant buffer's CPU copy.
    static std::vector<uint8_t>& Copy(const char* name) { return ProgramOf(name)->constantBuffers[0].contents; }
    // Copies the four bytes out instead of casting the pointer, which keeps alignment and aliasing
    // rules out of the matter. There is no range check: at + 4 must not exceed the size of the
    // vector.
    static float FloatAt(const std::vector<uint8_t>& bytes, size_t at)
    {
        float f;
        std::memcpy(&f, bytes.data() + at, 4);
        return f;
    }

    // Collects console text for the whole test. Tests that care about one call remember the length
    // of the text before it and look only at what follows.
    ConsoleCapture console;
};

// The family's table. shader_reset reads no argument and is registered
// with none: a call without arguments would otherwise be refused.
constexpr const char* kFamily = R"(
shader_set 1 0  shader_get_name 1 0  shader_reset 0 0  shader_current 0 0  shader_get_uniform 2 0
shader_get_sampler_index 2 0  shader_set_uniform_i -1 0  shader_set_uniform_i_array 2 0
shader_set_uniform_f -1 0  shader_set_uniform_f_array 2 0  shader_set_uniform_matrix 1 0
shader_set_uniform_matrix_array 2 0  shader_is_compiled 1 0  shaders_are_supported 0 0
texture_set_stage 2 0  zv_shader_load 2 0  texture_get_texel_width 1 0  texture_get_texel_height 1 0
)";

TEST(ShaderFamily, RegistersItsNamesInOrder)
{
    // Emptied before, so that the order and the count of 18 cover this family alone, and again
    // afterwards, so that its names do not remain for the next test.
    Code_Function_FreeAll();
    Shader_RegisterFunctions();
    ExpectRegisteredInOrder(kFamily, 18);
    Code_Function_FreeAll();
}

TEST_F(ShadersInAGame, TheChunkFillsTheTableAndPreparesEachProgram)
{
    Load();
    ASSERT_EQ(g_Shaders.table.size(), 2u);
    EXPECT_EQ(Shader_Find("sh_tint"), 1);
    EXPECT_EQ(Shader_Find("sh_missing"), -1);
    const CShader* tint = ShaderNamed("sh_tint");
    EXPECT_FALSE(tint->hasError);
    EXPECT_EQ(tint->type, 1);
    EXPECT_EQ(tint->baseTextureSlot, 0);
    // Handles of uniforms the runner fills by itself. The tint program has the matrices as its
    // uniform 0, and -1 marks one that the program does not have.
    EXPECT_EQ(tint->uMatrices, 0);
    EXPECT_EQ(tint->uAmbientColour, -1);
    const GR_Shader* p = ProgramOf("sh_tint");
    ASSERT_NE(p, nullptr);
    EXPECT_NE(p->vertexShader, d3d11::VertexShader::None);
    // The recording device keeps the code it was given under the handle it returned, so this shows
    // that the SPIR-V went from the chunk to the device unchanged.
    EXPECT_EQ(device.vertexShaders[static_cast<uint32_t>(p->vertexShader)], testshaders::ReadSpirv("tint_vert.spv"));
    // Both stages share one list of buffers, the vertex stage's first. The stage field, 0 for
    // vertex and 1 for pixel, says where each one is bound.
    ASSERT_EQ(p->constantBuffers.size(), 2u);
    EXPECT_EQ(p->constantBuffers[0].stage, 0);
    EXPECT_EQ(p->constantBuffers[1].stage, 1);
    // The tint colour is one register of four floats, 4 * 4 = 16 bytes, and stays zero until the
    // game sets it.
    EXPECT_EQ(p->constantBuffers[1].contents, std::vector<uint8_t>(16, 0));
    // The pixel stage's uniform names the program's second buffer.
    ASSERT_EQ(p->uniforms.size(), 2u);
    EXPECT_EQ(p->uniforms[1].name, "u_tint");
    EXPECT_EQ(p->uniforms[1].buffer, 1);
}

TEST_F(ShadersInAGame, LookupsInputsAndDroppedVariables)
{
    Load();
    const CShader* s = ShaderNamed("sh_uniforms");
    // A leading underscore in the shader's own name is optional in the lookup, so both spellings
    // lead to the same handle.
    EXPECT_EQ(GR_D3D_FindUniform(s, "under"), 4);
    EXPECT_EQ(GR_D3D_FindUniform(s, "_under"), 4);
    // The variable would end at 200 + 100 = 300, past the 256 bytes of its buffer, and the next
    // one names buffer 5 where only buffer 0 exists. Both are dropped while the shader itself
    // stays usable, so that a later write cannot leave the CPU copy.
    EXPECT_EQ(GR_D3D_FindUniform(s, "leaves"), -1);
    EXPECT_EQ(GR_D3D_FindUniform(s, "nobuffer"), -1);
    EXPECT_EQ(GR_D3D_FindSampler(s, "tex"), 3);
    EXPECT_EQ(GR_D3D_FindSampler(s, "sampler__tex"), 3);
    EXPECT_EQ(GR_D3D_FindSampler(s, "other"), -1);
    // A null shader is answered like an unknown name instead of being read.
    EXPECT_EQ(GR_D3D_FindUniform(nullptr, "under"), -1);
    const GR_Shader* p = ProgramOf("sh_uniforms");
    // Pairs of usage and semantic index. "position" is recognised in lower case as usage 1 and
    // NORMAL is 3. DEPTH, SAMPLE and WHATEVER all fall to usage 4 and differ only by the index
    // they came with: 0, 1 and 2.
    const std::vector<std::pair<int32_t, int32_t>> inputs = {{1, 0}, {4, 0}, {4, 1}, {4, 2}, {3, 0}};
    ASSERT_EQ(p->inputs.size(), inputs.size());
    for (size_t i = 0; i < inputs.size(); ++i) {
        EXPECT_EQ(p->inputs[i].usage, inputs[i].first) << i;
        EXPECT_EQ(p->inputs[i].semanticIndex, inputs[i].second) << i;
    }
    // The builtins answer the same through the table's index.
    EXPECT_EQ(Call("shader_get_uniform", {N(0), StringValue("under")}), 4);
    EXPECT_EQ(Call("shader_get_sampler_index", {N(0), StringValue("tex")}), 3);
}

TEST_F(ShadersInAGame, UniformSizesDecideWhereTheBytesGo)
{
    Load();
    Call("shader_set", {N(0)});
    const int32_t program = ShaderNamed("sh_uniforms")->backEndIndex;
    const float f[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    struct Case {
        const char* what;
        const char* uniform;
        // The number of bytes handed over, which may differ from what the uniform holds; the cases
        // turn on that difference.
        int32_t bytes;
        std::vector<std::pair<size_t, float>> expected;  // offset in the buffer, value
        const char* message;
    };
    // A float[3] takes 3 * 4 = 12 bytes of input and spreads them to offsets 0, 16 and 32; 2 bytes
    // are less than one float and 16 are more than the three elements, so both are refused with
    // nothing written. For float2[2], 12 bytes fill 48 and 52, then 64 at the next register, and
    // the missing fourth number leaves 0 at 68. The type-2 matrix is copied straight: its fifth
    // number lands at 112 + 16 = 128.
    const Case cases[] = {
        {"float[3] from 12 bytes", "arr3", 12, {{0, 1}, {16, 2}, {32, 3}}, nullptr},
        {"float[3] from 2 bytes", "arr3", 2, {{0, 0}}, "Trying to set too little data for shader uniform arr3...\n"},
        {"float[3] from 16 bytes", "arr3", 16, {{0, 0}}, "Trying to set too much data for shader uniform arr3...\n"},
        {"float2[2] from 12 bytes", "arr2v", 12, {{48, 1}, {52, 2}, {64, 3}, {68, 0}}, nullptr},
        {"float4[2] from 20 bytes", "two_vec4", 20, {{80, 1}, {84, 2}, {92, 4}, {96, 5}, {100, 0}}, nullptr},
        {"float4x4 of a type-2 shader", "mat", 64, {{112, 1}, {116, 2}, {128, 5}}, nullptr},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t>& copy = Copy("sh_uniforms");
        // Cleared for each case, since several write the same uniform: a refused call must leave
        // the zero, which a value from the case before would hide.
        std::fill(copy.begin(), copy.end(), 0);
        const size_t mark = console.Text().size();
        GR_D3D_SetUniform(program, GR_D3D_FindUniform(ShaderNamed("sh_uniforms"), c.uniform), f, c.bytes);
        for (const auto& [at, value] : c.expected) EXPECT_EQ(FloatAt(copy, at), value) << c.what << " at " << at;
        // The whole text printed by this call is compared, so a case with a null message also
        // checks that the call was silent.
        EXPECT_EQ(console.Text().substr(mark), c.message ? c.message : "") << c.what;
    }
}

TEST_F(ShadersInAGame, AMatrixOfATypeOneShaderArrivesTransposed)
{
    CompiledShaderInfo vertex = UniformsVertex();
    Load({Shader("sh_kind1", CompiledShader(vertex), CompiledShader(PlainPixel()), 1)});
    // Index 2 is the extra shader; it has the same uniforms as shader 0 and differs in its type.
    Call("shader_set", {N(2)});
    const float f[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    GR_D3D_SetUniform(ShaderNamed("sh_kind1")->backEndIndex, 3, f, 64);
    const std::vector<uint8_t>& copy = Copy("sh_kind1");
    // The number at row r, column c of the input is expected at place c * 4 + r. For example f[1]
    // = 2 lands at 112 + 16 = 128, where a type-2 shader has it at 116.
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) EXPECT_EQ(FloatAt(copy, 112 + 4 * size_t(c * 4 + r)), f[r * 4 + c]);
}

TEST_F(ShadersInAGame, SetUniformBuiltinsTakeAtMostFourValues)
{
    Load();
    Call("shader_set", {N(0)});
    // A reference to the live copy, not a snapshot, so each check below sees what the latest call
    // wrote.
    std::vector<uint8_t>& copy = Copy("sh_uniforms");
    auto word = [&](size_t at) {
        int32_t w = 0;
        std::memcpy(&w, copy.data() + at, 4);
        return w;
    };
    // Six values: four are set, the rest are ignored.
    Call("shader_set_uniform_f", {N(2), N(1), N(2), N(3), N(4), N(5), N(6)});
    for (int i = 0; i < 4; ++i) EXPECT_EQ(FloatAt(copy, 80 + 4 * size_t(i)), float(i + 1));
    EXPECT_EQ(FloatAt(copy, 96), 0.0f);
    // Fewer values: the register's other components become 0, not what they
    // held.
    Call("shader_set_uniform_f", {N(2), N(9)});
    EXPECT_EQ(FloatAt(copy, 80), 9.0f);
    for (size_t at : {84, 88, 92}) EXPECT_EQ(FloatAt(copy, at), 0.0f) << at;
    // Fills all four components first, so that the zeros found at 88 and 92 must come from the
    // shorter call that follows. That call also shows that fractions are cut towards zero: 3.9
    // becomes 3 and -2.5 becomes -2.
    Call("shader_set_uniform_i", {N(2), N(5), N(6), N(7), N(8)});
    Call("shader_set_uniform_i", {N(2), N(3.9), N(-2.5)});
    EXPECT_EQ(word(80), 3);
    EXPECT_EQ(word(84), -2);
    EXPECT_EQ(word(88), 0);
    EXPECT_EQ(word(92), 0);
    // An array of scalars takes one element a value and keeps the rest.
    Call("shader_set_uniform_f", {N(0), N(1), N(2), N(3)});
    Call("shader_set_uniform_f", {N(0), N(9)});
    EXPECT_EQ(FloatAt(copy, 0), 9.0f);
    EXPECT_EQ(FloatAt(copy, 16), 2.0f);
    EXPECT_EQ(FloatAt(copy, 32), 3.0f);
    Call("shader_set_uniform_i", {N(4), N(7.9)});
    EXPECT_EQ(word(176), 7);
    // A handle past the program's uniforms, or no shader, sets nothing.
    Call("shader_set_uniform_f", {N(40), N(1)});
    // Handle 4 is a good one, so what stops the next call is that no shader is selected. The
    // integer 7 from before must still be there.
    Call("shader_reset", {});
    Call("shader_set_uniform_f", {N(4), N(9)});
    EXPECT_EQ(word(176), 7);
}

TEST_F(ShadersInAGame, MatrixArraysNeedSixteenNumbers)
{
    Load();
    Call("shader_set", {N(0)});
    std::vector<uint8_t>& copy = Copy("sh_uniforms");
    // Twenty elements are accepted and the first sixteen used: 16 * 4 = 64 bytes from 112, so the
    // last number is at 172. Offset 176 already belongs to the next uniform and must stay 0.
    Call("shader_set_uniform_matrix_array", {N(3), Array(20, 2.5)});
    EXPECT_EQ(FloatAt(copy, 112), 2.5f);
    EXPECT_EQ(FloatAt(copy, 172), 2.5f);
    EXPECT_EQ(FloatAt(copy, 176), 0.0f);
    // One element short is refused as a whole, before a write: the 1s do not replace the 2.5
    // already there.
    Call("shader_set_uniform_matrix_array", {N(3), Array(15, 1)});
    EXPECT_NE(LastError().find("Illegal array count"), std::string::npos);
    EXPECT_EQ(FloatAt(copy, 112), 2.5f);
    // A plain number in place of the array is a type error, reported apart from a wrong count.
    Call("shader_set_uniform_f_array", {N(3), N(1)});
    EXPECT_NE(LastError().find("Illegal argument type"), std::string::npos);
}

TEST_F(ShadersInAGame, SelectingFlushesAndApplyingFeedsTheMatrices)
{
    Load();
    // Two different numbers next to each other in a row, one on the diagonal and one off it: the
    // diagonal one stays put under a transpose, and the other shows whether it took place.
    g_D3DDisplay.matrices[kMatrixWorldViewProjection][0] = 3.0f;
    g_D3DDisplay.matrices[kMatrixWorldViewProjection][1] = 4.0f;
    // Leaves three vertices of 24 bytes waiting in the batch, so that shader_set has something to
    // flush.
    GR_D3D_AllocVertices(kPrimTriangleList, nullptr, 24, 3);
    Call("shader_set", {N(1)});
    // The pending batch was drawn with the built-in pair before the switch.
    EXPECT_EQ(g_D3DBatch.kind, -1);
    EXPECT_EQ(CurrentShader(), ShaderNamed("sh_tint"));
    EXPECT_EQ(Call("shader_current", {}), 1);
    // Type 1: the fifth matrix arrives transposed.
    const std::vector<uint8_t>& copy = Copy("sh_tint");
    // Four matrices of 4 * 16 = 64 bytes come first, so the fifth starts at 256. Its second number
    // would be at 260 if copied straight; transposed it is one register further on, at 272.
    EXPECT_EQ(FloatAt(copy, 256), 3.0f);
    EXPECT_EQ(FloatAt(copy, 256 + 16), 4.0f);
    // Setting the applied shader again does nothing, not even a flush.
    GR_D3D_AllocVertices(kPrimTriangleList, nullptr, 24, 3);
    Call("shader_set", {N(1)});
    EXPECT_EQ(g_D3DBatch.kind, kPrimTriangleList);
    // The batch draws through the program: its shaders, its layout, its
    // constant buffers uploaded and bound.
    device.ClearCalls();
    device.draws.clear();
    GR_D3D_FlushBatch();
    ASSERT_EQ(device.draws.size(), 1u);
    const GR_Shader* p = ProgramOf("sh_tint");
    EXPECT_EQ(device.draws[0].binding.vertexShader, p->vertexShader);
    EXPECT_EQ(device.draws[0].binding.pixelShader, p->pixelShader);
    const auto& layout = device.inputLayouts[static_cast<uint32_t>(device.draws[0].binding.layout)];
    ASSERT_EQ(layout.elements.size(), 3u);
    // The position is element 0 although it starts at byte 12 of the 24-byte vertex: the order of
    // the elements and their offsets are independent of each other.
    EXPECT_EQ(layout.elements[0].semantic, "POSITION");
    EXPECT_EQ(layout.elements[0].offset, 12u);
    EXPECT_EQ(layout.elements[2].semantic, "TEXCOORD");
    std::string calls;
    for (const std::string& c : device.calls) calls += c + "\n";
    EXPECT_NE(calls.find("VSSetConstantBuffers 0"), std::string::npos) << calls;
    EXPECT_NE(calls.find("PSSetConstantBuffers 0"), std::string::npos) << calls;
    // The device's buffer must hold the same bytes as the CPU copy once the draw has been made, so
    // a changed copy has to be uploaded before drawing.
    EXPECT_EQ(device.bufferBytes[static_cast<uint32_t>(p->constantBuffers[0].buffer)], copy);
    // Reset: the built-in pair draws again.
    Call("shader_reset", {});
    EXPECT_EQ(CurrentShader(), nullptr);
    EXPECT_EQ(Call("shader_current", {}), -1);
}

TEST_F(ShadersInAGame, ANewDeviceMakesTheProgramsAgainAndKeepsTheValues)
{
    Load();
    Call("shader_set", {N(1)});
    Call("shader_set_uniform_f", {N(1), N(0.5), N(0.25), N(1), N(1)});
    const d3d11::PixelShader before = ProgramOf("sh_tint")->pixelShader;
    d3d11::RecordingDevice second;
    GR_D3D_SetDevice(&second, &second);
    // Here the re-creation is asked for explicitly; the next test swaps the device without it.
    GR_D3D_RecreateResources();
    const GR_Shader* p = ProgramOf("sh_tint");
    EXPECT_NE(p->pixelShader, d3d11::PixelShader::None);
    // Asks the second device whether it knows the handle, which shows where the shader was made;
    // comparing with the old handle would not.
    EXPECT_EQ(second.pixelShaders.count(static_cast<uint32_t>(p->pixelShader)), 1u);
    (void)before;
    EXPECT_EQ(FloatAt(p->constantBuffers[1].contents, 0), 0.5f);
    // The value survived in the CPU copy while the new device's buffer has yet to receive it. The
    // dirty mark is what makes the next flush upload it.
    EXPECT_TRUE(p->constantBuffers[1].dirty);
    GR_D3D_AllocVertices(kPrimTriangleList, nullptr, 24, 3);
    GR_D3D_FlushBatch();
    EXPECT_EQ(second.bufferBytes[static_cast<uint32_t>(p->constantBuffers[1].buffer)],
              p->constantBuffers[1].contents);
    // The second device is a local variable, so the fixture's own device has to be put back before
    // the test ends; otherwise the back end would keep a pointer to a destroyed object.
    GR_D3D_SetDevice(&device, &device);
    GR_D3D_RecreateResources();
}

// A device handed over between two draws with no re-creation asked for (a
// phone's compositor may hand a new one to any frame): the next draw makes
// the programs, the built-in pairs and their layouts and the states on it,
// with the values the game set, and releases nothing of the old device
// through it.
TEST_F(ShadersInAGame, ADeviceHandedOverBetweenDrawsGetsEverythingAtTheNextDraw)
{
    Load();
    Call("shader_set", {N(1)});
    Call("shader_set_uniform_f", {N(1), N(0.5), N(0.25), N(1), N(1)});
    // One draw on the first device, so that its program, layout and states already exist there
    // when the second device takes over.
    GR_D3D_AllocVertices(kPrimTriangleList, nullptr, 24, 3);
    GR_D3D_FlushBatch();
    d3d11::RecordingDevice second;
    GR_D3D_SetDevice(&second, &second);
    GR_D3D_AllocVertices(kPrimTriangleList, nullptr, 24, 3);
    GR_D3D_FlushBatch();
    ASSERT_EQ(second.draws.size(), 1u);
    const GR_Shader* p = ProgramOf("sh_tint");
    EXPECT_EQ(second.draws[0].binding.pixelShader, p->pixelShader);
    EXPECT_EQ(second.pixelShaders.count(static_cast<uint32_t>(p->pixelShader)), 1u);
    EXPECT_EQ(second.inputLayouts.count(static_cast<uint32_t>(second.draws[0].binding.layout)), 1u);
    EXPECT_EQ(second.bufferBytes[static_cast<uint32_t>(p->constantBuffers[1].buffer)], p->constantBuffers[1].contents);
    EXPECT_FALSE(second.CallsStartingWith("CreateBlendState").empty());
    // The built-in pair draws on it too.
    Call("shader_reset", {});
    // The same 24-byte format as before, now without a user shader, so a layout belonging to the
    // built-in pair is needed on the new device.
    GR_D3D_AllocVertices(kPrimTriangleList, nullptr, 24, 3);
    GR_D3D_FlushBatch();
    ASSERT_EQ(second.draws.size(), 2u);
    EXPECT_EQ(second.inputLayouts.count(static_cast<uint32_t>(second.draws[1].binding.layout)), 1u);
    EXPECT_TRUE(second.CallsStartingWith("Release").empty());
    GR_D3D_SetDevice(&device, &device);
    GR_D3D_RecreateResources();
}

TEST_F(ShadersInAGame, ShadersThatCannotRunKeepTheirErrorAndDrawBuiltIn)
{
    struct Case {
        const char* name;
        const char* failNext;  // the device call refused
        ShaderInfo entry;
        const char* error;
        // True when the failure is put down to the pixel stage, which failingStage records as 1.
        bool fragment;
    };
    const std::vector<uint8_t> good = CompiledShader(UniformsVertex());
    const std::vector<uint8_t> pixel = CompiledShader(PlainPixel());
    std::vector<uint8_t> truncated = good;
    truncated.resize(60);
    // The first two records are good and the device refuses one stage. In "sh_text" the pixel
    // stage holds a message instead of code, and that message becomes the shader's error.
    // "sh_none" has nothing in either stage.
    std::vector<Case> cases = {
        {"sh_vs", "CreateVertexShader", Shader("sh_vs", good, pixel), "Vertex shader not compatible with this device", false},
        {"sh_ps", "CreatePixelShader", Shader("sh_ps", good, pixel), "Pixel shader not compatible with this device", true},
        {"sh_text", nullptr, Shader("sh_text", {}, Text("line 3: syntax error")), "line 3: syntax error", true},
        {"sh_none", nullptr, Shader("sh_none", {}, {}), "Invalid shader", false},
    };
    for (Case& c : cases) {
        // Dropping the game of the case before makes each shader index 0 in its own table.
        Runner_FreeGameFile();
        const size_t mark = console.Text().size();
        // Set before the load, because the programs are created while the game is being loaded.
        if (c.failNext) device.FailNext(c.failNext);
        GameDataBuilder b;
        // The entry is moved into the builder here, so the checks below use the name and error
        // stored separately in the case.
        b.AddShader(std::move(c.entry));
        // The load succeeds although the shader fails: the entry keeps its place in the table,
        // without a program, and its index remains usable.
        ASSERT_TRUE(LoadGame(b)) << c.name;
        const CShader* s = g_Shaders.table[0].get();
        EXPECT_TRUE(s->hasError) << c.name;
        EXPECT_EQ(s->compileError, c.error) << c.name;
        EXPECT_EQ(s->failingStage == 1, c.fragment) << c.name;
        EXPECT_EQ(s->backEndIndex, -1) << c.name;
        EXPECT_EQ(Call("shader_is_compiled", {N(0)}), 0) << c.name;
        const bool logged = console.Text().substr(mark).find("Invalid shader (is it marked as incompatible type for this target?) "
                                                "\"sh_none\":\n") != std::string::npos;
        // Compared in both directions: "sh_none" must be logged during the load and the other
        // three must not be.
        EXPECT_EQ(logged, std::string(c.name) == "sh_none");
        // Every application reports, with the shader named in the report.
        for (int i = 0; i < 2; ++i) {
            ErrorOccurred = false;
            Call("shader_set", {N(0)});
            // Setting the shader that is already applied does nothing, so the reset makes the
            // second round a new selection that has to report again.
            Call("shader_reset", {});
            EXPECT_TRUE(ErrorOccurred) << c.name;
            EXPECT_NE(LastError().find(c.error), std::string::npos) << c.name << LastError();
            EXPECT_NE(LastError().find(c.name), std::string::npos) << c.name << LastError();
        }
        // Selected, it draws with the built-in pair of the format.
        Call("shader_set", {N(0)});
        device.draws.clear();
        // Vertices of 16 bytes lead to the built-in pair and layout that the checks below name.
        GR_D3D_AllocVertices(kPrimTriangleList, nullptr, 16, 3);
        GR_D3D_FlushBatch();
        ASSERT_EQ(device.draws.size(), 1u) << c.name;
        EXPECT_EQ(device.draws[0].binding.vertexShader, g_D3DBatch.pairs[kPairSVS].vertexShader) << c.name;
        EXPECT_EQ(device.draws[0].binding.layout, g_D3DBatch.layoutSVS) << c.name;
        Call("shader_reset", {});
    }
    // A record whose tables reach past its bytes is refused the same way.
    Runner_FreeGameFile();
    GameDataBuilder b;
    // The record was cut to 60 bytes, too short for the tables its header describes. The game
    // still loads and the shader alone fails, in contrast to a chunk whose own offsets are wrong.
    b.AddShader(Shader("sh_cut", truncated, pixel));
    ASSERT_TRUE(LoadGame(b));
    EXPECT_EQ(g_Shaders.table[0]->compileError, "Vertex shader not compatible with this device");
}

TEST_F(ShadersInAGame, BadIndicesAndTextureArguments)
{
    Load();
    struct Case {
        const char* builtin;
        double result;
    };
    // Two shaders are loaded, so 9 is past the table. The string is there for shader_get_uniform,
    // which answers -1, its value for a uniform that was not found.
    for (const Case& c : {Case{"shader_set", 0}, Case{"shader_get_uniform", -1}, Case{"shader_is_compiled", 0}}) {
        ErrorOccurred = false;
        EXPECT_EQ(Call(c.builtin, {N(9), StringValue("x")}), c.result) << c.builtin;
        EXPECT_TRUE(ErrorOccurred) << c.builtin;
        EXPECT_NE(LastError().find("Illegal shader handle"), std::string::npos) << c.builtin;
    }
    EXPECT_EQ(CurrentShader(), nullptr);
    Call("shader_get_name", {N(7)});
    EXPECT_NE(LastError().find("Illegal shader index 7"), std::string::npos) << LastError();
    EXPECT_EQ(Call("shaders_are_supported", {}), 1);

    const std::vector<uint8_t> pixels(100 * 20 * 4, 0xFF);
    const int32_t id = Texture_CreateFromRGBA(100, 20, pixels.data(), static_cast<int32_t>(pixels.size()));
    GR_Texture* texture = Texture_Get(id);
    ASSERT_NE(texture, nullptr);
    // The expected texel size comes from the width the texture really has, so the check holds even
    // where that is not the 100 asked for.
    EXPECT_DOUBLE_EQ(Call("texture_get_texel_width", {N(id)}), 1.0 / texture->width);
    EXPECT_DOUBLE_EQ(Call("texture_get_texel_height", {N(id)}), 1.0 / texture->height);
    // Without a texture the answer is 1.0, both for -1 and for an id that was never given out.
    EXPECT_EQ(Call("texture_get_texel_width", {N(-1)}), 1.0);
    EXPECT_EQ(Call("texture_get_texel_width", {N(123456789.0)}), 1.0);
    Call("texture_set_stage", {N(1), N(id)});
    EXPECT_EQ(g_D3DTextures.stages[1], texture);
    // An unknown id leaves the stage as it was, while -1 below empties it.
    Call("texture_set_stage", {N(1), N(123456789.0)});
    EXPECT_EQ(g_D3DTextures.stages[1], texture);
    Call("texture_set_stage", {N(1), N(-1)});
    EXPECT_EQ(g_D3DTextures.stages[1], nullptr);
}

TEST_F(ShadersInAGame, ShadersLoadFromTwoFilesOfTheBundle)
{
    StorageSandbox box;
    Load();
    const std::vector<uint8_t> vertex = CompiledShader(UniformsVertex());
    const std::vector<uint8_t> pixel = CompiledShader(PlainPixel());
    // The stream is a temporary, destroyed at the end of the statement, so the file is written out
    // and closed before the builtin opens it.
    std::ofstream(box.Bundle() + "/sh.vso", std::ios::binary).write(reinterpret_cast<const char*>(vertex.data()),
                                                                     static_cast<std::streamsize>(vertex.size()));
    std::ofstream(box.Bundle() + "/sh.pso", std::ios::binary).write(reinterpret_cast<const char*>(pixel.data()),
                                                                     static_cast<std::streamsize>(pixel.size()));
    // The result is the index of the new table entry, which follows the two shaders of the game.
    EXPECT_EQ(Call("zv_shader_load", {StringValue("sh.vso"), StringValue("sh.pso")}), 2);
    const CShader* loaded = g_Shaders.table[2].get();
    // With no name the shader cannot be found by Shader_Find and has to be reached by its index.
    EXPECT_EQ(loaded->name, nullptr);
    EXPECT_EQ(loaded->type, 4);
    EXPECT_FALSE(loaded->hasError);
    EXPECT_EQ(GR_D3D_FindSampler(loaded, "tex"), 3);
    EXPECT_NE(console.Text().find("F_ZV_Shader_Load\n"), std::string::npos);
    // A name outside the bundle, or a missing file, gives a shader without
    // code.
    EXPECT_EQ(Call("zv_shader_load", {StringValue("../../etc/passwd"), StringValue("sh.pso")}), 3);
    EXPECT_EQ(g_Shaders.table[3]->backEndIndex, -1);
    EXPECT_EQ(Call("shader_is_compiled", {N(3)}), 0);
}

TEST_F(ShadersInAGame, AFormatWithoutColourDrawsUnderAUserShader)
{
    Load();
    // A format of position only, one triangle.
    const double format = [&] {
        Call("vertex_format_begin", {});
        Call("vertex_format_add_position", {});
        int32_t id = -1;
        EXPECT_TRUE(Code_Function_Find("vertex_format_end", &id));
        RValue result = RValue_Unset();
        Builtin_Call(id, result, nullptr, nullptr, 0, nullptr);
        return result.val;
    }();
    const double buffer = Call("vertex_create_buffer", {});
    Call("vertex_begin", {N(buffer), N(format)});
    for (int i = 0; i < 3; ++i) Call("vertex_position", {N(buffer), N(i), N(i * 2)});
    Call("vertex_end", {N(buffer)});
    // This shader too declares inputs that the format lacks, but the device accepts the layout, so
    // the triangle is drawn.
    Call("shader_set", {N(0)});
    device.draws.clear();
    ErrorOccurred = false;
    const size_t mark = console.Text().size();
    Call("vertex_submit", {N(buffer), N(kPrimTriangleList), N(-1)});
    GR_D3D_FlushBatch();
    EXPECT_FALSE(ErrorOccurred) << LastError();
    EXPECT_EQ(device.draws.size(), 1u);
    // The tint shader reads colour and texture coordinates the format lacks:
    // its layout has only the position, the device refuses it, and that is
    // said once however often the format draws.
    Call("shader_set", {N(1)});
    // One refusal is set up for two submits. Were the layout asked for again the second time, the
    // device would accept it and a draw would appear; the draw count staying at 1 shows that the
    // refusal is remembered.
    device.FailNext("CreateInputLayout");
    for (int i = 0; i < 2; ++i) {
        Call("vertex_submit", {N(buffer), N(kPrimTriangleList), N(-1)});
        GR_D3D_FlushBatch();
    }
    const std::string text = console.Text().substr(mark);
    const std::string message =
        "Could not generate input layout (is there a mismatch between your shader and vertex format?)\n";
    EXPECT_NE(text.find(message), std::string::npos) << text;
    // The first and the last place of the message are the same, so it was printed exactly once.
    EXPECT_EQ(text.find(message), text.rfind(message)) << text;
    EXPECT_NE(text.find("Draw failed due to invalid input layout\n"), std::string::npos) << text;
    EXPECT_EQ(device.draws.size(), 1u);
    std::string calls;
    for (const std::string& c : device.calls) calls += c + "\n";
    // The space after the 1 keeps a count such as 10 from matching.
    EXPECT_NE(calls.find("CreateInputLayout elements=1 "), std::string::npos) << calls;
    EXPECT_FALSE(ErrorOccurred) << LastError();
    Call("shader_reset", {});
    Call("vertex_delete_buffer", {N(buffer)});
}

TEST_F(ShadersInAGame, DamagedChunksFailTheLoad)
{
    GameDataBuilder b;
    b.AddShader(testshaders::TintShader("sh_tint"));
    std::vector<uint8_t> bytes = b.Build();
    // The chunk begins with the number of shaders, followed by the position of the first entry.
    // That position counts from the start of the file, which is why it is used directly as an
    // index below.
    const uint32_t body = filebytes::ChunkBodyAt(bytes, "SHDR");
    struct Case {
        const char* what;
        uint32_t at;
        uint32_t value;
    };
    const uint32_t entry = filebytes::Get(bytes, body + 4);
    // Each case changes one 32-bit word of an otherwise good file, so the refusal is due to that
    // word. The values lie far beyond the file, and some come close to the 32-bit limit:
    // 0xFFFFFFF0 plus a length of 16 wraps to 0, so a bounds check on a 32-bit sum would let it
    // through.
    for (const Case& c : {Case{"count", body, 0x10000000u}, Case{"entry", body + 4, 0xFFFFFF00u},
                          Case{"attributes", entry + 40, 0x7FFFFFFFu}, Case{"code", entry + 32, 0xFFFFFFF0u}}) {
        std::vector<uint8_t> damaged = bytes;
        filebytes::Put(damaged, c.at, c.value);
        EXPECT_FALSE(LoadGameBytes(damaged)) << c.what;
        // Clears what the refused load had already read, so the next case starts from nothing.
        Runner_FreeGameFile();
    }
}

} // namespace

} // namespace shaders_test
