#pragma once
// The runner's start-up settings: what the command line, the options file and
// the loader decide before a game runs, and the command-line tokenizer.

#include <cstdint>
#include <string>

// The command line the shell supplies (null: none). The text is copied.
void CommandLine_SetText(const char* text);
const char* CommandLine_Text();

// Size of the token buffer; a longer token is cut to kCommandLineTokenMax - 1
// bytes (the rest of it is passed over).
constexpr int32_t kCommandLineTokenMax = 4096;
// Size of the argument array; tokens past it are parsed but not kept.
constexpr int32_t kCommandLineArgMax = 100;

// Reads the next token at or after position into the token buffer and
// appends a copy to the argument array; returns the position after it.
int32_t CommandLine_NextToken(int32_t position, const char* text);
// The token buffer (the last token read).
const char* CommandLine_Token();
// Parses the command line into the settings below. Tokens that are no
// option of the runner are passed over.
void CommandLine_Parse();
// How many values follow the runner's option `token` (0 for a launch text,
// "zozovodo:..."), or -1 when the runner does not know it. A host names the
// tokens it would pass over.
int32_t CommandLine_OptionValues(const char* token);
// What is wrong with value number `index` (from 0) of the runner's option
// `option`, in words for a host to name ("PORT abc is no port number from 0
// to 65535"), or "" when nothing is: a value missing at the line's end
// (null), an empty file or folder name, a port, number or time that the
// option would not read as one. The runner still takes the line as it
// always has; the host only says so.
std::string CommandLine_ValueProblem(const char* option, int32_t index, const char* value);
// The runner's options, one a line ("  -game FILE   the game data file ..."),
// for a host's --help.
std::string CommandLine_OptionsHelp();

// The argument array (`parameter_count`, `parameter_string`).
int32_t CommandLine_ArgCount();
const char* CommandLine_Arg(int32_t index);  // null outside the array

struct StartupSettings {
    // The running game was started by a game change: a fatal error or a
    // missing data file ends the game instead of the process.
    bool gameChanged = false;
    // Error dialogs: on by default, "-noerrors" clears it and loading the
    // game data sets it on again.
    bool errorDisplay = true;
    // "-headless": errors are never shown in a dialog, and the process ends
    // with code 0 once the creation code of a newly entered room has run.
    bool headless = false;
    char* gameFile = nullptr;      // "-game"; start-up replaces it by the resolved path
    char* firstGame = nullptr;     // the first game loaded in this process
    char* returnGame = nullptr;    // "-exit"
    char* directory = nullptr;     // "-dir", stored only
    bool codeEnabled = true;       // "-oldexec" clears it
    bool trace = false;            // "-trace", options "Trace"
    bool vmTrace = false;          // "-vmtrace"
    bool externalCallsOff = false; // "-ext"
    bool noAudio = false;          // "-noaudio"
    bool inAWindow = false;        // "-inawindow"
    bool externalFunctionsOff = false;  // "-steam", a game change
    int32_t debugOverlay = 0;      // "-debug" 2, "-audiodebug" | 0x10
    bool physicsAssertions = false;  // reported when "-debug" or options "Debug"
    bool iapSandbox = false;       // options "IAPSandbox": the store is the store simulator
    char* analyticsId = nullptr;   // options "AnalyticsId", quotes removed; null: analytics off
    int32_t optionOrientations = 15;  // the options' four "Orient…" keys as g_OrientationMask's bits
    bool networkDebug = false;     // "-networkdebug"
    bool record = false;           // "-record"
    bool playback = false;         // "-playback"
    char* recordFile = nullptr;
    char* outputFile = nullptr;    // "-output", stored only
    char* debugOutputFile = nullptr;  // "-debugoutput"
    bool headlessErrors = false, headlessExit = false;  // with HeadlessFlag, the three "-headless" flags
    // The debugger link: "-debugport PORT" (a TCP server on 127.0.0.1, -1
    // none), "-debugfiles INFILE OUTFILE" (the file pair in the save area),
    // "-debugwait" (the first room waits for the debugger), "-debugping
    // PORT" (the discovery ping to 127.0.0.1, -1 none).
    int32_t debugPort = -1;
    char* debugInFile = nullptr;
    char* debugOutFile = nullptr;
    bool debugWait = false;
    int32_t debugPingPort = -1;
    // "-httptimeout SECONDS": how long an HTTP request may go without a
    // byte arriving or leaving, in milliseconds; 0: the default.
    int32_t httpTimeoutMs = 0;
    char* profileDumpFile = nullptr;
    int32_t profileDumpInterval = 0;
    char* launchPayload = nullptr; // the "zozovodo:" token
    // The next game (a game change): set by the game-change builtin or by
    // "-exit" at shutdown.
    char* changeTarget = nullptr;
    char* changeReturn = nullptr;
    // The save-area folder of the next game, chosen with it by the
    // game-change builtin (a mapped path); null: the game's own save area.
    char* changeFolder = nullptr;

    // The command line the shell supplied (owned), the token buffer and the
    // argument array of the tokenizer.
    char* commandLine = nullptr;
    char token[kCommandLineTokenMax] = {};
    char* args[kCommandLineArgMax] = {};
    int32_t argCount = 0;
    bool tokenRead = false;  // the last NextToken found a token (maybe an empty "")

    // Frees every text and returns every setting to its default (the
    // process ends, or a test starts over).
    void Reset();
};
extern StartupSettings g_Startup;

// The three flags by the names the error reporter and the loader use.
inline bool& GameChangedFlag = g_Startup.gameChanged;
inline bool& ErrorDisplayFlag = g_Startup.errorDisplay;
inline bool& HeadlessFlag = g_Startup.headless;

// External functions are switched off: by "-steam", by a game change, or by
// info flag 0x1000 of the header the first pass read. Then the
// external-function builtins are not registered and the constants
// `dll_cdecl` and `dll_stdcall` are not defined.
bool Runner_ExternalFunctionsOff();

// Replaces an owned text of the settings (null frees it).
void Startup_SetText(char** field, const char* text);
// The settings' reset (g_Startup.Reset()).
void Startup_Reset();
