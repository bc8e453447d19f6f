#include "runner/interpreter/argument_variables.h"

#include <utility>

#include "runner/objects/event_table.h"
#include "runner/foundation/error.h"
#include "runner/foundation/rvalue.h"
#include "runner/foundation/rvalue_array.h"
#include "runner/foundation/builtin_convert.h"
#include "runner/objects/builtin_variables.h"
#include "runner/interpreter/stack_slot.h"
#include "runner/interpreter/vm.h"

using builtin::SetReal;

namespace {

// The arguments live in value slots on the interpreter stack, which lie on
// 4-byte boundaries: they are loaded into an aligned value for the access and
// an array they own keeps the slot as its owner.
// Any argument the code received, or null.
uint8_t* ReceivedArgument(int32_t n)
{
    if (g_Arguments == nullptr || n < 0 || n >= g_ArgumentCount) return nullptr;
    return reinterpret_cast<uint8_t*>(g_Arguments) + static_cast<size_t>(n) * sizeof(RValue);
}

// An argument that the numbered variables and writes reach: one of the first
// 16 that the code received.
uint8_t* ArgumentSlot(int32_t n)
{
    return n < kArgumentVariableCount ? ReceivedArgument(n) : nullptr;
}

bool GV_ArgumentRelative(ZVObjectBase*, int32_t, RValue* out)
{
    *out = RValue_Real(Action_Relative ? 1.0 : 0.0);
    return true;
}

bool GV_Argument(ZVObjectBase*, int32_t index, RValue* out)
{
    RValue_Release(out);
    // Every argument received can be read, the 17th and later too.
    const uint8_t* slot = ReceivedArgument(index);
    if (slot == nullptr) {
        Error_Report("illegal access of argument, argument is not provided to script", true);
        return true;
    }
    const RValue argument = Slot_Load(slot);
    RValue_Copy(out, &argument);
    return true;
}

bool SV_Argument(ZVObjectBase*, int32_t index, RValue* value)
{
    const int32_t n = index >= 0 && index < kArgumentVariableCount ? index : 0;
    return Argument_Write(n, ARRAY_INDEX_NONE, value);
}

template <int32_t N>
bool GV_ArgumentN(ZVObjectBase*, int32_t index, RValue* out)
{
    RValue_Release(out);
    if (Argument_Read(N, index, out)) return true;
    if (N < g_ArgumentCount) return false;  // the element was out of range
    RValue_SetUndefined(out);
    return true;
}

template <int32_t N>
bool SV_ArgumentN(ZVObjectBase*, int32_t index, RValue* value)
{
    return Argument_Write(N, index, value);
}

bool GV_ArgumentCount(ZVObjectBase*, int32_t, RValue* out)
{
    SetReal(out, g_ArgumentCount);
    return true;
}

template <int32_t... N>
void RegisterNumbered(std::integer_sequence<int32_t, N...>)
{
    static const char* const names[] = {"argument0",  "argument1",  "argument2",  "argument3",
                                        "argument4",  "argument5",  "argument6",  "argument7",
                                        "argument8",  "argument9",  "argument10", "argument11",
                                        "argument12", "argument13", "argument14", "argument15"};
    (Variable_AddBuiltIn(names[N], GV_ArgumentN<N>, SV_ArgumentN<N>), ...);
}

} // namespace

bool Argument_Read(int32_t n, int32_t index, RValue* out)
{
    uint8_t* slot = ArgumentSlot(n);
    if (slot == nullptr) return false;
    RValue argument = Slot_Load(slot);
    Slot_MoveOwner(&argument, slot, &argument);
    const bool ok = Array_GetElement(out, &argument, index);
    Slot_MoveOwner(&argument, &argument, slot);
    return ok;
}

bool Argument_Write(int32_t n, int32_t index, const RValue* value)
{
    uint8_t* slot = ArgumentSlot(n);
    if (slot == nullptr) return false;
    RValue argument = Slot_Load(slot);
    Slot_MoveOwner(&argument, slot, &argument);
    RValue_SetIndexed(&argument, value, index);
    Slot_MoveOwner(&argument, &argument, slot);
    Slot_Store(slot, argument);
    return true;
}

void Variable_RegisterArgumentBuiltIns()
{
    Variable_AddBuiltIn("argument_relative", GV_ArgumentRelative, nullptr);
    Variable_AddBuiltIn("argument", GV_Argument, SV_Argument);
    RegisterNumbered(std::make_integer_sequence<int32_t, kArgumentVariableCount>{});
    Variable_AddBuiltIn("argument_count", GV_ArgumentCount, nullptr);
}
