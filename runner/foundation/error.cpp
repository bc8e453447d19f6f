#include "runner/foundation/error.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

#include "runner/foundation/console.h"

// interim: replaced by the error reporter with its report layout, error state
// and blocking message.

void ZVError(const char* format, ...)
{
    char message[1024];
    va_list args;
    va_start(args, format);
    vsnprintf(message, sizeof message, format, args);
    va_end(args);
    Error_Report(message, true);
    std::exit(1);
}

void Error_Report(const char* message, bool fatal)
{
    char report[32768];
    snprintf(report, sizeof report, "%sERROR in\n%s", fatal ? "FATAL " : "", message != nullptr ? message : "");
    Error_Show(report, fatal);
}

void Error_Show(const char* text, bool)
{
    DebugConsole->Output("ERROR!!! :: %s\n", text);
}
