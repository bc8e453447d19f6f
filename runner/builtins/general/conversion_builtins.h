#pragma once
// The value conversion builtins (real, bool, string, int64, ptr) over the
// foundation's conversions, and the typed entry that gives compiled game
// code a value's text.

struct RValue;
class CInstance;

void F_real(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_bool(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_string(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_int64(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_ptr(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);

extern "C" {
// A new text (the caller frees it with ZVFree) holding the value's text form.
char* ZVTESL_string(const RValue& value);
}
