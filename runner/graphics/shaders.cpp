/*
 * Keeps the table of shaders, fills it from the game file and makes one of them current for
 * drawing. A change of selection ends in Shader_Apply, which flushes the batch, marks the shader
 * as applied and sends it the matrices, ambient colour and lights. The uniform setters flush the
 * batch first and then apply a pending selection, so that vertices already batched are drawn with
 * the old values. The selected shader, the applied one, the pending flag and the base texture
 * stage are shared through g_Shaders. A shader's handle in scripts is its position in the table.
 */
#include "runner/graphics/shaders.h"

#include <algorithm>
#include <cstring>

#include "runner/gamefile/game_data.h"
#include "runner/data/load_save.h"
#include "runner/graphics/graphics_chunks.h"
#include "runner/foundation/arg_getters.h"
#include "runner/foundation/builtin_registry.h"
#include "runner/foundation/console.h"
#include "runner/foundation/error.h"
#include "runner/foundation/game_hooks.h"
#include "runner/foundation/memory_manager.h"
#include "runner/foundation/rvalue.h"
#include "runner/graphics/d3d/d3d_batch.h"
#include "runner/graphics/d3d/d3d_display.h"
#include "runner/graphics/d3d/d3d_functions.h"
#include "runner/graphics/d3d/d3d_shaders.h"
#include "runner/graphics/d3d/d3d_states.h"
#include "runner/graphics/d3d/d3d_textures.h"
#include "runner/graphics/texture_handles.h"
#include "runner/graphics/texture_page.h"
#include "runner/graphics/textures.h"
#include "runner/foundation/builtin_convert.h"

using builtin::SetReal;
using builtin::SetText;

ShaderState g_Shaders;

// The table goes with the old state, so no CShader pointer taken earlier may be used after this.
void ShaderState::Reset() { *this = ShaderState{}; }

namespace {

// Always returns false, so that a loader can report the damage and fail in one statement.
bool Damaged(const char* what)
{
    GameFile_Damaged("SHDR", what);
    return false;
}

// A code offset of the game file: the record it names may span the rest of
// the file.
bool CodeAt(uint32_t offset, const uint8_t** code, size_t* length)
{
    *code = nullptr;
    *length = 0;
    // Offset 0 means that there is no code and counts as success, with a null pointer and length
    // 0. Otherwise the length runs to the end of the file: offset 900 in a file of 1000 bytes
    // gives 100.
    if (offset == 0) return true;
    if (offset >= g_GameFile.size) return false;
    *code = g_GameFile.image.get() + offset;
    *length = g_GameFile.size - offset;
    return true;
}

CShader* ShaderAt(int32_t index)
{
    // Any handle outside the table, -1 included, gives null, and the callers decide whether that
    // is an error.
    if (index < 0 || index >= static_cast<int32_t>(g_Shaders.table.size())) return nullptr;
    return g_Shaders.table[size_t(index)].get();
}

void ReportCompileError(const CShader* shader)
{
    GameHooks& hooks = Game_Hooks();
    // The event type is changed only while the report runs; the value returned here is put back
    // afterwards.
    const int32_t eventType = hooks.SetEventType(-1);
    // The name and the stage flag must be set before Error_Report, since the report reads them.
    Shader_CurrentName = shader->name ? shader->name : "";
    Shader_FragmentError = shader->failingStage == 1;
    Error_Report(shader->compileError.c_str(), false);
    hooks.SetEventType(eventType);
}

void SetShaderUniform(const CShader* shader, int32_t uniform, const void* data, int32_t bytes)
{
    const GR_Shader* p = GR_D3D_Program(shader->backEndIndex);
    // A uniform the program lacks is skipped silently, so Shader_Apply can send its whole set
    // without asking which ones a shader declares.
    if (!p || uniform < 0 || uniform >= static_cast<int32_t>(p->uniforms.size())) return;
    GR_D3D_SetUniform(shader->backEndIndex, uniform, data, bytes);
}

void ApplyPending()
{
    // Shader_Apply clears the flag, so a second call in a row does nothing.
    if (g_Shaders.pending) Shader_Apply();
}

void ChangeSelection(CShader* shader)
{
    // Set before Shader_Apply, which copies the selected shader into the applied one. Choosing the
    // shader that is already applied causes no flush and sends no uniforms again.
    g_Shaders.selected = shader;
    if (shader != g_Shaders.applied) {
        g_Shaders.pending = true;
        Shader_Apply();
    }
}

} // namespace

// The name and both code pointers are stored, not copied, so what they point to must live as long
// as the shader. The index is the table size before the shader is added, so the first one gets 0.
// The returned pointer survives later growth of the table, because the table holds pointers to the
// shaders.
CShader* Shader_Create(const char* name, int32_t type, const uint8_t* vertex, size_t vertexLength,
                       const uint8_t* pixel, size_t pixelLength, std::vector<const char*> attributes)
{
    auto shader = std::make_unique<CShader>();
    shader->index = static_cast<int32_t>(g_Shaders.table.size());
    shader->name = name;
    shader->type = type;
    shader->vertexCode = vertex;
    shader->vertexLength = vertexLength;
    shader->pixelCode = pixel;
    shader->pixelLength = pixelLength;
    shader->attributes = std::move(attributes);
    g_Shaders.table.push_back(std::move(shader));
    return g_Shaders.table.back().get();
}

// Stops at the first damaged record and returns false; shaders created before it stay in the
// table.
bool Shader_Load(const ChunkBody& body)
{
    g_Shaders.table.clear();
    g_Shaders.selected = g_Shaders.applied = nullptr;
    g_Shaders.pending = false;
    uint32_t count = 0;
    // The count is followed by one offset of four bytes for each shader, so a body of 20 bytes can
    // hold at most (20 - 4) / 4 = 4 of them.
    if (!body.U32(0, &count) || count > (body.length - 4) / 4) return Damaged("shader count");
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t entry = 0;
        body.U32(4 + 4 * i, &entry);
        // An empty entry takes no place in the table, so later shaders move down: with the second
        // of three entries empty, the third gets index 1.
        if (entry == 0) continue;
        uint32_t words[11] = {};
        // Word 0 is the name, word 1 the type, words 8 and 9 the code offsets and word 10 the
        // attribute count; the others only have to be present. The 64-bit sum keeps an offset near
        // the 32-bit limit from wrapping round.
        for (uint32_t w = 0; w < 11; ++w)
            if (!GameFile_U32(uint64_t{entry} + 4 * w, &words[w])) return Damaged("shader entry");
        const char* name = nullptr;
        if (!GameFile_String(words[0], &name)) return Damaged("shader name");
        // The top bit tells whether an extension follows and the rest is the type: 0x80000001 is
        // type 1 with an extension.
        const bool extended = (words[1] & 0x80000000u) != 0;
        const int32_t type = static_cast<int32_t>(words[1] & 0x7FFFFFFFu);
        const uint32_t attributeCount = words[10];
        // Each attribute takes four bytes, so a file of 4000 bytes cannot hold more than 1000.
        // This rejects an absurd count before the loop starts.
        if (attributeCount > g_GameFile.size / 4) return Damaged("shader attributes");
        std::vector<const char*> attributes;
        for (uint32_t a = 0; a < attributeCount; ++a) {
            uint32_t at = 0;
            const char* text = nullptr;
            // The attribute offsets follow the eleven words, hence 44 = 11 * 4.
            if (!GameFile_U32(uint64_t{entry} + 44 + 4 * a, &at) || !GameFile_String(at, &text))
                return Damaged("shader attribute");
            attributes.push_back(text);
        }
        if (extended) {
            // The further code for other targets is read (and must be
            // there) but never drawn with.
            const uint64_t base = uint64_t{entry} + 44 + 4 * uint64_t{attributeCount};
            // With two attributes the extension starts at entry + 44 + 8 = entry + 52. Its version
            // decides how many more words must be present, and their values are dropped.
            uint32_t version = 0, word = 0;
            if (!GameFile_U32(base, &version)) return Damaged("shader extension");
            if (version >= 1)
                for (uint32_t w = 1; w <= 8; ++w)
                    if (!GameFile_U32(base + 4 * w, &word)) return Damaged("shader extension");
            if (version >= 2)
                for (uint32_t w : {9u, 11u})
                    if (!GameFile_U32(base + 4 * w, &word)) return Damaged("shader extension");
        }
        const uint8_t *vertex = nullptr, *pixel = nullptr;
        size_t vertexLength = 0, pixelLength = 0;
        if (!CodeAt(words[8], &vertex, &vertexLength) || !CodeAt(words[9], &pixel, &pixelLength))
            return Damaged("shader code");
        // Created before it is prepared, so a shader that fails still keeps its index and the
        // handles after it do not shift.
        CShader* shader = Shader_Create(name, type, vertex, vertexLength, pixel, pixelLength, std::move(attributes));
        // A failure that left no error behind gets a general one. Without the flag, Shader_Apply
        // would treat the shader as usable.
        if (!GR_D3D_PrepareShader(shader) && !shader->hasError) {
            DebugConsole->Output("Invalid shader (is it marked as incompatible type for this target?) \"%s\":\n",
                                 name ? name : "");
            shader->compileError = "Invalid shader";
            shader->hasError = true;
        }
    }
    return true;
}

bool Shader_LoadChunk(const ChunkBody& body) { return Shader_Load(body); }

int Shader_Find(const char* name)
{
    if (!name) return -1;
    // The first match wins when names repeat, case matters, and shaders without a name are passed
    // over.
    for (const auto& shader : g_Shaders.table)
        if (shader && shader->name && std::strcmp(shader->name, name) == 0) return shader->index;
    return -1;
}

void Shader_Apply()
{
    // Must come before the applied shader changes, because the batched vertices belong to the old
    // one.
    GR_D3D_FlushBatch();
    ShaderState& s = g_Shaders;
    // A shader with an error is recorded as applied too, so selecting it again straight away does
    // not repeat its report.
    s.applied = s.selected;
    s.pending = false;
    CShader* shader = s.applied;
    if (!shader) {
        s.baseTextureStage = 0;
        return;
    }
    if (shader->hasError) {
        ReportCompileError(shader);
        // It draws with the built-in shaders, whose base texture is stage 0.
        s.baseTextureStage = 0;
        return;
    }
    // 320 bytes are five 4 x 4 matrices of floats, 64 bytes each.
    SetShaderUniform(shader, shader->uMatrices, g_D3DDisplay.matrices, 320);
    // A negative slot falls back to stage 0.
    s.baseTextureStage = std::max(shader->baseTextureSlot, 0);
    const GR_D3D_LightRecord& l = g_D3DLights;
    float ambient[4] = {};
    uint32_t ambientWord = 0;
    // The ambient colour as its four bytes in memory order.
    for (int i = 0; i < 4; ++i)
        ambientWord |= uint32_t(std::clamp(l.ambient[i], 0.0f, 1.0f) * 255.0f + 0.5f) << (8 * i);
    // The shader gets the ambient colour in steps of 1/255: 0.5 becomes int(127.5 + 0.5) = 128 and
    // is sent as 128 / 255, about 0.502.
    for (int i = 0; i < 4; ++i) ambient[i] = float((ambientWord >> (8 * i)) & 0xFF) / 255.0f;
    SetShaderUniform(shader, shader->uAmbientColour, ambient, 16);
    // Eight lights of four floats make the 128 bytes sent for each array. They start at zero, so
    // the fourth component of a direction stays 0.
    float directions[8][4] = {}, colours[8][4] = {}, positions[8][4] = {};
    for (int i = 0; i < 8; ++i) {
        const GR_D3D_Light& light = l.lights[i];
        // One vector serves as both direction and position; the light's kind is not looked at
        // here.
        for (int c = 0; c < 3; ++c) directions[i][c] = positions[i][c] = light.vector[c];
        positions[i][3] = light.range;
        // A disabled light keeps its place in the arrays but has a colour of zero.
        for (int c = 0; c < 4; ++c) colours[i][c] = light.enabled ? light.colour[c] : 0.0f;
    }
    SetShaderUniform(shader, shader->uLightsDirection, directions, 128);
    SetShaderUniform(shader, shader->uLightsColour, colours, 128);
    SetShaderUniform(shader, shader->uLightsPosRange, positions, 128);
    // Widened to an integer because the uniform is sent as four bytes.
    const int32_t lighting = g_D3DStates.lightingMirror ? 1 : 0;
    SetShaderUniform(shader, shader->uLightingEnabled, &lighting, 4);
}

CShader* Shader_SetAside()
{
    // The caller keeps the returned shader and can pass it to Shader_Select to bring it back. With
    // none selected, nothing is flushed.
    CShader* was = g_Shaders.selected;
    if (was) ChangeSelection(nullptr);
    return was;
}

void Shader_Select(CShader* shader)
{
    // Does nothing when the shader is both selected and applied, so drawing code can restore a
    // shader without breaking the batch.
    if (shader != g_Shaders.selected || shader != g_Shaders.applied) ChangeSelection(shader);
}

void ZVTESL_shader_set(int32_t index)
{
    CShader* shader = nullptr;
    // -1 deselects the shader. Any other handle outside the table is reported and leaves the
    // current selection alone.
    if (index != -1) {
        shader = ShaderAt(index);
        if (!shader) {
            Error_Report("Illegal shader handle", false);
            return;
        }
    }
    ChangeSelection(shader);
}

void ZVTESL_shader_reset()
{
    // Flushes even when no shader is applied, a case in which ChangeSelection would not.
    GR_D3D_FlushBatch();
    ChangeSelection(nullptr);
}

namespace {

// The handle and up to four values; the values a call leaves out are 0.
void SetUniformValues(int argc, RValue* args, bool ints)
{
    // The flush comes first so that batched vertices keep the old uniform values; applying comes
    // next so that the new ones go to the selected shader.
    GR_D3D_FlushBatch();
    ApplyPending();
    if (argc < 1) return;
    const int32_t handle = Arg_GetInt32(args, 0);
    double values[4] = {};
    // A handle and two values give a count of 2, and values past the fourth are ignored. A handle
    // alone gives 0, which is raised to 1 below, so a single 0 is sent.
    const int32_t count = std::clamp(argc - 1, 0, 4);
    for (int32_t i = 0; i < count; ++i) values[i] = Arg_GetReal(args, i + 1);
    if (ints)
        GR_D3D_SetUniformInts(handle, std::max(count, 1), values);
    else
        GR_D3D_SetUniformFloats(handle, std::max(count, 1), values);
}

} // namespace

void ZVTESL_shader_set_uniform_i(int argc, RValue* args) { SetUniformValues(argc, args, true); }
void ZVTESL_shader_set_uniform_f(int argc, RValue* args) { SetUniformValues(argc, args, false); }

namespace {

void F_ShaderSet(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    SetReal(&result, 0);
    ZVTESL_shader_set(Arg_GetInt32(args, 0));
}

void F_ShaderGetName(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    const int32_t index = Arg_GetInt32(args, 0);
    const CShader* shader = ShaderAt(index);
    if (!shader) {
        // The script gets an empty text after the error, never an unset result.
        ZVError("Illegal shader index %d", index);
        SetText(&result, "");
        return;
    }
    SetText(&result, shader->name ? shader->name : "");
}

void F_ShaderReset(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    SetReal(&result, 0);
    ZVTESL_shader_reset();
}

void F_ShaderCurrent(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    // Reports the selected shader, even one that failed to compile, or -1 when there is none.
    SetReal(&result, g_Shaders.selected ? g_Shaders.selected->index : -1);
}

void F_ShaderGetUniform(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    // Set first, so that a bad handle leaves -1 as the result.
    SetReal(&result, -1);
    const CShader* shader = ShaderAt(Arg_GetInt32(args, 0));
    if (!shader) {
        Error_Report("Illegal shader handle", false);
        return;
    }
    // The lookup goes by the handle given, so the shader need not be the current one.
    SetReal(&result, GR_D3D_FindUniform(shader, Arg_GetString(args, 1)));
}

void F_ShaderGetSamplerIndex(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    SetReal(&result, -1);
    const CShader* shader = ShaderAt(Arg_GetInt32(args, 0));
    if (!shader) {
        Error_Report("Illegal shader handle", false);
        return;
    }
    SetReal(&result, GR_D3D_FindSampler(shader, Arg_GetString(args, 1)));
}

void F_ShaderSetUniformI(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    SetReal(&result, 0);
    ZVTESL_shader_set_uniform_i(argc, args);
}

void F_ShaderSetUniformF(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    SetReal(&result, 0);
    ZVTESL_shader_set_uniform_f(argc, args);
}

// The first row of the array argument, or null after the report.
const RValue* FirstRow(RValue* args, int32_t minimum, int32_t* length)
{
    if (RValue_Kind(&args[1]) != VALUE_ARRAY) {
        Error_Report("Illegal argument type", false);
        return nullptr;
    }
    const RValueArray* array = args[1].pArray;
    // A missing array, one without rows and a first row without values all count as length 0.
    // Every caller asks for at least 1, so these end in the report and the pointer returned below
    // is not null.
    const int32_t n = array && array->m_rowCount > 0 && array->m_rows[0].m_values ? array->m_rows[0].m_length : 0;
    if (n < minimum) {
        Error_Report("Illegal array count", false);
        return nullptr;
    }
    *length = n;
    // Points into the script's own array, so it must be used before that array can change.
    return array->m_rows[0].m_values;
}

// Kind 0 sends integers, 1 floats and 2 whole matrices of floats.
void SetUniformArray(RValue* args, int32_t minimum, int kind)
{
    GR_D3D_FlushBatch();
    ApplyPending();
    int32_t n = 0;
    // Read before the handle is checked, so a wrong argument is reported even when the uniform
    // does not exist. A bad handle, or no usable program, is passed over without a report.
    const RValue* values = FirstRow(args, minimum, &n);
    if (!values) return;
    const int32_t handle = Arg_GetInt32(args, 0);
    const CShader* shader = CurrentShader();
    const GR_Shader* p = shader ? GR_D3D_Program(shader->backEndIndex) : nullptr;
    if (handle < 0 || !p || handle >= static_cast<int32_t>(p->uniforms.size())) return;
    // Drops a matrix that is not complete: 35 values become 32, which is two matrices. The minimum
    // of 16 ensures that at least one remains.
    if (kind == 2) n -= n % 16;
    // Integers and floats both take four bytes, so one buffer size fits every kind.
    std::vector<uint8_t> data(size_t(n) * 4);
    for (int32_t i = 0; i < n; ++i) {
        if (kind == 0) {
            const int32_t v = builtin::ToInt(&values[i]);
            std::memcpy(data.data() + 4 * i, &v, 4);
        } else {
            const float v = builtin::ToFloat(&values[i]);
            std::memcpy(data.data() + 4 * i, &v, 4);
        }
    }
    GR_D3D_SetUniform(shader->backEndIndex, handle, data.data(), n * 4);
}

void F_ShaderSetUniformIArray(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    SetReal(&result, 0);
    SetUniformArray(args, 1, 0);
}

void F_ShaderSetUniformFArray(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    SetReal(&result, 0);
    SetUniformArray(args, 1, 1);
}

void F_ShaderSetUniformMatrix(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    SetReal(&result, 0);
    GR_D3D_FlushBatch();
    ApplyPending();
    // The only argument is the uniform's handle; the value is the current world matrix.
    GR_D3D_SetUniformMatrices(Arg_GetInt32(args, 0), 1, g_D3DDisplay.matrices[kMatrixWorld]);
}

void F_ShaderSetUniformMatrixArray(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    SetReal(&result, 0);
    SetUniformArray(args, 16, 2);
}

void F_ShaderIsCompiled(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    SetReal(&result, 0);
    const CShader* shader = ShaderAt(Arg_GetInt32(args, 0));
    if (!shader) {
        Error_Report("Illegal shader handle", false);
        return;
    }
    SetReal(&result, shader->hasError ? 0 : 1);
}

void F_ShadersAreSupported(RValue& result, CInstance*, CInstance*, int, RValue*) { SetReal(&result, 1); }

// The texture a script value names: a texture id, a live page region, or
// none (-1, or any value that is neither).
GR_Texture* TextureOfArg(RValue* args, int i, bool* none)
{
    // Kept apart from the null result, which also stands for a texture that could not be found.
    // The caller can so tell a wish for no texture from a bad value.
    const TextureArg arg = TextureHandle_Resolve(static_cast<double>(Arg_GetPtrOrNumber(args, i)));
    *none = arg.kind == TextureArg::None;
    if (arg.kind == TextureArg::Id) return Texture_Get(arg.id);
    if (arg.kind == TextureArg::Entry && arg.entry) return Texture_Get(arg.entry->texture);
    return nullptr;
}

void F_TextureSetStage(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    SetReal(&result, 0);
    const int32_t slot = Arg_GetInt32(args, 0);
    bool none = false;
    GR_Texture* texture = TextureOfArg(args, 1, &none);
    // Only an explicit none clears the slot; a value that leads to no texture leaves it as it was.
    if (texture || none) GR_D3D_SetTexture(slot, texture, false);
}

void TexelSize(RValue& result, RValue* args, bool width)
{
    bool none = false;
    const GR_Texture* texture = TextureOfArg(args, 0, &none);
    // For a page region this is the size of the whole page, not of the region. A width of 512
    // gives 1 / 512 = 0.001953125, and a missing texture or a size of 0 gives 1, which avoids
    // dividing by zero.
    const int32_t size = texture ? (width ? texture->width : texture->height) : 0;
    SetReal(&result, size > 0 ? 1.0 / size : 1.0);
}

void F_TextureGetTexelWidth(RValue& result, CInstance*, CInstance*, int, RValue* args) { TexelSize(result, args, true); }
void F_TextureGetTexelHeight(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    TexelSize(result, args, false);
}

// The whole file, or nothing.
std::vector<uint8_t> ReadBundleFile(const char* name)
{
    std::vector<uint8_t> bytes;
    const std::string path = LoadSave_BundlePath(name ? name : "");
    if (path.empty()) return bytes;
    int size = 0;
    void* block = LoadSave_ReadFile(path.c_str(), &size);
    if (!block) return bytes;
    // Copied so that the block can be freed at once; a negative size is taken as empty.
    bytes.assign(static_cast<uint8_t*>(block), static_cast<uint8_t*>(block) + std::max(size, 0));
    MemoryManager::Free(block);
    return bytes;
}

void F_ZVShaderLoad(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    DebugConsole->Output("F_ZV_Shader_Load\n");
    std::vector<uint8_t> vertex = ReadBundleFile(Arg_GetString(args, 0));
    std::vector<uint8_t> pixel = ReadBundleFile(Arg_GetString(args, 1));
    // Created without a name, so Shader_Find passes over it and only the returned index leads to
    // it.
    CShader* shader = Shader_Create(nullptr, 4, nullptr, 0, nullptr, 0, {});
    shader->ownedCode[0] = std::move(vertex);
    shader->ownedCode[1] = std::move(pixel);
    for (int stage = 0; stage < 2; ++stage) {
        // The pointers are taken after the buffers have moved into the shader, which owns them
        // from here on; changing ownedCode later would leave them dangling. An empty file gives
        // null, just like a code offset of 0 in the game file.
        const std::vector<uint8_t>& code = shader->ownedCode[stage];
        (stage == 0 ? shader->vertexCode : shader->pixelCode) = code.empty() ? nullptr : code.data();
        (stage == 0 ? shader->vertexLength : shader->pixelLength) = code.size();
    }
    GR_D3D_PrepareShader(shader);
    // The new shader is the last in the table, so its index is the size less one. It is returned
    // whether or not preparing succeeded.
    SetReal(&result, static_cast<double>(g_Shaders.table.size()) - 1);
}

} // namespace

void Shader_RegisterFunctions()
{
    Code_Function_Add("shader_set", F_ShaderSet, 1, false);
    Code_Function_Add("shader_get_name", F_ShaderGetName, 1, false);
    // Registered without arguments: it reads none, and a call that pushes
    // fewer arguments than the registered count is refused.
    Code_Function_Add("shader_reset", F_ShaderReset, 0, false);
    Code_Function_Add("shader_current", F_ShaderCurrent, 0, false);
    Code_Function_Add("shader_get_uniform", F_ShaderGetUniform, 2, false);
    Code_Function_Add("shader_get_sampler_index", F_ShaderGetSamplerIndex, 2, false);
    // Registered with -1 because the number of values varies; the setter works it out from the
    // argument count.
    Code_Function_Add("shader_set_uniform_i", F_ShaderSetUniformI, -1, false);
    Code_Function_Add("shader_set_uniform_i_array", F_ShaderSetUniformIArray, 2, false);
    Code_Function_Add("shader_set_uniform_f", F_ShaderSetUniformF, -1, false);
    Code_Function_Add("shader_set_uniform_f_array", F_ShaderSetUniformFArray, 2, false);
    Code_Function_Add("shader_set_uniform_matrix", F_ShaderSetUniformMatrix, 1, false);
    Code_Function_Add("shader_set_uniform_matrix_array", F_ShaderSetUniformMatrixArray, 2, false);
    Code_Function_Add("shader_is_compiled", F_ShaderIsCompiled, 1, false);
    Code_Function_Add("shaders_are_supported", F_ShadersAreSupported, 0, false);
    Code_Function_Add("texture_set_stage", F_TextureSetStage, 2, false);
    Code_Function_Add("zv_shader_load", F_ZVShaderLoad, 2, false);
    Code_Function_Add("texture_get_texel_width", F_TextureGetTexelWidth, 1, false);
    Code_Function_Add("texture_get_texel_height", F_TextureGetTexelHeight, 1, false);
}
