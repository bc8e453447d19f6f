#include "runner/builtins/device/device_queues.h"

#include "runner/builtins/device/achievement_queue.h"
#include "runner/builtins/device/script_call_queue.h"
#include "runner/foundation/builtin_registry.h"

void DeviceQueues_Register()
{
    // A lock made anew while another thread may wait on the old one is
    // unsafe: both are made once, here at the latest.
    ScriptCallQueue_Lock();
    AchievementQueue_Init();
    Achievement_LoadCache();
}

void InitDeviceQueueFunctions()
{
    static const BuiltinRow kRows[] = {
        {"Zorv_PostAchievement", F_Zorv_PostAchievement, 2, false},
        {"Zorv_PostScore", F_Zorv_PostScore, 2, false},
        {"Zorv_AchievementsAvailable", F_Zorv_AchievementsAvailable, 0, false},
        {"achievement_available", F_Zorv_AchievementsAvailable, 0, false},
        {"achievement_post_score", F_Zorv_PostScore, 2, false},
        {"achievement_post", F_Zorv_PostAchievement, 2, false},
        {"achievement_increment", F_Zorv_PostAchievement, 2, false},
        {"achievement_event", F_Zorv_AchievementEvent, 1, false},
        {"Zorv_OSPauseEvent", F_OS_IsPaused, 0, false},
        {"os_is_paused", F_OS_IsPaused, 0, false},
    };
    Code_Function_AddRows(kRows);
}
