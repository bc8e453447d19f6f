#pragma once
// What the session tasks share of the services: the user's context and its
// multiplayer and matchmaking services, the task's own reference for its
// completions, and the service's numbers.

#include <cstdint>
#include <memory>

#include "runner/builtins/online/session_tasks.h"
#include "platform/online/online_service.h"

inline constexpr int32_t kXSMsocialEvent = 70;
inline constexpr double kXSMmatchmakingSession = 3002.0;

// The matchmaking server's status values.
inline constexpr int32_t kMatchmakingUnknown = 0;
inline constexpr int32_t kMatchmakingNone = 1;
inline constexpr int32_t kMatchmakingSearching = 2;
inline constexpr int32_t kMatchmakingExpired = 3;
inline constexpr int32_t kMatchmakingFound = 4;
inline constexpr int32_t kMatchmakingExpiredToo = 5;

struct XSMservices {
    // Holds the services below alive.
    std::shared_ptr<OnlineContext> context;
    std::shared_ptr<OnlineUser> liveUser;
    OnlineMultiplayer* multiplayer = nullptr;
    OnlineMatchmaking* matchmaking = nullptr;
};
// The task user's services; the caller holds the user-list lock (a task's
// step does).
XSMservices XSM_TaskServices(const XSMtaskBase& task);
// The task list's reference to the task (null when it is not listed), so a
// completion keeps the task alive.
std::shared_ptr<XSMtaskBase> XSM_FindTask(const XSMtaskBase* task);
// The session as the device writes it once its user has left.
void XSM_LeaveSession(OnlineSession& session);
