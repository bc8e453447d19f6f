#include "runner/core/frame_passes.h"

// interim: replaced by the timelines' pass.
void Run_TimelinePass() {}
// interim: replaced by the keyboard and mouse event passes.
void Run_KeyboardPass() {}
void Run_MouseEventPass() {}
// interim: replaced by the collision index's collision event pass.
void HandleCollision() {}
// interim: replaced by the saved games' queued load.
bool LoadGame_ApplyQueued() { return false; }
