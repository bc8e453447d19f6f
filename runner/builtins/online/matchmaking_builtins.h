#pragma once
// The matchmaking builtins: the game's way into multiplayer sessions. They
// answer at once; what the session tasks make of the work reaches the game
// later as Social events.

#include "runner/foundation/builtin_registry.h"

struct XboxLiveMatchmakingFunctions {
    TRoutine create, find, start, stop;
    TRoutine sessionGetUsers, sessionLeave, setJoinableSession;
    TRoutine joinInvite, joinSession, setFindTimeout;
};
extern const XboxLiveMatchmakingFunctions kXboxLiveMatchmakingFunctions;
