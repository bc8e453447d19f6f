#pragma once
// interim: replaced by the script object runtime's throw and catch, which sets
// this state when a script exception is thrown; until then nothing throws.

#include <cstdint>

#include "runner/foundation/rvalue.h"

struct VMExec;

struct ScriptExceptionState {
    bool pending = false;
    VMExec* target = nullptr;
    uint8_t* savedStackTop = nullptr;
    RValue thrown{};
};

extern ScriptExceptionState g_ScriptException;
