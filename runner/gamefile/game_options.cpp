#include "runner/gamefile/game_options.h"

#include "runner/gamefile/startup_settings.h"
#include "runner/graphics/d3d/d3d_display.h"
#include "runner/graphics/primitives.h"
#include "runner/render/view_coords.h"

GameOptionsState g_Options;

void Loader_ResetOptions()
{
    g_Options = GameOptionsState{};
    g_GraphicsWindow.windowColour = 0xFF000000u | g_Options.windowColour;
    ErrorDisplayFlag = true;
    Option_AbortOnError = false;
    g_D3DDisplay.textureInterpolation = false;
    // The options' drawing colour goes with the options.
    g_GraphicsDraw.Draw_DefaultColour = 0;
    // interim: the window's scale and position settings return to their
    // defaults here once the graphics layer keeps them (`Graphics_LetterBox`).
}
