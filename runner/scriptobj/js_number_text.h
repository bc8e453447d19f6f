#pragma once
// The text of a number as the script object runtime shows it: the shortest
// string of decimal digits that reads back to the same double (correctly
// rounded binary-to-decimal conversion, shortest form), laid out in plain or
// exponent form with the script language's thresholds. This is the number
// branch of the runtime's ToString; the runner's own value text
// (STRING_RValue) is another routine.
//
// Runner thread only: the digit generator's state (the last result and the
// big numbers' free lists) is unlocked, and a call from another thread stops
// the program.

#include <cstdint>

// Room the entry asks of its buffer.
constexpr int kNumberTextCapacity = 256;

// Writes the text of *value into buffer (at least kNumberTextCapacity bytes)
// and returns the position of its terminating NUL; null only when the text
// did not fit, which cannot happen with that capacity.
char* JS_NumberToString(char* buffer, const double* value);

// Bits of the digit generator's kind word.
constexpr uint32_t kDigitsFinite = 1;
constexpr uint32_t kDigitsNegative = 8;
constexpr uint32_t kDigitsBelow = 16;  // the digits are below the exact value
constexpr uint32_t kDigitsAbove = 32;  // the digits are above it

// The shortest digits of significand x 2^exponent (significand as two
// 32-bit words, low first; non-zero): a buffer of 1 to 17 digits without
// leading or trailing zeros, the value being 0.d1d2... x 10^decpt. *end
// receives the terminating NUL. kind comes in as kDigitsFinite (plus
// kDigitsNegative) and gains kDigitsBelow or kDigitsAbove when the digits are
// not exact. The buffer is the generator's current result until
// JS_LayoutDigits frees it (or the next call does).
char* JS_ShortestDigits(int32_t exponent, const uint32_t significand[2], uint32_t* kind, int32_t* decpt, char** end);

// The same digits, always worked out with the big numbers (the generator
// uses 128-bit numbers instead where they hold the fractions; both give the
// same digits, which the tests compare).
char* JS_ShortestDigitsWithBigNumbers(int32_t exponent, const uint32_t significand[2], uint32_t* kind, int32_t* decpt,
                                      char** end);

// Lays the digits out into output (capacity bytes) with a "-" when negative;
// returns the position of the terminating NUL, or null when the text does
// not fit. Frees the digits in every case.
char* JS_LayoutDigits(char* output, char* digits, const char* end, int32_t decpt, bool negative, int capacity);
