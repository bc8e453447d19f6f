#include "runner/foundation/console.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "platform/shell/blocking_message.h"
#include "runner/foundation/game_hooks.h"
#include "runner/foundation/memory_manager.h"

namespace {

std::atomic<ConsoleSink> g_sink{nullptr};
void* g_sinkUser = nullptr;
std::atomic<bool> g_loadLogDebugOutput{false};

// Hands one formatted line to everything that listens to the debug console.
void Console_Emit(const char* text)
{
    if (ConsoleSink sink = g_sink.load(); sink != nullptr) sink(text, g_sinkUser);
    if (FileConsoleOn) FileConsole_Append(text);
    Game_Hooks().DebuggerLog(text);
}

void Console_FormatAndEmit(const char* format, va_list args)
{
    char buffer[2048];
    vsnprintf(buffer, sizeof buffer, format, args);
    Console_Emit(buffer);
}

// The loader's console: a dummy until "-debugoutput" makes it a second debug
// console.
struct LoadLog final : DummyConsole {
    void Output(const char* format, ...) override __attribute__((format(printf, 2, 3)))
    {
        if (!g_loadLogDebugOutput.load()) return;
        va_list args;
        va_start(args, format);
        Console_FormatAndEmit(format, args);
        va_end(args);
    }
};

TConsole g_debugConsole;
LoadLog g_loadLogConsole;

// The app shell's own lines (its blocking messages) come to the debug console.
void ShellLog(const char* text)
{
    g_debugConsole.Output("%s", text);
}
const bool g_shellLogInstalled = (Shell_SetLog(&ShellLog), true);

bool IsTrimmed(char c)
{
    return static_cast<signed char>(c) <= 32;
}

} // namespace

void TConsole::Output(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    Console_FormatAndEmit(format, args);
    va_end(args);
}

tagIConsole* const DebugConsole = &g_debugConsole;
tagIConsole* const LoadLogConsole = &g_loadLogConsole;

void LoadLogConsole_SetDebugOutput(bool on)
{
    g_loadLogDebugOutput = on;
}

void Console_SetSink(ConsoleSink sink, void* user)
{
    g_sinkUser = user;
    g_sink = sink;
}

void String_Trim(char** holder, const char* text)
{
    // The copy is made before the old text goes, so that trimming a holder's
    // own text in place is safe.
    char* copy = nullptr;
    if (text != nullptr) {
        const char* begin = text;
        const char* end = text + strlen(text);
        while (begin < end && IsTrimmed(*begin)) ++begin;
        while (end > begin && IsTrimmed(end[-1])) --end;
        const size_t length = static_cast<size_t>(end - begin);
        copy = static_cast<char*>(MemoryManager::Alloc(length + 1, false));
        memcpy(copy, begin, length);
        copy[length] = '\0';
    }
    MemoryManager::Free(*holder);
    *holder = copy;
}
