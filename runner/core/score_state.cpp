/*
 * Stores lives and health, performing an event when either falls from above zero to zero or below.
 */
#include "runner/core/score_state.h"

#include "runner/core/events.h"

ScoreState Run_ScoreState;

namespace {
constexpr int32_t kNoMoreLives = 6;
constexpr int32_t kNoMoreHealth = 9;
} // namespace

void Run_SetLives(int32_t lives)
{
    const int32_t old = Run_ScoreState.lives;
    // Stored before the event, so its code sees the new count.
    Run_ScoreState.lives = lives;
    if (old > 0 && lives < 1) PerformEventAll(EVENT_OTHER, kNoMoreLives);
}

void Run_SetHealth(double health)
{
    const double old = Run_ScoreState.health;
    Run_ScoreState.health = health;
    // 5 to -2 performs it; 0 to -2 does not.
    if (old > 0 && health <= 0) PerformEventAll(EVENT_OTHER, kNoMoreHealth);
}
