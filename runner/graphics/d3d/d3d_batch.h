#pragma once
// The vertex batch: every primitive the runner draws is written into one
// pending batch, which goes to the device (through a ring of four dynamic
// vertex buffers, in one draw) only when something forces it. Also the four
// built-in shader pairs, the device vertex buffers of frozen vertex buffers
// and 3D-model caches, and the device input elements of vertex formats.

#include <cstdint>
#include <vector>

#include "platform/d3d11/d3d11.h"
#include "runner/graphics/d3d/d3d_display.h"
#include "runner/graphics/render_states.h"

struct GR_Texture;

// Primitive kinds.
constexpr int32_t kPrimPointList = 1;
constexpr int32_t kPrimLineList = 2;
constexpr int32_t kPrimLineStrip = 3;
constexpr int32_t kPrimTriangleList = 4;
constexpr int32_t kPrimTriangleStrip = 5;
constexpr int32_t kPrimTriangleFan = 6;

constexpr int32_t kBatchMaxVertices = 16384;
constexpr int32_t kBatchBytes = 589824;

// Any format number with this bit names a script-defined vertex format.
constexpr int32_t kCustomFormatBit = 0x1000000;

// The built-in shader pairs.
constexpr int32_t kPairSVS = 0;
constexpr int32_t kPairSV = 1;
constexpr int32_t kPairSVN = 2;
constexpr int32_t kPairSVNLit = 3;

// A shader input a layout has to feed: vertex usage and semantic index.
struct GR_D3D_ShaderInput {
    int32_t usage;
    int32_t semanticIndex;
};

// Input layouts made for vertex formats, and the entry found last. A format
// whose layout could not be made keeps an entry without one, so that the
// failure is neither retried nor reported again.
struct GR_D3D_LayoutCache {
    struct Entry {
        int32_t format;
        d3d11::InputLayout layout;
    };
    std::vector<Entry> entries;
    int32_t last = -1;
};

struct GR_D3D_BuiltinShader {
    d3d11::VertexShader vertexShader = d3d11::VertexShader::None;
    d3d11::PixelShader pixelShader = d3d11::PixelShader::None;
    // Kept for the input layouts made against it.
    std::vector<uint8_t> bytecode;
    GR_D3D_LayoutCache layouts;
};

struct GR_D3D_BatchRecord {
    // The pending batch; kind -1 when empty.
    int32_t kind = -1;
    GR_Texture* texture = nullptr;
    int32_t format = 0;
    int32_t stride = 0;
    int32_t count = 0;
    // Set after every flush and for strips and fans: the next allocation
    // starts a new batch.
    bool noAppend = true;
    std::vector<uint8_t> memory;  // kBatchBytes

    // The ring of dynamic vertex buffers, the current one and the write
    // position in it (bytes).
    d3d11::Buffer ring[4] = {};
    int32_t ringIndex = 0;
    uint32_t writePosition = 0;

    GR_D3D_BuiltinShader pairs[4];
    // Pixel shaders without the alpha test and fog, which draws that have
    // neither take (they give the same pixels without reading that state):
    // the colour-only pair's and the one the textured pairs share. None
    // when their files are missing; the full shaders draw then.
    d3d11::PixelShader leanColourShader = d3d11::PixelShader::None;
    d3d11::PixelShader leanTexturedShader = d3d11::PixelShader::None;
    // False makes every draw take the full shaders (tests and benchmarks
    // compare the two).
    bool leanShaders = true;
    d3d11::InputLayout layoutSVN = d3d11::InputLayout::None;
    d3d11::InputLayout layoutSVS = d3d11::InputLayout::None;
    d3d11::InputLayout layoutSV = d3d11::InputLayout::None;
    // The device generation the objects above belong to; -1 none.
    int32_t generation = -1;

    // Forgets every device object (they belong to a device that is gone, or
    // were released) and empties the batch.
    void Reset();
};
extern GR_D3D_BatchRecord g_D3DBatch;

// A device vertex buffer of default usage (no processor access), made for a
// frozen vertex buffer or one list of a 3D-model cache.
struct GPUVertexBuffer {
    d3d11::Buffer buffer = d3d11::Buffer::None;
    int32_t format = 0;
    int32_t stride = 0;
    int32_t capacity = 0;  // vertices
    // The device generation the buffer was made on: one of an earlier
    // device went with it (it is never released through another) and is
    // made again, from the bytes kept, before it draws.
    int32_t generation = -1;
    std::vector<uint8_t> bytes;
};

// The part of a 3D model's cache that the batch draws: per list (triangle
// list, line list, point list) its vertices in format 36 and the device
// buffer made for them on first draw.
struct GR_ModelCache {
    GR_Texture* texture = nullptr;
    std::vector<uint8_t> vertices[3];
    int32_t counts[3] = {};
    GPUVertexBuffer* buffers[3] = {};
};

// Room for count vertices of the format; the pointer stays valid until the
// next call into the back end.
void* GR_D3D_AllocVertices(int32_t kind, GR_Texture* texture, int32_t format, int32_t count);
// The pending batch takes the vertices when they continue it (same texture,
// kind and format, no render state changed, room left); otherwise null.
// Inline, for the draws that add a quad at a time.
inline void* GR_D3D_AppendVertices(int32_t kind, GR_Texture* texture, int32_t format, int32_t count)
{
    GR_D3D_BatchRecord& b = g_D3DBatch;
    if (texture != b.texture || kind != b.kind || format != b.format || g_RenderStates.anyDirty != 0 || b.noAppend ||
        b.count + count > kBatchMaxVertices || int64_t{b.count + count} * b.stride > kBatchBytes || b.memory.empty())
        return nullptr;
    ++g_D3DDisplay.vertexAllocations;
    uint8_t* at = b.memory.data() + size_t(b.stride) * size_t(b.count);
    b.count += count;
    return at;
}
// The vertices appended, or room made as GR_D3D_AllocVertices makes it.
inline void* GR_D3D_AddVertices(int32_t kind, GR_Texture* texture, int32_t format, int32_t count)
{
    if (void* at = GR_D3D_AppendVertices(kind, texture, format, count)) return at;
    return GR_D3D_AllocVertices(kind, texture, format, count);
}
// Hands back the last count vertices of the pending batch, requested but
// left unfilled (at most as many as it holds); they are not drawn.
void GR_D3D_ReturnVertices(int32_t count);
// Draws the pending batch, then pushes the runner's pending render states.
void GR_D3D_FlushBatch();
void GR_D3D_Draw(int32_t kind, int32_t count, uint32_t byteOffset, int32_t format, d3d11::Buffer buffer);
int32_t GR_D3D_GetVertexStride(int32_t format);
// The ring, the four shader pairs and the three fixed layouts.
void GR_D3D_CreateBuiltinShaders();
// Whether the ring, pairs and layouts were made on the current device.
bool GR_D3D_BuiltinShadersMade();
void GR_D3D_ReleaseVertexBuilder();

// True when the device buffer was made; else the caller deletes the wrapper
// and keeps its data in memory.
bool GR_D3D_CreateVertexBuffer(GPUVertexBuffer* gvb, int32_t format, int32_t count);
// Fills the buffer and keeps a copy of what went in, for a new device.
void GR_D3D_UploadVertexBuffer(GPUVertexBuffer* gvb, const void* data, int32_t count);
void GR_D3D_DrawVertexBuffer(int32_t kind, int32_t count, int32_t format, GR_Texture* texture,
                             GPUVertexBuffer* gvb);
// Releases the device buffer and frees the wrapper; null does nothing.
void GPUVertexBuffer_Delete(GPUVertexBuffer* gvb);

// The semantic name of a vertex usage ("POSITION", "COLOR", ...).
const char* GR_D3D_SemanticName(int32_t usage);
// The layout of a format for a shader's inputs, from the cache or made and
// cached.
d3d11::InputLayout GR_D3D_GetInputLayout(int32_t format, GR_D3D_LayoutCache* cache,
                                         const GR_D3D_ShaderInput* inputs, int32_t inputCount,
                                         const std::vector<uint8_t>* bytecode);

void GR_D3D_DrawModelBuffers(GR_ModelCache* model, float x, float y, float z);
void GR_D3D_FreeModelBuffers(GR_ModelCache* model);
