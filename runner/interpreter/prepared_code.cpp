// What of preparation the loop holds itself: the general handlers by handler
// index, the instructions' names, the list of prepared buffers (a buffer
// leaves it as it is destroyed) and the ways into preparation, which lies
// above the loop and answers through PreparationHooks.

#include <cstring>

#include "runner/interpreter/code.h"
#include "runner/interpreter/instructions.h"
#include "runner/interpreter/preparation_hooks.h"
#include "runner/interpreter/scripts.h"

PreparationHooks g_PreparationHooks;

const VMHandler g_HandlerTable[32] = {
    Push,   DoPushLocal, DoPushGlobal, DoPushBuiltin, DoPushI, Pop,   DoDup,     DoConv,
    DoMul,  DoDiv,       DoRem,        DoMod,         DoAdd,   DoSub, DoAnd,     DoOr,
    DoXor,  DoNeg,       DoNot,        DoShl,         DoShr,   DoSet, DoB,       DoBt,
    DoBf,   DoCall,      DoPushEnv,    DoPopEnv,      DoRet,   DoExit, DoPopNull, DoPopNull,
};

const char* Instr_Mnemonic(uint32_t opcode)
{
    switch (opcode) {
    case OP_POPV: return "popv";
    case OP_CONV: return "conv";
    case OP_MUL: return "mul";
    case OP_DIV: return "div";
    case OP_REM: return "rem";
    case OP_MOD: return "mod";
    case OP_ADD: return "add";
    case OP_SUB: return "sub";
    case OP_AND: return "and";
    case OP_OR: return "or";
    case OP_XOR: return "xor";
    case OP_NEG: return "neg";
    case OP_NOT: return "not";
    case OP_SHL: return "shl";
    case OP_SHR: return "shr";
    case OP_SET: return "set";
    case OP_POP: return "pop";
    case OP_PUSHV: return "pushv";
    case OP_PUSHI: return "push.i";
    case OP_DUP: return "dup";
    case OP_CALLV: return "call";
    case OP_RET: return "ret";
    case OP_EXIT: return "exit";
    case OP_POPZ: return "popz";
    case OP_B: return "b";
    case OP_BT: return "bt";
    case OP_BF: return "bf";
    case OP_PUSHENV: return "pushenv";
    case OP_POPENV: return "popenv";
    case OP_PUSH: return "push";
    case OP_PUSHL: return "push.l";
    case OP_PUSHG: return "push.g";
    case OP_PUSHB: return "push.b";
    case OP_CALL: return "call";
    case OP_BREAK: return "break";
    default: return "unknown";
    }
}

VMBuffer* g_VMPreparedBuffers = nullptr;

void VM_ForgetPrepared(VMBuffer* buffer)
{
    if (buffer->m_pHandlers == nullptr) return;
    // A call site may have resolved to it (a script whose code is replaced
    // or destroyed): none does after this.
    Script_CallSitesChanged();
    if (buffer->m_preparedPrev != nullptr) buffer->m_preparedPrev->m_preparedNext = buffer->m_preparedNext;
    else if (g_VMPreparedBuffers == buffer) g_VMPreparedBuffers = buffer->m_preparedNext;
    if (buffer->m_preparedNext != nullptr) buffer->m_preparedNext->m_preparedPrev = buffer->m_preparedPrev;
    buffer->m_preparedPrev = buffer->m_preparedNext = nullptr;
}

bool VM_PrepareEntry(VMBuffer* buffer, int64_t offset)
{
    return g_PreparationHooks.prepareEntry != nullptr && g_PreparationHooks.prepareEntry(buffer, offset);
}

bool VM_PrepareCatchEntry(VMBuffer* buffer, int64_t offset)
{
    return g_PreparationHooks.prepareCatchEntry != nullptr && g_PreparationHooks.prepareCatchEntry(buffer, offset);
}

void VM_WriteCodeWord(uint32_t* address, uint32_t word)
{
    if (g_PreparationHooks.writeCodeWord != nullptr) g_PreparationHooks.writeCodeWord(address, word);
    else memcpy(address, &word, sizeof word);
}
