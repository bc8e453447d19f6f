// The member path of the session manager: new snapshots reach the tasks of
// their session and its record; member changes become events, the host
// connects to each member that arrived, and a client whose host left starts
// a host migration. The connection waits run in the background.

#include <cinttypes>
#include <condition_variable>
#include <functional>
#include <map>

#include "runner/builtins/online/secure_connections.h"
#include "runner/builtins/online/session_manager.h"
#include "runner/builtins/online/session_match_tasks.h"
#include "runner/builtins/online/user_manager.h"
#include "platform/online/online_service.h"
#include "platform/threads/performance_clock.h"
#include "platform/threads/work_item.h"
#include "runner/foundation/console.h"
#include "runner/foundation/timing.h"

namespace {

using ConnectionMap = std::map<std::string, std::shared_ptr<SecureConnection>>;

// Both waits sleep this long between looks, so a stop is noticed within about one poll, not at
// once.
constexpr uint32_t kPollMilliseconds = 33;
// 40 seconds, on the same microsecond clock as Timing_Time.
constexpr int64_t kHostWaitMicroseconds = 40'000'000;

// The address counts as much as the user id. A member who keeps the id but moves from address A to
// B matches nothing in the other snapshot, so it is listed as removed with A and as added with B.
bool SameMember(const OnlineSessionMember& a, const OnlineSessionMember& b)
{
    return a.xboxUserId == b.xboxUserId && a.secureDeviceAddress == b.secureDeviceAddress;
}

bool Contains(const std::vector<OnlineSessionMember>& members, const OnlineSessionMember& member)
{
    for (const OnlineSessionMember& other : members)
        if (SameMember(other, member)) return true;
    return false;
}

// The record's snapshot's name, read under the lock (the waits run on
// threads of their own).
std::string RecordSessionName(const std::shared_ptr<XSMsession>& record)
{
    if (record == nullptr) return "None";
    XSM_LockGuard guard;
    return XSM_GetSessionName(record->session.get());
}

// ---- background waits ----

struct WaitJob {
    // Boxes the function on the heap so that it passes through the work item's single void
    // pointer; RunWait takes ownership and deletes it.
    std::function<void()> run;
};

void RunWait(void* argument)
{
    std::unique_ptr<WaitJob> job(static_cast<WaitJob*>(argument));
    job->run();
    // The function and the records it captured go before the count drops: whoever awaits a count
    // of zero must not find a wait still holding them.
    job.reset();
    XboxLiveSessionManagerState& state = g_XboxLiveSessions;
    std::lock_guard<std::mutex> guard(state.waitLock);
    --state.runningWaits;
    // Notified with the lock still held, so a woken waiter cannot go on, and perhaps destroy the
    // condition variable, while this call is using it.
    state.waitEnded.notify_all();
}

void StartWait(std::function<void()> run)
{
    {
        // The stop flag is tested and the wait counted under one lock, so no wait slips in
        // uncounted after a stop. The block ends before the job is handed over because RunWait
        // takes this non-recursive lock itself, perhaps on this very thread.
        std::lock_guard<std::mutex> guard(g_XboxLiveSessions.waitLock);
        if (g_XboxLiveSessions.stopWaits) return;
        ++g_XboxLiveSessions.runningWaits;
    }
    auto* job = new WaitJob{std::move(run)};
    // Without a thread the wait runs here: later than asked, never lost.
    if (!WorkItem_RunAsync(&RunWait, job, WorkItemPriority::Normal)) RunWait(job);
}

bool WaitsStopped()
{
    std::lock_guard<std::mutex> guard(g_XboxLiveSessions.waitLock);
    return g_XboxLiveSessions.stopWaits;
}

// Runs on the host's side. The map, keyed by user id, is the wait's own copy: each pass drops the
// connections that have settled and keeps the pending ones for the next look. One that settled
// without connecting is dropped with no event.
void WaitForMemberConnections(const std::shared_ptr<XSMsession>& record,
                              const std::vector<OnlineSessionMember>& added, ConnectionMap connections)
{
    for (;;) {
        // Read before the pass, so the loop goes round once more after the map empties. With A
        // connecting in pass 1 and B failing in pass 2, pass 3 finds nothing, sleeps and returns.
        // An empty map from the start costs one sleep.
        const bool last = connections.empty();
        for (auto it = connections.begin(); it != connections.end();) {
            const int32_t state = it->second->state.load();
            if (state == kConnectionPending) {
                ++it;
                continue;
            }
            if (state == kConnectionConnected) {
                for (const OnlineSessionMember& member : added)
                    if (member.xboxUserId == it->first)
                        XSM_ReportMemberJoinedSession(&member, it->second->association, record);
            }
            it = connections.erase(it);
        }
        PerformanceClock_Get().WaitTimeout(kPollMilliseconds);
        if (last || WaitsStopped()) return;
    }
}

// The member's side of the connection: polls for the link under the session's template until one
// turns up, the waits are stopped or the time runs out. Only a connected link gives the game an
// event; a failure or a time-out leaves just a log line.
void WaitForHostConnection(const std::shared_ptr<XSMsession>& record, const OnlineSessionMember& host,
                           const std::shared_ptr<SecureDeviceAssociationTemplate>& associationTemplate)
{
    const int64_t start = Timing_Time();
    for (;;) {
        const std::shared_ptr<SecureConnection> connection = XSM_FindConnection(std::string(), associationTemplate);
        if (connection != nullptr) {
            if (connection->state.load() == kConnectionConnected) {
                DebugConsole->Output("Received host connection : session id %d, session name %s\n", record->sessionId,
                                     RecordSessionName(record).c_str());
                XSM_ReportMemberJoinedSession(&host, connection->association, record);
            } else {
                DebugConsole->Output("Host connection failed : session id %d, session name %s\n", record->sessionId,
                                     RecordSessionName(record).c_str());
            }
            return;
        }
        // Taken before the sleep, so the last sleep is not counted: at 39.99 s the loop goes round
        // again, and it gives up a little after 40 s.
        const int64_t now = Timing_Time();
        PerformanceClock_Get().WaitTimeout(kPollMilliseconds);
        // Stopped (the runner ends): nothing more is said.
        if (WaitsStopped()) return;
        if (now - start >= kHostWaitMicroseconds) break;
    }
    DebugConsole->Output("Wait for host connection timed out : session id %d, session name %s\n", record->sessionId,
                         RecordSessionName(record).c_str());
}

// The wait for the session read of a session-changed event.
struct SessionRead {
    // Guards the fields below, which the completion writes and the event's thread reads.
    std::mutex mutex;
    std::condition_variable finished;
    bool done = false;
    OnlineSessionPtr result;
    // Set only when the read succeeded, which tells a failed read from a successful one that gave
    // no snapshot.
    bool kept = false;
};

} // namespace

void XSM_StartWait(std::function<void()> run) { StartWait(std::move(run)); }

bool XSM_WaitsStopped() { return WaitsStopped(); }

void XSM_ReportMemberJoinedSession(const OnlineSessionMember* member,
                                   const std::shared_ptr<SecureDeviceAssociation>& association,
                                   const std::shared_ptr<XSMsession>& record)
{
    // Claimed before anything is posted, so when a task and a wait both report one member, the
    // second stops here.
    if (!XSM_ClaimJoinReport(record, member)) return;
    const XSMjoin join = XSM_DescribeJoin(member, association);
    // Joins from the member path answer no request of the game, so no request id goes with them.
    XSM_PostJoin(record != nullptr ? record->sessionId : -1, nullptr, join);
    DebugConsole->Output("Member joined session: session id %s, user id %" PRIu64 ", IP %s, port %d\n",
                         RecordSessionName(record).c_str(), join.userId, join.address.c_str(), join.port);
}

// Without a member the event is still posted, with "error" -1 and user id 0; without a record its
// session id is -1.
void XSM_ReportMemberLeft(const OnlineSessionMember* member, const std::shared_ptr<XSMsession>& record)
{
    XSMevent event;
    event.status = "session_player_left";
    event.sessionId = record != nullptr ? record->sessionId : -1;
    event.error = member != nullptr ? 0 : -1;
    event.hasUser = true;
    event.userId = member != nullptr ? XboxLive_IdFromText(member->xboxUserId) : 0;
    XSM_PostEvent(event);
}

// Hands the snapshot to the matching tasks first, then compares it with the record's and reports
// the member changes, and stores it last. The lock is held throughout, so two snapshots cannot
// interleave.
void XSM_OnSessionUpdated(const std::shared_ptr<OnlineUser>& user, const OnlineSessionPtr& session)
{
    if (session == nullptr) return;
    XSM_LockGuard guard;
    const std::shared_ptr<XSMsession> record = XSM_FindSessionRecord(session);
    // A read that began before a write this device has applied since
    // (a task's) comes back older than the record: applied, it would take
    // back what the write did (a host just elected).
    if (record != nullptr && record->session != nullptr && session->changeNumber < record->session->changeNumber)
        return;
    // A task's OnSessionChanged must not append to this list, since growing the vector would
    // invalidate the loop's iterators. The migration task is added by ProcessMemberListChanged,
    // after the loop has ended.
    for (const std::shared_ptr<XSMtaskBase>& task : g_XboxLiveSessions.tasks) {
        if (task->state.load(std::memory_order_acquire) == -1) continue;
        // A null user reaches the session's tasks whoever owns them; otherwise only those of the
        // same live user.
        if (user != nullptr && (task->user == nullptr || task->user->user != user)) continue;
        if (XSM_SameSessionName(task->session.get(), session.get())) task->OnSessionChanged(session);
    }
    if (record == nullptr) return;
    // A record's first snapshot has nothing to be compared with, so it is stored without any
    // member events.
    if (record->session != nullptr) {
        const uint32_t changes = OnlineSession_Compare(*session, *record->session);
        if ((changes & (kSessionChangeMemberList | kSessionChangeMemberAddress)) != 0)
            ProcessMemberListChanged(record, session);
    }
    // Stored last because ProcessMemberListChanged reads the previous snapshot from the record.
    // The record's own changeNumber is left alone here; the session-changed path keeps it.
    record->session = session;
}

// Needs a record that already holds a snapshot, and must run before the new one replaces it. It
// works out who left and who came, then takes the host's branch or the member's.
void ProcessMemberListChanged(const std::shared_ptr<XSMsession>& record, const OnlineSessionPtr& session)
{
    XSM_LockGuard guard;
    // Holding the old snapshot keeps it alive for the pointers into its member list used below.
    const OnlineSessionPtr old = record->session;
    DebugConsole->Output("ProcessMemberListChanged : session id %d, session name %s\n", record->sessionId,
                         XSM_GetSessionName(old.get()).c_str());
    std::vector<OnlineSessionMember> removed;
    std::vector<OnlineSessionMember> added;
    for (const OnlineSessionMember& member : old->members) {
        // A member without an address is passed over in both directions. One who joins with no
        // address yet is not added now, but is once a later snapshot carries the address, because
        // SameMember then fails against the old entry.
        if (Contains(session->members, member) || member.secureDeviceAddress.empty()) continue;
        removed.push_back(member);
        DebugConsole->Output("ProcessMemberListChanged : Member %s removed\n", member.gamertag.c_str());
    }
    for (const OnlineSessionMember& member : session->members) {
        if (Contains(old->members, member) || member.secureDeviceAddress.empty()) continue;
        added.push_back(member);
        DebugConsole->Output("ProcessMemberListChanged : Member %s added\n", member.gamertag.c_str());
    }
    const OnlineSessionMember* current = session->CurrentUser();
    // The test for an empty token comes first: without it, a session with no host and a member
    // with no device token would compare equal and make this device the host.
    const bool host =
        !session->hostDeviceToken.empty() && current != nullptr && current->deviceToken == session->hostDeviceToken;

    for (const OnlineSessionMember& member : removed) {
        XSM_ReleaseConnection(SecureDeviceAssociationTemplate::GetTemplateByName("GameChatTraffic"));
        // Forgotten on host and member alike, or a member who comes back at the same address would
        // never be announced again.
        XSM_ForgetJoin(record, member);
    }

    if (host) {
        for (const OnlineSessionMember& member : removed) {
            XSM_ReleaseConnection(record->associationTemplate);
            XSM_ReportMemberLeft(&member, record);
        }
        const std::string device = current->deviceToken;
        ConnectionMap connections;
        // A task of the session that has yet to tell the game the match
        // reports the joins itself, from its snapshot once it has.
        const bool taskReports = XSM_TaskWillReportJoins(record);
        for (const OnlineSessionMember& member : added) {
            if (taskReports) break;
            // Members on the host's own device, the current user among them, need no connection.
            if (member.deviceToken == device) continue;
            std::shared_ptr<SecureConnection> connection = XSM_AcquireConnection(
                SecureDeviceAddress::FromText(member.secureDeviceAddress), record->associationTemplate);
            // A member for whom no connection could be acquired is left out of the wait, so no
            // join is told for it from here.
            if (connection != nullptr) connections[member.xboxUserId] = std::move(connection);
        }
        // Captured by value because the wait outlives this call and the local lists.
        StartWait([record, added, connections] { WaitForMemberConnections(record, added, connections); });
        return;
    }

    if (old->hostDeviceToken.empty()) {
        DebugConsole->Output("No host found in original session\n");
    } else {
        // Looked up in the old snapshot by its old token; stays null when no member held that
        // token, and then nobody who left counts as the host.
        const OnlineSessionMember* oldHost = nullptr;
        for (const OnlineSessionMember& member : old->members) {
            if (member.deviceToken == old->hostDeviceToken) {
                oldHost = &member;
                break;
            }
        }
        for (const OnlineSessionMember& member : removed) {
            // A member hears only of the host leaving: other departures release the chat
            // connection and forget the join above, but post no "session_player_left" here.
            if (oldHost == nullptr || member.xboxUserId != oldHost->xboxUserId) continue;
            XSM_ReleaseConnection(record->associationTemplate);
            XSM_ReportMemberLeft(oldHost, record);
            auto migrate = std::make_shared<XSMtaskMigrateHost>();
            // The new snapshot, without the old host, is what the election has to work on.
            migrate->session = session;
            migrate->user = record->user;
            migrate->associationTemplateName =
                record->associationTemplate != nullptr ? record->associationTemplate->name : std::string();
            migrate->hopperName = record->hopperName;
            migrate->ticketAttributes = record->ticketAttributes;
            migrate->requestId = XSM_NextRequestId();
            XSM_AddTask(migrate);
            // One migration for each change is enough, even if several removed entries carry the
            // host's user id.
            break;
        }
    }
    if (session->hostDeviceToken.empty()) {
        DebugConsole->Output("No host found in updated session\n");
        return;
    }
    // Members connect only to the host, so other arrivals are ignored. If the host was already
    // there, the loop finds nothing and the line at the end says so.
    for (const OnlineSessionMember& member : added) {
        if (member.deviceToken != session->hostDeviceToken) continue;
        // The host's join is the task's to tell (a migration just started
        // among them).
        if (XSM_TaskWillReportJoins(record)) return;
        // The member's link to its new host, under the template the wait
        // looks it up with.
        XSM_AcquireConnection(SecureDeviceAddress::FromText(member.secureDeviceAddress), record->associationTemplate);
        const std::shared_ptr<SecureDeviceAssociationTemplate> associationTemplate = record->associationTemplate;
        StartWait([record, member, associationTemplate] { WaitForHostConnection(record, member, associationTemplate); });
        return;
    }
    DebugConsole->Output("Host not one of the newly added players : session id %d, session name %s\n",
                         record->sessionId, XSM_GetSessionName(old.get()).c_str());
}

// Reads the session afresh and applies the result, blocking the calling thread until the read
// completes. No session-manager guard may be held on entry, or the whole manager would stall for
// the length of the read.
void XSM_OnSessionChangedEvent(const std::shared_ptr<XUMuser>& user, const OnlineSessionChange& change)
{
    DebugConsole->Output("Received session changed event\n");
    if (user == nullptr) return;
    const std::shared_ptr<XSMsession> record = XSM_FindSessionForUser(user, change.sessionName);
    if (record == nullptr) return;
    std::shared_ptr<OnlineContext> context;
    std::shared_ptr<OnlineUser> liveUser;
    {
        // Released before the read and before the session-manager guard below. That guard takes
        // the request-list lock first, so holding the user-list lock across it would turn the lock
        // order round.
        XUM_UserListGuard users;
        context = user->GetContext();
        liveUser = user->user;
    }
    if (context == nullptr) return;
    OnlineMultiplayer* multiplayer = context->MultiplayerService();
    const OnlineSessionReference reference{change.serviceConfigurationId, change.templateName, change.sessionName};
    // Shared with the completion, so the state lives until both sides are done with it.
    auto read = std::make_shared<SessionRead>();
    // A missing service counts as a read that failed to start, so both cases end in the one error
    // branch below, before the wait for a completion.
    const int32_t started =
        multiplayer == nullptr
            ? kOnlineFailed
            : multiplayer->GetCurrentSessionAsync(reference, [read](int32_t error, OnlineSessionPtr session) {
                  if (error == 0) {
                      DebugConsole->Output("Session changed event: session name %s\n",
                                           XSM_GetSessionName(session.get()).c_str());
                  }
                  std::lock_guard<std::mutex> guard(read->mutex);
                  if (error == 0) {
                      read->result = std::move(session);
                      read->kept = true;
                  }
                  // Set on failure as well, or the waiting thread would never wake.
                  read->done = true;
                  read->finished.notify_all();
              });
    if (started != 0) {
        DebugConsole->Output("Exception - 0x%08x %s\n", static_cast<uint32_t>(started),
                             "the current session could not be read");
        return;
    }
    OnlineSessionPtr result;
    {
        std::unique_lock<std::mutex> guard(read->mutex);
        // The predicate covers a completion that ran before this line was reached, whose
        // notification nobody was waiting for.
        read->finished.wait(guard, [&read] { return read->done; });
        // A session that ended has no snapshot to apply.
        if (!read->kept || read->result == nullptr) return;
        result = read->result;
    }
    XSM_LockGuard guard;
    // Checked only now, under the lock, because the record may have moved on during the read. With
    // the record at 10, a result of 9 is dropped, while 10 or 11 goes on.
    if (record->changeNumber > result->changeNumber) {
        // An older snapshot than the record's is not applied.
        DebugConsole->Output("session changed but we still have a later version... %d > %d\n",
                             static_cast<int>(record->changeNumber), static_cast<int>(result->changeNumber));
        return;
    }
    XSM_OnSessionUpdated(liveUser, result);
    // Moves on even when XSM_OnSessionUpdated turned the snapshot down. With a task's snapshot 12
    // in the record and a result of 11, the record keeps snapshot 12 while this number becomes 11.
    record->changeNumber = result->changeNumber;
}
