#pragma once
// Typed fast paths that preparation puts in place of a general handler.

#include <cstdint>

#include "runner/interpreter/instructions.h"

// The fast handler for the word, or null when its general handler serves it.
VMHandler VM_ChooseFastHandler(uint32_t word, const uint8_t* operand);
// Finds the fused sequences of the prepared buffer (its offset map built),
// records them in the buffer and puts their handlers in the handler array.
void VM_PrepareFused(VMBuffer* buffer, VMHandler* handlers);
