#pragma once
// Helpers shared by the computing instruction families: number-to-integer
// truncation, integer arithmetic that never traps, the operand-area check and
// the string records that results are made of.

#include <cmath>
#include <cstdint>
#include <cstring>

#include "runner/foundation/ref_string.h"
#include "runner/foundation/rvalue.h"
#include "runner/interpreter/stack_slot.h"
#include "runner/interpreter/vm.h"

// Truncation toward zero; NaN and values outside the width give its smallest
// integer.
inline int32_t Ops_Trunc32(double d)
{
    if (!(d > -2147483649.0 && d < 2147483648.0)) return INT32_MIN;
    return static_cast<int32_t>(d);
}

inline int64_t Ops_Trunc64(double d)
{
    if (!(d >= -9223372036854775808.0 && d < 9223372036854775808.0)) return INT64_MIN;
    return static_cast<int64_t>(d);
}

// Wrapping two's-complement arithmetic. The quotient and remainder of the
// smallest integer by -1 wrap (to itself and to 0) instead of trapping.
inline int32_t Ops_Add32(int32_t a, int32_t b) { return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b)); }
inline int32_t Ops_Sub32(int32_t a, int32_t b) { return static_cast<int32_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b)); }
inline int32_t Ops_Mul32(int32_t a, int32_t b) { return static_cast<int32_t>(static_cast<uint32_t>(a) * static_cast<uint32_t>(b)); }
inline int32_t Ops_Div32(int32_t a, int32_t b) { return b == -1 ? Ops_Sub32(0, a) : a / b; }
inline int32_t Ops_Rem32(int32_t a, int32_t b) { return b == -1 ? 0 : a % b; }
inline int64_t Ops_Add64(int64_t a, int64_t b) { return static_cast<int64_t>(static_cast<uint64_t>(a) + static_cast<uint64_t>(b)); }
inline int64_t Ops_Sub64(int64_t a, int64_t b) { return static_cast<int64_t>(static_cast<uint64_t>(a) - static_cast<uint64_t>(b)); }
inline int64_t Ops_Mul64(int64_t a, int64_t b) { return static_cast<int64_t>(static_cast<uint64_t>(a) * static_cast<uint64_t>(b)); }
inline int64_t Ops_Div64(int64_t a, int64_t b) { return b == -1 ? Ops_Sub64(0, a) : a / b; }
inline int64_t Ops_Rem64(int64_t a, int64_t b) { return b == -1 ? 0 : a % b; }

// True when `bytes` of operands above the stack top would reach past the
// current level's base: the code asks for slots the stack does not hold.
inline bool Ops_Underflows(const uint8_t* sp, int32_t bytes, const VMExec* frame)
{
    return sp + bytes > reinterpret_cast<const uint8_t*>(frame->savedCall);
}

// A stack top past the level's base: the loop's stack check reports the
// underflow and stops the frame, and nothing above the base was touched.
inline uint8_t* Ops_StackUnderflow(const VMExec* frame)
{
    return reinterpret_cast<uint8_t*>(frame->savedCall) + 4;
}

// The text of a string record; a missing record or text reads as empty.
inline const char* Ops_Text(const RefString* record)
{
    return record != nullptr && record->m_thing != nullptr ? record->m_thing : "";
}

// Drops one reference of a text record that a stack slot held; the last
// one frees it.
inline void Ops_DropText(RefString* record)
{
    if (record->m_refCount > 1) --record->m_refCount;
    else record->DecRef();
}

// Releases a value that was loaded from the stack slot at `at`.
inline void Ops_ReleaseLoaded(RValue* value, const uint8_t* at)
{
    if (!RValue_OwnsPayload(value)) return;
    Slot_MoveOwner(value, at, value);
    RValue_Release(value);
}

inline void Ops_StoreString(uint8_t* at, RefString* record) { memcpy(at, &record, sizeof record); }
inline RefString* Ops_LoadString(const uint8_t* at)
{
    RefString* record;
    memcpy(&record, at, sizeof record);
    return record;
}
