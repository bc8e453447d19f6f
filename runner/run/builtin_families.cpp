/*
 * Fills the builtin registry by calling each family's registration function in one fixed sequence.
 * InitTESLFunctions drives it and hands over to InitZorvFunctions near the end, before the last
 * two families. Some steps between the registrations prepare state instead: the high score table
 * is read, the queues are created, the achievement cache is loaded and the tiles model is
 * connected. Most families are announced in the load log first, so the log shows how far a
 * start-up came.
 */
#include "runner/run/builtin_families.h"

#include <string>

#include "platform/shell/shell_services.h"
#include "platform/shell/tiles_service.h"
#include "platform/storage/storage.h"
#include "runner/builtins/audio/audio_builtins.h"
#include "runner/builtins/game/action_builtins.h"
#include "runner/builtins/device/queue_builtins.h"
#include "runner/builtins/device/service_stubs.h"
#include "runner/builtins/device/zorv_functions.h"
#include "runner/builtins/graphic/three_d_family.h"
#include "runner/builtins/game/game_builtins.h"
#include "runner/session/high_score.h"
#include "runner/builtins/data/buffer_builtins.h"
#include "runner/world/cameras.h"
#include "runner/builtins/data/ds_builtins.h"
#include "runner/builtins/data/vertex_builder.h"
#include "runner/builtins/data/file_builtins.h"
#include "runner/builtins/graphic/graphic_family.h"
#include "runner/builtins/iap/iap_builtins.h"
#include "runner/run/tiles_model.h"
#include "runner/foundation/console.h"
#include "runner/graphics/shaders.h"
#include "runner/graphics/vertex_format.h"
#include "runner/input/gamepad_builtins.h"
#include "runner/builtins/input/interaction_builtins.h"
#include "runner/input/virtual_buttons.h"
#include "runner/builtins/script/js_builtins.h"
#include "runner/builtins/general/math_family.h"
#include "runner/builtins/general/resource_family.h"
#include "runner/builtins/general/misc_builtins.h"
#include "runner/particles/particle_builtins.h"
#include "runner/physics/physics_builtins.h"
#include "runner/builtins/layer/layer_builtins.h"
#include "runner/builtins/network/network_builtins.h"
#include "runner/builtins/online/xbox_live_family.h"
#include "runner/builtins/win8/win8_family.h"

void InitZorvFunctions()
{
    // The queues and the achievement cache are set up ahead of the table, so that both are in
    // place before a builtin from it can be called.
    ZorvQueues_Create();
    Achievement_LoadCache();
    InitIAPFunctions();
    // The online services' names, as the host gives them.
    InitOnlineFunctions();
    InitZorvTable();
    // The support builtins of compiled script code come last.
    InitJSFunctions();
}

void InitTESLFunctions()
{
    // The camera builtins belong to the one-time set-up, but the registry is
    // emptied at every game start: they are registered again here, ahead of
    // every family.
    Camera_RegisterFunctions();
    // None of the progress names ends in a newline; the one after "Fini" closes the run.
    LoadLogConsole->Output("HighScore..");
    // The table is read before the builtins that show and change it exist.
    const std::string scores = Storage_MapName(StorageArea::Save, "hiscore.dat");
    // When the mapping yields no name the load is skipped and start-up goes on without it.
    if (!scores.empty()) HighScore_Load(scores.c_str());
    LoadLogConsole->Output("Game..");
    InitGameFunctions();
    LoadLogConsole->Output("Math..");
    InitMathFunctions();
    LoadLogConsole->Output("Graphic..");
    InitGraphicFunctions();
    LoadLogConsole->Output("Action..");
    InitActionFunctions();
    LoadLogConsole->Output("File..");
    InitFileFunctions();
    LoadLogConsole->Output("Resource..");
    InitResourceFunctions();
    LoadLogConsole->Output("Interaction..");
    InitInteractionFunctions();
    LoadLogConsole->Output("3D..");
    Init3DFunctions();
    LoadLogConsole->Output("Particle..");
    InitParticleFunctions();
    LoadLogConsole->Output("Misc..");
    Function_Misc_Init();
    LoadLogConsole->Output("DS..");
    InitDSFunctions();
    LoadLogConsole->Output("Sound..");
    InitSoundFunctions();
    LoadLogConsole->Output("Physics..");
    InitPhysicsFunctions();
    LoadLogConsole->Output("Gamepad..");
    InitGamepadFunctions();
    LoadLogConsole->Output("Buffers..");
    InitBufferFunctions();
    // Has no progress name of its own: a log that ends in "Buffers.." can mean a stop in this call
    // as well as in the one before.
    InitVertexFunctions();
    LoadLogConsole->Output("Networking..");
    InitNetworkingFunctions();
    LoadLogConsole->Output("Shaders..");
    Shader_RegisterFunctions();
    VertexFormat_RegisterFunctions();
    InitSteamFunctions();
    InitPushFunctions();
    LoadLogConsole->Output("Zorv..");
    InitZorvFunctions();
    // The host's tile and app-bar requests reach the family's records.
    Tiles_InstallModel(&RunnerTiles_Model());
    // These last two families are not announced either, so "Zorv.." is still the latest name in
    // the log while they register.
    InitWin8Functions();
    InitLayerFunctions();
    LoadLogConsole->Output("Fini\n");
}
