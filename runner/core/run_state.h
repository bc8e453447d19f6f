#pragma once
// interim: replaced by the run loop; only the game-state code.

#include <cstdint>

// -1 keep running; 0 or more switch to that room; -100 end the game; -200
// restart; -400 abort.
extern int32_t GameStateCode;
