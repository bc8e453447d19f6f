#pragma once
// Calls of code that uses its Arguments object only to read `arguments[k]`
// (k a constant) and `arguments.length`: such a call makes neither the
// Arguments object nor a locals object to hold it, and those reads take the
// values from the call's own arguments, which the code never writes. Every
// other use of `arguments` (handing it on, storing it, writing into it,
// reading callee or any other name, walking it) keeps the object.

#include <cstdint>

#include "runner/gamefile/code_entries.h"
#include "runner/interpreter/code.h"
#include "runner/probes/debugger_link.h"

// Preparation finds the reads (VM_PrepareArgumentReads in
// runner/preparation/prepare.h).

// True when a call of code (prepared into buffer) passing argc arguments,
// with no padding up to the function's "length", may run without a locals
// and an Arguments object: the code is marked, every constant index it reads
// lies below argc (so each read finds an argument, as the object's element
// store would), and no debugger may look at the level's locals.
[[gnu::always_inline]] inline bool VM_ArgumentsFromVector(const CCode* code, const VMBuffer* buffer, int32_t argc)
{
    constexpr int32_t kCodeFlagArguments = 1;
    constexpr int32_t kCodeFlagNoLocals = 4;
    return buffer->m_argumentsFromVector && argc > buffer->m_argumentsMaxIndex &&
           (code->i_flags & (kCodeFlagArguments | kCodeFlagNoLocals)) == kCodeFlagArguments &&
           g_ScriptObjectsEnabled && g_pDebugLink == nullptr;
}
