/*
 * A vector that never shrinks backs the stack and g_contextDepth alone marks its top, so popped
 * slots stay allocated and later pushes overwrite them.
 */
#include "runner/interpreter/context_stack.h"

#include <cstddef>
#include <vector>

// interim: replaced by the interpreter's own context stack.

namespace {
std::vector<ZVObjectBase*> g_contextStack;
size_t g_contextDepth = 0;
} // namespace

void ContextStack_Push(ZVObjectBase* object)
{
    if (g_contextDepth == g_contextStack.size())
        g_contextStack.push_back(object);
    else
        g_contextStack[g_contextDepth] = object;
    ++g_contextDepth;
}

void ContextStack_Pop()
{
    if (g_contextDepth > 0) --g_contextDepth;
}

extern "C" ZVObjectBase* GetContextStackTop()
{
    // An empty stack yields null.
    return g_contextDepth > 0 ? g_contextStack[g_contextDepth - 1] : nullptr;
}
