/*
 * Reads an argument only when it already is a pointer value; numbers are reported rather than
 * converted, unlike in Arg_GetPtrOrNumber, which takes both.
 */
#include "runner/foundation/arg_pointer.h"

#include "runner/foundation/builtin_registry.h"
#include "runner/foundation/error.h"

uint64_t Arg_GetPointer(RValue* args, int i)
{
    const RValue* arg = &args[i];
    if (RValue_Kind(arg) == VALUE_PTR) return static_cast<uint64_t>(arg->v64);
    ZVError("%s argument %d incorrect type (%s) expecting a Pointer",
            Builtin_Running != nullptr ? Builtin_Running->Name() : "<unknown>", i + 1, RValue_KindName(arg));
    return 0;
}
