#include "runner/interpreter/debug_callstack.h"

#include <string>

#include "runner/foundation/console.h"
#include "runner/foundation/ref_string.h"
#include "runner/foundation/rvalue.h"
#include "runner/foundation/rvalue_array.h"
#include "runner/interpreter/code.h"
#include "runner/interpreter/vm.h"
#include "runner/probes/debugger_link.h"

DebugTagRecord g_DebugTags;

namespace {

VMCallLevel LevelOf(const VMLevelState& state, int32_t offset, RValue* args, int32_t argc)
{
    VMCallLevel level;
    level.code = state.codeObject;
    level.buffer = state.buffer;
    level.offset = offset < 0 ? 0 : offset;
    level.self = state.self;
    level.other = state.other;
    level.locals = state.locals;
    level.args = args;
    level.argCount = argc;
    return level;
}

} // namespace

void VM_CallStackList(std::vector<VMCallLevel>* levels, int32_t nestedLimit)
{
    levels->clear();
    for (const VMExec* frame = VM_CurrentFrame; frame != nullptr; frame = frame->prev) {
        // The frame's running level stands at its current instruction; the
        // levels it called from stand at their call (just before the return
        // address their records keep).
        const auto& running = *reinterpret_cast<const VMLevelState*>(&frame->self);
        // An outer frame's running level has its entry arguments only when
        // it is the frame's entry level.
        const bool entryLevel = frame->savedCall == nullptr || frame->savedCall->caller.buffer == nullptr;
        RValue* args = frame == VM_CurrentFrame ? g_Arguments
                       : entryLevel             ? reinterpret_cast<RValue*>(frame->args)
                                                : nullptr;
        const int32_t argc = frame == VM_CurrentFrame ? g_ArgumentCount : entryLevel ? frame->argCount : 0;
        VMCallLevel top = LevelOf(running, frame->curInstrOffset, args, argc);
        top.frameStart = true;
        levels->push_back(top);
        int32_t nested = 0;
        for (const VMSavedCall* record = frame->savedCall;
             record != nullptr && record->caller.buffer != nullptr && nested < nestedLimit;
             record = record->caller.savedCall, ++nested)
            levels->push_back(LevelOf(record->caller, record->caller.pc - 4, record->args, record->argCount));
    }
}

int32_t VM_CallLevelLine(const VMCallLevel& level)
{
    if (level.code == nullptr || level.code->i_pVMDebugInfo == nullptr) return -1;
    const VMLineEntry* entry = Code_FindLineEntry(level.code->i_pVMDebugInfo, level.offset);
    if (entry == nullptr) return -1;
    // The list counts lines from 0; the source's lines are counted from 1.
    const int32_t line = Code_GetLineNumber(entry, level.code->i_pSource, nullptr);
    return line > 0 ? line - 1 : -1;
}

void F_DebugGetCallstack(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    // The running code is the list's head; the entries after it are the
    // levels it was called from, innermost first.
    std::vector<VMCallLevel> levels;
    VM_CallStackList(&levels, INT32_MAX);
    RValue_Release(&result);
    result = RValue_Real(0.0);
    Array_Create(&result);
    int32_t index = 0;
    for (size_t i = 1; i < levels.size(); ++i) {
        const VMCallLevel& level = levels[i];
        std::string text = level.code != nullptr && level.code->i_pName != nullptr ? level.code->i_pName : "";
        const int32_t line = VM_CallLevelLine(level);
        if (line >= 0) text += ":" + std::to_string(line + 1);
        RValue element;
        element.pRefString = RefString::FromText(text.c_str());
        element.flags = 0;
        element.kind = VALUE_STRING;
        Array_SetElement(&result, &element, index++);
        RValue_Release(&element);
    }
    const RValue zero = RValue_Real(0.0);
    Array_SetElement(&result, &zero, index);
}

void Debug_AddEventTag(int32_t kind, const char* text)
{
    DebugTagRecord& r = g_DebugTags;
    if (r.tags.size() >= static_cast<size_t>(kDebugTagLimit)) {
        // Without a debugger nobody reads the tags: they only stop growing.
        if (g_pDebugLink != nullptr && !r.overLimitWarned) {
            DebugConsole->Output("Tag name array exceeds max length of %i per frame (reduce calls to debug_event)\n",
                                 kDebugTagLimit);
            r.overLimitWarned = true;
        }
        return;
    }
    std::string kept = text != nullptr ? text : "";
    if (kept.size() > kDebugTagTextMax) kept.resize(kDebugTagTextMax);
    r.tags.emplace_back(kind, std::move(kept));
}
