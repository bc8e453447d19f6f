#include "runner/run/runner_reset.h"

#include "platform/audio_out/audio_output.h"
#include "platform/shell/blocking_message.h"
#include "platform/gamepad/gamepad.h"
#include "platform/http/http_transport.h"
#include "platform/shell/launched_urls.h"
#include "platform/shell/shell_services.h"
#include "platform/shell/stop_request.h"
#include "platform/threads/performance_clock.h"
#include "runner/audio/legacy_sound.h"
#include "runner/audio/audio_engine.h"
#include "runner/audio/ogg_channel.h"
#include "runner/audio/runtime_sounds.h"
#include "runner/audio/library/audio_library.h"
#include "runner/builtins/game/action_builtins.h"
#include "runner/builtins/game/global_variables.h"
#include "runner/objects/collision_grid.h"
#include "runner/objects/collision_tree.h"
#include "runner/objects/context_stack.h"
#include "runner/objects/gc.h"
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
#include "runner/world/collision_pass.h"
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
#include "runner/network/debugger_link.h"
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
#include "runner/render/room_draw.h"
#include "runner/objects/js_object.h"
#include "runner/interpreter/js_global.h"
#include "runner/interpreter/script_exception.h"

namespace {

// The records a game owns, users before what they use.
void ResetGameRecords(bool keepWorkingDirectory)
{
    g_RunState.Reset();
    Run_ScoreState.Reset();
    g_HighScore.Reset();
    // The pending dialogs' requests went with the request list's game end.
    g_Dialogs.Reset();
    g_FileBuiltins.Reset();
    Event_Reset();
    g_ActionParticles.Reset();
    // The unload has freed the particle tables and shape textures already.
    g_Particles.Reset();
    // The old-format collision pass keeps grids of a game's instances.
    g_CollisionGrid.Reset();
    g_Options.Reset();
    g_GraphicsDraw.Draw_DefaultColour = 0;  // the options' drawing colour
    g_GameTables.Reset();
    g_GameHeader.Reset();
    g_GlobalVariables.Reset(keepWorkingDirectory);
    // The game's speed and time.
    FrameClock = FrameClockState{};
    g_BuiltinVariableTable.Reset();
    CallStackHead = nullptr;
    // The current room belongs to the room table (or to a test): it is
    // forgotten, never freed here.
    g_CurrentRoom.Reset();
    g_LayerBuiltins.Reset();
    g_DebugTags.Reset();
    g_ChangeListState.Reset();
    // The instance ids start again from the next game's header, and the
    // pass counter with no instance left to mark. The unload deleted every
    // instance: none is persistent.
    g_InstanceTable.Reset();
    g_LoadGameQueue.Reset();
    // What the game set of the interpreter and the potential-step planner.
    g_VMSettings.Reset();
    g_MPPotential.Reset();
    // The interpreter has no frame running.
    VM_CurrentFrame = nullptr;
    // The unload emptied the collision index and its lists; the generations
    // start again, and so do the collision pass's count and pairs.
    g_CollisionIndex.Reset();
    g_CollisionPassState.Reset();
    // No code runs: the context stack is empty, and its storage goes.
    g_ContextStack.Reset();
}

} // namespace

void Runner_ResetGame() { ResetGameRecords(true); }

void Runner_ResetAll()
{
    // What the foundation asks of a running game is answered by the runner.
    Runner_InstallHooks();
    Error_Reset();
    QuietErrorFlag = false;
    // The audio engine first (its streaming and loading threads call the
    // library), then the output device: its mixing reads the samples of the
    // game's sounds until it stops.
    Audio_Quit();
    g_OggPlayer.Reset();
    AL_ResetState();
    g_AudioEngine.Reset();
    g_RuntimeSounds.Reset();
    g_SoundHardware.Reset();
    // Graphics first: the device's records, which free every texture the
    // back end made (so that nothing later frees one twice), the surfaces'
    // pixels, the decoded images and texture scale, the shader reports;
    // then the debugger link.
    g_Surfaces.Reset();
    g_RoomDraw.Reset();
    // Vertex buffers hold device copies: before the device goes.
    g_VertexBuilder.Reset();
    VertexFormat_Reset();
    GR_D3D_ResetAll();
    // The host hands its device again when it starts.
    g_D3DHost.Reset();
    // The back end freed every texture: the ids, regions and handles go.
    g_TextureTable.Reset();
    g_TexturePages.Reset();
    g_TextureHandles.Reset();
    g_ImageDecode.Reset();
    g_RenderStates.Reset();
    g_GraphicsView.Reset();
    g_CameraManager.Reset();
    g_GraphicsCore.Reset();
    g_GraphicsDraw.Reset();
    g_TextDraw.Reset();
    g_GraphicsPrimitive.Reset();
    // The scripts' matrix stack and frustum live for the process.
    g_DrawingMatrices.Reset();
    g_GraphicsPrimitive3D.Reset();
    g_GraphicsLights.Reset();
    g_GraphicsWindow.Reset();
    // The overlay's frame-rate figures live until the program ends.
    g_DebugOverlay.Reset();
    g_Shaders.Reset();
    DebuggerConnected = false;
    g_pDebugLink = nullptr;
    // Then the game, whatever state it was left in (played, loaded, or only
    // partly made): it holds texts and objects of the layers below.
    Runner_UnloadGame();
    ResetGameRecords(false);
    // The unload gave every layer and element back to the pools, which keep
    // them for the next game; here they go too.
    g_LayerPools.Reset();
    g_Startup.Reset();
    g_RunnerStateMachine.Reset();
    // The input the event passes read.
    g_InputState.Reset();
    g_VirtualButtons.Reset();
    g_Gamepads.Reset();
    g_Gestures.Reset();
    // The zone choice of the date builtins survives game changes, not this.
    g_DateState.Reset();
    // The asynchronous requests (they hold maps and buffers), the data
    // structures, the file layer's search list and the buffers' table.
    // Backgrounds, fonts and the legacy sounds.
    g_BackgroundTable.Reset();
    g_FontTable.Reset();
    g_SkeletonState.Reset();
    g_VectorSprites.Reset();
    g_SoundTable.Reset();
    // No background wait may complete a context once the ids start again.
    g_HttpRequests.Reset();
    g_AsyncRequests.Reset();
    g_BufferAsync.Reset();
    g_DsTables.Reset();
    g_DsMapSecure.Reset();
    g_LoadSave.Reset();
    Buffer_ResetTable();
    g_ScriptPerform.Reset();
    // Fixture definitions and joint records outlive games: their ids are
    // never given twice in a run.
    g_Physics.Reset();
    // The unload deleted the grids; the search queue's buffer lives for the
    // run.
    g_MPGrids.Reset();
    // The foundation's tables, the object model, then the foundation's
    // allocators and generator.
    Constants_NewerDataFile = true;
    Constants_ExternalFunctionsAllowed = true;
    External_SetCount(0);
    g_NoExternalCalls = false;
    ObjectModel_Reset();
    // The collector's root walker goes with the model; the next start-up
    // installs it again.
    g_Collector.Reset();
    // The script object runtime's cached objects were the model's.
    g_ScriptObjectRuntime.Reset();
    g_ScriptException.Reset();
    g_ForInIterators.Reset();
    BigNum_Reset();
    Random_Reset();
    g_RandomSeed.Reset();
    g_ArrayIndexError = ArrayIndexErrorRecord{false, 0, 0, 0, -1};
    // Start-up turns the pools on; blocks they gave out are still freed
    // through them afterwards.
    MemoryManager::PoolsEnabled = false;
    // The headless shell's queue of blocking messages, and a stop asked for
    // by a signal.
    Shell_ClearBlockingMessages();
    g_StopRequest.Reset();
    Shell_ClearLaunchedURLs();
    Shell_ClearDialogRequests();
    // The platform services return to their defaults (a host installs its
    // own once, at start-up).
    Shell_InstallServices(nullptr);
    PerformanceClock_Install(nullptr);
    Http_InstallTransport(nullptr);
    AudioOutput_Install(nullptr);
    Gamepad_InstallService(nullptr);
    CompiledCode_SetModule(nullptr, nullptr);
}
