#pragma once
// Script exceptions: the exception state, the handler records of try
// statements, the throw and the search for a handler, and the throwers of
// the runtime's own errors (TypeError, SyntaxError, RangeError,
// ReferenceError objects).
//
// The interpreter loop keeps this contract after every instruction: while
// `pending` (the unwinding flag) is set, an activation that is not `target`
// stops and returns to its native caller; `target` resumes at the handler
// (CatchPending, vm.cpp) with its stack top at `savedStackTop` and the
// exception pushed. A native routine that called script code sees
// JS_CallFunctionObject answer 2 and returns at once. The search runs in the
// activation that threw; when that one has no handler, it goes on in the
// next outer activation as soon as control is back there (`target` null,
// `searched` the activation already searched).

#include <cstdint>

#include "runner/foundation/rvalue.h"

struct VMExec;
struct VMSavedCall;
struct CCode;
class CInstance;

// One try statement: its catch and finally targets (byte offsets in the
// code, -1 none), linked to the enclosing try of the same call.
struct CatchHandlerRecord {
    CatchHandlerRecord* previous;
    int32_t catchTarget;
    int32_t finallyTarget;
    // The for-in iterators made after the try statement began have serial
    // numbers from this one on: those still live when an exception resumes
    // at this handler are dropped with the stack they were on.
    uint64_t forInMark;
};

struct ScriptExceptionState {
    bool pending = false;             // unwinding to a handler
    bool uncaught = false;            // thrown and no catch has finished since
    bool reporting = false;           // an uncaught exception's report converts it to text
    VMExec* target = nullptr;         // the catching activation
    VMExec* searched = nullptr;       // the activation whose search found nothing
    uint8_t* savedStackTop = nullptr; // where the catching level resumes
    RValue thrown{};                  // the current exception (one reference)
    // Where an exception that no handler waits for was thrown (its code and
    // the offset of the throwing instruction), which its report names.
    const CCode* thrownIn = nullptr;
    int32_t thrownAt = 0;
    bool reportingPlace = false;      // the uncaught exception's report is being made
    void Reset();
};

extern ScriptExceptionState g_ScriptException;

// Gives back what the running level of `frame` holds on its operand stack
// under the operands of its current instruction, where an exception leaves
// the level (a level returned from, the catching level, the bottom level of
// an activation that stops): the slots the stack check found there, those
// at or above `top` (null: all of them), and the slot a refused instruction
// left there as its result (VMExec::refusedSlot). A level cut short before
// its current instruction ran (beforeInstruction) gives back that
// instruction's operands too.
void JS_ReleaseHeldSlots(VMExec* frame, const uint8_t* top, bool beforeInstruction = false);
// The running level of `frame`, just returned to from a level that left
// without its result (an exception's search, a level cut short), stands at
// its call from here on: what it holds, and where an error report places it.
void JS_StandAtCall(VMExec* frame);
// Frees every handler record of a call record (a returning call).
void ScriptException_FreeHandlers(VMSavedCall* record);
// While the report of an exception that no handler took is made: the code
// and offset where it was thrown, which the report names in place of where
// the search left the running code. False at any other time.
bool ScriptException_UncaughtPlace(const CCode** code, int32_t* offset);
// Goes on with a search that the activation `frame` has not yet seen (the
// loop calls it when it finds the unwinding flag set without a target).
void JS_ContinueExceptionSearch(VMExec* frame);
// Searches the activations for a handler from the running one out.
void JS_FindExceptionHandler();
// Throws the value (a copy with its own reference becomes the exception).
void JS_Throw(const RValue* value);

// Throw an error object of the kind with the formatted message (at most
// 2,047 bytes kept). The caller returns after the call.
void JS_ThrowTypeError(const char* format, ...) __attribute__((format(printf, 1, 2)));
void JS_ThrowReferenceError(const char* format, ...) __attribute__((format(printf, 1, 2)));
void JS_ThrowRangeError(const char* format, ...) __attribute__((format(printf, 1, 2)));
void JS_ThrowSyntaxError(const char* format, ...) __attribute__((format(printf, 1, 2)));

// The support builtins of try statements.
void F_JS_TryHook(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_JS_TryUnhook(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_JS_ThrowBuiltin(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_JS_FinishCatch(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_JS_FinishFinally(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
