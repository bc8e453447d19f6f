/*
 * Turns the shader records into device programs and keeps the values of their constants.
 * GR_D3D_PrepareShader reads both stages' records, makes the device objects and looks up the
 * built-in names; the setters then write into a memory copy of each constant buffer, and
 * GR_D3D_BindShaderConstants uploads the changed ones and binds them. All programs live in
 * g_D3DShaders, whose generation tells which device their objects belong to. When the device
 * changes, GR_D3D_EnsureShaderPrograms must run before a program is used, and it rebuilds the
 * objects from the kept records. Program indices survive that rebuild, and so do the constants'
 * contents.
 */
#include "runner/graphics/d3d/d3d_shaders.h"

#include <algorithm>
#include <cstring>
#include <strings.h>

#include "runner/foundation/console.h"
#include "runner/graphics/d3d/d3d_device.h"
#include "runner/graphics/shaders.h"

using namespace d3d11;

GR_D3D_ShaderRecord g_D3DShaders;

namespace {

// Reads the record's little-endian words and names, never outside its bytes.
struct RecordReader {
    const uint8_t* data;
    size_t length;

    // Compares by subtraction, so a huge pos or bytes cannot wrap around and pass as pos + bytes
    // could.
    bool Has(uint64_t pos, uint64_t bytes) const { return pos <= length && bytes <= length - pos; }
    bool I32(uint64_t pos, int32_t* out) const
    {
        // Copied rather than read through a pointer, since an offset in the record need not be
        // aligned to four bytes.
        if (!Has(pos, 4)) return false;
        std::memcpy(out, data + pos, 4);
        return true;
    }
    // A name given by its offset: 0 is no name; it must end inside the record.
    bool Name(uint64_t pos, std::string* out) const
    {
        int32_t at = 0;
        if (!I32(pos, &at)) return false;
        out->clear();
        if (at == 0) return true;
        if (at < 0 || static_cast<uint64_t>(at) >= length) return false;
        // The search for the NUL stops at the record's last byte; only when one is found is the
        // name read as a C string.
        const void* end = std::memchr(data + at, 0, length - static_cast<size_t>(at));
        if (!end) return false;
        out->assign(reinterpret_cast<const char*>(data + at));
        return true;
    }
    // A table of count entries of the size at the offset; an offset of 0
    // is an empty table.
    bool Table(int32_t offset, int32_t count, uint32_t entry, int32_t* usable) const
    {
        // A negative count is damage even where the offset is 0, so it returns false; a count of
        // zero succeeds whatever the offset is.
        if (offset == 0 || count <= 0) {
            *usable = 0;
            return count >= 0;
        }
        // The product is formed in 64 bits, so a large count in a damaged record fails the bounds
        // check instead of wrapping to a small size.
        if (offset < 0 || !Has(static_cast<uint64_t>(offset), uint64_t(static_cast<uint32_t>(count)) * entry))
            return false;
        *usable = count;
        return true;
    }
};

// The position in this table is the usage number that GR_D3D_UsageOfSemantic returns, so the order
// must not change.
constexpr const char* kUsageNames[13] = {"INVALID",     "POSITION", "COLOR",    "NORMAL",     "TEXCOORD",
                                         "BLENDWEIGHT", "BLENDINDICES", "PSIZE", "TANGENT",   "BINORMAL",
                                         "TESSFACTOR",  "POSITIONT", "FOG"};

// True only when there is a device and the stored objects were made in its generation; otherwise
// their handles must not be passed to it.
bool DeviceIsCurrent() { return g_D3DHost.GR_D3D_Device && g_D3DShaders.generation == g_D3DHost.GR_D3D_DeviceGeneration; }

// With a null device the handles are just forgotten, which is right for objects that went with
// their device. The input layouts are released but their entries stay, so a caller must clear them
// or drop the program afterwards.
void ReleaseObjects(GR_Shader& p, Device* device)
{
    if (device) {
        device->Release(p.vertexShader);
        device->Release(p.pixelShader);
        for (GR_ConstantBuffer& cb : p.constantBuffers) device->Release(cb.buffer);
        for (auto& entry : p.layouts.entries) device->Release(entry.layout);
    }
    p.vertexShader = VertexShader::None;
    p.pixelShader = PixelShader::None;
    for (GR_ConstantBuffer& cb : p.constantBuffers) cb.buffer = Buffer::None;
}

} // namespace

// Reads one stage's record: 13 header words (52 bytes) of counts and offsets, then the four tables
// and the bytecode they point to. Every read goes through RecordReader or is checked by it, and
// the first one that fails ends the parse. On false, out may hold the entries read so far and must
// not be used.
bool GR_D3D_ReadShaderReflection(const uint8_t* data, size_t length, GR_ShaderReflection* out)
{
    *out = GR_ShaderReflection{};
    if (!data) return false;
    RecordReader r{data, length};
    int32_t head[13] = {};
    for (int i = 0; i < 13; ++i)
        if (!r.I32(4u * uint32_t(i), &head[i])) return false;
    const int32_t cbCount = head[1], varCount = head[2], samplerCount = head[3], inputCount = head[5];
    const int32_t codeLength = head[6];
    int32_t n = 0;
    if (!r.Table(head[7], cbCount, 20, &n)) return false;
    for (int32_t i = 0; i < n; ++i) {
        // Entries are found by fixed strides: with a table at offset 52, the second buffer's entry
        // starts at 72, its slot at 76 and its size at 88.
        const uint64_t at = uint64_t(head[7]) + 20u * uint32_t(i);
        GR_ShaderReflection::ConstantBuffer cb;
        if (!r.Name(at, &cb.name) || !r.I32(at + 4, &cb.slot) || !r.I32(at + 16, &cb.size)) return false;
        // A buffer of a negative size or outside the device's slots is damage.
        if (cb.size < 0 || cb.size > 65536 || cb.slot < 0 || cb.slot > 13) return false;
        out->constantBuffers.push_back(std::move(cb));
    }
    if (!r.Table(head[8], varCount, 32, &n)) return false;
    for (int32_t i = 0; i < n; ++i) {
        const uint64_t at = uint64_t(head[8]) + 32u * uint32_t(i);
        // The buffer index, offset and size are taken as they stand here;
        // GR_D3D_CreateShaderObjects leaves out variables that do not fit their buffer.
        GR_ShaderReflection::Variable v;
        if (!r.Name(at, &v.name) || !r.I32(at + 4, &v.buffer) || !r.I32(at + 8, &v.offset) ||
            !r.I32(at + 12, &v.size) || !r.I32(at + 16, &v.type) || !r.I32(at + 20, &v.columns) ||
            !r.I32(at + 24, &v.rows) || !r.I32(at + 28, &v.elements))
            return false;
        out->variables.push_back(std::move(v));
    }
    if (!r.Table(head[9], samplerCount, 12, &n)) return false;
    for (int32_t i = 0; i < n; ++i) {
        const uint64_t at = uint64_t(head[9]) + 12u * uint32_t(i);
        GR_ShaderReflection::Sampler s;
        if (!r.Name(at, &s.name) || !r.I32(at + 4, &s.slot)) return false;
        out->samplers.push_back(std::move(s));
    }
    if (!r.Table(head[11], inputCount, 20, &n)) return false;
    for (int32_t i = 0; i < n; ++i) {
        const uint64_t at = uint64_t(head[11]) + 20u * uint32_t(i);
        GR_ShaderReflection::Input in;
        if (!r.Name(at, &in.semantic) || !r.I32(at + 4, &in.index)) return false;
        out->inputs.push_back(std::move(in));
    }
    // Unlike the tables, the bytecode is required: an empty one, or one that runs past the record,
    // fails the whole parse.
    if (codeLength <= 0 || head[12] <= 0 || !r.Has(uint64_t(head[12]), uint64_t(codeLength))) return false;
    out->bytecode.assign(data + head[12], data + head[12] + codeLength);
    return true;
}

int32_t GR_D3D_UsageOfSemantic(const char* name)
{
    // The comparison ignores case and starts at 1, so the text INVALID is not matched by its
    // entry. Null and names not in the table, such as SV_Position, fall through to 4, the number
    // of TEXCOORD.
    if (name)
        for (int32_t usage = 1; usage <= 12; ++usage)
            if (strcasecmp(name, kUsageNames[usage]) == 0) return usage;
    return 4;
}

GR_Shader* GR_D3D_Program(int32_t program)
{
    // An index of -1, which a shader without a program carries, gives null, so callers can pass a
    // shader's backEndIndex without checking it first.
    if (program < 0 || program >= static_cast<int32_t>(g_D3DShaders.programs.size())) return nullptr;
    return &g_D3DShaders.programs[size_t(program)];
}

// Returns true only when both stages have code and the program was made. When just one stage has
// bytes, they are the text of a compile error, which is stored with the stage it came from. With
// neither, it returns false and records no error.
bool GR_D3D_PrepareShader(CShader* shader)
{
    if (!shader) return false;
    // Cleared first, so that after a failure the lookups find no program and the setters write
    // nothing.
    shader->backEndIndex = -1;
    const bool haveVertex = shader->vertexCode != nullptr, havePixel = shader->pixelCode != nullptr;
    if (haveVertex && havePixel) {
        const int32_t program = GR_D3D_CreateShaderProgram(shader->vertexCode, shader->vertexLength,
                                                           shader->pixelCode, shader->pixelLength);
        if (program < 0) {
            shader->hasError = true;
            // The program functions return -1 for the vertex stage and -2 for the pixel stage;
            // here they become stage 0 and 1.
            shader->failingStage = program == -1 ? 0 : 1;
            shader->compileError = program == -1 ? "Vertex shader not compatible with this device"
                                                 : "Pixel shader not compatible with this device";
            return false;
        }
        // Must be set before the lookups below, which reach the program through this index. A name
        // the shader does not have leaves -1 in its field.
        shader->backEndIndex = program;
        shader->baseTextureSlot = GR_D3D_FindSampler(shader, "ql_BaseTexture");
        shader->uMatrices = GR_D3D_FindUniform(shader, "ql_Matrices");
        shader->uLightsDirection = GR_D3D_FindUniform(shader, "ql_Lights_Direction");
        shader->uLightsPosRange = GR_D3D_FindUniform(shader, "ql_Lights_PosRange");
        shader->uLightsColour = GR_D3D_FindUniform(shader, "ql_Lights_Colour");
        shader->uAmbientColour = GR_D3D_FindUniform(shader, "ql_AmbientColour");
        shader->uLightingEnabled = GR_D3D_FindUniform(shader, "ql_LightingEnabled");
        return true;
    }
    if (haveVertex || havePixel) {
        // The tool's compile error: a text up to its first NUL (or the end of
        // the bytes it may span).
        const uint8_t* text = haveVertex ? shader->vertexCode : shader->pixelCode;
        const size_t length = haveVertex ? shader->vertexLength : shader->pixelLength;
        const void* end = std::memchr(text, 0, length);
        shader->compileError.assign(reinterpret_cast<const char*>(text),
                                    end ? static_cast<const uint8_t*>(end) - text : length);
        shader->hasError = true;
        shader->failingStage = haveVertex ? 0 : 1;
    }
    return false;
}

// Returns the new program's index, -1 when the vertex stage fails or there is no device, or -2
// when the pixel stage fails. A failed program is not kept in the list.
int32_t GR_D3D_CreateShaderProgram(const uint8_t* vertexBlob, size_t vertexLength, const uint8_t* pixelBlob,
                                   size_t pixelLength)
{
    GR_Shader p;
    // A record that does not hold together cannot make a device shader.
    if (!GR_D3D_ReadShaderReflection(vertexBlob, vertexLength, &p.vertex)) return -1;
    if (!GR_D3D_ReadShaderReflection(pixelBlob, pixelLength, &p.pixel)) return -2;
    // The buffers of both stages share one list, the vertex stage's first.
    // GR_D3D_CreateShaderObjects counts on that order when it turns a pixel variable's buffer
    // number into a place in the list.
    for (int stage = 0; stage < 2; ++stage)
        for (const auto& cb : (stage == 0 ? p.vertex : p.pixel).constantBuffers) {
            GR_ConstantBuffer record;
            record.slot = cb.slot;
            record.size = cb.size;
            record.stage = stage;
            // Starts as zeros, so a constant that was never set reads as 0 in the shader.
            record.contents.assign(size_t(cb.size), 0);
            p.constantBuffers.push_back(std::move(record));
        }
    g_D3DShaders.programs.push_back(std::move(p));
    const int32_t index = static_cast<int32_t>(g_D3DShaders.programs.size()) - 1;
    // One generation stands for the whole list, so it is taken over here only while this program
    // is the sole entry. With earlier programs it stays as it is, so that
    // GR_D3D_EnsureShaderPrograms still sees that their objects need rebuilding.
    if (g_D3DShaders.generation != g_D3DHost.GR_D3D_DeviceGeneration && g_D3DShaders.programs.size() == 1)
        g_D3DShaders.generation = g_D3DHost.GR_D3D_DeviceGeneration;
    const int32_t result = GR_D3D_CreateShaderObjects(index);
    if (result < 0) {
        // The failed program is the last entry, so removing it shifts no other program's index.
        // What was made before the failure is released first.
        ReleaseObjects(g_D3DShaders.programs.back(), g_D3DHost.GR_D3D_Device);
        g_D3DShaders.programs.pop_back();
        return result;
    }
    return index;
}

// Serves both a new program and one rebuilt on another device. The tables are refilled from the
// unchanged reflection in the same order, so uniform indices looked up earlier stay valid after a
// rebuild.
int32_t GR_D3D_CreateShaderObjects(int32_t program)
{
    GR_Shader* p = GR_D3D_Program(program);
    Device* device = g_D3DHost.GR_D3D_Device;
    if (!p || !device) return -1;
    if (Failed(device->CreateVertexShader(p->vertex.bytecode.data(), p->vertex.bytecode.size(), &p->vertexShader))) {
        p->vertexShader = VertexShader::None;
        return -1;
    }
    if (Failed(device->CreatePixelShader(p->pixel.bytecode.data(), p->pixel.bytecode.size(), &p->pixelShader))) {
        p->pixelShader = PixelShader::None;
        return -2;
    }
    for (GR_ConstantBuffer& cb : p->constantBuffers) {
        BufferDesc desc;
        desc.byteWidth = static_cast<uint32_t>(cb.size);
        desc.usage = Usage::Default;
        desc.bindFlags = kBindConstantBuffer;
        // A buffer that cannot be made does not fail the program: it stays None, and
        // GR_D3D_BindShaderConstants passes over it.
        if (!GR_D3D_CHECK(device->CreateBuffer(desc, nullptr, &cb.buffer), "GR_D3D_Device->CreateBuffer"))
            cb.buffer = Buffer::None;
        // The new device buffer holds none of the values yet, so the whole memory copy has to go
        // up at the next bind, including values set before a rebuild.
        cb.dirty = true;
    }
    // Emptied first, because a rebuild would otherwise add each entry a second time.
    p->samplers.clear();
    p->uniforms.clear();
    p->inputs.clear();
    const int32_t vertexBuffers = static_cast<int32_t>(p->vertex.constantBuffers.size());
    for (int stage = 0; stage < 2; ++stage) {
        const GR_ShaderReflection& r = stage == 0 ? p->vertex : p->pixel;
        for (const auto& s : r.samplers) p->samplers.push_back({s.name, s.slot, stage});
        for (const auto& v : r.variables) {
            const int32_t stageBuffers = static_cast<int32_t>(r.constantBuffers.size());
            if (v.buffer < 0 || v.buffer >= stageBuffers) continue;
            // A variable numbers its buffer within its own stage: with two vertex buffers, buffer
            // 0 of the pixel stage is entry 2 of the shared list.
            const int32_t buffer = v.buffer + (stage == 1 ? vertexBuffers : 0);
            // A variable that leaves its buffer would write outside the copy.
            const int64_t bufferSize = p->constantBuffers[size_t(buffer)].size;
            // Added in 64 bits so that the sum cannot overflow. Offset 48 with size 32 in a
            // 64-byte buffer reaches 80, so that variable is left out and cannot be found by name.
            if (v.offset < 0 || v.size < 0 || int64_t{v.offset} + v.size > bufferSize) continue;
            p->uniforms.push_back({v.name, buffer, v.offset, v.size, v.type, v.columns, v.rows, v.elements});
        }
    }
    for (const auto& in : p->vertex.inputs) p->inputs.push_back({GR_D3D_UsageOfSemantic(in.semantic.c_str()), in.index});
    return 0;
}

// Returns an index into the program's uniform table, or -1. The vertex stage's variables come
// first, so a name present in both stages gives the vertex one.
int32_t GR_D3D_FindUniform(const CShader* shader, const char* name)
{
    const GR_Shader* p = shader && name ? GR_D3D_Program(shader->backEndIndex) : nullptr;
    if (!p) return -1;
    for (size_t i = 0; i < p->uniforms.size(); ++i) {
        const std::string& u = p->uniforms[i].name;
        // Also accepts the name behind a single leading underscore: a search for tint finds _tint,
        // but not __tint.
        if (u == name || (!u.empty() && u[0] == '_' && u.compare(1, std::string::npos, name) == 0))
            return static_cast<int32_t>(i);
    }
    return -1;
}

// Unlike GR_D3D_FindUniform, this returns the sampler's device slot and not its place in the
// table. The stage is not reported; on equal names the vertex stage's sampler wins.
int32_t GR_D3D_FindSampler(const CShader* shader, const char* name)
{
    const GR_Shader* p = shader && name ? GR_D3D_Program(shader->backEndIndex) : nullptr;
    if (!p) return -1;
    const std::string prefixed = std::string("sampler__") + name;
    for (const GR_ShaderSampler& s : p->samplers)
        if (s.name == name || s.name == prefixed) return s.slot;
    return -1;
}

// Writes into the memory copy only; the device sees the value at the next
// GR_D3D_BindShaderConstants. Arrays of short vectors are spread over registers, certain 4 x 4
// matrices are transposed, and other data is copied as it is. Invalid indices, null data and
// negative lengths are ignored.
void GR_D3D_SetUniform(int32_t program, int32_t uniform, const void* data, int32_t bytes)
{
    GR_Shader* p = GR_D3D_Program(program);
    if (!p || uniform < 0 || uniform >= static_cast<int32_t>(p->uniforms.size()) || !data || bytes < 0) return;
    const GR_ShaderUniform& u = p->uniforms[size_t(uniform)];
    GR_ConstantBuffer& cb = p->constantBuffers[size_t(u.buffer)];
    // Stays inside the copy because uniforms that reach beyond their buffer were left out when the
    // table was built, and each branch below limits its length by u.size.
    uint8_t* out = cb.contents.data() + u.offset;
    const auto* in = static_cast<const uint8_t*>(data);
    const CShader* current = CurrentShader();
    if (u.columns < 4 && u.elements != 0 && u.rows == 1) {
        // Each element of an array of scalars or short vectors starts a new
        // 16-byte register.
        const int32_t elementSize = std::max(u.columns, 1) * 4;
        const int32_t count = bytes / elementSize;
        if (count == 0) {
            DebugConsole->Output("Trying to set too little data for shader uniform %s...\n", u.name.c_str());
            return;
        }
        // The last element ends without padding: three two-component elements need 2 x 16 + 8 = 40
        // bytes, not 48. Input that needs more than u.size is refused whole rather than cut.
        if (int64_t{count} * 16 - 16 + elementSize > u.size) {
            DebugConsole->Output("Trying to set too much data for shader uniform %s...\n", u.name.c_str());
            return;
        }
        for (int32_t i = 0; i < count; ++i)
            std::memcpy(out + 16 * i, in + size_t(i) * size_t(elementSize), size_t(elementSize));
        // Bytes that do not fill an element go to the start of the next register. With 8-byte
        // elements, 12 bytes give count 1 and leftover 4, and those 4 land at offset 16 if the
        // uniform still has room.
        const int64_t leftover = bytes - int64_t{count} * elementSize;
        const int64_t room = u.size - int64_t{16} * count;
        if (leftover > 0 && room > 0)
            std::memcpy(out + 16 * count, in + size_t(count) * size_t(elementSize), size_t(std::min(leftover, room)));
    } else if (current && current->type == 1 && u.columns == 4 && u.rows == 4 && u.type == 5) {
        // Whole matrices only, cut to what the uniform holds: 200 bytes for a 128-byte uniform
        // give min(3, 2) = 2. Each is transposed on the way, so the float at index 1 goes to index
        // 4.
        const int32_t matrices = std::min(bytes / 64, u.size / 64);
        for (int32_t m = 0; m < matrices; ++m) {
            float source[16], target[16];
            std::memcpy(source, in + 64 * m, 64);
            for (int r = 0; r < 4; ++r)
                for (int c = 0; c < 4; ++c) target[c * 4 + r] = source[r * 4 + c];
            std::memcpy(out + 64 * m, target, 64);
        }
    } else {
        // Extra input is dropped, and input that is too short leaves the rest of the uniform as it
        // was. The setters depend on the cut: they may send 16 bytes for a scalar, of which 4 are
        // kept.
        std::memcpy(out, in, size_t(std::min(bytes, u.size)));
    }
    cb.dirty = true;
}

namespace {

// The program of the current shader and the uniform, when both exist.
int32_t ProgramForUniform(int32_t uniform)
{
    const CShader* shader = CurrentShader();
    if (uniform < 0 || !shader) return -1;
    const GR_Shader* p = GR_D3D_Program(shader->backEndIndex);
    // This range check is what lets ComponentsToWrite index the uniform table without one of its
    // own.
    if (!p || uniform >= static_cast<int32_t>(p->uniforms.size())) return -1;
    return shader->backEndIndex;
}

// The components a one-to-four-value setter writes: all four of a register,
// the ones it was not given as 0, except in an array of scalars or short
// vectors, whose elements each take a register of their own and get only
// the values given.
int32_t ComponentsToWrite(int32_t program, int32_t uniform, int32_t count)
{
    // Two values for a plain four-component uniform give 4, so the last two become 0; for an array
    // of two-component vectors they give 2, so only the first element is written.
    const GR_ShaderUniform& u = GR_D3D_Program(program)->uniforms[size_t(uniform)];
    return u.columns < 4 && u.elements != 0 && u.rows == 1 ? count : 4;
}

} // namespace

// False means that there is no current program or no such uniform. True means the values were
// passed on, even if GR_D3D_SetUniform then refused them for their size.
bool GR_D3D_SetUniformInts(int32_t uniform, int32_t count, const double* values)
{
    const int32_t program = ProgramForUniform(uniform);
    if (program < 0) return false;
    // A count of 0 or less becomes 1, so values must hold at least one number.
    count = std::clamp(count, 1, 4);
    int32_t words[4] = {};
    for (int32_t i = 0; i < count; ++i) {
        // A NaN is the one value unequal to itself, and it becomes 0. 3.9 gives 3, -3.9 gives -3,
        // and 1e12 is held at 2147483647.
        const double v = values[i];
        // Truncated, and held inside the 32-bit range so that the conversion
        // is defined for any number.
        words[i] = v != v ? 0 : static_cast<int32_t>(std::clamp(v, -2147483648.0, 2147483647.0));
    }
    GR_D3D_SetUniform(program, uniform, words, ComponentsToWrite(program, uniform, count) * 4);
    return true;
}

bool GR_D3D_SetUniformFloats(int32_t uniform, int32_t count, const double* values)
{
    const int32_t program = ProgramForUniform(uniform);
    if (program < 0) return false;
    count = std::clamp(count, 1, 4);
    float floats[4] = {};
    for (int32_t i = 0; i < count; ++i) floats[i] = static_cast<float>(values[i]);
    GR_D3D_SetUniform(program, uniform, floats, ComponentsToWrite(program, uniform, count) * 4);
    return true;
}

// Takes 16 floats, 64 bytes, for each matrix. Whether they are transposed is decided in
// GR_D3D_SetUniform.
bool GR_D3D_SetUniformMatrices(int32_t uniform, int32_t matrices, const float* data)
{
    const int32_t program = ProgramForUniform(uniform);
    if (program < 0 || matrices <= 0) return false;
    GR_D3D_SetUniform(program, uniform, data, matrices * 64);
    return true;
}

// Uploads the buffers changed since their last upload, then binds each buffer that exists to its
// own stage and slot. Binding is repeated even for unchanged buffers, as another program may have
// used the same slots.
void GR_D3D_BindShaderConstants(int32_t program)
{
    GR_Shader* p = GR_D3D_Program(program);
    Context* context = g_D3DHost.GR_D3D_Context;
    if (!p || !context) return;
    for (GR_ConstantBuffer& cb : p->constantBuffers) {
        if (cb.buffer == Buffer::None) continue;
        if (cb.dirty) {
            context->UpdateSubresource(cb.buffer, cb.contents.data());
            cb.dirty = false;
        }
        if (cb.stage == 1)
            context->PSSetConstantBuffers(static_cast<uint32_t>(cb.slot), 1, &cb.buffer);
        else
            context->VSSetConstantBuffers(static_cast<uint32_t>(cb.slot), 1, &cb.buffer);
    }
}

// Keeps the programs in place and makes only their device objects anew, so the indices held by
// shaders remain right.
void GR_D3D_RecreateShaderPrograms()
{
    GR_D3D_ReleaseShaderObjects();
    GR_D3D_ShaderRecord& s = g_D3DShaders;
    // Has to follow the release, which sets the generation to -1.
    s.generation = g_D3DHost.GR_D3D_DeviceGeneration;
    if (!g_D3DHost.GR_D3D_Device) return;
    // Results are not reported: a program that fails here keeps its place in the list, since
    // removing it would shift the indices after it.
    for (size_t i = 0; i < s.programs.size(); ++i) GR_D3D_CreateShaderObjects(static_cast<int32_t>(i));
}

void GR_D3D_ReleaseShaderObjects()
{
    GR_D3D_ShaderRecord& s = g_D3DShaders;
    // Objects of the device that is current now are released; those of a
    // device that is gone went with it, and so did its input layouts.
    Device* device = DeviceIsCurrent() ? g_D3DHost.GR_D3D_Device : nullptr;
    for (GR_Shader& p : s.programs) {
        ReleaseObjects(p, device);
        // Emptied even when nothing could be released, since these layouts belong to the old
        // objects; last goes back to -1 because it must not point into an empty list.
        p.layouts.entries.clear();
        p.layouts.last = -1;
    }
    // Marks the list as belonging to no device, so the next GR_D3D_EnsureShaderPrograms with a
    // device rebuilds it, even if the same device is handed over again.
    s.generation = -1;
}

void GR_D3D_EnsureShaderPrograms()
{
    // Costs only a comparison while the device stays the same. Without a device nothing is done,
    // and the rebuild waits until there is one.
    if (g_D3DHost.GR_D3D_Device && !DeviceIsCurrent()) GR_D3D_RecreateShaderPrograms();
}

// Drops the programs themselves along with their objects, so earlier program and uniform indices
// lose their meaning.
void GR_D3D_ReleaseShaderPrograms()
{
    // Worked out before the reset below, which replaces the generation this test reads.
    Device* device = DeviceIsCurrent() ? g_D3DHost.GR_D3D_Device : nullptr;
    for (GR_Shader& p : g_D3DShaders.programs) ReleaseObjects(p, device);
    g_D3DShaders.Reset();
}
