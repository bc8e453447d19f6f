#pragma once
// The user builtins of the online family: users, names, ids, flags and the
// account picker. The family's table (xbox_live_family.cpp) binds them.

#include <string>

#include "runner/foundation/builtin_registry.h"

struct XboxLiveUserFunctions {
    TRoutine getUserCount, getUser, getActivatingUser, userIsActive;
    TRoutine userIsGuest, userIsSignedIn, userIsSigningIn, userIsRemote;
    TRoutine gameDisplayName, appDisplayName, gamertagForUser, userIdForUser;
    TRoutine ageGroupForUser, gamerscoreForUser, reputationForUser, userForPad;
    TRoutine padCountForUser, padForUser, sponsorForUser, showAccountPicker;
    TRoutine showProfileCardForUser, generatePlayerSessionId;
};
extern const XboxLiveUserFunctions kXboxLiveUserFunctions;

// A copy of the text with every "#" written as "\#".
std::string XboxLive_EscapeHashes(const std::string& text);
