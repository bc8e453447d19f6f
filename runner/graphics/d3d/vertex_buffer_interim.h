#pragma once
// interim: replaced by the vertex batch and its device vertex buffers; until
// they exist, what reaches the batch and the device buffers is kept in
// memory, where tests read it.

#include <cstdint>
#include <vector>

struct GR_Texture;

struct VertexBatchInterim {
    struct Allocation {
        int32_t kind;
        GR_Texture* texture;
        int32_t format;
        int32_t count;
        std::vector<uint8_t> bytes;
    };
    struct DeviceDraw {
        int32_t kind;
        int32_t count;
        int32_t format;
        GR_Texture* texture;
        std::vector<uint8_t> bytes;
    };
    std::vector<Allocation> allocations;
    std::vector<DeviceDraw> deviceDraws;
    // Device buffers by handle - 1; a released one is emptied.
    std::vector<std::vector<uint8_t>> deviceBytes;
    int32_t liveDeviceBuffers = 0;
    // Makes the next device-buffer creations fail.
    bool failCreate = false;

    void Reset();
};
extern VertexBatchInterim g_VertexBatchInterim;
