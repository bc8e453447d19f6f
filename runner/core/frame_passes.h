#pragma once
// The frame's passes that other parts of the runtime core own, as the frame
// step calls them.

// The timeline pass (run only when an instance runs a timeline).
void Run_TimelinePass();
// The keyboard and the mouse and gesture event passes.
void Run_KeyboardPass();
void Run_MouseEventPass();
// The collision event pass (without a physics world).
void HandleCollision();
// Applies a queued game load; true when one was applied.
bool LoadGame_ApplyQueued();
