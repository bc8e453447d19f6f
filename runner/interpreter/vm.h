#pragma once
// The interpreter's frames, its stack of 32 KB chunks, the two loops that run
// bytecode, and its error entries.

#include <cstdint>

#include "runner/interpreter/context_stack.h"
#include "runner/interpreter/instructions.h"

struct RValue;
struct CCode;
struct VMBuffer;
class CInstance;
class ZVObjectBase;

// Record of one script-call level, 104 bytes on the interpreter stack below
// the callee's first argument.
struct VMSavedCall {
    int32_t pc;
    int32_t levelWord;
    int32_t argCount;
    int32_t savedRecordDistance;  // caller's record below the chunk's top, -1 for none
    CInstance* self;
    CInstance* other;
    VMBuffer* buffer;             // null marks the bottom record of a frame
    VMBuffer* lineTable;
    const char* source;
    const char* name;
    void* catchHandlers;
    int32_t localsSupplied;
    int32_t pad0;
    ZVObjectBase* locals;
    int64_t pad1;
    int32_t argsDistance;         // caller's arguments below the chunk's top
    int32_t pad2;
};
static_assert(sizeof(VMSavedCall) == 104, "the saved-call record is 104 bytes on the stack");

// One activation of VM::Exec; lives in its native stack frame.
struct VMExec {
    VMExec* next = nullptr;
    VMExec* prev = nullptr;
    uint8_t* stack = nullptr;
    int32_t localsSupplied = 0;
    ZVObjectBase* locals = nullptr;
    CInstance* self = nullptr;
    CInstance* other = nullptr;
    uint8_t* args = nullptr;
    int32_t argCount = 0;
    bool ownsArgs = false;        // the entry arguments hold references of their own
    bool cutShort = false;        // an error stopped the code: its top is no result
    uint8_t* code = nullptr;
    VMSavedCall* savedCall = nullptr;
    VMBuffer* buffer = nullptr;
    const char* name = "";
    VMBuffer* lineTable = nullptr;
    const char* source = "";
    int32_t stackSize = 0;
    int32_t pc = 0;
    int32_t instrIndex = 0;
    int32_t callDepth = 0;
    int32_t codeLength = 0;
    int32_t curInstrOffset = 0;
    int32_t levelWord = 0;
    VMHandler* handlers = nullptr;
    uint32_t* offsetMap = nullptr;
};

constexpr int32_t kVMStackChunkSize = 32768;
// Free bytes a script call needs below the stack top before the chunk grows.
constexpr int32_t kVMStackCallReserve = 1024;
// Bytes the stack keeps free below its lowest slot; no single instruction
// pushes more (the widest is dup: 256 values).
constexpr int32_t kVMStackGuard = 4096 + 64;
// Frames that may nest on the native stack: every builtin that runs game code
// enters VM::Exec again, and a game that recurses through one must meet an
// error, not the end of the native stack. A level takes about 1.5 KB of it
// in the sanitizer build; the bound leaves room for paths many times heavier.
constexpr int32_t kVMMaxNesting = 256;

// The interpreter's run state beyond its frames.
struct VMRunState {
    int32_t nesting = 0;    // frames of VM::Exec running now
    bool stopping = false;  // a fatal error stopped the running code: frames end, none start
    void Reset() { *this = VMRunState{}; }
};
extern VMRunState g_VMRunState;

namespace VM {
// Runs the code for self and other with the argument values (copied bitwise;
// the caller keeps them). The result receives the value left on top, if any.
void Exec(CCode* code, CInstance* self, CInstance* other, RValue* result, ZVObjectBase* locals, int32_t argc,
          RValue* args, ZVObjectBase* arguments);
// The normal loop over the prepared handler array.
void Execute(VMExec* frame, RValue* result);
// The debugger-aware loop: decodes every word itself, so breakpoint words
// written into the code take effect.
void ExecuteDebug(VMExec* frame, RValue* result, bool freeLocals);
} // namespace VM

// Interpreter globals (runner thread only).
extern VMExec* VM_CurrentFrame;
extern int32_t g_ArgumentCount;
extern RValue* g_Arguments;
extern bool g_fTrace;

#ifdef RUNNER_INSTRUCTION_BUDGET
// Fuzz builds only: the instructions left to run. Once they are spent every
// level ends before its next instruction and no result is taken from the
// stack, so that any code ends; other builds have no such test in the loop.
struct InstructionBudget {
    int64_t left = INT64_MAX;
    void Reset() { left = INT64_MAX; }
    bool Spent() const { return left < 0; }
};
extern InstructionBudget g_InstructionBudget;
#endif

// Runs a code object for events, scripts, timelines and the runtime builtins.
bool Code_Execute(CInstance* self, CInstance* other, CCode* code, RValue* result);
bool Code_ExecuteReport(CInstance* self, CInstance* other, CCode* code, RValue* result);
bool Code_ExecuteOrError(CInstance* self, CInstance* other, CCode* code, RValue* result);

// An interpreter error: reported as fatal unless errors are quiet, in which
// case the frame stops.
void VMError(VMExec* frame, const char* format, ...) __attribute__((format(printf, 2, 3)));

// Makes sure at least 1 KB is free below the stack top, moving the frame's
// stack into a larger block when it is not. Returns the (moved) stack top.
uint8_t* VMStack_Ensure(uint8_t* sp, VMExec* frame);
// The same with `bytes` more free below the stack top (a call that writes
// below its arguments). Returns null, after reporting, when the stack cannot
// hold that much.
uint8_t* VMStack_Reserve(uint8_t* sp, VMExec* frame, int64_t bytes);

// A locals object with n unset slots.
ZVObjectBase* Locals_New(int32_t n);
// The same for a run of the buffer's code: code that reads or writes its
// locals by slot gets them in a slot array, so that each access is an index
// (local slots of valid code lie below its locals count); other code gets
// slots made on demand, which cost nothing until used.
ZVObjectBase* Locals_NewFor(int32_t n, const VMBuffer* buffer);
// Slot 0 of a locals object holds the call's arguments object when the script
// object system is on.
void Locals_SetArguments(ZVObjectBase* locals, ZVObjectBase* arguments);


// Formats into a 1,024-byte buffer and prints on the debug console.
extern "C" void ZVprintf(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Integer to text in the radix.
extern "C" char* zvitoa(int value, char* buffer, int radix);
