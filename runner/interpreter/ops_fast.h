#pragma once
// What the loop reads of the typed fast paths and combined steps that
// preparation (runner/preparation/prepare.h) puts in place of general
// handlers: the fused sequences' records, and the text join of the
// script-object add.

#include <cstdint>

#include "runner/foundation/rvalue.h"
#include "runner/interpreter/instructions.h"

struct RValue;
class CInstance;

// The record a push of text constant `index` of the game's string table
// leaves on the stack, owning one reference; null for an index outside it.
RefString* VM_LiteralText(int32_t index);

// The scope a fused sequence loads from and the destination of its result.
enum class VMFusedStore : uint8_t { None, Local, Self, Argument, Stack };

// A fused sequence, decoded once: "push var; push const; add/sub/mul; pop
// var" (or its first three words, the result left on the stack) and "push
// var; push const; set; bt/bf". The update's operator may be the
// script-object form (variant 1), its constant then made a value by a
// "conv" word before it: five words (four on the stack).
struct VMFused {
    uint32_t first = 0;     // the words as prepared
    uint32_t second = 0;
    VMFusedStore load = VMFusedStore::None;
    int32_t loadSlot = 0;
    int32_t loadHash = 0;   // the slot's key hash in an instance's slot map (SelfCell_Hash)
    double constant = 0;
    // An add or subtract whose result is `left + addend` to the bit: the
    // loops add without telling the two apart.
    double addend = 0;
    bool adds = false;
    uint32_t op = 0;        // third word
    uint32_t last = 0;      // last word (the third of a three-word sequence)
    const uint8_t* secondAt = nullptr;
    const uint8_t* opAt = nullptr;
    const uint8_t* lastAt = nullptr;
    int32_t words = 4;
    VMFusedStore store = VMFusedStore::None;  // the update's destination
    int32_t storeSlot = 0;
    int32_t storeHash = 0;
    int32_t length = 0;     // bytes of the words
    int32_t offset = 0;     // of the first word
    int32_t target = 0;     // a test's branch target and its instruction index
    int32_t targetIndex = 0;
    bool sameCell = false;  // an update stores into the variable it loads
    bool script = false;    // the operator's script-object form: a NaN result is the runtime's NaN
    uint8_t relation = 0;   // a test's relation (1 to 6)
    bool jumpWhenHolds = false;  // a test's branch is bt
    bool backward = false;  // a test's branch lands at or before its word
};

// The script-object add of the two text values on top of the stack: the
// new top (the joined text in the left operand's slot, both operands'
// references dropped), or null with nothing done when either is no text or
// the join would be longer than a text can be.
uint8_t* VM_JoinTextValues(uint8_t* sp);
