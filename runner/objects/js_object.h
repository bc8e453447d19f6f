#pragma once
// The script object runtime's property lookup and call, as values use them.
//
// interim: replaced by the script object runtime (`JS_Function_Init`).

#include "runner/foundation/rvalue.h"

class ZVObjectBase;

// Looks the name up on the object and then along its prototype chain, asking
// each object's get-own-property hook on behalf of the first object; out
// stays unset when no object of the chain has the property.
void JS_GetProperty(ZVObjectBase* object, RValue* out, const char* name);

// Calls a function value (an object of object kind 3) with the given this
// object and arguments, leaving its result in out. Returns 0 when called, 1
// when the value is not callable.
int JS_Call(ZVObjectBase* self, RValue* out, const RValue* function, int argc, RValue* args);
