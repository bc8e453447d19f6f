#pragma once
// The compiled-code descriptor: the record through which the game-code module
// tells the runner what compiled code it holds. The runner allocates it
// zero-filled and passes it to InitLLVM.

#include <cstdint>

// An entry of the variable and function tables: a name the compiled code
// uses, and the id the runner writes for it when the game loads.
struct CompiledCodeReference {
    const char* name;
    int32_t id;
};

struct CompiledCodeInfo {
    void* compiledGame;          // non-null when the module holds the game's code
    uint32_t fixedNumber;        // always 2072
    uint32_t entryCount;         // the module's count
    uint32_t entryCountCopy;     // the same count again
    uint32_t codeEntryCount;     // compiled code entries
    void** variableTable;        // null-terminated {name, id} entries
    void** functionTable;        // null-terminated {name, id} entries
    void* codeTable;             // 16-byte entries, first field the compiled function
    void** callStackHead;        // address of the head of the call-stack list
};
static_assert(sizeof(CompiledCodeInfo) == 56, "the descriptor layout is shared with compiled modules");

extern "C" {
using InitLLVM_t = int32_t (*)(CompiledCodeInfo* descriptor);
using SetLLVMVar_t = void (*)(int32_t which, void* value);
}
