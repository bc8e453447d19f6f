#pragma once
// What the loop asks of preparation, which lies above it
// (runner/preparation/): the check and preparation of an entry and of a catch
// or finally target before they run, a word written over code that may have
// been prepared, and the slots a level holds where an exception leaves it.
// Preparation_InstallHooks puts the answers in force with the runner's other
// hooks; until it has, no entry runs (it reads as code that must not run), a
// word is written over code as it is and a level left holds nothing.

#include <cstdint>

struct VMBuffer;

struct PreparationHooks {
    bool (*prepareEntry)(VMBuffer* buffer, int64_t offset) = nullptr;
    bool (*prepareCatchEntry)(VMBuffer* buffer, int64_t offset) = nullptr;
    void (*writeCodeWord)(uint32_t* address, uint32_t word) = nullptr;
    // The owning slots a level of the code holds below the operands of
    // instruction `index` (beforeInstruction: all of them, its operands
    // too, before it runs), as the stack check follows the code: per slot
    // its distance in bytes from the level's base to the slot's start,
    // times 2, plus 1 for a value (else a string slot); before the
    // instruction, a code below zero names a slot from the stack top
    // instead: -1 less its distance from the top times 2, less 1 for a
    // value. A slot may be named both ways. Only the slots every path there
    // agrees on.
    const int32_t* (*heldSlots)(VMBuffer* buffer, int32_t index, bool beforeInstruction, int32_t* count) = nullptr;
};
extern PreparationHooks g_PreparationHooks;
