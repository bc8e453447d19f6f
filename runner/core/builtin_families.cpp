#include "runner/core/builtin_families.h"

#include <initializer_list>

#include "platform/shell/shell_services.h"
#include "runner/foundation/console.h"

void InitTESLFunctions()
{
    // interim: each family's registrar is called after its line once the
    // family exists; the platform's families come from the app shell.
    for (const char* family : {"HighScore..", "Game..", "Math..", "Graphic..", "Action..", "File..", "Resource..",
                               "Interaction..", "3D..", "Particle..", "Misc..", "DS..", "Sound..", "Physics..",
                               "Gamepad..", "Buffers..", "Networking.."})
        LoadLogConsole->Output("%s", family);
    LoadLogConsole->Output("Shaders..");
    InitSteamFunctions();
    InitPushFunctions();
    LoadLogConsole->Output("Zorv..");
    InitZorvFunctions();
    InitWin8Functions();
    LoadLogConsole->Output("Fini\n");
}
