#pragma once
// interim: replaced by the options chunk and the loader's reset; only what
// the error reporter reads.

// The game's "abort on error" option: every shown error aborts the game.
extern bool Option_AbortOnError;

// The loader's reset of the option defaults before a game runs: error dialogs
// on (undoing "-noerrors"), abort on error off.
void Loader_ResetOptions();
