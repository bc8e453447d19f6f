#pragma once
// The Arguments object a script function receives when its code reads
// `arguments`: "length" (the count passed), "callee" (the function called)
// and the arguments as elements, kept like an Array's in an element store
// in variable slot 1. The store has as many slots as the larger of the count
// and the function's declared length; those past the count are undefined.
// The elements are copies: writing one leaves the parameter alone, and the
// other way round.
//
// Runner thread only; no lock.

#include <cstdint>

#include "runner/objects/js_object.h"

// out (which owns nothing) becomes a new Arguments object for a call of
// callee with argc arguments.
void JS_CreateArgumentsObject(RValue* out, ZVObjectBase* callee, int32_t argc, const RValue* args);
// The get-own-property hook: an index below the store's slot count is the
// element (a borrowed view); every other name is an ordinary property.
void JS_Arguments_GetOwnProperty(ZVObjectBase* arguments, RValue* out, const char* name);
// The write path of JS_Put for objects of class "Arguments": an index below
// the store's slot count replaces the element; any other name (an index at
// or past the count too) is an ordinary property, defined through the
// object's define hook chain.
int32_t JS_Arguments_Put(ZVObjectBase* arguments, const RValue* value, const char* name);
