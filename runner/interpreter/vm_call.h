#pragma once
// Entering and leaving script-call levels inside one frame.

#include <cstdint>

struct VMExec;
struct CScript;
struct CCode;
class ZVObjectBase;

// Enters a script level: the n arguments at the stack top become the callee's.
uint8_t* DoCallScript(CScript* script, int32_t argc, uint8_t* sp, VMExec* frame, ZVObjectBase* locals,
                      ZVObjectBase* arguments);
// The code of f for a call f.call(thisObject, ...) (the `call` function
// value at sp, f below it, thisObject below f, f's argc - 1 arguments below
// that) when it is the plain call of f one slot up (VM_PlainCallee, with
// thisObject as the receiver): `call` is Function.prototype's own and
// unbound, and f an unbound script function. The level then runs with other
// as this too, as `call` runs it. Null for every other call.
const CCode* VM_CalleeThroughCall(int32_t argc, const uint8_t* sp, int32_t* entryIndex);
// Leaves the current script level; returns the caller's stack top from before
// it pushed the arguments.
uint8_t* VM_RestoreFrame(uint8_t* sp, VMExec* frame);

// A builtin that reads more arguments than its registered count tests the
// count it was handed first: true, after the interpreter's short-call error
// (fatal), when the call passed fewer than the `reads` arguments it reads.
bool VM_ShortCall(int argc, int32_t reads);
