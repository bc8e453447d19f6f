// Leaderboards and achievement progress. A leaderboard request has no
// handle: its result comes back through the statistic manager's events (the
// pump, statistics_builtins.cpp), whose GetLeaderboardComplete map carries
// the keys made here. An achievement update's outcome is only logged.

#include <cstdio>
#include <string>

#include "runner/builtins/online/statistics_builtins.h"
#include "runner/builtins/online/user_manager.h"
#include "platform/online/online_service.h"
#include "runner/data/ds_map.h"
#include "runner/foundation/arg_getters.h"
#include "runner/foundation/console.h"
#include "runner/foundation/rvalue.h"

namespace {

// Starts leaderboard requests and achievement updates for one user, and later turns a finished
// leaderboard result into map keys. Each builtin hands XboxLive_WithStatisticUser a lambda that
// reads the remaining arguments, starts the request and returns an error code. No rows come back
// from that call. XboxLive_AddLeaderboardKeys runs separately, once a result exists, and fills a
// map its caller supplies.
constexpr const char* kLeaderboardException =
    "xboxone_stats_get_leaderboard - exception occurred get stat leaderboard - 0x%08x\n";

// Arguments 3 to 6: maximum items, skip to rank, skip to the caller's entry,
// and the order flag (true: sort order 0).
OnlineLeaderboardQuery Query(RValue* args)
{
    // Indices here count from zero, and index 0 is left to the user lookup. The casts do no range
    // check: a script's -1 goes on as 4294967295.
    OnlineLeaderboardQuery query;
    query.maxItems = static_cast<uint32_t>(Arg_GetInt32(args, 2));
    query.skipToRank = static_cast<uint32_t>(Arg_GetInt32(args, 3));
    query.skipToMe = Arg_GetBool(args, 4);
    query.order = Arg_GetBool(args, 5) ? OnlineSortOrder::Ascending : OnlineSortOrder::Descending;
    return query;
}

void F_StatsGetLeaderboard(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    XboxLive_WithStatisticUser(result, args, "xboxone_stats_get_leaderboard", kLeaderboardException,
                               RValue_Real(-1.0), [args](XUMuser& record) {
                                   const std::string name = XboxLive_ArgText(args, 1);
                                   const OnlineLeaderboardQuery query = Query(args);
                                   return Online_Service().StatisticManager().GetLeaderboard(record.user, name,
                                                                                             query);
                               });
}

// Both builtins' console lines name the global one.
void F_StatsGetSocialLeaderboard(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    XboxLive_WithStatisticUser(result, args, "xboxone_stats_get_leaderboard", kLeaderboardException,
                               RValue_Real(-1.0), [args](XUMuser& record) {
                                   // The six arguments are laid out as in the plain leaderboard
                                   // call, so Query serves both; the group flag follows them at
                                   // index 6.
                                   const std::string name = XboxLive_ArgText(args, 1);
                                   const OnlineLeaderboardQuery query = Query(args);
                                   // The favourites, or everyone the user follows.
                                   const char* group = kOnlineSocialGroups[Arg_GetBool(args, 6) ? 0 : 1];
                                   return Online_Service().StatisticManager().GetSocialLeaderboard(
                                       record.user, name, group, query);
                               });
}

void AchievementProgress_OnCompleted(int32_t error)
{
    // Success is silent. The cast prints the code's bit pattern, so -1 shows as ffffffff.
    if (error != 0)
        DebugConsole->Output("xboxone_achievements_set_progress error: %8x\n", static_cast<uint32_t>(error));
}

void F_AchievementsSetProgress(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    XboxLive_WithStatisticUser(
        result, args, "xboxone_achievements_set_progress",
        "xboxone_achievements_set_progress - exception occurred setting progress - 0x%08x\n", RValue_Real(-1.0),
        [&result, args](XUMuser& record) {
            const std::string achievement = XboxLive_ArgText(args, 1);
            const uint32_t percent = Arg_GetUInt32(args, 2);
            // The shared pointer keeps the context alive until the update has been started.
            const std::shared_ptr<OnlineContext> context = record.GetContext();
            if (context == nullptr) {
                DebugConsole->Output("xboxone_achievements_set_progress - exception occurred getting live context\n");
                // This branch has printed its own line and sets the result itself, so it returns 0
                // rather than a code for the helper to report.
                result = RValue_Real(-1.0);
                return 0;
            }
            return context->UpdateAchievementAsync(record.xboxUserId, achievement, percent,
                                                   AchievementProgress_OnCompleted);
        });
}

} // namespace

// Stops at the first error and returns it, leaving the keys added so far in the map. The map is
// therefore complete only when the return is 0.
int32_t XboxLive_AddLeaderboardKeys(int32_t map, OnlineLeaderboardResult& result)
{
    std::string displayName;
    if (const int32_t error = result.DisplayName(&displayName)) return error;
    DsMap_AddString(map, "display_name", displayName.c_str());
    uint32_t total = 0, carried = 0;
    if (const int32_t error = result.TotalRowCount(&total)) return error;
    if (const int32_t error = result.RowCount(&carried)) return error;
    // The smaller count bounds the loop: with 250 rows in total and 100 carried, n is 100 and the
    // keys run from Player0 to Player99.
    const uint32_t n = total < carried ? total : carried;
    DsMap_AddReal(map, "numentries", n);
    char key[256];
    for (uint32_t i = 0; i < n; ++i) {
        OnlineLeaderboardRow row;
        if (const int32_t error = result.Row(i, &row)) return error;
        std::snprintf(key, sizeof key, "Player%u", i);
        DsMap_AddString(map, key, row.gamertag.c_str());
        std::snprintf(key, sizeof key, "Playerid%u", i);
        const uint64_t id = XboxLive_IdFromText(row.xboxUserId);
        // The id travels as a pointer because a real holds whole numbers exactly only up to 2^53,
        // and a 64-bit id can be larger.
        DsMap_AddPointer(map, key, reinterpret_cast<void*>(static_cast<uintptr_t>(id)));
        std::snprintf(key, sizeof key, "Rank%u", i);
        DsMap_AddReal(map, key, row.rank);
        // Every column followed by one blank, built to its full length: a
        // row with many wide columns keeps them all.
        std::string score;
        // Columns "10" and "abc" give "10 abc " with the last blank kept; a row without columns
        // gives an empty string.
        for (const std::string& value : row.values) score += value + ' ';
        std::snprintf(key, sizeof key, "Score%u", i);
        DsMap_AddString(map, key, score.c_str());
    }
    return 0;
}

// Entries are matched by position and share one signature, so the compiler would not notice two of
// them swapped.
const XboxLiveLeaderboardFunctions kXboxLiveLeaderboardFunctions = {
    F_StatsGetLeaderboard,
    F_StatsGetSocialLeaderboard,
    F_AchievementsSetProgress,
};
