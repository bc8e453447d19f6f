#include "runner/foundation/text_from_value.h"

#include <cstring>

#include "runner/foundation/memory_manager.h"
#include "runner/foundation/rvalue.h"

char* Text_FromValue(const RValue* value)
{
    int capacity = 1024;
    char* start = static_cast<char*>(MemoryManager::AllocCleared(static_cast<uint64_t>(capacity), true));
    if (start == nullptr) return nullptr;
    char* cursor = start;
    STRING_RValue(&cursor, &start, &capacity, value);
    // Most texts are short: the block is cut down to what the text uses.
    const size_t used = std::strlen(start) + 1;
    if (used < static_cast<size_t>(capacity)) {
        if (char* smaller = static_cast<char*>(MemoryManager::ReAlloc(start, used))) start = smaller;
    }
    return start;
}
