/*
 * Turns the outcome of a session task into an event for the game and a console line. Failure and
 * destruction post an event, log it and then end the task by setting its state to -1. A joined
 * member must first be claimed through ClaimJoin; the two ReportMemberJoined overloads differ in
 * where the join's details come from and meet in ReportJoin.
 */
#include "orvane/xboxlive/session_tasks.h"

#include <cinttypes>

#include "orvane/xboxlive/secure_connections.h"
#include "orvane/xboxlive/session_manager.h"
#include "orvane/xboxlive/user_manager.h"
#include "runner/foundation/console.h"

namespace {

// The two events of a member whose connection is up, and the task's line.
void ReportJoin(const XSMtaskBase& task, int32_t sessionId, const XSMjoin& join)
{
    XSM_PostJoin(sessionId, &task.requestId, join);
    DebugConsole->Output("%s member joined: session id %s, request id %d, user id %" PRIu64 ", IP %s, port %d\n",
                         XSM_TaskKindName(task.kind), XSM_GetSessionName(task.session.get()).c_str(), task.requestId,
                         join.userId, join.address.c_str(), join.port);
}

} // namespace

const char* XSM_TaskKindName(int32_t kind)
{
    static const char* const kNames[] = {"None",       "CreateSession",    "FindSession",
                                         "JoinSession", "AdvertiseSession", "MigrateHost"};
    // A kind outside 0 to 5, such as -1 or 6, reads as "None"; a new name needs the bound raised
    // with it.
    return kind >= 0 && kind < 6 ? kNames[kind] : kNames[0];
}

int32_t XSMtaskBase::SessionId() const
{
    const std::shared_ptr<XSMsession> record = XSM_FindSessionRecord(session);
    // Without a record the id is -1, and the events carry that.
    return record != nullptr ? record->sessionId : -1;
}

bool XSMtaskBase::ClaimJoin(const OnlineSessionMember* member) const
{
    return XSM_ClaimJoinReport(XSM_FindSessionRecord(session), member);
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
    // Stored last and with release order: a thread that sees this -1 through an acquire load also
    // sees the writes made before it.
    state.store(-1, std::memory_order_release);
}

void XSMtaskBase::ReportDestroyed()
{
    // Looked up once, so that the event and the console line give the same id.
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
    if (!ClaimJoin(member)) return;
    XSMjoin join;
    join.address = address;
    // An empty address or a null member marks the join as an error, but it is still reported.
    join.error = address.empty();
    if (member != nullptr) join.userId = XboxLive_IdFromText(member->xboxUserId);
    else join.error = true;
    ReportJoin(*this, SessionId(), join);
}

void XSMtaskBase::ReportMemberJoined(const OnlineSessionMember* member,
                                     const std::shared_ptr<SecureDeviceAssociation>& association)
{
    if (!ClaimJoin(member)) return;
    ReportJoin(*this, SessionId(), XSM_DescribeJoin(member, association));
}
