#pragma once
// The compiled-code module: the program links the game-code module and
// hands its two exports to the runner, which asks it for the compiled-code
// descriptor when a game loads. The shipped module describes no compiled
// game, so every code object runs on the interpreter.

#include <cstdint>

#include "game/compiled_code_info.h"

// The program installs the module's exports before the first game starts;
// without them (tests, hosts without a module) no compiled code is bound.
void CompiledCode_SetModule(InitLLVM_t init, SetLLVMVar_t setVar);

// Allocates a zero-filled descriptor and has the module fill it; takes the
// call-stack chain. Called once per game load.
void CompiledCode_Bind();
// Releases the descriptor at game end.
void CompiledCode_Release();
// Hands the module one of the runner's values (0: the global object, 1: the
// math epsilon).
void CompiledCode_SetVar(int32_t which, void* value);

// One call of compiled game code; line is negative when the record has none.
struct CallStackRecord {
    CallStackRecord* next;
    const char* name;
    int32_t line;
};

// The module's exports as the program installed them (kept across games).
struct CompiledCodeModule {
    InitLLVM_t init = nullptr;
    SetLLVMVar_t setVar = nullptr;
    void Reset() { *this = CompiledCodeModule{}; }
};
extern CompiledCodeModule g_CompiledCodeModule;

// What the module gave for the running game.
struct CompiledCodeState {
    // The descriptor of the running game; null when none was bound.
    CompiledCodeInfo* info = nullptr;
    // The address of the variable that holds the chain's head (given by the
    // compiled-code module), or null when no compiled code runs.
    CallStackRecord** callStackHead = nullptr;
    // Frees the descriptor (CompiledCode_Release).
    void Reset();
};
extern CompiledCodeState g_CompiledCode;

inline constexpr CompiledCodeInfo*& g_pCompiledCodeInfo = g_CompiledCode.info;
inline constexpr CallStackRecord**& CallStackHead = g_CompiledCode.callStackHead;
