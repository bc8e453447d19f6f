// Branches. Targets were checked against the code once, before it first ran,
// so a jump only touches the frame and the offset map.

#include <cstring>

#include "runner/interpreter/vm.h"

namespace {

inline void Jump(uint32_t word, VMExec* frame)
{
    // The program counter already points past the word (branches have no
    // operand).
    const int32_t target = static_cast<int32_t>(Instr_BranchTarget(word, frame->pc - 4));
    frame->pc = target;
    frame->instrIndex = static_cast<int32_t>(frame->offsetMap[target / 4]);
}

inline int32_t PopBool(uint8_t*& sp)
{
    int32_t value;
    memcpy(&value, sp, sizeof value);
    sp += sizeof value;
    return value;
}

} // namespace

uint8_t* DoB(uint32_t word, uint8_t* sp, uint8_t*, VMExec* frame)
{
    Jump(word, frame);
    return sp;
}

uint8_t* DoBt(uint32_t word, uint8_t* sp, uint8_t*, VMExec* frame)
{
    if (PopBool(sp) != 0) Jump(word, frame);
    return sp;
}

uint8_t* DoBf(uint32_t word, uint8_t* sp, uint8_t*, VMExec* frame)
{
    if (PopBool(sp) == 0) Jump(word, frame);
    return sp;
}
