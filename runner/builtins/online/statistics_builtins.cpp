// The statistics builtins: the statistic manager's local users and their
// statistics, a user's statistics read from the service (a System event),
// the statistics set-up, and the pump that hands the manager's events to
// the game as Social events.

#include "runner/builtins/online/statistics_builtins.h"

#include <string>
#include <vector>

#include "runner/builtins/online/user_manager.h"
#include "runner/builtins/online/xbox_live.h"
#include "platform/online/online_service.h"
#include "runner/data/async_requests.h"
#include "runner/data/ds_map.h"
#include "runner/foundation/arg_getters.h"
#include "runner/foundation/arg_pointer.h"
#include "runner/foundation/array_results.h"
#include "runner/foundation/console.h"
#include "runner/foundation/error.h"
#include "runner/foundation/memory_manager.h"
#include "runner/foundation/ref_string.h"
#include "runner/foundation/rvalue.h"

XboxLiveStatsState g_XboxLiveStats;

// Replaces the whole state with a fresh one, so a field added to the struct later is reset too.
void XboxLiveStatsState::Reset() { *this = XboxLiveStatsState{}; }

namespace {

constexpr int32_t kSocialEvent = 70;
constexpr int32_t kSystemEvent = 75;
constexpr double kStatisticEventId = 1015;

using User = std::shared_ptr<OnlineUser>;

OnlineStatisticManager& Manager() { return Online_Service().StatisticManager(); }

// The numbers are the event's raw type. A type outside the four cases gets the enum's full type
// name as its text, so the game still receives an event with a non-null name.
const char* EventName(int32_t type)
{
    switch (type) {
    case 0: return "LocalUserAdded";
    case 1: return "LocalUserRemoved";
    case 2: return "StatisticUpdateComplete";
    case 3: return "GetLeaderboardComplete";
    default: return "Microsoft.Xbox.Services.Statistics.Manager.StatisticEventType";
    }
}

// The id travels as a pointer value because it has 64 bits: a real is a double and would round
// some ids above 2 to the power 53.
void* UserValue(const std::string& xboxUserId)
{
    return reinterpret_cast<void*>(static_cast<uintptr_t>(XboxLive_IdFromText(xboxUserId)));
}

// A builtin of the table whose only work is one manager call.
template <int32_t (*Work)(OnlineStatisticManager&, const User&, RValue*)>
void ManagerCall(RValue& result, RValue* args, const char* name, const char* exceptionLine)
{
    // Work is a template argument, so each builtin below is this one call with its own worker. The
    // worker runs inside XboxLive_WithStatisticUser, under the user-list lock. A worker's 0 leaves
    // the result at 0; another code is logged and turns the result into -1.
    XboxLive_WithStatisticUser(result, args, name, exceptionLine, RValue_Real(-1.0),
                               [args](XUMuser& record) { return Work(Manager(), record.user, args); });
}

int32_t AddUser(OnlineStatisticManager& m, const User& user, RValue*) { return m.AddLocalUser(user); }
int32_t RemoveUser(OnlineStatisticManager& m, const User& user, RValue*) { return m.RemoveLocalUser(user); }
// The workers count arguments from 0: the user is argument 0 and was already resolved to the
// record, so their own arguments start at 1.
int32_t Flush(OnlineStatisticManager& m, const User& user, RValue* args)
{
    return m.RequestFlushToService(user, Arg_GetBool(args, 1));
}
// Argument 1 is the statistic's name and argument 2 its value; SetInt and SetString use the same
// layout and differ in how they read the value.
int32_t SetReal(OnlineStatisticManager& m, const User& user, RValue* args)
{
    const std::string name = XboxLive_ArgText(args, 1);
    return m.SetStatisticNumberData(user, name, Arg_GetReal(args, 2));
}
int32_t SetInt(OnlineStatisticManager& m, const User& user, RValue* args)
{
    const std::string name = XboxLive_ArgText(args, 1);
    return m.SetStatisticIntegerData(user, name, Arg_GetInt64(args, 2));
}
int32_t SetString(OnlineStatisticManager& m, const User& user, RValue* args)
{
    const std::string name = XboxLive_ArgText(args, 1);
    return m.SetStatisticStringData(user, name, XboxLive_ArgText(args, 2));
}
int32_t Delete(OnlineStatisticManager& m, const User& user, RValue* args)
{
    return m.DeleteStatistic(user, XboxLive_ArgText(args, 1));
}

void F_StatsAddUser(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    ManagerCall<AddUser>(result, args, "xboxone_stats_add_user",
                         "xboxone_stats_add_user - exception occurred adding user - 0x%08x\n");
}

void F_StatsRemoveUser(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    ManagerCall<RemoveUser>(result, args, "xboxone_stats_remove_user",
                            "xboxone_stats_remove_user - exception occurred removing user - 0x%08x\n");
}

void F_StatsFlushUser(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    ManagerCall<Flush>(result, args, "xboxone_stats_flush_user",
                       "xboxone_stats_flush_user - exception occurred flushing stats - 0x%08x\n");
}

void F_StatsSetStatReal(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    ManagerCall<SetReal>(result, args, "xboxone_stats_set_stat_real",
                         "xboxone_stats_set_stat_real - exception occurred setting stat - 0x%08x\n");
}

void F_StatsSetStatInt(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    ManagerCall<SetInt>(result, args, "xboxone_stats_set_stat_int",
                        "xboxone_stats_set_stat_int - exception occurred setting stat - 0x%08x\n");
}

void F_StatsSetStatString(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    ManagerCall<SetString>(result, args, "xboxone_stats_set_stat_string",
                           "xboxone_stats_set_stat_string - exception occurred setting stat - 0x%08x\n");
}

void F_StatsDeleteStat(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    ManagerCall<Delete>(result, args, "xboxone_stats_delete_stat",
                        "xboxone_stats_delete_stat - exception occurred deleting stat - 0x%08x\n");
}

void F_StatsGetStat(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    // Goes to the wrapper directly, not through ManagerCall, because the body writes the result
    // itself and a failure answers undefined instead of -1.
    XboxLive_WithStatisticUser(
        result, args, "xboxone_stats_get_stat", "xboxone_stats_get_stat - exception occurred getting stat - 0x%08x\n",
        RValue_Undefined(), [&result, args](XUMuser& record) {
            OnlineStatValue value;
            bool found = false;
            const int32_t error = Manager().GetStatistic(record.user, XboxLive_ArgText(args, 1), &value, &found);
            // Returned unlogged: the wrapper prints the exception line and sets the result to
            // undefined.
            if (error != 0) return error;
            // A statistic that does not exist is no error. The body answers undefined and returns
            // 0, so the console gets this line and not the exception line.
            if (!found) {
                DebugConsole->Output("xboxone_stats_get_stat - stat doesn't exist\n");
                result = RValue_Undefined();
            } else if (value.type == OnlineStatType::Number) {
                result = RValue_Real(value.number);
            } else if (value.type == OnlineStatType::String) {
                ZVCreateString(&result, value.text.c_str());
            }
            return 0;
        });
}

void F_StatsGetStatNames(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    // Does the wrapper's steps by hand, since a list without users must answer an empty array here
    // and not a failure value. The guard stays until the end because the record is a borrowed
    // pointer into the user list.
    XUM_UserListGuard guard;
    result = RValue_Real(0.0);
    if (!XboxLiveEnabled) return;
    XUMuser* record = XboxLive_RetrieveUserByID(Arg_GetPointer(args, 0));
    // The array stands once the record was looked up, with a user or
    // without.
    Array_CreateFromReals(&result, std::span<const double>());
    if (record == nullptr) {
        DebugConsole->Output("xboxone_stats_get_stat_names called without any users\n");
        return;
    }
    std::vector<std::string> names;
    bool found = false;
    if (const int32_t error = Manager().GetStatisticNames(record->user, &names, &found)) {
        DebugConsole->Output("xboxone_stats_get_stat_names - exception occurred getting stat names - 0x%08x\n",
                             static_cast<uint32_t>(error));
        // The result already holds the empty array, so it is released before -1 overwrites it; a
        // plain assignment would drop the reference without giving it back.
        RValue_Release(&result);
        result = RValue_Real(-1.0);
        return;
    }
    if (!found) {
        DebugConsole->Output("xboxone_stats_get_stat_names - failed to retrieve stats\n");
        return;
    }
    // The entries borrow the character data of names, so names must stay unchanged until the array
    // has been made.
    std::vector<RealOrText> values(names.size());
    for (size_t i = 0; i < names.size(); ++i) values[i].text = names[i].c_str();
    Array_CreateFromRealsOrTexts(&result, values);
}

void F_StatsSetup(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    result = RValue_Real(0.0);
    // Registered with two arguments: a third is read only when the call
    // pushed one, and none counts as 0.
    if (argc >= 3 && RValue_Kind(&args[2]) == VALUE_STRING) {
        ZVError("xboxone_stats_setup - argument 3 should be a number, e.g. $1234AB66 or 0x1234AB66, not '1234AB66'\n");
        return;
    }
    // Arguments 0 and 2 are read but their values are not kept; the only lasting effect of a
    // set-up is the configuration id from argument 1.
    Arg_GetPointer(args, 0);
    g_XboxLiveStats.serviceConfigurationId = XboxLive_ArgText(args, 1);
    if (argc >= 3) Arg_GetInt32(args, 2);
}

// ---- a user's statistics read from the service ----

// The request's user data: the index of the map the System event carries.
struct StatsRequestRecord {
    uint64_t reserved;
    int32_t map;
};

// The map was made when the request started and filled by the completion, so all that is left is
// to hand over its index and name the event's subtype.
int32_t StatsForUser_ProcessResult(HTTP_REQ_CONTEXT*, void* userData, int32_t* mapOut)
{
    *mapOut = static_cast<StatsRequestRecord*>(userData)->map;
    return kSystemEvent;
}

// Frees the record but not the map whose index it holds: the map goes out with the event, or
// F_GetStatsForUser frees it when the read did not start.
void StatsForUser_FreeRequest(HTTP_REQ_CONTEXT* context)
{
    MemoryManager::Free(context->m_pUserData);
    context->m_pUserData = nullptr;
}

// Worker thread. A request whose game ended (abandoned: its map went with
// that game's data structures) is only completed, so that the pass deletes
// it.
void StatsForUser_OnCompleted(int32_t id, const OnlineUserStatistics& statistics)
{
    // Held to the end, so the request found by its id cannot be taken from the list while its map
    // is being filled.
    AsyncRequestList_AutoLock requests;
    HTTP_REQ_CONTEXT* request = AsyncRequest_Find(id);
    // Logged before the null test, so a failed read shows on the console even when its request is
    // gone.
    if (statistics.error != 0)
        DebugConsole->Output("xboxone_get_stats_for_user - exception occurred getting results - 0x%08x\n",
                             static_cast<uint32_t>(statistics.error));
    if (request == nullptr) return;
    if (!request->m_abandoned) {
        const int32_t map = static_cast<StatsRequestRecord*>(request->m_pUserData)->map;
        // The statistics of all entries go into one flat map, name to value, both as text. A
        // statistic "kills" of "12" becomes the key "kills" with "12", followed by "succeeded" 1.
        // After an error the map gains only "succeeded" 0.
        if (statistics.error == 0)
            for (const OnlineUserStatistics::Entry& entry : statistics.entries)
                for (const auto& [name, value] : entry.statistics) DsMap_AddString(map, name.c_str(), value.c_str());
        DsMap_AddInt(map, "succeeded", statistics.error == 0 ? 1 : 0);
    }
    // Set last, once the map is complete, because this marks the request as ready for its event.
    request->m_status = kRequestComplete;
}

// Answers 0 when the read has started and also while the services are off; an empty user list, a
// missing context or a read that fails to start answers -1. The statistics themselves come later
// in the System event.
void F_GetStatsForUser(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    XUM_UserListGuard guard;
    result = RValue_Real(0.0);
    if (!XboxLiveEnabled) return;
    const uint64_t user = argc >= 1 ? Arg_GetPointer(args, 0) : 0;
    const XUMuserList& list = *g_XboxLiveUsers.users;
    if (list.empty()) {
        DebugConsole->Output("XboxOneGetStatsForUser called without any users");
        result = RValue_Real(-1.0);
        return;
    }
    std::shared_ptr<XUMuser> record = XUM_FindUserById(user);
    // An id without a record, including the 0 used when no argument was given, falls back to the
    // last record; the list was found non-empty above, so back() is valid.
    if (record == nullptr) record = list.back();
    const std::shared_ptr<OnlineContext> context = record->GetContext();
    if (context == nullptr) {
        DebugConsole->Output("xboxone_get_stats_for_user - exception occurred getting live context\n");
        result = RValue_Real(-1.0);
        return;
    }
    const std::string scid = argc >= 2 ? XboxLive_ArgText(args, 1) : "";
    std::vector<std::string> names;
    // The arguments from index 2 on are statistic names: a call with five arguments asks for
    // three. With two or fewer the list of names stays empty.
    for (int i = 2; i < argc; ++i) names.push_back(XboxLive_ArgText(args, i));

    auto* data = static_cast<StatsRequestRecord*>(MemoryManager::Alloc(sizeof(StatsRequestRecord), true));
    const DsMapPair pair = {"event_type", 0.0, "stat_result"};
    data->map = DsMap_CreateFromPairs(1, &pair);
    // The event carries the id as the game passed it, which is not the record's own id when the
    // fallback above was taken.
    DsMap_AddPointer(data->map, "user", reinterpret_cast<void*>(static_cast<uintptr_t>(user)));
    // Made before the read starts, because the completion finds its request by id and may run on
    // another thread at once.
    auto* request = new HTTP_REQ_CONTEXT(nullptr, StatsForUser_ProcessResult, StatsForUser_FreeRequest, data, true);
    // Copied now, since the request may be completed and deleted as soon as the read is under way.
    // From here on the code uses the id and looks the request up again under the list lock.
    const int32_t id = request->m_id;
    const int32_t error = context->GetSingleUserStatisticsAsync(
        record->xboxUserId, scid, names, [id](const OnlineUserStatistics& s) { StatsForUser_OnCompleted(id, s); });
    if (error == 0) return;
    DebugConsole->Output("xboxone_get_stats_for_user - exception occurred getting stats - 0x%08x\n",
                         static_cast<uint32_t>(error));
    result = RValue_Real(-1.0);
    // A read that never started is withdrawn with its map, so that no
    // request waits in the list for good.
    AsyncRequestList_AutoLock requests;
    if (HTTP_REQ_CONTEXT* started = AsyncRequest_Find(id)) {
        // The map's index is stored in the request's record, so the map is freed while that record
        // still exists, before the request is cleaned up.
        DsMap_Free(static_cast<StatsRequestRecord*>(started->m_pUserData)->map);
        AsyncRequest_Unlink(started);
        AsyncRequest_CleanUpAndDelete(started);
    }
}

} // namespace

// Returns a copy, so the text no longer depends on the argument; a null from the getter becomes an
// empty string, because a std::string must not be built from null.
std::string XboxLive_ArgText(RValue* args, int i)
{
    const char* text = Arg_GetString(args, i);
    return text != nullptr ? text : "";
}

XUMuser* XboxLive_RetrieveUserByID(uint64_t id)
{
    const XUMuserList& list = *g_XboxLiveUsers.users;
    if (list.empty()) {
        DebugConsole->Output("_RetrieveUserByID called without any users\n");
        return nullptr;
    }
    // The pointer is borrowed: the local shared reference ends with the return and only the list
    // keeps the record alive, which is why the caller must hold the lock for as long as it uses
    // the result.
    if (const std::shared_ptr<XUMuser> record = XUM_FindUserById(id)) return record.get();
    return list.back().get();
}

void XboxLive_WithStatisticUser(RValue& result, RValue* args, const char* name, const char* exceptionLine,
                                const RValue& failed, const std::function<int32_t(XUMuser&)>& body)
{
    XUM_UserListGuard guard;
    // Set before the body runs, so a body that only returns a code needs no result of its own, and
    // one that writes a result overwrites this 0.
    result = RValue_Real(0.0);
    if (!XboxLiveEnabled) return;
    XUMuser* record = XboxLive_RetrieveUserByID(Arg_GetPointer(args, 0));
    if (record == nullptr) {
        DebugConsole->Output("%s called without any users\n", name);
        result = failed;
        return;
    }
    const int32_t error = body(*record);
    if (error != 0) {
        // The cast makes the code print as unsigned hexadecimal: -1 appears as ffffffff. The
        // failure value then replaces whatever the body had written.
        DebugConsole->Output(exceptionLine, static_cast<uint32_t>(error));
        result = failed;
    }
}

void XboxLive_ProcessStatisticEvents()
{
    if (!XboxLiveEnabled) return;
    std::vector<OnlineStatEvent> events;
    // A failed DoWork ends this frame's pump with no event posted; the next frame calls it again.
    if (const int32_t error = Manager().DoWork(&events)) {
        DebugConsole->Output("statistics manager do work - exception: %8x\n", static_cast<uint32_t>(error));
        return;
    }
    for (const OnlineStatEvent& event : events) {
        // An event that could not be read is skipped alone, and those after it still reach the
        // game.
        if (event.readError != 0) {
            DebugConsole->Output("statistics manager retrieve event - exception: %8x\n",
                                 static_cast<uint32_t>(event.readError));
            continue;
        }
        const DsMapPair pairs[] = {{"id", kStatisticEventId, nullptr}, {"event", 0.0, EventName(event.type)}};
        const int32_t map = DsMap_CreateFromPairs(2, pairs);
        DsMap_AddPointer(map, "userid", event.xboxUserId.empty() ? nullptr : UserValue(event.xboxUserId));
        // The event's own error has priority over a failed leaderboard read. With an error code of
        // 0 and a read error of 5 the game gets 5; with 7 and 5 it gets 7.
        int32_t error = event.errorCode;
        if (event.type == static_cast<int32_t>(OnlineStatEventType::GetLeaderboardComplete)) {
            // A leaderboard event without a result object counts as a failed read. The event is
            // still posted, with the keys added so far and a nonzero error.
            const int32_t unread =
                event.leaderboard != nullptr ? XboxLive_AddLeaderboardKeys(map, *event.leaderboard) : kOnlineFailed;
            if (unread != 0) {
                DebugConsole->Output("statistics manager leaderboard result - exception: %8x\n",
                                     static_cast<uint32_t>(unread));
                if (error == 0) error = unread;
            }
        }
        DsMap_AddInt(map, "error", error);
        DsMap_AddString(map, "errormessage", event.errorMessage.c_str());
        CreateAsyncEventWithDSMap(map, kSocialEvent);
    }
}

// Filled by position, and the members share one type, so two swapped entries would compile and
// bind builtins to the wrong work. Keep the order of the struct's declaration.
const XboxLiveStatisticFunctions kXboxLiveStatisticFunctions = {
    F_GetStatsForUser, F_StatsSetup,        F_StatsSetStatReal, F_StatsSetStatInt,
    F_StatsSetStatString, F_StatsDeleteStat, F_StatsGetStat,    F_StatsGetStatNames,
    F_StatsAddUser,    F_StatsRemoveUser,   F_StatsFlushUser,
};
