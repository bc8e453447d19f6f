#pragma once
// Walking UTF-8 text by characters. Texts are zero-terminated byte strings;
// positions are pointers into the caller's text.
//
// Character spans: a byte below 0x80 is one character; a lead byte 0xF0 to
// 0xF7 starts a four-byte character; any other byte of 0x80 or above starts
// a character of three bytes when its bit 0x20 is set and of two bytes
// otherwise (stray continuation bytes included). A span never reaches past
// the terminating zero. These are the spans the text layer counts with, so
// character positions agree across the runner.
//
// Codes: one byte gives itself; two bytes ((b0 & 0x1F) << 6) | (b1 & 0x3F);
// three bytes the same pattern cut to 16 bits; four bytes the full code
// point. Bytes a span lacks at the terminator count as zero bits.

#include <cstdint>

// Bytes of the character at text (0 at the terminator).
int32_t UTF8_CharBytes(const char* text);
// True when the character at text is a whole, well-formed sequence of its
// span: the lead byte of its length and continuation bytes after it.
bool UTF8_IsWellFormed(const char* text);

// The code of the character at *cursor; the cursor moves past it. At the
// terminator the code is 0 and the cursor stays.
uint32_t UTF8_NextChar(const char** cursor);
// Number of characters; 0 for null.
int32_t UTF8_CharCount(const char* text);
// 0 when the first n characters of a and b are equal, or when both end
// together before n; else a's differing code minus b's (a text that ends
// counts as code 0, and differs from a character even when that one's code
// is 0).
int32_t UTF8_CompareN(const char* a, const char* b, int32_t n);
// The first character of the haystack at which the needle's characters
// follow, or null. An empty needle matches at the first character of a
// non-empty haystack; an empty or null haystack gives null.
const char* UTF8_FindString(const char* haystack, const char* needle);
// 0-based character index of the needle's first occurrence in the haystack;
// -1 when either is null or empty or when there is none.
int32_t UTF8_FindPos(const char* needle, const char* haystack);
// The last character of the text that is the single-byte character c1 or
// c2, or null.
const char* UTF8_FindLastOfEither(const char* text, char c1, char c2);

// Writes the encoding of code into out (room for 4 bytes, no terminator) and
// returns its length: below 0x80 (negative codes included) one byte of the
// low 7 bits; below 0x800 two bytes; below 0x10000 three; up to 0x10FFFF
// four; beyond that the three bytes of the low 16 bits.
int32_t UTF8_Encode(int32_t code, char* out);
// Bytes that UTF8_Encode writes for code.
int32_t UTF8_EncodedBytes(int32_t code);
// Pointer past `count` characters from text, stopping at the terminator.
const char* UTF8_Skip(const char* text, int64_t count);
