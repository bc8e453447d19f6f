#pragma once
// Typed fast paths for indexed reads and writes of array elements.

#include <cstdint>

#include "runner/interpreter/instructions.h"

// The fast handler for an indexed push or pop of a local, self or global
// array with the index on the stack; null for every other word.
VMHandler VM_ChooseArrayHandler(uint32_t word, const uint8_t* operand);
// For a handler VM_ChooseArrayHandler chose: its array's scope (0 local,
// 1 self, 2 global) plus 3 for a write; -1 for any other handler.
int32_t VM_ArrayHandlerShape(VMHandler handler);

// Script Arrays, a[k] with the Array and a number key on the stack under the
// container scope: the element read (push) and write (pop) when the general
// access would copy a value that owns nothing out of the element store, or
// store one into an element that exists or into the next one inside the
// store's capacity. The new stack top, or null (nothing touched) when the
// general access must run.
uint8_t* VM_ReadScriptElement(uint8_t* sp, VMExec* frame);
uint8_t* VM_WriteScriptElement(uint8_t* sp, VMExec* frame);
// The same two with the stack top at the Array (the container scope not
// pushed: the loop runs "push.i.e -10" with the access that follows as one),
// the caller having checked that the stack holds the Array and the key (and
// the value).
uint8_t* VM_ReadArrayElement(uint8_t* sp);
uint8_t* VM_WriteArrayElement(uint8_t* sp);
