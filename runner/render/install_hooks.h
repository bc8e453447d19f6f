#pragma once
// The room drawing's answers to what the layers below it ask through their
// hook records: the graphics layer (the GUI pass's projection and the
// default view camera that a surface change puts back).

// Puts the room drawing's answers in force. Idempotent; called with the
// runner's other hooks (Runner_InstallHooks).
void Render_InstallHooks();
