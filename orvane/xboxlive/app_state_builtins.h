#pragma once
// The application-state builtins: how the previous run ended, whether the
// platform asks the game to suspend, and the game's agreement to stop. They
// answer with or without the online services.
// interim: the least of the online services' builtin family; the family's
// registrar registers these with the rest of it, in its order, once the
// family exists.

// Registers uwp_was_terminated, uwp_was_closed_by_user, uwp_is_suspending,
// uwp_is_constrained and uwp_suspend with their xboxone_ twins.
void InitXboxLiveAppStateFunctions();
