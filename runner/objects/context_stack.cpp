/*
 * Keeps a stack of object pointers in one heap block that doubles when full, with the newest entry
 * readable as the top. Push and pop do nothing while script objects are off, so the block is first
 * allocated by the first push made with them on. The stack holds bare pointers: popping lowers the
 * count and leaves the object alone.
 */
#include "runner/objects/context_stack.h"

#include <cstdint>

#include "runner/foundation/memory_manager.h"
#include "runner/gamefile/code_entries.h"

ContextStackState g_ContextStack;

void ContextStackState::Reset()
{
    // Freed first, because the assignment below overwrites the only pointer to the block.
    MemoryManager::Free(stack);
    *this = ContextStackState{};
}

namespace {

constexpr ZVObjectBase**& g_contextStack = g_ContextStack.stack;
constexpr int32_t& g_contextCount = g_ContextStack.count;
constexpr int32_t& g_contextCapacity = g_ContextStack.capacity;

} // namespace

// The stack serves the script object system only: without it the pushes and
// pops that guard every store cost nothing.
void ContextStack_Push(ZVObjectBase* object)
{
    if (!g_ScriptObjectsEnabled) return;
    if (g_contextCount == g_contextCapacity) {
        // Capacity goes 0, 1, 2, 4, 8: the third push finds 2 of 2 used and makes room for 4.
        const int32_t capacity = g_contextCapacity == 0 ? 1 : g_contextCapacity * 2;
        g_contextStack = static_cast<ZVObjectBase**>(
            MemoryManager::ReAlloc(g_contextStack, sizeof(ZVObjectBase*) * static_cast<uint64_t>(capacity)));
        g_contextCapacity = capacity;
    }
    g_contextStack[g_contextCount++] = object;
}

void ContextStack_Pop()
{
    if (g_ScriptObjectsEnabled && g_contextCount > 0) --g_contextCount;
}

extern "C" ZVObjectBase* GetContextStackTop()
{
    return g_contextCount > 0 ? g_contextStack[g_contextCount - 1] : nullptr;
}
