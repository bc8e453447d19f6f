#pragma once
// interim: replaced by the script object runtime's throw and catch
// (`CatchHandlerRecords`), which sets this state when a script exception is
// thrown; until then nothing throws.

#include <cstdint>

#include "runner/foundation/rvalue.h"

struct VMExec;

struct ScriptExceptionState {
    bool pending = false;
    VMExec* target = nullptr;
    uint8_t* savedStackTop = nullptr;
    RValue thrown{};
};

extern ScriptExceptionState g_ScriptException;

// Throws a TypeError, ReferenceError or RangeError with the formatted message (formatted
// into 2,048 bytes).
// interim: with no catch yet (`CatchHandlerRecords`), the exception is reported
// as an interpreter error of the running frame.
void JS_ThrowTypeError(const char* format, ...) __attribute__((format(printf, 1, 2)));
void JS_ThrowReferenceError(const char* format, ...) __attribute__((format(printf, 1, 2)));
void JS_ThrowRangeError(const char* format, ...) __attribute__((format(printf, 1, 2)));
