#pragma once
// The typed argument getters through which every builtin reads argument i
// (from 0) of its argument array. A kind without a rule is reported through
// ZVError with the running builtin's name, i + 1 and the kind's name, and the
// getter gives its error result.

#include <cstdint>

#include "runner/foundation/rvalue.h"

intptr_t Arg_GetPtrOrNumber(RValue* args, int i);  // error result -1
bool Arg_GetBool(RValue* args, int i);             // false
uint32_t Arg_GetUInt32(RValue* args, int i);       // 0
int64_t Arg_GetInt64(RValue* args, int i);         // 0

// The getters of every kind but a real (the inline getters below read a real
// themselves, the commonest argument of the hot builtins).
int32_t Arg_GetInt32Other(RValue* args, int i);
double Arg_GetRealOther(RValue* args, int i);
float Arg_GetFloatOther(RValue* args, int i);

// True for an argument of a kind that holds a number: a real, either
// integer or a boolean (the kinds the numeric getters read without report).
inline bool Arg_IsNumber(const RValue* arg)
{
    const uint32_t kind = RValue_Kind(arg);
    return kind == VALUE_REAL || kind == VALUE_INT32 || kind == VALUE_INT64 || kind == VALUE_BOOL;
}

inline double Arg_GetReal(RValue* args, int i)  // 0.0
{
    const RValue* arg = &args[i];
    if (RValue_Kind(arg) == VALUE_REAL) [[likely]]
        return arg->val;
    return Arg_GetRealOther(args, i);
}

inline float Arg_GetFloat(RValue* args, int i)  // 0.0
{
    const RValue* arg = &args[i];
    if (RValue_Kind(arg) == VALUE_REAL) [[likely]]
        return static_cast<float>(arg->val);
    return Arg_GetFloatOther(args, i);
}

inline int32_t Arg_GetInt32(RValue* args, int i)  // 0
{
    // A real in int32's range truncates as the processor truncates it; NaN,
    // out-of-range values and other kinds take the full rule.
    const RValue* arg = &args[i];
    if (RValue_Kind(arg) == VALUE_REAL && arg->val > -2147483649.0 && arg->val < 2147483648.0) [[likely]]
        return static_cast<int32_t>(arg->val);
    return Arg_GetInt32Other(args, i);
}
// A target argument: an object index, an instance id, or -1 self, -2 other,
// -3 all. A game with script objects hands its instances out as object
// values: such a value names its instance by the instance's id, and a null
// object names none (-4); anything else reads as Arg_GetInt32 reads it.
int32_t Arg_GetTargetOther(RValue* args, int i);
inline int32_t Arg_GetTarget(RValue* args, int i)
{
    const RValue* arg = &args[i];
    if (RValue_Kind(arg) == VALUE_REAL && arg->val > -2147483649.0 && arg->val < 2147483648.0) [[likely]]
        return static_cast<int32_t>(arg->val);
    return Arg_GetTargetOther(args, i);
}
// The instance an object value stands for, as a target: true with its id
// (-4 for a null object); false for any other value.
bool Arg_InstanceTarget(const RValue* value, int32_t* target);

// A string argument's own text (not to be changed or freed); any other value
// printed into a text that stays valid until the builtin returns. Null on
// error.
const char* Arg_GetString(RValue* args, int i);

// The texts Arg_GetString made for non-string values, oldest first, kept
// until the builtin call that made them returns. Process machinery, as the
// memory pools are, and plain data: every builtin call brackets itself with
// a read of its count, inline.
struct ArgTemporaryList {
    char** texts;
    int32_t count;
    int32_t capacity;
};
extern ArgTemporaryList g_ArgTemporaries;

// Marks and frees the texts that Arg_GetString made for non-string values
// since the mark (the builtin call machinery brackets each call with them).
inline int32_t Arg_TempMark()
{
    return g_ArgTemporaries.count;
}
void Arg_TempFreeSince(int32_t mark);
inline void Arg_TempRelease(int32_t mark)
{
    if (g_ArgTemporaries.count > mark) [[unlikely]]
        Arg_TempFreeSince(mark);
}
