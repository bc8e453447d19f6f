#pragma once
// interim: replaced by start-up's compiled-code descriptor; only the chain
// of call records that error reports walk and the descriptor's pointer.

#include <cstdint>

struct CompiledCodeInfo;

// The descriptor that binding the game module fills through InitLLVM; null
// until then.
extern CompiledCodeInfo* g_pCompiledCodeInfo;

// One call of compiled game code; line is negative when the record has none.
struct CallStackRecord {
    CallStackRecord* next;
    const char* name;
    int32_t line;
};

// The address of the variable that holds the chain's head (given by the
// compiled-code module), or null when no compiled code runs.
extern CallStackRecord** CallStackHead;
