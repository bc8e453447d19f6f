#include "runner/builtins/device/device_queues.h"

#include "runner/builtins/device/achievement_queue.h"
#include "runner/builtins/device/script_call_queue.h"
#include "runner/foundation/builtin_registry.h"

void ZorvQueues_Create()
{
    // A lock made anew while another thread may wait on the old one is
    // unsafe: both are made once, here at the latest.
    ScriptCallQueue_Lock();
    AchievementQueue_Init();
}

void InitDeviceQueueFunctions()
{
    static const BuiltinRow kRows[] = {
        {"Zorv_PostAchievement", F_Achievement_Post, 2, false},
        {"Zorv_PostScore", F_Achievement_PostScore, 2, false},
        {"Zorv_AchievementsAvailable", F_Achievement_Available, 0, false},
        {"achievement_available", F_Achievement_Available, 0, false},
        {"achievement_post_score", F_Achievement_PostScore, 2, false},
        {"achievement_post", F_Achievement_Post, 2, false},
        {"achievement_increment", F_Achievement_Post, 2, false},
        {"achievement_event", F_Achievement_Event, 1, false},
        {"Zorv_OSPauseEvent", F_OS_IsPaused, 0, false},
        {"os_is_paused", F_OS_IsPaused, 0, false},
    };
    Code_Function_AddRows(kRows);
}
