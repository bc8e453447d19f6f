#pragma once
// The script-object variants of the computing instructions (selected by the
// word's variant field): the conversion and operator rules of the script
// object runtime, which reports misuse by throwing script exceptions.

#include <cstddef>
#include <cstdint>

#include "runner/foundation/rvalue.h"

struct VMExec;

// The left text then the right in a new record holding one reference: the
// join of `+` for the interpreter and for scripts alike. Null when the
// result would be longer than a text record can count (2^31 - 1 bytes); a
// record without a text when the memory is not there.
RefString* Ops_JoinBytes(const char* left, size_t leftLength, const char* right, size_t rightLength);
RefString* Ops_JoinTexts(const RefString* left, const RefString* right);

uint8_t* Script_Binary(uint32_t word, uint8_t* sp, VMExec* frame);
uint8_t* Script_Unary(uint32_t word, uint8_t* sp, VMExec* frame);
uint8_t* Script_Set(uint32_t word, uint8_t* sp, VMExec* frame);
uint8_t* Script_Conv(uint32_t word, uint8_t* sp, VMExec* frame);
