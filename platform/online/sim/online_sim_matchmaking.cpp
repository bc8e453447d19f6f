/*
 * Keeps matchmaking tickets in the session store's JSON document and pairs those of different
 * devices. Filing a ticket is one change of the store, then the completion is called, and a second
 * change tries to match it; a match sends one session's users to the other or makes a new session
 * for both, and removes both tickets. The outcome is written into the sessions as status and
 * initialization fields, with the change number raised. In memory, m_nextExpiry tells
 * ExpireTickets when this device's earliest ticket runs out, so that it leaves the store alone
 * until then.
 */
#include "platform/online/sim/online_sim_matchmaking.h"

#include <json-c/json.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>

#include "platform/online/online_service.h"
#include "platform/online/sim/online_sim_sessions.h"

namespace {

// Values of a session's mmStatus.
constexpr int32_t kStatusSearching = 2;
constexpr int32_t kStatusExpired = 3;
constexpr int32_t kStatusFound = 4;
// Values of a session's initStage: AwaitUsers sets the first together with episode 1, and the last
// awaited user to join brings back the second with episode 0.
constexpr int32_t kStageJoining = 2;
constexpr int32_t kStageNone = 1;

// Null for an absent key, for a JSON null and for a null object alike. The result is borrowed from
// the object and must not be released.
json_object* Get(json_object* object, const char* key)
{
    json_object* value = nullptr;
    return json_object_object_get_ex(object, key, &value) ? value : nullptr;
}

// An absent key and a value of another type both read as empty.
std::string Text(json_object* object, const char* key)
{
    json_object* value = Get(object, key);
    if (!json_object_is_type(value, json_type_string)) return std::string();
    return std::string(json_object_get_string(value), static_cast<size_t>(json_object_get_string_len(value)));
}

// Absent reads as 0, which the callers rely on: a counter not yet stored gives 1 at its first use,
// and a session without maxMembers has no limit.
int64_t Number(json_object* object, const char* key)
{
    json_object* value = Get(object, key);
    return json_object_is_type(value, json_type_int) ? json_object_get_int64(value) : 0;
}

// Replaces and frees any value already under the key; the object owns the new one.
void SetText(json_object* object, const char* key, const std::string& text)
{
    json_object_object_add(object, key, json_object_new_string_len(text.data(), static_cast<int>(text.size())));
}

void SetNumber(json_object* object, const char* key, int64_t number)
{
    json_object_object_add(object, key, json_object_new_int64(number));
}

// The array under the key, made when absent.
json_object* Array(json_object* object, const char* key)
{
    json_object* value = Get(object, key);
    // A value of another type is replaced by an empty array. Since the key may be added, calling
    // this even just to count can alter the document.
    if (json_object_is_type(value, json_type_array)) return value;
    value = json_object_new_array();
    json_object_object_add(object, key, value);
    return value;
}

// Scid, template and name must all agree. The result is borrowed from the document and lasts while
// the session is in it.
json_object* FindSession(json_object* root, const OnlineSessionReference& reference)
{
    json_object* sessions = Get(root, "sessions");
    for (size_t i = 0; i < json_object_array_length(sessions); ++i) {
        json_object* session = json_object_array_get_idx(sessions, i);
        if (Text(session, "name") == reference.sessionName && Text(session, "template") == reference.templateName &&
            Text(session, "scid") == reference.serviceConfigurationId)
            return session;
    }
    return nullptr;
}

OnlineSessionReference TicketSession(json_object* ticket)
{
    return {Text(ticket, "scid"), Text(ticket, "template"), Text(ticket, "name")};
}

// A change the members of the session hear of.
void Touch(json_object* session) { SetNumber(session, "changeNumber", Number(session, "changeNumber") + 1); }

void SetStatus(json_object* session, int32_t status, const OnlineSessionReference* target)
{
    // A ticket can outlast its session, and Expire passes on whatever FindSession gave, null
    // included.
    if (session == nullptr) return;
    SetNumber(session, "mmStatus", status);
    // Without a target, a reference stored earlier stays as it is.
    if (target != nullptr) {
        SetText(session, "mmScid", target->serviceConfigurationId);
        SetText(session, "mmTemplate", target->templateName);
        SetText(session, "mmName", target->sessionName);
    }
    Touch(session);
}

// Starts an initialization run waiting for the users of the session.
void AwaitUsers(json_object* target, json_object* from)
{
    // Adds to the list instead of replacing it, so two calls on a made session wait for both
    // sides: two users from one and three from the other give five pending ids.
    json_object* pending = Array(target, "initPending");
    json_object* members = Get(from, "members");
    for (size_t i = 0; i < json_object_array_length(members); ++i)
        json_object_array_add(pending, json_object_new_string(Text(json_object_array_get_idx(members, i), "xuid").c_str()));
    SetNumber(target, "initEpisode", 1);
    SetNumber(target, "initStage", kStageJoining);
}

size_t MemberCount(json_object* session) { return json_object_array_length(Get(session, "members")); }

bool HasFreePlace(json_object* session)
{
    const int64_t max = Number(session, "maxMembers");
    // Pending users count as present. With a maximum of 4, two members and one pending leave room,
    // as 3 < 4; a second pending user fills the session. A maximum of 0 or less means no limit.
    return max <= 0 || static_cast<int64_t>(MemberCount(session) + json_object_array_length(Array(session, "initPending"))) < max;
}

// Takes the tickets whose time-out passed out of the hopper; whether any
// went.
bool Expire(json_object* root, int64_t now, int64_t* nextExpiry, const std::string& device)
{
    json_object* tickets = Array(root, "tickets");
    bool changed = false;
    *nextExpiry = 0;
    // Runs backwards because a removal moves the later tickets down by one; an empty array ends
    // the loop at once.
    for (size_t i = json_object_array_length(tickets); i-- > 0;) {
        json_object* ticket = json_object_array_get_idx(tickets, i);
        const int64_t expires = Number(ticket, "expires");
        if (expires > now) {
            // Only this device's own tickets set its next look, though expired tickets of every
            // device are removed. Own tickets that expire at 500 and 300 give 300; 0 means that
            // none is left.
            if (Text(ticket, "device") == device && (*nextExpiry == 0 || expires < *nextExpiry)) *nextExpiry = expires;
            continue;
        }
        // Before the removal, because the session is found through the ticket's own fields.
        SetStatus(FindSession(root, TicketSession(ticket)), kStatusExpired, nullptr);
        json_object_array_del_idx(tickets, i, 1);
        changed = true;
    }
    return changed;
}

// Matches the new ticket with the oldest fitting one of another device;
// whether it matched.
bool Match(json_object* root, const std::string& device, const std::string& id)
{
    json_object* tickets = Array(root, "tickets");
    size_t last = json_object_array_length(tickets);
    for (size_t i = 0; i < json_object_array_length(tickets); ++i)
        if (Text(json_object_array_get_idx(tickets, i), "id") == id) last = i;
    // The length stands for not found. The ticket was filed in an earlier change, so another
    // device may have matched or expired it since.
    if (last == json_object_array_length(tickets)) return false;
    json_object* filed = json_object_array_get_idx(tickets, last);
    json_object* filedSession = FindSession(root, TicketSession(filed));
    if (filedSession == nullptr) return false;
    // Tickets are appended as they are filed, so the first one that fits is the oldest.
    for (size_t i = 0; i < json_object_array_length(tickets); ++i) {
        if (i == last) continue;
        json_object* other = json_object_array_get_idx(tickets, i);
        if (Text(other, "device") == device || Text(other, "hopper") != Text(filed, "hopper") ||
            Text(other, "scid") != Text(filed, "scid"))
            continue;
        json_object* otherSession = FindSession(root, TicketSession(other));
        if (otherSession == nullptr) continue;
        // A preserve of 1 keeps the ticket's session as the place to play. Two such tickets cannot
        // be joined and the search goes on; with one, its session takes in the other's users; with
        // none, both move to a new session.
        const int64_t filedPreserve = Number(filed, "preserve");
        const int64_t otherPreserve = Number(other, "preserve");
        if (filedPreserve == 1 && otherPreserve == 1) continue;
        if (filedPreserve == 1 || otherPreserve == 1) {
            json_object* host = filedPreserve == 1 ? filedSession : otherSession;
            json_object* finder = filedPreserve == 1 ? otherSession : filedSession;
            // A full host does not end the search: a later ticket may still fit.
            if (!HasFreePlace(host)) continue;
            const OnlineSessionReference target = filedPreserve == 1 ? TicketSession(filed) : TicketSession(other);
            // Only the finder's users are awaited, as the host's are there already. Both sessions
            // get the same target, so the host's names the host itself.
            AwaitUsers(host, finder);
            SetStatus(host, kStatusFound, &target);
            SetStatus(finder, kStatusFound, &target);
        } else {
            // The counter lives in the document, so devices that share the store do not make the
            // same name: a stored 4 gives match-5.
            const int64_t number = Number(root, "nextMatch") + 1;
            SetNumber(root, "nextMatch", number);
            const OnlineSessionReference target{Text(filed, "scid"), Text(filed, "template"),
                                                "match-" + std::to_string(number)};
            json_object* made = json_object_new_object();
            SetText(made, "scid", target.serviceConfigurationId);
            SetText(made, "template", target.templateName);
            SetText(made, "name", target.sessionName);
            SetNumber(made, "changeNumber", 1);
            SetText(made, "hostDeviceToken", "");
            json_object_object_add(made, "members", json_object_new_array());
            // As many places as the two sessions have members, 2 + 3 = 5 for example. The awaited
            // users fill them, so HasFreePlace finds no room for anyone else.
            SetNumber(made, "maxMembers", static_cast<int64_t>(MemberCount(filedSession) + MemberCount(otherSession)));
            SetText(made, "correlationId", device + "-match-" + std::to_string(number));
            // Nobody is in it yet: it ends if nobody joins within the QOS
            // time-out.
            SetNumber(made, "made", OnlineSim_NowTicks());
            AwaitUsers(made, otherSession);
            AwaitUsers(made, filedSession);
            // The document owns the new session from here on. The array may move its storage as it
            // grows, but not the sessions, so filedSession and otherSession stay valid.
            json_object_array_add(Get(root, "sessions"), made);
            SetStatus(otherSession, kStatusFound, &target);
            SetStatus(filedSession, kStatusFound, &target);
        }
        // The higher index goes first: with tickets 1 and 4, removing 1 first would move the other
        // to 3. The match may lie on either side of the filed ticket.
        json_object_array_del_idx(tickets, std::max(last, i), 1);
        json_object_array_del_idx(tickets, std::min(last, i), 1);
        return true;
    }
    return false;
}

} // namespace

// Counts 100-nanosecond ticks since 1970: 2 s and 500 ns give 20,000,005. Expiry times are stored
// in the document, and the wall clock keeps them meaningful to other processes and after a restart
// of the machine.
int64_t OnlineSim_NowTicks()
{
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    return static_cast<int64_t>(now.tv_sec) * 10'000'000 + now.tv_nsec / 100;
}

// Takes the user off the list of those awaited; the last one to go ends the initialization run.
// With nobody awaited it returns early, so an ordinary join leaves the episode and stage alone.
void OnlineSimMatchmaking_MemberJoined(json_object* stored, const std::string& xboxUserId)
{
    json_object* pending = Get(stored, "initPending");
    if (!json_object_is_type(pending, json_type_array) || json_object_array_length(pending) == 0) return;
    // Does not stop at the first find, so a user listed twice is removed twice; backwards, so that
    // no entry is skipped.
    for (size_t i = json_object_array_length(pending); i-- > 0;)
        if (std::strcmp(json_object_get_string(json_object_array_get_idx(pending, i)), xboxUserId.c_str()) == 0)
            json_object_array_del_idx(pending, i, 1);
    if (json_object_array_length(pending) != 0) return;
    SetNumber(stored, "initEpisode", 0);
    SetNumber(stored, "initStage", kStageNone);
}

// A context's matchmaking service: the store's hopper seen by its player.
class OnlineSimMatchmakingService final : public OnlineMatchmaking {
public:
    OnlineSimMatchmakingService(OnlineSimSessions& store, OnlineSimPlayer player)
        : m_store(store), m_player(std::move(player))
    {
    }
    // An empty player id is refused at once, without the completion. Otherwise the call returns 0
    // when the work is posted, and a session that is not in the store is reported through the
    // completion.
    int32_t CreateMatchTicketAsync(const OnlineSessionReference& session, const std::string& serviceConfigurationId,
                                   const std::string& hopperName, int64_t ticketTimeout, int32_t preserveSession,
                                   const std::string& ticketAttributes,
                                   OnlineMatchTicketCompletion completion) override
    {
        if (m_player.xboxUserId.empty()) return kOnlineNotSignedIn;
        // The posted work uses the store and copies of the arguments, not this object, so the
        // service may go before the work runs; the store must still be there.
        OnlineSimSessions& store = m_store;
        {
            std::lock_guard<std::mutex> guard(store.m_mutex);
            // Noted before the work runs, so LastTicket shows what was asked for even if the
            // filing then fails.
            store.m_lastTicket = {hopperName, ticketTimeout, preserveSession, ticketAttributes};
        }
        auto shared = std::make_shared<OnlineMatchTicketCompletion>(std::move(completion));
        store.m_post(
            [&store, session, serviceConfigurationId, hopperName, ticketTimeout, preserveSession, shared] {
                std::string id;
                int64_t expires = 0;
                const int32_t error = store.Change([&](json_object* root, bool* changed) {
                    json_object* stored = FindSession(root, session);
                    // Returns before *changed is set or a number is used up, so a failed filing
                    // leaves the document as it was.
                    if (stored == nullptr) return kOnlineFailed;
                    const int64_t number = Number(root, "nextTicket") + 1;
                    SetNumber(root, "nextTicket", number);
                    id = store.DeviceToken() + "-ticket-" + std::to_string(number);
                    // The time-out is in 100-nanosecond ticks, so 30 seconds are 300,000,000. Zero
                    // or less makes the ticket due at once; it still gets its try at a match below
                    // unless it is expired first.
                    expires = OnlineSim_NowTicks() + (ticketTimeout > 0 ? ticketTimeout : 0);
                    json_object* ticket = json_object_new_object();
                    SetText(ticket, "id", id);
                    SetText(ticket, "device", store.DeviceToken());
                    // TicketSession rebuilds the session's reference from this field, so Match and
                    // Expire find the session only when this id equals the session's own scid.
                    SetText(ticket, "scid", serviceConfigurationId);
                    SetText(ticket, "hopper", hopperName);
                    SetText(ticket, "template", session.templateName);
                    SetText(ticket, "name", session.sessionName);
                    SetNumber(ticket, "preserve", preserveSession);
                    SetNumber(ticket, "expires", expires);
                    json_object_array_add(Array(root, "tickets"), ticket);
                    SetStatus(stored, kStatusSearching, nullptr);
                    *changed = true;
                    return 0;
                });
                if (error == 0) {
                    std::lock_guard<std::mutex> guard(store.m_mutex);
                    // Moves the next look forward, never back: a ticket that expires at 700
                    // replaces 900 but leaves 500. Zero means that no look is planned.
                    if (store.m_nextExpiry == 0 || expires < store.m_nextExpiry) store.m_nextExpiry = expires;
                }
                std::shared_ptr<OnlineMatchTicketResponse> response;
                if (error == 0) response = std::make_shared<OnlineMatchTicketResponse>(OnlineMatchTicketResponse{id});
                // An empty completion is allowed; on an error the response is null.
                if (*shared) (*shared)(error, std::move(response));
                // The match comes after the filing is answered, as a
                // service's would: its status change then finds the filer
                // waiting for it.
                if (error == 0)
                    store.Change([&](json_object* root, bool* changed) {
                        *changed = Match(root, store.DeviceToken(), id);
                        // Finding no partner is no error. The ticket then waits for a filing by
                        // another device, as only a filing looks for matches.
                        return 0;
                    });
            },
            true);
        return 0;
    }
    // Changes the store before it returns instead of posting work. An unknown id leaves *changed
    // alone. m_nextExpiry may now be too early, which costs one look that sets it right.
    void DeleteMatchTicketAsync(const std::string&, const std::string&, const std::string& matchTicketId) override
    {
        m_store.Change([&](json_object* root, bool* changed) {
            json_object* tickets = Array(root, "tickets");
            for (size_t i = 0; i < json_object_array_length(tickets); ++i) {
                if (Text(json_object_array_get_idx(tickets, i), "id") != matchTicketId) continue;
                json_object_array_del_idx(tickets, i, 1);
                *changed = true;
                break;
            }
            return 0;
        });
    }

private:
    OnlineSimSessions& m_store;
    // Copied when the context was made, so a later sign-out does not change it.
    OnlineSimPlayer m_player;
};

std::shared_ptr<OnlineMatchmaking> OnlineSimSessions::AttachMatchmaking(const OnlineSimPlayer& player)
{
    return std::make_shared<OnlineSimMatchmakingService>(*this, player);
}

void OnlineSimSessions::ExpireTickets()
{
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        // Until the earliest expiry has come, a poll ends here without opening the store.
        if (m_nextExpiry == 0 || OnlineSim_NowTicks() < m_nextExpiry) return;
    }
    int64_t next = 0;
    // Stays false when the store was busy and the change did not run. m_nextExpiry then keeps its
    // past time, which makes the next poll try again.
    bool looked = false;
    // Between frames: a busy store is looked at again at the next poll.
    Change(
        [&](json_object* root, bool* changed) {
            looked = true;
            *changed = Expire(root, OnlineSim_NowTicks(), &next, m_deviceToken);
            return 0;
        },
        OnlineSimLockWait::Never);
    if (!looked) return;
    std::lock_guard<std::mutex> guard(m_mutex);
    // Becomes 0 when this device has no ticket left, which stops the looks until another is filed.
    m_nextExpiry = next;
}

int32_t OnlineSimSessions::ScriptMatchmaking(const OnlineSessionReference& session, int32_t status,
                                             const OnlineSessionReference& target)
{
    return Change([&](json_object* root, bool* changed) {
        json_object* stored = FindSession(root, session);
        if (stored == nullptr) return kOnlineFailed;
        // A target with an empty session name means none: the status changes and the reference
        // stored before stays.
        SetStatus(stored, status, target.sessionName.empty() ? nullptr : &target);
        *changed = true;
        return 0;
    });
}

// Sets the two numbers and leaves initPending alone, so if users are still awaited, the last of
// them to join resets both.
int32_t OnlineSimSessions::ScriptInitialization(const OnlineSessionReference& session, int32_t episode, int32_t stage)
{
    return Change([&](json_object* root, bool* changed) {
        json_object* stored = FindSession(root, session);
        if (stored == nullptr) return kOnlineFailed;
        SetNumber(stored, "initEpisode", episode);
        SetNumber(stored, "initStage", stage);
        Touch(stored);
        *changed = true;
        return 0;
    });
}

int32_t OnlineSimSessions::ScriptHostCandidates(const OnlineSessionReference& session,
                                                const std::vector<std::string>& candidates)
{
    return Change([&](json_object* root, bool* changed) {
        json_object* stored = FindSession(root, session);
        if (stored == nullptr) return kOnlineFailed;
        // Replaces the whole list; with no candidates an empty array is stored and the key stays.
        json_object* list = json_object_new_array();
        for (const std::string& candidate : candidates) json_object_array_add(list, json_object_new_string(candidate.c_str()));
        json_object_object_add(stored, "candidates", list);
        Touch(stored);
        *changed = true;
        return 0;
    });
}

OnlineSimSessions::TicketFiled OnlineSimSessions::LastTicket()
{
    std::lock_guard<std::mutex> guard(m_mutex);
    // A copy made under the mutex, so the caller can read it while another ticket is being filed.
    return m_lastTicket;
}
