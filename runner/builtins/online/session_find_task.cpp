// The find-session task and the steps the joining tasks share.

#include <cinttypes>
#include <condition_variable>
#include <map>
#include <mutex>

#include "runner/builtins/online/secure_connections.h"
#include "runner/builtins/online/session_manager.h"
#include "runner/builtins/online/session_match_tasks.h"
#include "runner/builtins/online/session_task_services.h"
#include "runner/builtins/online/user_manager.h"
#include "runner/builtins/online/xbox_live.h"
#include "runner/builtins/online/xbox_live_family.h"
#include "platform/threads/performance_clock.h"
#include "runner/data/async_requests.h"
#include "runner/data/ds_map.h"
#include "runner/foundation/console.h"
#include "runner/foundation/timing.h"

namespace {

// Finds a session for a user and joins it. The find task writes a session of its own, opens a
// match ticket on it, and adopts the matched session once a snapshot reports one. The shared steps
// then join that session, wait for its initialization run to end, settle the host, post the result
// and wait for the secure connections. A table of state numbers ties those steps to the task that
// uses them. Process, service callbacks, snapshots and background waits all move the task, so
// state and busy are atomic, and the waits lock before they read the session. State -1 is final.
constexpr uint32_t kPollMilliseconds = 33;
// Compared with differences of Timing_Time, which counts microseconds: 40,000,000 is 40 seconds,
// or about 1,200 looks at one every 33 ms.
constexpr int64_t kHostWaitMicroseconds = 40'000'000;

// "session_find_results" with no session: "error" 0 when none was found,
// -1 on failure.
void PostNoResults(int32_t requestId, int32_t error)
{
    // The number of results is 0 in both cases, so only "error" tells an empty search from a
    // failed one.
    const DsMapPair pairs[] = {{"id", kXSMmatchmakingSession, nullptr},
                               {"status", 0.0, "session_find_results"},
                               {"num_results", 0.0, nullptr},
                               {"requestid", static_cast<double>(requestId), nullptr},
                               {"error", static_cast<double>(error), nullptr}};
    CreateAsyncEventWithDSMap(DsMap_CreateFromPairs(5, pairs), kXSMsocialEvent);
}

// Reports exactly one match; the 0 at the end of "sessionId0" and "sessionOwner0" is the index of
// that single result.
void PostMatch(int32_t sessionId, int32_t requestId, uint64_t owner)
{
    const DsMapPair pairs[] = {{"id", kXSMmatchmakingSession, nullptr},
                               {"status", 0.0, "session_find_results"},
                               {"num_results", 1.0, nullptr},
                               {"sessionId0", static_cast<double>(sessionId), nullptr},
                               {"requestid", static_cast<double>(requestId), nullptr},
                               {"error", 0.0, nullptr}};
    const int32_t map = DsMap_CreateFromPairs(6, pairs);
    // The owner's id is 64 bits wide and is added as a pointer. As a double, like the other
    // numbers, it would be exact only up to 2^53. It has to be in the map before the event is
    // created from it.
    DsMap_AddPointer(map, "sessionOwner0", reinterpret_cast<void*>(static_cast<uintptr_t>(owner)));
    CreateAsyncEventWithDSMap(map, kXSMsocialEvent);
}

// The completion of a fetch a background wait blocks on.
struct BlockingFetch {
    // Guards the three fields below. The waiter and the completion share the object through a
    // shared pointer, so neither depends on the other still being there.
    std::mutex mutex;
    std::condition_variable finished;
    // The condition the waiter tests, so a completion that arrives before the wait begins is not
    // missed.
    bool done = false;
    int32_t error = 0;
    OnlineSessionPtr session;
};

// The session with the user as its current member, added at this device's
// address (the service stamps the rest) when it is not one yet.
void JoinLocally(OnlineSession& session, const std::string& xboxUserId)
{
    // Keeps the user from being added twice when the session already has a current member.
    if (session.CurrentUser() != nullptr) return;
    session.members.push_back({xboxUserId, SecureDeviceAddress().Text(), "", ""});
    // The current user is an index into members: with two members already there, the new one makes
    // three and the index becomes 2.
    session.currentUser = static_cast<int32_t>(session.members.size() - 1);
}

// Gives null for a stage outside 0 to 5, so a caller must test the result before printing it.
// Stage 3 gives "Measuring", stage 6 gives null.
const char* StageName(int32_t stage)
{
    static const char* const kStages[] = {"Unknown", "None", "Joining", "Measuring", "Evaluating", "Failed"};
    return stage >= 0 && stage < 6 ? kStages[stage] : nullptr;
}

} // namespace

// ---- what the tasks share of the services ----

XSMservices XSM_TaskServices(const XSMtaskBase& task)
{
    // A task without a user gets this empty set back. Callers test the service pointers and treat
    // a null one as a call that failed to start.
    XSMservices services;
    if (task.user == nullptr) return services;
    // The services are obtained from the context, so a callback that copies the whole struct also
    // holds on to the context behind them.
    services.context = task.user->GetContext();
    services.liveUser = task.user->user;
    if (services.context != nullptr) {
        services.multiplayer = services.context->MultiplayerService();
        services.matchmaking = services.context->MatchmakingService();
    }
    return services;
}

// Turns a plain task pointer into the owning one from the list, so that a callback or background
// wait can keep the task alive. Null means the task is not listed.
std::shared_ptr<XSMtaskBase> XSM_FindTask(const XSMtaskBase* task)
{
    XSM_LockGuard guard;
    for (const std::shared_ptr<XSMtaskBase>& listed : g_XboxLiveSessions.tasks)
        if (listed.get() == task) return listed;
    return nullptr;
}

void XSM_LeaveSession(OnlineSession& session)
{
    // Only a valid index is erased. With three members and currentUser 1, the middle one goes and
    // two remain; the index is then -1, so a second call removes nobody.
    if (session.currentUser >= 0 && static_cast<size_t>(session.currentUser) < session.members.size())
        session.members.erase(session.members.begin() + session.currentUser);
    session.currentUser = -1;
}

// ---- the shared steps ----

void XSMtaskSessionSteps::Line(const char* step, const char* what)
{
    // With step "QOS", what " timed out" and request 7, the find task prints "findsession
    // (XSMTS_FindSession_QOS) timed out: request id 7". The text in what brings its own leading
    // space.
    DebugConsole->Output("%s (%s%s)%s: request id %d\n", m_steps.prefix, m_steps.stem, step, what, requestId);
}

// Posts the failure and ends the task, but leaves the session alone; ending that is up to the
// caller.
void XSMtaskSessionSteps::ReportFailure()
{
    PostNoResults(requestId, -1);
    DebugConsole->Output("%s failed: request id %d\n", m_steps.prefix, requestId);
    state.store(-1, std::memory_order_release);
}

// Ends the task just as a failure does, but with error 0, because an empty search is a valid
// answer.
void XSMtaskSessionSteps::NoSessionsFoundReport()
{
    PostNoResults(requestId, 0);
    DebugConsole->Output("%s no sessions found: request id %d\n", m_steps.prefix, requestId);
    state.store(-1, std::memory_order_release);
}

// The state numbers come from the table at run time, so they are compared one by one. False means
// the state is not a shared step and the task must handle it itself; joinWait and qos also end up
// there unless the table gives them the number of a step. Without matchReport the afterHost test
// is passed over, so that entry may name another step's state.
bool XSMtaskSessionSteps::ProcessShared(int32_t current)
{
    if (current == m_steps.processUpdatedSession) StepJoin();
    else if (current == m_steps.setHost) StepSetHost();
    else if (current == m_steps.afterHost && m_steps.matchReport) StepReportMatchSetup();
    else if (current == m_steps.getInitialMemberDetails) StepGetInitialMemberDetails();
    else if (current == m_steps.completed) StepCompleted();
    else if (current == m_steps.noSessionsFound) StepLeave(true);
    else if (current == m_steps.failureCleanup) StepLeave(false);
    else if (current == m_steps.failureToWrite) StepFailureToWrite();
    else return false;
    return true;
}

void XSMtaskSessionSteps::StepJoin()
{
    Line("ProcessUpdatedSession");
    // The join needs both: the session to write and the user to add to it.
    if (session == nullptr || user == nullptr) {
        Line("ProcessUpdatedSession", " write session failed");
        Complete(m_steps.failureToWrite);
        return;
    }
    const XSMservices services = XSM_TaskServices(*this);
    const std::shared_ptr<XSMtaskBase> self = XSM_FindTask(this);
    auto* task = this;
    // The local member joined, at this device's address.
    OnlineSession joined = *session;
    JoinLocally(joined, user->xboxUserId);
    // Leaves ProcessUpdatedSession before the write goes out. For the find task joinWait is
    // WaitMatchTicketResult, the same state as its ticket wait, and the joining flag tells the two
    // apart.
    state.store(m_steps.joinWait, std::memory_order_release);
    busy.store(true, std::memory_order_release);
    const std::shared_ptr<OnlineUser> liveUser = services.liveUser;
    const int32_t started =
        services.multiplayer == nullptr
            ? kOnlineFailed
            : services.multiplayer->WriteSessionAsync(
                  joined, OnlineSessionWriteMode::CreateOrUpdate,
                  [self, task, liveUser](int32_t error, OnlineSessionPtr written) {
                      // Self holds the task while the write is out, which makes the plain task
                      // pointer usable here.
                      if (self == nullptr || task->state.load(std::memory_order_acquire) == -1) return;
                      if (error != 0 || written == nullptr) {
                          task->Line("ProcessUpdatedSession", " write session failed");
                          task->Complete(task->m_steps.failureToWrite);
                          return;
                      }
                      // Busy stays set: the QOS wait is driven by snapshots,
                      // until its time-out.
                      task->qosDeadline.store(
                          Timing_Time() + static_cast<int64_t>(g_XboxLiveServices.qosTimeoutSeconds * 1e6),
                          std::memory_order_relaxed);
                      // The deadline is stored before this release store. Watch reads the state
                      // with acquire first, so once it sees qos it also sees the deadline, and the
                      // relaxed access to that is enough. A time-out of 30 seconds puts the
                      // deadline 30,000,000 microseconds ahead.
                      task->state.store(task->m_steps.qos, std::memory_order_release);
                      task->Line("ProcessUpdatedSession", " write session succeeded");
                      // Called after the state became qos, so that a snapshot delivered to the
                      // task from here is handled as part of the wait and not merely stored.
                      XSM_OnSessionUpdated(liveUser, written);
                      // A newer snapshot may have reached the task while the
                      // write was out (a change told by the store), or the
                      // written one be older than the record's: either way
                      // the wait looks at the newest it has.
                      XSM_LockGuard guard;
                      // The state is tested again because the update just above may already have
                      // ended the wait, and it must not be completed twice.
                      if (task->state.load(std::memory_order_acquire) == task->m_steps.qos && task->session != nullptr)
                          task->EndQosWhenNoRun(*task->session);
                  });
    if (started != 0) {
        Line("ProcessUpdatedSession", " write session failed");
        Complete(m_steps.failureToWrite);
    }
}

// True means the snapshot was used and stored here. False means the task is not in the QOS wait,
// and the caller has to store the snapshot itself.
bool XSMtaskSessionSteps::OnSessionChangedShared(const OnlineSessionPtr& snapshot)
{
    if (state.load(std::memory_order_acquire) != m_steps.qos) return false;
    Line("QOS");
    // The comparison only serves the log; whether the wait ends is decided below for every
    // snapshot, changed or not.
    if (session != nullptr && (OnlineSession_Compare(*snapshot, *session) & kSessionChangeInitialization) != 0) {
        Line("QOS", " initialisation state change");
        if (snapshot->initializationEpisode != 0) {
            if (const char* stage = StageName(snapshot->initializationStage)) DebugConsole->Output("stage %s\n", stage);
        }
    }
    EndQosWhenNoRun(*snapshot);
    // Stored after the comparison, which needs the previous snapshot.
    session = snapshot;
    return true;
}

void XSMtaskSessionSteps::EndQosWhenNoRun(const OnlineSession& snapshot)
{
    // No initialization run goes on: nobody is waited for, whether the run
    // ended with this snapshot or before the wait began.
    if (snapshot.initializationEpisode != 0) return;
    // Both callers have made sure that the task is in the qos state, so this cannot pull it back
    // from a later step.
    Complete(m_steps.setHost);
    DebugConsole->Output("QOS completed\n");
}

void XSMtaskSessionSteps::Watch()
{
    // The others of a matched session may never join it (a device that
    // ended between the match and its join): the wait gives up, and the
    // find fails as a failed find does.
    if (m_steps.qos < 0 || state.load(std::memory_order_acquire) != m_steps.qos) return;
    if (Timing_Time() < qosDeadline.load(std::memory_order_relaxed)) return;
    Line("QOS", " timed out");
    // The cleanup leaves the session and posts the result with error -1.
    Complete(m_steps.failureCleanup);
}

// Either accepts the host the session already names or puts this device forward. Where neither is
// possible it returns with the state unchanged, and the step is tried again with whatever snapshot
// is there by then.
void XSMtaskSessionSteps::StepSetHost()
{
    Line("SetHost");
    if (session == nullptr) return;
    const std::string token = session->hostDeviceToken;
    // An empty token would match members that have no token yet, so the result counts only
    // together with the test for a token that is not empty.
    bool held = false;
    for (const OnlineSessionMember& member : session->members) held = held || member.deviceToken == token;
    // A migration's snapshot may still carry the token of the host that
    // left: only a member's token is a host.
    if (!token.empty() && (held || !m_steps.hostMustBeMember)) {
        // Printed when the host is not among the members or has no gamertag.
        const char* gamertag = "None";
        for (const OnlineSessionMember& member : session->members) {
            if (member.deviceToken != token) continue;
            if (!member.gamertag.empty()) gamertag = member.gamertag.c_str();
            break;
        }
        DebugConsole->Output("%s (%sSetHost) host found: request id %d, gamertag on host %s\n", m_steps.prefix,
                             m_steps.stem, requestId, gamertag);
        state.store(m_steps.afterHost, std::memory_order_release);
        return;
    }
    // The election: the first member of the local user stands for its
    // device, when the candidates allow it.
    const OnlineSessionMember* local = user != nullptr ? session->FindMember(user->xboxUserId) : nullptr;
    // Without a member entry there is no device token to nominate.
    if (local == nullptr) return;
    const std::string device = local->deviceToken;
    // Lets one user per device stand. With members A on device 1 and B and C on device 2, B's task
    // goes on, while C's finds B before it and returns. The loop relies on FindMember returning a
    // pointer into members.
    for (const OnlineSessionMember* other = session->members.data(); other != local; ++other)
        if (other->deviceToken == device) return;
    // An empty candidate list lets any device stand; otherwise this device has to be on it.
    if (!session->hostCandidates.empty()) {
        bool listed = false;
        for (const std::string& candidate : session->hostCandidates) listed = listed || candidate == device;
        if (!listed) return;
    }
    OnlineSession nominated = *session;
    nominated.hostDeviceToken = device;
    // Kept apart for the callback, which needs it to fetch the session again when the nomination
    // fails.
    const OnlineSessionReference nominatedReference = nominated.reference;
    const XSMservices services = XSM_TaskServices(*this);
    const std::shared_ptr<XSMtaskBase> self = XSM_FindTask(this);
    auto* task = this;
    busy.store(true, std::memory_order_release);
    // Several devices may nominate themselves at the same time. The synchronized write settles it:
    // a device whose write fails fetches the session and looks at the host again.
    const int32_t started =
        services.multiplayer == nullptr
            ? kOnlineFailed
            : services.multiplayer->WriteSessionAsync(
                  nominated, OnlineSessionWriteMode::Synchronized,
                  [self, task, services, nominatedReference](int32_t error, OnlineSessionPtr written) {
                      if (self == nullptr || task->state.load(std::memory_order_acquire) == -1) return;
                      if (error == 0 && written != nullptr) {
                          // The state moves on before the update, and busy is cleared last, so the
                          // next step starts with the written session in place.
                          task->state.store(task->m_steps.afterHost, std::memory_order_release);
                          task->Line("SetHost", " write session succeeded");
                          XSM_OnSessionUpdated(services.liveUser, written);
                          task->busy.store(false, std::memory_order_release);
                          return;
                      }
                      // Another device wrote first: the fresh snapshot says who.
                      task->Line("SetHost", " write session failed");
                      // The service pointer needs no test here, since this callback belongs to a
                      // write that was started through it.
                      const int32_t fetching = services.multiplayer->GetCurrentSessionAsync(
                          nominatedReference, [self, task, services](int32_t fetchError, OnlineSessionPtr fresh) {
                              // Self was tested by the outer callback, and its copy in this one
                              // keeps the task alive during the fetch.
                              if (task->state.load(std::memory_order_acquire) == -1) return;
                              if (fetchError != 0 || fresh == nullptr) {
                                  task->Line("SetHost", " get session failed");
                                  task->Complete(task->m_steps.failureCleanup);
                                  return;
                              }
                              DebugConsole->Output("%s (%sSetHost) get session succeeded: request id %d, session name %s\n",
                                                   task->m_steps.prefix, task->m_steps.stem, task->requestId,
                                                   XSM_GetSessionName(fresh.get()).c_str());
                              // The state is still setHost, so the step runs again and finds the
                              // other device's token in the fresh session.
                              XSM_OnSessionUpdated(services.liveUser, fresh);
                              task->busy.store(false, std::memory_order_release);
                          });
                      // A fetch that does not start is a failed one.
                      if (fetching != 0) {
                          task->Line("SetHost", " get session failed");
                          task->Complete(task->m_steps.failureCleanup);
                      }
                  });
    if (started != 0) {
        Line("SetHost", " write session failed");
        Complete(m_steps.failureToWrite);
    }
}

void XSMtaskSessionSteps::StepReportMatchSetup()
{
    Line("ReportMatchSetup");
    // The match is posted once per find. When the host leaves later, the task comes through this
    // step again with the flag set and skips the event.
    if (!matchReported.load()) {
        const std::shared_ptr<XSMsession> record = XSM_FindSessionRecord(session);
        // Stays 0 when there is no record, no host token or no member on the host's device.
        uint64_t owner = 0;
        if (record != nullptr && record->session != nullptr && !record->session->hostDeviceToken.empty()) {
            // The loop does not stop at the first hit, so with two members on the host's device
            // the later one becomes the owner.
            for (const OnlineSessionMember& member : record->session->members)
                if (member.deviceToken == record->session->hostDeviceToken)
                    owner = XboxLive_IdFromText(member.xboxUserId);
        }
        const int32_t sessionId = record != nullptr ? record->sessionId : -1;
        PostMatch(sessionId, requestId, owner);
        DebugConsole->Output("%s succeeded: request id %d, session id %d, session name %s\n", m_steps.prefix, requestId,
                             sessionId, record != nullptr ? XSM_GetSessionName(record->session.get()).c_str() : "None");
    }
    // Set on every pass, including one on which the event was skipped.
    reportPosted.store(true, std::memory_order_release);
    Complete(m_steps.getInitialMemberDetails);
}

// The host waits for a connection from each other device's members, everybody else only for the
// link to the host. Both waits run in the background and complete the step from there.
void XSMtaskSessionSteps::StepGetInitialMemberDetails()
{
    Line("GetInitialMemberDetails");
    if (session == nullptr) return;
    // A task whose table has asksIsHost off takes the path of a plain member, even on the host's
    // device.
    const bool host = m_steps.asksIsHost && XSM_UserIsHost(user, session);
    const XSMservices services = XSM_TaskServices(*this);
    const std::shared_ptr<XSMtaskBase> self = XSM_FindTask(this);
    if (!host) {
        Line("GetInitialMemberDetails", " IsHost=false ");
        // The host can be gone again by the time this step runs. The task then returns to the
        // election, with the match marked as reported so that it is not posted twice.
        if (session->hostDeviceToken.empty()) {
            Line("GetInitialMemberDetails", " No host found in session ");
            if (m_steps.matchReport) matchReported.store(true);
            Complete(m_steps.setHost);
            return;
        }
        // A copy, because the wait runs on while new snapshots may replace the session and its
        // members.
        std::shared_ptr<OnlineSessionMember> hostMember;
        for (const OnlineSessionMember& member : session->members) {
            if (member.deviceToken != session->hostDeviceToken) continue;
            hostMember = std::make_shared<OnlineSessionMember>(member);
            // Chooses between users who share the host's device: with A and B both on it, the find
            // task's setting takes B, the last, and the other setting takes A.
            if (!m_steps.lastHostMember) break;
        }
        const auto associationTemplate = SecureDeviceAssociationTemplate::GetTemplateByName(associationTemplateName);
        // This device's link to its host, under the template the wait looks
        // it up with; a host missing from the members gets none, and the
        // wait's time-out decides.
        if (hostMember != nullptr)
            XSM_AcquireConnection(SecureDeviceAddress::FromText(hostMember->secureDeviceAddress), associationTemplate);
        busy.store(true, std::memory_order_release);
        // Self is captured only to keep the task alive while the wait uses this. The copy of
        // services does the same for the context.
        XSM_StartWait([this, self, hostMember, associationTemplate, services] {
            WaitForHost(hostMember, associationTemplate, services.context, services.liveUser);
        });
        return;
    }
    Line("GetInitialMemberDetails", " IsHost=true ");
    const OnlineSessionMember* mine = session->FindMember(user->xboxUserId);
    const std::string device = mine != nullptr ? mine->deviceToken : std::string();
    // The connections still being waited for, by user id. If the host is on device 1 with A, and B
    // and C are on devices 2 and 3, it holds B and C. Members on the host's own device need no
    // connection.
    auto pending = std::make_shared<std::map<std::string, std::shared_ptr<SecureConnection>>>();
    for (const OnlineSessionMember& member : session->members) {
        if (member.deviceToken == device) continue;
        std::shared_ptr<SecureConnection> connection =
            XSM_AcquireConnection(SecureDeviceAddress::FromText(member.secureDeviceAddress),
                                  SecureDeviceAssociationTemplate::GetTemplateByName(associationTemplateName));
        if (connection != nullptr) (*pending)[member.xboxUserId] = std::move(connection);
    }
    busy.store(true, std::memory_order_release);
    // Ends when the map is empty, when the task has ended or when the waits are stopped. There is
    // no time limit here, unlike in the wait for the host.
    XSM_StartWait([this, self, pending] {
        for (;;) {
            if (state.load(std::memory_order_acquire) == -1 || XSM_WaitsStopped()) return;
            // Read before this round's reports, so after the map runs empty one more round passes
            // before the step completes. A host with nobody to wait for completes after a single
            // pause.
            const bool last = pending->empty();
            for (const auto& [key, connection] : *pending) {
                if (connection->state.load() != kConnectionConnected) continue;
                // Looked up again under the lock, because the session may have been replaced since
                // the wait began. A member who has left in the meantime is not found and not
                // reported.
                std::shared_ptr<OnlineSessionMember> member;
                {
                    XSM_LockGuard guard;
                    for (const OnlineSessionMember& candidate : session->members) {
                        if (candidate.xboxUserId != key) continue;
                        member = std::make_shared<OnlineSessionMember>(candidate);
                        break;
                    }
                }
                // Works on the copy, after the lock has been released.
                if (member != nullptr) ReportMemberJoined(member.get(), connection->association);
            }
            // Entries in the states from kConnectionConnected to 4 leave the map, so a connected
            // member does not come up again in the next round. The others stay and are polled
            // further.
            std::erase_if(*pending, [](const auto& entry) {
                const int32_t connectionState = entry.second->state.load();
                return connectionState >= kConnectionConnected && connectionState <= 4;
            });
            PerformanceClock_Get().WaitTimeout(kPollMilliseconds);
            if (last) {
                // A task that ended during the pause must not be given a new state.
                if (state.load(std::memory_order_acquire) != -1) Complete(m_steps.completed);
                return;
            }
        }
    });
}

// Runs inside the background wait. The first connection found decides the step; if none turns up
// in time, a fresh copy of the session tells whether the host is still there (failure) or has left
// (new election).
void XSMtaskSessionSteps::WaitForHost(std::shared_ptr<OnlineSessionMember> host,
                                      std::shared_ptr<SecureDeviceAssociationTemplate> associationTemplate,
                                      std::shared_ptr<OnlineContext> context, std::shared_ptr<OnlineUser> liveUser)
{
    const int64_t start = Timing_Time();
    for (;;) {
        if (state.load(std::memory_order_acquire) == -1 || XSM_WaitsStopped()) return;
        const std::shared_ptr<SecureConnection> connection = XSM_FindConnection(std::string(), associationTemplate);
        if (connection != nullptr) {
            if (connection->state.load() == kConnectionConnected) {
                Line("GetInitialMemberDetails", " received host connection ");
                ReportMemberJoined(host.get(), connection->association);
                Complete(m_steps.completed);
            } else {
                // Any state other than connected counts as a failed link, and the task does not
                // wait for it to change.
                Line("GetInitialMemberDetails", " host connection failed ");
                Complete(m_steps.failureCleanup);
            }
            return;
        }
        // Taken before the pause and tested after it, so the loop gives up one pause after the
        // first look at or past 40 seconds.
        const int64_t now = Timing_Time();
        PerformanceClock_Get().WaitTimeout(kPollMilliseconds);
        if (now - start >= kHostWaitMicroseconds) break;
    }
    Line("GetInitialMemberDetails", " Wait for host connection timed out ");
    OnlineSessionReference reference;
    {
        XSM_LockGuard guard;
        // Copied under the lock, since a snapshot can replace the session while this thread runs.
        reference = session->reference;
    }
    // Shared with the callback, so it stays valid for whichever side finishes last.
    auto fetch = std::make_shared<BlockingFetch>();
    OnlineMultiplayer* multiplayer = context != nullptr ? context->MultiplayerService() : nullptr;
    const int32_t started =
        multiplayer == nullptr ? kOnlineFailed
                               : multiplayer->GetCurrentSessionAsync(reference, [fetch](int32_t error, OnlineSessionPtr s) {
                                     std::lock_guard<std::mutex> guard(fetch->mutex);
                                     fetch->error = error;
                                     fetch->session = std::move(s);
                                     fetch->done = true;
                                     fetch->finished.notify_all();
                                 });
    bool fetched = false;
    if (started == 0) {
        std::unique_lock<std::mutex> guard(fetch->mutex);
        // This wait has no time limit and relies on a started fetch to call back, with an error if
        // need be.
        fetch->finished.wait(guard, [&fetch] { return fetch->done; });
        fetched = fetch->error == 0 && fetch->session != nullptr;
    }
    // The task may have ended while this thread was blocked, and it must not be completed after
    // that.
    if (state.load(std::memory_order_acquire) == -1) return;
    if (!fetched) {
        Line("GetInitialMemberDetails", " get session failed");
        Complete(m_steps.failureCleanup);
        return;
    }
    DebugConsole->Output("%s (%sGetInitialMemberDetails) get session succeeded: request id %d, session name %s\n",
                         m_steps.prefix, m_steps.stem, requestId, XSM_GetSessionName(fetch->session.get()).c_str());
    // Passes the fetched session on first, because the search for the host below reads the task's
    // own session.
    XSM_OnSessionUpdated(liveUser, fetch->session);
    if (state.load(std::memory_order_acquire) == -1) return;
    // Compared by device and not by user. If the host's device is still listed, the link itself
    // failed and the task gives up. A host that was unknown from the start counts as absent and
    // leads to a new election.
    bool present = false;
    if (host != nullptr) {
        XSM_LockGuard guard;
        for (const OnlineSessionMember& member : session->members)
            present = present || member.deviceToken == host->deviceToken;
    }
    if (present) {
        Complete(m_steps.failureCleanup);
        return;
    }
    Line("GetInitialMemberDetails", " host has left session ");
    // Set before the state changes, so that the next pass through ReportMatchSetup finds the flag
    // and does not post the match again.
    if (m_steps.matchReport) matchReported.store(true);
    Complete(m_steps.setHost);
}

void XSMtaskSessionSteps::StepCompleted()
{
    Line("Completed");
    // Only the host goes on advertising, so that one ticket is opened for the session and not one
    // per member. A table with advertiseNeedsHopper also requires a hopper name.
    if (m_steps.advertises && XSM_UserIsHost(user, session) && (!m_steps.advertiseNeedsHopper || !hopperName.empty())) {
        auto advertise = std::make_shared<XSMtaskAdvertiseSession>();
        advertise->session = session;
        advertise->user = user;
        advertise->hopperName = hopperName;
        advertise->requestId = requestId;
        advertise->ticketAttributes = ticketAttributes;
        // Has to be set before the task is added, as it may be processed from then on.
        advertise->state.store(XSMtaskAdvertiseSession::CreateMatchTicket);
        XSM_AddTask(advertise);
    }
    // The find ends here while the session goes on, so nothing is left or ended.
    state.store(-1, std::memory_order_release);
}

// Serves both endings: an empty search and a failure leave the session in the same way and differ
// only in the event they post and the step name they log.
void XSMtaskSessionSteps::StepLeave(bool noSessions)
{
    const char* step = noSessions ? "NoSessionsFound" : "FailureCleanup";
    Line(step);
    // With nothing to leave, the report alone finishes the task.
    if (session == nullptr) {
        noSessions ? NoSessionsFoundReport() : ReportFailure();
        return;
    }
    OnlineSession left = *session;
    XSM_LeaveSession(left);
    const XSMservices services = XSM_TaskServices(*this);
    const std::shared_ptr<XSMtaskBase> self = XSM_FindTask(this);
    auto* task = this;
    // Held separately because the task's session may be replaced while the write is out, and it is
    // this one that has to be ended.
    const OnlineSessionPtr ended = session;
    busy.store(true, std::memory_order_release);
    const int32_t started =
        services.multiplayer == nullptr
            ? kOnlineFailed
            : services.multiplayer->WriteSessionAsync(
                  left, OnlineSessionWriteMode::CreateOrUpdate, [self, task, noSessions, step, ended](int32_t, OnlineSessionPtr) {
                      if (self == nullptr || task->state.load(std::memory_order_acquire) == -1) return;
                      // The report does not depend on the write's result. It also sets the state
                      // to -1, so busy is cleared only after the session has been ended.
                      noSessions ? task->NoSessionsFoundReport() : task->ReportFailure();
                      XSM_EndSession(ended);
                      task->Line(step, " write succeeded");
                      task->busy.store(false, std::memory_order_release);
                  });
    // The callback is not expected after a failed start, so the same report and ending are done
    // here.
    if (started != 0) {
        noSessions ? NoSessionsFoundReport() : ReportFailure();
        XSM_EndSession(ended);
        Line(step, " write failed");
        busy.store(false, std::memory_order_release);
    }
}

// Used where a write failed or could not start, so no leaving write is attempted; the session is
// only reported destroyed and ended locally.
void XSMtaskSessionSteps::StepFailureToWrite()
{
    Line("FailureToWrite");
    ReportDestroyed();
    XSM_EndSession(session);
}

// ---- the find task ----

const XSMsharedSteps XSMtaskFindSession::kSteps = {
    "findsession", "XSMTS_FindSession_", ProcessUpdatedSession, WaitMatchTicketResult, QOS, SetHost, ReportMatchSetup,
    GetInitialMemberDetails, Completed, NoSessionsFound, FailureCleanup, FailureToWrite,
    /*matchReport*/ true, /*asksIsHost*/ true, /*lastHostMember*/ true, /*advertiseNeedsHopper*/ false,
    /*advertises*/ true, /*hostMustBeMember*/ false};

// The task's own states are InitialSession, CreateMatchTicket and FoundSession; the shared steps
// are tried first. During the ticket wait nothing here matches, and OnSessionChanged does the
// work.
void XSMtaskFindSession::Process()
{
    const int32_t current = state.load(std::memory_order_acquire);
    // Refreshed on each call and kept, because OnSessionChanged uses it when the ticket's outcome
    // arrives.
    m_services = XSM_TaskServices(*this);
    if (ProcessShared(current)) return;
    const XSMservices services = m_services;
    const std::shared_ptr<XSMtaskBase> self = XSM_FindTask(this);
    auto* task = this;
    if (current == InitialSession) {
        Line("InitialSession");
        busy.store(true, std::memory_order_release);
        const std::shared_ptr<OnlineUser> liveUser = services.liveUser;
        // A missing session takes the same path as a missing service: the write counts as not
        // started.
        const int32_t started =
            services.multiplayer == nullptr || session == nullptr
                ? kOnlineFailed
                : services.multiplayer->WriteSessionAsync(
                      *session, OnlineSessionWriteMode::CreateOrUpdate,
                      [self, task, liveUser](int32_t error, OnlineSessionPtr written) {
                          if (self == nullptr || task->state.load(std::memory_order_acquire) == -1) return;
                          // The written session is needed below, so a null one is a failure even
                          // when the error is 0.
                          if (error != 0 || written == nullptr) {
                              task->Line("InitialSession", " write failed");
                              task->Complete(FailureToWrite);
                              return;
                          }
                          task->Line("InitialSession", " write succeeded");
                          // The state is set first and busy cleared last, so the ticket step does
                          // not start before the written session has been passed on.
                          task->state.store(CreateMatchTicket, std::memory_order_release);
                          XSM_OnSessionUpdated(liveUser, written);
                          task->busy.store(false, std::memory_order_release);
                      });
        if (started != 0) {
            Line("InitialSession", " write failed");
            Complete(FailureCleanup);
        }
        return;
    }
    if (current == CreateMatchTicket) {
        Line("CreateMatchTicket");
        busy.store(true, std::memory_order_release);
        // Widened before the multiplication, so that the product is formed in 64 bits.
        const int64_t timeout = static_cast<int64_t>(g_XboxLiveFindTimeout.seconds) * kTicksPerSecond;
        const int32_t started =
            services.matchmaking == nullptr || session == nullptr
                ? kOnlineFailed
                : services.matchmaking->CreateMatchTicketAsync(
                      session->reference, XboxLive_ServiceConfigurationId, hopperName, timeout, 2, ticketAttributes,
                      [self, task](int32_t error, std::shared_ptr<const OnlineMatchTicketResponse> response) {
                          if (self == nullptr || task->state.load(std::memory_order_acquire) == -1) return;
                          if (error != 0 || response == nullptr) {
                              task->Line("CreateMatchTicket", " create match ticket failed");
                              task->Complete(FailureCleanup);
                              return;
                          }
                          // The id is in place before the state says that a ticket is out;
                          // OnSessionChanged needs it to delete the ticket.
                          task->matchTicketId = response->matchTicketId;
                          task->Line("CreateMatchTicket", " create match ticket succeeded");
                          // Waits for snapshots: busy stays set.
                          task->state.store(WaitMatchTicketResult, std::memory_order_release);
                      });
        if (started != 0) {
            Line("CreateMatchTicket", " create match ticket failed");
            Complete(FailureCleanup);
        }
        return;
    }
    // Switches the task from the session that carried its ticket to the matched one. The new
    // session gets its record before the old one is ended.
    if (current == FoundSession) {
        Line("FoundSession");
        if (matchedSession == nullptr || user == nullptr) {
            Line("FoundSession", " matched session invalid");
            state.store(FailureCleanup, std::memory_order_release);
            return;
        }
        // Kept because the task's session is replaced below and the old one must still be left and
        // ended.
        const OnlineSessionPtr ticketSession = session;
        // The matched session as this user will join it: its record then
        // belongs to the user, so the session's changes reach this task.
        auto adopted = std::make_shared<OnlineSession>(*matchedSession);
        JoinLocally(*adopted, user->xboxUserId);
        session = adopted;
        XSM_AddSession(session, SecureDeviceAssociationTemplate::GetTemplateByName(associationTemplateName), hopperName,
                       ticketAttributes);
        Line("FoundSession", " matched session valid");
        // The ticket session has done its work: the user leaves it (not
        // awaited), so that it ends at the service too.
        if (services.multiplayer != nullptr && ticketSession != nullptr) {
            OnlineSession left = *ticketSession;
            XSM_LeaveSession(left);
            // The callback is empty and the start result unused, since the join does not depend on
            // how this write ends.
            services.multiplayer->WriteSessionAsync(left, OnlineSessionWriteMode::CreateOrUpdate,
                                                    [](int32_t, OnlineSessionPtr) {});
        }
        XSM_EndSession(ticketSession);
        // Set before the state, so the flag is already up when the join's write puts the task back
        // into WaitMatchTicketResult.
        joining.store(true, std::memory_order_release);
        state.store(ProcessUpdatedSession, std::memory_order_release);
    }
}

// Outside the ticket wait a snapshot is just stored. During it, a change of the matchmaking status
// decides: found fetches the matched session, expired ends the search, searching waits on, and
// anything else opens a new ticket.
void XSMtaskFindSession::OnSessionChanged(const OnlineSessionPtr& snapshot)
{
    if (OnSessionChangedShared(snapshot)) return;
    // The wait for the ticket's outcome; the join's write, out in the same
    // state once a session was matched, waits for no matchmaking status (the
    // matched session's own, another match of its host, would otherwise be
    // taken for this finder's).
    if (state.load(std::memory_order_acquire) != WaitMatchTicketResult || session == nullptr ||
        joining.load(std::memory_order_acquire)) {
        session = snapshot;
        return;
    }
    Line("WaitMatchTicketResult");
    if ((OnlineSession_Compare(*snapshot, *session) & kSessionChangeMatchmakingStatus) != 0) {
        Line("WaitMatchTicketResult", " matchmaking status change");
        const XSMservices services = m_services;
        const int32_t status = snapshot->matchmakingStatus;
        auto deleteTicket = [&] {
            if (services.matchmaking != nullptr)
                services.matchmaking->DeleteMatchTicketAsync(XboxLive_ServiceConfigurationId, hopperName, matchTicketId);
        };
        // The finder does not try again after an expired ticket. It leaves its session and reports
        // no results, with error 0.
        if (status == kMatchmakingExpired || status == kMatchmakingExpiredToo) {
            DebugConsole->Output("expired\n");
            deleteTicket();
            Complete(NoSessionsFound);
        } else if (status == kMatchmakingFound) {
            DebugConsole->Output("found\n");
            deleteTicket();
            const std::shared_ptr<XSMtaskBase> self = XSM_FindTask(this);
            auto* task = this;
            // Set here as well, so that Process stays out until the fetch has brought the matched
            // session.
            busy.store(true, std::memory_order_release);
            const int32_t started =
                services.multiplayer == nullptr
                    ? kOnlineFailed
                    : services.multiplayer->GetCurrentSessionAsync(
                          snapshot->matchmakingTarget, [self, task](int32_t error, OnlineSessionPtr found) {
                              if (self == nullptr || task->state.load(std::memory_order_acquire) == -1) return;
                              if (error != 0 || found == nullptr) {
                                  task->Line("WaitMatchTicketResult", " get session failed");
                                  task->Complete(FailureCleanup);
                                  return;
                              }
                              // Stored before the state becomes FoundSession, which reads it at
                              // once and fails if it is null.
                              task->matchedSession = found;
                              DebugConsole->Output(
                                  "findsession (XSMTS_FindSession_WaitMatchTicketResult) found new session: request id "
                                  "%d, session name %s\n",
                                  task->requestId, XSM_GetSessionName(found.get()).c_str());
                              task->Complete(FoundSession);
                          });
            // A fetch that does not start is a failed one.
            if (started != 0) {
                Line("WaitMatchTicketResult", " get session failed");
                Complete(FailureCleanup);
            }
        } else if (status == kMatchmakingSearching) {
            DebugConsole->Output("searching\n");
        } else {
            if (status == kMatchmakingNone) DebugConsole->Output("none\n");
            else if (status == kMatchmakingUnknown) DebugConsole->Output("unknown\n");
            deleteTicket();
            // The search starts over with a new ticket on the same session.
            Complete(CreateMatchTicket);
        }
    }
    // Done last, so the comparison above still had the previous snapshot to work with. A snapshot
    // without a status change is kept too.
    session = snapshot;
}
