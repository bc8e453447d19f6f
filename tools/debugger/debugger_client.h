#pragma once
// The project's debugger client: a library (the tests use it) and a
// command-line program (debugger_main.cpp). It speaks the runner's debugger
// protocol over TCP on 127.0.0.1 with packet code of its own, reads the
// game's debug-information file (".zvdebug") to turn source lines into
// breakpoint addresses, and builds watch code with the game-data assembler.
// It includes nothing of the runner.

#include <cstdint>
#include <climits>
#include <string>
#include <optional>
#include <tuple>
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
    kInstances = 7,
    kObjectVariables = 8,
    kArrays = 12,
    kDsContents = 13,
    kBuffers = 16,
    kSetElement = 17,
    kSurfaces = 18,
    kBatch = 19,
    kQuit = 20,
    kDebugInfo = 21,
};

// Step kinds: into (the next line anywhere), over (the next line not in a
// deeper call), out (the first line outside the code the step began in).
enum StepKind : int32_t { kStepInto = 0, kStepOver = 1, kStepOut = 2 };

// One code object as the game structure names it: its bytes (none for code
// without bytecode of its own) and its bytecode's address as the handlers,
// scripts, creation code and moments name it (0 when none names it). A
// function compiled inside other code has no bytes: it runs that code's
// bytecode from `entry` on.
struct CodeObject {
    uint32_t index = 0;
    std::string name;
    uint64_t address = 0;
    std::vector<uint8_t> bytecode;
    uint32_t entry = 0;
    std::string script;  // the name of the script that runs it ("" for none)
};

// The name the game calls a code object by: a function compiled inside
// other code goes by its script's name (a function "fire" that the script
// "weapons" declares is the code object "weapons.fire"), any other code by
// its own.
const std::string& CallName(const CodeObject& code);
// The code object named so, by its own name or by the name the game calls
// it by; null when none is.
const CodeObject* FindCode(const std::vector<CodeObject>& code, const std::string& name);
// The code object that runs at an offset of the bytecode at an address: of
// the code objects that run that bytecode, the one whose entry is the last
// at or before the offset (its own code before the functions compiled
// after it); null when none runs it.
const CodeObject* CodeAt(const std::vector<CodeObject>& code, uint64_t address, uint32_t offset);

// The game structure's other sections.
struct GameObject {
    uint32_t index = 0, flags = 0;
    int32_t sprite = -1, mask = -1, depth = 0, parent = -1;
    std::string name;
    struct Handler {
        uint32_t type = 0, subtype = 0, codeIndex = 0;
        uint64_t address = 0;
        std::string codeName;
    };
    std::vector<Handler> handlers;
};
struct GameScript {
    uint32_t codeIndex = 0xFFFFFFFFu;
    uint64_t address = 0, entry = 0;
    std::string name;
};
struct GameRoom {
    std::string name;
    uint32_t creationCode = 0xFFFFFFFFu;
    uint64_t creationAddress = 0;
    struct Instance {
        uint32_t codeIndex = 0;
        uint64_t address = 0;
        std::string codeName;
        uint32_t id = 0;
    };
    std::vector<Instance> instances;
};
struct GameTimeline {
    std::string name;
    struct Moment {
        uint32_t step = 0, codeIndex = 0;
        uint64_t address = 0;
    };
    std::vector<Moment> moments;
};
struct GameStructureInfo {
    uint32_t versionTag = 0;
    uint32_t version[2] = {};
    std::vector<uint32_t> tags;  // the section tags in the order met
    std::vector<GameObject> objects;
    std::vector<GameScript> scripts;
    std::vector<std::string> builtins;
    std::vector<std::string> builtinVariables;  // older data files
    std::vector<std::pair<int32_t, std::string>> globals, instanceVariables;
    struct LocalSet {
        std::string codeName;
        std::vector<std::pair<int32_t, std::string>> names;
    };
    std::vector<LocalSet> localSets;
    std::vector<GameRoom> rooms;
    std::vector<GameTimeline> timelines;
    size_t trailing = 0;  // bytes after the last section
};

// A script value as the runner encodes it.
struct Value {
    uint32_t kind = 0xFFFFFFFFu;
    double number = 0;
    std::string text;
    uint64_t raw = 0;
    int32_t int32 = 0;
    // Numbers as "%g", texts as they are, "true"/"false" for booleans,
    // "undefined", "unset", "array #N" and "object #N" (the runner's numbers
    // for them), other kinds as "<kind N>".
    std::string ToString() const;
};

// One node of the profiler's tree as the status carries it.
struct ProfileNode {
    uint32_t key = 0;  // kind × 100000 + id
    uint32_t calls = 0;
    uint32_t total = 0;  // microseconds
    int32_t firstChild = -1;
    int32_t nextSibling = -1;
};

// The profiler block of a status: frames 0 when the profiler had nothing to
// send.
struct Profile {
    int32_t frames = 0;
    float stepMs = 0, doAStepMs = 0, frameToFrameMs = 0;
    int32_t nodeCount = 0;
    std::vector<ProfileNode> nodes;
    bool hasSamples = false;
    std::vector<uint32_t> samples;
};

struct Status {
    uint32_t paused = 0;
    uint32_t frameId = 0;
    std::vector<float> frameTimes;
    int32_t framesPerSecond = 0;
    uint32_t memory = 0;
    std::vector<std::pair<uint16_t, std::string>> tags;
    std::string log;
    Profile profile;
};

// An instance's record as the runner sends it.
struct InstanceRecord {
    uint32_t id = 0, objectIndex = 0;
    float x = 0, y = 0, direction = 0, friction = 0, gravity = 0, gravityDirection = 0;
    float hspeed = 0, vspeed = 0, speed = 0, xprevious = 0, yprevious = 0;
    int32_t spriteIndex = -1;
    float imageAlpha = 0, imageAngle = 0;
    uint32_t imageBlend = 0;
    float imageIndex = 0;
    uint32_t imageNumber = 0;
    float imageSpeed = 0, imageXScale = 0, imageYScale = 0;
    int32_t alarms[12] = {};
    int32_t pathIndex = -1;
    float pathPosition = 0, pathPositionPrevious = 0;
    uint32_t pathEndAction = 0;
    float pathScale = 0, pathSpeed = 0, pathOrientation = 0, xstart = 0, ystart = 0;
    uint32_t persistent = 0;
    float depth = 0;
    uint32_t visible = 0;
    int32_t maskIndex = -1;
    uint32_t solid = 0;
    int32_t bboxTop = 0, bboxBottom = 0, bboxLeft = 0, bboxRight = 0;
    float spriteWidth = 0, spriteHeight = 0, spriteXOrigin = 0, spriteYOrigin = 0;
    uint32_t physics[18] = {};  // the physics values' words as sent
    int32_t timelineIndex = -1;
    uint32_t timelineRunning = 0;
    float timelineSpeed = 0, timelinePosition = 0;
    uint32_t timelineLoop = 0;
    float layer = -1;  // newer data files
    std::vector<std::pair<int32_t, struct Value>> variables;  // id + 100000, value
};

// A global as the game state sends it: its index, its name (empty when it
// was sent before) and its value.
struct Global {
    int32_t index = 0;
    bool named = false;
    std::string name;
};

// One level of a paused game's call stack.
struct CallLevel {
    uint64_t address = 0;
    uint32_t offset = 0;
    uint32_t self = 0, other = 0;
    std::vector<struct Value> args;
    std::vector<std::pair<int32_t, struct Value>> locals;
};

// The game state: while not paused the globals, the data-structure counts
// and the instance list; while paused also where the running code stands
// (no frame: between frames), its locals and call stack, the log text and
// the last error.
struct GameState {
    bool paused = false;
    bool hasFrame = false;
    uint64_t address = 0;
    uint32_t offset = 0;
    uint32_t self = 0, other = 0;
    // Games of the script object system name self and other as values (an
    // object's number) instead of instance ids.
    bool selfAsValues = false;
    struct Value selfValue, otherValue;
    std::vector<std::pair<int32_t, struct Value>> locals;
    bool hasSelfRecord = false;
    InstanceRecord selfRecord;
    bool hasCallStack = false;
    std::vector<struct Value> arguments;
    std::vector<CallLevel> callStack;
    std::vector<std::pair<Global, struct Value>> globals;
    uint32_t dsCounts[6] = {};
    std::vector<std::pair<uint32_t, uint32_t>> instances;  // id, object index
    // The graphics block (empty when not asked for): the render states, the
    // GPU state stack's depth and the 3D switch.
    std::vector<uint32_t> graphicsState;
    // The surface list (asked for and with texture slots): the slot count,
    // the application surface and every surface's id.
    int32_t textureSlots = 0;
    int32_t applicationSurface = -1;
    std::vector<uint32_t> surfaces;
    std::string log;
    std::string error;
};

// A data structure's contents: kind 0 list, 1 map, 2 stack, 3 queue, 4
// priority, 5 grid.
struct DsContents {
    uint32_t kind = 0, index = 0, start = 0;
    bool missing = false;
    uint32_t size = 0;  // the grid's width
    uint32_t height = 0;
    uint32_t n = 0;  // elements (the grid's columns) sent
    std::vector<struct Value> values;  // maps: key, value, ...; priorities: value then its priority as a number
};

struct BufferContents {
    int32_t index = 0;
    bool missing = false;
    uint32_t size = 0, type = 0, alignment = 0, position = 0, offset = 0;
    std::vector<uint8_t> bytes;
};

// A surface's or texture's pixels (RGBA, red in the low byte), row by row.
struct SurfacePixels {
    bool missing = false;
    int32_t texture = -1, surface = -1;
    uint32_t width = 0, height = 0;
    std::vector<uint32_t> pixels;
};

struct ArrayRows {
    uint64_t number = 0;
    uint32_t rowCount = 0, firstRow = 0;
    std::vector<std::vector<struct Value>> rows;
};

struct ObjectVariables {
    uint64_t number = 0;
    bool found = false;
    std::vector<std::pair<std::string, struct Value>> properties;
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
// The names a code gives its variables: its local slots' (the game
// structure's local set of the code) and its arguments' by position (the
// debug information's).
struct CodeNames {
    std::vector<std::string> locals;
    std::vector<std::string> arguments;
};
// The watch of one variable: "global.NAME", "self.NAME", "local.NAME" or
// "NAME". With the names of the code it is read in, "local.NAME" and
// "NAME" read that code's local of the name, else its argument of the name
// (the running call's), and a "NAME" that is neither is "self.NAME"; without
// them "local.NAME" is a local and "NAME" is "self.NAME".
bool VariableWatch(const std::string& expression, WatchCode* out, std::string* error, const CodeNames* names = nullptr);
// A breakpoint's condition: "VARIABLE" (true while it is above 0.5) or
// "VARIABLE OP NUMBER" with OP one of == != < <= > >=; VARIABLE as for
// VariableWatch.
bool ConditionWatch(const std::string& condition, WatchCode* out, std::string* error, const CodeNames* names = nullptr);
// The request fields of watch code (text, code, fix-ups, strings, exits).
std::vector<uint8_t> EncodeWatch(const WatchCode& watch);

// The debug-information file: per code index its source text, line table
// (code offset, source position) and the names of its arguments by position
// ("" for an argument without one).
struct DebugInfo {
    std::vector<std::string> sources;
    std::vector<std::vector<std::pair<int32_t, int32_t>>> lines;
    std::vector<std::vector<std::string>> arguments;
    bool Load(const std::vector<uint8_t>& bytes);
    bool LoadFile(const std::string& path);
    // The line (from 1) of a source position of a code index, as the runner
    // counts it; -1 when unknown.
    int32_t LineOf(uint32_t codeIndex, int32_t position) const;
    // The byte offset of the first instruction on a line of a code index's
    // source, from `first` up to (not including) `end`; -1 when the line has
    // none there.
    int32_t OffsetOfLine(uint32_t codeIndex, int32_t line, int32_t first = 0, int32_t end = INT32_MAX) const;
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
    // How long a reply is waited for. A reply that comes after its wait is
    // passed over by the next request (it is not taken for that one's).
    void SetTimeout(int milliseconds) { m_timeoutMs = milliseconds; }

    bool Send(uint32_t command, const std::vector<uint8_t>& payload = {});
    // The next reply, whole (its header included).
    bool Receive(std::vector<uint8_t>* reply);

    bool GameStructure(std::vector<CodeObject>* code, GameStructureInfo* info = nullptr);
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
    bool GetGameState(GameState* state, int32_t flags = 0);
    // Sub-commands 13, 16, 12 and 8, one request each.
    bool GetDsContents(const std::vector<std::tuple<uint32_t, int32_t, int32_t>>& entries, std::vector<DsContents>* out);
    bool GetBuffers(const std::vector<std::pair<int32_t, uint32_t>>& entries, std::vector<BufferContents>* out);
    bool GetArrays(const std::vector<std::pair<uint64_t, int32_t>>& entries, std::vector<ArrayRows>* out);
    bool GetObjectVariables(const std::vector<uint64_t>& numbers, std::vector<ObjectVariables>* out);
    // Sub-command 18: per entry a surface id (false) or a texture index (true).
    bool GetSurfaces(const std::vector<std::pair<int32_t, bool>>& entries, std::vector<SurfacePixels>* out);
    // Sub-command 17: one element of a data structure (kind as in DsContents;
    // a grid's cell is (element, y)) becomes a string or a number; `set` says
    // whether it was.
    bool SetDsElement(uint32_t kind, int32_t index, int32_t element, int32_t y, const std::string& text, bool* set);
    bool SetDsElement(uint32_t kind, int32_t index, int32_t element, int32_t y, double number, bool* set);
    // Sub-command 7: per id, its record or none.
    bool GetInstances(const std::vector<uint32_t>& ids, std::vector<std::pair<uint32_t, std::optional<InstanceRecord>>>* out);
    bool Watch(const WatchCode& watch, Value* value);
    bool Ack(uint32_t* word);

    const std::string& LastError() const { return m_error; }

private:
    bool Request(uint32_t command, const std::vector<uint8_t>& payload, std::vector<uint8_t>* reply);
    bool SetElement(const std::vector<uint8_t>& payload, bool* set);
    // Reads until m_in holds n bytes (false when the wait ends first).
    bool Fill(size_t n);
    bool ReadExact(uint8_t* bytes, size_t n);
    bool Malformed(const char* what);

    int m_fd = -1;
    bool m_newer = true;
    bool m_selfAsValues = false;
    int m_timeoutMs = 10000;
    // Bytes read from the runner and not yet taken.
    std::vector<uint8_t> m_in;
    // Replies owed to requests whose wait ended before their reply came.
    int m_late = 0;
    std::string m_error;
};

// The name of one of the runner's profiled sections (a profile node of kind
// 6), "" for an unknown one.
const char* ProfileSectionName(uint32_t id);

// The address of a line of a code object named so (FindCode): its bytecode
// address plus the line's first instruction, of the function's own code for
// a function compiled inside other code (up to the next function's entry);
// 0 when either is unknown.
uint64_t LineAddress(const std::vector<CodeObject>& code, const DebugInfo& info, const std::string& codeName,
                     int32_t line);

}  // namespace debugger
