#include "runner/gamefile/startup_settings.h"

#include <initializer_list>
#include <cstdlib>
#include <cstring>

#include "runner/gamefile/game_header.h"
#include "runner/gamefile/game_options.h"
#include "runner/foundation/console.h"
#include "runner/gamefile/debug_overlay_flags.h"

StartupSettings g_Startup;

namespace {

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
    for (int32_t i = 0; i < s.argCount; ++i) {
        std::free(s.args[i]);
        s.args[i] = nullptr;
    }
    s.argCount = 0;
}

int32_t Number(const char* text) { return static_cast<int32_t>(std::strtol(text, nullptr, 10)); }

// A port number of an option: 0 to 65535 in full decimal digits, else -1
// (the option then does nothing).
int32_t PortNumber(const char* text)
{
    char* end = nullptr;
    const long port = std::strtol(text, &end, 10);
    return end != text && *end == '\0' && port >= 0 && port <= 65535 ? static_cast<int32_t>(port) : -1;
}

// A time of an option in seconds (decimals allowed) as milliseconds: above
// 0 and at most a day, in full, else 0 (the option then does nothing).
int32_t Milliseconds(const char* text)
{
    char* end = nullptr;
    const double seconds = std::strtod(text, &end);
    if (end == text || *end != '\0' || !(seconds > 0) || seconds > 86400) return 0;
    const double ms = seconds * 1000;
    return ms < 1 ? 1 : static_cast<int32_t>(ms);
}

const char* StripPrefix(const char* token, const char* prefix)
{
    const size_t n = std::strlen(prefix);
    return std::strncmp(token, prefix, n) == 0 ? token + n : nullptr;
}

} // namespace

bool Runner_ExternalFunctionsOff()
{
    return g_Startup.externalFunctionsOff || g_Startup.gameChanged || g_GameHeader.externalFunctionsOff;
}

void Startup_SetText(char** field, const char* text)
{
    char* copy = Duplicate(text);
    std::free(*field);
    *field = copy;
}

void StartupSettings::Reset()
{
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

const char* CommandLine_Token() { return g_Startup.token; }

int32_t CommandLine_ArgCount() { return g_Startup.argCount; }

const char* CommandLine_Arg(int32_t index)
{
    return index >= 0 && index < g_Startup.argCount ? g_Startup.args[index] : nullptr;
}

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
            quoted = !quoted;
            continue;
        }
        if (!quoted && IsSeparator(c)) break;
        if (length < kCommandLineTokenMax - 1) s.token[length++] = c;
    }
    s.token[length] = '\0';
    s.tokenRead = true;
    if (s.argCount < kCommandLineArgMax) s.args[s.argCount++] = Duplicate(s.token);
    return position;
}

void CommandLine_Parse()
{
    StartupSettings& s = g_Startup;
    s.codeEnabled = true;
    s.debugOverlay = 0;
    DebugOverlay_Flags = 0;
    s.externalCallsOff = false;
    s.record = s.playback = false;
    s.noAudio = false;
    s.inAWindow = false;
    s.debugPort = s.debugPingPort = -1;
    s.debugWait = false;
    Startup_SetText(&s.debugInFile, nullptr);
    Startup_SetText(&s.debugOutFile, nullptr);
    ClearArgs();
    const char* text = s.commandLine;
    if (text == nullptr) return;

    int32_t position = 0;
    auto next = [&]() {
        position = CommandLine_NextToken(position, text);
        return s.token;
    };
    for (;;) {
        const char* token = next();
        if (!s.tokenRead) break;
        const char* payload;
        if (std::strcmp(token, "-debug") == 0) {
            // Only before the game file is named.
            if (s.gameFile == nullptr) {
                s.debugOverlay = 2;
                s.physicsAssertions = true;
            }
        } else if (std::strcmp(token, "-trace") == 0) {
            s.trace = true;
        } else if (std::strcmp(token, "-vmtrace") == 0) {
            s.vmTrace = true;
        } else if (std::strcmp(token, "-ext") == 0) {
            s.externalCallsOff = true;
        } else if (std::strcmp(token, "-noerrors") == 0) {
            s.errorDisplay = false;
        } else if (std::strcmp(token, "-oldexec") == 0) {
            s.codeEnabled = false;
        } else if (std::strcmp(token, "-noaudio") == 0) {
            s.noAudio = true;
        } else if (std::strcmp(token, "-inawindow") == 0) {
            s.inAWindow = true;
        } else if (std::strcmp(token, "-game") == 0) {
            Startup_SetText(&s.gameFile, next());
        } else if (std::strcmp(token, "-exit") == 0) {
            Startup_SetText(&s.returnGame, next());
        } else if (std::strcmp(token, "-dir") == 0) {
            Startup_SetText(&s.directory, next());
        } else if (std::strcmp(token, "-record") == 0) {
            s.record = true;
            Startup_SetText(&s.recordFile, next());
        } else if (std::strcmp(token, "-steam") == 0) {
            s.externalFunctionsOff = true;
        } else if (std::strcmp(token, "-software") == 0 || std::strcmp(token, "-intel") == 0 ||
                   std::strcmp(token, "-vanillaGFX") == 0) {
            // accepted, no effect
        } else if (std::strcmp(token, "-audiodebug") == 0) {
            s.debugOverlay |= 0x10;
        } else if (std::strcmp(token, "-networkdebug") == 0) {
            s.networkDebug = true;
        } else if (std::strcmp(token, "-playback") == 0) {
            s.playback = true;
            Startup_SetText(&s.recordFile, next());
        } else if (std::strcmp(token, "-output") == 0) {
            Startup_SetText(&s.outputFile, next());
        } else if (std::strcmp(token, "-debugoutput") == 0) {
            LoadLogConsole_SetDebugOutput(true);
            Startup_SetText(&s.debugOutputFile, next());
        } else if (std::strcmp(token, "-headless") == 0) {
            s.headless = s.headlessErrors = s.headlessExit = true;
        } else if (std::strcmp(token, "-profiledump") == 0) {
            Startup_SetText(&s.profileDumpFile, next());
            s.profileDumpInterval = Number(next());
        } else if ((payload = StripPrefix(token, "zozovodo:")) != nullptr) {
            if (const char* rest = StripPrefix(token, "zozovodo://"); rest != nullptr) payload = rest;
            Startup_SetText(&s.launchPayload, payload);
            const size_t length = std::strlen(s.launchPayload);
            if (length > 0 && s.launchPayload[length - 1] == '/') s.launchPayload[length - 1] = '\0';
        } else if (std::strcmp(token, "-debugport") == 0) {
            s.debugPort = PortNumber(next());
        } else if (std::strcmp(token, "-debugfiles") == 0) {
            Startup_SetText(&s.debugInFile, next());
            Startup_SetText(&s.debugOutFile, next());
        } else if (std::strcmp(token, "-debugwait") == 0) {
            s.debugWait = true;
        } else if (std::strcmp(token, "-debugping") == 0) {
            s.debugPingPort = PortNumber(next());
        } else if (std::strcmp(token, "-sleepmargin") == 0) {
            g_SleepMargin = Number(next());
        } else if (std::strcmp(token, "-httptimeout") == 0) {
            s.httpTimeoutMs = Milliseconds(next());
        }
    }
    DebugOverlay_Flags = static_cast<uint32_t>(s.debugOverlay);
}
