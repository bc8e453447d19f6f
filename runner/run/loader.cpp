#include "runner/builtins/general/js_resource_object.h"
#include "runner/run/loader.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>

#include "runner/assets/background.h"
#include "runner/assets/font.h"
#include "runner/assets/path.h"
#include "runner/assets/sprite.h"
#include "runner/audio/legacy_sound.h"
#include "runner/foundation/builtin_registry.h"
#include "runner/foundation/console.h"
#include "runner/foundation/error.h"
#include "runner/gamefile/chunk_frame.h"
#include "runner/gamefile/code_entries.h"
#include "runner/gamefile/compiled_code.h"
#include "runner/gamefile/game_data.h"
#include "runner/gamefile/game_header.h"
#include "runner/gamefile/game_options.h"
#include "runner/gamefile/startup_settings.h"
#include "runner/graphics/d3d/d3d_display.h"
#include "runner/graphics/primitives.h"
#include "runner/graphics/textures.h"
#include "runner/interpreter/scripts.h"
#include "runner/interpreter/variables.h"
#include "runner/objects/builtin_variables.h"
#include "runner/objects/object_base.h"
#include "runner/objects/objects.h"
#include "runner/objects/variable_names.h"
#include "runner/particles/particles.h"
#include "runner/render/room_draw.h"
#include "runner/render/view_coords.h"
#include "runner/run/chunk_readers.h"
#include "runner/run/runner_hooks.h"
#include "runner/world/cameras.h"
#include "runner/world/room_table.h"
#include "runner/world/timelines.h"

using chunk_frame::TagIs;
using chunk_frame::TagText;
using chunk_frame::WalkChunks;

namespace {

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

// Writes an id for every entry of a null-terminated reference table; an
// entry without a name gets -1.
template <typename IdOf>
void ResolveReferences(void** table, IdOf idOf)
{
    if (table == nullptr) return;
    for (void** entry = table; *entry != nullptr; ++entry) {
        auto* reference = static_cast<CompiledCodeReference*>(*entry);
        reference->id = reference->name != nullptr ? idOf(reference->name) : -1;
    }
}

// The compiled code names the variables and functions it uses; each name
// gets the id the interpreter knows it by, once the scripts and extensions
// of the game are read.
void BindCompiledReferences()
{
    const CompiledCodeInfo* info = g_pCompiledCodeInfo;
    if (info == nullptr) return;
    ResolveReferences(info->variableTable, [](const char* name) {
        if (const int32_t builtin = Variable_BuiltinFind(name); builtin >= 0) return builtin;
        if (!g_GameHeader.version15) return Variable_FindOrAddName(name);
        const int32_t slot = Variable_FindOrAddSlot(g_pGlobal, name);
        return slot >= 0 ? slot + kVariableSlotBase : -1;
    });
    ResolveReferences(info->functionTable, [](const char* name) {
        int32_t id = -1;
        Code_Function_Find(name, &id);
        return id;
    });
}

} // namespace

void Loader_ResetOptions()
{
    g_Options = GameOptionsState{};
    g_GraphicsWindow.windowColour = 0xFF000000u | g_Options.windowColour;
    ErrorDisplayFlag = true;
    Option_AbortOnError = false;
    g_D3DDisplay.textureInterpolation = false;
    // The options' drawing colour goes with the options.
    g_GraphicsDraw.Draw_DefaultColour = 0;
    // The GUI's size and placement are the last game's choice; the
    // letterbox choice is not reset here: the header's flag and the options
    // file (which holds for the run) are both read before the chunks.
    g_RoomDraw.ResetGuiSettings();
}

// ---------------------------------------------------------------------------
// The image

void GameFile_SetImage(std::unique_ptr<uint8_t[]> image, uint64_t size)
{
    // Start-up reads the debug-information file before the game file: it
    // belongs to the game that comes now, not to the state freed here.
    // So does the compiled-code descriptor, bound before the file is read.
    DebugInfoState debugInfo = std::move(g_DebugInfo);
    const CompiledCodeState compiledCode = std::exchange(g_CompiledCode, CompiledCodeState{});
    Runner_FreeGameFile();
    g_DebugInfo = std::move(debugInfo);
    g_CompiledCode = compiledCode;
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
    g_GameCode.Reset();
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
            GameFile_NoteFault(std::string("unknown Chunk ") + tag.text + ":" + std::to_string(asInteger));
            known = false;
        }
        return true;
    });
    // The room order names rooms that the room table must hold.
    if (!damaged && !g.damaged && !RoomOrder_Check()) GameFile_Damaged("GEN8", "room order");
    // The resource names as the script object runtime shows them.
    if (!damaged && !g.damaged && g_ScriptObjectsEnabled) JS_ResourceObject_Init();
    if (!damaged && !g.damaged) BindCompiledReferences();
    return known && !damaged && !g.damaged;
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
    g_GameCode.Reset();
}
