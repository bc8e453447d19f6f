#pragma once
// The runner's answers to what the foundation asks of a running game (the
// current event, code line and call stack for error reports, asset and
// script names, objects as text and numbers, game files by name).

// Puts the runner's game hooks in force, and the answers of the world, the
// physics world and the room drawing to the layers below them. Idempotent; called by the state
// machine's first step, by the first pass over a game's data and by every
// runner reset.
void Runner_InstallHooks();
