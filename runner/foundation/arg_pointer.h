#pragma once
// The getter of a pointer argument: the online services' user values are
// pointer values whose 64 bits are the user's id.

#include <cstdint>

#include "runner/foundation/rvalue.h"

// The 64 bits of a pointer argument. Any other kind is reported through
// ZVError with "%s argument %d incorrect type (%s) expecting a Pointer" (the
// running builtin's name, i + 1, the kind's name); 0 when ZVError returns.
uint64_t Arg_GetPointer(RValue* args, int i);

// A pointer value carrying 64 bits (0: the null user).
inline RValue RValue_Pointer(uint64_t bits)
{
    RValue v;
    v.v64 = static_cast<int64_t>(bits);
    v.flags = 0;
    v.kind = VALUE_PTR;
    return v;
}
