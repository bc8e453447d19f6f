#pragma once
// The vertex batch: every primitive the runner draws is written into one
// pending batch, which goes to the device (through a ring of four dynamic
// vertex buffers, in one draw) only when something forces it. Also the four
// built-in shader pairs, the device vertex buffers of frozen vertex buffers
// and 3D-model caches, and the device input elements of vertex formats.

#include <cstdint>
#include <vector>

#include "platform/d3d11/d3d11.h"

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

// A device vertex buffer of default usage (no processor access), made for a
// frozen vertex buffer or one list of a 3D-model cache.
struct GPUVertexBuffer {
    d3d11::Buffer buffer = d3d11::Buffer::None;
    int32_t format = 0;
    int32_t stride = 0;
    int32_t capacity = 0;  // vertices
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
// Draws the pending batch, then pushes the runner's pending render states.
void GR_D3D_FlushBatch();
void GR_D3D_Draw(int32_t kind, int32_t count, uint32_t byteOffset, int32_t format, d3d11::Buffer buffer);
int32_t GR_D3D_GetVertexStride(int32_t format);
// The ring, the four shader pairs and the three fixed layouts.
void GR_D3D_CreateBuiltinShaders();
void GR_D3D_ReleaseVertexBuilder();

// True when the device buffer was made; else the caller deletes the wrapper
// and keeps its data in memory.
bool GR_D3D_CreateVertexBuffer(GPUVertexBuffer* gvb, int32_t format, int32_t count);
void GR_D3D_UploadVertexBuffer(GPUVertexBuffer* gvb, const void* data, int32_t count);
void GR_D3D_DrawVertexBuffer(int32_t kind, int32_t count, int32_t format, GR_Texture* texture,
                             GPUVertexBuffer* gvb);
// Releases the device buffer and frees the wrapper; null does nothing.
void GPUVertexBuffer_Delete(GPUVertexBuffer* gvb);

void GR_D3D_DrawModelBuffers(GR_ModelCache* model, float x, float y, float z);
void GR_D3D_FreeModelBuffers(GR_ModelCache* model);
