// interim: replaced by the vertex batch and its device vertex buffers (the
// whole file goes with them).

#include "runner/graphics/d3d/vertex_buffer_interim.h"

#include <cstring>

#include "runner/graphics/d3d/d3d_batch.h"
#include "runner/graphics/vertex_format.h"

// Keeps vertex data in ordinary memory instead of sending it to a device. Batch vertices get a
// zeroed block in allocations, handed out as a writable pointer; device buffers are reached
// through handles into deviceBytes, and draws are logged in deviceDraws. All of it shares this one
// global, so Reset invalidates earlier vertex pointers and buffer handles.
VertexBatchInterim g_VertexBatchInterim;

void VertexBatchInterim::Reset()
{
    allocations.clear();
    deviceDraws.clear();
    deviceBytes.clear();
    liveDeviceBuffers = 0;
    failCreate = false;
}

namespace {

std::vector<uint8_t>* DeviceBytes(const GPUVertexBuffer* gvb)
{
    // Handle 0 means no buffer; handle 1 is deviceBytes[0]. The pointer returned holds only until
    // the next creation, which may move the elements.
    const auto handle = static_cast<size_t>(gvb->buffer);
    auto& all = g_VertexBatchInterim.deviceBytes;
    return handle == 0 || handle > all.size() ? nullptr : &all[handle - 1];
}

int32_t Stride(int32_t format)
{
    // Without the custom bit the format is itself the vertex size in bytes.
    if ((format & kVertexFormatCustomBit) == 0) return format;
    const VertexFormat* f = VertexFormat_Find(format);
    return f != nullptr ? f->byteSize : 1;
}

} // namespace

void* GR_D3D_AllocVertices(int32_t kind, GR_Texture* texture, int32_t format, int32_t count)
{
    auto& a = g_VertexBatchInterim.allocations.emplace_back();
    a.kind = kind;
    a.texture = texture;
    a.format = format;
    a.count = count;
    a.bytes.assign(static_cast<size_t>(Stride(format)) * static_cast<size_t>(count), 0);
    // Stays valid as allocations grows, since moving a vector keeps its heap block.
    return a.bytes.data();
}

bool GR_D3D_CreateVertexBuffer(GPUVertexBuffer* gvb, int32_t format, int32_t count)
{
    gvb->format = format;
    gvb->stride = Stride(format);
    gvb->capacity = count;
    // On failure the format, stride and capacity are already set, but the handle is untouched.
    if (g_VertexBatchInterim.failCreate || count <= 0) return false;
    auto& all = g_VertexBatchInterim.deviceBytes;
    all.emplace_back(static_cast<size_t>(gvb->stride) * static_cast<size_t>(count), 0);
    gvb->buffer = static_cast<d3d11::Buffer>(all.size());
    ++g_VertexBatchInterim.liveDeviceBuffers;
    return true;
}

void GR_D3D_UploadVertexBuffer(GPUVertexBuffer* gvb, const void* data, int32_t count)
{
    std::vector<uint8_t>* device = DeviceBytes(gvb);
    if (device == nullptr) return;
    // Vertices beyond the capacity are dropped: 10 into a buffer of 6 copies 6.
    const int32_t n = count < gvb->capacity ? count : gvb->capacity;
    std::memcpy(device->data(), data, static_cast<size_t>(gvb->stride) * static_cast<size_t>(n));
}

void GR_D3D_DrawVertexBuffer(int32_t kind, int32_t count, int32_t format, GR_Texture* texture, GPUVertexBuffer* gvb)
{
    if (gvb == nullptr) return;
    std::vector<uint8_t>* device = DeviceBytes(gvb);
    // Copies the whole buffer, whatever count says, so later uploads or deletion leave the logged
    // draw unchanged.
    g_VertexBatchInterim.deviceDraws.push_back(
        {kind, count, format, texture, device != nullptr ? *device : std::vector<uint8_t>()});
}

void GPUVertexBuffer_Delete(GPUVertexBuffer* gvb)
{
    if (gvb == nullptr) return;
    std::vector<uint8_t>* device = DeviceBytes(gvb);
    if (device != nullptr && !device->empty()) {
        // Emptied rather than erased, so other handles keep their index.
        device->clear();
        --g_VertexBatchInterim.liveDeviceBuffers;
    }
    delete gvb;
}
