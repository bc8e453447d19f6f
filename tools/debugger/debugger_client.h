#pragma once
// The project's debugger client: a library (the tests use it) and a
// command-line program (debugger_main.cpp). It speaks the runner's debugger
// protocol over TCP on 127.0.0.1 with packet code of its own, reads the
// game's debug-information file (".zvdebug") to turn source lines into
// breakpoint addresses, and builds watch code with the game-data assembler.
// It includes nothing of the runner.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace debugger {

// The runner's commands.
enum Command : uint32_t {
    kStatus = 1,
    kGameStructure = 2,
    kPause = 3,
    kResume = 4,
    kStep = 6,
    kBreakpoints = 9,
    kWatches = 10,
    kGameState = 11,
    kRestart = 14,
    kAck = 15,
    kBatch = 19,
    kQuit = 20,
    kDebugInfo = 21,
};

// Step kinds: into (the next line anywhere), over (the next line not in a
// deeper call), out (the first line outside the code the step began in).
enum StepKind : int32_t { kStepInto = 0, kStepOver = 1, kStepOut = 2 };

// One code object as the game structure names it: its bytecode's address
// (0 for code without bytecode of its own) and its bytes.
struct CodeObject {
    uint32_t index = 0;
    std::string name;
    uint64_t address = 0;
    std::vector<uint8_t> bytecode;
};

// A script value as the runner encodes it.
struct Value {
    uint32_t kind = 0xFFFFFFFFu;
    double number = 0;
    std::string text;
    uint64_t raw = 0;
    int32_t int32 = 0;
    // Numbers as "%g", texts as they are, other kinds as "<kind N>".
    std::string ToString() const;
};

struct Status {
    uint32_t paused = 0;
    uint32_t frameId = 0;
    std::vector<float> frameTimes;
    int32_t framesPerSecond = 0;
    uint32_t memory = 0;
    std::vector<std::pair<uint16_t, std::string>> tags;
    std::string log;
};

// Where a paused game's running code stands (no frame: between frames).
struct GameState {
    bool paused = false;
    bool hasFrame = false;
    uint64_t address = 0;
    uint32_t offset = 0;
};

// Watch or condition code with its fix-ups, as the runner takes it.
struct WatchCode {
    std::string text;
    std::vector<uint8_t> code;
    struct Variable {
        std::string name;
        std::vector<std::pair<uint32_t, uint32_t>> references;  // (scope kind, byte offset)
    };
    std::vector<Variable> variables;
    struct Function {
        std::string name;
        std::vector<uint32_t> offsets;
    };
    std::vector<Function> functions;
    std::vector<std::string> strings;
    std::vector<uint32_t> exits;
};

// Assembles watch code: variable and function names become fix-ups (scope
// global 0, self 1, local 2), string operands its own string table.
bool AssembleWatch(const std::string& assembly, WatchCode* out, std::string* error);
// The watch of one variable: "global.NAME", "self.NAME", "local.NAME" or
// "NAME" (self).
bool VariableWatch(const std::string& expression, WatchCode* out, std::string* error);
// The request fields of watch code (text, code, fix-ups, strings, exits).
std::vector<uint8_t> EncodeWatch(const WatchCode& watch);

// The debug-information file: per code index its source text and line
// table (code offset, source position).
struct DebugInfo {
    std::vector<std::string> sources;
    std::vector<std::vector<std::pair<int32_t, int32_t>>> lines;
    bool Load(const std::vector<uint8_t>& bytes);
    bool LoadFile(const std::string& path);
    // The line (from 1) of a source position of a code index, as the runner
    // counts it; -1 when unknown.
    int32_t LineOf(uint32_t codeIndex, int32_t position) const;
    // The byte offset of the first instruction on a line of a code index's
    // source; -1 when the line has none.
    int32_t OffsetOfLine(uint32_t codeIndex, int32_t line) const;
};

class Client {
public:
    Client() = default;
    ~Client();
    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;

    // Connects to 127.0.0.1 at the port and plays the handshake (the
    // greeting, the reply words, the accept).
    bool Connect(int port, std::string* error, int timeoutMs = 5000);
    void Close();
    bool Connected() const { return m_fd >= 0; }

    // Older data files send breakpoints without conditions.
    void SetNewerDataFile(bool newer) { m_newer = newer; }
    // How long a reply is waited for.
    void SetTimeout(int milliseconds) { m_timeoutMs = milliseconds; }

    bool Send(uint32_t command, const std::vector<uint8_t>& payload = {});
    // The next reply, whole (its header included).
    bool Receive(std::vector<uint8_t>* reply);

    bool GameStructure(std::vector<CodeObject>* code);
    bool DebugInformation(std::vector<uint8_t>* bytes);
    bool Pause() { return Send(kPause); }
    bool Resume() { return Send(kResume); }
    bool Step(StepKind kind);
    bool Restart() { return Send(kRestart); }
    bool Quit() { return Send(kQuit); }
    // Sets or clears breakpoints at addresses (with their conditions).
    bool SetBreakpoints(const std::vector<std::pair<uint64_t, bool>>& addresses,
                        const std::vector<std::vector<uint8_t>>& conditions = {});
    bool SetBreakpoint(uint64_t address, bool set = true) { return SetBreakpoints({{address, set}}); }
    bool GetStatus(uint32_t frameId, int32_t flags, Status* status);
    bool GetGameState(GameState* state);
    bool Watch(const WatchCode& watch, Value* value);
    bool Ack(uint32_t* word);

    const std::string& LastError() const { return m_error; }

private:
    bool Request(uint32_t command, const std::vector<uint8_t>& payload, std::vector<uint8_t>* reply);
    bool ReadExact(uint8_t* bytes, size_t n);

    int m_fd = -1;
    bool m_newer = true;
    int m_timeoutMs = 10000;
    std::string m_error;
};

// The address of a line of a code object (its bytecode address plus the
// line's first instruction); 0 when either is unknown.
uint64_t LineAddress(const std::vector<CodeObject>& code, const DebugInfo& info, const std::string& codeName,
                     int32_t line);

}  // namespace debugger
