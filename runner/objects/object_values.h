#pragma once
// Values that hold a new object of the object model.

struct RValue;

// Make the value an object value (kind 6) holding a new empty script object or
// a new script reference, without releasing it.
void ZVSetInstance(RValue* value);
void ZVSetScriptRef(RValue* value);
