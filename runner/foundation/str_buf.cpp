/*
 * Appends C strings to a caller-owned buffer, moving its start, cursor and capacity together
 * whenever the block is reallocated.
 */
#include "runner/foundation/str_buf.h"

#include <cstdint>
#include <cstring>

#include "runner/foundation/memory_manager.h"

int StrBuf_Append(char** cursor, char** start, int* capacity, const char* text)
{
    if (text == nullptr) return 0;
    size_t length = std::strlen(text);
    int64_t used = *start != nullptr ? *cursor - *start : 0;
    int64_t needed = used + static_cast<int64_t>(length) + 1;
    // A capacity too small for the text is below this cap, so doubling it still fits an int.
    if (needed > INT32_MAX / 2) return 0;

    if (*start == nullptr || *capacity < needed) {
        int64_t grown = needed + 1;
        // Capacity 100 with 101 needed grows to 200, not 102.
        if (2 * static_cast<int64_t>(*capacity) > grown) grown = 2 * static_cast<int64_t>(*capacity);
        auto* block = static_cast<char*>(MemoryManager::ReAlloc(*start, static_cast<uint64_t>(grown)));
        if (block == nullptr) return 0;
        *start = block;
        *cursor = block + used;
        *capacity = static_cast<int>(grown);
    }
    std::memcpy(*cursor, text, length + 1);
    *cursor += length;
    return static_cast<int>(length);
}
