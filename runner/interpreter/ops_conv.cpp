// Conversion and duplication of stack slots.

#include <cstring>

#include "runner/foundation/rvalue.h"
#include "runner/interpreter/stack_slot.h"
#include "runner/interpreter/vm.h"

uint8_t* DoConvIntToVar(uint32_t, uint8_t* sp, uint8_t*, VMExec*)
{
    int32_t value;
    memcpy(&value, sp, 4);
    sp -= sizeof(RValue) - 4;
    Slot_Store(sp, RValue_Real(static_cast<double>(value)));
    return sp;
}

// interim: the general conversion comes with the conversion instructions;
// only int32 to value runs here (the prepared fast path's own case).
uint8_t* DoConv(uint32_t word, uint8_t* sp, uint8_t* operand, VMExec* frame)
{
    if (((word >> 16) & 0xFFu) == 0x52u && (word & 0x0F00u) == 0) return DoConvIntToVar(word, sp, operand, frame);
    VMError(frame, "DoConv :: Execution Error - this conversion is not available yet");
    return sp;
}

// interim: only the copy form over typed and value slots; the swap form and
// string slots come with the duplication instruction.
uint8_t* DoDup(uint32_t word, uint8_t* sp, uint8_t*, VMExec* frame)
{
    const uint32_t type = (word >> 16) & 0xFFu;
    if ((word & 0xFF00u) != 0 || type == VT_STRING) {
        VMError(frame, "DoDup :: Execution Error - this form is not available yet");
        return sp;
    }
    if (type >= 7) return sp;
    const int32_t count = static_cast<int32_t>(word & 0xFFu) + 1;
    const int32_t width = Instr_SlotSize(type);
    const size_t bytes = static_cast<size_t>(count) * static_cast<size_t>(width);
    uint8_t* const from = sp;
    sp -= bytes;
    if (type == VT_VARIABLE) {
        for (int32_t i = 0; i < count; ++i) {
            const RValue source = Slot_Load(from + i * sizeof(RValue));
            Slot_Copy(sp + i * sizeof(RValue), &source);
        }
    } else {
        memcpy(sp, from, bytes);
    }
    return sp;
}
