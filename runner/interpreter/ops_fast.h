#pragma once
// Typed fast paths that preparation puts in place of a general handler.

#include <cstdint>

#include "runner/interpreter/instructions.h"

// The fast handler for the word, or null when its general handler serves it.
VMHandler VM_ChooseFastHandler(uint32_t word, const uint8_t* operand);
// The fused handler for the instruction sequence that starts at `at` (the
// code ends at `end`), or null when the words there are no sequence it runs.
VMHandler VM_ChooseFusedHandler(const uint8_t* at, const uint8_t* end);
