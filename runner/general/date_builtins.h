#pragma once
// The date builtins, registered by the runtime-control family.
// interim: replaced by the general builtins' date functions; until then every
// date builtin leaves its result as the caller prepared it.

struct RValue;
class CInstance;

void F_Date_NotYetBuilt(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
