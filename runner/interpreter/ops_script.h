#pragma once
// The script-object variants of the computing instructions (selected by the
// word's variant field): the conversion and operator rules of the script
// object runtime, which reports misuse by throwing script exceptions.

#include <cstdint>

struct VMExec;

uint8_t* Script_Binary(uint32_t word, uint8_t* sp, VMExec* frame);
uint8_t* Script_Unary(uint32_t word, uint8_t* sp, VMExec* frame);
uint8_t* Script_Set(uint32_t word, uint8_t* sp, VMExec* frame);
uint8_t* Script_Conv(uint32_t word, uint8_t* sp, VMExec* frame);
