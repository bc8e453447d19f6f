#pragma once
// The application-state builtins (how the previous run ended, whether the
// platform asks the game to suspend, the game's agreement to stop; they
// answer with or without the online services), the save-data user, help,
// the debug switch and the video placeholders. The family's table
// (xbox_live_family.cpp) binds them.

#include "runner/foundation/builtin_registry.h"

struct XboxLiveAppStateFunctions {
    TRoutine wasTerminated, wasClosedByUser, isSuspending, isConstrained, suspend;
    TRoutine showHelp, setSaveDataUser, getSaveDataUser, debug;
    TRoutine videoOpen, videoClose, videoDraw;
};
extern const XboxLiveAppStateFunctions kXboxLiveAppStateFunctions;
