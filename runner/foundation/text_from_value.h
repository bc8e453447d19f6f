#pragma once
// The text that drawing (and other builtins) make of any script value.

struct RValue;

// A new text of the value's text form (strings as they are, whole numbers
// without decimals, other numbers with two, arrays braced, the other kinds
// by their names), from the memory manager; the caller frees it with
// MemoryManager::Free. Null only when no memory could be had.
char* Text_FromValue(const RValue* value);
