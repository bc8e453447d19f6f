#pragma once
// The typed argument getters through which every builtin reads argument i
// (from 0) of its argument array. A kind without a rule is reported through
// ZVError with the running builtin's name, i + 1 and the kind's name, and the
// getter gives its error result.

#include <cstdint>

struct RValue;

intptr_t Arg_GetPtrOrNumber(RValue* args, int i);  // error result -1
bool Arg_GetBool(RValue* args, int i);             // false
int32_t Arg_GetInt32(RValue* args, int i);         // 0
uint32_t Arg_GetUInt32(RValue* args, int i);       // 0
int64_t Arg_GetInt64(RValue* args, int i);         // 0
double Arg_GetReal(RValue* args, int i);           // 0.0
float Arg_GetFloat(RValue* args, int i);           // 0.0
// A string argument's own text (not to be changed or freed); any other value
// printed into a text that stays valid until the builtin returns. Null on
// error.
const char* Arg_GetString(RValue* args, int i);

// Marks and frees the texts that Arg_GetString made for non-string values
// since the mark (the builtin call machinery brackets each call with them).
int32_t Arg_TempMark();
void Arg_TempRelease(int32_t mark);
