#include "runner/interpreter/script_exception.h"

#include <cstdarg>
#include <cstdio>

#include "runner/interpreter/vm.h"

// interim: replaced by the script object runtime (`CatchHandlerRecords`).
ScriptExceptionState g_ScriptException;

namespace {

void Throw(const char* kind, const char* format, va_list args)
{
    char message[2048];
    vsnprintf(message, sizeof message, format, args);
    VMError(VM_CurrentFrame, "%s: %s", kind, message);
}

} // namespace

void JS_ThrowTypeError(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    Throw("TypeError", format, args);
    va_end(args);
}

void JS_ThrowReferenceError(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    Throw("ReferenceError", format, args);
    va_end(args);
}

void JS_ThrowRangeError(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    Throw("RangeError", format, args);
    va_end(args);
}
