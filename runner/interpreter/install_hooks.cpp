/*
 * Lets the object model query the interpreter without calling it directly, by filling the shared
 * hook record with small adapters over the code table, the current frame, the script lookup and
 * the exception state.
 */
#include "runner/interpreter/install_hooks.h"

#include "runner/interpreter/code.h"
#include "runner/interpreter/script_exception.h"
#include "runner/interpreter/scripts.h"
#include "runner/interpreter/vm.h"
#include "runner/objects/object_hooks.h"

namespace {

// The count is read after Code_AddCode, which may have changed it; a slot at or past it gives
// null.
CCode* EventCode(int32_t index)
{
    const int32_t slot = Code_AddCode(index);
    return slot < g_CodeTableCount ? g_ppCodeTable[slot] : nullptr;
}

const char* RunningCodeName()
{
    const VMExec* frame = VM_CurrentFrame;
    return frame != nullptr ? VM_FrameName(frame) : nullptr;
}

const char* EnclosingScriptName(const char* function)
{
    const CScript* script = Script_FindEnclosing(function);
    return script != nullptr ? script->m_pName : nullptr;
}

// The message goes in as an argument, so a percent sign inside it is not read as a format.
void ThrowTypeError(const char* message) { JS_ThrowTypeError("%s", message); }
void ThrowRangeError(const char* message) { JS_ThrowRangeError("%s", message); }

bool ExceptionPending() { return g_ScriptException.pending; }

} // namespace

void Interpreter_InstallHooks()
{
    ObjectHooks& objects = g_ObjectHooks;
    objects.eventCode = EventCode;
    objects.runningCodeName = RunningCodeName;
    objects.enclosingScriptName = EnclosingScriptName;
    objects.throwTypeError = ThrowTypeError;
    objects.throwRangeError = ThrowRangeError;
    objects.exceptionPending = ExceptionPending;
}
