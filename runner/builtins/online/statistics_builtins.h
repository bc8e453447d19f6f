#pragma once
// The statistics builtins, the leaderboards and achievement progress, and
// the per-frame pump that turns the statistic manager's events into Social
// events (subtype 70) for the game. The family's table
// (xbox_live_family.cpp) binds the builtins.
//
// Each builtin that takes a user holds the user-list lock for its whole
// work and finds the user's record by its id, falling back to the last
// record of the list when no record has the id.

#include <cstdint>
#include <functional>
#include <string>

#include "runner/foundation/builtin_registry.h"

class OnlineLeaderboardResult;
class XUMuser;
struct RValue;

struct XboxLiveStatisticFunctions {
    TRoutine getStatsForUser, statsSetup, setStatReal, setStatInt, setStatString, deleteStat, getStat;
    TRoutine getStatNames, addUser, removeUser, flushUser;
};
extern const XboxLiveStatisticFunctions kXboxLiveStatisticFunctions;
struct XboxLiveLeaderboardFunctions {
    TRoutine getLeaderboard, getSocialLeaderboard, setAchievementProgress;
};
extern const XboxLiveLeaderboardFunctions kXboxLiveLeaderboardFunctions;

// The statistics service configuration id that the game's set-up keeps
// (UTF-8); nothing else reads it.
struct XboxLiveStatsState {
    std::string serviceConfigurationId;
    void Reset();
};
extern XboxLiveStatsState g_XboxLiveStats;

// Once a frame, on the runner thread: while the services are on, every
// event the statistic manager made since the last frame becomes a Social
// event {"id": 1015, "event", "userid", the leaderboard's keys, "error",
// "errormessage"}.
void XboxLive_ProcessStatisticEvents();

// The user record of the id; the last record when none has it; null, with
// the console line, when the list is empty. The caller holds the user-list
// lock.
XUMuser* XboxLive_RetrieveUserByID(uint64_t id);

// The rules the builtins with a user share: under the user-list lock, and
// only while the services are on (result 0 otherwise), the record of the
// user argument (argument 1, a pointer value) goes to the body. Without one
// the console gets "<name> called without any users" and the result is
// `failed`; a body that answers an error code puts it into the exception
// line (a format with one number) and the result is `failed`.
void XboxLive_WithStatisticUser(RValue& result, RValue* args, const char* name, const char* exceptionLine,
                                const RValue& failed, const std::function<int32_t(XUMuser&)>& body);

// A text argument; "" when it is none (its kind was reported).
std::string XboxLive_ArgText(RValue* args, int i);

// Adds a leaderboard result's keys to the event's map: "display_name",
// "numentries" and each row's "Player%d", "Playerid%d", "Rank%d" and
// "Score%d". 0, or the error code of the read that failed (the keys added
// before it stay).
int32_t XboxLive_AddLeaderboardKeys(int32_t map, OnlineLeaderboardResult& result);
