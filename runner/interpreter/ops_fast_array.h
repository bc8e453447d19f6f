#pragma once
// Typed fast paths for indexed reads and writes of array elements.

#include <cstdint>

#include "runner/interpreter/instructions.h"

// The fast handler for an indexed push or pop of a local, self or global
// array with the index on the stack; null for every other word.
VMHandler VM_ChooseArrayHandler(uint32_t word, const uint8_t* operand);
