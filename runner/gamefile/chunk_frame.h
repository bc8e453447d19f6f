#pragma once
// The frame of a chunk file (the game file and the debug-information file):
// a FORM header, then chunks of a four-byte tag, a length word and the body.
// Shared by the loader's passes and the debug-information reader.

#include <cstdint>
#include <cstring>

#include "runner/gamefile/game_data.h"

namespace chunk_frame {

inline uint32_t ReadU32(const uint8_t* p)
{
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

// The tag as text for messages.
struct TagText {
    char text[5];
    explicit TagText(const uint8_t* p)
    {
        std::memcpy(text, p, 4);
        text[4] = 0;
    }
};

// Checks the frame: the stored length matches the size and every chunk lies
// inside the image. Calls visit(tag, body) for each chunk when asked.
template <typename Visit>
bool WalkChunks(uint8_t* image, uint64_t size, Visit visit)
{
    if (image == nullptr || size < 8 || size > 0xFFFFFFFFull) return false;
    if (static_cast<uint64_t>(ReadU32(image + 4)) + 8 != size) return false;
    uint64_t offset = 8;
    while (offset < size) {
        if (size - offset < 8) return false;
        const uint32_t length = ReadU32(image + offset + 4);
        if (length > size - offset - 8) return false;
        ChunkBody body;
        body.data = image + offset + 8;
        body.length = length;
        body.fileOffset = static_cast<uint32_t>(offset + 8);
        if (!visit(image + offset, body)) return false;
        offset += 8 + static_cast<uint64_t>(length);
    }
    return true;
}

inline bool TagIs(const uint8_t* tag, const char* name) { return std::memcmp(tag, name, 4) == 0; }

} // namespace chunk_frame
