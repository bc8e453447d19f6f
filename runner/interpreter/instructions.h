#pragma once
// The instruction format shared by the loader, the handlers and the loops:
// bit fields of the 32-bit word, opcodes, operand type codes and the handler
// signature.

#include <cstdint>

struct VMExec;
struct VMBuffer;

// Every handler: (instruction word, stack top, address of the operand after
// the word, frame) -> new stack top. The stack grows towards lower addresses.
using VMHandler = uint8_t* (*)(uint32_t word, uint8_t* sp, uint8_t* operand, VMExec* frame);

// Opcodes (the word's top byte).
enum : uint8_t {
    OP_POPV = 0x05,
    OP_CONV = 0x07,
    OP_MUL = 0x08,
    OP_DIV = 0x09,
    OP_REM = 0x0A,
    OP_MOD = 0x0B,
    OP_ADD = 0x0C,
    OP_SUB = 0x0D,
    OP_AND = 0x0E,
    OP_OR = 0x0F,
    OP_XOR = 0x10,
    OP_NEG = 0x11,
    OP_NOT = 0x12,
    OP_SHL = 0x13,
    OP_SHR = 0x14,
    OP_SET = 0x15,
    OP_POP = 0x45,
    OP_PUSHV = 0x80,
    OP_PUSHI = 0x84,
    OP_DUP = 0x86,
    OP_CALLV = 0x99,
    OP_RET = 0x9C,
    OP_EXIT = 0x9D,
    OP_POPZ = 0x9E,
    OP_B = 0xB6,
    OP_BT = 0xB7,
    OP_BF = 0xB8,
    OP_PUSHENV = 0xBA,
    OP_POPENV = 0xBB,
    OP_PUSH = 0xC0,
    OP_PUSHL = 0xC1,
    OP_PUSHG = 0xC2,
    OP_PUSHB = 0xC3,
    OP_CALL = 0xD9,
    OP_BREAK = 0xFF,
};

// Operand and stack-slot type codes.
enum : uint8_t {
    VT_DOUBLE = 0,
    VT_FLOAT = 1,
    VT_INT = 2,
    VT_LONG = 3,
    VT_BOOL = 4,
    VT_VARIABLE = 5,
    VT_STRING = 6,
    VT_DEBUG_STRING = 7,
    VT_NONE = 8,
    VT_UNDEFINED = 9,
    VT_IMMEDIATE = 15,
};

// Bit 30 of the word: an operand of the first type's size follows it.
constexpr uint32_t kOperandFlag = 0x40000000u;

// Bytes of operand that bit 30 adds, by first type code.
inline constexpr uint8_t kOperandSize[16] = {8, 4, 4, 8, 4, 4, 4, 4, 0, 0, 0, 0, 0, 0, 0, 0};

inline uint32_t Instr_Opcode(uint32_t word) { return word >> 24; }
inline uint32_t Instr_HandlerIndex(uint32_t word) { return (word >> 24) & 0x1Fu; }
inline uint32_t Instr_FirstType(uint32_t word) { return (word >> 16) & 0xFu; }
inline uint32_t Instr_SecondType(uint32_t word) { return (word >> 20) & 0xFu; }
inline int32_t Instr_Low(uint32_t word) { return static_cast<int16_t>(word & 0xFFFFu); }

// Bytes the instruction occupies, operand included.
inline int32_t Instr_Length(uint32_t word)
{
    return 4 + ((word & kOperandFlag) ? kOperandSize[Instr_FirstType(word)] : 0);
}

// True when the word's handler may jump: the branches, pushenv and popenv
// (except the popenv that leaves a block early), by handler index, so that
// every opcode running one of those handlers counts.
inline bool Instr_Jumps(uint32_t word)
{
    switch (Instr_HandlerIndex(word)) {
    case 22:
    case 23:
    case 24:
    case 26: return true;
    case 27: return ((word >> 16) & 0xFFu) != 0xF0u;
    default: return false;
    }
}

// Byte offset of the target of the branch word at byte offset `at`.
inline int64_t Instr_BranchTarget(uint32_t word, int64_t at)
{
    const int32_t words = static_cast<int32_t>(word << 9) >> 9;
    return at + 4 * static_cast<int64_t>(words);
}

// Where the jump of the word at byte offset `at` lands, as its handler
// computes it: from the program counter past the word and any operand, less 4.
inline int64_t Instr_JumpTarget(uint32_t word, int64_t at)
{
    return Instr_BranchTarget(word, at + Instr_Length(word) - 4);
}

// Mnemonic of an opcode; "unknown" for the ones the set does not list.
const char* Instr_Mnemonic(uint32_t opcode);

// Stack-slot width of a type code (0 for types without a slot).
inline int32_t Instr_SlotSize(uint32_t type)
{
    switch (type) {
    case VT_DOUBLE:
    case VT_LONG:
    case VT_STRING: return 8;
    case VT_FLOAT:
    case VT_INT:
    case VT_BOOL: return 4;
    case VT_VARIABLE: return 16;
    default: return 0;
    }
}

// The prepared form the normal loop runs: one record per instruction. The
// loop runs the commonest words itself, by kind; every other word (and any
// word written over the code since, VM_WriteCodeWord) goes through its
// handler.
enum VMOpKind : uint8_t {
    VMK_Handler = 0,
    VMK_PushI,
    VMK_Push4,
    VMK_Push8,
    VMK_PushLocal,
    VMK_PopLocal,
    VMK_PushSelf,
    VMK_PopSelf,
    VMK_PushArgument,
    VMK_B,
    VMK_Bt,
    VMK_Bf,
    VMK_ConvInt,
    VMK_ConvBool,
    VMK_UpdateLocal,
    VMK_UpdateSelf,
    VMK_UpdateArgument,
    VMK_TestLocal,
    VMK_TestSelf,
    VMK_TestArgument,
    VMK_CallScript,  // a script call by id (the record holds its call site: VM_CallSiteOf)
    VMK_Ret,
    // A call of a function value (call.v): a script function entered in the
    // loop when it needs nothing but its level.
    VMK_CallValue,
    // A property of an object value (scope -9 on the stack) read and written
    // where a plain object holds it as a data property of its own.
    VMK_PushProperty,
    VMK_PopProperty,
    // An element of an array variable read or written at an index that a
    // local holds: "push.l.v index; conv.v.i; push.v/pop.v.v scope.a[]", by
    // the array's scope (local, self, global). The record's target is the
    // index's local slot, its target index the array variable's slot.
    VMK_ElementRead,
    VMK_ElementWrite = VMK_ElementRead + 3,
    // A local updated by a constant and then tested against one, the eight
    // words of a counting loop's step and test ("push.l.v i; push c; add/sub/mul;
    // pop.v.v i; push.l.v i; push n; set; bt/bf"), by the test's relation
    // (relation - 1), which the loop then knows without reading it: the
    // record's target is the update's fused record, its target index where
    // the branch lands.
    VMK_CountLocal = VMK_ElementWrite + 3,
    // A local combined with an element read at an index a local holds and
    // stored back ("push.l.v s; push.l.v index; conv.v.i; push.v scope.a[];
    // add/sub/mul/div.v.v; pop.v.v s"), by the array's scope: the record's
    // target is the local's slot, its target index the operator (0 add,
    // 1 sub, 2 mul, 3 div); the next record holds the element read.
    VMK_CombineElement = VMK_CountLocal + 6,
    // A local stored into an element at an index a local holds ("push.l.v x;
    // push.l.v index; conv.v.i; pop.v.v scope.a[]"), by the array's scope:
    // the record's target is the stored local's slot; the next record holds
    // the element write.
    VMK_StoreElement = VMK_CombineElement + 3,
    // Typed arithmetic (add, sub, mul, div) and comparison, by operand pair
    // (VMK_ArithPairs of each).
    VMK_Arith = VMK_StoreElement + 3,
    VMK_Set = VMK_Arith + 4 * 6,
    // A fused test (VMK_TestLocal, Self, Argument) by its relation, which the
    // loop then knows without reading it: scope * 6 + relation - 1.
    VMK_TestRelation = VMK_Set + 6,
    VMK_End = VMK_TestRelation + 3 * 6,  // the closing record: the end of the code
    // conv.i.v: an int32 slot made a real value (a builtin's constant
    // argument, as compiled code pushes it).
    VMK_ConvIntValue,
    // add.v.v variant 1, the script-object add of two values: two numbers
    // add and two texts join in the loop; every other pair takes the handler.
    VMK_ScriptAdd,
    // dup.v 0 and popz.v (a method call's receiver taken twice, a call's
    // result dropped): a value that copies bitwise is copied or dropped in
    // the loop; every other form and value takes the handler.
    VMK_Dup,
    VMK_PopNull,
    // "push.i.e -10" and the script element read (push.v stack.name) or
    // write (pop.v.v stack.name) that follows it, run as one when the stack
    // holds a script Array and a number key: the container scope is never
    // pushed. The record's target holds the bytes of both words; the next
    // record keeps its own kind, for a jump to it and for a word written
    // over it.
    VMK_ArrayElementRead,
    VMK_ArrayElementWrite,
    // A method read and called at once ("push.i.e -9; push.v stack.name;
    // call.v n", as f.call(o, x) compiles): the property's site and the
    // call's site (the next two records, which keep their own kinds for a
    // jump into the middle and a word written over them) answer both while
    // they hold; else the three words run one by one from the first.
    VMK_MethodCall,
    // A small whole constant pushed and made a real value at once ("push.i.e
    // k; conv.i.v", as compiled code passes a builtin its constant argument):
    // the value is pushed without the int32 slot between. The next record
    // keeps its own kind, for a jump to it and for a word written over it.
    VMK_PushIntValue,
    // call.i of a builtin by id: the builtin is called from the loop with the
    // frame as its handler would leave it, and a result that the next word
    // (popz.v, as prepared) drops is dropped at once.
    VMK_CallBuiltin,
    // Typed mod of two whole numbers, by operand pair (VMK_ArithPairs of
    // them): whole values below 2^53 in magnitude, the divisor at least 1 in
    // magnitude, run in the loop; every other pair takes the handler.
    VMK_Mod,
    // A fused update of an argument that leaves its result on the stack and
    // the call by id of one argument after it (f(argument0 - 1)): the call
    // is entered straight from the update with the argument known to be on
    // the stack. The call's record keeps its own kind, for a jump to it and
    // for a word written over it.
    VMK_ArgumentCall = VMK_Mod + 6,
    // An argument pushed and returned at once ("push.v -13.n; ret.v", as
    // compiled code returns an argument): the argument goes to the caller
    // without the push. The return's record keeps its own kind, for a jump
    // to it and for a word written over it.
    VMK_ReturnArgument,
    VMK_Count,
};
inline constexpr int32_t VMK_ArithPairs = 6;
// Bytes of the three words of an element access run as one.
inline constexpr int32_t kElementSequenceBytes = 20;
// Bytes of the six words of a local combined with an element.
inline constexpr int32_t kCombineSequenceBytes = 8 + kElementSequenceBytes + 4 + 8;

struct VMOp {
    uint32_t word = 0;   // the word as prepared
    uint8_t kind = VMK_Handler;
    uint8_t length = 0;  // bytes of the word and its operand
    uint8_t backward = 0;  // a branch whose target is at or before it
    uint8_t written = 0;   // a word was written over it after preparation
    int32_t target = 0;  // a branch's target; a fused sequence's record (byte offset); with the
                     // target index, a script call's site (its address)
    int32_t targetIndex = 0;
};
static_assert(sizeof(VMOp) == 16);

// The 32 general handlers, by handler index.
extern const VMHandler g_HandlerTable[32];

// The loop's way into preparation, which lies above it
// (runner/preparation/prepare.h) and answers through PreparationHooks
// (preparation_hooks.h).
//
// Prepares the buffer and checks the code that runs from the entry `offset`
// (a code object's start offset): the instruction there exists, and along
// every path from it each instruction finds on the stack the slots it reads,
// of the types it reads them as (the stack check). Each entry is checked
// once. Returns false when the code must not run; the buffer is then marked
// damaged unless the offset is no instruction start.
bool VM_PrepareEntry(VMBuffer* buffer, int64_t offset);
// The same for a catch or finally target, entered with the thrown value on
// the level's stack.
bool VM_PrepareCatchEntry(VMBuffer* buffer, int64_t offset);

// Writes a word over code (the debugger's breakpoints and their restoring):
// what preparation decided about the instruction there is forgotten, so the
// loops run it through its handler, and a fused sequence that holds it word
// by word. Every write over code that may have been prepared goes through
// here; the loops do not compare words while they run. Without preparation
// in force nothing was prepared, and the word is written as it is.
void VM_WriteCodeWord(uint32_t* address, uint32_t word);
// Takes a buffer out of the list of prepared buffers (its destructor).
void VM_ForgetPrepared(VMBuffer* buffer);
// The prepared buffers, linked through their own records (a word written
// over code looks its buffer up here). Buffers leave the list as they are
// destroyed, so the list never holds a dead one and needs no reset.
extern VMBuffer* g_VMPreparedBuffers;

// The handlers (their bodies live with their instruction families).
uint8_t* Push(uint32_t, uint8_t*, uint8_t*, VMExec*);
uint8_t* DoPushLocal(uint32_t, uint8_t*, uint8_t*, VMExec*);
uint8_t* DoPushGlobal(uint32_t, uint8_t*, uint8_t*, VMExec*);
uint8_t* DoPushBuiltin(uint32_t, uint8_t*, uint8_t*, VMExec*);
uint8_t* DoPushI(uint32_t, uint8_t*, uint8_t*, VMExec*);
uint8_t* Pop(uint32_t, uint8_t*, uint8_t*, VMExec*);
uint8_t* DoPopLocal(uint32_t, uint8_t*, uint8_t*, VMExec*);
uint8_t* DoPopNull(uint32_t, uint8_t*, uint8_t*, VMExec*);
uint8_t* DoDup(uint32_t, uint8_t*, uint8_t*, VMExec*);
uint8_t* DoConv(uint32_t, uint8_t*, uint8_t*, VMExec*);
uint8_t* DoConvIntToVar(uint32_t, uint8_t*, uint8_t*, VMExec*);
uint8_t* DoMul(uint32_t, uint8_t*, uint8_t*, VMExec*);
uint8_t* DoDiv(uint32_t, uint8_t*, uint8_t*, VMExec*);
uint8_t* DoRem(uint32_t, uint8_t*, uint8_t*, VMExec*);
uint8_t* DoMod(uint32_t, uint8_t*, uint8_t*, VMExec*);
uint8_t* DoAdd(uint32_t, uint8_t*, uint8_t*, VMExec*);
uint8_t* DoSub(uint32_t, uint8_t*, uint8_t*, VMExec*);
uint8_t* DoAnd(uint32_t, uint8_t*, uint8_t*, VMExec*);
uint8_t* DoOr(uint32_t, uint8_t*, uint8_t*, VMExec*);
uint8_t* DoXor(uint32_t, uint8_t*, uint8_t*, VMExec*);
uint8_t* DoNeg(uint32_t, uint8_t*, uint8_t*, VMExec*);
uint8_t* DoNot(uint32_t, uint8_t*, uint8_t*, VMExec*);
uint8_t* DoShl(uint32_t, uint8_t*, uint8_t*, VMExec*);
uint8_t* DoShr(uint32_t, uint8_t*, uint8_t*, VMExec*);
uint8_t* DoSet(uint32_t, uint8_t*, uint8_t*, VMExec*);
uint8_t* DoB(uint32_t, uint8_t*, uint8_t*, VMExec*);
uint8_t* DoBt(uint32_t, uint8_t*, uint8_t*, VMExec*);
uint8_t* DoBf(uint32_t, uint8_t*, uint8_t*, VMExec*);
uint8_t* DoCall(uint32_t, uint8_t*, uint8_t*, VMExec*);
uint8_t* DoCallBuiltin(uint32_t, uint8_t*, uint8_t*, VMExec*);
// The builtin `id` called with the argc arguments at sp, which the stack
// holds, from the loop (the frame's counter past the call); returns the stack
// top with the result in place of the arguments.
uint8_t* VM_CallBuiltinFromLoop(uint32_t id, int32_t argc, uint8_t* sp, VMExec* frame);
uint8_t* DoCallScriptById(uint32_t, uint8_t*, uint8_t*, VMExec*);
// A call of a function value (call.v), as DoCall runs it.
uint8_t* DoCallValue(uint32_t, uint8_t*, uint8_t*, VMExec*);
uint8_t* DoPushEnv(uint32_t, uint8_t*, uint8_t*, VMExec*);
uint8_t* DoPopEnv(uint32_t, uint8_t*, uint8_t*, VMExec*);
uint8_t* DoRet(uint32_t, uint8_t*, uint8_t*, VMExec*);
uint8_t* DoExit(uint32_t, uint8_t*, uint8_t*, VMExec*);
// The break instruction (debugger breakpoints and the array index check).
uint8_t* DoBreak(uint32_t word, uint8_t* sp, VMExec* frame);
