#include "runner/foundation/console.h"

#include <cstdarg>
#include <cstdio>

namespace {

ConsoleSink g_sink = nullptr;
void* g_sinkUser = nullptr;

// interim: replaced by the debug console with its file-socket copy for the tool.
struct TConsole final : tagIConsole {
    void Output(const char* format, ...) override
    {
        char buffer[2048];
        va_list args;
        va_start(args, format);
        vsnprintf(buffer, sizeof buffer, format, args);
        va_end(args);
        if (g_sink != nullptr) g_sink(buffer, g_sinkUser);
    }
};

TConsole g_debugConsole;

} // namespace

tagIConsole* const DebugConsole = &g_debugConsole;

void Console_SetSink(ConsoleSink sink, void* user)
{
    g_sink = sink;
    g_sinkUser = user;
}
