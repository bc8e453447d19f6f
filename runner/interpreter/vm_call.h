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
// The code a call of a function value would enter (argc arguments below the
// receiver and the function value at sp) when the call needs nothing but a
// level, so that the normal loop may enter it itself: an unbound script
// function called on an object, its code's entry checked (its instruction
// index goes to *entryIndex), no locals object needed and no "length" above
// argc to pad up to. Null for every other call, which takes DoCallValue.
// Such a function called through Function.prototype's `call` with an object
// as this counts too: *shift is then 1, and the call is the plain call one
// slot up (the `call` value dropped, the function the callee, the this the
// receiver, one argument fewer), run with other as this as well.
const CCode* VM_PlainValueCallee(int32_t argc, const uint8_t* sp, int32_t* entryIndex, int32_t* shift);
// Leaves the current script level; returns the caller's stack top from before
// it pushed the arguments.
uint8_t* VM_RestoreFrame(uint8_t* sp, VMExec* frame);

// A builtin that reads more arguments than its registered count tests the
// count it was handed first: true, after the interpreter's short-call error
// (fatal), when the call passed fewer than the `reads` arguments it reads.
bool VM_ShortCall(int argc, int32_t reads);
