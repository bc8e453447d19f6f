// The shipped game-code module: an empty stub that describes no compiled
// game, so that the runner plays the game's bytecode.

#include "game/compiled_code_info.h"

#define GAME_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

// The module's two internal counts; both 0 in the stub.
int32_t g_functionCount = 0;
int32_t g_variableCount = 0;

// Empty tables: the variable and function tables start with their
// terminating null, the code table is never indexed, the call stack is empty.
void* g_variableTable[1] = {nullptr};
void* g_functionTable[1] = {nullptr};
void* g_codeTable[2] = {nullptr, nullptr};
void* g_callStackHead = nullptr;

} // namespace

GAME_EXPORT int32_t InitLLVM(CompiledCodeInfo* d)
{
    const int32_t count = g_functionCount + g_variableCount;
    d->compiledGame = nullptr;
    d->fixedNumber = 2072;
    d->entryCount = static_cast<uint32_t>(count);
    d->entryCountCopy = static_cast<uint32_t>(count);
    d->codeEntryCount = 0;
    d->variableTable = g_variableTable;
    d->functionTable = g_functionTable;
    d->codeTable = g_codeTable;
    d->callStackHead = &g_callStackHead;
    return count;
}

GAME_EXPORT void SetLLVMVar(int32_t, void*)
{
    // The stub keeps nothing of the runner's.
}
