#include "runner/core/game_data.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <type_traits>

#include "platform/shell/shell_services.h"
#include "runner/audio/legacy_sound.h"
#include "runner/core/chunk_readers.h"
#include "runner/core/code_entries.h"
#include "runner/core/compiled_code.h"
#include "runner/core/game_header.h"
#include "runner/core/game_options.h"
#include "runner/core/object_base.h"
#include "runner/core/objects.h"
#include "runner/graphics/cameras.h"
#include "runner/core/room_table.h"
#include "runner/core/run_state.h"
#include "runner/core/runner_hooks.h"
#include "runner/core/startup_settings.h"
#include "runner/core/timelines.h"
#include "runner/foundation/console.h"
#include "runner/foundation/error.h"
#include "runner/graphics/background.h"
#include "runner/graphics/textures.h"
#include "runner/interpreter/scripts.h"
#include "runner/particles/particles.h"
#include "runner/paths/path.h"
#include "runner/sprites/font.h"
#include "runner/sprites/sprite.h"

GameFileState g_GameFile;
DebugInfoState g_DebugInfo;

namespace {

FatalLoadHandler g_fatalHandler = nullptr;

void NoteFault(const std::string& text)
{
    if (g_GameFile.fault.empty()) g_GameFile.fault = text;
}

uint32_t ReadU32(const uint8_t* p)
{
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

// The one checked read of a fixed-size field: false when the field does not
// lie wholly inside the size bytes at base. Fields are stored little-endian,
// the machine's own order.
template <typename T>
bool ReadField(const uint8_t* base, uint64_t size, uint64_t pos, T* out)
{
    static_assert(std::is_trivially_copyable_v<T>);
    if (pos > size || sizeof(T) > size - pos) return false;
    std::memcpy(out, base + pos, sizeof(T));
    return true;
}

// The tag as text for messages.
struct TagText {
    char text[5];
    explicit TagText(const uint8_t* p)
    {
        std::memcpy(text, p, 4);
        text[4] = 0;
    }
};

// Checks the frame: the stored length matches the size and every chunk lies
// inside the image. Calls visit(tag, body) for each chunk when asked.
template <typename Visit>
bool WalkChunks(uint8_t* image, uint64_t size, Visit visit)
{
    if (image == nullptr || size < 8 || size > 0xFFFFFFFFull) return false;
    if (static_cast<uint64_t>(ReadU32(image + 4)) + 8 != size) return false;
    uint64_t offset = 8;
    while (offset < size) {
        if (size - offset < 8) return false;
        const uint32_t length = ReadU32(image + offset + 4);
        if (length > size - offset - 8) return false;
        ChunkBody body;
        body.data = image + offset + 8;
        body.length = length;
        body.fileOffset = static_cast<uint32_t>(offset + 8);
        if (!visit(image + offset, body)) return false;
        offset += 8 + static_cast<uint64_t>(length);
    }
    return true;
}

bool TagIs(const uint8_t* tag, const char* name) { return std::memcmp(tag, name, 4) == 0; }

// Checks the whole frame once and finds the code chunk, so that the
// reference chains read in the first pass can be held to it.
void CheckFrame()
{
    GameFileState& g = g_GameFile;
    g.frameValid = false;
    g.code = ChunkBody{};
    g.codeChunkPresent = false;
    if (g.image == nullptr || g.size < 8) return;
    if (!TagIs(g.image.get(), "FORM") && !TagIs(g.image.get(), "MROF")) return;
    bool codeSeen = false;
    const bool ok = WalkChunks(g.image.get(), g.size, [&](const uint8_t* tag, const ChunkBody& body) {
        if (TagIs(tag, "CODE") && !codeSeen) {
            codeSeen = true;
            g.code = body;
        }
        return true;
    });
    if (!ok) {
        g.code = ChunkBody{};
        return;
    }
    g.frameValid = true;
    // Every link of every chain is an operand word inside the code chunk, and
    // no word is linked twice in a sound file.
    g.chainBudget = g.code.length / 4;
}

// Checks every code entry once the bytecode version is known.
bool CheckCodeEntries()
{
    GameFileState& g = g_GameFile;
    if (!g.codeChunkPresent) return true;
    for (uint32_t i = 0; i < g.codeCount; ++i) {
        CodeChunkEntry info;
        if (!Code_GetEntry(static_cast<int32_t>(i), &info)) {
            GameFile_Damaged("CODE", "code entry");
            return false;
        }
    }
    return true;
}

bool StringChunk_Load(const ChunkBody& body)
{
    GameFileState& g = g_GameFile;
    uint32_t count;
    if (!body.U32(0, &count) || count > (body.length - 4) / 4) {
        GameFile_Damaged("STRG", "string count");
        return false;
    }
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t offset;
        const char* text;
        if (!body.U32(4 + 4 * i, &offset) || offset > 0xFFFFFFFBu || !GameFile_String(offset + 4, &text) || text == nullptr) {
            GameFile_Damaged("STRG", "string record");
            return false;
        }
    }
    g.stringCount = count;
    g.stringTable = body.fileOffset + 4;
    return true;
}

bool CodeChunk_Record(const ChunkBody& body)
{
    GameFileState& g = g_GameFile;
    uint32_t count;
    if (!body.U32(0, &count) || count > (body.length - 4) / 4) {
        GameFile_Damaged("CODE", "code count");
        return false;
    }
    g.codeChunkPresent = true;
    g.codeCount = count;
    g.codeTable = body.fileOffset + 4;
    return true;
}

void ResetTables()
{
    // The tables that a game's chunks fill start empty, also when the game
    // has no such chunk; backgrounds free their textures before the table.
    Path_FreeAll();
    Background_Free();
    Font_Init();
    Sound_SetCount(0);
    Sprite_ClearTable();
    Script_Reset();
    Timeline_InitTable();
    Object_InitTable();
    Room_ResetAll();
    Loader_ResetOptions();
    Language_Free();
    TexturePages_Free();
}

// Handed to a reader by tag in the main pass; false for an unknown tag.
bool DispatchMainPass(const uint8_t* tagBytes, const ChunkBody& body, bool* damaged)
{
    auto tag = [&](const char* name) { return TagIs(tagBytes, name); };
    bool ok = true;
    if (tag("GEN7") || tag("GENL")) {
        g_GameHeader.formatNumber = 700;
        ok = Header_Load(body);
    } else if (tag("GEN8")) {
        ok = Header_Load(body);
    } else if (tag("GLOB")) {
        ok = GlobalInit_Load(body);
    } else if (tag("FUNC")) {
        ok = FUNC_Load(body);
    } else if (tag("BGND")) {
        ok = Background_Load(body);
    } else if (tag("SOND")) {
        ok = Sound_LoadChunk(body, g_Options.newAudio);
    } else if (tag("CODE")) {
        ok = Code_RemapOldOpcodes(body);
    } else if (tag("TPAG")) {
        ok = TexturePages_Record(body);
    } else if (tag("LANG")) {
        ok = Language_Load(body);
    } else if (tag("STRG") || tag("VARI") || tag("DAFL") || tag("HELP") || tag("RASP") || tag("PSPS") ||
               tag("STAT")) {
        // taken in the first pass, or not used
    } else if (tag("PATH")) {
        ok = Path_LoadChunk(body);
    } else if (tag("EMBI")) {
        ok = EmbeddedImage_LoadChunk(body);
        // The game's images named after particle shapes replace them.
        if (ok) Particle_FindShapeSprites();
    } else if (tag("ROOM")) {
        ok = Room_LoadChunk(body);
    } else if (tag("TMLN")) {
        ok = TimeLine_LoadChunk(body);
    } else if (tag("OPTN")) {
        Options_Load(body);  // an unsupported layout is passed over
        ok = !g_GameFile.damaged;
    } else if (tag("EXTN")) {
        ok = Extension_LoadChunk(body);
    } else if (tag("AUDO")) {
        ok = Audio_LoadWaveChunk(body, g_Options.newAudio);
    } else if (tag("AGRP")) {
        if (g_Options.newAudio) ok = AudioGroup_LoadChunk(body);
    } else if (tag("SHDR")) {
        ok = Shader_LoadChunk(body);
    } else if (tag("TXTR")) {
        ok = TXTR_Load(body);
    } else if (tag("OBJT")) {
        ok = Object_LoadChunk(body);
    } else if (tag("FONT")) {
        ok = Font_LoadChunk(body);
    } else if (tag("SCPT")) {
        ok = Script_Load(body);
    } else if (tag("SPRT")) {
        ok = Sprite_Load(body);
    } else {
        return false;
    }
    if (!ok) *damaged = true;
    return true;
}

} // namespace

// ---------------------------------------------------------------------------
// Checked reads

bool ChunkBody::U32(uint32_t pos, uint32_t* out) const { return ReadField(data, length, pos, out); }
bool ChunkBody::I32(uint32_t pos, int32_t* out) const { return ReadField(data, length, pos, out); }
bool ChunkBody::U64(uint32_t pos, uint64_t* out) const { return ReadField(data, length, pos, out); }
bool ChunkBody::F32(uint32_t pos, float* out) const { return ReadField(data, length, pos, out); }

bool ChunkBody::String(uint32_t pos, const char** out) const
{
    uint32_t offset;
    return U32(pos, &offset) && GameFile_String(offset, out);
}

bool GameFile_Has(uint64_t offset, uint64_t bytes)
{
    return offset <= g_GameFile.size && bytes <= g_GameFile.size - offset;
}

bool GameFile_U32(uint64_t offset, uint32_t* out)
{
    return ReadField(g_GameFile.image.get(), g_GameFile.size, offset, out);
}

bool GameFile_String(uint32_t offset, const char** out)
{
    *out = nullptr;
    if (offset == 0) return true;
    uint32_t length = 0;
    if (offset < 4 || !GameFile_U32(offset - 4, &length)) return false;
    if (!GameFile_Has(offset, static_cast<uint64_t>(length) + 1)) return false;
    const char* text = reinterpret_cast<const char*>(g_GameFile.image.get() + offset);
    if (text[length] != 0) return false;
    *out = text;
    return true;
}

void GameFile_Damaged(const char* chunk, const char* what)
{
    DebugConsole->Output("Game data damaged: %s chunk, %s\n", chunk, what);
    NoteFault(std::string("Game data damaged: ") + chunk + " chunk, " + what);
    g_GameFile.damaged = true;
}

void GameFile_SetFatalLoadHandler(FatalLoadHandler handler) { g_fatalHandler = handler; }

void GameFile_FatalLoadError(bool viaZVError, const char* format, const char* name)
{
    g_GameFile.damaged = true;
    char text[1024];
    snprintf(text, sizeof text, format, name != nullptr ? name : "");
    NoteFault(text);
    if (g_fatalHandler != nullptr) {
        g_fatalHandler(text);
        return;
    }
    if (viaZVError) {
        // Returns only in a game started by a game change, which it ended.
        ZVError("%s", text);
        return;
    }
    Error_Show(text, true);
    if (GameChangedFlag) {
        // A game started by a game change ends instead of the process.
        GameStateCode = GAME_STATE_END;
        return;
    }
    Shell_Services().ExitApplication(1);
}

// ---------------------------------------------------------------------------
// The image

void GameFile_SetImage(std::unique_ptr<uint8_t[]> image, uint64_t size)
{
    // Start-up reads the debug-information file before the game file: it
    // belongs to the game that comes now, not to the state freed here.
    DebugInfoState debugInfo = std::move(g_DebugInfo);
    Runner_FreeGameFile();
    g_DebugInfo = std::move(debugInfo);
    g_GameFile.image = std::move(image);
    g_GameFile.size = size > 0xFFFFFFFFull ? 0 : static_cast<uint32_t>(size);
    if (size > 0xFFFFFFFFull) g_GameFile.image.reset();
    CheckFrame();
}

void GameFile_SetImageCopy(const void* data, uint64_t size)
{
    std::unique_ptr<uint8_t[]> image(new uint8_t[size > 0 ? size : 1]);
    if (size > 0) std::memcpy(image.get(), data, size);
    GameFile_SetImage(std::move(image), size);
}

bool Code_GetEntry(int32_t index, CodeChunkEntry* out)
{
    const GameFileState& g = g_GameFile;
    if (!g.codeChunkPresent || index < 0 || static_cast<uint32_t>(index) >= g.codeCount) return false;
    uint32_t entry;
    if (!GameFile_U32(g.codeTable + 4ull * static_cast<uint32_t>(index), &entry)) return false;
    const ChunkBody& code = g.code;
    // Entries and their bytecode lie inside the code chunk.
    if (entry < code.fileOffset) return false;
    const uint32_t pos = entry - code.fileOffset;
    uint32_t nameRef, length;
    if (!code.U32(pos, &nameRef) || !code.U32(pos + 4, &length) || !GameFile_String(nameRef, &out->name)) return false;
    uint64_t bytecode;
    if (g_GameHeader.version15) {
        uint32_t counts, start;
        int32_t distance;
        if (!code.U32(pos + 8, &counts) || !code.I32(pos + 12, &distance) || !code.U32(pos + 16, &start)) return false;
        bytecode = static_cast<uint64_t>(static_cast<int64_t>(pos) + 12 + distance);
        out->locals = static_cast<uint16_t>(counts & 0xFFFF);
        out->arguments = static_cast<uint16_t>((counts >> 16) & 0x1FFF);
        out->flags = static_cast<uint16_t>(counts >> 29);
        out->startOffset = start;
        if (start > length || start % 4 != 0) return false;
    } else {
        bytecode = static_cast<uint64_t>(pos) + 8;
        out->locals = out->arguments = out->flags = 0;
        out->startOffset = 0;
    }
    if (bytecode > 0xFFFFFFFFull || !code.Has(static_cast<uint32_t>(bytecode), length)) return false;
    // The interpreter reads instruction words in place.
    if ((code.fileOffset + bytecode) % 4 != 0) return false;
    out->bytecode = code.data + bytecode;
    out->length = length;
    return true;
}

const char* Code_GetString(int32_t index)
{
    const GameFileState& g = g_GameFile;
    if (index < 0 || static_cast<uint32_t>(index) >= g.stringCount) return nullptr;
    uint32_t offset;
    const char* text = nullptr;
    // Checked when the string table was taken.
    if (!GameFile_U32(g.stringTable + 4ull * static_cast<uint32_t>(index), &offset)) return nullptr;
    GameFile_String(offset + 4, &text);
    return text;
}

int32_t GlobalInit_Get(int32_t index)
{
    const GameFileState& g = g_GameFile;
    if (index < 0 || static_cast<uint32_t>(index) >= g.globalInitCount) return -1;
    uint32_t code;
    if (!GameFile_U32(g.globalInitTable + 4ull * static_cast<uint32_t>(index), &code)) return -1;
    return static_cast<int32_t>(code);
}

bool GlobalInit_Load(const ChunkBody& body)
{
    GameFileState& g = g_GameFile;
    uint32_t count;
    if (!body.U32(0, &count) || count > (body.length - 4) / 4) {
        GameFile_Damaged("GLOB", "count");
        return false;
    }
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t code;
        if (!body.U32(4 + 4 * i, &code) || code >= g.codeCount) {
            GameFile_Damaged("GLOB", "code index");
            return false;
        }
    }
    g.globalInitCount = count;
    g.globalInitTable = body.fileOffset + 4;
    return true;
}

// ---------------------------------------------------------------------------
// The passes

void LoadGameData_FirstPass()
{
    // From a game's data on, the runner answers what the foundation asks of
    // it (also for programs that load a game without the state machine).
    Runner_InstallHooks();
    GameFileState& g = g_GameFile;
    g.damaged = false;
    g_GameHeader = GameHeaderState{};
    g_ScriptObjectsEnabled = false;
    g_VariableLocalsCount = g_VariableGlobalCount = g_VariableInstanceCount = 0;
    g.stringCount = g.codeCount = 0;
    g.codeChunkPresent = false;
    if (!g.frameValid) return;
    g.chainBudget = g.code.length / 4;
    WalkChunks(g.image.get(), g.size, [&](const uint8_t* tagBytes, ChunkBody body) {
        if (body.length == 0) return true;
        TagText tag(tagBytes);
        if (TagIs(tagBytes, "VARI")) {
            LoadLogConsole->Output("VARI_Load()\n");
            if (!g_GameHeader.present) GameFile_Damaged("VARI", "no header before the variables");
            else VARI_Load(body);
        } else if (TagIs(tagBytes, "GEN7") || TagIs(tagBytes, "GEN8") || TagIs(tagBytes, "GENL")) {
            LoadLogConsole->Output("Get Header Information\n");
            Header_FirstPass(body);
        } else if (TagIs(tagBytes, "STRG")) {
            LoadLogConsole->Output("ID_STRG\n");
            StringChunk_Load(body);
        } else if (TagIs(tagBytes, "CODE")) {
            LoadLogConsole->Output("Code_Load()\n");
            CodeChunk_Record(body);
        }
        // The walk goes on after damage so that the log names every fault.
        return true;
    });
    if (!g_GameHeader.present) GameFile_Damaged("GEN8", "no header");
    CheckCodeEntries();
}

bool LoadGameData()
{
    GameFileState& g = g_GameFile;
    LoadLogConsole->Output("initialise everything!\n");
    ResetTables();
    // Before the chunks: the room reader makes a camera for every view of
    // new-format data. The shipped game module gives no variable counts of
    // its own.
    CameraManager_StartGame();
    // The object that holds the globals: a slot for every global and
    // instance variable the file names, all unset.
    if (g_pGlobal == nullptr)
        g_pGlobal = ZVObjectBase::Allocate(std::max(g_VariableGlobalCount, g_VariableInstanceCount), VALUE_UNSET, true);
    CompiledCode_SetVar(0, &g_pGlobal);
    if (g.image == nullptr || !g.frameValid || g.damaged) return false;

    bool known = true;
    bool damaged = false;
    g.texturePages = ChunkBody{};
    g.texturePageCount = 0;
    g.globalInitCount = 0;
    WalkChunks(g.image.get(), g.size, [&](const uint8_t* tagBytes, ChunkBody body) {
        TagText tag(tagBytes);
        LoadLogConsole->Output("Process Chunk: %s   %d\n", tag.text, static_cast<int>(body.length));
        if (body.length == 0) return true;
        // After damage no further reader runs: later chunks may name what
        // the damaged one should have defined.
        if (damaged || g.damaged) return true;
        if (!DispatchMainPass(tagBytes, body, &damaged)) {
            int32_t asInteger;
            std::memcpy(&asInteger, tagBytes, 4);
            DebugConsole->Output("unknown Chunk %s:%d\n", tag.text, asInteger);
            NoteFault(std::string("unknown Chunk ") + tag.text + ":" + std::to_string(asInteger));
            known = false;
        }
        return true;
    });
    // The room order names rooms that the room table must hold.
    if (!damaged && !g.damaged && !RoomOrder_Check()) GameFile_Damaged("GEN8", "room order");
    // interim: the script object runtime's resource-name object
    // (`JS_ResourceObject_Init`) and the compiled-code descriptor's references
    // are set up here once they exist.
    return known && !damaged && !g.damaged;
}

bool DebugInfo_Load(std::unique_ptr<uint8_t[]> image, uint64_t size)
{
    g_DebugInfo = DebugInfoState{};
    if (image == nullptr || size > 0xFFFFFFFFull) return true;
    DebugInfoState taken;
    const bool valid = WalkChunks(image.get(), size, [&](const uint8_t* tagBytes, const ChunkBody& body) {
        TagText tag(tagBytes);
        LoadLogConsole->Output("Process Chunk: %s   %d\n", tag.text, static_cast<int>(body.length));
        if (body.length < 4) return true;
        ChunkBody rest = body;
        rest.data += 4;
        rest.length -= 4;
        rest.fileOffset += 4;
        if (TagIs(tagBytes, "DBGI")) {
            std::memcpy(&taken.dbgiCount, body.data, 4);
            taken.dbgi = rest;
        } else if (TagIs(tagBytes, "SCPT")) {
            std::memcpy(&taken.scptCount, body.data, 4);
            taken.scpt = rest;
        } else if (TagIs(tagBytes, "INST")) {
            std::memcpy(&taken.instCount, body.data, 4);
            taken.inst = rest;
        }
        return true;
    });
    // A file whose frame does not hold together is ignored.
    if (!valid) return true;
    g_DebugInfo = std::move(taken);
    g_DebugInfo.image = std::move(image);
    g_DebugInfo.size = static_cast<uint32_t>(size);
    return true;
}

namespace {

// The image offset that entry n of a per-code-index table names; 0 when the
// table has no such entry.
uint32_t DebugInfoOffset(const ChunkBody& table, uint32_t count, int32_t index)
{
    uint32_t offset = 0;
    if (index < 0 || static_cast<uint32_t>(index) >= count) return 0;
    if (!table.U32(4 * static_cast<uint32_t>(index), &offset)) return 0;
    return offset;
}

} // namespace

const char* DebugInfo_GetSource(int32_t index)
{
    const DebugInfoState& d = g_DebugInfo;
    const uint32_t offset = DebugInfoOffset(d.scpt, d.scptCount, index);
    if (offset == 0 || offset >= d.size) return nullptr;
    const auto* text = reinterpret_cast<const char*>(d.image.get() + offset);
    // The text must end inside the image.
    if (std::memchr(text, 0, d.size - offset) == nullptr) return nullptr;
    return text;
}

const uint8_t* DebugInfo_GetLineTable(int32_t index, uint32_t* wordCount)
{
    const DebugInfoState& d = g_DebugInfo;
    *wordCount = 0;
    const uint32_t offset = DebugInfoOffset(d.dbgi, d.dbgiCount, index);
    if (offset == 0 || offset % 4 != 0 || offset > d.size || d.size - offset < 4) return nullptr;
    uint32_t count;
    std::memcpy(&count, d.image.get() + offset, 4);
    // The entries are read in place as pairs of words.
    if (count % 2 != 0 || count > (d.size - offset - 4) / 4) return nullptr;
    if (count == 0) return nullptr;
    *wordCount = count;
    return d.image.get() + offset + 4;
}

void Runner_FreeGameFile()
{
    Path_FreeAll();
    Timeline_FreeTable();
    Language_Free();
    Room_ResetAll();
    g_DebugInfo = DebugInfoState{};
    CompiledCode_Release();
    g_GameFile = GameFileState{};
    g_GameHeader = GameHeaderState{};
    g_ScriptObjectsEnabled = false;
    g_VariableLocalsCount = 0;
}
