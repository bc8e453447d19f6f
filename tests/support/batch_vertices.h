#pragma once
// The vertices waiting in the pending vertex batch, as textured quads write
// them (the 24-byte format), for tests of what drawing puts into the batch.

#include <cstdint>
#include <cstring>
#include <vector>

#include "runner/graphics/d3d/d3d_batch.h"

struct BatchVertex {
    float u, v;
    uint32_t colour;
    float x, y, z;
};
static_assert(sizeof(BatchVertex) == 24);

// Empties the pending batch without drawing it.
inline void ClearPendingBatch()
{
    g_D3DBatch.kind = -1;
    g_D3DBatch.texture = nullptr;
    g_D3DBatch.count = 0;
    g_D3DBatch.noAppend = true;
}

inline std::vector<BatchVertex> PendingVertices()
{
    std::vector<BatchVertex> out;
    if (g_D3DBatch.kind == -1 || g_D3DBatch.stride != 24 || g_D3DBatch.count <= 0) return out;
    out.resize(static_cast<size_t>(g_D3DBatch.count));
    std::memcpy(out.data(), g_D3DBatch.memory.data(), out.size() * sizeof(BatchVertex));
    return out;
}
