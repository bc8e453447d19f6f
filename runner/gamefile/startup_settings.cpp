/*
 * Turns the runner's command line into start-up settings. The text is stored first; parsing then
 * sets part of the settings back, cuts the text into tokens, looks each one up in a table of
 * options and runs the matching action with the tokens that follow as its values. The tokenizer
 * leaves its result in the shared settings record, where the next call overwrites it. The same
 * table feeds the help text and the value checks, so names and value counts stay in step. Text
 * settings are heap copies owned by the record and replaced through one helper.
 */
#include "runner/gamefile/startup_settings.h"

#include <cstdint>
#include <initializer_list>
#include <cstdlib>
#include <cstring>
#include <string>

#include "runner/gamefile/game_header.h"
#include "runner/gamefile/game_options.h"
#include "runner/foundation/console.h"
#include "runner/gamefile/debug_overlay_flags.h"

StartupSettings g_Startup;

namespace {

// The copy comes from malloc and must go back through std::free. Null text or a failed allocation
// gives null.
char* Duplicate(const char* text)
{
    if (text == nullptr) return nullptr;
    const size_t length = std::strlen(text);
    char* copy = static_cast<char*>(std::malloc(length + 1));
    if (copy != nullptr) std::memcpy(copy, text, length + 1);
    return copy;
}

// Bytes 1-32, every byte of 128 and above (negative as signed bytes) and "&"
// separate tokens.
bool IsSeparator(char c) { return static_cast<signed char>(c) <= 32 || c == '&'; }

void ClearArgs()
{
    StartupSettings& s = g_Startup;
    // Only the slots below argCount hold owned copies.
    for (int32_t i = 0; i < s.argCount; ++i) {
        std::free(s.args[i]);
        s.args[i] = nullptr;
    }
    s.argCount = 0;
}

// Lenient: "12ab" gives 12, and text without a leading number gives 0.
int32_t Number(const char* text) { return static_cast<int32_t>(std::strtol(text, nullptr, 10)); }

// A port number of an option: 0 to 65535 in full decimal digits, else -1
// (the option then does nothing).
int32_t PortNumber(const char* text)
{
    char* end = nullptr;
    const long port = std::strtol(text, &end, 10);
    // The end pointer must have moved and must stand on the NUL, so an empty value and "80x" both
    // give -1.
    return end != text && *end == '\0' && port >= 0 && port <= 65535 ? static_cast<int32_t>(port) : -1;
}

// A time of an option in seconds (decimals allowed) as milliseconds: above
// 0 and at most a day, in full, else 0 (the option then does nothing).
int32_t Milliseconds(const char* text)
{
    char* end = nullptr;
    const double seconds = std::strtod(text, &end);
    // Written as !(seconds > 0) so that NaN is refused as well; a test for seconds <= 0 would let
    // it through.
    if (end == text || *end != '\0' || !(seconds > 0) || seconds > 86400) return 0;
    const double ms = seconds * 1000;
    // A time below one millisecond becomes 1, because 0 means refused: "0.0004" gives 1 and "1.5"
    // gives 1500.
    return ms < 1 ? 1 : static_cast<int32_t>(ms);
}

// The result points into the token itself, not at a copy. It is an empty text when the token is
// just the prefix, and null when the prefix does not match.
const char* StripPrefix(const char* token, const char* prefix)
{
    const size_t n = std::strlen(prefix);
    return std::strncmp(token, prefix, n) == 0 ? token + n : nullptr;
}

} // namespace

bool Runner_ExternalFunctionsOff()
{
    // Any one of the three is enough to switch them off, and none can override another.
    return g_Startup.externalFunctionsOff || g_Startup.gameChanged || g_GameHeader.externalFunctionsOff;
}

void Startup_SetText(char** field, const char* text)
{
    // Copied before the old text is freed, so text may point into the very field being replaced.
    // Null text clears the field.
    char* copy = Duplicate(text);
    std::free(*field);
    *field = copy;
}

void StartupSettings::Reset()
{
    // The assignment at the end overwrites the pointers without freeing them, so every owned text
    // must be released first. A new owned text field has to join this list, or its text leaks on
    // reset.
    for (char** field : {&gameFile, &firstGame, &returnGame, &directory, &recordFile, &outputFile, &debugOutputFile,
                         &profileDumpFile, &debugInFile, &debugOutFile, &launchPayload, &changeTarget, &changeReturn, &changeFolder,
                         &analyticsId, &commandLine})
        Startup_SetText(field, nullptr);
    for (int32_t i = 0; i < argCount; ++i) std::free(args[i]);
    *this = StartupSettings{};
}

void Startup_Reset() { g_Startup.Reset(); }

void CommandLine_SetText(const char* text) { Startup_SetText(&g_Startup.commandLine, text); }

const char* CommandLine_Text() { return g_Startup.commandLine; }

// The buffer is reused, so a pointer kept from here shows the new token after the next
// CommandLine_NextToken.
const char* CommandLine_Token() { return g_Startup.token; }

int32_t CommandLine_ArgCount() { return g_Startup.argCount; }

const char* CommandLine_Arg(int32_t index)
{
    // The text stays valid until the next parse or reset frees the list.
    return index >= 0 && index < g_Startup.argCount ? g_Startup.args[index] : nullptr;
}

// Reads one token into the shared record and returns the position from which the next call goes
// on. The position must lie within the text. An empty quoted token and the end of the text both
// leave the token empty; tokenRead tells them apart.
int32_t CommandLine_NextToken(int32_t position, const char* text)
{
    StartupSettings& s = g_Startup;
    s.token[0] = '\0';
    s.tokenRead = false;
    if (text == nullptr || position < 0 || text[position] == '\0') return position;
    while (text[position] != '\0' && IsSeparator(text[position])) ++position;
    if (text[position] == '\0') return position;

    // A token longer than the buffer is cut; its tail is passed over so that
    // it does not come back as tokens of its own.
    int32_t length = 0;
    bool quoted = false;
    for (; text[position] != '\0'; ++position) {
        const char c = text[position];
        if (c == '"') {
            // Quotes are dropped and may open in the middle of a token: a"b c"d gives the one
            // token ab cd. A quote that is not closed runs to the end of the text.
            quoted = !quoted;
            continue;
        }
        if (!quoted && IsSeparator(c)) break;
        // One place is kept for the NUL.
        if (length < kCommandLineTokenMax - 1) s.token[length++] = c;
    }
    s.token[length] = '\0';
    s.tokenRead = true;
    // Option values and launch texts are listed here too, since they pass through the same method.
    // Once the list is full, tokens are still read but no longer listed.
    if (s.argCount < kCommandLineArgMax) s.args[s.argCount++] = Duplicate(s.token);
    return position;
}

namespace {

// One option of the runner's command line: its name, the values that follow
// it (their names as the help shows them), what the help says of it, and
// what it sets. An option's values are the tokens after it, whatever they
// hold; a value missing at the line's end is empty.
struct CommandLineOption {
    const char* name;
    const char* values;  // "" for none; else one name per value, blank-separated
    const char* help;    // "" for the options that are accepted and change nothing
    // The parser passes two texts, neither of them null; a place that the option does not use is
    // empty.
    void (*apply)(StartupSettings& s, const char* const* values);
};

// The order here is the order of the help text. The actions capture nothing, which lets them
// convert to plain function pointers, so whatever they change must be reached through s or a
// global.
constexpr CommandLineOption kCommandLineOptions[] = {
    {"-game", "FILE", "the game data file (default: game.win in the working folder)",
     [](StartupSettings& s, const char* const* v) { Startup_SetText(&s.gameFile, v[0]); }},
    {"-headless", "", "end the process after the first room's creation code",
     [](StartupSettings& s, const char* const*) { s.headless = s.headlessErrors = s.headlessExit = true; }},
    {"-noaudio", "", "open no audio output: every sound stays silent",
     [](StartupSettings& s, const char* const*) { s.noAudio = true; }},
    {"-debug", "", "(before -game) show the debug overlay and the physics checks",
     [](StartupSettings& s, const char* const*) {
         // Only before the game file is named.
         if (s.gameFile == nullptr) {
             // With -audiodebug after it the value becomes 0x2 | 0x10 = 0x12, which the parser
             // copies to the overlay's flags at the end.
             s.debugOverlay = 2;
             s.physicsAssertions = true;
         }
     }},
    {"-audiodebug", "", "list the audio library's sources over the game",
     [](StartupSettings& s, const char* const*) { s.debugOverlay |= 0x10; }},
    {"-debugoutput", "FILE", "show the loader's progress lines on the debug console",
     [](StartupSettings& s, const char* const* v) {
         // Acts at once, while the rest of the line is still unread, instead of only storing a
         // setting.
         LoadLogConsole_SetDebugOutput(true);
         Startup_SetText(&s.debugOutputFile, v[0]);
     }},
    {"-record", "FILE", "write every frame's input to FILE",
     [](StartupSettings& s, const char* const* v) {
         s.record = true;
         Startup_SetText(&s.recordFile, v[0]);
     }},
    {"-playback", "FILE", "play the input of FILE back instead of the live input (wins over -record)",
     [](StartupSettings& s, const char* const* v) {
         s.playback = true;
         Startup_SetText(&s.recordFile, v[0]);
     }},
    {"-noerrors", "", "do not show errors that are not fatal",
     [](StartupSettings& s, const char* const*) { s.errorDisplay = false; }},
    {"-oldexec", "", "run none of the game's code", [](StartupSettings& s, const char* const*) { s.codeEnabled = false; }},
    {"-ext", "", "make no calls into extension libraries",
     [](StartupSettings& s, const char* const*) { s.externalCallsOff = true; }},
    {"-steam", "", "leave the constants dll_cdecl and dll_stdcall undefined",
     [](StartupSettings& s, const char* const*) { s.externalFunctionsOff = true; }},
    {"-inawindow", "", "never start in full screen", [](StartupSettings& s, const char* const*) { s.inAWindow = true; }},
    {"-exit", "FILE", "play the game file FILE when this game ends",
     [](StartupSettings& s, const char* const* v) { Startup_SetText(&s.returnGame, v[0]); }},
    {"-sleepmargin", "N", "the sleep margin that display_get_sleep_margin answers",
     [](StartupSettings&, const char* const* v) { g_SleepMargin = Number(v[0]); }},
    {"-debugport", "PORT", "a debugger may attach over TCP on 127.0.0.1 at PORT",
     [](StartupSettings& s, const char* const* v) { s.debugPort = PortNumber(v[0]); }},
    {"-debugfiles", "IN OUT", "a debugger talks through the two files IN and OUT of the save area",
     [](StartupSettings& s, const char* const* v) {
         Startup_SetText(&s.debugInFile, v[0]);
         Startup_SetText(&s.debugOutFile, v[1]);
     }},
    {"-debugwait", "", "hold the game before its first room until the debugger resumes it",
     [](StartupSettings& s, const char* const*) { s.debugWait = true; }},
    {"-debugping", "PORT", "announce the debugger link to 127.0.0.1 at PORT twice a second",
     [](StartupSettings& s, const char* const* v) { s.debugPingPort = PortNumber(v[0]); }},
    {"-profiledump", "FILE N",
     "profile every frame; write the profile to FILE (a bare name: in the\n"
     "save area) every N seconds and at the end of the run",
     [](StartupSettings& s, const char* const* v) {
         Startup_SetText(&s.profileDumpFile, v[0]);
         s.profileDumpInterval = Number(v[1]);
     }},
    {"-networkdebug", "",
     "show each message a TCP socket sends (WRI) and each message a socket\n"
     "receives (RCV) on the debug console, in hexadecimal",
     [](StartupSettings& s, const char* const*) { s.networkDebug = true; }},
    {"-httptimeout", "SECONDS",
     "an HTTP request fails once nothing arrives or leaves for this long\n"
     "(default 30)",
     [](StartupSettings& s, const char* const* v) { s.httpTimeoutMs = Milliseconds(v[0]); }},
    // Kept for the settings they store; nothing reads them further.
    {"-dir", "DIR", "", [](StartupSettings& s, const char* const* v) { Startup_SetText(&s.directory, v[0]); }},
    {"-trace", "", "", [](StartupSettings& s, const char* const*) { s.trace = true; }},
    {"-vmtrace", "", "", [](StartupSettings& s, const char* const*) { s.vmTrace = true; }},
    {"-output", "FILE", "", [](StartupSettings& s, const char* const* v) { Startup_SetText(&s.outputFile, v[0]); }},
    {"-software", "", "", [](StartupSettings&, const char* const*) {}},
    {"-intel", "", "", [](StartupSettings&, const char* const*) {}},
    {"-vanillaGFX", "", "", [](StartupSettings&, const char* const*) {}},
};

// The launch text's prefix; the token is the text, no option.
constexpr const char kLaunchPrefix[] = "zozovodo:";

// The match is exact and minds upper and lower case. The result points into the constant table, so
// it stays valid for the whole run.
const CommandLineOption* FindOption(const char* name)
{
    for (const CommandLineOption& option : kCommandLineOptions)
        if (std::strcmp(option.name, name) == 0) return &option;
    return nullptr;
}

int32_t ValueCount(const CommandLineOption& option)
{
    if (option.values[0] == '\0') return 0;
    int32_t n = 1;
    // One name plus one for each blank: "IN OUT" gives 1 + 1 = 2. The names in the table must
    // therefore be parted by a single blank, with none at the end.
    for (const char* c = option.values; *c != '\0'; ++c) n += *c == ' ';
    return n;
}

// The launch text: the token after its prefix (or after "zozovodo://"),
// without a final "/".
void SetLaunchPayload(StartupSettings& s, const char* token)
{
    // The token must start with kLaunchPrefix, as the parser has tested; otherwise payload would
    // be null.
    const char* payload = StripPrefix(token, kLaunchPrefix);
    if (const char* rest = StripPrefix(token, "zozovodo://"); rest != nullptr) payload = rest;
    Startup_SetText(&s.launchPayload, payload);
    const size_t length = std::strlen(s.launchPayload);
    // Shortens the owned copy and leaves the token as it was. Only one slash is cut.
    if (length > 0 && s.launchPayload[length - 1] == '/') s.launchPayload[length - 1] = '\0';
}

} // namespace

// A result of -1 marks a token the runner does not know, and 0 one that stands alone, a launch
// text included. A positive result is the number of following tokens that belong to the option.
int32_t CommandLine_OptionValues(const char* token)
{
    if (StripPrefix(token, kLaunchPrefix) != nullptr) return 0;
    const CommandLineOption* option = FindOption(token);
    return option != nullptr ? ValueCount(*option) : -1;
}

// An empty result means no problem, and it is also the answer for an unknown option or an index
// beyond its values. The value's name in the option table picks the check, so renaming a value
// there changes how it is checked.
std::string CommandLine_ValueProblem(const char* option, int32_t index, const char* value)
{
    const CommandLineOption* found = FindOption(option);
    if (found == nullptr || index < 0 || index >= ValueCount(*found)) return {};
    // The value's name as the help shows it: the index-th word.
    std::string name = found->values;
    // Each round cuts one leading name: for "IN OUT" and index 1, "IN " goes and "OUT" is left.
    // The next line then drops any names after the wanted one.
    for (int32_t i = 0; i < index; ++i) name.erase(0, name.find(' ') + 1);
    name = name.substr(0, name.find(' '));
    if (value == nullptr) return name + " is missing";
    // "-game -noaudio": the runner takes the option for the file.
    if (FindOption(value) != nullptr) return name + " is missing: " + value + " is an option";
    const std::string quoted = std::string("\"") + value + "\"";
    // Uses the same reader as the options' actions, so this check and the parser agree on what a
    // port is. The time check below does the same with Milliseconds.
    if (name == "PORT") return PortNumber(value) < 0 ? name + " " + quoted + " is no port number from 0 to 65535" : "";
    if (name == "SECONDS")
        return Milliseconds(value) == 0 ? name + " " + quoted + " is no time above 0 and at most a day" : "";
    if (name == "N") {
        char* end = nullptr;
        const long n = std::strtol(value, &end, 10);
        // Stricter than Number, which the actions use: "12ab" is reported here, although Number
        // would take it as 12.
        const bool whole = end != value && *end == '\0' && n >= INT32_MIN && n <= INT32_MAX;
        return whole ? "" : name + " " + quoted + " is no whole number";
    }
    // Names of files and folders.
    return value[0] == '\0' ? name + " is empty" : "";
}

std::string CommandLine_OptionsHelp()
{
    // Two columns: the option with its values, then what it does; a long
    // option puts its text on the next line.
    constexpr size_t kColumn = 22;
    std::string text;
    auto line = [&](const std::string& head, const char* help) {
        text += "  " + head;
        // The head is indented by 2, so "-game FILE" with its 10 characters gets 22 - 2 - 10 = 10
        // blanks. From 20 characters on, the help moves to the next line.
        if (head.size() + 2 < kColumn) text.append(kColumn - 2 - head.size(), ' ');
        else text += "\n" + std::string(kColumn, ' ');
        for (const char* c = help; *c != '\0'; ++c) {
            text += *c;
            // A line break inside a help text needs the indent again, or the rest of the text
            // would start at the left edge.
            if (*c == '\n') text.append(kColumn, ' ');
        }
        text += '\n';
    };
    // Options with an empty help text are gathered here and shown together on one entry at the
    // end.
    std::string inert;
    for (const CommandLineOption& option : kCommandLineOptions) {
        std::string head = option.name;
        if (option.values[0] != '\0') head += std::string(" ") + option.values;
        if (option.help[0] != '\0') line(head, option.help);
        else inert += (inert.empty() ? "" : ", ") + head;
    }
    line(std::string(kLaunchPrefix) + "TEXT", "a launch text that the game reads with zvk_player_launch_args");
    line(inert, "accepted; they change nothing");
    return text;
}

// Starts from the stored command line. Only the settings written below go back to a fixed start;
// others, such as gameFile and networkDebug, keep what they had until an option changes them.
void CommandLine_Parse()
{
    StartupSettings& s = g_Startup;
    s.codeEnabled = true;
    s.debugOverlay = 0;
    // Cleared before the early return below, so without a command line the flags end at 0 and not
    // at their program-start value of 2.
    DebugOverlay_Flags = 0;
    s.externalCallsOff = false;
    s.record = s.playback = false;
    s.noAudio = false;
    s.inAWindow = false;
    // PortNumber also gives -1 for a bad value, so a refused port and a port never given look the
    // same.
    s.debugPort = s.debugPingPort = -1;
    s.debugWait = false;
    Startup_SetText(&s.debugInFile, nullptr);
    Startup_SetText(&s.debugOutFile, nullptr);
    // The tokenizer fills the list again during the loop.
    ClearArgs();
    const char* text = s.commandLine;
    if (text == nullptr) return;

    int32_t position = 0;
    for (;;) {
        position = CommandLine_NextToken(position, text);
        // Tests the flag and not the token's length, so an empty quoted token does not end the
        // parse.
        if (!s.tokenRead) break;
        // Comes before the table lookup, because a launch text carries its value in the same token
        // and has no table entry.
        if (StripPrefix(s.token, kLaunchPrefix) != nullptr) {
            SetLaunchPayload(s, s.token);
            continue;
        }
        // Any other token the runner does not know is passed over.
        const CommandLineOption* option = FindOption(s.token);
        if (option == nullptr) continue;
        // Two places match the most values that a table entry names; an entry with three would
        // need more room here and in the pointer array below.
        std::string values[2];
        const int32_t count = ValueCount(*option);
        for (int32_t i = 0; i < count; ++i) {
            position = CommandLine_NextToken(position, text);
            // Copied out at once, because reading the next value overwrites the shared token.
            values[i] = s.token;
        }
        // These pointers last only for this round of the loop, so an action that keeps a text must
        // copy it, as Startup_SetText does.
        const char* const pointers[2] = {values[0].c_str(), values[1].c_str()};
        option->apply(s, pointers);
    }
    // Written once all options have run, so the overlay gets their combined bits.
    DebugOverlay_Flags = static_cast<uint32_t>(s.debugOverlay);
}
