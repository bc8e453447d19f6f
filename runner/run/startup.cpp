// Start-up: the runner's globals, the start-up sequence (options file, game
// data, graphics, input, loader, first room), the end of a run and the game
// change.

#include "runner/builtins/game/global_variables.h"
#include "runner/interpreter/js_for_in.h"
#include "runner/gamefile/compiled_code.h"
#include "runner/run/loader.h"
#include "runner/run/startup.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <new>
#include <string>

#include "platform/shell/blocking_message.h"
#include "platform/shell/shell_services.h"
#include "runner/foundation/game_hooks.h"
#include "platform/storage/storage.h"
#include "runner/audio/audio_assets.h"
#include "runner/audio/audio_engine.h"
#include "runner/audio/library/audio_library.h"
#include "runner/audio/legacy_sound.h"
#include "runner/run/builtin_families.h"
#include "runner/gamefile/game_data.h"
#include "runner/gamefile/game_header.h"
#include "runner/gamefile/game_options.h"
#include "runner/world/cameras.h"
#include "runner/graphics/textures.h"
#include "runner/objects/collision_tree.h"
#include "runner/session/high_score.h"
#include "runner/objects/instance.h"
#include "runner/objects/instance_list.h"
#include "runner/objects/objects.h"
#include "runner/session/room_states.h"
#include "runner/world/room_table.h"
#include "runner/objects/current_room.h"
#include "runner/gamefile/run_state.h"
#include "runner/run/runner_state.h"
#include "runner/session/saved_game.h"
#include "runner/world/score_state.h"
#include "runner/gamefile/startup_settings.h"
#include "runner/data/async_requests.h"
#include "runner/debugger/debugger_transport.h"
#include "runner/data/buffer.h"
#include "runner/data/buffer_async.h"
#include "runner/data/ds_lock.h"
#include "runner/data/ds_tables.h"
#include "runner/builtins/data/file_builtins.h"
#include "runner/builtins/device/achievement_queue.h"
#include "runner/builtins/online/xbox_live.h"
#include "runner/data/load_save.h"
#include "runner/builtins/data/vertex_builder.h"
#include "runner/foundation/builtin_registry.h"
#include "runner/foundation/console.h"
#include "runner/foundation/constants.h"
#include "runner/foundation/digest.h"
#include "runner/foundation/error.h"
#include "runner/foundation/external_call.h"
#include "runner/foundation/ini_file.h"
#include "runner/foundation/memory_manager.h"
#include "runner/foundation/timing.h"
#include "runner/assets/background.h"
#include "runner/graphics/d3d/d3d_batch.h"
#include "runner/graphics/d3d/d3d_device.h"
#include "runner/graphics/d3d/d3d_display.h"
#include "runner/graphics/debug_overlay.h"
#include "runner/assets/text.h"
#include "runner/graphics/d3d/d3d_states.h"
#include "runner/graphics/graphics_frame.h"
#include "runner/graphics/model.h"
#include "runner/graphics/primitives.h"
#include "runner/graphics/vertex_format.h"
#include "runner/render/view_coords.h"
#include "runner/input/gamepad.h"
#include "runner/input/gestures.h"
#include "runner/input/io_state.h"
#include "runner/input/virtual_buttons.h"
#include "runner/objects/builtin_variables.h"
#include "runner/interpreter/code.h"
#include "runner/interpreter/extensions.h"
#include "runner/objects/gc.h"
#include "runner/interpreter/scripts.h"
#include "runner/objects/variable_names.h"
#include "runner/interpreter/vm.h"
#include "runner/probes/debugger_link.h"
#include "runner/debugger/profiler_output.h"
#include "runner/particles/particles.h"
#include "runner/world/mp_grid.h"
#include "runner/world/layers.h"
#include "runner/world/room.h"
#include "runner/assets/font.h"
#include "runner/assets/sprite.h"
#include "runner/graphics/view_state.h"
#include "runner/graphics/surface.h"
#include "runner/render/room_draw.h"

namespace {

// The game-change target refused: ends in the application's exit.
bool SafeGamePath(const char* path)
{
    return path != nullptr && path[0] != '\0' && std::strchr(path, '"') == nullptr;
}

// "True" 1, "False" 0, else the integer value being non-zero.
int32_t OrientationValue(IniFile* options, const char* key)
{
    IniKey* k = options->FindKey("RovURI", key);
    if (k == nullptr || k->value == nullptr) return 0;
    if (std::strcmp(k->value, "True") == 0) return 1;
    if (std::strcmp(k->value, "False") == 0) return 0;
    return std::atoi(k->value) != 0 ? 1 : 0;
}

int32_t IntValue(IniFile* options, const char* key)
{
    IniKey* k = options->FindKey("RovURI", key);
    return k != nullptr && k->value != nullptr ? std::atoi(k->value) : 0;
}

// A path whose file name is replaced by another.
std::string ReplaceFileName(const std::string& path, const char* name)
{
    size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) slash = path.find_last_of('\\');
    return (slash == std::string::npos ? std::string() : path.substr(0, slash + 1)) + name;
}

std::string ReplaceExtension(const std::string& path, const char* extension)
{
    const size_t dot = path.find_last_of('.');
    const size_t slash = path.find_last_of("/\\");
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return path + extension;
    return path.substr(0, dot) + extension;
}

// A missing game: a game started by a game change (or any game of a host
// that must go on) ends, any other ends the process.
[[nodiscard]] bool MissingGame()
{
    if (Game_Hooks().EndGameInPlaceOfProcess()) return false;
    Shell_Service().ExitApplication(1);
    return false;
}

} // namespace

void Options_ReadRovURI(IniFile* options)
{
    g_Startup.optionOrientations = g_OrientationMask = 15;
    g_Startup.iapSandbox = false;
    Startup_SetText(&g_Startup.analyticsId, nullptr);
    // The console tool reads the game's console without an options file of
    // the developer's (it writes nothing into the game's folder): it says so
    // in the runner's environment.
    const bool optionAsks =
        options != nullptr && IntValue(options, "DebugOutputFile") != 0 &&
        !(options->FindKey("RovURI", "DebugOutputIP") != nullptr && options->FindKey("RovURI", "DebugOutputPort") != nullptr);
    if (optionAsks || FileConsole_ToolAnnounced()) {
        FileConsoleOn = true;
        FileConsole_Init();
        // The debugger's server listened before this console was on.
        Debug_ShowListeningPort();
    }
    if (options == nullptr) {
        GR_D3D_ApplyOrientation(g_OrientationMask);
        return;
    }
    if (IniKey* id = options->FindKey("RovURI", "AnalyticsId"); id != nullptr && id->value != nullptr) {
        std::string text = id->value;
        if (text.size() >= 2 && text.front() == '"' && text.back() == '"') text = text.substr(1, text.size() - 2);
        Startup_SetText(&g_Startup.analyticsId, text.c_str());
    }
    // The store's set-up reads the sandbox flag as the families register.
    g_Startup.iapSandbox = IntValue(options, "IAPSandbox") != 0;
    // A scaling mode of 0 keeps the aspect ratio (letterbox).
    g_GraphicsWindow.screenScalingMode =
        options->FindKey("RovURI", "ScreenScalingMode") != nullptr ? IntValue(options, "ScreenScalingMode") : -1;
    const int32_t mask = OrientationValue(options, "OrientLandscapeFlipped") |
                         OrientationValue(options, "OrientLandscape") << 1 |
                         OrientationValue(options, "OrientPortrait") << 2 |
                         OrientationValue(options, "OrientPortraitFlipped") << 3;
    g_Startup.optionOrientations = g_OrientationMask = mask == 0 ? 15 : mask;
    GR_D3D_ApplyOrientation(g_OrientationMask);
    if (IntValue(options, "Debug") != 0) {
        g_Startup.debugOverlay = 2;
        DebugOverlay_Flags = 2;
        g_Startup.physicsAssertions = true;
    }
    if (IntValue(options, "Trace") != 0) g_Startup.trace = true;
    // Only exactly 1 asks for the online services; the host decides whether
    // it has them (after the file console is on, so that it hears them).
    if (IntValue(options, "XboxLive") == 1) XboxLive_Start();
}

bool Runner_InitGlobals()
{
    Graphics_BuiltinImageData(kBuiltinImagePack, kBuiltinImagePackSize);
    // The application surface is on, and is copied to the window each frame.
    g_Surfaces.applicationEnabled = true;
    g_Surfaces.applicationDrawEnabled = true;
    // No view of an earlier game counts as drawn until this game's first
    // frame draws its own.
    Graphics_ClearWindowViews();
    ParticleType_DestroyAll();
    ParticleSystem_DestroyAll();
    // The run state's defaults (score, lives, health, captions, drawing
    // flags); the collision tree starts empty on first use.
    Run_InitState();
    // The camera builtins are registered with the families at every game
    // start (InitTESLFunctions), since each start empties the registry.
    Timing_Init();
    CRC32_InitTable();
    // Before any other thread can build an event map.
    AsyncRequestList_CreateLock();
    DS_CreateLock();
    // "-ext" holds every call of a library function.
    g_NoExternalCalls = g_Startup.externalCallsOff;
    // The header is not read yet: only "-steam" and a game change decide
    // here; the header's switches follow after its first pass.
    Constants_ExternalFunctionsAllowed = !(g_Startup.externalFunctionsOff || GameChangedFlag);
    Code_Constant_InitBuiltins();
    // The view being drawn returns to its default with the game's state.
    g_RoomDraw.currentView = 0;
    Variable_InitBuiltIns();
    HighScore_Clear();
    Room_InstallCollectorRoots();
    Graphics_SetCirclePrecision(24);
    return true;
}

void Runner_Start()
{
    // Every game starts clean: a game that ended by an aborting error does
    // not leave its error state to the next one.
    Error_Reset();
    g_VMRunState.Reset();
    GameStateCode = GAME_STATE_RUNNING;
    Run_GameChangePending = false;

    LoadLogConsole->Output("Create Error Form\n");
    MemoryManager::PoolsEnabled = true;
    // The builtin families are registered again into an emptied registry.
    Code_Function_FreeAll();
    if (!RunnerLoadGame()) return;
    LoadLogConsole->Output("Get Resolution\n");
    LoadGameData_FirstPass();
    // The built-in constants were defined before the header was read; those
    // that depend on its major version and on info flag 0x1000 follow it
    // now, before the game's own constants are defined.
    if (g_GameHeader.present) Code_Constant_SetSwitches(g_GameHeader.newFormat, !Runner_ExternalFunctionsOff());
    LoadLogConsole->Output("Create Window\n");
    int32_t width, height;
    Page_SurfaceSize(&width, &height);
    // The debug overlay lays out against the back buffer (the surface's size
    // before a host has handed one over).
    g_GraphicsWindow.Graphics_DisplaySize[0] = g_D3DHost.backBufferWidth > 0 ? g_D3DHost.backBufferWidth : width;
    g_GraphicsWindow.Graphics_DisplaySize[1] = g_D3DHost.backBufferHeight > 0 ? g_D3DHost.backBufferHeight : height;
    LoadLogConsole->Output("Init Graphics\n");
    if (!Runner_InitGraphics()) return;
    LoadLogConsole->Output("IO Init\n");
    IO_Init();
    LoadLogConsole->Output("Process Messages\n");
    LoadLogConsole->Output("Splash!\n");
    LoadLogConsole->Output("Start Frame\n");
    GR_D3D_BeginFrame();
    LoadLogConsole->Output("Part Create Textures\n");
    Particle_CreateShapeTextures();
    LoadLogConsole->Output("Debug Init Remote Interface\n");
    LoadLogConsole->Output("VM Init\n");
    for (DebugBreakpoint& slot : g_DebugBreakpoints) slot = DebugBreakpoint{};
    LoadLogConsole->Output("Create Score Form\n");
    LoadLogConsole->Output("Create Load Form\n");
    LoadLogConsole->Output("Do The Work\n");
    Runner_LoadGame();
}

bool RunnerLoadGame()
{
    StartupSettings& s = g_Startup;
    LoadLogConsole->Output("RunnerLoadGame: %s\n", s.gameFile != nullptr ? s.gameFile : "");
    CompiledCode_Bind();
    if (s.gameFile == nullptr || s.gameFile[0] == '\0') return MissingGame();

    Storage_SetGameFile(s.gameFile);
    const std::string path = Storage_GameFile();
    LoadLogConsole->Output("RunnerLoadGame() - %s\n", path.c_str());
    Startup_SetText(&s.gameFile, path.c_str());
    Runner_InitWorkingDirectory(path.c_str());
    DebugConsole->Output("ZVK Game launching. Game file: %s\n", s.gameFile);

    const std::string iniPath = ReplaceFileName(path, "options.ini");
    DebugConsole->Output("Checking if INIFile exists at %s\n", iniPath.c_str());
    if (LoadSave_SaveFileExists("options.ini") || LoadSave_BundleFileExists("options.ini")) {
        DebugConsole->Output("INIFile %s Exists, loading....\n", iniPath.c_str());
        auto* options = new IniFile("options.ini", true);
        if (GameChangedFlag && g_GameOptionsIni != nullptr) {
            delete options;
        } else {
            delete g_GameOptionsIni;
            g_GameOptionsIni = options;
        }
    }
    // The input state exists before the buttons (once per process).
    IO_Init();
    IO_InitVirtualButtons();
    Options_ReadRovURI(g_GameOptionsIni);

    const std::string debugPath = ReplaceExtension(path, ".zvdebug");
    // A game without the file has no debug information, whatever the last
    // game had.
    DebugInfo_Load(nullptr, 0);
    int debugSize = 0;
    if (Storage_IsFile(debugPath)) {
        void* debug = LoadSave_ReadFile(debugPath.c_str(), &debugSize);
        if (debug != nullptr) {
            // Without room for it the game runs without its debug
            // information.
            std::unique_ptr<uint8_t[]> image(new (std::nothrow) uint8_t[static_cast<size_t>(debugSize)]);
            if (image != nullptr) std::memcpy(image.get(), debug, static_cast<size_t>(debugSize));
            MemoryManager::Free(debug);
            if (image != nullptr) DebugInfo_Load(std::move(image), static_cast<uint64_t>(debugSize));
        }
    }

    LoadLogConsole->Output("Reading File %s\n", path.c_str());
    int size = 0;
    void* data = Storage_IsFile(path) ? LoadSave_ReadFile(path.c_str(), &size) : nullptr;
    if (data != nullptr) {
        LoadLogConsole->Output("Loaded File %s(%d)\n", path.c_str(), size);
    } else {
        LoadLogConsole->Output("FAILED to load File %s\n", path.c_str());
    }
    if (data != nullptr && size >= 4 &&
        (std::memcmp(data, "FORM", 4) == 0 || std::memcmp(data, "MROF", 4) == 0))
        LoadLogConsole->Output("IFF wad found\n");
    if (data == nullptr) {
        char text[kGameChangeCommandLineSize + 64];
        snprintf(text, sizeof text, "Unable to find game!!: %s", path.c_str());
        UWP_ShowBlockingMessage(text);
        return MissingGame();
    }
    // The image is a block of its own, which may not fit beside the one read.
    std::unique_ptr<uint8_t[]> image(new (std::nothrow) uint8_t[static_cast<size_t>(size) + 1]);
    if (image == nullptr) {
        MemoryManager::Free(data);
        char text[kGameChangeCommandLineSize + 64];
        snprintf(text, sizeof text, "Unable to load game: its %d bytes do not fit in memory: %s", size, path.c_str());
        UWP_ShowBlockingMessage(text);
        return MissingGame();
    }
    std::memcpy(image.get(), data, static_cast<size_t>(size));
    MemoryManager::Free(data);
    GameFile_SetImage(std::move(image), static_cast<uint64_t>(size));
    if (s.firstGame == nullptr) Startup_SetText(&s.firstGame, path.c_str());
    return true;
}

bool Runner_LoadGame()
{
    std::srand(static_cast<unsigned>(std::time(nullptr)));
    LoadLogConsole->Output("LoadGameData()\n");
    if (!LoadGameData()) {
        DebugConsole->Output("Failed to load the game\n");
        // The debug console may write nowhere (a game without options.ini
        // has no file console): the player sees why the game did not start
        // in the shell's blocking message, which goes to standard error
        // where there is no window. The console has its lines already (the
        // loader logged the fault).
        std::string text = "Failed to load the game";
        if (!g_GameFile.fault.empty()) text += "\n" + g_GameFile.fault;
        Shell_ShowBlockingMessageUnlogged(text.c_str());
        return false;
    }
    Variable_InitGlobalDeclared();
    LoadLogConsole->Output("PrepareGame()\n");
    if (!PrepareGame()) return false;
    LoadLogConsole->Output("Run_Start\n");
    Run_Start();
    return true;
}

bool PrepareGame()
{
    LoadLogConsole->Output("Extension_Prepare() \n");
    Extension_Prepare();
    LoadLogConsole->Output("Code_Constant_Prepare() \n");
    // The option chunk declares names; each is defined by its name alone.
    for (const std::string& name : g_Options.constantNames) {
        if (!Code_Constant_Define(name.c_str())) {
            UWP_ShowBlockingMessage("Failed to define the constants.");
            return false;
        }
    }
    LoadLogConsole->Output("Script_Prepare() \n");
    Script_Prepare();
    LoadLogConsole->Output("TimeLine_Prepare() \n");
    LoadLogConsole->Output("Object_Prepare() \n");
    Object_Prepare();
    LoadLogConsole->Output("Room_Prepare() \n");
    LoadLogConsole->Output("Sound_Prepare() \n");
    // The legacy back end opens the output device and the library's context
    // that both engines use.
    g_SoundHardware.masterVolume = 1.0f;
    g_SoundHardware.masterVolumeSet = true;
    SoundHardware::Init();
    SoundHardware_ClearSlots();
    g_AudioEngine.roomSpeed = [] { return CurrentRoom != nullptr ? Room_GetSpeed(CurrentRoom) : 0; };
    Audio_Init();
    Sound_PrepareAll();
    Audio_PrepareSounds();
    LoadLogConsole->Output("InitGraphics() \n");
    LoadLogConsole->Output("Finished PrepareGame() \n");
    return true;
}

bool Runner_InitGraphics()
{
    LoadLogConsole->Output("GR_D3D_Init()\n");
    if (!GR_D3D_Init()) return false;
    LoadLogConsole->Output("Background_InitTextures()\n");
    Background_InitTextures();
    LoadLogConsole->Output("Sprite_InitTextures()\n");
    Sprite_InitTextures();
    LoadLogConsole->Output("Font_InitTextures()\n");
    Font_InitTextures();
    return true;
}

void Runner_Quit()
{
    Gamepad_Quit();
    // The run's profile is written once more at its end (a repeated call
    // writes the same file again). The input record file stays open across
    // games and closes with the process.
    Profiler_DumpToFile();
    if (!g_Startup.noAudio && g_SoundHardware.started) {
        DebugConsole->Output("%s :: \n", "SoundHardware::Quit");
        Audio_Quit();
        SoundHardware::Quit();
        Audio_CloseDevice();
        g_SoundHardware.started = false;
    }
}

void Runner_EndGame()
{
    DebugOverlay_DumpFPS();
    // What the run keeps in files is written while its tables still stand.
    Runner_SaveGameEndFiles();
    Runner_UnloadGame();
}

void Runner_SaveGameEndFiles()
{
    Achievement_SaveCache();
    if (g_HighScore.changed) {
        const std::string scores = Storage_MapName(StorageArea::Save, "hiscore.dat");
        if (!scores.empty()) HighScore_Save(scores.c_str());
    }
}

void Runner_UnloadGame()
{
    // Every record the game made ends, users before what they use, and
    // returns to its start: a game change starts the next game as the first
    // one started.
    RunnerState_End(Runner_State().game, StateEnd::GameChange);
}

bool Runner_PrepareGameChange()
{
    StartupSettings& s = g_Startup;
    char line[kGameChangeCommandLineSize] = {};
    int written;
    // A quote in a path would end the quoted token and let the rest of the
    // path become options of the next game.
    const bool withReturn = s.changeReturn != nullptr && s.changeReturn[0] != '\0';
    if (!SafeGamePath(s.changeTarget) || (withReturn && !SafeGamePath(s.changeReturn))) {
        DebugConsole->Output("Game change refused: the game path is empty or holds a quote\n");
        written = -1;
    } else if (withReturn) {
        written = snprintf(line, sizeof line, "-game \"%s\" -exit \"%s\"", s.changeTarget, s.changeReturn);
    } else {
        written = snprintf(line, sizeof line, "-game \"%s\"", s.changeTarget);
    }
    const bool fits = written >= 0 && written < static_cast<int>(sizeof line);
    if (written >= 0 && !fits) DebugConsole->Output("Game change refused: the game path is too long\n");
    const std::string folder = s.changeFolder != nullptr ? s.changeFolder : "";
    Startup_SetText(&s.changeTarget, nullptr);
    Startup_SetText(&s.changeReturn, nullptr);
    Startup_SetText(&s.changeFolder, nullptr);
    if (!fits) return false;
    if (withReturn) DebugConsole->Output("%s\n", line);
    CommandLine_SetText(line);
    GameChangedFlag = true;
    s.externalFunctionsOff = true;
    // A game that a player host launched keeps its files in the folder the
    // host chose; any other change (the return to the first game among them)
    // gives the next game its own save area again.
    Storage_SetSaveAreaFolder(folder.empty() ? nullptr : folder.c_str());
    return true;
}
