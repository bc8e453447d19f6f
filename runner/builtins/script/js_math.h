#pragma once
// The Math object of the script object runtime: its eight constants and
// eighteen functions. Math.random draws from the runner's one random
// generator, so it advances the sequence the game's random builtins read.
// Runner thread only.

class CInstance;
struct RValue;

void JS_Math_abs(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void JS_Math_max(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void JS_Math_min(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void JS_Math_pow(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void JS_Math_random(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void JS_Math_round(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);

// Math.round of a number: to nearest with ties to even; NaN and the
// infinities stay as they are, and so does every value beyond the 32-bit
// integer range rounded the same way (the 32-bit conversion is left out
// there); within that range the result is an integer, so -0.4 gives +0.
double JS_MathRound(double value);

// Makes Math and defines it on the global object (after String, in the
// runtime's set-up order).
void JS_Math_Init();
