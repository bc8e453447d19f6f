#pragma once
// The debugger's breakpoints in the code: the words they replaced.

// Writes back the word each set breakpoint replaced (through
// VM_WriteCodeWord, so that prepared code follows).
void Debug_RestoreBreakpointWords();
// Writes the break word over every used breakpoint, unless the words stand
// in the code already.
void Debug_WriteBreakpointWords();
