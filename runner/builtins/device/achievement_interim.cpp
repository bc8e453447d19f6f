// interim: the least of the achievement and score posting queue and of the
// script-call queue with its pause event: no lock, no queue, no cache file.
// Each builtin reads its arguments as the queue's builtins read them and
// answers as a platform without an online service and never paused. Replaced,
// this file whole, by the two queues and the pause flag.

#include "runner/builtins/device/queue_builtins.h"

#include "runner/foundation/arg_getters.h"
#include "runner/foundation/builtin_convert.h"

void ZorvQueues_Create() {}

void Achievement_LoadCache() {}

void F_Achievement_Available(RValue& result, CInstance*, CInstance*, int, RValue*) { builtin::SetReal(&result, 0); }

void F_Achievement_Post(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    Arg_GetString(args, 0);
    Arg_GetReal(args, 1);
    builtin::SetReal(&result, 0);
}

void F_Achievement_PostScore(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    Arg_GetString(args, 0);
    Arg_GetReal(args, 1);
    builtin::SetReal(&result, 0);
}

void F_Achievement_Event(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    Arg_GetString(args, 0);
    builtin::SetReal(&result, 0);
}

void F_OS_IsPaused(RValue& result, CInstance*, CInstance*, int, RValue*) { builtin::SetReal(&result, 0); }
