#pragma once
// Console output: every diagnostic line of the runner goes through a console
// object with one printf-style interface. The debug console copies each line
// to the file console (the tool's side of a pair of files in the temporary
// folder) and to the debugger link when that asks for it.

#include <cstdint>
#include <string>

struct tagIConsole {
    virtual ~tagIConsole() = default;
    virtual bool Init() { return true; }
    virtual void Output(const char* format, ...) __attribute__((format(printf, 2, 3))) = 0;
};

// Drops everything it is given.
struct DummyConsole : tagIConsole {
    void Output(const char*, ...) override __attribute__((format(printf, 2, 3))) {}
};

// Formats one line of up to 2047 bytes and hands it on to the file console
// and the debugger link.
struct TConsole : tagIConsole {
    void Output(const char* format, ...) override __attribute__((format(printf, 2, 3)));
};

// The debug console: every debug print and error log line goes here.
extern tagIConsole* const DebugConsole;
// The loader's and start-up's progress lines; dropped unless
// LoadLogConsole_SetDebugOutput switched it on ("-debugoutput").
extern tagIConsole* const LoadLogConsole;
void LoadLogConsole_SetDebugOutput(bool on);

// A sink that receives each formatted line of the debug console; tests use it
// to capture output in process. Null removes it.
using ConsoleSink = void (*)(const char* text, void* user);
void Console_SetSink(ConsoleSink sink, void* user);

// The file-socket console. Start-up sets FileConsoleOn and calls
// FileConsole_Init when the options ask for it; the state machine polls it
// every tick and once in forced mode while it shuts the game down.
extern bool FileConsoleOn;
bool FileConsole_Init();
// The console tool runs the game and reads its file console: it says so in
// the environment it gives the runner (ORVANE_CONSOLE_READER=1, or the name
// of a console file of its own, below).
bool FileConsole_ToolAnnounced();
// The name, without its extension, of the file console's data and lock files
// ("gamedebug.txt" and "gamedebug.lock"). A console tool may give a name of
// its own (ORVANE_CONSOLE_READER=gamedebug-TAG, TAG of at most 64 letters,
// digits, '-' and '_'), so that two runs of one game, each under its own
// tool, never write one file; any other value keeps "gamedebug".
std::string FileConsole_FileName();
// The file console is on and the console tool reads it: every line reaches
// the tool's terminal, and what would go to standard error as well (a
// blocking message without a window) would be printed twice.
bool FileConsole_ToolReads();
void FileConsole_Append(const char* text);
bool FileConsole_WriteData(bool force);
void FileConsole_Poll(bool force);
// What the forced writes of the process did. A forced write waits for the
// tool only while a tool is known to read: one took a data file before, or
// the console tool announced itself in the environment
// (ORVANE_CONSOLE_READER=1); once a wait has run out it is not repeated. So
// a game played without a tool exits at once.
struct FileConsoleExitRecord {
    int32_t forcedWrites = 0;          // forced writes that found text pending
    int32_t waits = 0;                 // of them, those that waited for the tool
    bool toolSeen = false;             // a tool took a file or announced itself
    bool gaveUp = false;               // a wait ran out: no tool is reading
    bool appendedSinceForced = false;  // text arrived after the last forced write
    // How long a forced write waits for the tool to take its previous file
    // before it gives up and keeps the text pending.
    int32_t forcedWaitMs = 3000;
    void Reset();
};
extern FileConsoleExitRecord FileConsole_Exit;

// The process's exit hook: the forced write, unless the shutdown made it
// and nothing was logged since. When no tool takes the data file any more
// (none ever did, or the wait for it ran out), the text still pending is
// added to the file's text, and the file keeps all of it as plain text.
void FileConsole_ExitWrite();

// Stores in *holder a new copy of text without leading and trailing bytes
// that are at most 32 as signed bytes (blanks, control bytes and every byte
// from 0x80 up). The previous text of the holder is freed; a null text leaves
// the holder null.
void String_Trim(char** holder, const char* text);
