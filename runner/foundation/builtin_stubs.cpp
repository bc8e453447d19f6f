/*
 * Fixed-answer bodies reached through Builtin_Call; none looks at argc, and some leave the result
 * untouched.
 */
#include "runner/foundation/builtin_stubs.h"

#include "runner/foundation/arg_getters.h"
#include "runner/foundation/builtin_convert.h"
#include "runner/foundation/rvalue.h"

void Builtin_ReturnZero(RValue& result, CInstance*, CInstance*, int, RValue*) { result = RValue_Real(0.0); }

void Builtin_ReturnOne(RValue& result, CInstance*, CInstance*, int, RValue*) { result = RValue_Real(1.0); }

// Needs a registered count of at least 2: a call with one argument is then padded with undefined,
// so args[1] exists.
void Builtin_NopTwoArgs(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    Arg_GetInt32(args, 0);
    Arg_GetInt32(args, 1);
    result = RValue_Real(0.0);
}

void Builtin_NopOneArg(RValue&, CInstance*, CInstance*, int, RValue* args) { Arg_GetInt32(args, 0); }

void Builtin_Nop(RValue&, CInstance*, CInstance*, int, RValue*) { Runtime_Nop(); }

void F_STUB_Nothing(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    // Argument 1 goes first, so its wrong kind is reported before that of argument 0.
    Arg_GetInt32(args, 1);
    Arg_GetInt32(args, 0);
    builtin::SetReal(&result, 0);
}

void F_STUB_ReturnMinusOne(RValue& result, CInstance*, CInstance*, int, RValue*) { builtin::SetReal(&result, -1.0); }

void F_STUB_ReturnEmptyString(RValue& result, CInstance*, CInstance*, int, RValue*) { builtin::SetText(&result, ""); }

void F_STUB_ReturnInt64MinusOne(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    // The plain assignment below would drop an old value without releasing it.
    RValue_Release(&result);
    result = RValue_Int64(-1);
}
