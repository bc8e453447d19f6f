/*
 * Gathers vertices in one shared pending batch, g_D3DBatch, and sends them to Direct3D 11 through
 * a ring of dynamic vertex buffers. GR_D3D_AllocVertices hands out room in processor memory and
 * flushes when new vertices cannot continue the batch; GR_D3D_FlushBatch copies that memory into
 * the ring, binds the texture and calls GR_D3D_Draw, which picks shaders and input layout by
 * vertex format. Separate device vertex buffers, as for models, skip the ring but flush first and
 * end in the same GR_D3D_Draw. Handles are tied to a device generation number: when it changes,
 * they are dropped without release and made anew.
 */
#include "runner/graphics/d3d/d3d_batch.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>

#include "runner/data/load_save.h"
#include "runner/foundation/console.h"
#include "runner/foundation/matrix.h"
#include "runner/foundation/memory_manager.h"
#include "runner/graphics/d3d/d3d_device.h"
#include "runner/graphics/d3d/d3d_display.h"
#include "runner/graphics/d3d/d3d_shaders.h"
#include "runner/graphics/d3d/d3d_states.h"
#include "runner/graphics/d3d/d3d_textures.h"
#include "runner/graphics/graphics_frame.h"
#include "runner/graphics/render_states.h"
#include "runner/graphics/shaders.h"
#include "runner/graphics/vertex_format.h"
#include "runner/graphics/view_state.h"

using namespace d3d11;

// The texture pointer kept here is borrowed and is bound at flush time, so a texture has to
// outlive the pending batch that names it.
GR_D3D_BatchRecord g_D3DBatch;

namespace {

// Capacities in vertices of 36 bytes. The first buffer holds 49152 * 36 = 1769472 bytes, three
// times kBatchBytes (589824), which covers a full batch drawn as a fan, whose n vertices grow to 3
// * (n - 2). The others hold 1024 * 36 = 36864 bytes each.
constexpr uint32_t kRingVertices[4] = {49152, 1024, 1024, 1024};
constexpr uint32_t kRingVertexBytes = 36;

// The position in this table is the usage number used below, so the order must hold: 1 is
// POSITION, 2 COLOR, 3 NORMAL, 4 TEXCOORD. GR_D3D_SemanticName checks against a literal 15, which
// has to follow the table's length.
const char* const kUsageNames[15] = {"INVALID", "POSITION", "COLOR",    "NORMAL",     "TEXCOORD",
                                     "BLENDWEIGHT", "BLENDINDICES", "PSIZE", "TANGENT", "BINORMAL",
                                     "TESSFACTOR", "POSITIONT", "FOG",    "DEPTH",      "SAMPLE"};

// The inputs each pair expects, as (usage, semantic index).
constexpr GR_D3D_ShaderInput kInputsSVS[] = {{1, 0}, {2, 0}};
constexpr GR_D3D_ShaderInput kInputsSV[] = {{1, 0}, {2, 0}, {4, 0}};
// Serves both the lit and the unlit pair.
constexpr GR_D3D_ShaderInput kInputsSVN[] = {{1, 0}, {3, 0}, {2, 0}, {4, 0}};

struct PairFiles {
    const char* vertex;
    const char* pixel;
};
// Indexed by the pair.
constexpr PairFiles kPairFiles[4] = {
    {"..\\SVS_VertexShader.cso", "..\\SVS_PixelShader.cso"},
    {"..\\SV_VertexShader.cso", "..\\SV_PixelShader.cso"},
    {"..\\SVN_VertexShader.cso", "..\\SVN_PixelShader.cso"},
    {"..\\SVN_Lit_VertexShader.cso", "..\\SVN_Lit_PixelShader.cso"},
};

// The lean pixel shaders: the colour-only pair's, the textured pairs'.
constexpr const char* kLeanPixelFiles[2] = {"..\\SVS_LeanPixelShader.cso", "..\\SV_LeanPixelShader.cso"};

// The order the shaders are made in.
constexpr int32_t kCreationOrder[4] = {kPairSVN, kPairSVNLit, kPairSVS, kPairSV};

// What the batch reads of a script-defined format.
struct GR_D3D_CustomElement {
    int32_t usage;
    int32_t semanticIndex;
    Format format;
    uint32_t offset;
};

// Byte size, device input elements and usage mask of a defined format.
bool GR_D3D_CustomFormatInfo(int32_t format, int32_t* size, std::vector<GR_D3D_CustomElement>* elements,
                             int32_t* usageMask = nullptr)
{
    // Out-parameters may be null, so a caller asks just for what it needs. False means the format
    // number is unknown, and nothing has been written then. Elements are appended to the vector,
    // not assigned.
    const VertexFormat* f = VertexFormat_Find(format);
    if (!f) return false;
    if (size) *size = f->byteSize;
    if (usageMask) *usageMask = f->usageMask;
    if (elements && f->inputElements)
        for (int32_t i = 0; i < f->elementCount; ++i) {
            const GR_D3D_InputElement& e = f->inputElements[i];
            elements->push_back({e.usage, e.semanticIndex, e.format, e.offset});
        }
    return true;
}

// A handle of the batch may be used or released only while this holds. After a device change the
// stored handles are stale, and a stale number could name some other object of the new device.
bool DeviceIsOurs()
{
    return g_D3DHost.GR_D3D_Device && g_D3DBatch.generation == g_D3DHost.GR_D3D_DeviceGeneration;
}

// A device handed over in the middle of a game (a phone's compositor may
// hand a new one to any frame): the batch's objects and the shaders'
// programs are made on it before anything draws. Those of the earlier
// device went with it.
void MakeObjectsForThisDevice()
{
    if (g_D3DHost.GR_D3D_Device == nullptr) return;
    // Generation -1 means the objects were not made yet or were released on purpose; that case is
    // left to an explicit GR_D3D_CreateBuiltinShaders. Only objects left over from another device
    // are remade here.
    if (g_D3DBatch.generation != -1 && !DeviceIsOurs()) GR_D3D_CreateBuiltinShaders();
    GR_D3D_EnsureShaderPrograms();
}

// The built-in shader files are installed with the runner; these eight names
// (which would lie one folder above the game's bundle) are resolved there,
// before and apart from the file mapper, which refuses every ".." segment.
std::string BuiltinShaderPath(const char* name)
{
    // Only names from the two tables above pass; any other gives an empty path, which
    // ReadShaderFile turns into an empty result.
    bool known = false;
    for (const PairFiles& files : kPairFiles)
        known = known || std::strcmp(name, files.vertex) == 0 || std::strcmp(name, files.pixel) == 0;
    for (const char* lean : kLeanPixelFiles) known = known || std::strcmp(name, lean) == 0;
    if (!known) return {};
    // Drops the three leading characters "..\", so "..\SV_PixelShader.cso" becomes
    // "SV_PixelShader.cso".
    const std::string file = name + 3;
    std::error_code error;
    // On Linux this link names the running executable, so a "shaders" folder beside it is found
    // whatever the working directory is. The build-time folder below is the fallback and is
    // returned without a check that the file exists.
    std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", error);
    if (!error) {
        std::filesystem::path beside = exe.parent_path() / "shaders" / file;
        if (std::filesystem::is_regular_file(beside, error)) return beside.string();
    }
    return std::string(RUNNER_BUILTIN_SHADER_DIR) + "/" + file;
}

// The whole file, or nothing.
std::vector<uint8_t> ReadShaderFile(const char* name)
{
    std::vector<uint8_t> bytes;
    const std::string path = BuiltinShaderPath(name);
    if (path.empty()) return bytes;
    int size = 0;
    void* block = LoadSave_ReadFile(path.c_str(), &size);
    if (!block) return bytes;
    bytes.assign(static_cast<uint8_t*>(block), static_cast<uint8_t*>(block) + size);
    MemoryManager::Free(block);
    return bytes;
}

// Whether the base stage shows a white texture: the one-texel white texture
// of filled shapes, or none, which shows the white default texture.
bool BaseStageIsWhite()
{
    // Looks at what stage 0 holds now, so the draw's texture has to be bound before the pixel
    // shader is chosen.
    const GR_Texture* stage = g_D3DTextures.stages[0];
    if (stage == nullptr) {
        const GR_Texture* fallback = g_D3DDisplay.defaultTexture;
        return fallback != nullptr && fallback->objects != nullptr &&
               fallback->objects->view != ShaderResourceView::None;
    }
    return stage == g_GraphicsCore.Graphics_WhiteTexture;
}

// The pixel shader a built-in draw takes: the lean one of its pair when the
// draw has neither the alpha test nor fog, else the full one. Textured
// vertices over a white texture (filled shapes, untextured primitives) take
// the colour-only pair's: white times the colour is the colour, and the
// device fills such shapes without sampling.
PixelShader BuiltinPixelShader(int32_t pair)
{
    const GR_D3D_BatchRecord& b = g_D3DBatch;
    const GR_D3D_StateBlock& state = g_D3DStates.block;
    // Only the pixel shader is swapped: pair is a local copy here, and GR_D3D_Draw keeps the
    // vertex shader and layout of the textured pair. The swap is skipped when the colour-only
    // shader could not be made.
    if (pair == kPairSV && b.pairs[kPairSVS].pixelShader != PixelShader::None && BaseStageIsWhite()) pair = kPairSVS;
    if (b.leanShaders && !state.alphaTest && !state.fog) {
        const PixelShader lean = pair == kPairSVS ? b.leanColourShader : b.leanTexturedShader;
        // A lean shader that could not be made falls through to the full one of the same pair.
        if (lean != PixelShader::None) return lean;
    }
    return b.pairs[pair].pixelShader;
}

// With a null device the layouts are forgotten without release, as is right when they belonged to
// an earlier device. Resetting last matters, because it indexes the entries just cleared.
void ReleaseLayoutCache(Device* device, GR_D3D_LayoutCache& cache)
{
    if (device)
        for (auto& entry : cache.entries) device->Release(entry.layout);
    cache.entries.clear();
    cache.last = -1;
}

// Binds the batch's texture to the base-texture stage (the applied shader's,
// stage 0 without one); a texture that is also the current target is
// refused there and the stage keeps what it had.
void BindBaseTexture(GR_Texture* texture) { GR_D3D_SetTexture(g_Shaders.baseTextureStage, texture, false); }

InputLayout CreateLayout(const InputElementDesc* elements, uint32_t count, const std::vector<uint8_t>& bytecode,
                         const char* call)
{
    InputLayout layout = InputLayout::None;
    Device* device = g_D3DHost.GR_D3D_Device;
    // Empty bytecode means the vertex shader file was not read. There is no input signature to
    // match then, so the layout stays None and draws that need it stop in GR_D3D_Draw.
    if (!device || bytecode.empty()) return layout;
    GR_D3D_CHECK(device->CreateInputLayout(elements, count, bytecode.data(), bytecode.size(), &layout), call);
    return layout;
}

} // namespace

// Releases nothing: handles are simply overwritten. Objects still alive on the current device have
// to go through GR_D3D_ReleaseVertexBuilder first.
void GR_D3D_BatchRecord::Reset()
{
    kind = -1;
    texture = nullptr;
    format = 0;
    stride = 0;
    count = 0;
    noAppend = true;
    // Memory that already has the right size is kept as it is, old contents included; callers fill
    // what they allocate.
    if (memory.size() != static_cast<size_t>(kBatchBytes)) memory.assign(kBatchBytes, 0);
    for (Buffer& b : ring) b = Buffer::None;
    ringIndex = 0;
    writePosition = 0;
    for (GR_D3D_BuiltinShader& pair : pairs) pair = GR_D3D_BuiltinShader{};
    leanColourShader = leanTexturedShader = PixelShader::None;
    leanShaders = true;
    layoutSVN = layoutSVS = layoutSV = InputLayout::None;
    generation = -1;
}

const char* GR_D3D_SemanticName(int32_t usage)
{
    return usage >= 0 && usage < 15 ? kUsageNames[usage] : kUsageNames[0];
}

int32_t GR_D3D_GetVertexStride(int32_t format)
{
    // A plain format number is its own stride in bytes: format 24 has 24-byte vertices. Only
    // numbers with the custom bit need a lookup, and an undefined one gives 1 after a message.
    if (!(format & kCustomFormatBit)) return format;
    int32_t size = 0;
    if (GR_D3D_CustomFormatInfo(format, &size, nullptr)) return size;
    DebugConsole->Output("Invalid vertex format: 0x%x\n", static_cast<unsigned>(format));
    return 1;
}

void* GR_D3D_AllocVertices(int32_t kind, GR_Texture* texture, int32_t format, int32_t count)
{
    GR_D3D_BatchRecord& b = g_D3DBatch;
    if (b.memory.empty()) b.Reset();
    ++g_D3DDisplay.vertexAllocations;
    // The batch grows only if one draw can cover old and new vertices alike. At stride 36 both
    // limits meet at once (16384 * 36 = 589824); a larger stride reaches the byte limit first, for
    // instance 8192 vertices at stride 72. The sum is widened to 64 bits before it is multiplied.
    if (texture == b.texture && kind == b.kind && format == b.format && g_RenderStates.anyDirty == 0 && !b.noAppend &&
        b.count + count <= kBatchMaxVertices && int64_t{b.count + count} * b.stride <= kBatchBytes) {
        uint8_t* at = b.memory.data() + size_t(b.stride) * size_t(b.count);
        b.count += count;
        return at;
    }
    // The flush has to come before the fields change, since it draws from them. It also pushes the
    // changed render states, so the new batch starts under the new ones.
    GR_D3D_FlushBatch();
    b.kind = kind;
    b.texture = texture;
    b.format = format;
    b.stride = GR_D3D_GetVertexStride(format);
    // Strips and fans join neighbouring vertices, so appending a second one would link the two
    // shapes. Lists and points can be extended freely.
    b.noAppend = kind == kPrimLineStrip || kind == kPrimTriangleStrip || kind == kPrimTriangleFan;
    b.count = count;
    return b.memory.data();
}

void GR_D3D_ReturnVertices(int32_t count)
{
    GR_D3D_BatchRecord& b = g_D3DBatch;
    if (b.kind == -1 || count <= 0) return;
    // Clamped so that count cannot go below zero. A batch emptied this way stays pending with its
    // kind, and the flush then skips the draw because the vertex count is 0.
    b.count -= std::min(count, b.count);
}

namespace {

// The batch's vertices into the mapped buffer in blocks of 64 bytes, which
// the compiler copies with vector moves: the library's copy takes a string
// move for blocks this large, which instruction counts (the benchmarks'
// measure) count byte by byte, at no gain in time.
void CopyVertices(uint8_t* out, const uint8_t* in, size_t bytes)
{
    // For 200 bytes the loop copies three blocks (192 bytes) and the last line copies the
    // remaining 8.
    size_t at = 0;
    for (; at + 64 <= bytes; at += 64) std::memcpy(out + at, in + at, 64);
    if (at < bytes) std::memcpy(out + at, in + at, bytes - at);
}

} // namespace

void GR_D3D_FlushBatch()
{
    GR_D3D_BatchRecord& b = g_D3DBatch;
    // With nothing pending the states are still pushed, so callers such as GR_D3D_DrawVertexBuffer
    // can flush without asking whether a batch exists.
    if (b.kind == -1) {
        Graphics_FlushRenderStates();
        return;
    }
    // Must run before the ring is looked at: on a new device it replaces the ring handles and sets
    // writePosition back to 0. The pending vertices survive this, as they lie in processor memory
    // that the remaking leaves alone.
    MakeObjectsForThisDevice();
    int32_t drawKind = b.kind;
    int32_t drawCount = b.count;
    const bool fan = b.kind == kPrimTriangleFan;
    // Direct3D 11 has no fan topology, so a fan is drawn as separate triangles. Five vertices give
    // 3 * (5 - 2) = 9 to draw; fewer than three give none.
    if (fan) {
        drawKind = kPrimTriangleList;
        drawCount = b.count >= 3 ? 3 * (b.count - 2) : 0;
    }
    const uint32_t stride = static_cast<uint32_t>(std::max(b.stride, 0));
    // A format without elements has no vertices to draw (and no stride to
    // align the ring to).
    if (drawCount > 0 && stride > 0) {
        Context* context = g_D3DHost.GR_D3D_Context;
        const bool haveRing = DeviceIsOurs() && b.ring[0] != Buffer::None;
        // Rounds the write position up to a whole number of vertices. After ten 16-byte vertices
        // it is 160; for stride 36 the remainder is 16, so 20 is added and the batch starts at 180
        // = 5 * 36.
        if (b.writePosition % stride != 0) b.writePosition += stride - b.writePosition % stride;
        const uint32_t needed = static_cast<uint32_t>(drawCount) * stride;
        bool fits = true;
        if (haveRing) {
            const int32_t start = b.ringIndex;
            // Each step moves to the next buffer and starts it from 0. A batch of 2000 vertices of
            // 36 bytes needs 72000 bytes, so it passes over buffers 1 to 3 (36864 each) and lands
            // in buffer 0. The break ends the search after a full round, when even the starting
            // buffer is too small while empty; without it the loop would not end.
            while (b.writePosition + needed > kRingVertices[b.ringIndex] * kRingVertexBytes) {
                b.writePosition = 0;
                b.ringIndex = (b.ringIndex + 1) % 4;
                if (b.ringIndex == start && needed > kRingVertices[b.ringIndex] * kRingVertexBytes) {
                    fits = false;
                    break;
                }
            }
        }
        // A batch no ring buffer can take stays pending.
        if (!fits) return;
        if (haveRing && context) {
            MappedSubresource mapped;
            Buffer buffer = b.ring[b.ringIndex];
            // At position 0 the buffer is begun afresh: discard hands out new storage, so earlier
            // draws can still read the old contents. Further in, no-overwrite promises the device
            // that bytes already given to draws stay untouched, which holds because writePosition
            // moves only forward within a buffer.
            MapKind how = b.writePosition == 0 ? MapKind::WriteDiscard : MapKind::WriteNoOverwrite;
            if (GR_D3D_CHECK(context->Map(buffer, how, &mapped), "GR_D3D_Context->Map")) {
                uint8_t* out = static_cast<uint8_t*>(mapped.data) + b.writePosition;
                if (fan) {
                    const uint8_t* in = b.memory.data();
                    // Each round writes vertex 0, i and i + 1. For five vertices that makes (0, 1,
                    // 2), (0, 2, 3) and (0, 3, 4), which keeps the fan's winding.
                    for (int32_t i = 1; i + 1 < b.count; ++i) {
                        std::memcpy(out, in, stride);
                        std::memcpy(out + stride, in + size_t(i) * stride, stride);
                        std::memcpy(out + 2 * size_t(stride), in + size_t(i + 1) * stride, stride);
                        out += 3 * size_t(stride);
                    }
                } else {
                    CopyVertices(out, b.memory.data(), needed);
                }
                context->Unmap(buffer);
            }
        }
        // Bound ahead of the draw because BuiltinPixelShader inspects stage 0 to decide whether
        // the texture is white.
        BindBaseTexture(b.texture);
        GR_D3D_Draw(drawKind, drawCount, b.writePosition, b.format, haveRing ? b.ring[b.ringIndex] : Buffer::None);
        ++g_D3DDisplay.drawCount;
        // Advanced only after GR_D3D_Draw has taken the old value as the byte offset of this
        // batch.
        b.writePosition += needed;
    }
    b.kind = -1;
    b.noAppend = true;
    b.count = 0;
    // Last on purpose: AllocVertices refuses to append once a state is dirty, so pending changes
    // were made after these vertices were queued and must not affect them.
    Graphics_FlushRenderStates();
}

InputLayout GR_D3D_GetInputLayout(int32_t format, GR_D3D_LayoutCache* cache, const GR_D3D_ShaderInput* inputs,
                                  int32_t inputCount, const std::vector<uint8_t>* bytecode)
{
    // The cache is searched by format alone, so one cache must always be used with the same inputs
    // and bytecode. That is why each built-in pair and each user program brings its own.
    if (!cache || !inputs || !bytecode || bytecode->empty()) return InputLayout::None;
    // Draws in a row mostly share a format, so the entry found last is tried before the search.
    if (cache->last >= 0 && cache->last < static_cast<int32_t>(cache->entries.size()) &&
        cache->entries[size_t(cache->last)].format == format)
        return cache->entries[size_t(cache->last)].layout;
    for (size_t i = 0; i < cache->entries.size(); ++i) {
        if (cache->entries[i].format != format) continue;
        cache->last = static_cast<int32_t>(i);
        return cache->entries[i].layout;
    }
    std::vector<InputElementDesc> elements;
    auto add = [&](int32_t usage, uint32_t index, Format f, uint32_t offset) {
        InputElementDesc e;
        e.semanticName = GR_D3D_SemanticName(usage);
        e.semanticIndex = index;
        e.format = f;
        e.alignedByteOffset = offset;
        elements.push_back(e);
    };
    bool defined = true;
    if (format & kCustomFormatBit) {
        std::vector<GR_D3D_CustomElement> own;
        // Elements follow the order of the shader's inputs, not of the format. An input that the
        // format lacks is left out, and extra format elements are ignored; whether the shader can
        // live with a gap is decided by CreateInputLayout.
        defined = GR_D3D_CustomFormatInfo(format, nullptr, &own) && inputCount > 0;
        for (int32_t i = 0; defined && i < inputCount; ++i)
            for (const GR_D3D_CustomElement& e : own)
                if (e.usage == inputs[i].usage && e.semanticIndex == inputs[i].semanticIndex) {
                    add(e.usage, static_cast<uint32_t>(e.semanticIndex), e.format, e.offset);
                    break;
                }
    } else {
        for (int32_t i = 0; i < inputCount; ++i) {
            const uint32_t index = static_cast<uint32_t>(inputs[i].semanticIndex);
            // The case number is the format followed by two digits of usage: 2404 is format 24,
            // usage 4 (TEXCOORD). In format 24 the texture coordinate fills bytes 0 to 7, colour 8
            // to 11 and position 12 to 23. The semantic index comes from the shader, so TEXCOORD0
            // and TEXCOORD1 would both read the same bytes.
            switch (format * 100 + inputs[i].usage) {
            case 1601: add(1, index, Format::R32G32B32_FLOAT, 0); break;
            case 1602: add(2, index, Format::R8G8B8A8_UNORM, 12); break;
            case 2401: add(1, index, Format::R32G32B32_FLOAT, 12); break;
            case 2402: add(2, index, Format::R8G8B8A8_UNORM, 8); break;
            case 2404: add(4, index, Format::R32G32_FLOAT, 0); break;
            case 3601: add(1, index, Format::R32G32B32_FLOAT, 0); break;
            case 3603: add(3, index, Format::R32G32B32_FLOAT, 12); break;
            case 3602: add(2, index, Format::R8G8B8A8_UNORM, 24); break;
            case 3604: add(4, index, Format::R32G32_FLOAT, 28); break;
            default: break;
            }
        }
        defined = format == 16 || format == 24 || format == 36;
    }
    GR_D3D_LayoutCache::Entry entry{format, InputLayout::None};
    Device* device = g_D3DHost.GR_D3D_Device;
    if (defined && !elements.empty() && device) {
        Result r = device->CreateInputLayout(elements.data(), static_cast<uint32_t>(elements.size()),
                                             bytecode->data(), bytecode->size(), &entry.layout);
        if (Failed(r)) {
            entry.layout = InputLayout::None;
            DebugConsole->Output(
                "Could not generate input layout (is there a mismatch between your shader and vertex format?)\n");
        }
    }
    // Stored even when the layout is None, so a mismatch is reported once per cache and not on
    // every draw.
    cache->entries.push_back(entry);
    cache->last = static_cast<int32_t>(cache->entries.size()) - 1;
    return entry.layout;
}

void GR_D3D_Draw(int32_t kind, int32_t count, uint32_t byteOffset, int32_t format, Buffer buffer)
{
    GR_D3D_BatchRecord& b = g_D3DBatch;
    Context* context = g_D3DHost.GR_D3D_Context;
    // Without a device (a host that shows nothing) there is nothing to draw
    // and nothing has failed.
    if (!context) return;
    // Needed for draws that come here without a pending batch having been flushed. After a flush
    // the objects already match, so the ring buffer passed in is still valid.
    MakeObjectsForThisDevice();
    const int32_t stride = GR_D3D_GetVertexStride(format);
    const bool ours = DeviceIsOurs();
    // If the batch's objects do not belong to this device, every path below leaves layout at None
    // and the draw stops before anything is bound.
    InputLayout layout = ours ? b.layoutSVN : InputLayout::None;
    int32_t pair = kPairSVS;
    const bool lit = g_D3DStates.lightingMirror;
    // A user shader with a program draws with its own pair, constant buffers
    // and layouts; one without (it failed to compile) draws like no shader.
    const CShader* user = CurrentShader();
    GR_Shader* program = user ? GR_D3D_Program(user->backEndIndex) : nullptr;
    if (program) {
        layout = ours ? GR_D3D_GetInputLayout(format, &program->layouts, program->inputs.data(),
                                              static_cast<int32_t>(program->inputs.size()), &program->vertex.bytecode)
                      : InputLayout::None;
    } else if (format & kCustomFormatBit) {
        int32_t mask = 0;
        if (GR_D3D_CustomFormatInfo(format, nullptr, nullptr, &mask)) {
            const GR_D3D_ShaderInput* inputs = nullptr;
            int32_t inputCount = 0;
            // The mask has one bit per usage number: 0x6 is bits 1 and 2 (position, colour), 0x16
            // adds bit 4 (texture coordinate) and 0x1E adds bit 3 (normal). Each value selects the
            // input list with exactly those usages.
            if (mask == 0x6) {
                pair = kPairSVS;
                inputs = kInputsSVS;
                inputCount = 2;
            } else if (mask == 0x16) {
                pair = kPairSV;
                inputs = kInputsSV;
                inputCount = 3;
            } else if (mask == 0x1E) {
                pair = lit ? kPairSVNLit : kPairSVN;
                inputs = kInputsSVN;
                inputCount = 4;
            }
            if (inputs)
                layout = ours ? GR_D3D_GetInputLayout(format, &b.pairs[pair].layouts, inputs, inputCount,
                                                      &b.pairs[pair].bytecode)
                              : InputLayout::None;
        }
    } else if (format == 16) {
        pair = kPairSVS;
        layout = ours ? b.layoutSVS : InputLayout::None;
    } else if (format == 24) {
        pair = kPairSV;
        layout = ours ? b.layoutSV : InputLayout::None;
    } else if (format == 36) {
        // Keeps the layoutSVN set at the top. It was made against the unlit vertex shader and
        // serves the lit one too, so both must take the same vertex inputs.
        pair = lit ? kPairSVNLit : kPairSVN;
    }
    // GR_D3D_FlushBatch does not learn of this: it empties the batch all the same, so these
    // vertices are dropped, not drawn later.
    if (layout == InputLayout::None) {
        DebugConsole->Output("Draw failed due to invalid input layout\n");
        return;
    }
    context->IASetVertexBuffers(0, buffer, static_cast<uint32_t>(stride), byteOffset);
    // Kinds without a case below are drawn as points. Fans from the batch do not get this far as
    // fans, since the flush has already turned them into triangle lists.
    Topology topology = Topology::PointList;
    switch (kind) {
    case kPrimLineList: topology = Topology::LineList; break;
    case kPrimLineStrip: topology = Topology::LineStrip; break;
    case kPrimTriangleList: topology = Topology::TriangleList; break;
    case kPrimTriangleStrip: topology = Topology::TriangleStrip; break;
    default: break;
    }
    context->IASetPrimitiveTopology(topology);
    context->IASetInputLayout(layout);
    if (program) {
        context->VSSetShader(program->vertexShader);
        context->PSSetShader(program->pixelShader);
        GR_D3D_ApplyStates(false);
        GR_D3D_BindShaderConstants(user->backEndIndex);
    } else {
        context->VSSetShader(b.pairs[pair].vertexShader);
        context->PSSetShader(BuiltinPixelShader(pair));
        GR_D3D_ApplyStates(true);
    }
    // A draw with the depth or stencil test on may write them: the bound
    // depth buffer no longer holds its clear.
    const GR_D3D_StateBlock& states = g_D3DStates.block;
    if (states.depthTest || states.stencil) {
        const GR_D3D_TextureRecord& t = g_D3DTextures;
        if (GR_Texture* depth = t.levels[t.currentLevel].depth; depth != nullptr && depth->objects != nullptr)
            depth->objects->depthCleared = false;
    }
    context->Draw(static_cast<uint32_t>(count), 0);
    // The program's buffers took the slots of the built-in ones: those are
    // bound again before the next built-in draw.
    if (program) g_D3DStates.GR_D3D_DirtyMask |= kDirtyBuiltinBuffers;
}

void GR_D3D_ReleaseVertexBuilder()
{
    GR_D3D_BatchRecord& b = g_D3DBatch;
    // Read before generation is set to -1 at the end, which would make it null. When the objects
    // belong to an earlier device it is null as well, and the code below only forgets the handles.
    Device* device = DeviceIsOurs() ? g_D3DHost.GR_D3D_Device : nullptr;
    if (device) {
        for (Buffer buffer : b.ring) device->Release(buffer);
        device->Release(b.layoutSVN);
        device->Release(b.layoutSVS);
        device->Release(b.layoutSV);
    }
    for (Buffer& buffer : b.ring) buffer = Buffer::None;
    b.layoutSVN = b.layoutSVS = b.layoutSV = InputLayout::None;
    for (GR_D3D_BuiltinShader& pair : b.pairs) {
        if (device) {
            device->Release(pair.vertexShader);
            device->Release(pair.pixelShader);
        }
        ReleaseLayoutCache(device, pair.layouts);
        pair.vertexShader = VertexShader::None;
        pair.pixelShader = PixelShader::None;
        // Goes together with the layouts, which were made against this bytecode.
        pair.bytecode.clear();
    }
    if (device) {
        device->Release(b.leanColourShader);
        device->Release(b.leanTexturedShader);
    }
    b.leanColourShader = b.leanTexturedShader = PixelShader::None;
    b.generation = -1;
}

bool GR_D3D_BuiltinShadersMade() { return DeviceIsOurs(); }

void GR_D3D_CreateBuiltinShaders()
{
    // Release comes first, because the Reset below would overwrite the handles without releasing
    // them. A pending batch is kept unless its memory was never set up.
    GR_D3D_ReleaseVertexBuilder();
    GR_D3D_BatchRecord& b = g_D3DBatch;
    if (b.memory.empty()) b.Reset();
    Device* device = g_D3DHost.GR_D3D_Device;
    if (!device) return;
    // Set before the objects are made, so a failed creation still counts as done for this device.
    // Otherwise each flush would try again and report the same failure.
    b.generation = g_D3DHost.GR_D3D_DeviceGeneration;
    b.ringIndex = 0;
    b.writePosition = 0;
    for (int32_t i = 0; i < 4; ++i) {
        BufferDesc desc;
        desc.byteWidth = kRingVertices[i] * kRingVertexBytes;
        desc.usage = Usage::Dynamic;
        desc.bindFlags = kBindVertexBuffer;
        desc.cpuAccess = kCpuWrite;
        if (!GR_D3D_CHECK(device->CreateBuffer(desc, nullptr, &b.ring[i]), "GR_D3D_Device->CreateBuffer"))
            b.ring[i] = Buffer::None;
    }
    for (int32_t pair : kCreationOrder) {
        GR_D3D_BuiltinShader& p = b.pairs[pair];
        // Vertex bytecode is kept in the pair, since input layouts are checked against its
        // signature, some of them only when a custom format is first drawn. Pixel shader bytes are
        // needed just for the one call.
        p.bytecode = ReadShaderFile(kPairFiles[pair].vertex);
        Result r = device->CreateVertexShader(p.bytecode.data(), p.bytecode.size(), &p.vertexShader);
        // This report carries no call text.
        if (Failed(r)) {
            p.vertexShader = VertexShader::None;
            GR_D3D_ReportFailure(r, "", __LINE__, __FILE__);
        }
    }
    for (int32_t pair : kCreationOrder) {
        GR_D3D_BuiltinShader& p = b.pairs[pair];
        std::vector<uint8_t> bytes = ReadShaderFile(kPairFiles[pair].pixel);
        if (!GR_D3D_CHECK(device->CreatePixelShader(bytes.data(), bytes.size(), &p.pixelShader),
                          "GR_D3D_Device->CreatePixelShader"))
            p.pixelShader = PixelShader::None;
    }
    auto element = [](const char* name, Format format, uint32_t offset) {
        InputElementDesc e;
        e.semanticName = name;
        e.format = format;
        e.alignedByteOffset = offset;
        return e;
    };
    // The offsets in these three lists have to agree with the cases in GR_D3D_GetInputLayout,
    // which describe the same formats 36, 16 and 24 to user shaders.
    const InputElementDesc svn[4] = {element("POSITION", Format::R32G32B32_FLOAT, 0),
                                     element("NORMAL", Format::R32G32B32_FLOAT, 12),
                                     element("COLOR", Format::R8G8B8A8_UNORM, 24),
                                     element("TEXCOORD", Format::R32G32_FLOAT, 28)};
    const InputElementDesc svs[2] = {element("POSITION", Format::R32G32B32_FLOAT, 0),
                                     element("COLOR", Format::R8G8B8A8_UNORM, 12)};
    const InputElementDesc sv[3] = {element("POSITION", Format::R32G32B32_FLOAT, 12),
                                    element("COLOR", Format::R8G8B8A8_UNORM, 8),
                                    element("TEXCOORD", Format::R32G32_FLOAT, 0)};
    // Has to follow the vertex shader loop, which reads the bytecode used here.
    b.layoutSVN = CreateLayout(svn, 4, b.pairs[kPairSVN].bytecode, "GR_D3D_Device->CreateInputLayout");
    b.layoutSVS = CreateLayout(svs, 2, b.pairs[kPairSVS].bytecode, "GR_D3D_Device->CreateInputLayout");
    b.layoutSV = CreateLayout(sv, 3, b.pairs[kPairSV].bytecode, "GR_D3D_Device->CreateInputLayout");
    // The lean variants last; a missing file or a device that refuses one
    // leaves the full shaders to draw.
    for (auto [file, lean] : {std::pair{kLeanPixelFiles[0], &b.leanColourShader},
                              std::pair{kLeanPixelFiles[1], &b.leanTexturedShader}}) {
        const std::vector<uint8_t> bytes = ReadShaderFile(file);
        // Empty bytes are caught first and a failure is not reported, unlike with the full shaders
        // above, because the lean ones are optional.
        if (bytes.empty() || Failed(device->CreatePixelShader(bytes.data(), bytes.size(), lean)))
            *lean = PixelShader::None;
    }
}

bool GR_D3D_CreateVertexBuffer(GPUVertexBuffer* gvb, int32_t format, int32_t count)
{
    if (!gvb) return false;
    gvb->format = format;
    gvb->stride = GR_D3D_GetVertexStride(format);
    gvb->capacity = count;
    // Any handle held before is overwritten, not released, so the wrapper must be new or its
    // buffer must belong to an earlier device.
    gvb->buffer = Buffer::None;
    gvb->generation = g_D3DHost.GR_D3D_DeviceGeneration;
    Device* device = g_D3DHost.GR_D3D_Device;
    if (!device) return false;
    BufferDesc desc;
    // Computed in 64 bits; a negative product becomes 0.
    desc.byteWidth = static_cast<uint32_t>(std::max<int64_t>(int64_t{count} * gvb->stride, 0));
    desc.usage = Usage::Default;
    desc.bindFlags = kBindVertexBuffer;
    if (!GR_D3D_CHECK(device->CreateBuffer(desc, nullptr, &gvb->buffer), "GR_D3D_Device->CreateBuffer")) {
        gvb->buffer = Buffer::None;
        return false;
    }
    return true;
}

void GR_D3D_UploadVertexBuffer(GPUVertexBuffer* gvb, const void* data, int32_t count)
{
    Context* context = g_D3DHost.GR_D3D_Context;
    if (!gvb || gvb->buffer == Buffer::None || !context || !data || count <= 0) return;
    // More vertices than the buffer has room for are cut off, both in the device buffer and in the
    // copy kept for a later device.
    const int64_t bytes = int64_t{std::min(count, gvb->capacity)} * gvb->stride;
    if (bytes <= 0) return;
    const auto* from = static_cast<const uint8_t*>(data);
    gvb->bytes.assign(from, from + bytes);
    context->UpdateSubresource(gvb->buffer, 0, static_cast<uint32_t>(bytes), data);
}

namespace {

// A buffer of an earlier device made again on this one from its bytes
// (without them it stays empty and draws nothing).
void RemakeVertexBuffer(GPUVertexBuffer* gvb)
{
    // Moved out first because the upload assigns to gvb->bytes; passing that vector's own data
    // would make it copy from itself.
    std::vector<uint8_t> bytes = std::move(gvb->bytes);
    // On failure the bytes go back, so a later device can try again. The generation has already
    // been updated by then, so this device is not asked on every draw.
    if (!GR_D3D_CreateVertexBuffer(gvb, gvb->format, gvb->capacity) || bytes.empty() || gvb->stride <= 0) {
        gvb->bytes = std::move(bytes);
        return;
    }
    GR_D3D_UploadVertexBuffer(gvb, bytes.data(), static_cast<int32_t>(bytes.size() / size_t(gvb->stride)));
}

} // namespace

void GR_D3D_DrawVertexBuffer(int32_t kind, int32_t count, int32_t format, GR_Texture* texture, GPUVertexBuffer* gvb)
{
    if (!gvb) return;
    // Batched vertices were requested earlier and must appear first, and the flush also pushes the
    // render states this draw should use.
    GR_D3D_FlushBatch();
    if (g_D3DHost.GR_D3D_Device && gvb->generation != g_D3DHost.GR_D3D_DeviceGeneration) RemakeVertexBuffer(gvb);
    if (gvb->buffer == Buffer::None) return;
    BindBaseTexture(texture);
    GR_D3D_Draw(kind, count, 0, format, gvb->buffer);
    ++g_D3DDisplay.drawCount;
}

void GPUVertexBuffer_Delete(GPUVertexBuffer* gvb)
{
    if (!gvb) return;
    // A buffer of an earlier device went with it: its handle may name
    // another object of this one.
    Device* device = g_D3DHost.GR_D3D_Device;
    if (device && gvb->generation == g_D3DHost.GR_D3D_DeviceGeneration) device->Release(gvb->buffer);
    delete gvb;
}

void GR_D3D_DrawModelBuffers(GR_ModelCache* model, float x, float y, float z)
{
    if (!model) return;
    // A copy, because the world matrix is replaced for the draws and has to be put back exactly
    // afterwards.
    float old[16];
    std::memcpy(old, g_D3DDisplay.matrices[kMatrixWorld], sizeof old);
    // The offset sits in elements 12 to 14, the translation row of a matrix used with row vectors.
    float translate[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, x, y, z, 1};
    float world[16];
    Matrix_Multiply(world, translate, old);
    GR_D3D_SetMatrix(kMatrixWorld, world);
    Graphics_CullRectStale();
    const bool repeat = g_RenderStates.Graphics_TextureRepeat[0];
    Graphics_SetTextureRepeat(true);
    constexpr int32_t kinds[3] = {kPrimTriangleList, kPrimLineList, kPrimPointList};
    for (int32_t list = 0; list < 3; ++list) {
        if (model->counts[list] <= 0 || model->vertices[list].empty()) continue;
        // Made on first draw and then reused as it is. Vertices changed later do not reach the
        // device until GR_D3D_FreeModelBuffers has cleared the pointer.
        if (!model->buffers[list]) {
            auto* gvb = new GPUVertexBuffer;
            if (GR_D3D_CreateVertexBuffer(gvb, 36, model->counts[list])) {
                // Reads counts[list] * 36 bytes, so the vertex vector has to hold at least that
                // many: 100 vertices take 3600 bytes.
                GR_D3D_UploadVertexBuffer(gvb, model->vertices[list].data(), model->counts[list]);
                model->buffers[list] = gvb;
            } else {
                // The pointer in the model stays null, so this list is skipped now and tried again
                // at the next draw.
                GPUVertexBuffer_Delete(gvb);
            }
        }
        if (model->buffers[list])
            GR_D3D_DrawVertexBuffer(kinds[list], model->counts[list], 36, model->texture, model->buffers[list]);
    }
    Graphics_SetTextureRepeat(repeat);
    GR_D3D_SetMatrix(kMatrixWorld, old);
    Graphics_CullRectStale();
}

void GR_D3D_FreeModelBuffers(GR_ModelCache* model)
{
    if (!model) return;
    for (GPUVertexBuffer*& gvb : model->buffers) {
        GPUVertexBuffer_Delete(gvb);
        // Cleared through the reference so that the next GR_D3D_DrawModelBuffers builds the buffer
        // again and a second call here deletes nothing twice.
        gvb = nullptr;
    }
}
