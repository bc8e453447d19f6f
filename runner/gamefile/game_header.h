#pragma once
// What the header chunk tells the runner: the game's identity, its window,
// the info flags, the bytecode version and the switches derived from them.

#include <cstdint>
#include <string>

struct ChunkBody;

struct GameHeaderState {
    bool present = false;        // the first pass met a header
    const uint8_t* body = nullptr;
    bool noDebug = false;
    int bytecodeVersion = 0;
    const char* fileName = nullptr;
    std::string configName;
    std::string gameName;
    std::string displayName;
    int32_t lastInstanceId = 0;
    int32_t lastTileId = 0;
    int32_t gameId = 0;
    uint8_t guid[16] = {};
    int32_t major = 0, minor = 0, release = 0, build = 0;
    int32_t width = 0, height = 0;
    uint32_t infoFlags = 0;
    uint8_t identifier[16] = {};
    uint64_t featureMask = ~0ull;
    float gameSpeed = 0.0f;
    bool externalFunctionsOff = false;
    bool version15 = false;      // current VARI and FUNC layouts, no opcode remap
    bool newFormat = false;      // major version 2 or more
    int formatNumber = 0;        // 800, or 700 for GEN7 and GENL headers

    void Reset() { *this = GameHeaderState{}; }
};
extern GameHeaderState g_GameHeader;

// Debugger event tags are sent for new-format data whose header does not
// switch debugging off.
inline bool NewFormatTags() { return g_GameHeader.newFormat && !g_GameHeader.noDebug; }

// Info flag bits the runner reads.
constexpr uint32_t kInfoFullScreen = 0x1;
constexpr uint32_t kInfoInterpolate = 0x8;
constexpr uint32_t kInfoKeepAspect = 0x10;
constexpr uint32_t kInfoNoExternalFunctions = 0x1000;
constexpr uint32_t kInfoScriptObjects = 0x8000;

// Start of the room order entries in the header body for a bytecode version.
uint32_t Header_RoomOrderStart(int bytecodeVersion);

// The first pass's header work (start-up fields, then the builtin families).
bool Header_FirstPass(const ChunkBody& body);
// The main pass's header reader.
bool Header_Load(const ChunkBody& body);
