// The create-session and advertise-session tasks.

#include <algorithm>

#include "runner/builtins/online/session_manager.h"
#include "runner/builtins/online/session_match_tasks.h"
#include "runner/builtins/online/session_task_services.h"
#include "runner/builtins/online/user_manager.h"
#include "runner/builtins/online/xbox_live_family.h"
#include "platform/online/online_service.h"
#include "runner/data/async_requests.h"
#include "runner/data/ds_map.h"
#include "runner/foundation/console.h"

// Hosts a session in two stages. The create task writes the session, names the local member's
// device as host, posts "session_created" and hands over to the advertise task, which opens match
// tickets while there is room for more members. A Process call handles the one state it read and
// starts at most one service call; the callback stores the next state. Busy is set before each
// such call. While a ticket is out, progress comes from the snapshots given to OnSessionChanged.
// State -1 means ended, and the callbacks test for it before they touch the task.
XboxLiveFindTimeoutState g_XboxLiveFindTimeout;

namespace {

// Each row carries either a number with a null text or a text with an ignored 0.0, so the text
// pointer decides how a row is meant.
void PostSessionCreated(int32_t sessionId, int32_t requestId, const std::string& correlationId)
{
    const DsMapPair pairs[] = {{"id", kXSMmatchmakingSession, nullptr},
                               {"status", 0.0, "session_created"},
                               {"sessionid", static_cast<double>(sessionId), nullptr},
                               {"requestid", static_cast<double>(requestId), nullptr},
                               {"correlationid", 0.0, correlationId.c_str()},
                               {"error", 0.0, nullptr}};
    // The count has to be kept in step with the rows above: six rows, so 6.
    CreateAsyncEventWithDSMap(DsMap_CreateFromPairs(6, pairs), kXSMsocialEvent);
}

// The clean-up both tasks share: leave the session, write it, then report it
// destroyed and end it whatever the write's outcome (a write that does not
// start is a failure).
void LeaveAndEnd(XSMtaskBase& task)
{
    const XSMservices services = XSM_TaskServices(task);
    // The leave is made on a copy, because the snapshot is shared through its pointer. The session
    // must not be null here; both Process methods return early when it is.
    OnlineSession left = *task.session;
    XSM_LeaveSession(left);
    // The callback can run long after this call, so it holds the task by its shared pointer from
    // the task list. A task that is no longer listed gives null, and the callback then does
    // nothing.
    const std::shared_ptr<XSMtaskBase> self = XSM_FindTask(&task);
    task.busy.store(true, std::memory_order_release);
    // A missing service yields kOnlineFailed and so takes the same path as a write that did not
    // start.
    const int32_t started =
        services.multiplayer == nullptr
            ? kOnlineFailed
            : services.multiplayer->WriteSessionAsync(
                  left, OnlineSessionWriteMode::CreateOrUpdate, [self, services](int32_t, OnlineSessionPtr) {
                      // A task that ended while the write was out has state -1 and must not report
                      // a second time.
                      if (self == nullptr || self->state.load(std::memory_order_acquire) == -1) return;
                      self->ReportDestroyed();
                      XSM_EndSession(self->session);
                      self->busy.store(false, std::memory_order_release);
                  });
    if (started != 0) {
        // No callback is expected after a failed start, so busy is cleared and the session ended
        // here instead.
        task.busy.store(false, std::memory_order_release);
        task.ReportFailure();
        XSM_EndSession(task.session);
    }
}

} // namespace

// The states run InitialSession, SetHost, Completed and then -1. A write that the service rejects
// in InitialSession goes to FailureToWrite, and one that never starts goes to FailureCleanup.
// State is read once, so a callback that changes it meanwhile takes effect at the next call.
void XSMtaskCreateSession::Process()
{
    const int32_t current = state.load(std::memory_order_acquire);
    // Without a session no state can do its work; the task keeps its state and waits.
    if (session == nullptr) return;
    const XSMservices services = XSM_TaskServices(*this);
    const std::shared_ptr<XSMtaskBase> self = XSM_FindTask(this);
    if (current == InitialSession) {
        DebugConsole->Output("createsession (XSMTS_CreateSession_InitialSession): request id %d\n", requestId);
        busy.store(true, std::memory_order_release);
        const int32_t started =
            services.multiplayer == nullptr
                ? kOnlineFailed
                : services.multiplayer->WriteSessionAsync(
                      *session, OnlineSessionWriteMode::CreateOrUpdate, [self](int32_t error, OnlineSessionPtr written) {
                          if (self == nullptr || self->state.load(std::memory_order_acquire) == -1) return;
                          const int32_t id = self->requestId;
                          // A success without a snapshot counts as a failure too, since the lines
                          // below pass the written session on.
                          if (error != 0 || written == nullptr) {
                              DebugConsole->Output(
                                  "createsession (XSMTS_CreateSession_InitialSession) write failed: request id %d\n", id);
                              self->Complete(FailureToWrite);
                              return;
                          }
                          DebugConsole->Output(
                              "createsession (XSMTS_CreateSession_InitialSession) write succeeded: request id %d\n", id);
                          // The order matters: the next state first, then the new snapshot, and
                          // busy last, so that Process does not run again before both are in
                          // place.
                          self->state.store(SetHost, std::memory_order_release);
                          XSM_OnSessionUpdated(nullptr, written);
                          self->busy.store(false, std::memory_order_release);
                      });
        if (started != 0) {
            DebugConsole->Output("createsession (XSMTS_CreateSession_InitialSession) write failed: request id %d\n",
                                 requestId);
            Complete(FailureCleanup);
        }
        return;
    }
    if (current == SetHost) {
        // The host is named in a second write because its device token is read from the user's
        // member entry in a snapshot. With no user there is no entry either, and the step waits.
        const OnlineSessionMember* mine = user != nullptr ? session->FindMember(user->xboxUserId) : nullptr;
        // Not yet a member in this snapshot: tried again next tick.
        if (mine == nullptr) return;
        OnlineSession hosted = *session;
        hosted.hostDeviceToken = mine->deviceToken;
        busy.store(true, std::memory_order_release);
        // Held by the callback as a shared pointer, so the user object lasts until the written
        // session is passed on.
        const std::shared_ptr<OnlineUser> liveUser = services.liveUser;
        // UpdateExisting fits here because InitialSession has already written the session.
        const int32_t started =
            services.multiplayer == nullptr
                ? kOnlineFailed
                : services.multiplayer->WriteSessionAsync(
                      hosted, OnlineSessionWriteMode::UpdateExisting,
                      [self, liveUser](int32_t error, OnlineSessionPtr written) {
                          if (self == nullptr || self->state.load(std::memory_order_acquire) == -1) return;
                          const int32_t id = self->requestId;
                          if (error != 0 || written == nullptr) {
                              // Retried next tick with the newest snapshot.
                              DebugConsole->Output(
                                  "createsession (XSMTS_CreateSession_SetHost) write session failed: request id %d\n", id);
                              // State is still SetHost, so clearing busy is all the retry needs.
                              // This branch keeps no count of its attempts.
                              self->busy.store(false, std::memory_order_release);
                              return;
                          }
                          self->state.store(Completed, std::memory_order_release);
                          DebugConsole->Output(
                              "createsession (XSMTS_CreateSession_SetHost) write session succeeded: request id %d\n", id);
                          XSM_OnSessionUpdated(liveUser, written);
                          self->busy.store(false, std::memory_order_release);
                      });
        if (started != 0) {
            DebugConsole->Output(
                "createsession (XSMTS_CreateSession_SetHost) write session failed with nullptr: request id %d\n",
                requestId);
            Complete(FailureToWrite);
        }
        return;
    }
    if (current == Completed) {
        // The event takes its session id and correlation id from the record, not from the task's
        // snapshot.
        const std::shared_ptr<XSMsession> record = XSM_FindSessionRecord(session);
        // Without a record the report says -1, as the match report does.
        const int32_t sessionId = record != nullptr ? record->sessionId : -1;
        const std::string correlationId =
            record != nullptr && record->session != nullptr ? record->session->correlationId : std::string();
        PostSessionCreated(sessionId, requestId, correlationId);
        // The advertise task inherits the request id, so its log lines carry the same number as
        // the request that created the session.
        auto advertise = std::make_shared<XSMtaskAdvertiseSession>();
        advertise->session = session;
        advertise->user = user;
        // Set before XSM_AddTask, because a listed task may be processed and must already have its
        // starting state.
        advertise->state.store(XSMtaskAdvertiseSession::CreateMatchTicket);
        advertise->hopperName = hopperName;
        advertise->requestId = requestId;
        advertise->ticketAttributes = ticketAttributes;
        XSM_AddTask(advertise);
        // The task ends but the session does not: XSM_EndSession is not called, as the advertise
        // task now works with it.
        Complete(-1);
        return;
    }
    if (current == FailureCleanup) {
        LeaveAndEnd(*this);
        return;
    }
    // Nothing is written to the service in this state; the session is reported destroyed and ended
    // locally.
    if (current == FailureToWrite) {
        ReportDestroyed();
        XSM_EndSession(session);
    }
}

// Every snapshot replaces the last one, which is what lets SetHost find its member entry on a
// later tick.
void XSMtaskCreateSession::OnSessionChanged(const OnlineSessionPtr& snapshot) { session = snapshot; }

// WaitMatchTicketResult has no branch here, since OnSessionChanged moves the task out of it.
void XSMtaskAdvertiseSession::Process()
{
    const int32_t current = state.load(std::memory_order_acquire);
    if (session == nullptr) return;
    // Kept in the task because OnSessionChanged needs the services when a snapshot arrives.
    m_services = XSM_TaskServices(*this);
    if (current == CreateMatchTicket) {
        const XSMservices& services = m_services;
        const std::shared_ptr<XSMtaskBase> self = XSM_FindTask(this);
        // The same object as self, but with its own type, so the callback can reach matchTicketId.
        // Self is what keeps it alive.
        auto* task = this;
        busy.store(true, std::memory_order_release);
        const int32_t started =
            services.matchmaking == nullptr
                ? kOnlineFailed
                : services.matchmaking->CreateMatchTicketAsync(
                      session->reference, XboxLive_ServiceConfigurationId, hopperName, kAdvertiseTicketTimeout, 1,
                      ticketAttributes,
                      [self, task](int32_t error, std::shared_ptr<const OnlineMatchTicketResponse> response) {
                          if (self == nullptr || self->state.load(std::memory_order_acquire) == -1) return;
                          if (error != 0 || response == nullptr) {
                              DebugConsole->Output("advertisesession (XSMTS_AdvertiseSession_CreateMatchTicket) create "
                                                   "match ticket failed: request id %d\n",
                                                   task->requestId);
                              task->Complete(FailureCleanup);
                              return;
                          }
                          // Stored before the state changes, so whoever sees WaitMatchTicketResult
                          // also sees the id it needs to delete the ticket.
                          task->matchTicketId = response->matchTicketId;
                          DebugConsole->Output("advertisesession (XSMTS_AdvertiseSession_CreateMatchTicket) create "
                                               "match ticket succeeded: request id %d\n",
                                               task->requestId);
                          // Waits for snapshots: busy stays set.
                          task->state.store(WaitMatchTicketResult, std::memory_order_release);
                      });
        if (started != 0) {
            DebugConsole->Output(
                "advertisesession (XSMTS_AdvertiseSession_CreateMatchTicket) create match ticket failed: request id %d\n",
                requestId);
            Complete(FailureCleanup);
        }
        return;
    }
    // A full session waits for somebody to leave. With maxMembers 4, four members keep it here,
    // and a snapshot with three leads to a new ticket.
    if (current == SessionFull) {
        if (static_cast<int64_t>(session->members.size()) < session->maxMembers)
            state.store(CreateMatchTicket, std::memory_order_release);
        return;
    }
    if (current == FailureCleanup) LeaveAndEnd(*this);
}

// Snapshots are interpreted only while a ticket is out; in the other states the newest one is
// simply kept.
void XSMtaskAdvertiseSession::OnSessionChanged(const OnlineSessionPtr& snapshot)
{
    if (state.load(std::memory_order_acquire) != WaitMatchTicketResult || session == nullptr) {
        session = snapshot;
        return;
    }
    DebugConsole->Output("advertisesession (XSMTS_AdvertiseSession_WaitMatchTicketResult): request id %d\n", requestId);
    // Without a status change the snapshot is not kept.
    if ((OnlineSession_Compare(*snapshot, *session) & kSessionChangeMatchmakingStatus) == 0) return;
    DebugConsole->Output(
        "advertisesession (XSMTS_AdvertiseSession_WaitMatchTicketResult) matchmaking status change: request id %d\n",
        requestId);
    const XSMservices services = m_services;
    const int32_t status = snapshot->matchmakingStatus;
    // The ticket is still open, so it is neither deleted nor replaced.
    if (status == kMatchmakingSearching) {
        session = snapshot;
        return;
    }
    // Every status that gets this far ends the ticket, so it is deleted before a new one can be
    // opened.
    if (services.matchmaking != nullptr)
        services.matchmaking->DeleteMatchTicketAsync(XboxLive_ServiceConfigurationId, hopperName, matchTicketId);
    if (status == kMatchmakingFound) {
        const std::shared_ptr<XSMtaskBase> self = XSM_FindTask(this);
        busy.store(true, std::memory_order_release);
        const int32_t started =
            services.multiplayer == nullptr
                ? kOnlineFailed
                : services.multiplayer->GetCurrentSessionAsync(
                      snapshot->matchmakingTarget, [self](int32_t error, OnlineSessionPtr found) {
                          if (self == nullptr || self->state.load(std::memory_order_acquire) == -1) return;
                          if (error != 0 || found == nullptr) {
                              self->Complete(FailureCleanup);
                              return;
                          }
                          // With maxMembers 4, four members give SessionFull and three give
                          // CreateMatchTicket. A maxMembers of 0 means no limit in this test, so
                          // the session is advertised again.
                          const bool full = found->maxMembers > 0 &&
                                            static_cast<int64_t>(found->members.size()) >= found->maxMembers;
                          self->state.store(full ? SessionFull : CreateMatchTicket, std::memory_order_release);
                          XSM_OnSessionUpdated(nullptr, found);
                          self->busy.store(false, std::memory_order_release);
                      });
        // A fetch that does not start is a failed one.
        if (started != 0) Complete(FailureCleanup);
    } else {
        if (status == kMatchmakingExpired || status == kMatchmakingExpiredToo) DebugConsole->Output("expired\n");
        // An expired ticket is followed by a fresh one, so the session stays on offer.
        Complete(CreateMatchTicket);
    }
    // Replaced only now, because the comparison above needs the previous snapshot.
    session = snapshot;
}
