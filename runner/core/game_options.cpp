#include "runner/core/game_options.h"

#include "runner/core/startup_settings.h"

GameOptionsState g_Options;

void Loader_ResetOptions()
{
    g_Options = GameOptionsState{};
    ErrorDisplayFlag = true;
    Option_AbortOnError = false;
    // interim: the window's scale and position settings and texture
    // interpolation return to their defaults here once the graphics layer
    // keeps them.
}
