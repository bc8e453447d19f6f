#pragma once
// The interpreter's frames, its stack of 32 KB chunks, the two loops that run
// bytecode, and its error entries.

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "runner/objects/context_stack.h"
#include "runner/interpreter/instructions.h"
#include "runner/interpreter/vm_settings.h"

struct RValue;
struct CCode;
struct VMBuffer;
struct VMEntryNote;
class CInstance;
class ZVObjectBase;
struct VMSavedCall;

// The part of a frame that belongs to the running script level, in the
// frame's own order: a script call copies it whole into its record and the
// return copies it back. It is moved in four 16-byte quarters, and a call
// writes each quarter it changes whole (the buffer with its code object, the
// locals with the record, the counter with the rest of the last quarter): a
// load of a quarter then takes its bytes from one earlier store, never from
// two, which would wait for both to reach the cache.
struct VMLevelState {
    // Any object may stand as self or other (the global object, a script
    // object), not only a game instance.
    ZVObjectBase* self;
    ZVObjectBase* other;
    VMBuffer* buffer;             // null marks the bottom record of a frame
    // The code object the level runs: its name, source text and line table
    // (VM_FrameName, VM_FrameSource, VM_FrameLineTable); null for none.
    const CCode* codeObject;
    ZVObjectBase* locals;
    VMSavedCall* savedCall;       // the level's own record
    int32_t pc;
    int32_t instrIndex;
    int32_t localsSupplied;
    int32_t levelWord;
};

// Record of one script-call level, 88 bytes on the interpreter stack below
// the callee's first argument. Its pointers into the stack (the caller's
// record and arguments) are moved with the stack when it grows.
struct VMSavedCall {
    VMLevelState caller;
    RValue* args;                 // the caller's arguments
    void* catchHandlers;
    int32_t argCount;
    int32_t pad;
};
static_assert(sizeof(VMLevelState) == 64, "a call copies the level state in four 16-byte moves each way");
static_assert(sizeof(VMSavedCall) == 88, "the saved-call record is 88 bytes on the stack");

// One activation of VM::Exec; lives in its native stack frame.
struct VMExec {
    VMExec() = default;
    // A frame entering the code at its start offset and instruction (`at`),
    // every field written once (VM::Exec's own).
    VMExec(VMExec* outer, uint8_t* chunk, ZVObjectBase* self, ZVObjectBase* other, ZVObjectBase* locals,
           int32_t localsSupplied, const CCode* code, VMBuffer* buffer, const VMEntryNote& at, VMSavedCall* bottom,
           uint8_t* args, int32_t argc);

    VMExec* next = nullptr;
    VMExec* prev = nullptr;
    uint8_t* stack = nullptr;
    // The running level's state, laid out as VMLevelState (checked below).
    ZVObjectBase* self = nullptr;
    ZVObjectBase* other = nullptr;
    VMBuffer* buffer = nullptr;
    const CCode* codeObject = nullptr;
    ZVObjectBase* locals = nullptr;
    VMSavedCall* savedCall = nullptr;
    int32_t pc = 0;
    int32_t instrIndex = 0;
    int32_t localsSupplied = 0;
    int32_t levelWord = 0;
    // Taken from the level's buffer.
    uint8_t* code = nullptr;
    VMHandler* handlers = nullptr;
    uint32_t* offsetMap = nullptr;
    int32_t codeLength = 0;
    int32_t stackSize = 0;
    int32_t callDepth = 0;
    int32_t curInstrOffset = 0;
    uint8_t* args = nullptr;      // the entry arguments, each holding a reference of its own
    int32_t argCount = 0;
    bool cutShort = false;        // an error stopped the code: its top is no result
    bool stopped = false;         // a return or an exit ended the outermost level
    // The slot an instruction refused and left in place as its result (neg
    // or not over a string or a bad value; null: none). Its error stops the
    // level, whose end gives the slot back if the stack still holds it.
    uint8_t* refusedSlot = nullptr;
    bool refusedSlotIsValue = false;  // a value slot, else a string slot
};
#define RUNNER_VM_LEVEL_FIELD(f)                                                                               \
    static_assert(offsetof(VMExec, f) - offsetof(VMExec, self) == offsetof(VMLevelState, f),                 \
                  "the frame holds the level state in the record's order")
RUNNER_VM_LEVEL_FIELD(other);
RUNNER_VM_LEVEL_FIELD(locals);
RUNNER_VM_LEVEL_FIELD(buffer);
RUNNER_VM_LEVEL_FIELD(codeObject);
RUNNER_VM_LEVEL_FIELD(savedCall);
RUNNER_VM_LEVEL_FIELD(pc);
RUNNER_VM_LEVEL_FIELD(instrIndex);
RUNNER_VM_LEVEL_FIELD(localsSupplied);
RUNNER_VM_LEVEL_FIELD(levelWord);
#undef RUNNER_VM_LEVEL_FIELD
static_assert(offsetof(VMExec, code) - offsetof(VMExec, self) == sizeof(VMLevelState),
              "the level state ends where the buffer's data begins");

// The running level's name ("" without a code object), source text ("" without
// one) and line table (null without one), from its code object.
const char* VM_FrameName(const VMExec* frame);
const char* VM_FrameSource(const VMExec* frame);
const VMBuffer* VM_FrameLineTable(const VMExec* frame);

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
    uint8_t zeroAfterStop[3] = {};  // kept zero: FirstWord reads them
    // The stack chunk of the last frame that ended, kept for the next one:
    // every event enters a frame, and the pool's bookkeeping costs more than
    // the code of a short event.
    uint8_t* spareChunk = nullptr;
    void Reset();

    // The nesting and the stop in one word: below kVMMaxNesting only while
    // the nesting is and no stop is on (the bytes after the stop are zero).
    uint64_t FirstWord() const
    {
        uint64_t word;
        memcpy(&word, this, sizeof word);
        return word;
    }
};
static_assert(offsetof(VMRunState, stopping) == 4 && offsetof(VMRunState, zeroAfterStop) == 5 &&
              offsetof(VMRunState, spareChunk) == 8, "the nesting, the stop and three zero bytes make the first word");
extern VMRunState g_VMRunState;

namespace VM {
// Runs the code for self and other with the argument values (copied bitwise;
// the caller keeps them). The result receives the value left on top, if any.
void Exec(CCode* code, CInstance* self, CInstance* other, RValue* result, ZVObjectBase* locals, int32_t argc,
          RValue* args, ZVObjectBase* arguments);
// The normal loop: the counter, index and stack bounds in registers, the
// commonest words run in place, every other word by its prepared handler.
void Execute(VMExec* frame, RValue* result);
// The debugger-aware loop: decodes every word itself, so breakpoint words
// written into the code take effect.
void ExecuteDebug(VMExec* frame, RValue* result, bool freeLocals);
} // namespace VM

// The code running now (runner thread only): its innermost frame and the
// arguments of the innermost call. Frames live on the native stack and the
// arguments in their callers' stacks: the record owns nothing, and each run
// puts back what it changed.
struct RunningCodeState {
    VMExec* frame = nullptr;
    int32_t argumentCount = 0;
    RValue* arguments = nullptr;
    void Reset() { *this = RunningCodeState{}; }
};
extern RunningCodeState g_RunningCode;

inline constexpr VMExec*& VM_CurrentFrame = g_RunningCode.frame;
inline constexpr int32_t& g_ArgumentCount = g_RunningCode.argumentCount;
inline constexpr RValue*& g_Arguments = g_RunningCode.arguments;
inline bool& g_fTrace = g_VMSettings.trace;

#ifdef RUNNER_INSTRUCTION_BUDGET
// Fuzz and sanitizer builds only: the instructions left to run. Once they are spent every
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
// Stops the code that runs, after a fatal error of a game that goes on to
// its end: every running level ends, and none starts until the outermost
// one has ended.
void VM_StopRunningCode();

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
// object system is on (null when the locals have no slot 0).
RValue* Locals_ArgumentsSlot(ZVObjectBase* locals);
void Locals_SetArguments(ZVObjectBase* locals, ZVObjectBase* arguments);


// Formats into a 1,024-byte buffer and prints on the debug console.
extern "C" void ZVprintf(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Integer to text in the radix.
extern "C" char* zvitoa(int value, char* buffer, int radix);
