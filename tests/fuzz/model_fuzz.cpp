// Feeds arbitrary bytes to the 3D model reader (model files and buffers are
// outside data), then checks what it kept: never more commands than lines,
// and the commands come back the same through the buffer form of the text.
// A model that reads is drawn twice, with no texture and with a texture id
// that names nothing, in two colours, so that its commands are replayed into
// caches that stay within the model's vertex bound.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "runner/data/buffer.h"
#include "runner/foundation/error.h"
#include "runner/graphics/model.h"
#include "runner/graphics/primitives.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // A texture id that names nothing is a fatal report: it only raises the
    // error flag here, so that the input goes on.
    static const bool locked = (Buffer_CreateLock(), QuietErrorFlag = true, true);
    (void)locked;
    C3DModel model;
    const bool ok = model.LoadFromMemory(data, static_cast<int64_t>(size));
    size_t lines = 0;
    for (size_t i = 0; i < size; ++i) lines += data[i] == '\n' || data[i] == '\r' || data[i] == 0;
    if (model.commands.size() > lines || (!ok && !model.commands.empty())) {
        std::fprintf(stderr, "model reader: %zu commands from %zu lines\n", model.commands.size(), lines);
        std::abort();
    }
    if (!ok) return 0;
    const int32_t index = Buffer_Create(64, eBuffer_Grow, 1);
    IBuffer* buffer = Buffer_Get(index);
    if (buffer == nullptr) std::abort();
    C3DModel again;
    if (!model.SaveToBuffer(buffer) || !again.LoadFromBuffer(buffer) ||
        again.commands.size() != model.commands.size()) {
        std::fprintf(stderr, "model reader: the buffer form does not read back\n");
        std::abort();
    }
    for (size_t n = 0; n < model.commands.size(); ++n) {
        if (again.commands[n].kind != model.commands[n].kind) std::abort();
    }
    Buffer_Free(index);
    for (const double texture : {-1.0, 77.0}) {
        for (const uint32_t colour : {0xFF0000FFu, 0xFFFF0000u}) {
            g_GraphicsDraw.Graphics_DrawColour = colour;
            model.Draw(1, 2, 3, texture);
        }
    }
    int64_t cached = 0;
    for (const auto& cache : model.caches)
        cached += int64_t{cache->lists.counts[0]} + cache->lists.counts[1] + cache->lists.counts[2];
    if (cached > kModelVertexLimit) {
        std::fprintf(stderr, "model reader: %lld vertices cached\n", static_cast<long long>(cached));
        std::abort();
    }
    return 0;
}
