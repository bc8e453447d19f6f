#pragma once
// Access to variables by id: ids below 10000 name built-in variables (an
// index into their table), ids from 100000 on name slot id - 100000 of an
// object's variable slots. Targets: -3 all active instances of the room,
// 0 to 99999 an object index, 100000 and above an instance id.

#include <cstdint>

struct RValue;
class ZVObjectBase;

constexpr int32_t kVariableSlotBase = 100000;

// The global object and the names of variable ids live with the object
// model and the variable name tables.
#include "runner/objects/object_base.h"
#include "runner/objects/variable_names.h"
#include "runner/interpreter/vm_settings.h"

// While set, accesses through undefined or unset object values give undefined
// or do nothing instead of raising errors.
inline bool& g_VMBadRefsIgnore = g_VMSettings.badRefsIgnore;

// True when the object has variable slots at all.
bool Variable_HasSlots(const ZVObjectBase* object);
// Slot `slot` of the object (made on demand); null when the object's slot
// array does not reach it.
RValue* Variable_Slot(ZVObjectBase* object, int32_t slot);

bool Variable_GetValue_Direct(ZVObjectBase* object, int32_t id, int32_t index, RValue* out);
bool Variable_SetValue_Direct(ZVObjectBase* object, int32_t id, int32_t index, RValue* value);
// Reads the first live, active instance the target names; false and the
// variable-not-found flag when none.
bool Variable_GetValue(int32_t target, int32_t id, int32_t index, RValue* out);
// Writes every instance the target names; the result of the last write.
bool Variable_SetValue(int32_t target, int32_t id, int32_t index, RValue* value);
// Global variable slots (ids from 100000 on) of the global object.
bool Variable_Global_GetVar(int32_t id, int32_t index, RValue* out);
void Variable_Global_SetVar(int32_t id, int32_t index, RValue* value);
// The scope chain of the script object system, from the global scope object.
bool Variable_Scope_GetVar(int32_t id, int32_t index, RValue* out);
void Variable_Scope_SetVar(int32_t id, int32_t index, RValue* value);
bool Variable_Scope_Delete(int32_t id, int32_t index);
// Object name of a target for messages.
const char* Variable_TargetName(int32_t target);

// Compiled-code forms: slot numbers (no built-in variables), no messages.
extern "C" bool ZVTESL_Variable_GetValue(int32_t target, int32_t slot, int32_t index, RValue* out);
extern "C" bool ZVTESL_Variable_SetValue(int32_t target, int32_t slot, int32_t index, RValue* value);
