#pragma once
// The session tasks: each piece of multiplayer work that takes more than one
// step is a small state machine held in the session manager's task list and
// stepped once per tick until its state is -1. The base fixes the task
// record, the operations the manager calls and the reports every kind
// shares, posted to the game as Social events (subtype 70, "id" 3002).
//
// A kind's completion runs on a service thread and hands its result back
// without a lock: it writes what it read and the new state first, and clears
// the busy flag last (release); the manager reads the busy flag first
// (acquire) and then the state.

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/online/online_multiplayer.h"

class XUMuser;
class SecureDeviceAssociation;
struct XSMjoin;

enum XSMtaskKind : int32_t {
    XSMTK_None = 0,
    XSMTK_CreateSession = 1,
    XSMTK_FindSession = 2,
    XSMTK_JoinSession = 3,
    XSMTK_AdvertiseSession = 4,
    XSMTK_MigrateHost = 5,
};
// The kind's name in log lines ("None" for a kind outside the table).
const char* XSM_TaskKindName(int32_t kind);

class XSMtaskBase {
public:
    XSMtaskBase() = default;
    virtual ~XSMtaskBase() = default;
    XSMtaskBase(const XSMtaskBase&) = delete;
    XSMtaskBase& operator=(const XSMtaskBase&) = delete;

    virtual const char* RuntimeClassName() const { return "XSMtaskBase"; }

    // One step of the state machine.
    virtual void Process() {}
    // A new snapshot of the task's session.
    virtual void OnSessionChanged(const OnlineSessionPtr&) {}
    // Every kind sets the state to -1.
    virtual void Stop() {}
    // Looks, each update while the task is busy, at a wait of its own that
    // has a time-out (the find's QOS wait).
    virtual void Watch() {}
    // Whether the task will itself report the joins of its session's
    // members (those of its snapshot when it gets to them) and has not yet
    // told the game the match: until it has, the member path leaves the
    // joins to it, so that the game hears the match first and each join
    // once.
    virtual bool WillReportJoins() const { return false; }
    // Posts "session_left" with "error" -1, logs, and ends the task.
    virtual void ReportFailure();
    // Posts "session_destroyed", logs, and ends the task.
    virtual void ReportDestroyed();
    // Posts "session_player_joined" then "connection_info" for a member
    // whose connection is up: with the given address text and port 0, or
    // with the association's remote host name and port; nothing when the
    // game has heard of that member's join already.
    virtual void ReportMemberJoined(const OnlineSessionMember* member, const std::string& address);
    virtual void ReportMemberJoined(const OnlineSessionMember* member,
                                    const std::shared_ptr<SecureDeviceAssociation>& association);

    // What a completion does last: the new state, then the busy flag
    // cleared.
    void Complete(int32_t newState)
    {
        state.store(newState, std::memory_order_release);
        busy.store(false, std::memory_order_release);
    }

    int32_t kind = XSMTK_None;
    std::atomic<int32_t> state{0};
    std::atomic<bool> busy{false};
    std::shared_ptr<XUMuser> user;
    OnlineSessionPtr session;
    int32_t requestId = -1;

protected:
    // The session id of the task's session record, -1 without one.
    int32_t SessionId() const;
    // The task's session, read under the session-manager lock.
    OnlineSessionPtr CurrentSession() const;

private:
    // Posts a member's join unless the game has heard of it.
    void ReportJoined(const OnlineSessionMember* member, const XSMjoin& join);
};
