#pragma once
// The shared bodies that every builtin family binds its placeholder names
// to: settings a single-window runner accepts and ignores, getters with a
// fixed answer. One function each, so that names bound to the same stub
// share one function id's body across families.

struct RValue;
class CInstance;

// Result 0; no argument read.
void Builtin_ReturnZero(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
// Result 1; no argument read.
void Builtin_ReturnOne(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
// Reads arguments 0 and 1 as 32-bit integers (so a wrong kind is reported
// as for any integer argument) and does nothing else; result 0.
void Builtin_NopTwoArgs(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
// Reads argument 0 as a 32-bit integer and does nothing else.
void Builtin_NopOneArg(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
// Does nothing (`Runtime_Nop`); the result stays as the call preset it.
void Builtin_Nop(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
// Reads arguments 1 and 0 as 32-bit integers, in that order, and does
// nothing else; result 0.
void F_STUB_Nothing(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
// Result -1; no argument read.
void F_STUB_ReturnMinusOne(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
// Result an empty string; no argument read.
void F_STUB_ReturnEmptyString(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
// Result the 64-bit integer -1 (an int64 value, not a real); no argument read.
void F_STUB_ReturnInt64MinusOne(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
