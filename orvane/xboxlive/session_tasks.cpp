#include "orvane/xboxlive/session_tasks.h"

#include <cinttypes>
#include <cstdlib>

#include "orvane/xboxlive/secure_connections.h"
#include "orvane/xboxlive/session_manager.h"
#include "orvane/xboxlive/user_manager.h"
#include "runner/foundation/console.h"

namespace {

struct Joined {
    std::string address;
    int32_t port = 0;
    uint64_t userId = 0;
    bool error = true;
};

// The two events of a member whose connection is up, and the task's line.
void PostJoined(const XSMtaskBase& task, int32_t sessionId, const Joined& joined)
{
    XSMevent event;
    event.status = "session_player_joined";
    event.sessionId = sessionId;
    event.hasRequestId = true;
    event.requestId = task.requestId;
    event.error = joined.error ? -1 : 0;
    event.hasUser = true;
    event.userId = joined.userId;
    XSM_PostEvent(event);
    event.status = "connection_info";
    event.address = joined.address.c_str();
    event.hasPort = true;
    event.port = joined.port;
    XSM_PostEvent(event);
    DebugConsole->Output("%s member joined: session id %s, request id %d, user id %" PRIu64 ", IP %s, port %d\n",
                         XSM_TaskKindName(task.kind), XSM_GetSessionName(task.session.get()).c_str(), task.requestId,
                         joined.userId, joined.address.c_str(), joined.port);
}

} // namespace

const char* XSM_TaskKindName(int32_t kind)
{
    static const char* const kNames[] = {"None",       "CreateSession",    "FindSession",
                                         "JoinSession", "AdvertiseSession", "MigrateHost"};
    return kind >= 0 && kind < 6 ? kNames[kind] : kNames[0];
}

int32_t XSMtaskBase::SessionId() const
{
    const std::shared_ptr<XSMsession> record = XSM_FindSessionRecord(session);
    return record != nullptr ? record->sessionId : -1;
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
    Joined joined;
    joined.address = address;
    joined.error = address.empty();
    if (member != nullptr) joined.userId = XboxLive_IdFromText(member->xboxUserId);
    else joined.error = true;
    PostJoined(*this, SessionId(), joined);
}

void XSMtaskBase::ReportMemberJoined(const OnlineSessionMember* member,
                                     const std::shared_ptr<SecureDeviceAssociation>& association)
{
    Joined joined;
    if (association != nullptr && !association->remoteHostName.empty()) {
        joined.address = association->remoteHostName;
        joined.error = false;
    }
    if (association != nullptr && !association->remotePort.empty()) joined.port = std::atoi(association->remotePort.c_str());
    else joined.error = true;
    if (member != nullptr) joined.userId = XboxLive_IdFromText(member->xboxUserId);
    else joined.error = true;
    PostJoined(*this, SessionId(), joined);
}
