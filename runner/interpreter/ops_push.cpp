// Push and pop of constants and slots. Variable access (the scopes, locals,
// globals and built-in variables) comes with the variable subsystem.

#include <cstring>

#include "runner/foundation/ref_string.h"
#include "runner/foundation/rvalue.h"
#include "runner/interpreter/stack_slot.h"
#include "runner/interpreter/vm.h"

uint8_t* Push(uint32_t word, uint8_t* sp, uint8_t* operand, VMExec* frame)
{
    ContextStack_Push(nullptr);
    switch (Instr_FirstType(word)) {
    case VT_DOUBLE:
    case VT_LONG:
        sp -= 8;
        memcpy(sp, operand, 8);
        break;
    case VT_FLOAT:
    case VT_INT:
    case VT_BOOL:
        sp -= 4;
        memcpy(sp, operand, 4);
        break;
    case VT_IMMEDIATE: {
        const int32_t value = Instr_Low(word);
        sp -= 4;
        memcpy(sp, &value, 4);
        break;
    }
    case VT_VARIABLE:
    case VT_STRING:
    case VT_DEBUG_STRING:
        // interim: variable reads and string constants come with the variable
        // subsystem and the loader's string table.
        VMError(frame, "Push :: Execution Error - type %u is not available yet", Instr_FirstType(word));
        break;
    default: break;
    }
    ContextStack_Pop();
    return sp;
}

uint8_t* DoPushI(uint32_t word, uint8_t* sp, uint8_t*, VMExec*)
{
    const int32_t value = Instr_Low(word);
    sp -= 4;
    memcpy(sp, &value, 4);
    return sp;
}

uint8_t* DoPopNull(uint32_t word, uint8_t* sp, uint8_t*, VMExec* frame)
{
    if (word >= 0xFF000000u) return DoBreak(word, sp, frame);
    switch (Instr_FirstType(word)) {
    case VT_VARIABLE:
        // interim: an unset value throws a ReferenceError once the script
        // object runtime exists.
        Slot_Release(sp);
        return sp + sizeof(RValue);
    case VT_STRING: {
        RefString* record;
        memcpy(&record, sp, sizeof record);
        if (record != nullptr) record->DecRef();
        return sp + 8;
    }
    case VT_DOUBLE:
    case VT_LONG: return sp + 8;
    case VT_FLOAT:
    case VT_INT:
    case VT_BOOL: return sp + 4;
    default: return sp;
    }
}

// interim: the variable subsystem replaces the handlers below.
uint8_t* Pop(uint32_t, uint8_t* sp, uint8_t*, VMExec* frame)
{
    VMError(frame, "Pop :: Execution Error - variables are not available yet");
    return sp;
}

uint8_t* DoPopLocal(uint32_t word, uint8_t* sp, uint8_t* operand, VMExec* frame)
{
    return Pop(word, sp, operand, frame);
}

uint8_t* DoPushLocal(uint32_t, uint8_t* sp, uint8_t*, VMExec* frame)
{
    VMError(frame, "DoPushLocal :: variables are not available yet");
    return sp;
}

uint8_t* DoPushGlobal(uint32_t, uint8_t* sp, uint8_t*, VMExec* frame)
{
    VMError(frame, "DoPushGlobal :: variables are not available yet");
    return sp;
}

uint8_t* DoPushBuiltin(uint32_t, uint8_t* sp, uint8_t*, VMExec* frame)
{
    VMError(frame, "DoPushBuiltin :: variables are not available yet");
    return sp;
}
