#pragma once
// Arbitrary-precision integers for the shortest correctly rounded printing of
// doubles (the binary-to-decimal algorithm of David M. Gay): 32-bit words,
// least significant first, with free lists by size class, a small private
// pool and the cached powers of five. Runner thread only: no locks.

#include <cstdint>

struct BigNum {
    BigNum* next;       // link in a free list (or in the chain of cached powers)
    int32_t k;          // size class: room for 2^k words
    int32_t capacity;   // 2^k
    int32_t sign;       // 1 for a negative difference
    int32_t wordCount;  // words in use
    uint32_t words[1];  // the block continues with the rest of the words
};

// Classes 0 to 9 are kept on free lists; larger numbers go back to the heap.
constexpr int kBigNumMaxPooledClass = 9;

BigNum* BigNum_Alloc(int k);
void BigNum_Free(BigNum* b);
// b x m in place; may move b to a block of the next class.
BigNum* BigNum_MulAdd(BigNum* b, uint32_t m);
int BigNum_HighZeroBits(uint32_t x);
BigNum* BigNum_Mul(const BigNum* a, const BigNum* b);
// b x 5^e; b is consumed (freed or returned).
BigNum* BigNum_MulPow5(BigNum* b, int e);
// b x 2^n in a new number; b is freed.
BigNum* BigNum_ShiftLeft(BigNum* b, int n);
// Sign of a - b: by word count first, then words from the top.
int BigNum_Compare(const BigNum* a, const BigNum* b);
// |a - b|, sign set when a < b; equal inputs give one word 0 with sign 0.
BigNum* BigNum_Diff(const BigNum* a, const BigNum* b);
// The top 53 bits as a double in [1, 2); bits receives the bit length of
// the top word (the caller adds 32 for each word below it).
double BigNum_ToDouble(const BigNum* b, int* bits);
// b / 2^n in place.
void BigNum_ShiftRight(BigNum* b, int n);
int BigNum_LowZeroBits(const BigNum* b);
// A result text buffer of at least n bytes; it becomes the current result.
char* BigNum_AllocDigits(int n);
// Frees a result text (forgetting it when it is the current result).
void BigNum_FreeDigits(char* s);
// The current result text, or null.
char* BigNum_CurrentDigits();
// One decimal quotient digit of b / s; b becomes the remainder.
uint32_t BigNum_QuoRem(BigNum* b, const BigNum* s);
// A number from bitCount bits of a word array (at least 1); outBits receives
// the number's bit length (0 for zero).
BigNum* BigNum_FromWords(const uint32_t* words, int bitCount, int* outBits);

// The numbers belong to one thread: the first call after a reset makes the
// calling thread their owner; a call from any other thread stops the
// program, since nothing here is locked.
void BigNum_CheckThread();

// Inspection of the allocator's state, for diagnostics.
const BigNum* BigNum_FreeListHead(int k);
bool BigNum_IsPoolBlock(const BigNum* b);
// The cached 5^4, or null before its first use; its next is 5^8, and so on.
const BigNum* BigNum_CachedPow5();
// Returns the allocator to its start: heap blocks on the free lists and the
// cached powers are freed, the pool is empty again. Numbers still held by a
// caller must not be freed afterwards.
void BigNum_Reset();
