#pragma once
// The rule for a function-value call that needs nothing but the callee's
// level, inline: the normal loop tests it on every such call before it
// enters the level itself, and the call handler shares it.

#include <cstdint>

#include "runner/foundation/rvalue.h"
#include "runner/interpreter/arguments_reads.h"
#include "runner/interpreter/code.h"
#include "runner/interpreter/scripts.h"
#include "runner/interpreter/stack_slot.h"
#include "runner/interpreter/vm_levels.h"
#include "runner/objects/js_object.h"
#include "runner/objects/object_base.h"
#include "runner/objects/own_cell.h"
#include "runner/objects/variable_names.h"

// A function object's "length" as a number (0 when absent). The slot id of
// the name is looked up once per game: a call must not hash the name.
[[gnu::always_inline]] inline double VM_FunctionLength(ZVObjectBase* object)
{
    int32_t& id = g_ScriptObjectRuntime.lengthSlot;
    if (id < 0) [[unlikely]]
        id = Variable_FindInstanceSlot("length");
    if (id < 0) return 0.0;
    // Found, never made: a function without the property gets no cell.
    const RValue* slot = Object_OwnCell(object, id);
    if (slot == nullptr) return 0.0;
    const uint32_t kind = RValue_Kind(slot);
    if (kind == VALUE_REAL) return slot->val;
    if (kind == VALUE_BOOL || kind == VALUE_INT32 || kind == VALUE_INT64) return REAL_RValue_Ex(slot);
    return 0.0;
}

// The code of the function value at sp (its receiver below it, argc
// arguments below that) when the call needs nothing but the callee's level:
// an unbound script function called on an object, its code's entry checked
// (its instruction index goes to *entryIndex), no locals or arguments object
// needed (or only its `arguments` reads, which take the arguments
// themselves: VM_ArgumentsFromVector) and no "length" above argc to pad up
// to. Null otherwise.
[[gnu::always_inline]] inline const CCode* VM_PlainCallee(int32_t argc, const uint8_t* sp, int32_t* entryIndex)
{
    constexpr int32_t kCodeFlagArguments = 1;
    const RValue callee = Slot_Load(sp);
    if (RValue_Kind(&callee) != VALUE_OBJECT || callee.pObj == nullptr || callee.pObj->m_kind != OBJECT_KIND_SCRIPTREF)
        return nullptr;
    auto* const function = static_cast<CScriptRef*>(callee.pObj);
    const auto* const script = static_cast<const CScript*>(function->m_scriptCode);
    if (script == nullptr || RValue_Kind(&function->m_boundThis) == VALUE_OBJECT) return nullptr;
    const RValue receiver = Slot_Load(sp + sizeof(RValue));
    if (RValue_Kind(&receiver) != VALUE_OBJECT || receiver.pObj == nullptr) return nullptr;
    const CCode* const code = script->m_pCode;
    const VMBuffer* const buffer = code != nullptr ? code->i_pVM : nullptr;
    if (buffer == nullptr || !VM_EntryChecked(buffer, code->i_offset)) return nullptr;
    if (((code->i_flags & kCodeFlagArguments) || VM_LevelNeedsLocals(code, buffer)) &&
        !VM_ArgumentsFromVector(code, buffer, argc))
        return nullptr;
    if (VM_FunctionLength(function) > argc) return nullptr;
    *entryIndex = static_cast<int32_t>(buffer->m_pOffsetMap[code->i_offset / 4]);
    return code;
}

// True when the value at sp is a native function object (no script code).
[[gnu::always_inline]] inline bool VM_NativeCallee(const uint8_t* sp)
{
    const RValue callee = Slot_Load(sp);
    return RValue_Kind(&callee) == VALUE_OBJECT && callee.pObj != nullptr &&
           callee.pObj->m_kind == OBJECT_KIND_SCRIPTREF &&
           static_cast<const CScriptRef*>(callee.pObj)->m_scriptCode == nullptr;
}
