#pragma once
// A growable text buffer: a start, a cursor resting on the terminating NUL and
// a capacity, all updated in place. The block comes from the memory manager;
// the owner frees `start` with MemoryManager::Free.

// Appends the text (null appends nothing) and returns its length. The buffer
// grows to the larger of the need + 1 and twice its capacity.
int StrBuf_Append(char** cursor, char** start, int* capacity, const char* text);
