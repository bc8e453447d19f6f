#pragma once
// The device family's first registration step, at every game start: the
// achievement queue emptied with its posting step (the two locks are the
// process's, made on first use). The second step reads the cache file the
// previous run left (Achievement_LoadCache).

void ZorvQueues_Create();

// interim: registers the achievement and pause names of the device family
// (`Zorv_PostAchievement`, `Zorv_PostScore`, `Zorv_AchievementsAvailable`,
// `achievement_available`, `achievement_post_score`, `achievement_post`,
// `achievement_increment`, `achievement_event`, `Zorv_OSPauseEvent`,
// `os_is_paused`) until the family's own table takes them into its order.
void InitDeviceQueueFunctions();
