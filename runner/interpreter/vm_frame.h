#pragma once
// interim: replaced by the interpreter's frames and code objects; only what
// error reports read of the current frame.

#include <cstdint>

struct VMExec {
    const char* name;          // the current code object's name
    const int32_t* lineTable;  // pairs of (code offset, source position), or null
    int32_t lineTableCount;    // pairs in the table
    const char* source;        // the code's source text, or null
    int32_t currentOffset;     // offset of the instruction being executed
};

// The innermost running frame, or null.
extern VMExec* VM_CurrentFrame;

// The source line holding a line entry's position (a shared buffer);
// "<unknown source line>" for a null entry.
const char* Code_GetSourceLine(const int32_t* entry, const char* text);
// The line number of a line entry's position, -1 for a null entry; when name
// is given it receives the section named by the nearest "#line " marker
// before the position (a C-heap text the caller frees) or null.
int32_t Code_GetLineNumber(const int32_t* entry, const char* text, char** name);
