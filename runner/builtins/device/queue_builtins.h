#pragma once
// What the device family's table and registration take of the achievement
// and score posting queue and of the script-call queue with its pause event:
// the builtins that post to the queue or read the pause flag, and the first
// two steps of the family's registration.

struct RValue;
class CInstance;

// Step 1 of the family's registration, at every game start: the achievement
// queue emptied with its posting step. The two locks are the process's, made
// once (a lock made anew while another thread may wait on the old one is
// unsafe).
void ZorvQueues_Create();
// Step 2: the achievement posts a previous run left in the cache file go back
// into the queue (achievement_queue.h).
bool Achievement_LoadCache();

// achievement_available (and Zorv_AchievementsAvailable).
void F_Achievement_Available(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
// achievement_post (and Zorv_PostAchievement, achievement_increment).
void F_Achievement_Post(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
// achievement_post_score (and Zorv_PostScore).
void F_Achievement_PostScore(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_Achievement_Event(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
// os_is_paused (and Zorv_OSPauseEvent).
void F_OS_IsPaused(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
