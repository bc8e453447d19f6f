#pragma once
// Score, lives and health and how they are shown, the transition kind and
// the cursor sprite: part of the runner's game state, changed by the
// built-in variables and the action builtins and kept by saved games. The
// initial values are the run-state defaults; the caption texts are made when
// the run state is set to its defaults. A game start sets score, lives, the
// transition kind and the cursor sprite back.

#include <cstdint>

template <typename T>
struct _RefThing;
using RefString = _RefThing<const char*>;

struct ScoreState {
    int32_t score = 0;
    int32_t lives = -1;
    double health = 100.0;
    bool showScore = true;
    bool showLives = false;
    bool showHealth = false;
    bool showScoreSetByGame = false;  // `show_score` was written by the game
    bool captionSet = false;          // the captions were set by the caption action
    RefString* captionScore = nullptr;
    RefString* captionLives = nullptr;
    RefString* captionHealth = nullptr;
    int32_t transitionKind = 0;
    int32_t cursorSprite = -1;  // the sprite drawn as the mouse cursor, -1 none

    // Releases the captions and returns every field to its start value.
    void Reset();
};
extern ScoreState Run_ScoreState;

// Sets the run state to its defaults (score, lives, health, what is shown,
// new caption texts, transition kind, cursor sprite, draw events on); once
// when the runner's globals are set up.
void Run_InitState();

// Sets lives; a fall from above 0 to below 1 performs No More Lives on every
// instance.
void Run_SetLives(int32_t lives);
// Sets health; a fall from above 0 to 0 or less performs No More Health on
// every instance.
void Run_SetHealth(double health);
