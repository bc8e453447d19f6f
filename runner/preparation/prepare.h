#pragma once
// Preparation: the bytecode checked once, the handler array and offset map
// the normal loop runs over, the typed fast paths and combined steps put in
// place of general handlers, the reads of `arguments[k]` taken from a call's
// own arguments, and the stack check of each entry. It lies above the loop
// (runner/interpreter/), which reaches it through PreparationHooks
// (runner/interpreter/preparation_hooks.h): VM_PrepareEntry,
// VM_PrepareCatchEntry and VM_WriteCodeWord (instructions.h) answer through
// the entries Preparation_InstallHooks puts in force.

#include <cstdint>

#include "runner/interpreter/code.h"
#include "runner/interpreter/instructions.h"
#include "runner/interpreter/ops_fast.h"

// Puts preparation's answers in PreparationHooks. Idempotent; called with the
// runner's other hooks (Runner_InstallHooks).
void Preparation_InstallHooks();

// The answers behind VM_PrepareEntry, VM_PrepareCatchEntry and
// VM_WriteCodeWord (instructions.h says what each does).
bool Preparation_PrepareEntry(VMBuffer* buffer, int64_t offset);
bool Preparation_PrepareCatchEntry(VMBuffer* buffer, int64_t offset);
// The owning slots a level holds below the operands of instruction `index`,
// or all of them before it runs (PreparationHooks::heldSlots), found for
// every instruction at the first ask and kept in the buffer.
const int32_t* Preparation_HeldSlots(VMBuffer* buffer, int32_t index, bool beforeInstruction, int32_t* count);
void Preparation_WriteCodeWord(uint32_t* address, uint32_t word);

// Builds the prepared form (handler array and offset map) unless the buffer
// has it already, after checking once that every instruction, operand and
// branch target lies inside the buffer. Returns false (after reporting the
// damage) when the bytecode cannot run; such a buffer is never run.
bool VM_Prepare(VMBuffer* buffer);

// Records damage found in the buffer (the first instruction concerned and
// why); returns false.
bool MarkDamaged(VMBuffer* buffer, int32_t offset, const char* reason);

// The handler the prepared array holds for the word: a fast path or the
// handler table's entry for its handler index.
VMHandler VM_ChooseHandler(uint32_t word, const uint8_t* operand);

// Puts a handler in place of the prepared one of instruction `index`; the
// loop then runs that word through it.
void VM_SetHandler(VMBuffer* buffer, int32_t index, VMHandler handler);

// Prepares the buffer and returns its handler array (null when it cannot run).
VMHandler* VM_GetHandlers(VMBuffer* buffer);

// True when `offset` is where an instruction of the prepared buffer begins, or
// the end of the code.
bool VM_IsInstructionStart(const VMBuffer* buffer, int64_t offset);

// The prepared handler of a variable access whose scope comes from the stack
// in a way the stack check could not know (it refuses the scopes that take
// values off the stack, then runs the access).
uint8_t* VM_CheckedScopeAccess(uint32_t, uint8_t*, uint8_t*, VMExec*);

// True unless the word provably leaves the frame's locals object alone: it
// neither reads nor writes a local nor may hand the locals to native code.
bool VM_WordReachesLocals(uint32_t word, const uint8_t* operand);

// Finds the reads above in a buffer being prepared, after its fused
// sequences: when every use of its locals object is one of them, the buffer
// is marked (m_argumentsFromVector, m_argumentsMaxIndex) and the first word
// of each read gets a handler that runs the read as one step on a level
// without a locals object and as the words stand on any other level.
void VM_PrepareArgumentReads(VMBuffer* buffer, VMHandler* handlers, int32_t count);

// The fast handler for the word, or null when its general handler serves it.
VMHandler VM_ChooseFastHandler(uint32_t word, const uint8_t* operand);
// Finds the fused sequences of the prepared buffer (its offset map built),
// records them in the buffer and puts their handlers in the handler array.
void VM_PrepareFused(VMBuffer* buffer, VMHandler* handlers);

// The kind the normal loop runs a word as, from the handler prepared for it.
uint8_t VM_OpKindFor(VMHandler handler);
// The buffer's fused sequences (null when it has none).
const VMFused* VM_FusedSequences(const VMBuffer* buffer);
