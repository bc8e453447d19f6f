#pragma once
// Console output: every diagnostic line of the runner goes through a console
// object with one printf-style interface.

struct tagIConsole {
    virtual ~tagIConsole() = default;
    virtual bool Init() { return true; }
    virtual void Output(const char* format, ...) __attribute__((format(printf, 2, 3))) = 0;
};

// The debug console: every debug print and error log line goes here.
extern tagIConsole* const DebugConsole;

// A sink that receives each formatted line of the debug console; tests use it
// to capture output in process. Null removes it.
using ConsoleSink = void (*)(const char* text, void* user);
void Console_SetSink(ConsoleSink sink, void* user);
