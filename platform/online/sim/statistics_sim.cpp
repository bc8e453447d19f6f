/*
 * Simulates a statistics, leaderboard and achievement service on top of one JSON file. Calls
 * change or copy the in-memory statistics of added users under m_mutex, then queue a step through
 * Serve; the step does the file work later and answers with an event or a completion. Events carry
 * tickets taken at the call, and DoWork hands them out in ticket order. Flushed statistics replace
 * a user's configured seed as the source for later reads and rankings. Failures and scripted
 * results set beforehand take the place of normal answers. m_mutex guards the memory state,
 * m_serving the running step, and a lock file the store.
 */
#include "platform/online/sim/statistics_sim.h"

#include <json-c/json.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <unordered_set>
#include <utility>

#include "platform/online/sim/sim_files.h"

namespace {

using Statistic = OnlineSimStatistics::Statistic;
using Statistics = OnlineSimStatistics::Statistics;

// The service's message for an update it refused.
constexpr const char* kRejected = "The service rejected the update.";

Statistic NumberStatistic(double value)
{
    Statistic s;
    s.value.type = OnlineStatType::Number;
    s.value.number = value;
    return s;
}

// Fills both forms: number lets ranking compare whole and fractional values through one field,
// while integerValue keeps digits a double loses. 9007199254740993, for example, becomes
// 9007199254740992 as a double.
Statistic IntegerStatistic(int64_t value)
{
    Statistic s = NumberStatistic(static_cast<double>(value));
    s.integer = true;
    s.integerValue = value;
    return s;
}

Statistic TextStatistic(const std::string& value)
{
    Statistic s;
    s.value.type = OnlineStatType::String;
    s.value.text = value;
    return s;
}

// A seed or a stored value: a number (whole numbers kept exact), a text, or
// the stored form {"type": 1, "integer": n} / {"type": 1|2, "value": v}.
bool ReadStatistic(json_object* value, Statistic* out)
{
    json_object* field = nullptr;
    if (json_object_is_type(value, json_type_object)) {
        // "integer" wins over "value", and "type" is not consulted: the kind follows from the JSON
        // value itself, so {"value": 2} is read as a whole number.
        if (json_object_object_get_ex(value, "integer", &field)) {
            *out = IntegerStatistic(json_object_get_int64(field));
            return true;
        }
        if (!json_object_object_get_ex(value, "value", &field)) return false;
        value = field;
    }
    switch (json_object_get_type(value)) {
    case json_type_int: *out = IntegerStatistic(json_object_get_int64(value)); return true;
    case json_type_double: *out = NumberStatistic(json_object_get_double(value)); return true;
    case json_type_string: *out = TextStatistic(json_object_get_string(value)); return true;
    default: return false;
    }
}

json_object* WriteStatistic(const Statistic& s)
{
    json_object* object = json_object_new_object();
    json_object_object_add(object, "type", json_object_new_int(static_cast<int32_t>(s.value.type)));
    // Whole numbers get a key of their own, so that ReadStatistic takes them back as int64 and not
    // through the rounded double.
    if (s.integer) json_object_object_add(object, "integer", json_object_new_int64(s.integerValue));
    else if (s.value.type == OnlineStatType::String)
        json_object_object_add(object, "value", json_object_new_string(s.value.text.c_str()));
    else json_object_object_add(object, "value", json_object_new_double(s.value.number));
    return object;
}

Statistics ReadStatistics(json_object* object)
{
    Statistics statistics;
    if (!json_object_is_type(object, json_type_object)) return statistics;
    json_object_object_foreach(object, name, value)
    {
        Statistic s;
        // An entry that is not in a readable form is left out and the others are kept.
        if (ReadStatistic(value, &s)) statistics[name] = s;
    }
    return statistics;
}

std::vector<std::string> ReadIds(json_object* user, const char* key)
{
    std::vector<std::string> ids;
    json_object* list = nullptr;
    if (!json_object_object_get_ex(user, key, &list) || !json_object_is_type(list, json_type_array)) return ids;
    for (size_t i = 0; i < json_object_array_length(list); ++i) {
        json_object* id = json_object_array_get_idx(list, i);
        // Ids may be written as numbers or texts; both end up as decimal text, so they can be
        // compared with UserConfig::id. Elements of another kind are skipped.
        if (json_object_is_type(id, json_type_int)) ids.push_back(std::to_string(json_object_get_uint64(id)));
        else if (json_object_is_type(id, json_type_string)) ids.push_back(json_object_get_string(id));
    }
    return ids;
}

// The stored document's form: {"users": {id: {"statistics": {...},
// "achievements": {...}}}}.
bool ValidStore(json_object* root)
{
    return OnlineSim_ValidUsers(root, {{"statistics", json_type_object}, {"achievements", json_type_object}});
}

// Replaces the stored document by the one given (released here).
bool WriteDocument(const std::string& path, json_object* root)
{
    // The serialized text belongs to root, so root may be released only after the file has been
    // written. It is released on failure too, and callers must not touch it afterwards.
    const bool written = OnlineSim_ReplaceFile(
        path, json_object_to_json_string_ext(root, JSON_C_TO_STRING_PRETTY | JSON_C_TO_STRING_SPACED));
    json_object_put(root);
    return written;
}

// The user's entry of the document, made when absent.
json_object* UserEntry(json_object* root, const std::string& id)
{
    json_object* users = nullptr;
    // A new object is handed over to its parent by the add, so the returned entry is borrowed: it
    // lives as long as root and must not be released by the caller.
    if (!json_object_object_get_ex(root, "users", &users) || !json_object_is_type(users, json_type_object)) {
        users = json_object_new_object();
        json_object_object_add(root, "users", users);
    }
    json_object* user = nullptr;
    if (!json_object_object_get_ex(users, id.c_str(), &user) || !json_object_is_type(user, json_type_object)) {
        user = json_object_new_object();
        json_object_object_add(users, id.c_str(), user);
    }
    return user;
}

// Serves both scripted and computed boards from its own copy of the data, so a result stays
// readable after the request and the script queue are gone.
class SimLeaderboardResult final : public OnlineLeaderboardResult {
public:
    explicit SimLeaderboardResult(OnlineSimLeaderboard data) : m_data(std::move(data)) {}
    int32_t DisplayName(std::string* name) override
    {
        *name = m_data.displayName;
        return 0;
    }
    int32_t TotalRowCount(uint32_t* count) override
    {
        *count = m_data.totalRows;
        return 0;
    }
    int32_t RowCount(uint32_t* count) override
    {
        *count = static_cast<uint32_t>(m_data.rows.size());
        return 0;
    }
    int32_t Row(uint32_t index, OnlineLeaderboardRow* row) override
    {
        // A negative failAtRow means no failure. With failAtRow 2, rows 0 and 1 can be read and
        // every index from 2 on gives readError, even one past the end, because this test precedes
        // the range check.
        if (m_data.failAtRow >= 0 && index >= static_cast<uint32_t>(m_data.failAtRow)) return m_data.readError;
        if (index >= m_data.rows.size()) return kOnlineInvalidArgument;
        *row = m_data.rows[index];
        return 0;
    }

private:
    OnlineSimLeaderboard m_data;
};

} // namespace

std::string OnlineSim_StatisticText(const Statistic& statistic)
{
    if (statistic.value.type == OnlineStatType::String) return statistic.value.text;
    if (statistic.integer) return std::to_string(statistic.integerValue);
    const double d = statistic.value.number;
    // Whole doubles print without a fraction or exponent: 3.0 gives "3". The limit lies below 2^53
    // (about 9.007e15), so the cast is in range and exact; infinities and NaN are kept away from
    // it.
    if (std::isfinite(d) && d == std::trunc(d) && std::fabs(d) < 9.0e15) return std::to_string(static_cast<int64_t>(d));
    char buffer[32];
    // Gives the shortest text that reads back as the same double, such as "2.5" or "1e+20". It
    // needs at most 24 characters and writes no terminating zero, hence the end pointer.
    const auto end = std::to_chars(buffer, buffer + sizeof buffer, d).ptr;
    return std::string(buffer, end);
}

OnlineSimStatistics::OnlineSimStatistics(const std::string& config, const std::string& folder, Post post,
                                         OnlineSimLog log)
    : m_folder(folder), m_post(std::move(post)), m_log(std::move(log))
{
    // The users, their seeds and groups; the simulation reads and checks the
    // rest of the configuration.
    json_object* root = json_tokener_parse(config.c_str());
    json_object* list = nullptr;
    if (root != nullptr && json_object_is_type(root, json_type_object) &&
        json_object_object_get_ex(root, "users", &list) && json_object_is_type(list, json_type_array)) {
        for (size_t i = 0; i < json_object_array_length(list); ++i) {
            json_object* user = json_object_array_get_idx(list, i);
            json_object* value = nullptr;
            // The list ends at the first entry that is no object or has no id; the users before it
            // are kept.
            if (!json_object_is_type(user, json_type_object) || !json_object_object_get_ex(user, "id", &value)) break;
            UserConfig c;
            // The id becomes text whichever way it was written, since stores, groups and local
            // users are all keyed by text.
            c.id = json_object_is_type(value, json_type_int) ? std::to_string(json_object_get_uint64(value))
                                                              : json_object_get_string(value);
            if (json_object_object_get_ex(user, "gamertag", &value)) c.gamertag = json_object_get_string(value);
            if (json_object_object_get_ex(user, "statistics", &value)) c.seed = ReadStatistics(value);
            c.favorites = ReadIds(user, "favorites");
            c.people = ReadIds(user, "people");
            m_users.push_back(std::move(c));
        }
    }
    // Everything kept was copied out of the document by now. Text that did not parse leaves root
    // null, which json_object_put accepts, and no users.
    json_object_put(root);
}

// Gives the code prepared by FailNext once and forgets it; 0 means go on. The caller holds
// m_mutex. Calls ask this before checking the user, so a prepared failure also shows for a user
// who was not added.
int32_t OnlineSimStatistics::Failing(OnlineSimStatCall call)
{
    const auto it = m_failNext.find(call);
    if (it == m_failNext.end()) return 0;
    const int32_t code = it->second;
    m_failNext.erase(it);
    return code;
}

// Three answers: 0 for an added user, kOnlineNotSignedIn without an id, and kOnlineInvalidArgument
// for a user with an id who was not added. The id is filled in that last case too, which
// AddLocalUser relies on. The caller holds m_mutex.
int32_t OnlineSimStatistics::Local(const std::shared_ptr<OnlineUser>& user, std::string* id)
{
    *id = user != nullptr ? user->XboxUserId() : std::string();
    if (id->empty()) return kOnlineNotSignedIn;
    return m_local.count(*id) != 0 ? 0 : kOnlineInvalidArgument;
}

void OnlineSimStatistics::PushEvent(uint64_t ticket, OnlineStatEventType type, const std::string& user,
                                    int32_t error, const std::string& message,
                                    std::shared_ptr<OnlineLeaderboardResult> leaderboard)
{
    OnlineStatEvent event;
    event.type = static_cast<int32_t>(type);
    event.xboxUserId = user;
    event.errorCode = error;
    event.errorMessage = message;
    event.leaderboard = std::move(leaderboard);
    // Taken here, so a caller must not hold m_mutex already: it is not recursive. The steps call
    // this with it released.
    std::lock_guard<std::mutex> guard(m_mutex);
    m_events.emplace(ticket, std::move(event));
}

int32_t OnlineSimStatistics::AddLocalUser(const std::shared_ptr<OnlineUser>& user)
{
    std::string id;
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        if (const int32_t code = Failing(OnlineSimStatCall::AddUser)) return code;
        const int32_t local = Local(user, &id);
        // Local's answers are turned round here: success means a duplicate, and its
        // kOnlineInvalidArgument is the case that goes on to add the user.
        if (local == 0) return kOnlineInvalidArgument;  // added already
        if (local == kOnlineNotSignedIn) return local;
    }
    // Read with m_mutex released, because the file lock may have to wait for another process and
    // would otherwise hold up every call here.
    Statistics stored = StoredStatistics(id);
    uint64_t ticket;
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        // The user counts as added from here on, so statistics can be set before the
        // LocalUserAdded event has been handed out.
        m_local[id] = std::move(stored);
        ticket = Ticket();
    }
    Serve([this, ticket, id] { PushEvent(ticket, OnlineStatEventType::LocalUserAdded, id, 0, ""); });
    return 0;
}

int32_t OnlineSimStatistics::RemoveLocalUser(const std::shared_ptr<OnlineUser>& user)
{
    std::string id;
    uint64_t ticket;
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        if (const int32_t code = Failing(OnlineSimStatCall::RemoveUser)) return code;
        if (const int32_t code = Local(user, &id)) return code;
        // Drops the values in memory, including those not flushed. A flush requested earlier still
        // stores them, because its step owns a snapshot.
        m_local.erase(id);
        ticket = Ticket();
    }
    Serve([this, ticket, id] { PushEvent(ticket, OnlineStatEventType::LocalUserRemoved, id, 0, ""); });
    return 0;
}

int32_t OnlineSimStatistics::RequestFlushToService(const std::shared_ptr<OnlineUser>& user, bool highPriority)
{
    std::string id;
    Statistics snapshot;
    uint64_t ticket;
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        if (const int32_t code = Failing(OnlineSimStatCall::Flush)) return code;
        if (const int32_t code = Local(user, &id)) return code;
        // Copied at the call: what is set or deleted between the request and its step waits for
        // the next flush.
        snapshot = m_local[id];
        m_lastFlushHighPriority = highPriority;
        ticket = Ticket();
    }
    Serve([this, ticket, id, snapshot = std::move(snapshot)] {
        int32_t rejected;
        {
            std::lock_guard<std::mutex> guard(m_mutex);
            // Read when the step runs and not at the request, so a rejection set in between still
            // applies to this flush.
            rejected = m_rejectFlushes;
        }
        // A rejected flush does not touch the file. One that could not be written is reported like
        // a rejection, with kOnlineFailed as its code.
        if (rejected == 0 && !StoreStatistics(id, snapshot)) rejected = kOnlineFailed;
        PushEvent(ticket, OnlineStatEventType::StatisticUpdateComplete, id, rejected, rejected != 0 ? kRejected : "");
    });
    return 0;
}

int32_t OnlineSimStatistics::Set(const std::shared_ptr<OnlineUser>& user, const std::string& name,
                                 const Statistic& statistic)
{
    std::lock_guard<std::mutex> guard(m_mutex);
    if (const int32_t code = Failing(OnlineSimStatCall::SetStatistic)) return code;
    std::string id;
    if (const int32_t code = Local(user, &id)) return code;
    // Changes memory only; the store learns of it at the next flush. Local has just found the id,
    // so the subscript does not add a user.
    m_local[id][name] = statistic;
    return 0;
}

int32_t OnlineSimStatistics::SetStatisticNumberData(const std::shared_ptr<OnlineUser>& user, const std::string& name,
                                                    double value)
{
    return Set(user, name, NumberStatistic(value));
}

int32_t OnlineSimStatistics::SetStatisticIntegerData(const std::shared_ptr<OnlineUser>& user, const std::string& name,
                                                     int64_t value)
{
    return Set(user, name, IntegerStatistic(value));
}

int32_t OnlineSimStatistics::SetStatisticStringData(const std::shared_ptr<OnlineUser>& user, const std::string& name,
                                                    const std::string& value)
{
    return Set(user, name, TextStatistic(value));
}

int32_t OnlineSimStatistics::DeleteStatistic(const std::shared_ptr<OnlineUser>& user, const std::string& name)
{
    std::lock_guard<std::mutex> guard(m_mutex);
    if (const int32_t code = Failing(OnlineSimStatCall::DeleteStatistic)) return code;
    std::string id;
    if (const int32_t code = Local(user, &id)) return code;
    // Deleting an unknown name succeeds as well. Since a flush replaces the user's whole stored
    // set, the name is gone from the store after the next one.
    m_local[id].erase(name);
    return 0;
}

int32_t OnlineSimStatistics::GetStatistic(const std::shared_ptr<OnlineUser>& user, const std::string& name,
                                          OnlineStatValue* value, bool* found)
{
    *found = false;
    std::lock_guard<std::mutex> guard(m_mutex);
    if (const int32_t code = Failing(OnlineSimStatCall::GetStatistic)) return code;
    std::string id;
    // A user who was not added is no error here: the call succeeds with found left false. Only a
    // prepared failure gives a code.
    if (Local(user, &id) != 0) return 0;
    const Statistics& statistics = m_local[id];
    const auto it = statistics.find(name);
    if (it == statistics.end()) return 0;
    *value = it->second.value;
    *found = true;
    return 0;
}

int32_t OnlineSimStatistics::GetStatisticNames(const std::shared_ptr<OnlineUser>& user, std::vector<std::string>* names,
                                               bool* found)
{
    *found = false;
    names->clear();
    std::lock_guard<std::mutex> guard(m_mutex);
    if (const int32_t code = Failing(OnlineSimStatCall::GetNames)) return code;
    std::string id;
    if (Local(user, &id) != 0) return 0;
    // An added user without statistics gives an empty list with found true, which tells it apart
    // from a user who was not added.
    for (const auto& [name, statistic] : m_local[id]) names->push_back(name);
    *found = true;
    return 0;
}

int32_t OnlineSimStatistics::GetLeaderboard(const std::shared_ptr<OnlineUser>& user, const std::string& statistic,
                                            const OnlineLeaderboardQuery& query)
{
    return RequestLeaderboard(user, statistic, "", query);
}

int32_t OnlineSimStatistics::GetSocialLeaderboard(const std::shared_ptr<OnlineUser>& user,
                                                  const std::string& statistic, const std::string& socialGroup,
                                                  const OnlineLeaderboardQuery& query)
{
    // The default has to be filled in here, because Rank takes an empty group as a board of
    // everyone.
    return RequestLeaderboard(user, statistic, socialGroup.empty() ? kOnlineSocialGroups[1] : socialGroup, query);
}

int32_t OnlineSimStatistics::RequestLeaderboard(const std::shared_ptr<OnlineUser>& user, const std::string& statistic,
                                                const std::string& socialGroup, const OnlineLeaderboardQuery& query)
{
    OnlineSimLeaderboardRequest request;
    std::shared_ptr<OnlineSimLeaderboard> scripted;
    uint64_t ticket;
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        if (const int32_t code = Failing(OnlineSimStatCall::Leaderboard)) return code;
        if (const int32_t code = Local(user, &request.user)) return code;
        request.statistic = statistic;
        request.socialGroup = socialGroup;
        request.query = query;
        // Kept only for requests that got past the checks above; a refused one leaves the previous
        // request in place.
        m_lastRequest = request;
        // The scripted board is taken at the call, so boards go to requests in the order of the
        // calls, whenever their steps run. A null pointer tells the step to compute the board.
        if (!m_scriptedLeaderboards.empty()) {
            scripted = std::make_shared<OnlineSimLeaderboard>(m_scriptedLeaderboards.front());
            m_scriptedLeaderboards.pop_front();
        }
        ticket = Ticket();
    }
    Serve([this, ticket, request, scripted] {
        if (scripted != nullptr) {
            PushEvent(ticket, OnlineStatEventType::GetLeaderboardComplete, request.user, scripted->eventError,
                      scripted->eventMessage, std::make_shared<SimLeaderboardResult>(*scripted));
            return;
        }
        PushEvent(ticket, OnlineStatEventType::GetLeaderboardComplete, request.user, 0, "", Rank(request));
    });
    return 0;
}

std::shared_ptr<OnlineLeaderboardResult> OnlineSimStatistics::Rank(const OnlineSimLeaderboardRequest& request)
{
    // Who takes part: everyone, or the caller and its group.
    const UserConfig* caller = nullptr;
    // A caller missing from the configuration leaves this null; a social board then has no rows,
    // since neither the caller nor a group member matches.
    for (const UserConfig& u : m_users)
        if (u.id == request.user) caller = &u;
    std::unordered_set<std::string> group;
    if (!request.socialGroup.empty() && caller != nullptr) {
        group.insert(caller->favorites.begin(), caller->favorites.end());
        // This group is the favorites and the people together; any other group name gives the
        // favorites alone. The set drops those who are in both lists.
        if (request.socialGroup == kOnlineSocialGroups[1]) group.insert(caller->people.begin(), caller->people.end());
    }
    struct Entry {
        // Points into m_users, which is filled in the constructor and not changed afterwards, so
        // the pointer outlasts the sort.
        const UserConfig* user;
        Statistic statistic;
    };
    std::vector<Entry> entries;
    {
        // The service's store is read once for the whole board.
        const OnlineSimFileLock lock(m_folder + "/onlinestats.lock");
        json_object* root = LoadStore();
        json_object* users = nullptr;
        if (root != nullptr) json_object_object_get_ex(root, "users", &users);
        for (const UserConfig& u : m_users) {
            if (!request.socialGroup.empty() && u.id != request.user && group.count(u.id) == 0) continue;
            // What the user flushed, else its seed.
            json_object* user = nullptr;
            json_object* statistics = nullptr;
            Statistic statistic;
            bool found = false;
            // Stored statistics replace the seed as a whole: a name missing from them is not
            // looked up in the seed, so a deleted statistic stays away. An entry with achievements
            // alone has no "statistics" and still uses the seed.
            if (users != nullptr && json_object_object_get_ex(users, u.id.c_str(), &user) &&
                json_object_object_get_ex(user, "statistics", &statistics)) {
                json_object* value = nullptr;
                found = json_object_object_get_ex(statistics, request.statistic.c_str(), &value) &&
                        ReadStatistic(value, &statistic);
            } else {
                const auto it = u.seed.find(request.statistic);
                found = it != u.seed.end();
                if (found) statistic = it->second;
            }
            // Text values cannot be ranked, so users holding one are left out and not counted in
            // totalRows.
            if (found && statistic.value.type == OnlineStatType::Number) entries.push_back({&u, statistic});
        }
        json_object_put(root);
    }
    const bool ascending = request.query.order == OnlineSortOrder::Ascending;
    // The stable sort keeps users with equal values in the order of the configuration, so a board
    // looks the same each time.
    std::stable_sort(entries.begin(), entries.end(), [ascending](const Entry& a, const Entry& b) {
        const double x = a.statistic.value.number, y = b.statistic.value.number;
        return ascending ? x < y : x > y;
    });
    OnlineSimLeaderboard board;
    board.displayName = request.statistic;
    board.totalRows = static_cast<uint32_t>(entries.size());
    // The ranks of every row; only the rows asked for are made.
    std::vector<uint32_t> ranks(entries.size());
    size_t start = 0;
    // With no skip asked for, the board starts at the top and the search below is bypassed.
    // skipToMe wins when a rank is given as well.
    bool started = !request.query.skipToMe && request.query.skipToRank == 0;
    for (size_t i = 0; i < entries.size(); ++i) {
        const bool tie = i > 0 && entries[i].statistic.value.number == entries[i - 1].statistic.value.number;
        // Equal values share a rank and the next one counts them all: 50, 40, 40, 30 get ranks 1,
        // 2, 2, 4.
        ranks[i] = tie ? ranks[i - 1] : static_cast<uint32_t>(i + 1);
        if (started) continue;
        // The first row at or past the rank asked for is taken, because ties leave gaps: with
        // ranks 1, 2, 2, 4, skipping to rank 3 starts at the row ranked 4.
        if (request.query.skipToMe ? entries[i].user->id == request.user : ranks[i] >= request.query.skipToRank) {
            start = i;
            started = true;
        }
    }
    // Asked to skip to a rank past the last: no rows.
    if (!started && !request.query.skipToMe) start = entries.size();
    // start is at most the number of entries, so this cannot wrap. A maxItems of 0 sets no limit.
    size_t count = entries.size() - start;
    if (request.query.maxItems > 0) count = std::min<size_t>(count, request.query.maxItems);
    board.rows.reserve(count);
    for (size_t i = start; i < start + count; ++i) {
        OnlineLeaderboardRow row;
        row.gamertag = entries[i].user->gamertag;
        row.xboxUserId = entries[i].user->id;
        row.rank = ranks[i];
        row.values.push_back(OnlineSim_StatisticText(entries[i].statistic));
        board.rows.push_back(std::move(row));
    }
    return std::make_shared<SimLeaderboardResult>(std::move(board));
}

int32_t OnlineSimStatistics::DoWork(std::vector<OnlineStatEvent>* events)
{
    events->clear();
    std::lock_guard<std::mutex> guard(m_mutex);
    // A prepared failure returns before any event is taken, so the events stay queued for the next
    // call.
    if (const int32_t code = Failing(OnlineSimStatCall::DoWork)) return code;
    // Stops at the first ticket without an event. With m_nextToHand 4 and events 4, 5 and 7 ready,
    // 4 and 5 are handed out and 7 waits for 6. Every ticket taken must therefore get its event,
    // or all later ones are held back.
    for (auto it = m_events.find(m_nextToHand); it != m_events.end() && it->first == m_nextToHand;
         it = m_events.erase(it), ++m_nextToHand)
        events->push_back(std::move(it->second));
    return 0;
}

int32_t OnlineSimStatistics::ReadUserStatistics(const std::string& xboxUserId, const std::string& scid,
                                                const std::vector<std::string>& names,
                                                OnlineUserStatisticsCompletion completion)
{
    std::shared_ptr<OnlineUserStatistics> scripted;
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        if (const int32_t code = Failing(OnlineSimStatCall::ReadStatistics)) return code;
        // Taken at the call like a scripted board, so results match the order of the reads. The
        // answer goes to the completion and not through DoWork, hence no ticket.
        if (!m_scriptedReads.empty()) {
            scripted = std::make_shared<OnlineUserStatistics>(m_scriptedReads.front());
            m_scriptedReads.pop_front();
        }
    }
    Serve([this, xboxUserId, scid, names, scripted, completion = std::move(completion)] {
        OnlineUserStatistics result;
        {
            std::lock_guard<std::mutex> guard(m_mutex);
            result.error = m_failReads;
        }
        if (scripted != nullptr) {
            // Replaces the whole result, including an error set through FailReads: a scripted read
            // wins over it.
            result = *scripted;
        } else if (result.error == 0) {
            // Reads the store, or the seed when nothing was flushed, and not the values in memory:
            // a statistic set but not yet flushed does not show.
            const Statistics stored = StoredStatistics(xboxUserId);
            OnlineUserStatistics::Entry entry;
            entry.serviceConfigurationId = scid;
            for (const std::string& name : names) {
                const auto it = stored.find(name);
                // Names the user does not have are left out without an error; the entry itself is
                // still returned, even when empty.
                if (it != stored.end()) entry.statistics.emplace_back(name, OnlineSim_StatisticText(it->second));
            }
            result.entries.push_back(std::move(entry));
        }
        completion(result);
    });
    return 0;
}

int32_t OnlineSimStatistics::UpdateAchievement(const std::string& xboxUserId, const std::string& achievementId,
                                               uint32_t percent, OnlineUpdateCompletion completion)
{
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        if (const int32_t code = Failing(OnlineSimStatCall::UpdateAchievement)) return code;
    }
    Serve([this, xboxUserId, achievementId, percent, completion = std::move(completion)] {
        int32_t error;
        {
            std::lock_guard<std::mutex> guard(m_mutex);
            error = m_rejectAchievements;
        }
        // A rejected update leaves the store as it was. The completion is called in either case
        // and exactly once, with 0 for success.
        if (error == 0 && !StoreAchievement(xboxUserId, achievementId, percent)) error = kOnlineFailed;
        completion(error);
    });
    return 0;
}

// Queues the step and posts one work item for it. Call it with m_mutex released, as it locks it
// itself and m_post may run the item at once. The items hold a plain pointer to this object, which
// must outlive them.
void OnlineSimStatistics::Serve(std::function<void()> step)
{
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        m_steps.push_back(std::move(step));
    }
    m_post([this] {
        // One step at a time, the oldest first: each work item serves
        // whichever step is next, not necessarily the one its call queued.
        std::lock_guard<std::mutex> serving(m_serving);
        std::function<void()> next;
        {
            std::lock_guard<std::mutex> guard(m_mutex);
            if (m_steps.empty()) return;
            next = std::move(m_steps.front());
            m_steps.pop_front();
        }
        // Runs with m_mutex released, since steps lock it themselves, but with m_serving held, so
        // a step must not wait for a later one.
        next();
    });
}

// The caller holds the lock file and releases the document. Null means the store must not be
// written.
json_object* OnlineSimStatistics::LoadStore()
{
    return OnlineSim_LoadDocument(m_folder + "/onlinestats.json", ValidStore, m_log);
}

Statistics OnlineSimStatistics::StoredStatistics(const std::string& id)
{
    // The lock is a file of its own because the store is replaced by rename: a lock on the store
    // would stay with the old file and not keep out a process opening the new one.
    const OnlineSimFileLock lock(m_folder + "/onlinestats.lock");
    json_object* root = LoadStore();
    json_object* users = nullptr;
    json_object* user = nullptr;
    json_object* statistics = nullptr;
    Statistics result;
    bool stored = false;
    // Finds nothing in a null root either, so an unreadable store leads to the seed. An empty
    // "statistics" object does count as stored, so a user who deleted everything does not get the
    // seed back.
    if (json_object_object_get_ex(root, "users", &users) && json_object_object_get_ex(users, id.c_str(), &user) &&
        json_object_object_get_ex(user, "statistics", &statistics)) {
        result = ReadStatistics(statistics);
        stored = true;
    }
    json_object_put(root);
    if (!stored)
        for (const UserConfig& u : m_users)
            if (u.id == id) return u.seed;
    return result;
}

bool OnlineSimStatistics::StoreStatistics(const std::string& id, const Statistics& statistics)
{
    // Held from the load to the replacement. Otherwise a change another process wrote in between
    // would be lost when this document goes over it.
    const OnlineSimFileLock lock(m_folder + "/onlinestats.lock");
    json_object* root = LoadStore();
    // A store that cannot be read is not written over: the flush fails.
    if (root == nullptr) return false;
    json_object* object = json_object_new_object();
    for (const auto& [name, statistic] : statistics)
        json_object_object_add(object, name.c_str(), WriteStatistic(statistic));
    // Replaces the user's statistics as a whole; the user's achievements and the other users stay
    // as loaded.
    json_object_object_add(UserEntry(root, id), "statistics", object);
    return WriteDocument(m_folder + "/onlinestats.json", root);
}

bool OnlineSimStatistics::StoreAchievement(const std::string& id, const std::string& achievement, uint32_t percent)
{
    const OnlineSimFileLock lock(m_folder + "/onlinestats.lock");
    json_object* root = LoadStore();
    if (root == nullptr) return false;
    json_object* user = UserEntry(root, id);
    json_object* achievements = nullptr;
    if (!json_object_object_get_ex(user, "achievements", &achievements)) {
        achievements = json_object_new_object();
        json_object_object_add(user, "achievements", achievements);
    }
    // Replaces any earlier progress, also by a lower one. user and achievements belong to root,
    // which WriteDocument releases.
    json_object_object_add(achievements, achievement.c_str(), json_object_new_int64(percent));
    return WriteDocument(m_folder + "/onlinestats.json", root);
}

// Reads the store at once and not through Serve, so an update still waiting in the queue is not
// seen. Gives -1 when nothing is stored, which differs from a stored 0.
int32_t OnlineSimStatistics::AchievementProgress(const std::string& xboxUserId, const std::string& achievementId)
{
    const OnlineSimFileLock lock(m_folder + "/onlinestats.lock");
    json_object* root = LoadStore();
    json_object *users = nullptr, *user = nullptr, *achievements = nullptr, *value = nullptr;
    int32_t progress = -1;
    if (json_object_object_get_ex(root, "users", &users) &&
        json_object_object_get_ex(users, xboxUserId.c_str(), &user) &&
        json_object_object_get_ex(user, "achievements", &achievements) &&
        json_object_object_get_ex(achievements, achievementId.c_str(), &value))
        progress = json_object_get_int(value);
    json_object_put(root);
    return progress;
}

void OnlineSimStatistics::FailNext(OnlineSimStatCall call, int32_t code)
{
    std::lock_guard<std::mutex> guard(m_mutex);
    // One code is kept for each kind of call: a second one set before it is used replaces the
    // first, and 0 lets the call go through.
    m_failNext[call] = code;
}

void OnlineSimStatistics::RejectFlushes(int32_t code)
{
    std::lock_guard<std::mutex> guard(m_mutex);
    // Unlike a FailNext code this is not used up: flushes are rejected until it is set back to 0.
    m_rejectFlushes = code;
}

void OnlineSimStatistics::RejectAchievements(int32_t code)
{
    std::lock_guard<std::mutex> guard(m_mutex);
    m_rejectAchievements = code;
}

void OnlineSimStatistics::FailReads(int32_t code)
{
    std::lock_guard<std::mutex> guard(m_mutex);
    // Reaches the completion as the result's error, while the call itself still returns 0. It
    // stays in force until set to 0.
    m_failReads = code;
}

void OnlineSimStatistics::ScriptLeaderboard(const OnlineSimLeaderboard& result)
{
    std::lock_guard<std::mutex> guard(m_mutex);
    m_scriptedLeaderboards.push_back(result);
}

void OnlineSimStatistics::ScriptRead(const OnlineUserStatistics& result)
{
    std::lock_guard<std::mutex> guard(m_mutex);
    m_scriptedReads.push_back(result);
}

void OnlineSimStatistics::AddEvent(const OnlineStatEvent& event)
{
    std::lock_guard<std::mutex> guard(m_mutex);
    // The ticket places the event behind those of requests already made, so it is handed out only
    // after theirs. The map is filled directly because PushEvent would lock m_mutex again.
    m_events.emplace(Ticket(), event);
}

bool OnlineSimStatistics::LastFlushHighPriority()
{
    std::lock_guard<std::mutex> guard(m_mutex);
    return m_lastFlushHighPriority;
}

OnlineSimLeaderboardRequest OnlineSimStatistics::LastLeaderboardRequest()
{
    std::lock_guard<std::mutex> guard(m_mutex);
    return m_lastRequest;
}
