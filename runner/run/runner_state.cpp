#include "runner/run/runner_state.h"

#include "runner/run/runner_reset.h"

#include <iterator>

#include "platform/audio_out/audio_output.h"
#include "platform/shell/blocking_message.h"
#include "platform/gamepad/gamepad.h"
#include "platform/http/http_transport.h"
#include "platform/online/online_service.h"
#include "platform/shell/launched_urls.h"
#include "platform/shell/pause_flags.h"
#include "platform/shell/shell_services.h"
#include "platform/shell/ads_service.h"
#include "platform/shell/analytics_service.h"
#include "platform/shell/device_info_service.h"
#include "platform/shell/dialog_service.h"
#include "platform/online/online_host.h"
#include "platform/shell/tiles_service.h"
#include "platform/store/store_service.h"
#include "platform/storage/storage.h"
#include "platform/shell/stop_request.h"
#include "platform/sockets/sockets.h"
#include "platform/threads/performance_clock.h"
#include "runner/audio/legacy_sound.h"
#include "runner/audio/audio_engine.h"
#include "runner/audio/ogg_channel.h"
#include "runner/audio/runtime_sounds.h"
#include "runner/audio/library/audio_library.h"
#include "runner/builtins/game/action_builtins.h"
#include "runner/builtins/game/global_variables.h"
#include "runner/objects/collision_grid.h"
#include "runner/gamefile/compiled_code.h"
#include "runner/world/events.h"
#include "runner/gamefile/game_header.h"
#include "runner/gamefile/game_options.h"
#include "runner/session/high_score.h"
#include "runner/objects/instance.h"
#include "runner/objects/instance_list.h"
#include "runner/objects/object_base.h"
#include "runner/gamefile/run_state.h"
#include "runner/run/runner_hooks.h"
#include "runner/run/runner_state_machine.h"
#include "runner/session/saved_game.h"
#include "runner/world/score_state.h"
#include "runner/run/startup.h"
#include "runner/gamefile/startup_settings.h"
#include "runner/data/async_requests.h"
#include "runner/data/buffer.h"
#include "runner/data/buffer_async.h"
#include "runner/data/ds_map_secure.h"
#include "runner/data/ds_tables.h"
#include "runner/builtins/data/file_builtins.h"
#include "runner/data/http_builtins.h"
#include "runner/data/load_save.h"
#include "runner/builtins/data/vertex_builder.h"
#include "runner/builtins/device/achievement_queue.h"
#include "runner/builtins/device/os_info_builtins.h"
#include "runner/builtins/device/script_call_queue.h"
#include "runner/builtins/iap/iap_layer.h"
#include "runner/builtins/online/xbox_live.h"
#include "runner/builtins/win8/live_tiles.h"
#include "runner/builtins/win8/tile_state.h"
#include "runner/foundation/big_number.h"
#include "runner/foundation/builtin_registry.h"
#include "runner/foundation/constants.h"
#include "runner/foundation/error.h"
#include "runner/foundation/external_call.h"
#include "runner/foundation/memory_manager.h"
#include "runner/foundation/random.h"
#include "runner/foundation/rvalue_array.h"
#include "runner/foundation/timing.h"
#include "runner/builtins/general/date_builtins.h"
#include "runner/builtins/general/random_builtins.h"
#include "runner/assets/background.h"
#include "runner/world/cameras.h"
#include "runner/graphics/d3d/d3d_device.h"
#include "runner/graphics/d3d/d3d_display.h"
#include "runner/graphics/debug_overlay.h"
#include "runner/graphics/image_decode.h"
#include "runner/graphics/graphics_frame.h"
#include "runner/builtins/graphic/matrix_builtins.h"
#include "runner/graphics/primitives.h"
#include "runner/interpreter/debug_callstack.h"
#include "runner/graphics/primitives3d.h"
#include "runner/graphics/lights.h"
#include "runner/graphics/render_states.h"
#include "runner/graphics/view_state.h"
#include "runner/graphics/shaders.h"
#include "runner/graphics/surface.h"
#include "runner/graphics/vertex_format.h"
#include "runner/render/view_coords.h"
#include "runner/input/dialogs.h"
#include "runner/input/gamepad.h"
#include "runner/input/gestures.h"
#include "runner/input/io_state.h"
#include "runner/input/virtual_buttons.h"
#include "runner/objects/builtin_variables.h"
#include "runner/interpreter/extensions.h"
#include "runner/interpreter/scripts.h"
#include "runner/interpreter/vm.h"
#include "runner/interpreter/vm_settings.h"
#include "runner/probes/debugger_link.h"
#include "runner/probes/profiler.h"
#include "runner/debugger/debugger_answers.h"
#include "runner/net/reliable_udp.h"
#include "runner/debugger/debugger_transport.h"
#include "runner/net/socket.h"
#include "runner/net/socket_slots.h"
#include "runner/particles/particles.h"
#include "runner/world/motion_planning.h"
#include "runner/world/mp_grid.h"
#include "runner/assets/path.h"
#include "runner/physics/physics_object.h"
#include "runner/world/layer_pools.h"
#include "runner/world/layers.h"
#include "runner/world/room.h"
#include "runner/assets/skeleton_sprite.h"
#include "runner/assets/font.h"
#include "runner/assets/sprite.h"
#include "runner/assets/sprite_vector.h"
#include "runner/graphics/texture_handles.h"
#include "runner/graphics/texture_page.h"
#include "runner/assets/text.h"
#include "runner/graphics/textures.h"
#include "runner/render/frame_overlay.h"
#include "runner/render/room_draw.h"
#include "runner/objects/js_object.h"
#include "runner/interpreter/js_for_in.h"
#include "runner/interpreter/script_exception.h"

#include "runner/gamefile/game_data.h"
#include "runner/foundation/console.h"
#include "runner/foundation/ini_file.h"
#include "runner/objects/context_stack.h"
#include "runner/world/collision_pass.h"
#include "runner/world/input_events.h"
#include "runner/data/ds_compare.h"
#include "runner/objects/collision_tree.h"
#include "runner/objects/event_table.h"
#include "runner/objects/gc.h"
#include "runner/objects/objects.h"
#include "runner/objects/current_room.h"
#include "runner/objects/variable_names.h"
#include "runner/session/room_states.h"
#include "runner/world/room_table.h"
#include "runner/graphics/d3d/d3d_batch.h"
#include "runner/graphics/d3d/d3d_states.h"
#include "runner/graphics/model.h"
#include "runner/interpreter/code.h"
#include "runner/run/loader.h"
#include "runner/audio/audio_assets.h"
#include "runner/graphics/primitives3d.h"

namespace {

// The game part, in the order a game makes its records. The unload ends
// them from the last to the first.
constexpr StateRecordEntry kGamePart[] = {
    // What the game set up first and everything reads to the end: forgotten
    // last, when nothing that reads it is left.
    {"g_RunState", "gamefile", [](StateEnd) { g_RunState.Reset(); }},
    {"g_VMRunState", "interpreter", [](StateEnd) { g_VMRunState.Reset(); }},
    {"g_GameHeader", "gamefile", [](StateEnd) { g_GameHeader.Reset(); }},
    {"g_GameTables", "gamefile", [](StateEnd) { g_GameTables.Reset(); }},
    {"g_Options", "gamefile",
     [](StateEnd) {
         g_Options.Reset();
         g_GraphicsDraw.Draw_DefaultColour = 0;  // the options' drawing colour
     }},
    // The game's speed and time.
    {"FrameClock", "foundation", [](StateEnd) { FrameClock.Reset(); }},
    {"g_ArrayIndexError", "foundation", [](StateEnd) { g_ArrayIndexError.Reset(); }},
    // The external functions the game's extensions defined, and the
    // libraries they opened.
    {"g_ExternalCalls", "foundation", [](StateEnd) { g_ExternalCalls.Reset(); }},
    {"g_CompiledCode", "gamefile", [](StateEnd) { g_CompiledCode.Reset(); }},
    // The current room belongs to the room table (or to a test): it is
    // forgotten, never freed here.
    {"g_CurrentRoom", "objects", [](StateEnd) { g_CurrentRoom.Reset(); }},
    {"g_EventState", "objects", [](StateEnd) { Event_Reset(); }},
    {"g_BuiltinVariableTable", "objects", [](StateEnd) { g_BuiltinVariableTable.Reset(); }},
    {"g_ChangeListState", "objects", [](StateEnd) { g_ChangeListState.Reset(); }},
    // The instance ids start again from the next game's header, and the pass
    // counter with no instance left to mark; none is persistent.
    {"g_InstanceTable", "objects", [](StateEnd) { g_InstanceTable.Reset(); }},
    // The generations of the collision index start again, and so do the
    // collision pass's count and pairs.
    {"g_CollisionIndex", "objects", [](StateEnd) { g_CollisionIndex.Reset(); }},
    {"g_CollisionPassState", "world", [](StateEnd) { g_CollisionPassState.Reset(); }},
    // No code runs: the context stack is empty, and its storage goes.
    {"g_ContextStack", "objects", [](StateEnd) { g_ContextStack.Reset(); }},
    {"g_CollisionGrid", "objects", [](StateEnd) { g_CollisionGrid.Reset(); }},
    {"g_Dialogs", "input", [](StateEnd) { g_Dialogs.Reset(); }},
    {"g_VMSettings", "interpreter", [](StateEnd) { g_VMSettings.Reset(); }},
    {"g_DebugTags", "interpreter", [](StateEnd) { g_DebugTags.Reset(); }},
    // The interpreter has no frame running.
    {"g_RunningCode", "interpreter", [](StateEnd) { g_RunningCode.Reset(); }},
    // The game's variable names, the instance-name map the unload made anew
    // included.
    {"g_VariableNames", "objects", [](StateEnd) { g_VariableNames.Reset(); }},
    {"Run_ScoreState", "world", [](StateEnd) { Run_ScoreState.Reset(); }},
    {"g_LayerBuiltins", "world", [](StateEnd) { g_LayerBuiltins.Reset(); }},
    // The mask every tilemap cell is drawn through is the game's; the layer
    // and element ids and the saved games' element names are the process's.
    {"g_LayerIds", "world", [](StateEnd) { g_LayerIds.tileMask = LayerIdsState{}.tileMask; }},
    {"g_HighScore", "session", [](StateEnd) { g_HighScore.Reset(); }},
    // The global variables, the font cache's texture size among them.
    {"g_GlobalVariables, g_FontSettings", "builtins/game",
     [](StateEnd how) { g_GlobalVariables.Reset(how == StateEnd::GameChange); }},

    // The tables, each made before what uses it.
    // The buffers: a queued load names a slot, asynchronous groups and
    // requests name buffers.
    {"g_BufferTable", "data", [](StateEnd) { Buffer_FreeAll(); }},
    // A load queued in the last frame would otherwise name a buffer slot of
    // the next game.
    {"g_LoadGameQueue", "session",
     [](StateEnd) {
         LoadGame_ClearQueue();
         g_LoadGameQueue.Reset();
     }},
    // The vertex buffers themselves stay until the game deletes them; their
    // device copies go with the device states.
    {"g_VertexBuilder", "builtins/data", [](StateEnd) { VertexBuffer_ReleaseAllGPU(); }},
    // The game's sockets and servers, after the textures; then the socket
    // layer's settings go back to their defaults (connect time-out,
    // non-blocking connects, the last error and sender).
    // The profiler's tree and counters are the game's; the marks of the
    // global names already sent to the debugger name the game's variables.
    {"g_Profiler", "network", [](StateEnd) { Profiler_Free(); }},
    {"g_DebugAnswers", "link", [](StateEnd) { g_DebugAnswers.Reset(); }},
    {"g_SocketLayer", "link", [](StateEnd) { g_SocketLayer.Reset(); }},
    {"g_NetworkSlots", "link", [](StateEnd) { g_NetworkSlots.Reset(); }},
    // Reliable UDP's unacknowledged datagrams name the game's slots and
    // buffers: they go first, with their buffers.
    {"g_ReliablePending", "link", [](StateEnd) { g_ReliablePending.Reset(); }},
    {"g_TextureTable", "graphics",
     [](StateEnd) {
         Texture_FreeAll();
         g_TexturePageIds.clear();
     }},
    // The particle systems and types, and the shape textures before the
    // table's.
    {"g_Particles", "particles",
     [](StateEnd) {
         Particle_FreeAll();
         g_Particles.Reset();
     }},
    // The action builtins' particle slots name the tables' systems.
    {"g_ActionParticles", "particles", [](StateEnd) { g_ActionParticles.Reset(); }},
    // The surfaces' textures go with the table's.
    {"g_Surfaces", "graphics", [](StateEnd) { Surface_FreeAll(); }},
    // The vertex batch and the device states end with the game.
    {"g_D3DStates", "graphics",
     [](StateEnd) {
         GR_D3D_ReleaseVertexBuilder();
         GR_D3D_ReleaseStates();
         Graphics_FreeWhiteTexture();
     }},
    // Models hold device buffers: before the device states go.
    {"g_Models", "graphics", [](StateEnd) { Model_FreeAll(); }},
    // The scripts' open files are freed without being written back.
    {"g_FileBuiltins", "builtins/data", [](StateEnd) { g_FileBuiltins.Reset(); }},
    // An INI file the game left open is dropped without being written.
    {"g_OpenIni", "foundation", [](StateEnd) { g_OpenIni.Reset(); }},
    // The game file's image and what is read straight from it: the paths, the
    // timelines, the debug information, the code counts.
    {"g_GameFile, g_DebugInfo, g_PathTable, g_TimeLines, g_GameCode", "gamefile",
     [](StateEnd) { Runner_FreeGameFile(); }},
    {"g_CodeTable", "interpreter", [](StateEnd) { g_CodeTable.Reset(); }},
    {"g_ExtensionTable", "interpreter", [](StateEnd) { g_ExtensionTable.Reset(); }},
    // The game's variable names.
    {"variable names", "objects", [](StateEnd) { Variable_InitNameTables(0, 0); }},
    {"builtin variables", "objects", [](StateEnd) { Variable_FreeBuiltIns(); }},
    {"g_ScriptTable", "interpreter", [](StateEnd) { Script_Reset(); }},
    {"g_VertexFormats", "graphics", [](StateEnd) { VertexFormat_FreeAll(); }},
    {"g_SoundTable", "audio", [](StateEnd) { Sound_DeleteAll(); }},
    // The debug font and its texture go before the table's textures.
    {"g_TextDraw", "assets", [](StateEnd) { g_TextDraw.Reset(); }},
    {"g_FontTable", "assets", [](StateEnd) { Font_Init(); }},
    // The face the host's panels are drawn in, with its glyph cache's
    // texture, before the table's textures.
    {"g_FrameOverlay", "render", [](StateEnd) { g_FrameOverlay.Reset(); }},
    {"g_BackgroundTable", "assets", [](StateEnd) { Background_Shutdown(); }},
    {"g_SpriteTable", "assets", [](StateEnd) { Sprite_FreeAll(); }},
    // The frame's own textures go before the game's.
    {"frame textures", "graphics", [](StateEnd) { GR_D3D_FreeFrameTextures(); }},
    {"g_ObjectTables", "objects",
     [](StateEnd) {
         ObjectLists_Free();
         ObjectHash_Clear();
     }},
    {"g_roomTable", "world", [](StateEnd) { Room_ResetAll(); }},
    // What the game set of the potential-step planner, and its grids.
    {"g_MPPotential", "world", [](StateEnd) { g_MPPotential.Reset(); }},
    {"g_MPGrids", "world", [](StateEnd) { MPGrid_FreeAll(); }},
    // The builtins' table is filled again at each game start.
    {"g_BuiltinRegistry", "foundation", [](StateEnd) { g_BuiltinRegistry.Reset(); }},
    {"g_Constants", "foundation", [](StateEnd) { g_Constants.Reset(); }},
    // The data structures, and the comparison precision the game set.
    {"g_DsTables", "data",
     [](StateEnd) {
         DS_FreeAll();
         DS_Precision = DataStructureTables{}.precision;
     }},
    // The script-call queue is one of the data structures: its index ends
    // with them. The achievement queue was saved to its cache by the run's
    // end; the next start reads it again.
    {"g_ScriptCallQueue", "builtins/device", [](StateEnd) { g_ScriptCallQueue.Reset(); }},
    {"g_AchievementQueue", "builtins/device", [](StateEnd) { g_AchievementQueue.Reset(); }},
    // A live tile notification still under construction is dropped.
    {"g_LiveTileBuilder", "builtins/win8", [](StateEnd) { g_LiveTileBuilder.Reset(); }},
    // The gesture events' maps before the maps go; the tracks and gestures
    // name this game's instances.
    {"g_Gestures", "input", [](StateEnd) { Gesture_ForgetAll(); }},
    // A group left open, and the buffers its entries name, end with the game.
    {"g_BufferAsync", "data", [](StateEnd) { g_BufferAsync.Reset(); }},
    // Before the maps and buffers that contexts name are freed.
    {"g_AsyncRequests", "data", [](StateEnd) { AsyncRequests_EndGame(); }},
    // The sounds point into the image and the group files.
    {"g_AudioAssets", "audio", [](StateEnd) { g_AudioAssets.Reset(); }},
    // The script objects: every value above that named one is gone.
    {"g_ObjectModel", "objects", [](StateEnd) { GC_FreeAllObjects(); }},
    // For-in iterators a fatal error left live name the objects.
    {"g_ForInIterators", "interpreter", [](StateEnd) { g_ForInIterators.Reset(); }},
    // The instances' lists and index name the instances.
    {"instance lists", "objects",
     [](StateEnd) {
         for (CInstancePtrList* list : {&g_ObjectChangeList, &g_ActivationChangeList, &g_DepthSortList, &g_ActivationStrays})
             list->Clear();
     }},
    {"g_CollisionIndex", "objects", [](StateEnd) { CollisionTree_Delete(); }},
    {"script instance", "world", [](StateEnd) { Layer_DeleteScriptInstance(); }},
    // Instances made while no room was current are in no room list.
    {"instances", "objects", [](StateEnd) { Instance_DeleteAll(); }},
    // The cameras the rooms did not free (the default one, the scripts').
    {"g_CameraManager", "world", [](StateEnd) { CameraManager_Clear(); }},
    // The instances first, with the rooms that hold them: they hold values,
    // code and objects of every table above. Play that ended normally has
    // left only the carried ones.
    {"g_roomSwitch", "session", [](StateEnd) { RoomStates_FreeAll(); }},
    // The debugger's breakpoints stand in the game's code: their words go
    // back, and the slots are forgotten, before anything of the game goes.
    {"debugger breakpoints", "link", [](StateEnd) { Debug_ForgetBreakpoints(); }},
};

// The process part, in folder order: the foundation first. A whole reset
// ends it after the game part, from the last to the first.
constexpr StateRecordEntry kProcessPart[] = {
    // The platform services return to their defaults (a host installs its
    // own once, at start-up); the headless shell's queue of blocking
    // messages, a stop asked for by a signal, and the save area a launched
    // game was given.
    {"platform services", "platform",
     [](StateEnd) {
         Shell_ClearBlockingMessages();
         g_PauseEvent.Reset();
         Storage_SetSaveAreaFolder(nullptr);
         g_StopRequest.Reset();
         Shell_ClearLaunchedURLs();
         Shell_ClearDialogRequests();
         Shell_InstallService(nullptr);
         Tiles_InstallService(nullptr);
         Tiles_InstallModel(nullptr);
         Ads_InstallService(nullptr);
         Dialog_InstallService(nullptr);
         DeviceInfo_InstallService(nullptr);
         Analytics_InstallService(nullptr);
         OnlineHost_InstallService(nullptr);
         Store_InstallService(nullptr);
         Store_InstallResults(nullptr);
         PerformanceClock_InstallService(nullptr);
         Http_InstallService(nullptr);
         AudioOutput_InstallService(nullptr);
         Gamepad_InstallService(nullptr);
         Sockets_InstallService(nullptr);
         Online_InstallService(nullptr);
     }},
    {"g_CompiledCodeModule", "gamefile", [](StateEnd) { g_CompiledCodeModule.Reset(); }},
    // Start-up turns the pools on; blocks they gave out are still freed
    // through them afterwards.
    {"MemoryManager::PoolsEnabled", "foundation", [](StateEnd) { MemoryManager::PoolsEnabled = false; }},
    // The file console's exit bookkeeping (a reader seen, forced writes).
    {"FileConsole_Exit", "foundation", [](StateEnd) { FileConsole_Exit.Reset(); }},
    {"g_ErrorState", "foundation",
     [](StateEnd) {
         Error_Reset();
         QuietErrorFlag = false;
     }},
    {"g_bigNum", "foundation", [](StateEnd) { BigNum_Reset(); }},
    {"g_Random", "foundation", [](StateEnd) { g_Random.Reset(); }},
    // The zone choice of the date builtins survives game changes, not this.
    {"g_DateState", "foundation", [](StateEnd) { g_DateState.Reset(); }},
    {"g_DebuggerLink", "network", [](StateEnd) { g_DebuggerLink.Reset(); }, true},
    // The debugger's transport, its ping, log text and flags (a debugger
    // stays across games).
    {"g_DebugLink", "link", [](StateEnd) { g_DebugLink.Reset(); }, true},
    {"g_Startup", "gamefile", [](StateEnd) { g_Startup.Reset(); }},
    // The data structures, the save area, the requests (they hold maps and
    // buffers) and the buffers' table.
    {"g_BufferTable", "data", [](StateEnd) { g_BufferTable.Reset(); }},
    {"g_LoadSave", "data", [](StateEnd) { g_LoadSave.Reset(); }},
    {"g_DsMapSecure", "data", [](StateEnd) { g_DsMapSecure.Reset(); }},
    {"g_DsTables", "data", [](StateEnd) { g_DsTables.Reset(); }},
    {"g_BufferAsync", "data", [](StateEnd) { g_BufferAsync.Reset(); }},
    // No background wait may complete a context once the ids start again.
    {"g_AsyncRequests", "data", [](StateEnd) { g_AsyncRequests.Reset(); }},
    {"g_HttpRequests", "data", [](StateEnd) { g_HttpRequests.Reset(); }},
    // The device's records, which free every texture the back end made,
    // then the ids, regions and handles of the textures, the decoded images
    // and texture scale, the shader reports. Users of a record go after it.
    {"g_Shaders", "graphics", [](StateEnd) { g_Shaders.Reset(); }, true},
    // The overlay's frame-rate figures live until the program ends.
    {"g_DebugOverlay, g_DebugOverlaySwitches", "graphics", [](StateEnd) { g_DebugOverlay.Reset(); }, true},
    {"g_GraphicsLights", "graphics", [](StateEnd) { g_GraphicsLights.Reset(); }, true},
    {"g_GraphicsPrimitive3D", "graphics", [](StateEnd) { g_GraphicsPrimitive3D.Reset(); }, true},
    {"g_GraphicsPrimitive", "graphics", [](StateEnd) { g_GraphicsPrimitive.Reset(); }, true},
    {"g_GraphicsDraw", "graphics", [](StateEnd) { g_GraphicsDraw.Reset(); }, true},
    {"g_GraphicsCore", "graphics", [](StateEnd) { g_GraphicsCore.Reset(); }, true},
    {"g_GraphicsView", "graphics", [](StateEnd) { g_GraphicsView.Reset(); }, true},
    {"g_RenderStates", "graphics", [](StateEnd) { g_RenderStates.Reset(); }, true},
    {"g_ImageDecode", "graphics", [](StateEnd) { g_ImageDecode.Reset(); }, true},
    {"g_TextureHandles", "graphics", [](StateEnd) { g_TextureHandles.Reset(); }, true},
    {"g_TexturePages", "graphics", [](StateEnd) { g_TexturePages.Reset(); }, true},
    {"g_TextureTable", "graphics", [](StateEnd) { g_TextureTable.Reset(); }, true},
    // The host hands its device again when it starts.
    {"g_D3DHost", "graphics", [](StateEnd) { g_D3DHost.Reset(); }, true},
    {"device records", "graphics", [](StateEnd) { GR_D3D_ResetAll(); }, true},
    {"g_VertexFormats", "graphics", [](StateEnd) { VertexFormat_Reset(); }, true},
    {"g_Surfaces", "graphics", [](StateEnd) { g_Surfaces.Reset(); }, true},
    // The input the event passes read.
    {"g_InputState", "input", [](StateEnd) { g_InputState.Reset(); }},
    {"g_VirtualButtons", "input", [](StateEnd) { g_VirtualButtons.Reset(); }},
    {"g_Gamepads", "input", [](StateEnd) { g_Gamepads.Reset(); }},
    {"g_Gestures", "input", [](StateEnd) { g_Gestures.Reset(); }},
    // Backgrounds, fonts, the vector and skeleton sprites.
    {"g_BackgroundTable", "assets", [](StateEnd) { g_BackgroundTable.Reset(); }},
    {"g_FontTable", "assets", [](StateEnd) { g_FontTable.Reset(); }},
    {"g_SkeletonState", "assets", [](StateEnd) { g_SkeletonState.Reset(); }},
    {"g_VectorSprites", "assets", [](StateEnd) { g_VectorSprites.Reset(); }},
    {"g_TextDraw", "assets", [](StateEnd) { g_TextDraw.Reset(); }, true},
    // The output device, then the library and the engine above it, and the
    // legacy sounds.
    {"g_SoundHardware", "audio", [](StateEnd) { g_SoundHardware.Reset(); }, true},
    {"g_SoundTable", "audio", [](StateEnd) { g_SoundTable.Reset(); }},
    {"g_RuntimeSounds", "audio", [](StateEnd) { g_RuntimeSounds.Reset(); }, true},
    {"g_AudioEngine", "audio", [](StateEnd) { g_AudioEngine.Reset(); }, true},
    {"g_AudioLibrary", "audio", [](StateEnd) { AL_ResetState(); }, true},
    {"g_OggPlayer", "audio", [](StateEnd) { g_OggPlayer.Reset(); }, true},
    // The object model, then the script runtime's cached objects (they were
    // the model's), its exception and iterators.
    {"g_ObjectModel", "objects", [](StateEnd) { g_ObjectModel.Reset(); }},
    // The collector's root walker goes with the model; the next start-up
    // installs it again.
    {"g_Collector", "objects", [](StateEnd) { g_Collector.Reset(); }},
    {"g_ScriptObjectRuntime", "objects", [](StateEnd) { g_ScriptObjectRuntime.Reset(); }},
    {"g_ScriptException", "interpreter", [](StateEnd) { g_ScriptException.Reset(); }},
    {"g_ForInIterators", "interpreter", [](StateEnd) { g_ForInIterators.Reset(); }},
    {"g_ScriptPerform", "interpreter", [](StateEnd) { g_ScriptPerform.Reset(); }},
    // Fixture definitions and joint records outlive games: their ids are
    // never given twice in a run.
    {"g_Physics", "physics", [](StateEnd) { g_Physics.Reset(); }},
    // The unload gave every layer and element back to the pools, which keep
    // them for the next game; the grids' search queue lives for the run.
    {"g_LayerPools", "world", [](StateEnd) { g_LayerPools.Reset(); }},
    {"g_LayerIds", "world", [](StateEnd) { g_LayerIds.Reset(); }},
    // The room mouse position the event passes read.
    {"g_MouseEventPass", "world", [](StateEnd) { g_MouseEventPass.Reset(); }},
    {"g_MPGrids", "world", [](StateEnd) { g_MPGrids.Reset(); }},
    {"g_CameraManager", "world", [](StateEnd) { g_CameraManager.Reset(); }, true},
    {"g_GraphicsWindow", "render", [](StateEnd) { g_GraphicsWindow.Reset(); }, true},
    {"g_RoomDraw", "render", [](StateEnd) { g_RoomDraw.Reset(); }, true},
    // Reliable UDP's peers and sequence numbers last as long as the process,
    // so numbers never repeat while it runs.
    {"g_ReliablePeers", "link", [](StateEnd) { g_ReliablePeers.Reset(); }},
    // The scripts' matrix stack and frustum, and the generator's seed.
    {"g_DrawingMatrices", "builtins/graphic", [](StateEnd) { g_DrawingMatrices.Reset(); }, true},
    {"g_RandomSeed", "builtins/general", [](StateEnd) { g_RandomSeed.Reset(); }},
    // Vertex buffers hold device copies: before the device goes.
    {"g_VertexBuilder", "builtins/data", [](StateEnd) { g_VertexBuilder.Reset(); }, true},
    // The purchase tables, status and queues live for the process.
    {"g_IAP", "builtins/iap", [](StateEnd) { g_IAP.Reset(); }},
    // The tiles and the app bar live for the process (the tiles in their
    // file beyond it); a reset leaves the file as it is.
    {"g_TileState", "builtins/win8", [](StateEnd) { g_TileState.Reset(); }},
    // The online services live for the process: a signed-in user, the
    // sessions and their waits, the statistics, the secure connections, the
    // find time-out, the configuration id and the host's backend.
    {"g_XboxLiveSessions, g_XboxLiveConnections, g_XboxLiveUsers, g_XboxLiveConfig, g_XboxLiveStats, "
     "g_XboxLiveFindTimeout, g_XboxLiveServices",
     "builtins/online", [](StateEnd) { XboxLive_ResetRecords(); }},
    // Whether an online service takes achievement posts.
    {"g_AchievementService", "builtins/device", [](StateEnd) { g_AchievementService.Reset(); }},
    // The language and region the locale gave last.
    {"g_OsLocale", "builtins/device", [](StateEnd) { g_OsLocale.Reset(); }},
    {"g_RunnerStateMachine", "run", [](StateEnd) { g_RunnerStateMachine.Reset(); }},
};

constexpr RunnerState kRunnerState{kProcessPart, kGamePart};

} // namespace

const RunnerState& Runner_State() { return kRunnerState; }

void RunnerState_End(std::span<const StateRecordEntry> part, StateEnd how)
{
    for (auto it = part.rbegin(); it != part.rend(); ++it) it->end(how);
}

void Runner_ResetAll()
{
    // What the foundation asks of a running game is answered by the runner,
    // and errors are quiet while the records end.
    Runner_InstallHooks();
    Error_Reset();
    QuietErrorFlag = false;
    // The audio engine's streaming and loading threads, and the output
    // device's mixing, read the game's sounds: they stop before anything
    // ends.
    Audio_Quit();
    // The devices' records, then the game, whatever state it was left in
    // (played, loaded, or only partly made), then what else the process
    // keeps.
    const auto endProcess = [](bool device) {
        for (auto it = std::rbegin(kProcessPart); it != std::rend(kProcessPart); ++it)
            if (it->device == device) it->end(StateEnd::Process);
    };
    endProcess(true);
    RunnerState_End(kRunnerState.game, StateEnd::Process);
    endProcess(false);
}
