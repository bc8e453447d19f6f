#pragma once
// The platform's strings (UTF-16, zero-terminated) and their conversions to
// and from the runner's UTF-8 texts: what the hosts meet where the runner
// crosses into the platform.

#include <cstdint>

// A platform string: UTF-16 units, zero-terminated, from the memory manager.
using PlatformString = char16_t*;

// Converts a zero-terminated UTF-16 text (null counts as empty) to UTF-8,
// terminator included. Without a buffer the result is a new zero-filled block
// of the needed bytes + 1 that the caller frees (MemoryManager::Free);
// otherwise it goes into buffer, which must hold the needed bytes. A lone
// surrogate becomes U+FFFD.
char* UTF16_ToUTF8(const char16_t* text, char* buffer);
// The bytes UTF16_ToUTF8 writes for the text, terminator included.
uint64_t UTF16_UTF8Bytes(const char16_t* text);
// Converts a whole UTF-8 text (null counts as empty) to a new platform string
// with its terminator; the caller releases it (PlatformString_Release). A
// byte that starts no well-formed character becomes U+FFFD.
PlatformString UTF8_ToPlatformString(const char* text);
// The decimal number of the text's characters in wrapping 64-bit arithmetic
// (characters are not checked to be digits); 0 for an empty text or one that
// starts with '-'. buffer: an optional scratch buffer for the UTF-8 form.
uint64_t PlatformString_ToUInt64(const char16_t* text, char* buffer);
// A new platform string holding a followed by b (null counts as empty).
PlatformString PlatformString_Concat(const char16_t* a, const char16_t* b);
// Releases the string held in *place and clears the place; null is allowed.
void PlatformString_Release(PlatformString* place);
