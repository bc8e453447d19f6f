/*
 * Posts the outcomes that session tasks share (a member's join, failure, destruction) as events to
 * the game, and ends the task after the last two. Both ReportMemberJoined forms only fill an
 * XSMjoin and pass it to ReportJoined, where a claim on the session record decides whether it goes
 * out. Other threads may replace the session meanwhile, so the reports get it through
 * CurrentSession, which copies the shared pointer under the session-manager lock. State -1 is
 * stored after the event is posted, so a task seen as ended has already reported.
 */
#include "runner/builtins/online/session_tasks.h"

#include <cinttypes>

#include "runner/builtins/online/secure_connections.h"
#include "runner/builtins/online/session_manager.h"
#include "runner/builtins/online/user_manager.h"
#include "runner/foundation/console.h"

const char* XSM_TaskKindName(int32_t kind)
{
    // Indexed by the XSMtaskKind values, so the order must follow the enum: 5 gives "MigrateHost",
    // while -1 and 6 give "None".
    static const char* const kNames[] = {"None",       "CreateSession",    "FindSession",
                                         "JoinSession", "AdvertiseSession", "MigrateHost"};
    return kind >= 0 && kind < 6 ? kNames[kind] : kNames[0];
}

OnlineSessionPtr XSMtaskBase::CurrentSession() const
{
    // The waits report from threads of their own, while snapshots replace
    // the task's session under the lock.
    XSM_LockGuard guard;
    return session;
}

int32_t XSMtaskBase::SessionId() const
{
    const std::shared_ptr<XSMsession> record = XSM_FindSessionRecord(CurrentSession());
    return record != nullptr ? record->sessionId : -1;
}

void XSMtaskBase::ReportJoined(const OnlineSessionMember* member, const XSMjoin& join)
{
    const OnlineSessionPtr snapshot = CurrentSession();
    const std::shared_ptr<XSMsession> record = XSM_FindSessionRecord(snapshot);
    // The claim comes before the post, so a refused member leaves neither an event nor a log line.
    if (!XSM_ClaimJoinReport(record, member)) return;
    XSM_PostJoin(record != nullptr ? record->sessionId : -1, &requestId, join);
    DebugConsole->Output("%s member joined: session id %s, request id %d, user id %" PRIu64 ", IP %s, port %d\n",
                         XSM_TaskKindName(kind), XSM_GetSessionName(snapshot.get()).c_str(), requestId, join.userId,
                         join.address.c_str(), join.port);
}

void XSMtaskBase::ReportFailure()
{
    XSMevent event;
    event.status = "session_left";
    event.sessionId = SessionId();
    event.hasRequestId = true;
    event.requestId = requestId;
    event.error = -1;
    XSM_PostEvent(event);
    DebugConsole->Output("%s failed: request id %d\n", XSM_TaskKindName(kind), requestId);
    state.store(-1, std::memory_order_release);
}

void XSMtaskBase::ReportDestroyed()
{
    const int32_t sessionId = SessionId();
    XSMevent event;
    event.status = "session_destroyed";
    event.sessionId = sessionId;
    event.hasRequestId = true;
    event.requestId = requestId;
    XSM_PostEvent(event);
    DebugConsole->Output("%s session destroyed: request id %d, session id %d\n", XSM_TaskKindName(kind), requestId,
                         sessionId);
    state.store(-1, std::memory_order_release);
}

void XSMtaskBase::ReportMemberJoined(const OnlineSessionMember* member, const std::string& address)
{
    XSMjoin join;
    join.address = address;
    // An empty address marks the join as failed, but it is still reported.
    join.error = address.empty();
    if (member != nullptr) join.userId = XboxLive_IdFromText(member->xboxUserId);
    else join.error = true;
    ReportJoined(member, join);
}

void XSMtaskBase::ReportMemberJoined(const OnlineSessionMember* member,
                                     const std::shared_ptr<SecureDeviceAssociation>& association)
{
    ReportJoined(member, XSM_DescribeJoin(member, association));
}
