// Feeds arbitrary bytes to the vector sprite reader as the shape data of a
// ".zvs" file (the save area's files are outside data a player can change),
// then draws every frame, each shape alone and as a mask, and tests a point
// against each shape, as the drawing and collision builtins would.
//
// Input: a flag byte (bit 0: the data comes from the game file, whose entry
// keeps its box; bit 1: the fringe is drawn), then the shape data.

#include <cstddef>
#include <cstdint>

#include "runner/foundation/memory_manager.h"
#include "runner/assets/sprite.h"
#include "runner/assets/sprite_vector.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1 || size > (1u << 24)) return 0;
    CSprite sprite;
    sprite.m_VectorData = (data[0] & 1) != 0;
    g_VectorSprites.VectorAA_Enabled = (data[0] & 2) != 0;
    if (sprite.LoadVectorData(data + 1, size - 1, 3, 4)) {
        sprite.m_Kind = SPRITE_KIND_VECTOR;
        const int32_t frames = sprite.m_NumFrames < 8 ? sprite.m_NumFrames : 8;
        for (int32_t f = -1; f < frames; ++f) {
            sprite.DrawVector(f, 3, 4, 10, 10, 1.5f, -1, 30, 0xFFFFFF, 0.5f);
            int32_t* box = sprite.GetFrameBounds(f);
            MemoryManager::Free(box);
        }
        sprite.DrawVectorTiled(0, 0, 0, 1, 1, true, true, 0, 0, 64, 64, 0xFFFFFF, 1);
        const auto* const* shapes = reinterpret_cast<VectorShape* const*>(sprite.m_ppVectorShapes);
        const int32_t count = sprite.m_NumVectorShapes < 16 ? sprite.m_NumVectorShapes : 16;
        sprite.DrawShape(-1, 0, 0, 0, 0, 1, 1, 0, 0xFFFFFF, 0, 1);
        for (int32_t i = 0; i < count; ++i) {
            if (shapes[i] == nullptr) continue;
            const int32_t id = shapes[i]->id;
            sprite.DrawShape(id, i, i % 3 == 0 ? i + 2 : 0, 5, 5, 1, 1, 45, 0xFFFFFF, 0x102030, 1);
            volatile bool hit = sprite.CollisionShape(id, 0, 0, 10, 1, 1, 2, 2);
            (void)hit;
        }
        sprite.DrawShape(-2, 0, 0, 0, 0, 1, 1, 0, 0xFFFFFF, 0, 1);
    }
    sprite.Clear();
    g_VectorSprites.Reset();
    return 0;
}
