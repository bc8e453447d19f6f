// Feeds arbitrary bytes to the 3D model reader (model files and buffers are
// outside data), then checks what it kept: never more commands than lines,
// and the commands come back the same through the buffer form of the text.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "runner/data/buffer.h"
#include "runner/graphics/model.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool locked = (Buffer_CreateLock(), true);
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
    return 0;
}
