/*
 * Keeps the score, lives, health and caption state in Run_ScoreState and raises the game events
 * when lives or health run out. Run_InitState sets the defaults, makes new captions and also
 * resets drawing and application surface state. The captions are counted references, so each
 * replacement or reset releases the old text first.
 */
#include "runner/world/score_state.h"

#include <initializer_list>

#include "runner/world/events.h"
#include "runner/gamefile/run_state.h"
#include "runner/foundation/ref_string.h"
#include "runner/graphics/debug_overlay.h"
#include "runner/graphics/surface.h"

ScoreState Run_ScoreState;

namespace {
constexpr int32_t kNoMoreLives = 6;
constexpr int32_t kNoMoreHealth = 9;
void NewCaption(RefString** caption, const char* text)
{
    if (*caption != nullptr) (*caption)->DecRef();
    *caption = RefString::FromText(text);
}

} // namespace

void ScoreState::Reset()
{
    // The references are dropped before the assignment below, which sets the pointers to null.
    for (RefString* caption : {captionScore, captionLives, captionHealth})
        if (caption != nullptr) caption->DecRef();
    *this = ScoreState{};
}

void Run_InitState()
{
    ScoreState& s = Run_ScoreState;
    s.score = 0;
    // Starting below 1 means that setting lives to 0 from here performs no event, as nothing fell
    // from above 0.
    s.lives = -1;
    s.health = 100.0;
    s.showScore = true;
    s.showLives = false;
    s.showHealth = false;
    s.showScoreSetByGame = false;
    NewCaption(&s.captionScore, "Score: '");
    NewCaption(&s.captionLives, "Lives: ");
    NewCaption(&s.captionHealth, "Health: ");
    s.transitionKind = 0;
    s.cursorSprite = -1;
    Run_AutomaticDraw = true;
    g_DebugOverlay.frameCounter = 0;
    // The application surface's state returns to its defaults (the surfaces
    // themselves went with the game's end).
    SurfaceRecord& surfaces = g_Surfaces;
    surfaces.applicationSurface = kNoApplicationSurface;
    surfaces.applicationWidth = surfaces.applicationHeight = -1;
    surfaces.applicationInUse = false;
    surfaces.keptWidth = surfaces.keptHeight = -1;
    surfaces.pendingWidth = surfaces.pendingHeight = -1;
}

void Run_SetLives(int32_t lives)
{
    const int32_t old = Run_ScoreState.lives;
    // Stored before the event runs, so its code reads the new value. Going from 1 to 0 performs
    // the event; going on from 0 to -1 does not.
    Run_ScoreState.lives = lives;
    if (old > 0 && lives < 1) PerformEventAll(EVENT_OTHER, kNoMoreLives);
}

void Run_SetHealth(double health)
{
    const double old = Run_ScoreState.health;
    Run_ScoreState.health = health;
    if (old > 0 && health <= 0) PerformEventAll(EVENT_OTHER, kNoMoreHealth);
}
