#include "runner/core/game_options.h"

#include "runner/core/startup_settings.h"

// interim: replaced by the options chunk and the loader's reset.
bool Option_AbortOnError = false;

void Loader_ResetOptions()
{
    ErrorDisplayFlag = true;
    Option_AbortOnError = false;
}
